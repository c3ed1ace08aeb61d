/*
 * Runs the item edits on copies of the game module and compares the image with a snapshot taken
 * before, so that a stray write fails a test just as a missing one does. The copy tests fill the
 * source records with distinct bytes, take the snapshot, call the edits with a null session, and
 * then compare the changed ranges. Custom symbols and the log are global, so the fixture resets
 * them around its tests. The last test checks the dungeon item table alone.
 */
#include "tweaks/item_edits.h"

#include <gtest/gtest.h>

#include <set>

#include "logic/log_capture.hpp"
#include "tweaks/code_edits.h"
#include "tweaks/custom_symbols.h"
#include "tweaks/edit_support.h"
#include "tweaks/game_module.h"
#include "support/edit_result.h"

namespace {
using namespace tweaks_test;

// The module is built on the first call and then shared, so it stays const: tests edit copies and
// call this again for the unedited image.
const FileTypes::ELF& freshModule() {
  static const FileTypes::ELF module = gameModule();
  return module;
}

// Byte i is base + i, so part of a pattern can be written on its own: pattern(13, 'a' + 8) equals
// bytes 8 to 20 of pattern(36, 'a'). The expectations use this to name a field's source offset.
std::string pattern(size_t n, char base) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>(base + i);
  return s;
}

// Puts distinct bytes into a guest address range of the image.
void fill(FileTypes::ELF& elf, uint32_t address, const std::string& bytes) {
  // The whole range must lie in the section found for its first byte. Replacing as many bytes as
  // are inserted keeps later offsets in place.
  const SectionOffset place = elfUtil::locateAddress(elf, address);
  elf.sections[place.section].data.replace(place.offset, bytes.size(), bytes);
}

class ItemEdits : public ::testing::Test {
 protected:
  void SetUp() override { logic_test::clearLog(); }
  void TearDown() override { clearCustomSymbols(); }
  FileTypes::ELF elf = freshModule();
};

TEST_F(ItemEdits, FieldItemOfItsOwnLook) {
  const uint8_t c = 0x30;
  fill(elf, itemRecord36(c), pattern(36, 'a'));
  const FileTypes::ELF before = elf;
  // The copy edit's last argument is 0 here, which means that no 36-byte record is written, only
  // the 28-byte one.
  for (const EditAction& edit :
       {fieldItemPointerEdit(itemRecord28(c), 0x10123456),
        fieldItemRelocationEdit(itemRecord28(c), 0x201, 0x10123456 - 0x10000000),
        fieldItemCopyEdit(itemRecord36(c), itemRecord28(c), 0)})
    EXPECT_TRUE(edit_test::isMade(edit(nullptr, &elf)));
  // Bytes 0 to 3 are the pointer, 4 to 16 come from source bytes 8 to 20, and 20 to 23 from source
  // bytes 28 to 31. Bytes 17 to 19 keep the sentinel, which splits the change into two ranges.
  std::string record28 = be32(0x10123456) + pattern(13, 'a' + 8) + std::string(3, kSentinel) + pattern(4, 'a' + 28);
  record28.resize(24, kSentinel);
  const auto ranges = changedRanges(before, elf);
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(ranges[0], at(itemRecord28(c), record28.substr(0, 17)));
  EXPECT_EQ(ranges[1], at(itemRecord28(c) + 20, pattern(4, 'a' + 28)));
  // The relocation is appended to section 9 as three big-endian words: address, info, addend. The
  // addend is relative to 0x10000000, so 0x10123456 is stored as 0x123456.
  EXPECT_EQ(ranges[2], in(9, kRela9Size, be32(itemRecord28(c)) + be32(0x201) + be32(0x123456)));
}

TEST_F(ItemEdits, FieldItemTakingAnotherItemsLookWritesBothRecords) {
  const uint8_t c = 0x31, look = 0x32;
  fill(elf, itemRecord36(look), pattern(36, 'A'));
  const FileTypes::ELF before = elf;
  EXPECT_TRUE(edit_test::isMade(fieldItemCopyEdit(itemRecord36(look), itemRecord28(c), itemRecord36(c))(nullptr, &elf)));
  EXPECT_EQ(changedRanges(before, elf),
            (std::vector<ByteRange>{at(itemRecord36(c) + 8, pattern(13, 'A' + 8)),
                                    at(itemRecord36(c) + 28, pattern(4, 'A' + 28)),
                                    at(itemRecord28(c) + 4, pattern(13, 'A' + 8)),
                                    at(itemRecord28(c) + 20, pattern(4, 'A' + 28))}));
}

