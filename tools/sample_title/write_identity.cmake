# Writes the identity that accepts the sample title's dump: the sample's title identifiers
# and the SHA-1 of its main module, known only once the dump is packed.
file(SHA1 ${RPX} digest)
file(WRITE ${OUT} "#include \"host/game_identity.h\"\n\nnamespace ks {\nconst GameIdentity& game_identity() {\n  static const GameIdentity id{\"${USA}\", \"${JPN}\", \"${EUR}\", \"${digest}\", 0x${MODULE_PATCH}u};\n  return id;\n}\n}  // namespace ks\n")
