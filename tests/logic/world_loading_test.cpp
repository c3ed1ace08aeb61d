/*
 * Loads whole logic folders from disk and checks both the finished world and the way a load fails.
 * The fixture writes a complete miniature set of files into a temporary folder; a test loads it as
 * it is, or first replaces or removes one file to provoke a single error. Failures are read back
 * from the error log, where the last lines name the stage and error and then the detail. The final
 * tests work on single location entries and the modification objects they create.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "logic/fixtures/logic_fixture.hpp"
#include "logic/log_capture.hpp"
#include "logic/vocabulary.hpp"
#include "logic/world.hpp"
#include "platform/utf8_path.h"
#include "support/temp_dir.h"
#include "utility/error_log.h"

namespace {

using logic_fixture::writeFile;

// GoogleTest builds a new fixture for each test, so each one has its own folder and may overwrite
// files freely.
class WorldLoading : public ::testing::Test {
protected:
    void SetUp() override {
        logic_fixture::writeMiniatureLogic(dir.path());
        // Reading the load error text also empties it. The call is made for that effect alone, so
        // that text left by an earlier test cannot show up in this one.
        World::lastLoadErrorText();
        logic_test::clearLog();
    }

    bool load(World& world) { return world.loadLogicFolder(dir.path()); }

    ks::test::TempDir dir;
};

// Follows one dungeon through the load: its items, start room, entrance and exit data come from
// different files and must end up in one Dungeon record. Areas, hint regions, translations and
// boss locations are then checked from the same world.
TEST_F(WorldLoading, MiniatureWorldLoads) {
    World world;
    world.setWorldId(0);
    ASSERT_TRUE(load(world)) << logic_test::lastLogLine();
    EXPECT_EQ(world.itemTable.size(), 230u);
    EXPECT_EQ(world.areaTable.size(), 6u);
    EXPECT_GE(world.locationTable.size(), 290u);
    ASSERT_EQ(world.dungeons.count(logic_fixture::kDungeon), 1u);
    const Dungeon& d = world.dungeons.at(logic_fixture::kDungeon);
    EXPECT_EQ(d.keyCount, 2);
    // The item entries name the dungeon they belong to, and that is how the four items get into
    // its record.
    EXPECT_EQ(d.smallKey.getName(), "Alpha Dungeon Small Key");
    EXPECT_EQ(d.bigKey.getName(), "Alpha Dungeon Big Key");
    EXPECT_EQ(d.map.getName(), "Alpha Dungeon Map");
    EXPECT_EQ(d.compass.getName(), "Alpha Dungeon Compass");
    EXPECT_EQ(d.startingArea, world.getArea(logic_fixture::kDungeonEntrance));
    ASSERT_NE(d.startingEntrance, nullptr);
    EXPECT_EQ(d.startingEntrance->getOriginalName(), std::string(logic_fixture::kHub) + " -> " + logic_fixture::kDungeonEntrance);
    EXPECT_EQ(d.savewarpStage, "D01");
    EXPECT_EQ(d.warpExitRoom, 44);
    EXPECT_EQ(d.locations.size(), 5u) << "the boss room is found later, by the hint regions";

    // Every dungeon room but the first gets, as its first exit, a way back to the first.
    Area* inner = world.getArea(logic_fixture::kDungeonInner);
    ASSERT_FALSE(inner->exits.empty());
    EXPECT_EQ(inner->exits.front().getConnectedArea(), d.startingArea);
    EXPECT_EQ(inner->exits.front().getRequirement().type, RequirementType::NOTHING);
    // The first room gets no exit to itself; its first exit is the one leading out to the hub.
    EXPECT_EQ(world.getArea(logic_fixture::kDungeonEntrance)->exits.front().getConnectedArea(),
              world.getArea(logic_fixture::kHub));

    Location* chest = world.locationTable.at(logic_fixture::hubChest(1)).get();
    // The region is not the area the chest stands in but the island that area belongs to.
    EXPECT_EQ(chest->hintRegions, std::list<std::string>{logic_fixture::kHubIsland});
    EXPECT_EQ(chest->accesses.size(), 1u);
    EXPECT_EQ(chest->getName(), logic_fixture::hubChest(1));
    EXPECT_EQ(chest->names.at("French"), logic_fixture::hubChest(1) + " (fr)");
    EXPECT_TRUE(world.locationTable.at(logic_fixture::bossLocation())->isBossLocation);
    EXPECT_EQ(world.bossLocations.size(), 1u);
    EXPECT_EQ(world.areaDisplayText(logic_fixture::kHubIsland, "Spanish", Text::Type::CRYPTIC),
              u"Isle 44 (es)");
    EXPECT_FALSE(world.getArea(logic_fixture::kHub)->entrances.empty());
}

// Event ids and the sort order of locations come from counters shared by all worlds, not from one
// counter per world. A world loaded later therefore gets higher values throughout, which keeps ids
// from different worlds distinct.
TEST_F(WorldLoading, TwoWorldsDrawFromTheSameCounters) {
    World first, second;
    first.setWorldId(0);
    second.setWorldId(1);
    ASSERT_TRUE(load(first));
    ASSERT_TRUE(load(second));
    // The starting values are the extremes that any real id replaces, so one pass over each map
    // finds the limit.
    EventId firstMax = 0, secondMin = UINT64_MAX;
    for (const auto& [name, id] : first.eventMap) firstMax = std::max(firstMax, id);
    for (const auto& [name, id] : second.eventMap) secondMin = std::min(secondMin, id);
    EXPECT_GT(secondMin, firstMax);
    std::vector<Location*> all;
    // The second world's locations go in first, so the expected order can only come from the sort.
    for (auto* w : {&second, &first}) {
        for (auto& [name, l] : w->locationTable) all.push_back(l.get());
    }
    std::sort(all.begin(), all.end(), [](Location* a, Location* b) { return *a < *b; });
    EXPECT_EQ(all.front()->world, &first);
    EXPECT_EQ(all.back()->world, &second);
    EXPECT_EQ(all.front()->getName(), logic_fixture::hubChest(1)) << "file order within a world";
}

// Indexes count from 0 in the order of macros.yaml, so chart macro 1 has index 0 and chart macro
// 49 has index 48. The macro for all required bosses has to be the last one.
TEST_F(WorldLoading, MacrosAreNumberedInFileOrder) {
    World world;
    ASSERT_TRUE(load(world));
    EXPECT_EQ(world.macroNameMap.at(std::string(Vocabulary::chartMacroPrefix) + "1"), 0u);
    EXPECT_EQ(world.macroNameMap.at(std::string(Vocabulary::chartMacroPrefix) + "49"), 48u);
    EXPECT_EQ(world.macroNameMap.at(std::string(Vocabulary::allRequiredBossesMacro)), world.macros.size() - 1);
}

// Each case replaces one file of the miniature set with a small hand-written one.
struct ErrorCase {
    // Becomes the last part of the test's name, so it has to be unique and made of letters and
    // digits.
    const char* name;
    // Name of the file to replace inside the miniature folder; the other files stay intact.
    const char* file;
    const char* yaml;
    // The line naming the failed stage and its error. It may also end with '*' to match only a
    // prefix. When detail is null, this is compared with the very last line.
    const char* gotError;
    const char* detail;  // the load-error text logged after gotError; a prefix when it ends with '*'
    // Set when the logged detail ends in a line feed, which shows up as one extra empty line at
    // the end of the log.
    bool detailEndsWithLineBreak = false;
};

// Messages count worlds from 1, so the world with id 0 appears as "world 1". Several values sit
// just outside a limit: 256 is the first stage id that does not fit in a byte, and 300 is too
// large for an item id or a room. Names are matched exactly, so "alpha dungeon" is not a dungeon.
// In MacroCycle, Z comes first but is not part of the loop; A leads to Y and back to A, so A is
// the one named. Placeholder values such as "x" only get an entry past the earlier checks to the
// one being tested.
const ErrorCase kErrorCases[] = {
    {"ItemWithoutNames", "item_data.yaml", "- Game Item Id: 3\n", "Got error loading item: ITEM_MISSING_KEY",
     "Unable to find key: \"Names\""},
    {"ItemWithoutId", "item_data.yaml", "- Names: {English: A, Spanish: A, French: A}\n",
     "Got error loading item: ITEM_MISSING_KEY", "Unable to find key: \"Game Item Id\""},
    {"ItemBadDungeon", "item_data.yaml",
     "- Names: {English: A, Spanish: A, French: A}\n  Game Item Id: 40\n  Map Dungeon: Bogus\n",
     "Got error loading item: INVALID_DUNGEON_NAME", ""},
    {"ItemKeyWithoutCount", "item_data.yaml",
     "- Names: {English: A, Spanish: A, French: A}\n  Game Item Id: 21\n  Small Key Dungeon: Alpha Dungeon\n",
     "Got error loading item: ITEM_MISSING_KEY", "Unable to find key: \"Small Key Count\""},
    {"ItemIdOutOfRange", "item_data.yaml", "- Names: {English: A, Spanish: A, French: A}\n  Game Item Id: 300\n",
     "Got error loading item: ITEM_MISSING_KEY", "Malformed value for key \"Game Item Id\" in item_data.yaml: *"},
    {"ItemMissingLanguage", "item_data.yaml", "- Names: {English: A}\n  Game Item Id: 40\n",
     "Got error loading item: ITEM_MISSING_KEY", "Malformed value for key \"Names\" in item_data.yaml: *"},
    {"WorldNotYaml", "world.yaml", "- Name: [unclosed\n", "Could not load *", nullptr},
    {"MacroRedefined", "macros.yaml", "A: Nothing\nB: Nothing\nA: Nothing\n",
     "Got error loading macros for world 1: DUPLICATE_MACRO_NAME", "Macro of name A has been redefined"},
    {"MacroBadText", "macros.yaml", "A: Nothing\nB: Bogus\nC: Alsobogus\n",
     "Got error loading macros for world 1: BAD_REQUIREMENT", " | Encountered parsing macro of name B"},
    {"MacroCycle", "macros.yaml", "Z: Item_32\nA: Y and Item_32\nY: Item_33 or A\n",
     "Got error loading macros for world 1: BAD_REQUIREMENT", " | Macro of name A leads to a cycle of macros"},
    {"LocationWithoutNames", "location_data.yaml", "- Type: Chest\n", "Got error loading location: LOCATION_MISSING_KEY",
     "Unable to find key: \"Names\""},
    {"LocationBadCategory", "location_data.yaml",
     "- Names: {English: L, Spanish: L, French: L}\n  Category: [Misc, Bogus]\n  Type: Chest\n",
     "Got error loading location: INVALID_LOCATION_CATEGORY",
     "Encountered unknown location category \"Bogus\" while parsing location L in world 1"},
    {"LocationBadType", "location_data.yaml", "- Names: {English: L, Spanish: L, French: L}\n  Type: Crate\n",
     "Got error loading location: INVALID_MODIFICATION_TYPE",
     "Error processing location L in world 1: Modificaiton Type \"Crate\" Does Not Exist"},
    {"LocationChestWithoutPath", "location_data.yaml", "- Names: {English: L, Spanish: L, French: L}\n  Type: Chest\n",
     "Got error loading location: LOCATION_MISSING_KEY", "Error processing location L in world 1: Location Key Does Not Exist"},
    {"LocationBossPathNotAList", "location_data.yaml",
     "- Names: {English: L, Spanish: L, French: L}\n  Type: Boss\n  Paths: {a.szs: [1], b.szs: 2}\n",
     "Got error loading location: LOCATION_MISSING_VAL",
     "Error processing location L in world 1: Location Value Does Not Exist"},
    {"LocationUnknownItem", "location_data.yaml",
     "- Names: {English: L, Spanish: L, French: L}\n  Type: Do Nothing\n  Original Item: Bogus\n  Hint Priority: x\n",
     "Got error loading location: GAME_ITEM_DOES_NOT_EXIST",
     "Error processing location L in world 1: Item of name Bogus Does Not Exist."},
    {"LocationStageIdTooLarge", "location_data.yaml",
     "- Names: {English: L, Spanish: L, French: L}\n  Type: Do Nothing\n  Original Item: Item 32\n"
     "  Hint Priority: x\n  Stage ID: 256\n",
     "Got error loading location: LOCATION_MISSING_KEY", "Malformed value for key \"Stage ID\" in location_data.yaml: *"},
    {"AreaExitToNowhere", "world.yaml", "- Name: Root\n  Exits:\n    Nowhere: Nothing\n",
     "Got error loading area for world 1: AREA_DOES_NOT_EXIST", "Connected area of name \"Nowhere\" does not exist!"},
    {"AreaUnknownLocation", "world.yaml", "- Name: Root\n  Locations:\n    No Such Place: Nothing\n",
     "Got error loading area for world 1: LOCATION_DOES_NOT_EXIST",
     "Unknown location name \"No Such Place\" when parsing area \"Root\""},
    {"AreaBadEvent", "world.yaml", "- Name: Root\n  Events:\n    Lit Torch: Bogus\n",
     "Got error loading area for world 1: BAD_REQUIREMENT", "| Encountered parsing event Lit Torch"},
    {"AreaBadLocationRequirement", "world.yaml", "- Name: Root\n  Locations:\n    Hub - Chest 1: a b\n",
     "Got error loading area for world 1: BAD_REQUIREMENT", "| Encountered parsing location Hub - Chest 1"},
    {"AreaBadExitRequirement", "world.yaml", "- Name: Root\n  Exits:\n    Hub: a b\n- Name: Hub\n",
     "Got error loading area for world 1: BAD_REQUIREMENT", "| Encountered parsing exit \"Root -> Hub\"", true},
    {"AreaBadDungeon", "world.yaml", "- Name: Root\n  Island: Isle 1\n  Dungeon: alpha dungeon\n",
     "Got error loading area for world 1: INVALID_DUNGEON_NAME", ""},
    {"AreaDungeonBeforeStart", "world.yaml", "- Name: Root\n  Dungeon: Alpha Dungeon\n",
     "Got error loading area for world 1: AREA_DOES_NOT_EXIST",
     "Dungeon \"Alpha Dungeon\" has no starting room before area \"Root\""},
    {"AreaWithoutName", "world.yaml", "- Name: Root\n- Island: Isle 1\n",
     "Got error loading area for world 1: AREA_MISSING_KEY", "Malformed value for key \"Name\" in world.yaml: *"},
    {"AreaEventsNotAMap", "world.yaml", "- Name: Root\n  Events: [a, b]\n",
     "Got error loading area for world 1: AREA_MISSING_KEY", "Malformed value for key \"Events\" in world.yaml: *"},
    {"WorldWithoutRoot", "world.yaml", "- Name: Start\n", "Got error loading area for world 1: AREA_DOES_NOT_EXIST",
     "Area of name \"Root\" is not defined!"},
    {"AreaNameWithoutNames", "area_names.yaml", "- Pretty Names: {English: A}\n",
     "Got error loading area translations: AREA_MISSING_KEY", "Unable to find key: \"Names\""},
    {"AreaNameNotARegion", "area_names.yaml", "- Names: {English: Bogus, Spanish: B, French: B}\n",
     "Got error loading area translations: AREA_DOES_NOT_EXIST", "Area \"Bogus\" is not a defined hint region"},
    {"EntranceInfoWithoutSpawn", "dungeon_entrance_info.yaml",
     "Alpha Dungeon:\n  Savewarp: {stage: a, room: 1, spawn: 2}\n  Warp Out: {stage: b, room: 3}\n",
     "Got error loading dungeon exit info: DUNGEON_MISSING_KEY", "Unable to find key: \"spawn\""},
    {"EntranceInfoRoomTooLarge", "dungeon_entrance_info.yaml",
     "Alpha Dungeon:\n  Savewarp: {stage: a, room: 300, spawn: 2}\n  Warp Out: {stage: b, room: 3, spawn: 1}\n",
     "Got error loading dungeon exit info: DUNGEON_MISSING_KEY",
     "Malformed value for key \"Savewarp\" in dungeon_entrance_info.yaml: *"},
};

// Inherits the miniature folder and the emptied log, so each case begins with a complete set of
// files and differs from a good load only in the file it replaces.
class WorldLoadingErrors : public WorldLoading, public ::testing::WithParamInterface<ErrorCase> {};

// A trailing '*' asks for a prefix match, used where the end of the message is the YAML library's
// own wording or otherwise not fixed. For example, "Could not load *" accepts any line starting
// with "Could not load ". The test for an empty string has to come first, because back() on an
// empty string is undefined; an empty expectation then requires an empty line.
bool matches(const std::string& actual, const std::string& expected) {
    if (!expected.empty() && expected.back() == '*') return actual.rfind(expected.substr(0, expected.size() - 1), 0) == 0;
    return actual == expected;
}

TEST_P(WorldLoadingErrors, StopsAtTheFirstErrorWithItsLine) {
    const ErrorCase& c = GetParam();
    // Overwrites the good file of the same name. The load must then fail at this file, so the
    // lines at the end of the log belong to it.
    writeFile(dir.path() / c.file, c.yaml);
    World world;
    world.setWorldId(0);
    EXPECT_FALSE(load(world));
    // The log keeps only its last five messages, so lines are addressed from the end and never
    // from the start.
    auto lines = logic_test::loggedLines();
    ASSERT_FALSE(lines.empty());
    // Without removing the empty line here, both comparisons below would look one line too far
    // down.
    if (c.detailEndsWithLineBreak) {
        EXPECT_EQ(lines.back(), "");
        lines.pop_back();
    }
    // A file that cannot be parsed at all produces just one line to compare, with no stage line
    // before it.
    if (c.detail == nullptr) {
        EXPECT_TRUE(matches(lines.back(), c.gotError)) << lines.back();
        return;
    }
    // Expected order at the end of the log: the stage with its error name, then the detail.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(matches(lines[lines.size() - 2], c.gotError)) << lines[lines.size() - 2];
    EXPECT_TRUE(matches(lines.back(), c.detail)) << lines.back();
    // The loader has already taken the text to log it, and taking it clears it. A text still
    // present here would be attached to the next failure.
    EXPECT_EQ(World::lastLoadErrorText(), "") << "the detail text was handed over";
}

// Runs the test once per table entry and uses the entry's name in place of a running number, so a
// failing case can be picked out by a filter.
INSTANTIATE_TEST_SUITE_P(Fixtures, WorldLoadingErrors, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A requirement nested far deeper than any logic file needs ends the load with an error
// that names the macro or location, instead of exhausting the stack.
TEST_F(WorldLoading, DeeplyNestedRequirementsAreALoadError) {
    std::string deep = "Item_32";
    // Each round wraps the text in one more pair of parentheses, giving 20,000 levels against the
    // limit of 100 named in the message. All opening parentheses gather at the front, which is why
    // the logged expression starts with "((((".
    for (int i = 0; i < 20000; ++i) deep = "(" + deep + " and Item_33)";
    struct Case {
        const char* file;
        std::string yaml;
        const char* gotError;
        const char* detail;
    };
    const Case cases[] = {
        {"macros.yaml", "A: Nothing\nB: \"" + deep + "\"\n", "Got error loading macros for world 1: BAD_REQUIREMENT",
         " | Encountered parsing macro of name B"},
        {"world.yaml", "- Name: Root\n  Locations:\n    Hub - Chest 1: \"" + deep + "\"\n",
         "Got error loading area for world 1: BAD_REQUIREMENT", "| Encountered parsing location Hub - Chest 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Restores the full set before each case. Without this the broken macros.yaml of the first
        // case would still be there, and the second load would stop at it before reaching
        // world.yaml.
        logic_fixture::writeMiniatureLogic(dir.path());
        writeFile(dir.path() / c.file, c.yaml);
        // The counted message must come from this load only, not from the previous case.
        logic_test::clearLog();
        World world;
        world.setWorldId(0);
        EXPECT_FALSE(load(world));
        const auto lines = logic_test::loggedLines();
        ASSERT_GE(lines.size(), 3u);
        // The message must appear exactly once. Logging it at every level on the way back out
        // would fill the log's five places and push out other messages.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) {
                                    return l.rfind("Expression nested more than 100 levels deep: \"((((", 0) == 0;
                                }),
                  1);
        EXPECT_EQ(lines[lines.size() - 2], c.gotError);
        EXPECT_EQ(lines.back(), c.detail);
    }
}

// A failing load ends with three lines: the error with its place in the source, the stage, and the
// detail. This test looks at the first of the three, the one the table of cases leaves unchecked.
TEST_F(WorldLoading, ConventionLinesNameTheValueAndSource) {
    writeFile(dir.path() / "area_names.yaml", "- Names: {English: Bogus, Spanish: B, French: B}\n");
    World world;
    EXPECT_FALSE(load(world));
    const auto lines = logic_test::loggedLines();
    ASSERT_GE(lines.size(), 3u);
    // Third from the end, directly before the stage line.
    const std::string& convention = lines[lines.size() - 3];
    // Only the beginning and the end of the line are compared, so moving code around in the loader
    // does not break the test.
    EXPECT_EQ(convention.rfind("Encountered WorldLoadingError::AREA_DOES_NOT_EXIST on line ", 0), 0u) << convention;
    EXPECT_TRUE(convention.ends_with(" of logic/World")) << convention;
}

// The load itself succeeds; the error comes from asking for a macro by name afterwards. The world
// therefore has to remember which folder it was loaded from to be able to name the file.
TEST_F(WorldLoading, AMacroAskedForThatTheMacrosLackIsNamedWithTheFile) {
    World world;
    ASSERT_TRUE(load(world));
    ErrorLog::getInstance().clearLastErrors();
    EXPECT_EQ(world.reparseMacro("No Such Macro"), WorldLoadingError::MACRO_DOES_NOT_EXIST);
    // The path is converted to UTF-8 the same way on both sides, because the log holds UTF-8 text
    // while a path's native form differs between platforms.
    EXPECT_EQ(ErrorLog::getInstance().firstCause(),
              "The logic file \"" + ks::platform::path_utf8(dir.path() / "macros.yaml") + "\" has no macro \"No Such Macro\"");
}

// A missing file is reported as a data file error of its stage, unlike a file that is present but
// lacks a key, which gives DUNGEON_MISSING_KEY.
TEST_F(WorldLoading, MissingEntranceInfoFile) {
    std::filesystem::remove(dir.path() / "dungeon_entrance_info.yaml");
    World world;
    EXPECT_FALSE(load(world));
    const auto lines = logic_test::loggedLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "Could not load dungeon_entrance_info.yaml");
    EXPECT_EQ(lines[lines.size() - 2], "Got error loading dungeon exit info: DATA_FILE_ERROR");
}

TEST_F(WorldLoading, EntriesBeforeAFailureStayAndLaterOnesAreNotRead) {
    // Three entries in order: A is good, B fails at its second category, and C follows the
    // failure.
    writeFile(dir.path() / "location_data.yaml",
              "- Names: {English: A, Spanish: A, French: A}\n  Type: Do Nothing\n  Original Item: Item 32\n"
              "  Hint Priority: x\n  Outside Dependent Locations: [Later]\n"
              "- Names: {English: B, Spanish: B, French: B}\n  Category: [Misc, Bogus]\n  Type: Chest\n"
              "- Names: {English: C, Spanish: C, French: C}\n  Type: Do Nothing\n");
    World world;
    EXPECT_FALSE(load(world));
    EXPECT_TRUE(world.locationTable.count("A"));
    // "Later" has no entry of its own. Being listed as a dependent of A is enough to create it in
    // the table, with a placeholder for a name until an entry supplies one.
    EXPECT_EQ(world.locationTable.at("Later")->getName(), "Names not loaded?");
    ASSERT_TRUE(world.locationTable.count("B"));
    // B is added to the table before its categories are read, and they are stored one at a time.
    // So Misc is already there when "Bogus" ends the load, and nothing is rolled back.
    EXPECT_TRUE(world.locationTable.at("B")->categories.count(LocationCategory::Misc));
    EXPECT_FALSE(world.locationTable.count("C"));
}

// An empty item file is not an error in itself: the item stage passes with no entries, and the
// failure comes from a later stage.
TEST_F(WorldLoading, EmptyItemDataStillReachesTheWorldFile) {
    writeFile(dir.path() / "item_data.yaml", "");
    World world;
    EXPECT_FALSE(load(world));
    // Areas are present even though the reported error is one of the macros, so a failed load can
    // leave a partly filled World behind.
    EXPECT_FALSE(world.areaTable.empty());
    const auto lines = logic_test::loggedLines();
    ASSERT_GE(lines.size(), 2u);
    // The first requirement naming an item is where the empty item data shows.
    EXPECT_EQ(lines[lines.size() - 2], "Got error loading macros for world 0: BAD_REQUIREMENT");
}

// Loads each kind of modification from YAML and copies some through clone. A copy is held through
// the base type, so the dynamic_cast shows that it kept its real type, and the fields show that it
// kept its values.
TEST(LocationModification, ArgumentsAndClones) {
    ModifyEvent event;
    EXPECT_EQ(event.loadArgs(YAML::Load("{Path: e.dat, Offset: 12, NameOffset: 34}")), ModificationError::NONE);
    auto eventCopy = event.clone();
    auto* e = dynamic_cast<ModifyEvent*>(eventCopy.get());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->offset, 12u);
    EXPECT_EQ(e->nameOffset, 34u);
    ModifyEvent partial;
    // Offset is stored before the missing NameOffset is noticed, so a failed load leaves the
    // object half filled with offset 12.
    EXPECT_EQ(partial.loadArgs(YAML::Load("{Path: e.dat, Offset: 12}")), ModificationError::MISSING_KEY);
    EXPECT_EQ(partial.offset, 12u);

    ModifyBoss boss;
    // Paths maps each file to its own list of offsets, and the pairs keep the order of the text:
    // a.szs first, then b.szs with the single offset 3.
    EXPECT_EQ(boss.loadArgs(YAML::Load("{Paths: {a.szs: [1, 2], b.szs: [3]}}")), ModificationError::NONE);
    auto bossCopy = boss.clone();
    auto* b = dynamic_cast<ModifyBoss*>(bossCopy.get());
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->paths.size(), 2u);
    EXPECT_EQ(b->paths[0].first, "a.szs");
    EXPECT_EQ(b->paths[1].second, std::vector<uint32_t>{3});
    ModifySymbol symbol;
    EXPECT_EQ(symbol.loadArgs(YAML::Load("{SymbolNames: [x, y]}")), ModificationError::NONE);
    EXPECT_EQ(symbol.symbolNames.size(), 2u);
    ModifyRPX rpx;
    // A single number where a list is expected is reported as a missing key, the same as if
    // Offsets were not there.
    EXPECT_EQ(rpx.loadArgs(YAML::Load("{Offsets: 5}")), ModificationError::MISSING_KEY);
    // The base class stands for a location with nothing to change: it needs no arguments, and
    // writing an item through it succeeds.
    LocationModification plain;
    EXPECT_EQ(plain.loadArgs(YAML::Load("{}")), ModificationError::NONE);
    EXPECT_EQ(plain.writeLocation(Item()), ModificationError::NONE);
    // A value outside the known errors still yields a printable name, so building a log message
    // cannot fail on it.
    EXPECT_EQ(modificationErrorName(static_cast<ModificationError>(9)), "UNKNOWN");
}

// Three entries share the English name "Twice", so they all update one location. The first sets a
// chest modification, the second has the type that does nothing, and the third changes the type to
// RPX.
TEST_F(WorldLoading, DoNothingKeepsTheEarlierModification) {
    World world;
    ASSERT_TRUE(load(world));
    const YAML::Node chest = YAML::Load(
        "{Names: {English: Twice, Spanish: T, French: T}, Type: Chest, Path: a, Offsets: [1],"
        " Original Item: Item 32, Hint Priority: x}");
    const YAML::Node nothing = YAML::Load(
        "{Names: {English: Twice, Spanish: T, French: T}, Type: Do Nothing, Path: a, Offsets: [1],"
        " Original Item: Item 32, Hint Priority: x}");
    const YAML::Node rpx = YAML::Load(
        "{Names: {English: Twice, Spanish: T, French: T}, Type: RPX, Offsets: [2], Original Item: Item 32,"
        " Hint Priority: x}");
    ASSERT_EQ(world.readLocationEntry(chest), WorldLoadingError::NONE) << World::lastLoadErrorText();
    // The kept chest modification reads the second entry's arguments too.
    ASSERT_EQ(world.readLocationEntry(nothing), WorldLoadingError::NONE);
    auto* chestMod = dynamic_cast<ModifyChest*>(world.locationTable.at("Twice")->modification.get());
    ASSERT_NE(chestMod, nullptr);
    // Offsets are added to the list and not replaced: one from the chest entry and one from the
    // second entry make two.
    EXPECT_EQ(chestMod->offsets.size(), 2u);
    // A real type does replace the modification. chestMod may point to a destroyed object from
    // here on and must not be used again, so the pointer is fetched anew below.
    ASSERT_EQ(world.readLocationEntry(rpx), WorldLoadingError::NONE);
    EXPECT_NE(dynamic_cast<ModifyRPX*>(world.locationTable.at("Twice")->modification.get()), nullptr);
}

}  // namespace