TEST_F(ItemEdits, ByteDefaultsAndShopBit) {
  // Bytes 1 and 2 become 0x28 where they are zero: 01 00 05 04 turns into 01 28 05 04. The
  // explicit length 4 keeps zero bytes that would otherwise end the literal.
  struct Case {
    std::string entry, expected;
  } cases[] = {
      {std::string("\x01\x02\x03\x04", 4), std::string("\x01\x02\x03\x04", 4)},
      {std::string("\x01\x00\x05\x04", 4), std::string("\x01\x28\x05\x04", 4)},
      {std::string("\x01\x00\x00\x04", 4), std::string("\x01\x28\x28\x04", 4)},
  };
  for (const Case& c : cases) {
    FileTypes::ELF module = freshModule();
    fill(module, itemEntry4(7), c.entry);
    EXPECT_TRUE(edit_test::isMade(itemByteDefaultEdit(itemEntry4(7))(nullptr, &module)));
    EXPECT_EQ(elfUtil::getBytes(module, elfUtil::locateAddress(module, itemEntry4(7)), 4),
              std::vector<uint8_t>(c.expected.begin(), c.expected.end()));
  }
  for (const auto& [flags, expected] : {std::pair{'\x03', '\x01'}, std::pair{'\x01', '\x01'}}) {
    fill(elf, 0x101EAEA4 + 12, std::string(1, flags));
    EXPECT_TRUE(edit_test::isMade(shopUniquenessBitEdit(0x101EAEA4)(nullptr, &elf)));
    EXPECT_EQ(elfUtil::getU8(elf, elfUtil::locateAddress(elf, 0x101EAEA4 + 12)), uint8_t(expected));
  }
}

TEST_F(ItemEdits, ShopOffsetsOnlyForZeroAndNotExempt) {
  const std::unordered_set<uint8_t> exempt{0x10, 0x11, 0x12};
  const std::string zero(4, '\0');
  const std::string negative = be32(0xC1200000);
  fill(elf, itemDisplayEntry(0x11) + 16, zero);
  fill(elf, itemDisplayEntry(0x13) + 16, zero);
  fill(elf, itemDisplayEntry(0x14) + 16, negative);
  fill(elf, itemDisplayEntry(0x15) + 16, be32(0x80000000));  // -0 is zero too
  const FileTypes::ELF before = elf;
  for (uint8_t id : {0x11, 0x13, 0x14, 0x15})
    EXPECT_TRUE(edit_test::isMade(shopItemOffsetEdit(itemDisplayEntry(id), exempt, id)(nullptr, &elf)));
  // 0x41A00000 is 20.0f; its low half equals the zeros already there, so just two bytes change.
  // Entry 0x11 is zero but exempt, and 0x14 holds -10.0f.
  EXPECT_EQ(changedRanges(before, elf), (std::vector<ByteRange>{at(itemDisplayEntry(0x13) + 16, "\x41\xA0"),
                                                                at(itemDisplayEntry(0x15) + 16, "\x41\xA0")}));
  const FileTypes::ELF once = elf;
  EXPECT_TRUE(edit_test::isMade(shopItemOffsetEdit(itemDisplayEntry(0x13), exempt, 0x13)(nullptr, &elf)));
  EXPECT_TRUE(changedRanges(once, elf).empty());
}

