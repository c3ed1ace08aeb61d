#include <gtest/gtest.h>

#include "fill/fill_support.hpp"
#include "logic/search.hpp"

namespace {

using fill_test::at;
using fill_test::namesOf;

// Root -> A; A -> B needs Item 52; B -> C needs Item 53. Item 52 lies in A, 53 in B.
const char* kChain = R"(- Name: "Root"
  Exits:
    "A": "Nothing"
- Name: "A"
  Island: "Isle 44"
  Locations:
    "A - One": "Nothing"
    "A - Two": "Item_52"
  Exits:
    "B": "Item_52"
- Name: "B"
  Locations:
    "B - One": "Nothing"
  Exits:
    "C": "Item_53"
- Name: "C"
  Locations:
    "C - One": "Nothing"
    "C - Two": "Nothing"
)";

const std::vector<std::pair<std::string, std::string>> kChainLocations = {
    {"A - One", "Misc"}, {"A - Two", "Misc"}, {"B - One", "Misc"}, {"C - One", "Misc"}, {"C - Two", "Misc"}};

class Search : public ::testing::Test {
protected:
    void load(size_t count) {
        fill_test::writeTinyLogic(folder.path() / "logic", kChain, kChainLocations);
        worlds = std::vector<World>(count);
        ASSERT_TRUE(fill_test::loadTiny(worlds, folder.path() / "logic")) << logic_test::lastLogLine();
    }
    void place(World& w, const std::string& location, int item, World* owner) {
        at(w, location)->currentItem = owner->getItem(gameItemToName(static_cast<GameItem>(item)));
    }
    fill_test::WorkingFolder folder;
    std::vector<World> worlds;
};

TEST_F(Search, FindsLocationsSphereBySphereInDataOrder) {
    load(1);
    World& w = worlds[0];
    place(w, "A - One", 52, &w);
    place(w, "B - One", 53, &w);
    for (const char* name : {"A - One", "B - One", "C - Two"}) at(w, name)->progression = true;
    const auto found = search(SearchMode::GENERATE_PLAYTHROUGH, worlds, {}, -1);
    EXPECT_EQ(namesOf(found), (std::vector<std::string>{"A - One", "A - Two", "B - One", "C - One", "C - Two"}));
    // Only progression locations holding an item are recorded; the last sphere is empty.
    std::vector<std::vector<std::string>> spheres;
    for (const auto& sphere : w.playthroughSpheres) spheres.push_back(namesOf({sphere.begin(), sphere.end()}));
    EXPECT_EQ(spheres, (std::vector<std::vector<std::string>>{{"A - One"}, {"B - One"}, {}, {}}));
    EXPECT_EQ(w.eventSpheres.size(), spheres.size());
    EXPECT_EQ(w.entranceSpheres.size(), spheres.size());
}

// Root -> Hub; the hub's three exits all need Item 52, which lies in the hub.
const char* kFan = R"(- Name: "Root"
  Exits:
    "Hub": "Nothing"
- Name: "Hub"
  Island: "Isle 44"
  Locations:
    "Hub - Key": "Nothing"
  Exits:
    "P": "Item_52"
    "Q": "Item_52"
    "R": "Item_52"
- Name: "P"
  Locations:
    "P - One": "Nothing"
- Name: "Q"
  Locations:
    "Q - One": "Nothing"
- Name: "R"
  Locations:
    "R - One": "Nothing"
)";

// Exits that were closed when their area was explored are tried again latest first, so the
// areas behind them, and their locations, come in that order.
TEST_F(Search, ClosedExitsAreRetriedLatestFirst) {
    fill_test::writeTinyLogic(folder.path() / "logic", kFan,
                              {{"Hub - Key", "Misc"}, {"P - One", "Misc"}, {"Q - One", "Misc"}, {"R - One", "Misc"}});
    worlds = std::vector<World>(1);
    ASSERT_TRUE(fill_test::loadTiny(worlds, folder.path() / "logic")) << logic_test::lastLogLine();
    place(worlds[0], "Hub - Key", 52, &worlds[0]);
    EXPECT_EQ(namesOf(search(SearchMode::ACCESSIBLE_LOCATIONS, worlds, {}, -1)),
              (std::vector<std::string>{"Hub - Key", "R - One", "Q - One", "P - One"}));
}

TEST_F(Search, JunkAndEmptyLocationsAddNothing) {
    load(1);
    World& w = worlds[0];
    place(w, "A - One", 3, &w);  // a currency item: junk
    const auto found = search(SearchMode::ACCESSIBLE_LOCATIONS, worlds, {}, -1);
    EXPECT_EQ(namesOf(found), (std::vector<std::string>{"A - One"}));
    EXPECT_TRUE(at(w, "A - One")->hasBeenFound);
    EXPECT_FALSE(at(w, "A - Two")->hasBeenFound);
}

TEST_F(Search, CallerItemsCountFromTheStart) {
    load(1);
    World& w = worlds[0];
    const std::vector<Item> items = {w.getItem("Item 52"), w.getItem("Item 53")};
    EXPECT_EQ(search(SearchMode::ACCESSIBLE_LOCATIONS, worlds, items, -1).size(), 5u);
    EXPECT_TRUE(allLocationsReachable(worlds, items, -1));
    EXPECT_FALSE(allLocationsReachable(worlds, {}, -1));
    EXPECT_TRUE(locationsReachable(worlds, {}, {}, -1));
    EXPECT_FALSE(locationsReachable(worlds, {}, {at(w, "B - One")}, -1));
}

