// JPC particle containers: chunks, particles, the texture list and the edit operations.
#include "filetypes/jpc.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/format_builders.h"

namespace jpc = fixtures::jpc;

namespace {
// Pads with NULs or cuts to the fixed 20 bytes under which the container keeps texture names:
// "tex_a" gets 15 NULs. Comparisons and lookups with a shorter string would not match.
std::string name20(const std::string& n) {
  std::string s = n;
  s.resize(20, '\0');
  return s;
}
JPCError load(FileTypes::JPC& f, const std::string& bytes) {
  std::istringstream in(bytes);
  return f.load(in);
}
// Hands back the bytes written so far even if an error is expected.
std::string write(FileTypes::JPC& f, JPCError expected = JPCError::NONE) {
  std::ostringstream out;
  EXPECT_EQ(f.write(out), expected);
  return out.str();
}
}  // namespace

TEST(JPC, EmptyContainerIs32Bytes) {
  FileTypes::JPC f;
  f.initEmpty();
  const std::string bytes = write(f);
  EXPECT_EQ(bytes, std::string("JPAC1-00") + std::string(24, '\0'));
  FileTypes::JPC g;
  EXPECT_EQ(load(g, bytes), JPCError::NONE);
  EXPECT_TRUE(g.particles.empty());
}

TEST(JPC, CanonicalFilesRoundTripByteForByte) {
  jpc::Particle a;
  a.id = 7;
  a.fld = 2;
  a.kfa = 3;
  a.esp = a.ssp = a.etx = true;
  a.textures = {2, 0};
  a.bspBytes = "\x01\x02\x03\x04\x05";
  a.table1 = 3;
  a.table2 = 2;
  jpc::Particle b;
  b.id = 9;
  b.textures = {1};
  b.table2 = 1;
  const std::string file = jpc::container({a, b}, {"tex_a", "tex_b", "tex_c"});
  FileTypes::JPC f;
  ASSERT_EQ(load(f, file), JPCError::NONE);
  ASSERT_EQ(f.particles.size(), 2u);
  // The indices 2 and 0 resolve to the third and first name in that order; the list is not sorted.
  EXPECT_EQ(f.particles[0].tdb1->textureNames, (std::vector<std::string>{name20("tex_c"), name20("tex_a")}));
  EXPECT_EQ(f.particles[0].bsp1->colorTable1.size(), 3u);
  EXPECT_EQ(f.particles[0].kfa1[2].keys.size(), 2u);
  EXPECT_EQ(write(f), file);
}

