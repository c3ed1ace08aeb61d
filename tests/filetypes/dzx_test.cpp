/*
 * Loads, edits and writes DZX files built in memory and compares the results with images from the
 * same builder. A file is a chunk count, then 12-byte headers with tag, entry count and data
 * offset, then the entries. In memory a chunk has a plain type and a separate layer, which the
 * last character of its tag carries in the file.
 */
#include "filetypes/dzx.h"

#include <gtest/gtest.h>

#include "support/builders.h"

namespace {
using fixtures::be32;
using fixtures::getBe32;

using Chunk = fixtures::DzxChunk;
using fixtures::dzx;

std::string bytes(size_t n, char base) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += char(base + i);
  return s;
}

// A sub-entry's first byte is the length of the list behind it. With k = 200 this byte is above
// 127, so a reader that took it as signed would get a negative length.
std::string rtblEntry(uint8_t k) {
  std::string e(8, '\0');
  e[0] = char(k);
  e[1] = 1;
  e[2] = 2;
  e[3] = 3;
  return e + std::string(k, '\x07');
}

// The tests address these chunks by index, so a change of order here also changes what they edit
// and expect.
std::vector<Chunk> sample() {
  return {{"ACTR", {bytes(32, 'a'), bytes(32, 'A')}}, {"ACT3", {bytes(32, 'b')}}, {"SCOa", {bytes(36, 'c')}},
          {"TRES", {bytes(32, 'd')}},                 {"MECO", {"\x01\x02", "\x03\x04", "\x05\x06"}},
          {"RTBL", {rtblEntry(2), rtblEntry(200)}},   {"SCLS", {bytes(12, 'e')}}};
}

DZXError loadFrom(FileTypes::DZXFile& f, const std::string& b) {
  std::stringstream in(b);
  return f.load(in);
}
std::string writeOf(FileTypes::DZXFile& f, DZXError expected = DZXError::NONE) {
  std::stringstream out;
  EXPECT_EQ(f.write(out), expected);
  return out.str();
}

TEST(Dzx, CanonicalFileRoundTripsByteForByte) {
  const std::string file = dzx(sample());
  FileTypes::DZXFile f;
  ASSERT_EQ(loadFrom(f, file), DZXError::NONE);
  ASSERT_EQ(f.chunks.size(), 7u);
  EXPECT_EQ(f.chunks[1].type, "ACTR");
  EXPECT_EQ(f.chunks[1].layer, 3u);
  EXPECT_EQ(f.chunks[2].type, "SCOB");
  // The layer character is a digit for the lower layers and a letter from 10 on: 3 is read as 3
  // and a as 10.
  EXPECT_EQ(f.chunks[2].layer, 10u);
  EXPECT_EQ(f.chunks[3].layer, DZX_NO_LAYER);
  // A loaded RTBL entry holds its 4-byte pointer, the 8-byte sub-entry and the 200 list bytes.
  EXPECT_EQ(f.chunks[5].entities[1].data.size(), 212u);
  EXPECT_EQ(f.entitiesByType("ACTR").size(), 3u);
  EXPECT_EQ(f.entitiesByTypeAndLayer("ACTR", 3).size(), 1u);
  EXPECT_EQ(writeOf(f), file);
  // A second write must give the same bytes, so writing may not leave the object changed.
  EXPECT_EQ(writeOf(f), file);
  EXPECT_EQ(f.entitiesByType("ACTR").size(), 3u);  // tags stay plain after a write
}

TEST(Dzx, AddedLayerChunkReadsBackUnderItsLayer) {
  FileTypes::DZXFile f;
  ASSERT_EQ(loadFrom(f, dzx(sample())), DZXError::NONE);
  DZXEntity* e = f.addEntity("ACTR", 2);
  ASSERT_NE(e, nullptr);
  e->data = bytes(32, 'z');
  DZXEntity* s = f.addEntity("SCOB", 11);
  ASSERT_NE(s, nullptr);
  s->data = bytes(36, 'y');
  const std::string out = writeOf(f);
  // The headers start at 4 and take 12 bytes each. The two new chunks come behind the seven loaded
  // ones, and layer 11 is written as b.
  EXPECT_EQ(out.substr(4 + 12 * 7, 4), "ACT2");
  EXPECT_EQ(out.substr(4 + 12 * 8, 4), "SCOb");
  FileTypes::DZXFile g;
  ASSERT_EQ(loadFrom(g, out), DZXError::NONE);
  ASSERT_EQ(g.entitiesByTypeAndLayer("ACTR", 2).size(), 1u);
  EXPECT_EQ(g.entitiesByTypeAndLayer("ACTR", 2)[0]->data, bytes(32, 'z'));
  EXPECT_EQ(g.entitiesByTypeAndLayer("SCOB", 11).size(), 1u);
}