// Items given as two lists count as the one list they join into, however they are split.
TEST_F(Search, TwoItemListsCountAsTheirJoin) {
    load(2);
    const Item key52 = worlds[1].getItem("Item 52"), key53 = worlds[1].getItem("Item 53");
    const std::vector<Location*> allowed = {at(worlds[0], "B - One"), at(worlds[1], "B - One"),
                                            at(worlds[1], "C - One"), at(worlds[1], "C - Two")};
    const std::vector<Item> joined = {key52, key53};
    const auto want = namesOf(reachableLocations(worlds, joined, allowed, -1));
    ASSERT_EQ(want, (std::vector<std::string>{"C - One", "C - Two", "B - One"}));
    const std::vector<std::pair<std::vector<Item>, std::vector<Item>>> splits = {
        {{key52}, {key53}}, {{}, {key52, key53}}, {{key52, key53}, {}}, {{key53}, {key52}}};
    for (const auto& [first, second] : splits)
        EXPECT_EQ(namesOf(reachableLocations(worlds, first, second, allowed, -1)), want) << first.size();
    EXPECT_EQ(namesOf(reachableLocations(worlds, std::vector<Item>{key52}, std::vector<Item>{}, allowed, -1)),
              (std::vector<std::string>{"B - One"}));
}

TEST_F(Search, AnItemOfAnotherWorldUnlocksOnlyThatWorld) {
    load(2);
    // World 1's A holds world 2's key: world 2 opens B, world 1 does not.
    place(worlds[0], "A - One", 52, &worlds[1]);
    search(SearchMode::ACCESSIBLE_LOCATIONS, worlds, {}, -1);
    EXPECT_FALSE(at(worlds[0], "B - One")->hasBeenFound);
    EXPECT_TRUE(at(worlds[1], "B - One")->hasBeenFound);
}

// Every search starts from cleared flags, also on entries the tables gained, or flags set by
// hand, after the search before.
TEST_F(Search, EachSearchClearsEveryFlagOfEveryWorld) {
    load(2);
    const std::vector<Item> items = {worlds[0].getItem("Item 52"), worlds[0].getItem("Item 53")};
    EXPECT_EQ(search(SearchMode::ACCESSIBLE_LOCATIONS, worlds, items, 0).size(), 5u);
    EXPECT_TRUE(at(worlds[0], "C - One")->hasBeenFound);
    EXPECT_TRUE(worlds[0].getArea("C")->isAccessible);
    // Stale marks: a flag set by hand, and an area and a location added to the tables.
    worlds[1].getArea("C")->isAccessible = true;
    at(worlds[1], "C - Two")->hasBeenFound = true;
    for (World& w : worlds) {
        auto area = std::make_unique<Area>();
        area->name = "Unreached";
        area->world = &w;
        area->isAccessible = true;
        w.areaTable.emplace("Unreached", std::move(area));
        auto location = std::make_unique<Location>();
        location->hasBeenFound = true;
        w.locationTable.emplace("Unreached - One", std::move(location));
    }
    const auto flagged = [](std::vector<World>& ws) {
        std::vector<std::string> out;
        for (World& w : ws) {
            for (auto& [name, area] : w.areaTable)
                if (area->isAccessible) out.push_back(std::to_string(w.getWorldId()) + " " + name);
            for (auto& [name, location] : w.locationTable)
                if (location->hasBeenFound) out.push_back(std::to_string(w.getWorldId()) + " " + name);
        }
        return out;
    };
    const auto found = namesOf(search(SearchMode::ACCESSIBLE_LOCATIONS, worlds, {}, -1));
    // The same search on worlds never searched before.
    std::vector<World> fresh(2);
    ASSERT_TRUE(fill_test::loadTiny(fresh, folder.path() / "logic")) << logic_test::lastLogLine();
    EXPECT_EQ(found, namesOf(search(SearchMode::ACCESSIBLE_LOCATIONS, fresh, {}, -1)));
    EXPECT_EQ(flagged(worlds), flagged(fresh));
    EXPECT_FALSE(flagged(fresh).empty());
}

TEST_F(Search, ReachableLocationsKeepsOnlyEmptyAllowedOnes) {
    load(1);
    World& w = worlds[0];
    place(w, "A - One", 3, &w);
    const std::vector<Item> items = {w.getItem("Item 52")};
    const auto reached = reachableLocations(worlds, items, {at(w, "A - One"), at(w, "A - Two"), at(w, "C - One")}, -1);
    EXPECT_EQ(namesOf(reached), (std::vector<std::string>{"A - Two"}));
    // A world id that names no world searches nothing.
    EXPECT_TRUE(search(SearchMode::ACCESSIBLE_LOCATIONS, worlds, items, 5).empty());
}

TEST_F(Search, GameBeatableCountsOneGoalPerWorld) {
    load(2);
    EXPECT_FALSE(gameBeatable(worlds));
    for (auto& w : worlds) at(w, "A - One")->currentItem = w.getItem("Game Beatable");
    EXPECT_TRUE(gameBeatable(worlds));
    std::vector<World> none;
    EXPECT_TRUE(gameBeatable(none));
}

}  // namespace
