/*
 * Reads and writes particle containers in nested steps: the container reads each particle, and the
 * particle hands the stream to the chunk type that matches the next tag. Texture references arrive
 * as indexes, become names once the texture blocks behind the particles are read, and turn back
 * into indexes against the current texture map on write. Padding is computed from the absolute
 * stream position, so particles and chunks have to start on 32-byte boundaries.
 */
#include "filetypes/jpc.h"

#include <cstring>

#include "filetypes/elf.h"
#include "filetypes/internal/bytes.h"
#include "filetypes/internal/errors.h"
#include "utility/file.h"

namespace {
constexpr const char* kUnit = __FILE__;

JPCError fail(JPCError err, int line) {
  FileTypes::detail::logEncountered("JPCError", jpcErrorName(err), line, kUnit);
  return err;
}
// A macro so that __LINE__ is the line of the failing check and the return leaves the calling
// function.
#define JPC_FAIL(err) return fail(JPCError::err, __LINE__)

using FileTypes::detail::be16;
using FileTypes::detail::be32;
using FileTypes::detail::putBe16;
using FileTypes::detail::putBe32;
using FileTypes::detail::readBe;
using FileTypes::detail::writeBe16;
using FileTypes::detail::writeBe32;

// Integer division drops the remainder: 0x65 with a = 4 gives 0x68, while a multiple stays as it
// is. a must not be zero.
uint32_t roundUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

// Reads the 12-byte frame: the tag (which must be the record's), the size word and 4 unused bytes.
JPCError readFrame(std::istream& in, const char* tag, uint32_t& sizeWord) {
  char t[4];
  if (!in.read(t, 4)) JPC_FAIL(REACHED_EOF);
  if (std::memcmp(t, tag, 4) != 0) JPC_FAIL(UNKNOWN_CHUNK);
  char unused[4];
  if (!readBe(in, sizeWord) || !in.read(unused, 4)) JPC_FAIL(REACHED_EOF);
  return JPCError::NONE;
}
void writeFrame(std::ostream& out, const char* tag, uint32_t sizeWord) {
  out.write(tag, 4);
  writeBe32(out, sizeWord);
  seekOrPad(out, 4, std::ios::cur);
}
}  // namespace


// The frame takes 12 bytes, so content[0] is chunk offset 0x0C, and BEM1 with its length of 138
// reads 126 more. The size word is kept but does not steer how much is read.
template <const ChunkLayout& L>
JPCError FixedChunk<L>::read(std::istream& in) {
  FT_PASS_ON(readFrame(in, L.tag, sizeWord), kUnit);
  if (!in.read(reinterpret_cast<char*>(content.data()), content.size())) JPC_FAIL(REACHED_EOF);
  return JPCError::NONE;
}

// Normalises a copy, so the chunk in memory stays as loaded. The size word comes from the layout,
// not from the member: BEM1 emits 138 bytes under a size of 160, and the particle writer pads the
// other 22.
template <const ChunkLayout& L>
JPCError FixedChunk<L>::write(std::ostream& out) const {
  writeFrame(out, L.tag, L.sizeWord);
  auto bytes = content;
  // The flags are the first content word. With the ETX1 mask 0x10F, a stored 0xFF03 goes out as
  // 0x103.
  putBe32(bytes.data(), be32(bytes.data()) & L.flagsMask);
  // The range is half open and counts from the chunk start: 0x10 to 0x14 in ESP1 clears content[4]
  // to content[7].
  for (uint32_t at = L.unusedFrom; at < L.unusedTo; ++at) bytes[at - 12] = 0;
  out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return JPCError::NONE;
}

// The member functions are defined in this .cpp, so a new layout needs its own instantiation here
// or its users will not link.
template struct FixedChunk<kBEM1Layout>;
template struct FixedChunk<kESP1Layout>;
template struct FixedChunk<kETX1Layout>;
template struct FixedChunk<kSSP1Layout>;
template struct FixedChunk<kFLD1Layout>;