TEST_F(ItemEdits, ProgressiveFunctionsNeedEverySymbol) {
  const char* names[] = {"progressive_sword_item_func",    "progressive_shield_item_func",
                         "progressive_bow_item_func",      "progressive_wallet_item_func",
                         "progressive_bomb_bag_item_func", "progressive_quiver_item_func",
                         "progressive_camera_item_func",   "progressive_sail_item_func",
                         "progressive_magic_meter_item_func"};
  SymbolMap symbols;
  for (size_t i = 0; i < std::size(names); ++i) symbols[names[i]] = 0x02300000 + 0x100 * uint32_t(i);
  // With one of the nine names missing nothing may be written, not even for the eight that
  // resolve.
  SymbolMap partial = symbols;
  partial.erase("progressive_sail_item_func");
  setCustomSymbols(partial);
  EXPECT_TRUE(edit_test::isFailed(progressiveFunctionEdit()(nullptr, &elf)));
  EXPECT_TRUE(changedRanges(freshModule(), elf).empty());
  EXPECT_NE(logic_test::lastLogLine().find("Encountered TweakError::MISSING_SYMBOL"), std::string::npos);

  setCustomSymbols(symbols);
  EXPECT_TRUE(edit_test::isMade(progressiveFunctionEdit()(nullptr, &elf)));
  // Row i lists the addend fields in section 9 that take the symbol names[i]; the offsets are 8
  // past a multiple of 12, the size of a relocation. The stored value is the symbol minus
  // 0x02000000: row 7 puts 0x00300700 at 0x1DFF0 and 0x1DFFC.
  const std::vector<std::vector<uint32_t>> offsets{{0x1DCFC, 0x1DD08, 0x1DD14, 0x1DD38, 0x1DD44},
                                                   {0x1DD20, 0x1DD2C},
                                                   {0x1DC30, 0x1DCD8, 0x1DCE4},
                                                   {0x1E260, 0x1E26C},
                                                   {0x1E278, 0x1E284},
                                                   {0x1E290, 0x1E29C},
                                                   {0x1DC00, 0x1DC24},
                                                   {0x1DFF0, 0x1DFFC},
                                                   {0x1E2A8, 0x1E2B4}};
  std::vector<ByteRange> expected;
  for (size_t row = 0; row < offsets.size(); ++row)
    for (uint32_t offset : offsets[row]) expected.push_back(in(9, offset, be32(0x00300000 + 0x100 * uint32_t(row))));
  for (uint32_t address : {0x0254E66Cu, 0x0254E674u, 0x0254E8C4u, 0x0254E8CCu, 0x0254E96Cu, 0x0254E97Cu})
    expected.push_back(at(address, be32(0x60000000)));
  // The rows aren't in offset order (0x1DD20 of row 1 lies between 0x1DD14 and 0x1DD38 of row 0),
  // while changedRanges reports by section and offset.
  std::sort(expected.begin(), expected.end(),
            [](const ByteRange& a, const ByteRange& b) { return std::tie(a.section, a.offset) < std::tie(b.section, b.offset); });
  EXPECT_EQ(changedRanges(freshModule(), elf), expected);
  EXPECT_EQ(expected.size(), 28u);
}

