#!/usr/bin/env python3
"""A stand-in for the game-code translator, for tests of the module build.

Same command line as the real one: recomp.py <ostra.rpx> --out <folder>. It writes C++ parts
for a game module in which every guest function first offers itself to the runtime's
interpreter and otherwise traps, and every import is a stub that calls the runtime's import
entry. The build id comes from the toolchain's BUILD_ID file.
"""
import hashlib
import os
import struct
import sys
import zlib

SHT_SYMTAB = 2
SHT_RPL_IMPORTS = 0x80000002
SHF_RPL_ZLIB = 0x08000000
STT_NOTYPE = 0
STT_FUNC = 2
STT_SECTION = 3
STT_FILE = 4
SHF_EXECINSTR = 0x4
FUNCTIONS_PER_PART = 64
# The game functions whose originals the runtime's high frame-rate mode calls by name.
ORIGINAL_SLOTS = [0x02746790, 0x0274C874, 0x02747BDC, 0x027BF048, 0x027DBC2C, 0x027DDBB0, 0x0282685C,
                  0x0282167C, 0x027F2FC4, 0x025DE37C, 0x025CBB90, 0x02524CA0, 0x02524DA0, 0x02524EA0,
                  0x02524FA0, 0x025250A0, 0x0256C8FC, 0x02518798]


def fail(message):
    print("recomp: " + message, file=sys.stderr)
    sys.exit(1)


def sections_of(image):
    if len(image) < 0x34 or image[:4] != b"\x7fELF":
        fail("not an ELF file")
    entry, = struct.unpack_from(">I", image, 0x18)
    shoff, = struct.unpack_from(">I", image, 0x20)
    shentsize, shnum, shstrndx = struct.unpack_from(">HHH", image, 0x2E)
    if shentsize != 40 or shoff + shnum * 40 > len(image):
        fail("damaged section table")
    sections = []
    for i in range(shnum):
        name, typ, flags, addr, off, size, link, info, align, entsize = struct.unpack_from(
            ">10I", image, shoff + i * 40)
        data = b""
        if typ != 8 and size:
            if off + size > len(image):
                fail("section %d lies past the end" % i)
            data = image[off:off + size]
            if flags & SHF_RPL_ZLIB:
                data = zlib.decompress(data[4:])
        sections.append(dict(name=name, type=typ, flags=flags, addr=addr, data=data, link=link))
    names = sections[shstrndx]["data"] if shstrndx < len(sections) else b""
    for s in sections:
        end = names.find(b"\0", s["name"])
        s["name"] = names[s["name"]:end].decode("ascii", "replace") if end >= 0 else ""
    return entry, sections


def text_at(table, offset):
    end = table.find(b"\0", offset)
    return table[offset:end].decode("ascii", "replace") if end >= 0 else ""


def library_of(section_name):
    lib = section_name.split("_", 1)[1] if "_" in section_name else section_name
    return lib[:-4] if lib.endswith(".rpl") else lib