TEST(Dzx, LayersTagsCannotCarryAreRefused) {
  FileTypes::DZXFile f;
  // PLYR exists without a layer but has no layered form. ACTR has one, but its layers end at 11.
  EXPECT_EQ(f.addEntity("PLYR", 2), nullptr);
  EXPECT_EQ(f.addEntity("ACTR", 12), nullptr);
  EXPECT_EQ(f.addEntity("ABCD"), nullptr);
  EXPECT_NE(f.addEntity("PLYR"), nullptr);
}

TEST(Dzx, EmptyChunksDropAndBlankedOnesStay) {
  FileTypes::DZXFile f;
  ASSERT_EQ(loadFrom(f, dzx(sample())), DZXError::NONE);
  // Removing an entity blanks it: the chunk stays and its entry is written as 12 zero bytes.
  // Clearing the entity list, as done next, drops the whole chunk.
  f.removeEntity(&f.chunks[6].entities[0]);
  f.chunks[0].entities.clear();
  f.chunks[3].entities.clear();
  f.chunks[4].entities.emplace_back().data = "\x09";  // short entries are written at the chunk size
  auto expected = sample();
  expected[6].entries[0] = std::string(12, '\0');
  expected[4].entries.push_back(std::string("\x09\x00", 2));
  // Index 3 is erased before index 0, as the other order would shift it.
  expected.erase(expected.begin() + 3);
  expected.erase(expected.begin());
  EXPECT_EQ(writeOf(f), dzx(expected));
  FileTypes::DZXFile none;
  none.initEmpty();
  EXPECT_EQ(writeOf(none, DZXError::NO_CHUNKS), "");
}

TEST(Dzx, RtblGapsAreClosed) {
  // Sub-entries and lists placed elsewhere in the file load and come out contiguous.
  std::string f;
  be32(f, 1);
  f += "RTBL";
  be32(f, 1);
  be32(f, 16);
  be32(f, 64);           // pointer at 16 -> sub-entry at 64
  f.resize(64, '\0');
  // The list length 3, three further bytes, and then the pointer to the list. Both pointers in
  // this file count from its start.
  f += std::string("\x03\x09\x09\x09", 4);
  be32(f, 100);          // list at 100
  f.resize(100, '\0');
  f += "xyz";
  FileTypes::DZXFile d;
  ASSERT_EQ(loadFrom(d, f), DZXError::NONE);
  std::string e(8, '\0');
  e[0] = 3;
  e[1] = e[2] = e[3] = 9;
  EXPECT_EQ(writeOf(d), dzx({{"RTBL", {e + "xyz"}}}));
}

TEST(Dzx, DamagedFiles) {
  const std::string good = dzx(sample());
  struct Case {
    const char* name;
    size_t at;
    std::string bytes;
    DZXError err;
  };
  // Each row overwrites bytes of a good file in place. Offset 0 is the chunk count, 4, 8 and 12
  // are the first header's tag, entry count and data offset, and 4 + 12 is the second header's
  // tag.
  const Case cases[] = {
      {"no chunks", 0, std::string(4, '\0'), DZXError::NO_CHUNKS},
      {"layer char", 4 + 12, "ACTx", DZXError::UNKNOWN_LAYER_CHAR},
      {"unknown tag", 4, "ABCD", DZXError::UNKNOWN_CHUNK},
      {"huge chunk count", 0, "\x7F\xFF\xFF\xFF", DZXError::REACHED_EOF},
      {"huge entry count", 8, "\x7F\xFF\xFF\xFF", DZXError::REACHED_EOF},
      {"data beyond end", 12, "\x7F\xFF\xFF\x00", DZXError::REACHED_EOF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = good;
    bad.replace(c.at, c.bytes.size(), c.bytes);
    FileTypes::DZXFile f;
    EXPECT_EQ(loadFrom(f, bad), c.err);
  }
  FileTypes::DZXFile f;
  EXPECT_EQ(loadFrom(f, "\x00\x00"), DZXError::REACHED_EOF);
  // An RTBL pointer past the end.
  std::string rtbl = good;
  // Takes the data offset from the sixth header. The first word at that place is the pointer to
  // the first sub-entry.
  const size_t rtblData = getBe32(good, 4 + 12 * 5 + 8);
  fixtures::putBe32(rtbl, rtblData, 0x7FFFFFF0);
  FileTypes::DZXFile g;
  EXPECT_EQ(loadFrom(g, rtbl), DZXError::REACHED_EOF);
}
}  // namespace