JPCError BSP1Chunk::read(std::istream& in) {
  // Colour table offsets count from the chunk's tag, so the start is noted before the frame is
  // consumed.
  const std::streamoff start = in.tellg();
  FT_PASS_ON(readFrame(in, "BSP1", sizeWord), kUnit);
  if (!in.read(reinterpret_cast<char*>(head.data()), head.size())) JPC_FAIL(REACHED_EOF);
  auto byteAt = [&](uint32_t offset) { return head[offset - 12]; };
  byteTable.clear();
  colorTable1.clear();
  colorTable2.clear();
  // The byte table follows the 0x60-byte fixed part directly, so it is read before the colour
  // tables are looked up by offset. A set bit with a zero count leaves it empty.
  if ((byteAt(0x24) & 1) && byteAt(0x25) != 0) {
    byteTable.resize(byteAt(0x25));
    if (!in.read(reinterpret_cast<char*>(byteTable.data()), byteTable.size())) JPC_FAIL(REACHED_EOF);
  }
  // Bit 0x2 announces the first colour table, bit 0x8 the second. An empty result counts as a
  // failure, so a flagged table must yield at least one key.
  if (byteAt(0x27) & 0x2) {
    colorTable1 = readColorTable(in, start + be16(&head[0x10 - 12]), byteAt(0x28));
    if (colorTable1.empty()) JPC_FAIL(REACHED_EOF);
  }
  if (byteAt(0x27) & 0x8) {
    colorTable2 = readColorTable(in, start + be16(&head[0x12 - 12]), byteAt(0x29));
    if (colorTable2.empty()) JPC_FAIL(REACHED_EOF);
  }
  return JPCError::NONE;
}

// Computes the layout first, since size and offsets precede the tables; a key takes 6 bytes. With
// 5 table bytes, then 3 and 2 keys, table 1 spans 0x68 to 0x7A, table 2 spans 0x7C to 0x88, and
// the size word is 0xA0. An absent table has offset 0.
JPCError BSP1Chunk::write(std::ostream& out) const {
  const uint16_t n = static_cast<uint16_t>(byteTable.size() & 0xFF);
  uint16_t end = static_cast<uint16_t>(0x60 + n);
  uint16_t offset1 = 0, offset2 = 0;
  const uint8_t count1 = static_cast<uint8_t>(colorTable1.size());
  const uint8_t count2 = static_cast<uint8_t>(colorTable2.size());
  if (!colorTable1.empty()) {
    end = static_cast<uint16_t>(0x60 + roundUp(n, 4));
    offset1 = end;
    end = static_cast<uint16_t>(end + 6 * count1);
  }
  if (!colorTable2.empty()) {
    end = static_cast<uint16_t>(roundUp(end, 4));
    offset2 = end;
    end = static_cast<uint16_t>(end + 6 * count2);
  }
  writeFrame(out, "BSP1", roundUp(end, 32));
  auto bytes = head;
  auto at = [&](uint32_t offset) -> uint8_t& { return bytes[offset - 12]; };
  putBe32(&at(0x0C), be32(&at(0x0C)) & 0x01FFFFFF);
  putBe16(&at(0x10), offset1);
  putBe16(&at(0x12), offset2);
  putBe16(&at(0x1E), be16(&at(0x1E)) & 0x7FFF);
  at(0x23) &= 0x3F;
  at(0x24) = static_cast<uint8_t>((at(0x24) & 0x1E) | (byteTable.empty() ? 0 : 1));
  at(0x25) = static_cast<uint8_t>(n);
  // 0x75 clears 0x80, 0x08 and 0x02, and the last two are set again for tables that exist. A
  // stored 0xFF with only the second table becomes 0x7D.
  at(0x27) = static_cast<uint8_t>((at(0x27) & 0x75) | (colorTable1.empty() ? 0 : 0x2) | (colorTable2.empty() ? 0 : 0x8));
  at(0x28) = count1;
  at(0x29) = count2;
  out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  out.write(reinterpret_cast<const char*>(byteTable.data()), n);
  // Agrees with the computed offsets only if the chunk starts on a multiple of 4 in the stream,
  // which the padding between chunks provides.
  padToLength(out, 4, '\0');
  if (!colorTable1.empty()) writeColorTable(out, colorTable1);
  padToLength(out, 4, '\0');
  if (!colorTable2.empty()) writeColorTable(out, colorTable2);
  return JPCError::NONE;
}