TEST(JPC, ChunkWritersNormaliseSizesOffsetsAndFlags) {
  // BSP1 with a 5-byte table and 3 + 2 colours: offsets 0x68 and 0x7C, size 0xA0.
  const std::string chunkBytes = jpc::bsp1("\x01\x02\x03\x04\x05", 3, 2);
  EXPECT_EQ(fixtures::getBe32(chunkBytes, 4), 0xA0u);
  BSP1Chunk bsp;
  std::istringstream in(chunkBytes);
  ASSERT_EQ(bsp.read(in), JPCError::NONE);
  std::ostringstream out;
  (void)bsp.write(out);
  const std::string w = out.str();
  // Table data starts at 0x60. Five bytes end at 0x65 and round up to 0x68; three six-byte colour
  // keys end at 0x7A and round up to 0x7C; two more end at 0x88, and the chunk is padded to 0xA0.
  EXPECT_EQ(uint8_t(w[0x10]) << 8 | uint8_t(w[0x11]), 0x68);
  EXPECT_EQ(uint8_t(w[0x12]) << 8 | uint8_t(w[0x13]), 0x7C);
  EXPECT_EQ(fixtures::getBe32(w, 4), 0xA0u);
  EXPECT_EQ(uint8_t(w[0x24]) & 1, 1);
  // Bit 0x02 announces the first colour table and 0x08 the second; their counts follow in bytes
  // 0x28 and 0x29.
  EXPECT_EQ(uint8_t(w[0x27]) & 0x0A, 0x0A);
  EXPECT_EQ(w[0x28], 3);
  EXPECT_EQ(w[0x29], 2);

  // An empty first table takes no room, so the second starts at 0x60; its one key ends at 0x66 and
  // the chunk is padded to 0x80.
  BSP1Chunk onlySecond;
  onlySecond.colorTable2 = {ColorKey{}};
  std::ostringstream o2;
  (void)onlySecond.write(o2);
  EXPECT_EQ(fixtures::getBe32(o2.str(), 4), 0x80u);
  EXPECT_EQ(uint8_t(o2.str()[0x13]), 0x60);

  std::string badTable = jpc::bsp1("", 0, 0);
  badTable[0x27] = 0x02;  // table 1 announced with count 0
  BSP1Chunk bad;
  std::istringstream inBad(badTable);
  EXPECT_EQ(bad.read(inBad), JPCError::REACHED_EOF);

  BEM1Chunk bem;
  std::string bemBytes = jpc::bem1(0xFFFFFFFF);
  // The reader accepts a size of 0 and the writer puts in the real one, 160. Of the flag bits, all
  // set on input, those in 0x71F survive.
  fixtures::putBe32(bemBytes, 4, 0);
  std::istringstream inBem(bemBytes);
  ASSERT_EQ(bem.read(inBem), JPCError::NONE);
  std::ostringstream oBem;
  (void)bem.write(oBem);
  EXPECT_EQ(fixtures::getBe32(oBem.str(), 4), 160u);
  EXPECT_EQ(fixtures::getBe32(oBem.str(), 12), 0x71Fu);

  for (auto [keys, size] : {std::pair{0, 0x20u}, {1, 0x40u}, {3, 0x60u}}) {
    KFA1Chunk k;
    k.keys.resize(keys);
    std::ostringstream o;
    (void)k.write(o);
    EXPECT_EQ(fixtures::getBe32(o.str(), 4), size);
  }
  TDB1Chunk t;
  // Eleven two-byte indices take the chunk past 0x20, so it is padded to 0x40.
  t.textureNames.assign(11, name20("x"));
  std::ostringstream ot;
  EXPECT_EQ(t.write(ot, {{name20("x"), 4}}), JPCError::NONE);
  EXPECT_EQ(fixtures::getBe32(ot.str(), 4), 0x40u);
  TDB1Chunk missing;
  missing.textureNames = {name20("x"), name20("y")};
  std::ostringstream om;
  EXPECT_EQ(missing.write(om, {{name20("x"), 0}}), JPCError::MISSING_TEXTURE);
  // The failure comes after 12 bytes have gone out, so a caller must discard the stream's content
  // on error.
  EXPECT_EQ(om.str().size(), 12u);
  TDB1Chunk resolve;
  // Valid indices for four names are 0 to 3.
  resolve.textureIndices = {5};
  EXPECT_EQ(resolve.resolveNames({"a", "b", "c", "d"}), JPCError::MISSING_TEXTURE);
}