TEST_F(ItemEdits, DungeonItemRowCopiesTheBaseEntries) {
  const uint8_t id = 0x40, base = 0x15;
  const uint32_t v = 0x1004E448;
  // The two patterns share no byte value, so a byte in the result tells which base record it came
  // from.
  fill(elf, itemRecord36(base), pattern(36, 'a'));
  fill(elf, itemRecord28(base), pattern(28, 'A'));
  const FileTypes::ELF before = elf;
  setCustomSymbols({{"d1_small_key_item_get_func", 0x02345678}});
  const Elf32_Rela r28{itemRecord28(id), 0x201, int32_t(v - 0x10000000)};
  const Elf32_Rela r36{itemRecord36(id), 0x201, int32_t(v - 0x10000000)};
  for (const EditAction& edit :
       {dungeonItemFunctionEdit(id, {{id, "d1_small_key_item_get_func"}}),
        dungeonItemTableEdit(itemRecord28(id), v, itemRecord36(id)),
        dungeonItemCopyEdit(r28, r36, itemRecord36(base), itemRecord36(id), itemRecord28(id), itemRecord28(base),
                            itemEntry4(id), 0x14281E05)})
    EXPECT_TRUE(edit_test::isMade(edit(nullptr, &elf)));
  const std::string b36 = pattern(36, 'a'), b28 = pattern(28, 'A');
  const std::string new36 = be32(v) + std::string(4, kSentinel) + b36.substr(8);
  // The new 28-byte record mixes both bases: 13 and 4 bytes come from the 36-byte record, bytes 17
  // to 19 and 24 to 27 from the 28-byte one.
  const std::string new28 = be32(v) + b36.substr(8, 13) + b28.substr(17, 3) + b36.substr(28, 4) + b28.substr(24, 4);
  const auto get = [&](uint32_t address, uint32_t n) {
    const auto bytes = elfUtil::getBytes(elf, elfUtil::locateAddress(elf, address), n);
    return std::string(bytes.begin(), bytes.end());
  };
  EXPECT_EQ(get(itemRecord36(id), 36), new36);
  EXPECT_EQ(get(itemRecord28(id), 28), new28);
  EXPECT_EQ(get(itemEntry4(id), 4), be32(0x14281E05));
  const auto ranges = changedRanges(before, elf);
  ASSERT_GE(ranges.size(), 2u);
  EXPECT_EQ(ranges[ranges.size() - 2], in(9, itemGetAddendOffset(id), be32(0x00345678)));
  // Both relocations are appended side by side and so form one range of 24 bytes, the 28-byte
  // record's first.
  EXPECT_EQ(ranges.back(), in(9, kRela9Size, be32(itemRecord28(id)) + be32(0x201) + be32(0x0004E448) +
                                                 be32(itemRecord36(id)) + be32(0x201) + be32(0x0004E448)));

  // Without its symbol the function edit writes nothing.
  clearCustomSymbols();
  FileTypes::ELF untouched = freshModule();
  EXPECT_TRUE(edit_test::isFailed(dungeonItemFunctionEdit(id, {{id, "d1_small_key_item_get_func"}})(nullptr, &untouched)));
  EXPECT_TRUE(edit_test::isFailed(dungeonItemFunctionEdit(id, {})(nullptr, &untouched)));
  EXPECT_TRUE(changedRanges(freshModule(), untouched).empty());
}

TEST_F(ItemEdits, CopiesFromOutsideTheModuleFail) {
  const FileTypes::ELF before = elf;
  EXPECT_TRUE(edit_test::isFailed(fieldItemCopyEdit(0x30000000, itemRecord28(1), 0)(nullptr, &elf)));
  EXPECT_TRUE(changedRanges(before, elf).empty());
  const uint32_t end = kGameData2 + kGameData2Size;
  // The source is valid here, but the destination starts 10 bytes before the end of the data, so
  // the 13 bytes meant for offset 4 don't fit. No part of the copy may stay behind.
  EXPECT_TRUE(edit_test::isFailed(fieldItemCopyEdit(itemRecord36(1), end - 10, 0)(nullptr, &elf)));
  EXPECT_TRUE(changedRanges(before, elf).empty());
}
}  // namespace

namespace {
TEST(DungeonItemTable, RowsAndLabels) {
  const auto& rows = dungeonItemRows();
  ASSERT_EQ(rows.size(), 22u);
  // The set drops duplicates, so its size proves the ids distinct, and its order makes begin and
  // rbegin the lowest and highest id.
  std::set<uint8_t> ids;
  for (const DungeonItemRow& row : rows) {
    ids.insert(row.id);
    if (row.dungeon == 3) {
      EXPECT_TRUE(row.kind == DungeonItemKind::DungeonMap || row.kind == DungeonItemKind::Compass);
    }
  }
  EXPECT_EQ(ids.size(), 22u);
  // A label is the id plus 101 in five digits: 0x40 is 64 and gives 00165.
  EXPECT_EQ(itemMessageLabel(*ids.begin()), "00165");
  EXPECT_EQ(itemMessageLabel(*ids.rbegin()), "00240");
  EXPECT_EQ(itemMessageLabel(dungeonItemBase(DungeonItemKind::SmallKey).id), "00122");
  EXPECT_EQ(itemMessageLabel(dungeonItemBase(DungeonItemKind::BigKey).id), "00179");
  EXPECT_EQ(itemMessageLabel(dungeonItemBase(DungeonItemKind::DungeonMap).id), "00177");
  EXPECT_EQ(itemMessageLabel(dungeonItemBase(DungeonItemKind::Compass).id), "00178");
}
}  // namespace
