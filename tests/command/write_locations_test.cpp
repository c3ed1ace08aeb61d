/*
 * Checks how placed items turn into edits of stage files and of the main module. Most tests fill a
 * world's location table and call writeLocations, which queues edits on the session's file
 * entries; the test then runs those edits itself on small byte strings or a small parsed module
 * and compares the outcome. Errors therefore surface at two points: an unusable symbol makes
 * writeLocations return false, while an unknown actor name or an offset past the data shows up
 * later, in the result of the edit. The invented names and a fresh session must be in place before
 * locations are written.
 */
#include "command/WriteLocations.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "command/writers_fixture.h"
#include "filetypes/util/elfUtil.h"
#include "logic/game_item.hpp"
#include "logic/log_capture.hpp"
#include "tweaks/elf_fixture.h"
#include "tweaks/patch_diff.h"
#include "tweaks/session_fixture.h"
#include "support/edit_result.h"

namespace {
using namespace writers_test;
using tweaks_test::FreshSession;
using tweaks_test::WorkingFolder;
using tweaks_test::writeData;

// Adds to the shared fixture a way to run queued raw-file edits. The tests that edit the module
// loop over actionsOf themselves, because runOn hands a RawFile to the edits.
class WriteLocations : public WritersTest {
 protected:
  // Runs every edit queued on path over the bytes; returns the bytes and the edits' results.
  std::string runOn(const std::filesystem::path& path, const std::string& bytes, std::vector<int>* results = nullptr) {
    // The edits share one buffer and run in queue order, so a later edit sees what an earlier one
    // wrote. A failed edit doesn't stop the loop; its code is 0, against 1 for an edit that was
    // made.
    RawFile raw(bytes);
    for (auto& action : actionsOf(path)) {
      const int r = edit_test::editCode(action(&globalSession(), &raw));
      if (results) results->push_back(r);
    }
    return raw.data.str();
  }

