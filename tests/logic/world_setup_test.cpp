/*
 * Runs the steps that turn a loaded world into one ready for filling: starting gear, random
 * options, item pools, charts, progression flags, hint regions, plandomized items, required
 * dungeons and hint wording. The fixture writes a miniature logic folder to a temporary directory,
 * and the tests load worlds from it, adjust settings or tables in place and then call the step
 * under test. Random steps are checked by how many engine outputs they consume, because one draw
 * more or less would shift later results for the same seed. The engine, the load error text and
 * the logs are shared by all worlds, so the helpers and tests reset them before comparing exact
 * values. Steps build on each other: race mode needs settings, then progression flags, then hint
 * regions, before required dungeons are chosen.
 */
#include <gtest/gtest.h>

#include "logic/fixtures/logic_fixture.hpp"
#include "logic/log_capture.hpp"
#include "logic/requirement_text.hpp"
#include "logic/vocabulary.hpp"
#include "logic/world.hpp"
#include "platform/utf8_path.h"
#include "utility/error_log.h"
#include "support/temp_dir.h"

namespace {

using logic_fixture::hubChest;

// The cast checks nothing, so a number without an item passes through unnoticed. In the miniature
// data the number matches the name: id(32) is reported as "Item 32".
GameItem id(int v) { return static_cast<GameItem>(v); }

// Number of engine outputs an operation consumed, by replaying a copy of the engine.
template <typename F>
int drawsOf(F&& operation) {
    // A never-seeded engine would seed itself from the system on its first draw.
    seedRng(12345);
    // This must be a copy of the engine, not a reference, or it would advance together with the
    // operation and the count would come out as 0.
    const auto before = getRNG();
    operation();
    // Engine states are compared before each step, so an operation that draws nothing returns 0,
    // and one that draws twice matches after two replayed outputs. An operation that reseeds the
    // engine can't be measured this way.
    auto replay = before;
    for (int n = 0; n < 10000; ++n) {
        if (replay == getRNG()) return n;
        replay();
    }
    // No match within 10000 steps gives -1, which equals none of the expected counts, so the
    // calling check fails instead of hanging.
    return -1;
}

// GoogleTest builds a new fixture object for each test, so files one test overwrites don't reach
// the next. A test that wants different data must write it before it calls loadInto.
class WorldSetup : public ::testing::Test {
protected:
    void SetUp() override {
        logic_fixture::writeMiniatureLogic(dir.path());
        // The result is dropped on purpose: failures append to this static text, and a leftover
        // from an earlier test would stand in front of the exact messages compared later.
        World::lastLoadErrorText();
        logic_test::clearLog();
    }

    // The ASSERT inside returns from this helper and not from the calling test, so after a failed
    // load the test body still runs on with an unloaded world. The index is the world id that
    // items use to name their owner, which matters once a test holds two worlds.
    void loadInto(World& w, int index = 0) {
        w.setWorldId(index);
        ASSERT_TRUE(w.loadLogicFolder(dir.path())) << logic_test::lastLogLine();
    }

    // A loaded world in race mode, its progression locations and race-mode locations set.
    void prepareRaceMode(World& w, int requiredDungeons) {
        // The load comes first because the later steps work on its locations and dungeons.
        // Settings must be in place before the marking, which reads them, and the hint regions
        // give each dungeon the boss location that chooseRequiredDungeons asks for.
        loadInto(w);
        w.getSettings().progression_dungeons = ProgressionDungeons::RaceMode;
        w.getSettings().num_required_dungeons = static_cast<uint8_t>(requiredDungeons);
        w.markProgressionLocations();
        w.assignHintRegions();
    }