// The 20 bytes complete a 32-byte fixed part: b[0] is offset 0x0C and b[4], the key count, is
// 0x10. Bytes without a member are dropped here and written as zero.
JPCError KFA1Chunk::read(std::istream& in) {
  FT_PASS_ON(readFrame(in, "KFA1", sizeWord), kUnit);
  uint8_t b[20];
  if (!in.read(reinterpret_cast<char*>(b), sizeof b)) JPC_FAIL(REACHED_EOF);
  byte0C = b[0];
  byte11 = b[5];
  byte12 = b[6];
  keys.assign(b[4], Key{});
  for (Key& k : keys) {
    uint8_t v[16];
    if (!in.read(reinterpret_cast<char*>(v), sizeof v)) JPC_FAIL(REACHED_EOF);
    for (int i = 0; i < 4; ++i) k.values[i] = std::bit_cast<float>(be32(v + 4 * i));
  }
  return JPCError::NONE;
}

JPCError KFA1Chunk::write(std::ostream& out) const {
  const uint8_t k = static_cast<uint8_t>(keys.size());
  // 32 fixed bytes plus 16 per key, rounded up: 3 keys make 80, stored as 96.
  writeFrame(out, "KFA1", roundUp(32 + 16u * k, 32));
  uint8_t b[20] = {};
  b[0] = byte0C;
  b[4] = k;
  b[5] = byte11;
  b[6] = byte12;
  out.write(reinterpret_cast<const char*>(b), sizeof b);
  for (size_t i = 0; i < k; ++i)
    for (float f : keys[i].values) writeBe32(out, std::bit_cast<uint32_t>(f));
  return JPCError::NONE;
}

// The chunk does not hold its entry count; the caller passes it from the particle header.
JPCError TDB1Chunk::read(std::istream& in, uint8_t count) {
  FT_PASS_ON(readFrame(in, "TDB1", sizeWord), kUnit);
  textureIndices.assign(count, 0);
  for (uint16_t& index : textureIndices)
    if (!readBe(in, index)) JPC_FAIL(REACHED_EOF);
  return JPCError::NONE;
}

// Turns file indexes into names, so the references survive a change in texture order. Names are
// appended, so call this once per loaded chunk.
JPCError TDB1Chunk::resolveNames(const std::vector<std::string>& names) {
  for (uint16_t index : textureIndices) {
    if (index >= names.size()) JPC_FAIL(MISSING_TEXTURE);
    textureNames.push_back(names[index]);
  }
  return JPCError::NONE;
}

// Rebuilds the indexes from textureNames, discarding any set by hand. A name must match a map key
// in all 20 characters.
JPCError TDB1Chunk::write(std::ostream& out, const JPCTextureMap& textures) {
  writeFrame(out, "TDB1", roundUp(12 + 2 * static_cast<uint32_t>(textureNames.size()), 32));
  textureIndices.clear();
  for (const std::string& name : textureNames) {
    const auto it = textures.find(name);
    if (it == textures.end()) JPC_FAIL(MISSING_TEXTURE);
    textureIndices.push_back(static_cast<uint16_t>(it->second));
  }
  for (uint16_t index : textureIndices) writeBe16(out, index);
  return JPCError::NONE;
}