  // The symbol file is read from ./data/asm, so this folder decides whether it exists: it is
  // absent until a test writes it with writeData.
  WorkingFolder folder;
};

TEST_F(WriteLocations, ActorEntriesTakeTheItem) {
  struct Case {
    const char* name;
    int kind;  // 0 chest, 1 actor, 2 scaled actor
    std::string before;
    uint8_t item;
    uint32_t params;
    uint16_t rotX;
    uint16_t rotZ;
  };
  // The item lands in a different field for each actor. A salvage point takes it in parameter bits
  // 4 to 11, so 0xFFFFFFFF with item 0x05 becomes 0xFFFFF05F. A pot takes it in the high byte of
  // the z rotation and sets its low six parameter bits to 0x3F, or to 0 for item 0. A crate takes
  // it in the low byte of the x rotation, with 0x3F in bits 12 to 17.
  const Case cases[] = {
      {"chest keeps its parameters", 0, actorEntry("Chest", 0x12345678), 0x2A, 0x12345678, 0x1234, 0x2A78},
      {"salvage point", 1, actorEntry("Salv3", 0xFFFFFFFF), 0x05, 0xFFFFF05F, 0x1234, 0x5678},
      {"field item keeps bits 01", 1, actorEntry("FldItm", 0x01000000), 0x44, 0x01000044, 0x1234, 0x5678},
      {"field item 00 becomes 11", 1, actorEntry("FldItmFl", 0x000000FF), 0x44, 0x03000044, 0x1234, 0x5678},
      {"high item bits", 1, actorEntry("ItmHiA", 0xFFFFFFFF), 0x12, 0xFFFF12FF, 0x1234, 0x5678},
      {"further actor has no bits 24-25 rule", 1, actorEntry("ItmFur", 0), 0x12, 0x12, 0x1234, 0x5678},
      {"pot with an item", 1, actorEntry("Pot7", 0xFFFFFF00), 0x21, 0xFFFFFF3F, 0x1234, 0x2178},
      {"pot with item 0", 1, actorEntry("Pot0", 0xFFFFFFFF), 0x00, 0xFFFFFFC0, 0x1234, 0x0078},
      {"crate", 1, actorEntry("CrateB", 0), 0x33, 0x0003F000, 0x1233, 0x5678},
      {"scaled salvage point", 2, actorEntry("Salv0", 0xFFFFFFFF) + "\x01\x02\x03\x04", 0x05, 0xFFFFF05F, 0x1234,
       0x5678},
  };
  for (const Case& c : cases) {
    // The cases share one path, so edits left from an earlier case would run again and results
    // would hold more than one code.
    FreshSession fresh;
    freshWorlds();
    const std::string path = "content/Common/Stage/Test_Room0.szs@YAZ0@SARC@Room0.bfres@BFRES@room.dzr";
    // Four bytes of HEAD come before the entry, which shows that offsets count from the start of
    // the file and need not be multiples of 32.
    const std::vector<uint32_t> offsets{4};
    if (c.kind == 0) addLocation(world(), c.name, stageMod<ModifyChest>(path, offsets), c.item);
    if (c.kind == 1) addLocation(world(), c.name, stageMod<ModifyActor>(path, offsets), c.item);
    if (c.kind == 2) addLocation(world(), c.name, stageMod<ModifySCOB>(path, offsets), c.item);
    ASSERT_TRUE(writeLocations(worlds)) << c.name;
    std::vector<int> results;
    const std::string before = "HEAD" + c.before + "TAIL";
    const std::string after = runOn(path, before, &results);
    EXPECT_EQ(results, std::vector<int>{1}) << c.name;
    ASSERT_EQ(after.size(), before.size()) << c.name;
    // Parameters are at byte 8 of an entry, the x rotation at 24 and the z rotation at 28; the
    // added 4 is the length of HEAD.
    EXPECT_EQ(be32(after, 4 + 8), c.params) << c.name;
    EXPECT_EQ(be16(after, 4 + 24), c.rotX) << c.name;
    EXPECT_EQ(be16(after, 4 + 28), c.rotZ) << c.name;
    // Everything else of the entry and around it stays.
    EXPECT_EQ(after.substr(0, 12), before.substr(0, 12)) << c.name;
    // Bytes 16 to 27 are the position, 30 and 31 the y rotation, and from 34 on come the last
    // word, the scale bytes if present, and TAIL.
    EXPECT_EQ(after.substr(16, 12), before.substr(16, 12)) << c.name;
    EXPECT_EQ(after.substr(30, 2), before.substr(30, 2)) << c.name;
    EXPECT_EQ(after.substr(34), before.substr(34)) << c.name;
  }
}

// Three offsets in one modification make one edit with one result. Names are compared when the
// edit runs, so writeLocations still succeeds here.
TEST_F(WriteLocations, UnknownActorStopsTheEditAtItsEntry) {
  const std::string path = "content/Common/Stage/Test_Room1.szs";
  addLocation(world(), "Three actors", stageMod<ModifyActor>(path, {0, 32, 64}), 0x05);
  ASSERT_TRUE(writeLocations(worlds));
  // "Salv1" followed by a nonzero byte is not "Salv1".
  std::string odd = actorEntry("Salv1", 0);
  // Byte 5 is still zero, so a comparison that ended at the first zero would accept this name. The
  // whole eight-byte name field has to match.
  odd[6] = 'x';
  const std::string before = actorEntry("Salv1", 0) + odd + actorEntry("Salv2", 0);
  std::vector<int> results;
  const std::string after = runOn(path, before, &results);
  EXPECT_EQ(results, std::vector<int>{0});
  // The first entry keeps its item, 0x05 shifted left by 4, since a failure doesn't undo earlier
  // entries. The third stays as it was although its name is known.
  EXPECT_EQ(be32(after, 8), 0x50u);
  EXPECT_EQ(after.substr(32), before.substr(32));
  EXPECT_NE(logic_test::lastLogLine().find("Encountered ModificationError::UNKNOWN_ACTOR_NAME on line "),
            std::string::npos);
  EXPECT_NE(logic_test::lastLogLine().find(" of command/WriteLocations.cpp"), std::string::npos);
}

TEST_F(WriteLocations, OffsetsOutsideTheDataChangeNothing) {
  const std::string path = "content/Common/Stage/Test_Room2.szs";
  auto event = std::make_unique<ModifyEvent>();
  event->filePath = "content/Common/Stage/Test_Stage.szs";
  event->offset = 8;
  event->nameOffset = 40;  // the name field would end past the data
  addLocation(world(), "A chest", stageMod<ModifyChest>(path, {33}), 0x10);
  addLocation(world(), "B actor", stageMod<ModifyActor>(path, {40}), 0x10);
  // A scaled entry is 36 bytes long, so from 30 it would end at 66, past the 64 bytes of data. A
  // plain 32-byte entry would end at 62 and fit.
  addLocation(world(), "C scaled", stageMod<ModifySCOB>(path, {30}), 0x10);
  addLocation(world(), "D event", std::move(event), 0x10);
  ASSERT_TRUE(writeLocations(worlds));
  // The chest at 33 would end at 65, one byte too far, and the actor at 40 would end at 72.
  const std::string before = actorEntry("Salv1", 0) + actorEntry("Chest", 0);  // 64 bytes
  std::vector<int> results;
  EXPECT_EQ(runOn(path, before, &results), before);
  EXPECT_EQ(results, (std::vector<int>{0, 0, 0}));
  results.clear();
  // The item byte at 8 lies inside the data, yet it isn't written either: both fields of an event
  // have to fit before one of them changes.
  EXPECT_EQ(runOn("content/Common/Stage/Test_Stage.szs", before, &results), before);
  EXPECT_EQ(results, std::vector<int>{0});
  EXPECT_NE(logic_test::lastLogLine().find("lies outside the data of"), std::string::npos);
}

TEST_F(WriteLocations, EventsTakeTheItemAndItsAction) {
  struct Case {
    uint8_t item;
    std::string name;
    uint8_t stored;
  };
  // Items 109 and 112 get the dance action and are stored counted from 109, so 112 becomes 3.
  // Items 108 and 115 lie on either side of that range and are stored unchanged with the plain
  // action.
  for (const Case& c : {Case{112, "059get_dance", 3}, Case{109, "059get_dance", 0}, Case{108, "011get_item", 108},
                        Case{115, "011get_item", 115}}) {
    FreshSession fresh;
    freshWorlds();
    auto event = std::make_unique<ModifyEvent>();
    event->filePath = "content/Common/Stage/Ev_Stage.szs";
    event->offset = 2;
    event->nameOffset = 8;
    addLocation(world(), "Event", std::move(event), c.item);
    ASSERT_TRUE(writeLocations(worlds));
    // The 0x7F filler reveals a stray write, and also a name field whose unused end was not
    // cleared to zero.
    const std::string after = runOn("content/Common/Stage/Ev_Stage.szs", std::string(48, '\x7F'));
    ASSERT_EQ(after.size(), 48u);
    std::string expectedName = c.name;
    // The name fills its 32-byte field with trailing zeros, so no bytes of a longer earlier name
    // remain.
    expectedName.resize(32, '\0');
    EXPECT_EQ(after.substr(8, 32), expectedName) << int(c.item);
    EXPECT_EQ(static_cast<uint8_t>(after[2]), c.stored) << int(c.item);
    EXPECT_EQ(after[1], '\x7F');
    EXPECT_EQ(after.substr(40), std::string(8, '\x7F'));
  }
}

TEST_F(WriteLocations, ChestTypeFollowsTheContents) {
  const GameItem smallKey = *GameItemSets::smallKeys().begin();
  const GameItem plain = static_cast<GameItem>(0x2A);
  struct Case {
    bool raceMode;
    bool required;
    bool progression;
    bool key;
    uint32_t type;
  };
  // Type 1 marks a key, 2 another item that a progression location needs, and 0 the rest. A key
  // wins over progression, as the last case shows. In race mode a small key of a dungeon that
  // isn't required falls to 0, unless a progression location needs it.
  const Case cases[] = {
      {false, false, false, false, 0}, {false, false, true, false, 2}, {true, false, true, false, 2},
      {false, false, false, true, 1},  {true, false, false, true, 0},  {true, true, false, true, 1},
      {true, false, true, true, 1},    {false, true, true, true, 1},
  };
  for (const Case& c : cases) {
    World w;
    w.getSettings().progression_dungeons = c.raceMode ? ProgressionDungeons::RaceMode : ProgressionDungeons::Standard;
    Item item(c.key ? smallKey : plain, &w);
    Dungeon& dungeon = w.dungeons["Dungeon One"];
    dungeon.isRequiredDungeon = c.required;
    // The key is tied to its dungeon through this field, which is what lets isRequiredDungeon
    // affect the outcome.
    dungeon.smallKey = Item(smallKey, &w);
    Location needing;
    needing.progression = c.progression;
    // Two locations hang on the item and the second is left at its defaults, so a single
    // progression location among them is enough.
    item.addChainLocation(&needing);
    Location other;
    item.addChainLocation(&other);
    ACTR chest;
    // The digit at bits 20 to 23 starts at 0 with ones all around it, so type 2 reads 0xFF2FFFFF
    // and a change to neighbouring bits would show.
    chest.params = 0xFF0FFFFF;
    ASSERT_EQ(setChestType(chest, item), ModificationError::NONE);
    EXPECT_EQ(chest.params, 0xFF0FFFFF | c.type << 20)
        << c.raceMode << c.required << c.progression << c.key;
  }
  // The chest edit writes the type only with the option on.
  worlds[0].getSettings().chest_type_matches_contents = true;
  Location needing;
  needing.progression = true;
  const std::string path = "content/Common/Stage/Test_Room3.szs";
  // The item placed in the table needs the chain location itself, hence the use of the returned
  // reference. The digit 3 of 0x12345678 then becomes 2.
  addLocation(world(), "Chest", stageMod<ModifyChest>(path, {0}), 0x2A).currentItem.addChainLocation(&needing);
  ASSERT_TRUE(writeLocations(worlds));
  EXPECT_EQ(be32(runOn(path, actorEntry("Chest", 0x12345678)), 8), 0x12245678u);
}

TEST_F(WriteLocations, MaskHelpers) {
  EXPECT_EQ(lowestSetBit(0x80000000), 31);
  EXPECT_EQ(lowestSetBit(0x00000FF0), 4);
  EXPECT_EQ(lowestSetBit(1), 0);
  // Zero has no set bit, and 255 can't be mistaken for a bit number from 0 to 31.
  EXPECT_EQ(lowestSetBit(0), 255);
  ACTR actor;
  actor.params = 0xAAAAAAAA;
  EXPECT_EQ(setParamBits(actor, 0, 1), ModificationError::INVALID_MASK);
  EXPECT_EQ(actor.params, 0xAAAAAAAAu);
  EXPECT_NE(logic_test::lastLogLine().find("ModificationError::INVALID_MASK"), std::string::npos);
  // The value moves up to the mask's lowest bit and is then cut by the mask: 0x1FF << 4 is 0x1FF0,
  // of which 0xFF0 remains.
  EXPECT_EQ(setParamBits(actor, 0x00000FF0, 0x1FF), ModificationError::NONE);  // bits past the mask drop
  EXPECT_EQ(actor.params, 0xAAAAAFFAu);
}

TEST_F(WriteLocations, QueuesInTableOrderAndStopsAtTheFirstFailure) {
  const std::string shared = "content/Common/Stage/Shared_Room0.szs";
  auto symbol = std::make_unique<ModifySymbol>();
  // The unknown name sits between two good addresses, so the queue shows that names are handled
  // one at a time and that the third is not reached.
  symbol->symbolNames = {"@0x02000004", "missing_symbol", "@0x02000008"};
  addLocation(world(), "B second", stageMod<ModifyActor>(shared, {32}), 0x22);
  addLocation(world(), "A first", stageMod<ModifyActor>(shared, {0}), 0x11);
  addLocation(world(), "Ba", std::make_unique<LocationModification>(), 0x01);  // do nothing
  addLocation(world(), "C symbols", std::move(symbol), 0x33);
  addLocation(world(), "D after", stageMod<ModifyActor>("content/Common/Stage/Later_Room0.szs", {0}), 0x44);
  worlds.resize(2);
  addLocation(worlds[1], "A other world", stageMod<ModifyActor>("content/Common/Stage/Other_Room0.szs", {0}), 1);

  EXPECT_FALSE(writeLocations(worlds));
  EXPECT_EQ(logic_test::lastLogLine(), "Encountered ModificationError::INVALID_SYMBOL while saving location C symbols");
  // Both locations edit the same file. Their items land in the lowest parameter byte, at 8 + 3 =
  // 11 and at 32 + 11 = 43.
  const std::string after = runOn(shared, actorEntry("ItmLoB", 0) + actorEntry("ItmLoB", 0));
  EXPECT_EQ(static_cast<uint8_t>(after[11]), 0x11);
  EXPECT_EQ(static_cast<uint8_t>(after[43]), 0x22);
  // The first name of the failing location stays queued; the later location was never visited.
  EXPECT_EQ(actionsOf(kMainModulePath).size(), 1u);
  // The session tree is searched directly; a count of 0 means that no entry was made for the file
  // at all.
  for (const char* unvisited : {"content/Common/Stage/Later_Room0.szs", "content/Common/Stage/Other_Room0.szs"})
    EXPECT_EQ(globalSession().root->children.count(unvisited), 0u) << unvisited;
}

TEST_F(WriteLocations, SymbolAddressesAndTheSymbolFile) {
  struct Case {
    std::string name;
    ModificationError result;
  };
  // Addresses may be hexadecimal or decimal: 33554448 is 0x02000010. Refused are zero, text that
  // isn't a number, an empty address, 0xFFFFFFFF and a value wider than 32 bits.
  const Case cases[] = {
      {"@0x02000010", ModificationError::NONE}, {"@33554448", ModificationError::NONE},
      {"@0", ModificationError::INVALID_OFFSET}, {"@abc", ModificationError::INVALID_OFFSET},
      {"@0xFFFFFFFF", ModificationError::INVALID_OFFSET}, {"@0x1FFFFFFFF", ModificationError::INVALID_OFFSET},
      {"@", ModificationError::INVALID_OFFSET}, {"known_symbol", ModificationError::INVALID_SYMBOL},
  };
  // Without the symbol file every plain name is unknown, while addresses still work.
  for (const Case& c : cases) {
    FreshSession fresh;
    freshWorlds();
    auto symbol = std::make_unique<ModifySymbol>();
    symbol->symbolNames = {c.name};
    addLocation(world(), "Symbol", std::move(symbol), 0x61);
    // Clearing before each case leaves only the lines of the last one after the loop. That is the
    // plain name, the case that needs the symbol file.
    logic_test::clearLog();
    EXPECT_EQ(writeLocations(worlds), c.result == ModificationError::NONE) << c.name;
    EXPECT_EQ(actionsOf(kMainModulePath).size(), c.result == ModificationError::NONE ? 1u : 0u) << c.name;
  }
  const auto lines = logic_test::loggedLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Unable to get data from ./data/asm/custom_symbols.yaml"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "ERROR: Failed to load custom symbols when saving items"),
            lines.end());

