/*
 * Runs tweak edits against copies of one in-memory game module and checks which bytes change. A
 * copy is edited, then compared with an untouched image, and the resulting list of byte ranges
 * must match the expected one exactly, so a stray write fails a test just as a missing one does.
 * The later tests cover the ways an edit can fail: a wrong file class, a store outside the module,
 * or a symbol that is not defined yet. Log lines and custom symbols are shared between tests, so
 * the fixture resets both.
 */
#include "tweaks/code_edits.h"

#include <gtest/gtest.h>

#include <functional>

#include "logic/log_capture.hpp"
#include "seedgen/settings.h"
#include "tweaks/custom_symbols.h"
#include "tweaks/game_module.h"
#include "tweaks/item_edits.h"
#include "support/edit_result.h"

namespace {
using namespace tweaks_test;

// The image is built on the first call and then shared by the tests in this program. It is handed
// out as a const reference, so a test has to copy it before editing; a change to the shared image
// would shift the baseline of later comparisons.
const FileTypes::ELF& freshModule() {
  static const FileTypes::ELF module = gameModule();
  return module;
}

// Runs the edit on a fresh image and returns its result with the changed ranges.
std::pair<int, std::vector<ByteRange>> runOnModule(const EditAction& edit, FileTypes::ELF* kept = nullptr) {
  FileTypes::ELF elf = freshModule();
  // 1 made, 0 failed (a store of the module failed, or the edit could not begin).
  const int result = edit(nullptr, &elf).done() ? 1 : 0;
  // The comparison has to come before the move below, which leaves elf without usable contents.
  auto ranges = changedRanges(freshModule(), elf);
  if (kept) *kept = std::move(elf);
  return {result, std::move(ranges)};
}

// Clearing the log first lets a test demand an empty log or check the last line without seeing
// output of an earlier test. Symbols are dropped afterwards, so a later test that expects a
// missing symbol does not find one left behind.
class CodeEdits : public ::testing::Test {
 protected:
  void SetUp() override { logic_test::clearLog(); }
  void TearDown() override { clearCustomSymbols(); }
};

TEST_F(CodeEdits, FixedListsStoreTheirWordsAndNothingElse) {
  const std::string nop = be32(0x60000000);
  // Expected ranges are written in two ways: in() takes a section index and an offset inside that
  // section, while at() takes a module address.
  std::vector<ByteRange> blockMove{in(7, 0x153B00, be32(0x35AAC)), in(7, 0x153B48, be32(0x35AAC))};
  // The end address is included: 0x101CBB78 - 0x101CB428 is 0x750, which is 12 steps of 0x9C, so
  // 13 records are visited. Each gives two halfwords, at +0 and +6, and with the two section 7
  // words above that makes 13 * 2 + 2 = 28 ranges.
  for (uint32_t record = 0x101CB428; record <= 0x101CBB78; record += 0x9C) {
    blockMove.push_back(at(record, be16(12)));
    blockMove.push_back(at(record + 6, be16(12)));
  }
  ASSERT_EQ(blockMove.size(), 28u);
  // A single zero byte is written as std::string(1, '\0') in this table, because the plain literal
  // "\0" would convert to an empty string. Values are expected in big-endian order; the damage
  // row, for example, stores the float 4.5 as its IEEE bits 0x40900000. The statue function row
  // expects the address less 0x02000000, so 0x02ABC000 is stored as 0x00ABC000.
  const struct {
    const char* name;
    EditAction edit;
    std::vector<ByteRange> expected;
  } cases[] = {
      {"crawl", crawlSpeedEdit(), {in(7, 0x14EC04, be32(0x355C4)), in(7, 0x14EC4C, be32(0x355C4))}},
      {"grapple",
       grappleAnimationSpeedEdit(),
       {at(0x02170250, be32(0x394B000A)), at(0x021711D4, be32(0x390B0006)), in(7, 0x075170, be32(0x10FFC)),
        at(0x100110C8, be32(0x41C80000))}},
      {"block", blockMoveAnimationEdit(), blockMove},
      {"misc",
       miscAnimationsEdit(),
       {at(0x02508B50, be32(0x3880000A)), in(7, 0x1482A4, be32(0x35124)), in(7, 0x148310, be32(0x35AAC)),
        in(7, 0x148430, be32(0x358D8)), in(7, 0x148820, be32(0x358D8)), in(7, 0x14E2D4, be32(0x35530))}},
      {"stone head", stoneHeadEdit(), {at(0x101CA103, std::string(1, '\x25'))}},
      {"code size", codeSizeEdit(), {in(32, 4, be32(0x00909510)), in(32, 28, be32(0x00379000))}},
      {"relocations",
       relocationClearingEdit(),
       {in(7, 1442340, std::string(12, '\0')), in(7, 1677396, std::string(12, '\0')),
        in(7, 1837800, std::string(12, '\0'))}},
      {"swordless", swordlessRelocationEdit(), {in(7, 1842900, std::string(12, '\0'))}},
      {"statue colour", statueRewardColourEdit(), {at(0x101E6068, "\x07")}},
      {"statue function",
       statueRelocationEdit(itemGetAddendOffset(163), 0x02ABC000),
       {in(9, 0x1E200, be32(0x00ABC000))}},
      {"health", startingHealthEdit(kGameData + 0x10, 12), {at(kGameData + 0x10, be16(12))}},
      {"magic", startingMagicEdit(kGameData + 0x10, 0x30), {at(kGameData + 0x10, "\x30")}},
      {"damage", damageMultiplierEdit(kGameData + 0x10, 4.5f), {at(kGameData + 0x10, be32(0x40900000))}},
      {"pig", pigColorEdit(kGameData + 0x10, 2), {at(kGameData + 0x10, "\x02")}},
      {"flag on", gameVariableEdit(true, kGameData + 3), {at(kGameData + 3, "\x01")}},
      {"flag off", gameVariableEdit(false, kGameData + 3), {at(kGameData + 3, std::string(1, '\0'))}},
      {"casual", casualClothesEdit(kGameData + 3), {at(kGameData + 3, std::string(1, '\0'))}},
      {"no gear", startingGearEdit({}, kGameData + 8), {at(kGameData + 8, "\xFF")}},
      {"gear", startingGearEdit({0x20, 0x21}, kGameData + 8), {at(kGameData + 8, "\x20\x21\xFF")}},
      {"field no-ops",
       fieldItemNoOpEdit(),
       {at(0x0255220C, nop), at(0x02552214, nop), at(0x0255221C, nop), at(0x02552224, nop), at(0x0255222C, nop),
        at(0x02552234, nop), at(0x02552450, nop)}},
  };
  for (const auto& c : cases) {
    const auto [result, ranges] = runOnModule(c.edit);
    EXPECT_EQ(result, 1) << c.name;
    auto expected = c.expected;
    // The range lists are compared element by element, so order counts. The rows above follow no
    // fixed order, and sorting by section and then offset brings them into the order of the
    // computed ranges.
    std::sort(expected.begin(), expected.end(), [](const ByteRange& a, const ByteRange& b) {
      return std::tie(a.section, a.offset) < std::tie(b.section, b.offset);
    });
    EXPECT_EQ(ranges, expected) << c.name;
  }
  EXPECT_TRUE(logic_test::loggedLines().empty());
}

// The same module goes through all the edits, so their changes pile up in it. The snapshot is
// therefore taken after the first run of each edit, and only the second run is measured. An edit
// that added to a stored value instead of setting it would show up as a range here.
TEST_F(CodeEdits, EveryEditRefusesAnotherClassAndRunsTwiceTheSame) {
  RawFile raw("x");
  FileTypes::ELF twice = freshModule();
  for (const EditAction& edit : {crawlSpeedEdit(), blockMoveAnimationEdit(), stoneHeadEdit(), codeSizeEdit(),
                                 startingGearEdit({1}, kGameData), fieldItemNoOpEdit()}) {
    EXPECT_TRUE(edit_test::isFailed(edit(nullptr, &raw)));
    EXPECT_TRUE(edit_test::isMade(edit(nullptr, &twice)));
    const FileTypes::ELF once = twice;
    EXPECT_TRUE(edit_test::isMade(edit(nullptr, &twice)));
    EXPECT_TRUE(changedRanges(once, twice).empty());
  }
  // One raw file was offered to each edit in turn, so this covers all the refusals: none of them
  // may touch the contents.
  EXPECT_EQ(raw.data.str(), "x");
}

TEST_F(CodeEdits, AFailedStoreKeepsTheEarlierOnes) {
  FileTypes::ELF elf = freshModule();
  // The first crawl store covers 0x14EC04 to 0x14EC07 and still fits below 0x14EC10; the second
  // starts at 0x14EC4C. Data and header size are cut together so that the two agree.
  elf.sections[7].data.resize(0x14EC10);  // the second crawl store lies past the end
  elf.sections[7].shdr.sh_size = 0x14EC10;
  // Taken after the cut, so that the shortened section does not itself count as a change.
  const FileTypes::ELF before = elf;
  EXPECT_TRUE(edit_test::isFailed(crawlSpeedEdit()(nullptr, &elf)));
  // The expected line number comes from the store list itself, so the check still holds when the
  // list moves within its source file.
  EXPECT_EQ(logic_test::lastLogLine(), "Failed rpx operation on line " + std::to_string(crawlSpeedStores()[1].line));
  EXPECT_EQ(changedRanges(before, elf), std::vector<ByteRange>{in(7, 0x14EC04, be32(0x355C4))});

  // A gear list running off the data section: the bytes that fit stay, no closing 0xFF.
  FileTypes::ELF gear = freshModule();
  // This is the first address behind the section. Starting at end - 2 leaves room for the gears 1
  // and 2, while 3 and the terminator fall outside.
  const uint32_t end = kGameData2 + kGameData2Size;
  EXPECT_TRUE(edit_test::isFailed(startingGearEdit({1, 2, 3}, end - 2)(nullptr, &gear)));
  EXPECT_EQ(changedRanges(freshModule(), gear), std::vector<ByteRange>{in(4, kGameData2Size - 2, "\x01\x02")});
  // A relocation section shorter than the entry to clear.
  FileTypes::ELF reloc = freshModule();
  reloc.sections[7].data.resize(1442340 + 12);
  reloc.sections[7].shdr.sh_size = 1442340 + 12;
  const FileTypes::ELF shortBefore = reloc;
  EXPECT_TRUE(edit_test::isFailed(relocationClearingEdit()(nullptr, &reloc)));
  EXPECT_TRUE(changedRanges(shortBefore, reloc).empty());
}

TEST_F(CodeEdits, PreferencesWriteTheLowBytesInRowOrder) {
  Settings settings;
  settings.target_type = TargetType::Switch;
  settings.camera = CameraPreference::Standard;
  settings.first_person_camera = FirstPersonCamera::Standard;
  settings.gyroscope = Gyroscope::Off;
  settings.ui_display = UIDisplay::Off;
  const std::array<uint32_t, 5> addresses{kGameData + 0, kGameData + 1, kGameData + 2, kGameData + 3, kGameData + 4};
  const auto [result, ranges] = runOnModule(preferenceEdit(addresses, settings));
  EXPECT_EQ(result, 1);
  // Five one-byte stores at neighbouring addresses come back as a single range. The length is
  // passed explicitly because the literal contains NUL bytes, at which the string would otherwise
  // end.
  EXPECT_EQ(ranges, std::vector<ByteRange>{at(kGameData, std::string("\x01\0\0\0\x01", 5))});

  // Row 3 outside the module: rows 1 and 2 made, 4 and 5 not.
  const std::array<uint32_t, 5> broken{kGameData + 0, kGameData + 1, 0x30000000, kGameData + 3, kGameData + 4};
  const auto [failed, partial] = runOnModule(preferenceEdit(broken, settings));
  EXPECT_EQ(failed, 0);
  // Had the edit gone on after the bad row, the bytes at kGameData + 3 and + 4 would appear as a
  // further range.
  EXPECT_EQ(partial, std::vector<ByteRange>{at(kGameData, std::string("\x01\0", 2))});
}

TEST_F(CodeEdits, SpinItemLooksItsSymbolUpWhenItRuns) {
  // The edit is created once, before the symbol exists, and the same object is run three times. It
  // must hold the name and not an address, or the runs after setCustomSymbols would still fail.
  const EditAction edit = spinItemEdit("spin_item_func");
  auto [missing, none] = runOnModule(edit);
  EXPECT_EQ(missing, 0);
  EXPECT_TRUE(none.empty());
  EXPECT_NE(logic_test::lastLogLine().find("Encountered TweakError::MISSING_SYMBOL on line "), std::string::npos);
  // The stored word is the symbol's address minus 0x02000000 in 32-bit arithmetic. 0x02001234
  // gives 0x00001234, and an address below the base wraps around: 0x01000000 gives 0xFF000000.
  for (const auto& [address, stored] : {std::pair{0x02001234u, 0x00001234u}, std::pair{0x01000000u, 0xFF000000u}}) {
    setCustomSymbols({{"spin_item_func", address}});
    auto [result, ranges] = runOnModule(edit);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(ranges, std::vector<ByteRange>{in(9, 0x1E254, be32(stored))});
  }
}
}  // namespace