    ks::test::TempDir dir;
};

TEST_F(WorldSetup, SettingsGetTheirStartingConsumables) {
    Settings s;
    s.starting_gear.clear();
    s.starting_pendants = 5;
    s.starting_blue_jellies = 1;
    World w;
    w.setSettings(s);
    // A count setting becomes that many separate list entries: 5 pendants give five times id(31),
    // and the single jelly follows as id(75) at the end.
    EXPECT_EQ(std::count(w.getSettings().starting_gear.begin(), w.getSettings().starting_gear.end(), id(31)), 5);
    EXPECT_EQ(w.getSettings().starting_gear.back(), id(75));
    // The expansion touches the working settings, while originalSettings keeps what the caller
    // passed in.
    EXPECT_TRUE(w.originalSettings.starting_gear.empty());
}

TEST_F(WorldSetup, RandomOptionsDrawInAFixedWay) {
    World w;
    Settings s;
    s.starting_gear.clear();
    s.pig_color = PigColor::Pink;
    w.setSettings(s);
    EXPECT_EQ(drawsOf([&] { w.pickRandomOptionValues(); }), 1) << "a fixed colour still uses one draw";
    EXPECT_EQ(w.getSettings().pig_color, PigColor::Pink);

    World r;
    // The same Settings object serves the three worlds below, so the random colour and both item
    // switches stay on for them; just the starting gear is emptied in between.
    s.pig_color = PigColor::Random;
    s.start_with_random_item = true;
    s.random_item_slide_item = true;
    r.setSettings(s);
    r.pickRandomOptionValues();
    EXPECT_NE(r.getSettings().pig_color, PigColor::Random);
    // The number of picks depends on the draws, so the check is for at least one item and not for
    // an exact size.
    EXPECT_GE(r.getSettings().starting_gear.size(), 1u);

    // Every candidate already owned: no draw beyond the colour, nothing added.
    World full;
    s.starting_gear.clear();
    for (int v : {44, 49, 45, 39, 52, 48, 37, 47, 35, 40, 51}) s.starting_gear.push_back(id(v));
    full.setSettings(s);
    EXPECT_EQ(drawsOf([&] { full.pickRandomOptionValues(); }), 1);
    EXPECT_EQ(full.getSettings().starting_gear.size(), 11u);

    // The plandomizer's pool replaces the built-in candidates; a sliding item among them ends the picks.
    World plando;
    s.starting_gear.clear();
    plando.setSettings(s);
    // With a single candidate the count is exact: one draw for the colour and one for the pick,
    // after which the sliding item ends the picking.
    plando.plandomizer.randomStartingItemPool = {id(45)};
    EXPECT_EQ(drawsOf([&] { plando.pickRandomOptionValues(); }), 2);
    EXPECT_EQ(plando.getSettings().starting_gear, std::vector<GameItem>{id(45)});
}

TEST_F(WorldSetup, ItemPoolsTradeStartingItemsForJunk) {
    World w;
    loadInto(w);
    int junkCalls = 0;
    auto junk = [&] {
        ++junkCalls;
        return std::string("Item 0");
    };
    // The starting "Item 32" cancels one pool entry, the first match. The pool {32, 33, 32}
    // becomes {0, 33, 32}, so its size stays 3 and junk is asked for once.
    ASSERT_EQ(w.setItemPools({"Item 32", "Item 33", "Item 32"}, {"Item 32"}, junk), WorldLoadingError::NONE);
    ASSERT_EQ(w.getItemPool().size(), 3u);
    EXPECT_EQ(w.getItemPool()[0].getName(), "Item 0");
    EXPECT_EQ(w.getItemPool()[2].getName(), "Item 32");
    EXPECT_EQ(w.getStartingItems().size(), 1u);
    EXPECT_EQ(junkCalls, 1);

    // A second call starts a new pool instead of adding to the three items above: "Item 32" goes
    // in, "Bogus" stops the call, and one item is left.
    EXPECT_EQ(w.setItemPools({"Item 32", "Bogus"}, {}, junk), WorldLoadingError::GAME_ITEM_DOES_NOT_EXIST);
    EXPECT_EQ(World::lastLoadErrorText(), "Bogus is not defined");
    EXPECT_EQ(w.getItemPool().size(), 1u) << "items before the bad name stay";
}

// A name the table knows but the item data does not define must not become an empty item.
// A dungeon without a map holds the empty item, whose name is "INVALID"; nor may a name
// that the item data does not define turn into an empty item.
TEST_F(WorldSetup, NoInvalidItemReachesThePool) {
    World w;
    loadInto(w);
    const auto junk = [] { return std::string("Item 0"); };
    const Item missingMap = w.dungeons["Beta Dungeon"].map;
    EXPECT_EQ(missingMap.getGameItemId(), GameItem::INVALID);
    EXPECT_EQ(w.setItemPools({missingMap.getName()}, {}, junk), WorldLoadingError::GAME_ITEM_DOES_NOT_EXIST);
    w.itemTable.erase("Item 33");
    w.itemTable.erase("Nothing");
    EXPECT_EQ(w.setItemPools({"Item 33"}, {}, junk), WorldLoadingError::GAME_ITEM_DOES_NOT_EXIST);
    EXPECT_TRUE(w.getItemPool().empty());
    // The error text wasn't read between the two failing calls, so both messages stand in it,
    // joined without a separator.
    EXPECT_EQ(World::lastLoadErrorText(), "INVALID is not definedItem 33 is not defined");
}

// The pool takes a dungeon's items from the item data: a dungeon the data gives no such item
// fails, naming the file and the item the game has for it (or the key, where it has none).
TEST_F(WorldSetup, ADungeonWithoutAnItemOfItsOwnFailsNamingTheItemData) {
    World w;
    loadInto(w);
    auto& log = ErrorLog::getInstance();
    // The error log is a single shared instance, so causes recorded earlier must go before
    // firstCause can be compared with an empty string.
    log.clearLastErrors();
    EXPECT_EQ(w.checkDungeonItems(), WorldLoadingError::NONE);
    EXPECT_EQ(log.firstCause(), "");
    const std::string file = "The item data file \"" + ks::platform::path_utf8(dir.path() / "item_data.yaml") + "\"";
    // An empty item stands for item data that assigns no big key to this dungeon. The game does
    // have an item for that role here, so the message can name it.
    w.dungeons["Alpha Dungeon"].bigKey = Item();
    EXPECT_EQ(w.checkDungeonItems(), WorldLoadingError::GAME_ITEM_DOES_NOT_EXIST);
    EXPECT_EQ(log.firstCause(),
              file + " has no item \"Alpha Dungeon Big Key\" whose \"Big Key Dungeon\" is the dungeon \"Alpha Dungeon\"");
    // A fresh world is needed because the first one now has a broken Alpha Dungeon, which would
    // fail the check as well.
    World other;
    loadInto(other);
    log.clearLastErrors();
    // Indexing with an unknown name inserts an empty dungeon. The game has no items for this name,
    // so the message falls back to the key "Map Dungeon".
    other.dungeons["Zeta Hollow"];
    EXPECT_EQ(other.checkDungeonItems(), WorldLoadingError::GAME_ITEM_DOES_NOT_EXIST);
    EXPECT_EQ(log.firstCause(), file + " has no item whose \"Map Dungeon\" is the dungeon \"Zeta Hollow\"");
}

TEST_F(WorldSetup, ChartsWithoutShuffleFollowTheTable) {
    World w;
    loadInto(w);
    // The inner check runs inside the measured lambda, so one call proves both the result and that
    // an unshuffled assignment leaves the engine alone.
    EXPECT_EQ(drawsOf([&] { EXPECT_EQ(w.assignChartsToIslands(), WorldLoadingError::NONE); }), 0);
    // Looking up with at() throws on a missing island, so the loop also proves that islands 1 to
    // 49 each have an entry.
    for (uint8_t k = 1; k <= 49; ++k) EXPECT_EQ(w.chartForIsland.at(k), islandChart(k));
    // Island 2's chart leads to a goal piece: its macro also asks for the reading.
    const Requirement& macro = w.macros[w.macroNameMap.at(std::string(Vocabulary::chartMacroPrefix) + "2")];
    EXPECT_EQ(logic_test::describe(macro, {}, &w), "AND(Keystone Chart 1, event(Found Chart Reader), macro(" +
                                                       std::string(Vocabulary::goalChartMacro) + "))");
    Location* treasure = w.locationTable.at("Isle 2" + std::string(Vocabulary::treasureLocationSuffix)).get();
    EXPECT_EQ(treasure->trackerNote, Vocabulary::goalChartTrackerNote);
    EXPECT_TRUE(w.locationChartHasKind(treasure, std::string(Vocabulary::goalPieceChartFragment)));
    EXPECT_FALSE(w.locationChartHasKind(treasure, std::string(Vocabulary::ordinaryChartFragment)));
    EXPECT_FALSE(w.locationChartHasKind(w.locationTable.at(hubChest(1)).get(), ""));
}

TEST_F(WorldSetup, ChartShuffleMakesFortyEightDraws) {
    World w;
    loadInto(w);
    w.getSettings().randomize_charts = true;
    // Shuffling 49 charts takes 48 draws, since the last chart has no choice left. A different
    // count would change everything drawn afterwards.
    EXPECT_EQ(drawsOf([&] { w.assignChartsToIslands(); }), 48);
}

TEST_F(WorldSetup, MissingChartMacroIsReported) {
    // These files replace the ones SetUp wrote, so they must be written before loadInto. The load
    // itself still has to succeed: the missing macro is meant to surface in assignChartsToIslands,
    // which stops at island 1.
    logic_fixture::writeFile(dir.path() / "macros.yaml", "Can Fight: Item_32\n");
    logic_fixture::writeFile(dir.path() / "world.yaml", "- Name: Root\n");
    logic_fixture::writeFile(dir.path() / "area_names.yaml", "[]\n");
    World w;
    loadInto(w);
    EXPECT_EQ(w.assignChartsToIslands(), WorldLoadingError::MACRO_DOES_NOT_EXIST);
    EXPECT_EQ(World::lastLoadErrorText(), "Macro of name \"Chart For Island 1\" is not defined");
}

TEST_F(WorldSetup, ProgressionFollowsEveryCategory) {
    World w;
    loadInto(w);
    Settings& s = w.getSettings();
    s.progression_misc = true;
    s.progression_minigames = false;
    s.progression_dungeons = ProgressionDungeons::Standard;
    s.excluded_locations = {hubChest(2)};
    Location* both = w.locationTable.at(hubChest(3)).get();
    // A location with several categories counts as progression when all of them are enabled.
    // Dungeon is on here and Platform is off, so it's expected to be false until the platform
    // setting is switched on further down.
    both->categories = {LocationCategory::Platform, LocationCategory::Dungeon};
    s.progression_platforms_rafts = false;
    Location* other = w.locationTable.at(hubChest(4)).get();
    other->categories = {LocationCategory::Other};
    Location* always = w.locationTable.at(hubChest(5)).get();
    always->categories = {LocationCategory::AlwaysProgression};
    ASSERT_EQ(w.markProgressionLocations(), WorldLoadingError::NONE);
    EXPECT_TRUE(w.locationTable.at(hubChest(1))->progression);
    EXPECT_FALSE(w.locationTable.at(hubChest(2))->progression) << "excluded";
    EXPECT_FALSE(w.locationTable.at(hubChest(7))->progression) << "a minigame";
    EXPECT_FALSE(both->progression);
    EXPECT_FALSE(other->progression);
    EXPECT_TRUE(always->progression);
    EXPECT_TRUE(w.locationTable.at(std::string(Vocabulary::finalGoalLocation))->progression) << "no category";
    s.progression_platforms_rafts = true;
    // Marking again recomputes the flags from the current settings, so a location that was off can
    // come back on. Changing a setting alone has no effect on the flags.
    w.markProgressionLocations();
    EXPECT_TRUE(both->progression);
    size_t overworld = 0;
    // Each comparison adds 0 or 1, giving a count made independently of the world's own. A
    // location with the Dungeon category among others, such as the two-category one above, isn't
    // overworld.
    for (Location* l : w.getProgressionLocations()) overworld += l->categories.count(LocationCategory::Dungeon) == 0;
    EXPECT_EQ(w.countOverworldProgressionLocations(), overworld);
}

TEST_F(WorldSetup, HintRegionsAndRaceModeLocations) {
    World w;
    loadInto(w);
    // The dungeon has a boss location in its own rooms, so nothing needs to be drawn for it.
    EXPECT_EQ(drawsOf([&] { EXPECT_EQ(w.assignHintRegions(), WorldLoadingError::NONE); }), 0);
    const Dungeon& d = w.dungeons.at(logic_fixture::kDungeon);
    EXPECT_EQ(d.name, logic_fixture::kDungeon);
    ASSERT_NE(d.raceModeLocation, nullptr);
    EXPECT_EQ(d.raceModeLocation->getName(), logic_fixture::bossLocation());
}

TEST_F(WorldSetup, SpareBossLocationsAreDrawnForDungeonsWithoutOne) {
    World w;
    loadInto(w);
    Location* spare = w.locationTable.at(hubChest(9)).get();
    spare->isBossLocation = true;
    // Without hint regions the chest belongs to no dungeon, which makes it available as a spare.
    spare->hintRegions.clear();
    // The bare index expression has an effect: it makes sure the dungeon exists, and this one has
    // no boss location of its own. One spare for one dungeon costs one draw.
    w.dungeons["Beta Dungeon"];
    EXPECT_EQ(drawsOf([&] { w.assignHintRegions(); }), 1);
    EXPECT_EQ(w.dungeons.at("Beta Dungeon").raceModeLocation, spare);
    EXPECT_FALSE(w.dungeons.at("Beta Dungeon").hasNaturalRaceModeLocation);
}

TEST_F(WorldSetup, PlandomizedItems) {
    std::vector<World> worlds(2);
    loadInto(worlds[0], 0);
    loadInto(worlds[1], 1);
    for (auto& w : worlds) {
        w.markProgressionLocations();
        w.setItemPools({"Item 32", "Item 32", "Item 33"}, {}, [] { return std::string("Item 0"); });
    }
    // The flag is cleared by hand after the marking, since another marking would overwrite it.
    worlds[0].locationTable.at(hubChest(7))->progression = false;
    // The second value of a PlandoItem is the owning world. Chest 1 of world 0 receives world 1's
    // "Item 32", so world 1's pool shrinks from 3 to 2. Chest 7 isn't progression: its item stays
    // in world 0's pool and the chest stays empty, yet both choices are recorded in
    // plandomizer.locations.
    worlds[0].plandomizer.locationsByName = {{hubChest(1), PlandoItem{id(32), 1}}, {hubChest(7), PlandoItem{id(33), 0}}};
    ASSERT_EQ(worlds[0].applyPlandoItems(worlds), WorldLoadingError::NONE);
    Location* placed = worlds[0].locationTable.at(hubChest(1)).get();
    EXPECT_TRUE(placed->isPlandomized);
    EXPECT_EQ(placed->currentItem.getWorldId(), 1);
    EXPECT_EQ(worlds[1].getItemPool().size(), 2u) << "taken from the owning world's pool";
    EXPECT_EQ(worlds[0].getItemPool().size(), 3u) << "a non-progression choice stays in the pool";
    EXPECT_EQ(worlds[0].locationTable.at(hubChest(7))->currentItem.getGameItemId(), GameItem::INVALID);
    EXPECT_EQ(worlds[0].plandomizer.locations.size(), 2u);

    worlds[1].plandomizer.locationsByName = {{"Nowhere", PlandoItem{id(32), 1}}};
    EXPECT_EQ(worlds[1].applyPlandoItems(worlds), WorldLoadingError::LOCATION_DOES_NOT_EXIST);
    EXPECT_EQ(World::lastLoadErrorText(), "Plandomizer Error: Unknown location name \"Nowhere\" in plandomizer file.");

    // A location whose vanilla item is already known must not be overwritten. World 1's pool still
    // holds an "Item 32", so the refusal comes from the location and not from a lack of items.
    worlds[1].locationTable.at(hubChest(3))->hasKnownVanillaItem = true;
    worlds[1].locationTable.at(hubChest(3))->currentItem = worlds[1].getItem("Item 34");
    worlds[1].plandomizer.locationsByName = {{hubChest(3), PlandoItem{id(32), 1}}};
    logic_test::clearLog();
    EXPECT_EQ(worlds[1].applyPlandoItems(worlds), WorldLoadingError::PLANDOMIZER_ERROR);
    EXPECT_EQ(logic_test::lastLogLine(), "Plandomizer Error: Attempted to plandomize item \"Item 32\" at a location \"" +
                                             hubChest(3) + "\" which already has vanilla item \"Item 34\"");
}

// No logic folder is needed here, so this is a plain test without the fixture.
TEST(TakeFromPool, RemovesInOrderAndReturnsTheLastRemoved) {
    World w;
    std::vector<Item> pool = {Item(id(32), &w), Item(id(33), &w), Item(id(32), &w)};
    // The major flag is set on the pool element alone, not on the item asked for, which shows
    // which of the two is returned. Removing the first match from {32, 33, 32} leaves {33, 32}.
    pool[0].setAsMajorItem();
    const Item taken = takeFromPool(pool, Item(id(32), &w), 1);
    EXPECT_TRUE(taken.isMajorItem()) << "the pool element's own flags";
    ASSERT_EQ(pool.size(), 2u);
    EXPECT_EQ(pool[0].getGameItemId(), id(33));
    std::vector<Item> one = {Item(id(40), &w)};
    // Asking for two when the pool holds one removes that one and doesn't fail.
    takeFromPool(one, Item(id(40), &w), 2);
    EXPECT_TRUE(one.empty());
    // When nothing matches, the requested item itself comes back, so the return value can't tell a
    // caller whether something was removed.
    const Item missing = takeFromPool(one, Item(id(41), &w), 1);
    EXPECT_EQ(missing.getGameItemId(), id(41));
}

// Stands in for the real search by reporting every allowed location as reachable, so the choice of
// dungeons can't fail on reachability.
ReachableLocationsFn reachesAll() {
    return [](std::vector<World>&, const std::vector<Item>&, const std::vector<Location*>& allowed, int, bool) {
        return allowed;
    };
}

TEST_F(WorldSetup, RequiredDungeonsDisabledDrawsNothing) {
    std::vector<World> worlds(1);
    loadInto(worlds[0]);
    worlds[0].getSettings().progression_dungeons = ProgressionDungeons::Disabled;
    worlds[0].assignHintRegions();
    EXPECT_EQ(drawsOf([&] { EXPECT_EQ(worlds[0].chooseRequiredDungeons(worlds, reachesAll()), WorldLoadingError::NONE); }),
              0);
    EXPECT_FALSE(worlds[0].dungeons.at(logic_fixture::kDungeon).isRequiredDungeon);
}

TEST_F(WorldSetup, RaceModeClearsTheOtherDungeonsProgression) {
    std::vector<World> worlds(1);
    World& w = worlds[0];
    // With zero required dungeons the single dungeon is left unchosen, so all of its locations
    // must lose their progression flag.
    prepareRaceMode(w, 0);
    ASSERT_EQ(w.chooseRequiredDungeons(worlds, reachesAll()), WorldLoadingError::NONE);
    for (Location* l : w.dungeons.at(logic_fixture::kDungeon).locations) EXPECT_FALSE(l->progression) << l->getName();

    // Assigning a new World into the same slot discards the flags cleared above. References to the
    // slot stay valid, but location pointers taken from the old world must not be used any more.
    World& again = worlds[0] = World();
    prepareRaceMode(again, 1);
    ASSERT_EQ(again.chooseRequiredDungeons(worlds, reachesAll()), WorldLoadingError::NONE);
    const Dungeon& d = again.dungeons.at(logic_fixture::kDungeon);
    EXPECT_TRUE(d.isRequiredDungeon);
    EXPECT_TRUE(d.raceModeLocation->isRequiredBossLocation);
}

TEST_F(WorldSetup, RequiredDungeonErrors) {
    std::vector<World> worlds(1);
    World& w = worlds[0];
    loadInto(w);
    w.getSettings().progression_dungeons = ProgressionDungeons::RaceMode;
    w.getSettings().num_required_dungeons = 1;
    logic_test::clearLog();
    // assignHintRegions hasn't run yet, so the dungeon's boss location is still unset. The
    // detailed cause is expected as the first logged line.
    EXPECT_EQ(w.chooseRequiredDungeons(worlds, reachesAll()), WorldLoadingError::DUNGEON_HAS_NO_BOSS_LOCATION);
    EXPECT_EQ(logic_test::loggedLines().front(),
              "Dungeon \"Alpha Dungeon\" has no set boss location: no location with \"Boss Location\" in \"" +
                  ks::platform::path_utf8(dir.path() / "location_data.yaml") + "\" lies in its rooms");

    w.markProgressionLocations();
    w.assignHintRegions();
    // Now the boss location exists but isn't progression, which leaves 0 candidates for the 1
    // required dungeon. That gives a different error from the missing location above.
    w.dungeons.at(logic_fixture::kDungeon).raceModeLocation->progression = false;
    EXPECT_EQ(w.chooseRequiredDungeons(worlds, reachesAll()), WorldLoadingError::NOT_ENOUGH_BOSS_LOCATIONS);
}

// A reachability test that never passes must end with an error, not retry forever.
TEST_F(WorldSetup, RequiredDungeonChoiceEnds) {
    std::vector<World> worlds(1);
    World& w = worlds[0];
    // Zero required dungeons rule out a shortage of candidates, so the error below can come from
    // the reachability test alone.
    prepareRaceMode(w, 0);
    const auto progressionBefore = w.getProgressionLocations().size();
    auto never = [](std::vector<World>&, const std::vector<Item>&, const std::vector<Location*>&, int, bool) {
        return std::vector<Location*>{};
    };
    EXPECT_EQ(w.chooseRequiredDungeons(worlds, never), WorldLoadingError::NOT_ENOUGH_BOSS_LOCATIONS);
    EXPECT_EQ(w.getProgressionLocations().size(), progressionBefore) << "every failed attempt restores the flags";
    w.getSettings().progression_dungeons = ProgressionDungeons::Standard;
    EXPECT_EQ(drawsOf([&] { w.chooseRequiredDungeons(worlds, never); }), 0) << "one dungeon: a shuffle of one draws nothing";
}

TEST_F(WorldSetup, HintImportanceWords) {
    World w;
    loadInto(w);
    w.getSettings().hint_importance = true;
    w.markProgressionLocations();
    w.flattenRequirements();
    // Chest 4 needs two of Item 36, and what it holds is wanted.
    Location* chest = w.locationTable.at(hubChest(4)).get();
    Location* other = w.locationTable.at(hubChest(2)).get();
    // This builds a chain: chest 2 holds "Item 36", which chest 4 needs, and chest 4 holds the
    // wanted "Item 37". Chest 2 therefore matters through what it helps to open.
    chest->currentItem = w.getItem("Item 37");
    other->currentItem = w.itemTable.at("Item 36");
    EXPECT_FALSE(other->isBarrenHintTarget());
    EXPECT_FALSE(other->isNotRequired()) << "its chain location holds a wanted item";
    const std::u16string text = other->getHintImportanceText("Spanish");
    EXPECT_NE(text.find(u"posiblemente requerido"), std::u16string::npos);
    // The text brings its own leading space and brackets, so it can be appended directly to a hint
    // sentence.
    EXPECT_EQ(text.substr(0, 2), u" (");
    EXPECT_EQ(text.back(), u')');
    // Being listed on the final goal's path raises the location from possibly required to
    // required. Both checks below are needed, because "possibly required" contains "required" too.
    w.locationTable.at(std::string(Vocabulary::finalGoalLocation))->pathLocations.push_back(other);
    EXPECT_NE(other->getHintImportanceText("German").find(u"required"), std::u16string::npos);
    EXPECT_EQ(other->getHintImportanceText("German").find(u"possibly"), std::u16string::npos);

    Location* beat = w.locationTable.at(std::string(Vocabulary::finalGoalLocation)).get();
    beat->currentItem = w.getItem("Game Beatable");
    EXPECT_FALSE(beat->isNotRequired());
    Location* junk = w.locationTable.at(hubChest(6)).get();
    junk->currentItem = w.getItem("Item 0");
    EXPECT_TRUE(junk->isNotRequired());
    EXPECT_TRUE(junk->getHintImportanceText("English").empty()) << "a default junk item";
    // The setting overrides the rest: even a location on the goal's path gets no text once it's
    // off.
    w.getSettings().hint_importance = false;
    EXPECT_TRUE(other->getHintImportanceText("English").empty());
}

TEST_F(WorldSetup, RequiredBossDefeatNeedsABossEvent) {
    World w;
    loadInto(w);
    w.registerEvent("Some Other Event");
    // Being a registered event isn't enough to count as a boss defeat. An id that was never
    // registered must also give false instead of failing the lookup.
    EXPECT_FALSE(w.isRequiredBossDefeat(w.eventMap.at("Some Other Event")));
    EXPECT_FALSE(w.isRequiredBossDefeat(999999));
}

}  // namespace