TEST(JPC, ParticleRulesAndBadInput) {
  struct Case {
    const char* what;
    std::string bytes;
    JPCError error;
  };
  jpc::Particle extraChunk;
  // Announces one chunk more than the particle has, so the reader tries to take what follows as a
  // chunk.
  extraChunk.chunkCountDelta = 1;
  jpc::Particle tooManyFld;
  tooManyFld.fld = 3;
  std::string dupFld = jpc::container({tooManyFld}, {});
  // The first particle starts at 0x20, after the container header, and byte 0x15 in it is the FLD1
  // count. With three present and two announced, the third counts as a duplicate; below, one
  // present against two announced is a missing chunk.
  dupFld[0x20 + 0x15] = 2;
  jpc::Particle oneFld;
  oneFld.fld = 1;
  std::string missFld = jpc::container({oneFld}, {});
  missFld[0x20 + 0x15] = 2;
  jpc::Particle p;
  p.textures = {0};
  std::string badMagic = jpc::container({p}, {"t"});
  badMagic[0x20] = 'X';
  // The last case is a 32-byte file that announces 0xFFFF particles.
  const std::vector<Case> cases = {
      {"container magic", "JPAC2-00" + std::string(24, '\0'), JPCError::NOT_JPC},
      {"short", "JPAC1-0", JPCError::REACHED_EOF},
      {"particle magic", badMagic, JPCError::UNEXPECTED_VALUE},
      {"chunk count beyond the chunks", jpc::container({extraChunk}, {"t"}), JPCError::UNKNOWN_CHUNK},
      {"more FLD1 than announced", dupFld, JPCError::DUPLICATE_CHUNK},
      {"fewer FLD1 than announced", missFld, JPCError::MISSING_CHUNK},
      {"texture index beyond the list", jpc::container({p}, {}), JPCError::MISSING_TEXTURE},
      {"repeated texture name", jpc::container({p}, {"t", "t"}), JPCError::DUPLICATE_FILENAME},
      {"particle count beyond the file", std::string("JPAC1-00\xFF\xFF", 10) + std::string(22, '\0'),
       JPCError::REACHED_EOF},
  };
  for (const Case& c : cases) {
    FileTypes::JPC f;
    EXPECT_EQ(load(f, c.bytes), c.error) << c.what;
  }
}

TEST(JPC, EditOperations) {
  jpc::Particle a, b;
  // Loading accepts a repeated id and the lookup then returns the later particle, the one using
  // "second". addParticle is stricter and refuses an id in use.
  a.id = b.id = 4;
  a.textures = {0};
  b.textures = {1};
  FileTypes::JPC f;
  ASSERT_EQ(load(f, jpc::container({a, b}, {"first", "second"})), JPCError::NONE);
  ASSERT_NE(f.particleById(4), nullptr);
  EXPECT_EQ(f.particleById(4)->tdb1->textureNames[0], name20("second"));
  EXPECT_EQ(f.particleById(5), nullptr);
  EXPECT_EQ(f.addParticle(f.particles[0]), JPCError::DUPLICATE_PARTICLE_ID);
  EXPECT_EQ(f.addTexture("abc"), JPCError::NONE);
  EXPECT_EQ(f.textures.at(name20("abc")), 2u);
  EXPECT_EQ(f.addTexture("abc"), JPCError::DUPLICATE_FILENAME);
  // Names are cut to 20 bytes before the comparison, so this one and the next become the same 20
  // letters and collide.
  EXPECT_EQ(f.addTexture(std::string(25, 'q')), JPCError::NONE);
  EXPECT_EQ(f.addTexture(std::string(20, 'q') + "zzz"), JPCError::DUPLICATE_FILENAME);
  const std::string w = write(f);
  EXPECT_EQ(w.size() % 32, 0u);
  // The texture added last is a bare 32-byte chunk, which ends the file.
  EXPECT_EQ(w.substr(w.size() - 32, 4), "TEX1");

  // Copied into a container without its texture, the particle cannot be written until added.
  FileTypes::JPC target;
  target.initEmpty();
  ASSERT_EQ(target.addTexture("other"), JPCError::NONE);
  // The copy carries its texture names, and writing looks them up in the list of the container it
  // is now in.
  JPCParticle copy = *f.particleById(4);
  copy.id = 11;
  ASSERT_EQ(target.addParticle(copy), JPCError::NONE);
  write(target, JPCError::MISSING_TEXTURE);
  // The failed write left the container usable. "second" comes after "other" and gets index 1.
  ASSERT_EQ(target.addTexture("second"), JPCError::NONE);
  const std::string ok = write(target);
  FileTypes::JPC reread;
  ASSERT_EQ(load(reread, ok), JPCError::NONE);
  EXPECT_EQ(reread.particles[0].tdb1->textureIndices, (std::vector<uint16_t>{1}));
}