// Reads the 32-byte header, then the declared number of chunks in whatever order they come. The
// closing checks demand BEM1, BSP1 and TDB1 and compare the header's FLD1 and KFA1 counts with
// what was found.
JPCError JPCParticle::read(std::istream& in) {
  if (!in.read(magic, 8)) JPC_FAIL(REACHED_EOF);
  if (std::memcmp(magic, "JEFFjpa1", 8) != 0) JPC_FAIL(UNEXPECTED_VALUE);
  uint32_t chunkCount = 0;
  uint8_t kfaCount = 0, fldCount = 0, textureCount = 0;
  if (!(readBe(in, headerWord08) && readBe(in, chunkCount) && readBe(in, headerWord10) && readBe(in, kfaCount) &&
        readBe(in, fldCount) && readBe(in, textureCount) && readBe(in, headerByte17) && readBe(in, id) &&
        in.read(reinterpret_cast<char*>(headerTail.data()), 6)))
    JPC_FAIL(REACHED_EOF);
  for (uint32_t i = 0; i < chunkCount; ++i) {
    FT_PASS_ON(skipPadding(in, 32, nullptr) == JPCError::NONE ? JPCError::NONE : fail(JPCError::REACHED_EOF, __LINE__),
               kUnit);
    char tag[4];
    if (!in.read(tag, 4)) JPC_FAIL(REACHED_EOF);
    // Steps back over the peeked tag, because the chunk readers consume and check it themselves.
    in.seekg(-4, std::ios::cur);
    const std::string t(tag, 4);
    JPCError err = JPCError::NONE;
    // Returns false only for a second chunk of the same kind; a read failure goes into err and is
    // passed on after the dispatch.
    auto once = [&](auto& slot) -> bool {
      if (slot) return false;
      slot.emplace();
      err = slot->read(in);
      return true;
    };
    if (t == "BEM1") {
      if (!once(bem1)) JPC_FAIL(DUPLICATE_CHUNK);
    } else if (t == "BSP1") {
      if (!once(bsp1)) JPC_FAIL(DUPLICATE_CHUNK);
    } else if (t == "ESP1") {
      if (!once(esp1)) JPC_FAIL(DUPLICATE_CHUNK);
    } else if (t == "ETX1") {
      if (!once(etx1)) JPC_FAIL(DUPLICATE_CHUNK);
    } else if (t == "SSP1") {
      if (!once(ssp1)) JPC_FAIL(DUPLICATE_CHUNK);
    } else if (t == "TDB1") {
      if (tdb1) JPC_FAIL(DUPLICATE_CHUNK);
      tdb1.emplace();
      err = tdb1->read(in, textureCount);
    } else if (t == "FLD1") {
      err = fld1.emplace_back().read(in);
    } else if (t == "KFA1") {
      err = kfa1.emplace_back().read(in);
    } else {
      JPC_FAIL(UNKNOWN_CHUNK);
    }
    FT_PASS_ON(err, kUnit);
  }
  if (!bem1) JPC_FAIL(MISSING_CHUNK);
  if (!bsp1) JPC_FAIL(MISSING_CHUNK);
  if (!tdb1) JPC_FAIL(MISSING_CHUNK);
  if (fldCount < fld1.size()) JPC_FAIL(DUPLICATE_CHUNK);
  if (fldCount > fld1.size()) JPC_FAIL(MISSING_CHUNK);
  if (kfaCount < kfa1.size()) JPC_FAIL(DUPLICATE_CHUNK);
  if (kfaCount > kfa1.size()) JPC_FAIL(MISSING_CHUNK);
  return JPCError::NONE;
}

JPCError JPCParticle::write(std::ostream& out, const JPCTextureMap& textures) {
  if (!bem1) JPC_FAIL(MISSING_CHUNK);
  if (!bsp1) JPC_FAIL(MISSING_CHUNK);
  // The 3 covers the required BEM1, BSP1 and TDB1; with one ESP1, two FLD1 and one KFA1 the count
  // is 7.
  const uint32_t chunkCount = 3 + (esp1 ? 1 : 0) + (etx1 ? 1 : 0) + (ssp1 ? 1 : 0) +
                              static_cast<uint32_t>(fld1.size() + kfa1.size());
  if (!tdb1) JPC_FAIL(MISSING_CHUNK);
  out.write(magic, 8);
  writeBe32(out, headerWord08);
  writeBe32(out, chunkCount);
  writeBe32(out, headerWord10);
  out.put(static_cast<char>(kfa1.size()));
  out.put(static_cast<char>(fld1.size()));
  out.put(static_cast<char>(tdb1->textureNames.size()));
  out.put(static_cast<char>(headerByte17));
  writeBe16(out, id);
  out.write(reinterpret_cast<const char*>(headerTail.data()), 6);
  (void)bem1->write(out);
  padToLength(out, 32, '\0');
  for (const FLD1Chunk& c : fld1) {
    (void)c.write(out);
    padToLength(out, 32, '\0');
  }
  for (const KFA1Chunk& c : kfa1) {
    (void)c.write(out);
    padToLength(out, 32, '\0');
  }
  (void)bsp1->write(out);
  padToLength(out, 32, '\0');
  if (esp1) {
    (void)esp1->write(out);
    padToLength(out, 32, '\0');
  }
  if (ssp1) {
    (void)ssp1->write(out);
    padToLength(out, 32, '\0');
  }
  if (etx1) {
    (void)etx1->write(out);
    padToLength(out, 32, '\0');
  }
  // Not padded here, unlike the chunks before it; the container pads after the whole particle.
  FT_PASS_ON(tdb1->write(out, textures), kUnit);
  return JPCError::NONE;
}

