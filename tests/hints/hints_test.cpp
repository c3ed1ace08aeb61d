/*
 * Checks the hint code stage by stage and as a whole: which items each location depends on, which
 * regions are barren, how hints are drawn, and how they are shared between givers and boat. Most
 * tests load the small hand-made world through the fixture, change a setting or a location, seed
 * the random engine and then call either single stages or placeHints. Stages called singly must
 * run in order, because analyseBarrenRegions and the drawing functions work on what analysePaths
 * left in the world. The BarrenDraw tests build bare worlds by hand instead, so that region sizes
 * can be chosen freely.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>

#include "hint_dump.h"
#include "hints/hint_world.hpp"
#include "logic/search.hpp"
#include "seedgen/random.h"

namespace {

using fill_test::at;
using hint_test::giver;
using hint_test::spare;

const std::string kFinal(Vocabulary::finalGoalLocation);

// Comparing names instead of pointers ignores list order and gives readable failure messages.
std::set<std::string> names(const std::vector<Location*>& locations) {
    std::set<std::string> out;
    for (const Location* l : locations) out.insert(l->getName());
    return out;
}

// The hint names are process-wide, so SetUp installs them before a world is loaded and TearDown
// resets them for the next test. The region and the two fairy locations are spelled as in the
// hand-made world; a different spelling would no longer match it.
class Hints : public ::testing::Test {
protected:
    void SetUp() override {
        HintNames n;
        n.finalDungeonRegion = "Keep Region";
        n.fairyLocation = "Hub - Gift";
        n.fairyFallbackLocation = "Hub - Chest";
        n.frenchPluralRegions = {"Twin Isles", "Many Rocks"};
        n.spanishPluralFragment = "unas";
        setHintNames(n);
        logic_test::clearLog();
    }
    void TearDown() override { setHintNames({}); }
    // Replaces all worlds, so references and pointers taken before a second call are dead. A
    // failed ASSERT here only leaves load; the calling test goes on.
    void load(size_t count = 1, bool caveGivers = true) {
        worlds = std::vector<World>(count);
        ASSERT_TRUE(hint_test::loadHintWorld(worlds, folder.path(), caveGivers)) << logic_test::lastLogLine();
    }
    fill_test::WorkingFolder folder;
    std::vector<World> worlds;
};

TEST_F(Hints, PathListsMatchTakingEachItemOut) {
    load();
    World& w = worlds[0];
    // A non-progression location of the kept category keeps its item; any other loses it.
    at(w, "Hub - Gift")->progression = false;
    // This category makes the analysis leave item 52 in place although the location is not
    // progression, so the cave stays reachable in every search below.
    at(w, "Hub - Gift")->categories = {static_cast<LocationCategory>(24)};
    ASSERT_EQ(analysePaths(worlds), "");

    // Brute force: take each non-junk item out, search, and see who is left unreached.
    std::map<std::string, std::set<std::string>> expected;
    for (Location* removed : w.getProgressionLocations()) {
        if (removed->currentItem.isJunkItem()) continue;
        const Item saved = removed->currentItem;
        // One item is missing at a time: it is blanked for a single search and put back before the
        // next location's turn.
        removed->currentItem = Item(GameItem::INVALID, &w);
        const auto reached = names(search(SearchMode::ACCESSIBLE_LOCATIONS, worlds, {}, -1));
        removed->currentItem = saved;
        for (Location* other : w.getProgressionLocations()) {
            // A location that drops out of reach without this item has the item's location on its
            // path.
            if (!reached.count(other->getName())) expected[other->getName()].insert(removed->getName());
        }
    }
    for (Location* l : w.getProgressionLocations()) {
        std::set<std::string> got;
        for (Location* p : l->pathLocations) got.insert(p->getName());
        // A location that depends on nothing has no entry yet; operator[] then supplies the empty
        // set to compare with.
        EXPECT_EQ(got, expected[l->getName()]) << l->getName();
    }
    EXPECT_EQ(names(at(w, "Cave - Prize")->pathLocations), (std::set<std::string>{"Cave - Chest"}));
    // The keep needs items 52 and 53, but 52 lies in a location that is not progression and so is
    // never taken out. Only the chest with 53 remains on the path.
    EXPECT_EQ(names(at(w, kFinal)->pathLocations), (std::set<std::string>{"Hub - Chest"}));
    EXPECT_EQ(names(at(w, "Cave - Chest")->pathLocations), (std::set<std::string>{}));
    EXPECT_EQ(w.goalLocations, (std::list<Location*>{at(w, kFinal)}));
    EXPECT_EQ(at(w, "Hub - Gift")->currentItem.getGameItemId(), static_cast<GameItem>(52));
}

TEST_F(Hints, WithheldItemsAreMissingInEverySearchAndComeBack) {
    load();
    World& w = worlds[0];
    // Unlike in the previous test the category is left alone, so item 52 is taken away for the
    // whole analysis. The prize's item 55 is junk, which is why Cave - Prize is absent from the
    // set expected below.
    at(w, "Hub - Gift")->progression = false;
    ASSERT_EQ(analysePaths(worlds), "");
    // Item 52 is withheld: the cave is never reached, so every non-junk item is on its paths.
    EXPECT_EQ(names(at(w, "Cave - Chest")->pathLocations),
              (std::set<std::string>{"Hub - Chest", "Cave - Chest", kFinal}));
    EXPECT_EQ(at(w, "Hub - Gift")->currentItem.getGameItemId(), static_cast<GameItem>(52));
    // An item newly made from the same id would pass the check above; a chained list that came
    // back empty fails here.
    EXPECT_FALSE(at(w, "Hub - Gift")->currentItem.chainedLocations().empty());
}

TEST_F(Hints, TwoWorldsKeepTheirOwnPathLists) {
    load(2);
    ASSERT_EQ(analysePaths(worlds), "");
    for (World& w : worlds) {
        // The cave needs item 52, which each world holds in its own Hub - Gift.
        EXPECT_EQ(names(at(w, "Cave - Chest")->pathLocations), (std::set<std::string>{"Hub - Gift"}));
    }
}

TEST_F(Hints, MissingFinalBossIsALogicDataErrorAndNothingIsInserted) {
    load();
    World& w = worlds[0];
    w.locationTable.erase(kFinal);
    // A lookup with operator[] would add an empty entry under the missing name, and the size shows
    // that.
    const size_t before = w.locationTable.size();
    const std::string error = analysePaths(worlds);
    EXPECT_NE(error.find("World 1"), std::string::npos) << error;
    EXPECT_NE(error.find(kFinal), std::string::npos) << error;
    EXPECT_EQ(w.locationTable.size(), before);
}

TEST_F(Hints, BarrenRegionsAndJunkClosure) {
    load();
    World& w = worlds[0];
    ASSERT_EQ(analysePaths(worlds), "");
    // Needs the path lists from analysePaths. The junk status spreads backwards: item 55 in the
    // prize is junk, so item 54, which opens only the prize, becomes junk as well.
    analyseBarrenRegions(w);
    // Item 54 only opens a junk location; item 52 also opens the keep.
    EXPECT_TRUE(at(w, "Cave - Chest")->currentItem.isJunkItem());
    EXPECT_FALSE(at(w, "Hub - Gift")->currentItem.isJunkItem());
    EXPECT_FALSE(at(w, "Hub - Chest")->currentItem.isJunkItem());
    ASSERT_EQ(w.hintRegionLocations.size(), 1u);
    const auto& cave = w.hintRegionLocations.at("Cave Region");
    // Givers 6 to 10 lie in the same region but are not progression locations, so they are not in
    // the set.
    EXPECT_EQ(cave, (std::unordered_set<Location*>{at(w, "Cave - Chest"), at(w, "Cave - Prize")}));
    // The final dungeon's region never becomes a candidate.
    EXPECT_FALSE(w.hintRegionLocations.count("Keep Region"));
}

TEST_F(Hints, PathAndBarrenHintsDrawInOrder) {
    load();
    World& w = worlds[0];
    w.getSettings().path_hints = 2;
    w.getSettings().barren_hints = 2;
    ASSERT_EQ(analysePaths(worlds), "");
    analyseBarrenRegions(w);
    seedRng(11);
    // A second engine with the same seed follows the shared one. If both give the same next value
    // after four skipped outputs, the hints drew exactly four times.
    std::mt19937_64 copy(11);
    std::list<Hint> pool;
    givePathHints(w, pool);
    giveBarrenHints(w, pool);
    // The final boss's path list of two takes one shuffle draw, each path hint one goal draw,
    // the barren hint one engine output.
    for (int k = 0; k < 4; ++k) copy();
    EXPECT_EQ(getRNG()(), copy());
    // Two barren hints are asked for, but the cave is the only barren region, so the pool ends
    // with two path hints and one barren hint.
    ASSERT_EQ(pool.size(), 3u);
    const Hint& firstPath = pool.front();
    const Hint& secondPath = *std::next(pool.begin());
    EXPECT_EQ(firstPath.type, HintType::PATH);
    EXPECT_EQ(secondPath.type, HintType::PATH);
    EXPECT_EQ((std::set<Location*>{firstPath.location, secondPath.location}),
              (std::set<Location*>{at(w, "Hub - Gift"), at(w, "Hub - Chest")}));
    // The shuffled list decides which comes first.
    EXPECT_EQ(firstPath.location, at(w, kFinal)->pathLocations.front());
    EXPECT_EQ(pool.back().type, HintType::BARREN);
    // The set's first location in location-table order.
    EXPECT_EQ(pool.back().location, at(w, "Cave - Chest"));
    // Naming a region marks its other locations too, not just the one stored in the hint.
    EXPECT_TRUE(at(w, "Cave - Prize")->hasBeenHinted);
    const std::u16string english = pool.back().text.at("English");
    // The opening 23 and closing 21 characters must match exactly. The region name only has to
    // occur between them, so formatting characters around it do not matter.
    EXPECT_EQ(english.substr(0, 23), u"They say that visiting ");
    EXPECT_NE(english.find(u"Cave Region"), std::u16string::npos);
    EXPECT_EQ(english.substr(english.size() - 21), u" is a foolish choice.");
}

// The area names file's texts for each hint region of the world: a barren hint names its region.
void nameRegions(World& w) {
    // Covers only the regions present at the time of the call, so it must come after
    // hintRegionLocations is filled.
    for (const auto& [region, locations] : w.hintRegionLocations)
        for (const char* language : {"English", "Spanish", "French"})
            w.areaTranslations[region][language].names[Text::Type::PRETTY] = region;
}

// Sizes 1, 4 and 9 give weights 1, 2 and 3 with sum 6, hence the expected shares 1/6, 2/6 and 3/6.
// Weights equal to the sizes would give 1/14, 4/14 and 9/14, which lie outside the tolerance.
TEST(BarrenDraw, WeightsAreSquareRootsOfSetSizes) {
    World w;
    w.setWorldId(0);
    w.getSettings().barren_hints = 1;
    const std::pair<const char*, int> regions[] = {{"One", 1}, {"Four", 4}, {"Nine", 9}};
    for (const auto& [region, size] : regions) {
        for (int k = 0; k < size; ++k) {
            // The region name comes first, up to the space, so a hinted location such as "Four 2"
            // can be counted for its region below.
            const std::string name = std::string(region) + " " + std::to_string(k);
            auto& l = w.locationTable[name];
            l = std::make_unique<Location>();
            l->names["English"] = name;
            l->world = &w;
            w.hintRegionLocations[region].insert(l.get());
        }
    }
    nameRegions(w);
    std::map<std::string, int> counts;
    seedRng(5);
    const int draws = 6000;
    for (int d = 0; d < draws; ++d) {
        // Each draw marks the chosen region's locations as hinted, so the marks are cleared to
        // give every draw the full choice of regions.
        for (auto& [name, l] : w.locationTable) l->hasBeenHinted = false;
        std::list<Hint> pool;
        giveBarrenHints(w, pool);
        ASSERT_EQ(pool.size(), 1u);
        const std::string hinted = pool.front().location->getName();
        ++counts[hinted.substr(0, hinted.find(' '))];
    }
    // With 6000 draws the standard deviation of a share is at most about 0.0065, so 0.02 leaves
    // roughly three of them. The fixed seed makes the result repeatable.
    EXPECT_NEAR(counts["One"] / double(draws), 1.0 / 6, 0.02);
    EXPECT_NEAR(counts["Four"] / double(draws), 2.0 / 6, 0.02);
    EXPECT_NEAR(counts["Nine"] / double(draws), 3.0 / 6, 0.02);
}

TEST(BarrenDraw, EmptyRegionsAreNeverDrawn) {
    World w;
    w.setWorldId(0);
    w.getSettings().barren_hints = 3;
    auto& l = w.locationTable["Only"];
    l = std::make_unique<Location>();
    l->world = &w;
    // Indexing alone creates the region with an empty set, whose size gives it a weight of zero.
    w.hintRegionLocations["A Empty"];
    w.hintRegionLocations["B Full"].insert(l.get());
    w.hintRegionLocations["C Empty"];
    nameRegions(w);
    for (uint64_t seed = 0; seed < 50; ++seed) {
        l->hasBeenHinted = false;
        seedRng(seed);
        std::list<Hint> pool;
        giveBarrenHints(w, pool);
        // Once the full region is named, only empty ones are left and the hints stop.
        ASSERT_EQ(pool.size(), 1u);
        EXPECT_EQ(pool.front().location, l.get());
    }
}

// The counts add up to ten: one path, one barren, one item and seven location hints. The tests
// below rely on that sum, one hint for each of the ten givers.
Settings everyHint() {
    Settings s;
    s.scout_hints = s.boat_hints = s.boat_sword_hints = s.bow_hints = s.use_always_hints = true;
    s.scout_goal_hints = false;
    s.path_hints = 1;
    s.barren_hints = 1;
    s.item_hints = 1;
    s.location_hints = 7;
    return s;
}

TEST_F(Hints, TenGiversTakeEqualSharesAndNeverTwoAboutOnePlace) {
    load();
    World& w = worlds[0];
    w.setSettings(everyHint());
    // Without the boat the givers are the only source and take all ten hints.
    w.getSettings().boat_hints = false;
    at(w, "Hub - Gift")->hintPriority = "Always";
    seedRng(3);
    ASSERT_EQ(placeHints(worlds), 0) << logic_test::lastLogLine();
    ASSERT_EQ(w.hintGiverHints.size(), 10u);
    for (const auto& [g, hints] : w.hintGiverHints) {
        EXPECT_EQ(hints.size(), 1u) << g->getName();
        for (const Hint& h : hints) {
            // A cave giver is only reached with item 52, so it never speaks of that location.
            if (h.location == at(w, "Hub - Gift")) EXPECT_EQ(g->hintRegions.front(), "Isle 44") << g->getName();
        }
    }
    // Twenty hints: two per giver, never two about one location.
    w.hintGiverHints.clear();
    // Locations hinted in the first round would otherwise count as used in the second.
    for (auto& [n, l] : w.locationTable) l->hasBeenHinted = false;
    // 1 + 1 + 1 + 17 makes twenty hints, two for each of the ten givers.
    w.getSettings().location_hints = 17;
    w.getSettings().use_always_hints = false;
    // Runs only the choosing step, on the state that the placeHints call above left in the world.
    ASSERT_EQ(chooseWorldHints(worlds, w), "") << logic_test::lastLogLine();
    for (const auto& [g, hints] : w.hintGiverHints) {
        ASSERT_EQ(hints.size(), 2u) << g->getName();
        EXPECT_NE(hints.front().location, hints.back().location) << g->getName();
    }
}

TEST_F(Hints, BothSourcesTakeTurnsAndTheBoatKeepsPoolOrder) {
    load();
    World& w = worlds[0];
    w.setSettings(everyHint());
    seedRng(4);
    ASSERT_EQ(placeHints(worlds), 0) << logic_test::lastLogLine();
    // Ten hints in the pool: five for the givers (padded to ten), five for the boat.
    size_t giverHints = 0;
    for (const auto& [g, hints] : w.hintGiverHints) giverHints += hints.size();
    EXPECT_EQ(giverHints, 10u);
    ASSERT_EQ(w.boatCompanionHints.size(), 5u);
    // Only the kinds are compared, in enum order, so hints of the same kind may stand in any
    // order.
    EXPECT_TRUE(std::is_sorted(w.boatCompanionHints.begin(), w.boatCompanionHints.end(),
                               [](const Hint& a, const Hint& b) { return a.type < b.type; }));
    EXPECT_EQ(w.fixedPlaceHint.type, HintType::ITEM);
    EXPECT_NE(w.fixedPlaceHint.location, nullptr);
}

TEST_F(Hints, GiversThatCannotTakeTheirSharesFailTheGeneration) {
    // Givers 6 to 10 become impossible to reach, which leaves five givers for ten hints.
    load(1, false);
    worlds[0].setSettings(everyHint());
    worlds[0].getSettings().boat_hints = false;
    seedRng(1);
    EXPECT_EQ(placeHints(worlds), 1);
    EXPECT_NE(logic_test::lastLogLine().find("World 1: the hint givers cannot take their shares"), std::string::npos)
        << logic_test::lastLogLine();

    load();
    worlds[0].setSettings(everyHint());
    // A giver is recognised by its category, so clearing it leaves nine although the location is
    // still in the table.
    worlds[0].locationTable.at(giver(10))->categories.clear();
    EXPECT_EQ(placeHints(worlds), 1);
    EXPECT_NE(logic_test::lastLogLine().find("exactly 10 hint-giver locations, the logic data has 9"),
              std::string::npos)
        << logic_test::lastLogLine();
}

TEST_F(Hints, FairyFallsBackWithoutCandidatesAndAMissingFallbackFailsTheWorld) {
    load();
    World& w = worlds[0];
    Settings s;
    s.item_hints = 7;  // more than there are candidates
    w.setSettings(s);
    seedRng(2);
    ASSERT_EQ(placeHints(worlds), 0) << logic_test::lastLogLine();
    // With no candidate left for the fairy, the hint goes to the fallback location that SetUp
    // named.
    EXPECT_EQ(w.fixedPlaceHint.location, at(w, "Hub - Chest"));
    EXPECT_EQ(w.fixedPlaceHint.type, HintType::ITEM);

    // The second load replaces the worlds and w refers to a dead one, so worlds[0] is used from
    // here on.
    load();
    worlds[0].setSettings(s);
    // Changes a single name in a copy of the installed set; the others stay as SetUp gave them.
    HintNames names = hintNames();
    names.fairyFallbackLocation = "Nowhere Spring";
    setHintNames(names);
    EXPECT_EQ(placeHints(worlds), 1);
    // Cutting the line at "World 1" drops the log prefix, so the message itself is compared in
    // full.
    EXPECT_EQ(logic_test::lastLogLine().substr(logic_test::lastLogLine().find("World 1")),
              "World 1: the logic data has no fairy fallback location \"Nowhere Spring\" for the hints");
    EXPECT_FALSE(worlds[0].locationTable.count("Nowhere Spring"));
}

TEST_F(Hints, AWorldWithoutSourcesDoesNotStopTheNextWorld) {
    load(2);
    worlds[0].setSettings(everyHint());
    // With both givers and boat off, the first world has nowhere to put hints. That must count as
    // success, and the second world still gets its own.
    worlds[0].getSettings().scout_hints = worlds[0].getSettings().boat_hints = false;
    worlds[1].setSettings(everyHint());
    seedRng(9);
    ASSERT_EQ(placeHints(worlds), 0) << logic_test::lastLogLine();
    EXPECT_TRUE(worlds[0].hintGiverHints.empty());
    EXPECT_FALSE(worlds[1].hintGiverHints.empty());
    EXPECT_FALSE(worlds[1].boatCompanionHints.empty());
}

TEST_F(Hints, OneSeedGivesOneDumpWhateverTheHeapLayout) {
    std::string first, second, other;
    for (int run = 0; run < 3; ++run) {
        // Shift later allocations so that addresses differ between the runs.
        std::vector<std::unique_ptr<char[]>> ballast;
        // Run 0 has no ballast; run 1 has 37 blocks of 24 to 60 bytes, run 2 has 74. Sets of
        // location pointers can iterate in an order that follows the addresses, and a choice that
        // depended on it could make the dumps of equal seeds differ.
        for (int k = 0; k < run * 37; ++k) ballast.push_back(std::make_unique<char[]>(static_cast<size_t>(24 + k)));
        load(2);
        for (World& w : worlds) w.setSettings(everyHint());
        // Runs 0 and 1 share seed 7 and must agree. Run 2 uses seed 8 and must differ, which shows
        // that the dump reflects the draws at all.
        seedRng(run == 2 ? 8 : 7);
        ASSERT_EQ(placeHints(worlds), 0) << logic_test::lastLogLine();
        (run == 0 ? first : run == 1 ? second : other) = hints_test::dump(worlds);
    }
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
}

}  // namespace