  // A later run reads the file afresh.
  writeData(folder, "asm/custom_symbols.yaml", "known_symbol: 0x02000020\n");
  FreshSession fresh;
  freshWorlds();
  auto symbol = std::make_unique<ModifySymbol>();
  // A name from the file and a direct address can stand in one location; both receive the same
  // item.
  symbol->symbolNames = {"known_symbol", "@0x02000010"};
  addLocation(world(), "Symbol", std::move(symbol), 0x61);
  ASSERT_TRUE(writeLocations(worlds));
  FileTypes::ELF elf = tweaks_test::smallModule();
  for (auto& action : actionsOf(kMainModulePath)) EXPECT_TRUE(edit_test::isMade(action(&globalSession(), &elf)));
  EXPECT_EQ(elf.sections[2].data[0x20], '\x61');
  EXPECT_EQ(elf.sections[2].data[0x10], '\x61');
}

TEST_F(WriteLocations, CodeAndBossEdits) {
  auto rpx = std::make_unique<ModifyRPX>();
  // The first address is in section 2 and the second in section 3. The third belongs to no
  // section, so the edit stops before the fourth, while the first two bytes stay written.
  rpx->offsets = {0x02000001, 0x10000002, 0x03000000, 0x02000003};
  auto boss = std::make_unique<ModifyBoss>();
  boss->paths = {{"content/Common/Stage/Boss_Room0.szs", {0}},
                 {kMainModulePath, {0x02000040}},
                 {"content/Common/Stage/Boss_Stage.szs@YAZ0@SARC@Stage.bfres@BFRES@event_list.dat", {32}}};
  addLocation(world(), "Boss", std::move(boss), 0x70);
  addLocation(world(), "Code", std::move(rpx), 0x71);
  ASSERT_TRUE(writeLocations(worlds));

  FileTypes::ELF elf = tweaks_test::smallModule();
  std::vector<int> results;
  for (auto& action : actionsOf(kMainModulePath)) results.push_back(edit_test::editCode(action(&globalSession(), &elf)));
  // The module holds two edits, the boss's first and then the code location's, and the second one
  // fails.
  EXPECT_EQ(results, (std::vector<int>{1, 0}));
  EXPECT_EQ(elf.sections[2].data[0x40], '\x70');
  EXPECT_EQ(elf.sections[2].data[1], '\x71');
  EXPECT_EQ(elf.sections[3].data[2], '\x71');
  EXPECT_EQ(elf.sections[2].data[3], '\x11');  // after the address that failed
  EXPECT_NE(logic_test::lastLogLine().find("Encountered ModificationError::RPX_ERROR"), std::string::npos);

  // Boss stage edits use only the parameter masks, without the field-item rule.
  std::vector<int> stage;
  // Bits 24 and 25 stay 0 here, whereas an actor edit raises them to 11 on a field item that has
  // them at 00.
  const std::string room = runOn("content/Common/Stage/Boss_Room0.szs", actorEntry("FldItm", 0), &stage);
  EXPECT_EQ(stage, std::vector<int>{1});
  EXPECT_EQ(be32(room, 8), 0x70u);
  stage.clear();
  runOn("content/Common/Stage/Boss_Stage.szs@YAZ0@SARC@Stage.bfres@BFRES@event_list.dat",
        actorEntry("Pot1", 0) + actorEntry("Pot1", 0), &stage);
  EXPECT_EQ(stage, std::vector<int>{0});
}