def symbols_of(sections):
    functions, imports, named = [], [], {}
    for s in sections:
        if s["type"] != SHT_SYMTAB:
            continue
        strings = sections[s["link"]]["data"]
        data = s["data"]
        for k in range(len(data) // 16):
            name_off, value, size, info, other, shndx = struct.unpack_from(">IIIBBH", data, k * 16)
            name = text_at(strings, name_off)
            named[name] = value
            if shndx == 0 or shndx >= len(sections) or not name or (info & 0xF) in (STT_SECTION, STT_FILE):
                continue
            owner = sections[shndx]
            if owner["type"] == SHT_RPL_IMPORTS:
                kind = 1 if owner["name"].startswith(".fimport_") else 0
                imports.append((library_of(owner["name"]), name, kind, value))
            elif (owner["flags"] & SHF_EXECINSTR) and (info & 0xF) in (STT_NOTYPE, STT_FUNC) and value:
                functions.append(value)
    return sorted(set(functions)), imports, named


def main(argv):
    args = [a for a in argv[1:]]
    if len(args) != 3 or args[1] != "--out":
        fail("usage: recomp.py <ostra.rpx> --out <folder>")
    rpx, out = args[0], args[2]
    with open(rpx, "rb") as f:
        image = f.read()
    entry, sections = sections_of(image)
    functions, imports, named = symbols_of(sections)
    if entry and entry not in functions:
        functions = sorted(functions + [entry])
    here = os.path.dirname(os.path.abspath(__file__))
    build_id_file = os.path.join(here, "..", "..", "..", "BUILD_ID")
    build_id = open(build_id_file).read().split()[0] if os.path.exists(build_id_file) else "standin"
    sha1 = hashlib.sha1(image).hexdigest()
    import_addresses = {imp[3] for imp in imports if imp[2] == 1}
    functions = [f for f in functions if f not in import_addresses]

    os.makedirs(out, exist_ok=True)
    head = '#include "game_module_abi.h"\nextern const RuntimeApi* g_api;\n'
    for part in range(0, max(len(functions), 1), FUNCTIONS_PER_PART):
        chunk = functions[part:part + FUNCTIONS_PER_PART]
        with open(os.path.join(out, "part_%04d.cpp" % (part // FUNCTIONS_PER_PART)), "w") as f:
            f.write(head)
            for a in chunk:
                f.write("void fn_%08X(GuestContext* ctx, uint8_t* mem) {\n"
                        "  if (g_api->interp_enter(ctx, mem, 0x%08Xu)) return;\n"
                        "  g_api->trap(ctx, mem, 0x%08Xu);\n}\n" % (a, a, a))
    with open(os.path.join(out, "module.cpp"), "w") as f:
        f.write('#include "game_module_abi.h"\nconst RuntimeApi* g_api;\n')
        for a in functions:
            f.write("void fn_%08X(GuestContext*, uint8_t*);\n" % a)
        for slot, (lib, name, kind, addr) in enumerate(imports):
            if kind == 1:
                f.write("static void imp_%d(GuestContext* ctx, uint8_t* mem) { g_api->import_call(ctx, mem, %du); }\n"
                        % (slot, slot))
        f.write("static const FunctionEntry kFunctions[] = {\n")
        entries = [(a, "fn_%08X" % a) for a in functions]
        entries += [(addr, "imp_%d" % slot) for slot, (lib, name, kind, addr) in enumerate(imports) if kind == 1]
        for a, fn in sorted(entries):
            f.write("  {0x%08Xu, 0, %s},\n" % (a, fn))
        f.write("  {0, 0, nullptr}};\n")
        f.write("static const ImportEntry kImports[] = {\n")
        for slot, (lib, name, kind, addr) in enumerate(imports):
            f.write('  {%du, 0, "%s", "%s", %d, {0, 0, 0}, 0x%08Xu},\n' % (slot, lib, name, kind, addr))
        f.write("  {0, 0, nullptr, nullptr, 0, {0, 0, 0}, 0}};\n")
        f.write('static const GameInfo kInfo = {0x%08Xu, 0x%08Xu, 0x%08Xu, 0x10000u, "%s"};\n'
                % (entry, named.get("_SDA_BASE_", 0), named.get("_SDA2_BASE_", 0), sha1))
        # Every slot is exported: the recompiled function where the RPX has one, else a stub
        # that traps when called.
        known = set(functions)
        for a in ORIGINAL_SLOTS:
            if a not in known:
                f.write("static void orig_%08X(GuestContext* ctx, uint8_t* mem) { g_api->trap(ctx, mem, 0x%08Xu); }\n"
                        % (a, a))
        f.write("static const SymbolEntry kSymbols[] = {\n")
        for a in ORIGINAL_SLOTS:
            target = ("fn_%08X" if a in known else "orig_%08X") % a
            f.write('  {"sub_%08X_orig", reinterpret_cast<const void*>(&%s)},\n' % (a, target))
        f.write("  {nullptr, nullptr}};\n")
        f.write("static void* g_code_table;\nstatic uint8_t g_interp_active;\n")
        f.write("static const GameModuleDescriptor kDescriptor = {kGameModuleVersion, kGameModuleRevision, "
                '"%s", nullptr, kFunctions, kImports, %du, 0, &kInfo, kSymbols, &g_code_table, '
                "&g_interp_active};\n" % (build_id, len(imports)))
        f.write('extern "C" __attribute__((visibility("default"))) const GameModuleDescriptor* '
                "ks_game_module(const RuntimeApi* api) {\n  g_api = api;\n  return &kDescriptor;\n}\n")
    print("recomp: %d functions, %d imports" % (len(functions), len(imports)))


if __name__ == "__main__":
    main(sys.argv)
