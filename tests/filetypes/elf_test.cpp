/*
 * Tests reading, extending and writing 32-bit big-endian ELF images made by a builder. Loading
 * keeps section headers and data apart, edits change them in memory, and the writer lays the file
 * out afresh with the section table at 64 and the data behind it. An object without a successful
 * load or initEmpty refuses both writing and extending. The damaged images check that a bad field
 * ends in an error code.
 */
#include "filetypes/elf.h"

#include <gtest/gtest.h>

#include "support/builders.h"

namespace {
using fixtures::getBe32;
using fixtures::Section;

// Section 3 is of type 8, NOBITS: it has a size in memory but no bytes in the file. The other used
// sections differ in alignment, so the writer's padding is tested too.
std::vector<Section> sampleSections() {
  return {
      {0, 0, 0, 0, "", 0},
      {1, 6, 0x02000000, 32, std::string(100, '\x11'), 0},
      {1, 6, 0x02000100, 64, std::string(40, '\x22'), 0},
      {8, 3, 0x10000000, 0, "", 0x500},
      {1, 3, 0x10001000, 4, "abcdefg", 0},
  };
}

std::string writeOf(FileTypes::ELF& e, ELFError expected = ELFError::NONE) {
  std::stringstream out;
  EXPECT_EQ(e.write(out), expected);
  return out.str();
}

ELFError loadFrom(FileTypes::ELF& e, const std::string& bytes) {
  std::stringstream in(bytes);
  return e.load(in);
}

TEST(Elf, CanonicalImageRoundTripsByteForByte) {
  const std::string image = fixtures::elf(sampleSections());
  FileTypes::ELF e;
  ASSERT_EQ(loadFrom(e, image), ELFError::NONE);
  ASSERT_EQ(e.sections.size(), 5u);
  EXPECT_EQ(e.sections[3].shdr.sh_size, 0x500u);
  EXPECT_TRUE(e.sections[3].data.empty());
  EXPECT_EQ(writeOf(e), image);
  EXPECT_EQ(writeOf(e), image);
}

TEST(Elf, DataMovesUpBehindTheTable) {
  std::string image = fixtures::elf({{0, 0, 0, 0, "", 0}, {1, 0, 0x100, 0, "XYZW", 0}});
  // Move section 1 from offset 144 to 400.
  const uint32_t old = getBe32(image, 64 + 40 + 16);
  std::string moved = image.substr(0, old) + std::string(256, '\0') + image.substr(old);
  fixtures::putBe32(moved, 64 + 40 + 16, old + 256);
  FileTypes::ELF e;
  ASSERT_EQ(loadFrom(e, moved), ELFError::NONE);
  // The writer ignores the loaded offsets, so the gap of 256 bytes disappears.
  EXPECT_EQ(writeOf(e), image);
}

TEST(Elf, ExtendingPushesLaterSections) {
  FileTypes::ELF e;
  ASSERT_EQ(loadFrom(e, fixtures::elf(sampleSections())), ELFError::NONE);
  const std::string before = writeOf(e);
  ASSERT_EQ(e.extendSection(2, std::string(16, '\x33')), ELFError::NONE);
  const std::string after = writeOf(e);
  // Reads a word of a section header by its position in the ELF layout: 3 is the address, 4 the
  // file offset and 5 the size.
  auto shdr = [](const std::string& f, int i, int field) { return getBe32(f, 64 + 40 * i + 4 * field); };
  EXPECT_EQ(shdr(after, 2, 5), shdr(before, 2, 5) + 16);
  EXPECT_GT(shdr(after, 4, 4), shdr(before, 4, 4));
  EXPECT_EQ(shdr(after, 4, 4) % 4, 0u);
  // Extending moves later data within the file, while the sections' addresses in memory must stay,
  // since code refers to them.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(shdr(after, i, 3), shdr(before, i, 3));
}

TEST(Elf, ExtendToAddressZeroFillsTheGap) {
  FileTypes::ELF e;
  ASSERT_EQ(loadFrom(e, fixtures::elf(sampleSections())), ELFError::NONE);
  const uint32_t end = e.sections[2].shdr.sh_addr + e.sections[2].shdr.sh_size;
  // The section has 40 bytes and the new data starts 8 past its end, so the size becomes 40 + 8 +
  // 4 = 52.
  ASSERT_EQ(e.extendSectionAt(2, end + 8, "ABCD"), ELFError::NONE);
  EXPECT_EQ(e.sections[2].data.size(), 52u);
  EXPECT_EQ(e.sections[2].shdr.sh_size, 52u);
  EXPECT_EQ(e.sections[2].data.substr(40), std::string(8, '\0') + "ABCD");
  // An address below the section would wrap to a gigantic size.
  EXPECT_EQ(e.extendSectionAt(2, e.sections[2].shdr.sh_addr - 0x100, "AB"), ELFError::INDEX_OUT_OF_RANGE);
  // Section 3 is NOBITS and has no loaded data that could be extended.
  EXPECT_EQ(e.extendSection(3, "x"), ELFError::SECTION_DATA_NOT_LOADED);
  EXPECT_EQ(e.extendSection(9, "x"), ELFError::INDEX_OUT_OF_RANGE);
}

TEST(Elf, UnloadedAndEmptyImages) {
  FileTypes::ELF e;
  EXPECT_EQ(writeOf(e, ELFError::HEADER_DATA_NOT_LOADED), "");
  EXPECT_EQ(e.extendSection(0, "x"), ELFError::HEADER_DATA_NOT_LOADED);
  e.initEmpty();
  const std::string out = writeOf(e);
  // The ELF header takes 52 bytes and is padded to 64, the place where a section table would
  // begin.
  ASSERT_EQ(out.size(), 64u);
  EXPECT_EQ(out.substr(52), std::string(12, '\0'));
  EXPECT_EQ(uint8_t(out[7]), 0xCA);
}

TEST(Elf, DamagedImages) {
  const std::string good = fixtures::elf(sampleSections());
  struct Case {
    const char* name;
    size_t at;
    std::string bytes;
    ELFError err;
  };
  // The magic is split into two literals because the hex escape would otherwise take in the E. In
  // the ELF header, 32 is the table's offset, 46 the size of one section header and 48 their
  // number; in a section header, 16 is the file offset and 20 the size. A stride of 39 is one byte
  // too short for a header.
  const Case cases[] = {
      {"magic", 0, "\x7F" "ELG", ELFError::NOT_ELF},
      {"nobits with offset", 64 + 40 * 3 + 16, std::string("\x00\x00\x01\x00", 4), ELFError::NOBITS_SECTION_NOT_EMPTY},
      {"used section empty", 64 + 40 * 4 + 20, std::string(4, '\0'), ELFError::USED_SECTION_IS_EMTPY},
      {"section beyond end", 64 + 40 * 1 + 20, std::string("\x7F\x00\x00\x00", 4), ELFError::REACHED_EOF},
      {"table beyond end", 32, std::string("\x7F\x00\x00\x00", 4), ELFError::REACHED_EOF},
      {"huge count", 48, "\xFF\xFF", ELFError::REACHED_EOF},
      // A stride of 0 would repeat the first header 65535 times.
      {"stride 0, huge count", 46, std::string("\x00\x00\xFF\xFF", 4), ELFError::REACHED_EOF},
      {"stride 0", 46, std::string("\x00\x00", 2), ELFError::REACHED_EOF},
      {"stride 39", 46, std::string("\x00\x27", 2), ELFError::REACHED_EOF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = good;
    bad.replace(c.at, c.bytes.size(), c.bytes);
    FileTypes::ELF e;
    EXPECT_EQ(loadFrom(e, bad), c.err);
    // A failed load must leave the object empty, so that half-read sections cannot be written out.
    EXPECT_TRUE(e.isEmpty);
    EXPECT_EQ(writeOf(e, ELFError::HEADER_DATA_NOT_LOADED), "");
  }
  // The cuts fall before the header, inside its identification bytes, further on in the header,
  // inside the section table, and one byte before the end of the file.
  for (size_t cut : {size_t(0), size_t(8), size_t(40), size_t(100), good.size() - 1}) {
    FileTypes::ELF e;
    EXPECT_EQ(loadFrom(e, good.substr(0, cut)), ELFError::REACHED_EOF) << cut;
  }
}

TEST(Elf, DamagedLayoutsWriteConsistently) {
  const std::string good = fixtures::elf(sampleSections());
  // These images are odd but readable. It returns true when the image loads and what the writer
  // makes of it loads again; the bytes may differ from the input.
  auto reloads = [](const std::string& bytes) {
    FileTypes::ELF e;
    std::stringstream in(bytes);
    if (e.load(in) != ELFError::NONE) return false;
    std::stringstream out;
    EXPECT_EQ(e.write(out), ELFError::NONE);
    FileTypes::ELF again;
    std::stringstream in2(out.str());
    return again.load(in2) == ELFError::NONE;
  };
  std::string stray = good;  // the null section points past the end with no bytes
  fixtures::putBe32(stray, 64 + 16, 0x7FFFFFFF);
  std::string nullWithBytes = good;
  fixtures::putBe32(nullWithBytes, 64 + 16, 64);
  fixtures::putBe32(nullWithBytes, 64 + 20, 8);
  std::string hugeAlign = good;
  // The alignment field of section 1. The write must succeed and its result must load again, even
  // with an alignment of 2 GiB.
  fixtures::putBe32(hugeAlign, 64 + 40 + 32, 0x80000000u);
  std::string stride = good + std::string(40 * 5, '\0');  // a 48-byte stride is written as 40
  // Spreads the headers over 48-byte steps. They are copied from the untouched image, so none is
  // overwritten before it has been moved.
  for (int i = 4; i >= 0; --i) stride.replace(64 + 48 * i, 40, good.substr(64 + 40 * i, 40));
  stride[47] = 48;
  for (const std::string* f : {&stray, &nullWithBytes, &hugeAlign, &stride}) EXPECT_TRUE(reloads(*f));
}

// The written file stays within a small multiple of what it holds: alignment padding that
// would dwarf the data is refused before a byte is written.
TEST(Elf, WriterOutputIsBoundedByItsContents) {
  std::vector<Section> many = {{0, 0, 0, 0, "", 0}};
  // 100 sections of one byte aligned to 4096 would need about 400 KB of padding for 100 bytes of
  // data.
  for (int i = 0; i < 100; ++i) many.push_back({1, 0, 0, 0x1000, "x", 0});
  FileTypes::ELF e;
  ASSERT_EQ(loadFrom(e, fixtures::elf(many)), ELFError::NONE);
  EXPECT_EQ(writeOf(e, ELFError::INDEX_OUT_OF_RANGE), "");

  FileTypes::ELF sample;
  ASSERT_EQ(loadFrom(sample, fixtures::elf(sampleSections())), ELFError::NONE);
  EXPECT_FALSE(writeOf(sample).empty()) << "ordinary alignment is written";
}

TEST(Elf, OverlappingSectionsAreRefused) {
  std::string f = fixtures::elf({{0, 0, 0, 0, "", 0}, {1, 0, 0, 0, std::string(1000, 'a'), 0},
                                 {1, 0, 0, 0, "b", 0}, {1, 0, 0, 0, "c", 0}});
  // Lets sections 2 and 3 claim the same 1000 bytes as section 1. Each range alone lies within the
  // file, but together they claim 3000 bytes, more than the file holds.
  for (int i = 2; i <= 3; ++i) {
    fixtures::putBe32(f, 64 + 40 * i + 16, getBe32(f, 64 + 40 + 16));
    fixtures::putBe32(f, 64 + 40 * i + 20, 1000);
  }
  FileTypes::ELF e;
  std::stringstream in(f);
  EXPECT_EQ(e.load(in), ELFError::REACHED_EOF);
}

TEST(Elf, SeekOrPad) {
  std::stringstream s;
  s << std::string(10, 'a');
  // Going past the end fills the gap with zeros, while going back to a place inside the stream
  // moves the position and cuts nothing off.
  seekOrPad(s, 100);
  EXPECT_EQ(s.tellp(), 100);
  EXPECT_EQ(s.str(), std::string(10, 'a') + std::string(90, '\0'));
  std::stringstream big;
  big << std::string(200, 'b');
  seekOrPad(big, 100);
  EXPECT_EQ(big.tellp(), 100);
  EXPECT_EQ(big.str().size(), 200u);
  big.seekp(10);
  // 10 - 20 is before the start, and the position is held at 0.
  seekOrPad(big, -20, std::ios::cur);
  EXPECT_EQ(big.tellp(), 0);
}
}  // namespace