// An absent key and a value of the wrong form give the same error, but an empty list or map is
// valid and means nothing to write. In a boss's map, a path whose value isn't a list is a missing
// value instead.
TEST_F(WriteLocations, ArgumentsThatAreMissingOrOfTheWrongFormAreMissingKeys) {
  struct Case {
    std::string yaml;
    std::unique_ptr<LocationModification> (*make)();
    ModificationError result;
  };
  // The return type is spelled out because a deduced unique_ptr<ModifyChest> would keep the lambda
  // from converting to the function pointer in Case.
  const auto chest = []() -> std::unique_ptr<LocationModification> { return std::make_unique<ModifyChest>(); };
  const auto code = []() -> std::unique_ptr<LocationModification> { return std::make_unique<ModifyRPX>(); };
  const auto symbol = []() -> std::unique_ptr<LocationModification> { return std::make_unique<ModifySymbol>(); };
  const auto boss = []() -> std::unique_ptr<LocationModification> { return std::make_unique<ModifyBoss>(); };
  const Case cases[] = {
      {"Path: a.szs\n", chest, ModificationError::MISSING_KEY},
      {"Path: a.szs\nOffsets: 16\n", chest, ModificationError::MISSING_KEY},
      {"Path: a.szs\nOffsets: []\n", chest, ModificationError::NONE},
      {"Type: RPX\n", code, ModificationError::MISSING_KEY},
      {"Type: Custom_Symbol\n", symbol, ModificationError::MISSING_KEY},
      {"Type: Boss\n", boss, ModificationError::MISSING_KEY},
      {"Paths: [a.szs]\n", boss, ModificationError::MISSING_KEY},
      {"Paths: {a.szs: 1}\n", boss, ModificationError::MISSING_VALUE},
      {"Paths: {}\n", boss, ModificationError::NONE},
  };
  for (const Case& c : cases) {
    const YAML::Node entry = YAML::Load(c.yaml);
    EXPECT_EQ(c.make()->loadArgs(entry), c.result) << c.yaml;
  }
}

