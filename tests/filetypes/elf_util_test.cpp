/*
 * Checks address lookup, typed reads and writes, and relocation edits on ELF sections held in
 * memory. The tests that edit take their own image from sampleElf, so changes made in one do not
 * reach another. A position is a section index with an offset into that section's data, and a
 * lookup that finds nothing gives section 0.
 */
#include "filetypes/util/elfUtil.h"

#include <gtest/gtest.h>

#include "support/builders.h"

namespace {
FileTypes::ELF sampleElf() {
  FileTypes::ELF e;
  std::stringstream in(fixtures::elf({{0, 0, 0, 0, "", 0},
                                      {1, 0, 0x01000000, 0, std::string(16, '\x01'), 0},
                                      {1, 0, 0x02000000, 0, std::string(16, '\x02'), 0},
                                      {1, 0, 0x02000010, 0, std::string(16, '\x03'), 0},
                                      {8, 0, 0x10000000, 0, "", 0x100},
                                      {1, 0, 0x20000000, 0, std::string(16, '\x05'), 0}}));
  // EXPECT, not ASSERT, because gtest's ASSERT macros need a function returning void.
  EXPECT_EQ(e.load(in), ELFError::NONE);
  return e;
}

TEST(ElfUtil, LocateTriesSectionsTwoToFour) {
  const auto e = sampleElf();
  auto at = [&](uint32_t a) { return elfUtil::locateAddress(e, a); };
  EXPECT_EQ(at(0x02000004).section, 2);
  EXPECT_EQ(at(0x02000004).offset, 4u);
  EXPECT_EQ(at(0x02000010).section, 3);  // the end of section 2 is the start of 3
  EXPECT_EQ(at(0x10000010).section, 4);  // sizes come from the header, also for NOBITS
  // Sections 1 and 5 do hold these two addresses, but locateAddress does not search them;
  // locateAddressIn reaches 5 when told to.
  EXPECT_EQ(at(0x01000000).section, 0);
  EXPECT_EQ(at(0x20000000).section, 0);
  EXPECT_EQ(elfUtil::locateAddressIn(e, 0x20000004, 5).offset, 4u);
  // Index 40 lies beyond the six sections and counts as not found.
  EXPECT_EQ(elfUtil::locateAddressIn(e, 0x20000004, 40).section, 0);
  FileTypes::ELF small;
  small.initEmpty();
  EXPECT_EQ(elfUtil::locateAddress(small, 0x02000000).section, 0);
}

TEST(ElfUtil, WritersStoreBigEndianAndGrowAtTheEnd) {
  auto e = sampleElf();
  ASSERT_EQ(elfUtil::putU32(e, {2, 0}, 0x12345678), ELFError::NONE);
  EXPECT_EQ(e.sections[2].data.substr(0, 4), "\x12\x34\x56\x78");
  EXPECT_EQ(elfUtil::getU32(e, {2, 0}), 0x78563412u);  // as stored, not converted
  ASSERT_EQ(elfUtil::putFloat(e, {2, 4}, 1.0f), ELFError::NONE);
  EXPECT_EQ(e.sections[2].data.substr(4, 4), std::string("\x3F\x80\x00\x00", 4));
  ASSERT_EQ(elfUtil::putU16(e, {2, 8}, 0xABCD), ELFError::NONE);
  EXPECT_EQ(elfUtil::getU8(e, {2, 9}), 0xCD);
  // Four bytes at offset 15 of 16 overwrite the last byte and append three, giving 19. The
  // header's sh_size stays 16, so data and header can differ after a put.
  ASSERT_EQ(elfUtil::putU32(e, {2, 15}, 0x01020304), ELFError::NONE);
  EXPECT_EQ(e.sections[2].data.size(), 19u);
  EXPECT_EQ(e.sections[2].shdr.sh_size, 16u);
  // A write must start inside the data: offset 19 equals the size and is refused. Section 4 has a
  // size in its header but no bytes, so even offset 0 fails there.
  EXPECT_EQ(elfUtil::putU8(e, {2, 19}, 1), ELFError::INDEX_OUT_OF_RANGE);
  EXPECT_EQ(elfUtil::putU8(e, {4, 0}, 1), ELFError::INDEX_OUT_OF_RANGE);
  EXPECT_EQ(elfUtil::putU8(e, {0, 0}, 1), ELFError::INDEX_OUT_OF_RANGE);
  EXPECT_EQ(elfUtil::putU8(e, {99, 0}, 1), ELFError::INDEX_OUT_OF_RANGE);
  // Unlike putU32, putBytes does not grow the data: of four bytes at offset 14 two are stored, the
  // rest are dropped, and the result is still NONE.
  ASSERT_EQ(elfUtil::putBytes(e, {3, 14}, {9, 9, 9, 9}), ELFError::NONE);
  EXPECT_EQ(e.sections[3].data.size(), 16u);
  EXPECT_EQ(elfUtil::getBytes(e, {3, 13}, 3), (std::vector<uint8_t>{3, 9, 9}));
  EXPECT_EQ(elfUtil::getBytes(e, {3, 13}, 0xFFFFFFFF).size(), 3u);
  EXPECT_EQ(elfUtil::getU32(e, {3, 15}), 9u);  // bytes past the data read as 0
}

TEST(ElfUtil, Relocations) {
  auto e = sampleElf();
  // An entry takes 12 bytes, so 16 becomes 28, and here sh_size follows the data. The addend -4
  // fills the last four bytes.
  ASSERT_EQ(elfUtil::appendRelocation(e, 5, {0x02000000, 0x00000102, -4}), ELFError::NONE);
  EXPECT_EQ(e.sections[5].data.size(), 28u);
  EXPECT_EQ(e.sections[5].shdr.sh_size, 28u);
  EXPECT_EQ(e.sections[5].data.substr(24), "\xFF\xFF\xFF\xFC");
  ASSERT_EQ(elfUtil::clearRelocation(e, {5, 16}), ELFError::NONE);
  EXPECT_EQ(e.sections[5].data.substr(16), std::string(12, '\0'));
  EXPECT_EQ(e.sections[5].data.size(), 28u);
  // Clearing writes 12 zero bytes wherever it starts: from 20 they reach 32, four past the end,
  // and the data grows.
  ASSERT_EQ(elfUtil::clearRelocation(e, {5, 20}), ELFError::NONE);
  EXPECT_EQ(e.sections[5].data.size(), 32u);
  EXPECT_EQ(elfUtil::appendRelocation(e, 4, {}), ELFError::SECTION_DATA_NOT_LOADED);
  FileTypes::ELF unloaded;
  EXPECT_EQ(elfUtil::appendRelocation(unloaded, 1, {}), ELFError::HEADER_DATA_NOT_LOADED);
}
}  // namespace