namespace FileTypes {
// Appends to the members without clearing them. The position i stored in particleIndex is right
// only if particles starts out empty.
JPCError JPC::load(std::istream& in) {
  if (!in.read(magic, 8)) JPC_FAIL(REACHED_EOF);
  if (std::memcmp(magic, "JPAC1-00", 8) != 0) JPC_FAIL(NOT_JPC);
  uint16_t particleCount = 0, textureCount = 0;
  if (!readBe(in, particleCount)) JPC_FAIL(REACHED_EOF);
  if (!readBe(in, textureCount)) JPC_FAIL(REACHED_EOF);
  in.seekg(0x20);
  const uint64_t size = detail::streamSize(in);
  for (uint32_t i = 0; i < particleCount; ++i) {
    // Every particle takes at least 32 bytes; more than the file holds cannot follow.
    if (uint64_t(in.tellg()) + 32 > size) JPC_FAIL(REACHED_EOF);
    FT_PASS_ON(particles.emplace_back().read(in), kUnit);
    particleIndex[particles.back().id] = i;
    if (skipPadding(in, 32, nullptr) != JPCError::NONE) {
      (void)fail(JPCError::REACHED_EOF, __LINE__);
      detail::logPassedOn(__LINE__, kUnit);
      return JPCError::REACHED_EOF;
    }
  }
  // Keeps the names in file order for lookup by index, which the name-sorted map cannot offer.
  std::vector<std::string> names;
  for (uint32_t i = 0; i < textureCount; ++i) {
    char tag[4];
    char skipped[8];
    char name[20];
    if (!in.read(tag, 4)) JPC_FAIL(REACHED_EOF);
    if (std::memcmp(tag, "TEX1", 4) != 0) JPC_FAIL(UNKNOWN_CHUNK);
    if (!in.read(skipped, 8) || !in.read(name, 20)) JPC_FAIL(REACHED_EOF);
    names.emplace_back(name, 20);
    // A repeated name would leave a hole in the written blocks.
    if (!textures.emplace(names.back(), i).second) JPC_FAIL(DUPLICATE_FILENAME);
  }
  // A second pass, because the texture blocks come after the particles that refer to them.
  for (JPCParticle& p : particles) {
    if (!p.tdb1) JPC_FAIL(MISSING_CHUNK);
    FT_PASS_ON(p.tdb1->resolveNames(names), kUnit);
  }
  return JPCError::NONE;
}

JPCError JPC::write(std::ostream& out) {
  out.write(magic, 8);
  writeBe16(out, static_cast<uint16_t>(particles.size()));
  writeBe16(out, static_cast<uint16_t>(textures.size()));
  seekOrPad(out, 0x20);
  for (JPCParticle& p : particles) {
    FT_PASS_ON(p.write(out, textures), kUnit);
    padToLength(out, 32, '\0');
  }
  const int64_t base = out.tellp();
  // The map iterates by name, so each 32-byte block is placed by its index: index 2 goes to base +
  // 64. Indexes have to run from 0 without gaps.
  for (const auto& [name, index] : textures) {
    seekOrPad(out, base + 32 * int64_t(index));
    out.write("TEX1", 4);
    writeBe32(out, 0x20);
    writeBe32(out, 0);
    out.write(name.data(), 20);
  }
  return JPCError::NONE;
}

void JPC::initEmpty() {
  std::memcpy(magic, "JPAC1-00", 8);
  particles.clear();
  particleIndex.clear();
  textures.clear();
}

// The pointer refers into the particles vector, so adding a particle can invalidate it.
JPCParticle* JPC::particleById(uint16_t id) {
  const auto it = particleIndex.find(id);
  if (it == particleIndex.end() || it->second >= particles.size()) return nullptr;
  return &particles[it->second];
}

// The particle's texture names must be in textures by the time of writing, or write fails with
// MISSING_TEXTURE.
JPCError JPC::addParticle(const JPCParticle& particle) {
  if (particleIndex.count(particle.id)) JPC_FAIL(DUPLICATE_PARTICLE_ID);
  particleIndex[particle.id] = particles.size();
  particles.push_back(particle);
  return JPCError::NONE;
}

// Cuts or NUL-pads the name to the stored 20 characters: "smoke" becomes 5 letters and 15 NULs,
// and names that differ only after the 20th collide. The new index is the current count, which
// continues the block numbering.
JPCError JPC::addTexture(const std::string& name) {
  std::string key = name.substr(0, 20);
  key.resize(20, '\0');
  if (textures.count(key)) JPC_FAIL(DUPLICATE_FILENAME);
  const uint32_t index = static_cast<uint32_t>(textures.size());
  textures.emplace(std::move(key), index);
  return JPCError::NONE;
}
}  // namespace FileTypes