TEST_F(WriteLocations, KindsWithoutWritersFail) {
  // The writers are shared by the whole process, so they have to be installed again below, or
  // later tests would find none.
  installLocationWriters(LocationWriters{});
  ModifyActor actor;
  EXPECT_EQ(actor.writeLocation(Item()), ModificationError::MISSING_VALUE);
  EXPECT_EQ(logic_test::lastLogLine(), "No writer is installed for locations of type Actor");
  // The base modification has nothing to write, so it succeeds even with no writers installed.
  LocationModification nothing;
  EXPECT_EQ(nothing.writeLocation(Item()), ModificationError::NONE);
  installGameLocationWriters();
  auto empty = std::make_unique<ModifyBoss>();
  addLocation(world(), "Empty boss", std::move(empty), 0x01);
  EXPECT_TRUE(writeLocations(worlds));
}

TEST_F(WriteLocations, EditsIgnoreFilesOfAnotherKind) {
  auto event = std::make_unique<ModifyEvent>();
  event->filePath = "a.szs";
  addLocation(world(), "A", stageMod<ModifyActor>("a.szs", {0}), 1);
  addLocation(world(), "B", stageMod<ModifySCOB>("a.szs", {0}), 1);
  addLocation(world(), "C", stageMod<ModifyChest>("a.szs", {0}), 1);
  addLocation(world(), "D", std::move(event), 1);
  auto rpx = std::make_unique<ModifyRPX>();
  rpx->offsets = {0x02000000};
  addLocation(world(), "E", std::move(rpx), 1);
  ASSERT_TRUE(writeLocations(worlds));
  FileTypes::ELF elf = tweaks_test::smallModule();
  // An edit receives whatever kind of file the session has parsed, so it must check the kind first
  // and report a failure. Raw-file edits get a module here, and the code edit gets a raw file
  // below.
  for (auto& action : actionsOf("a.szs")) EXPECT_TRUE(edit_test::isFailed(action(&globalSession(), &elf)));
  RawFile raw("x");
  for (auto& action : actionsOf(kMainModulePath)) EXPECT_TRUE(edit_test::isFailed(action(&globalSession(), &raw)));
}
}  // namespace
