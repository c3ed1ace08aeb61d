/*
 * Exercises the fill steps on tiny hand-written worlds whose few requirements can be worked out by
 * hand. The fixture writes the logic files into a temporary folder and loads one world; the tests
 * then place items into its locations and judge the result by error code, log lines or a fresh
 * search. Placed items and progression flags stay in the world between calls, so a test that fills
 * twice resets it first. Random order comes from one global engine, which is seeded right before
 * the call under test. The last test compares the major-item decision with a slow reference on
 * freshly loaded worlds.
 */
#include <gtest/gtest.h>

#include "fill/fill_support.hpp"
#include "logic/fill.hpp"
#include "logic/search.hpp"
#include "seedgen/random.h"

namespace {

using fill_test::at;

// Root -> Hub with eight free chests, and a gated room of three chests behind Item 52.
const char* kHubWorld = R"(- Name: "Root"
  Exits:
    "Hub": "Nothing"
- Name: "Hub"
  Island: "Isle 44"
  Locations:
    "Hub - 1": "Nothing"
    "Hub - 2": "Nothing"
    "Hub - 3": "Nothing"
    "Hub - 4": "Nothing"
    "Hub - 5": "Nothing"
    "Hub - 6": "Nothing"
    "Hub - 7": "Nothing"
    "Hub - 8": "Nothing"
  Exits:
    "Room": "Item_52"
- Name: "Room"
  Locations:
    "Room - 1": "Item_53"
    "Room - 2": "Nothing"
    "Room - 3": "Nothing"
)";

// Engine outputs an operation consumed.
template <typename F>
int drawsOf(F&& operation) {
    // The count comes from comparing engine states, not from hooking the draws: a copy taken
    // before the operation is stepped forward until it equals the global engine. An operation that
    // draws nothing matches at n = 0.
    seedRng(99);
    const auto before = getRNG();
    operation();
    auto replay = before;
    for (int n = 0; n < 100000; ++n) {
        if (replay == getRNG()) return n;
        replay();
    }
    // No match within 100000 steps, for instance because the operation reseeded the engine. -1
    // can't be mistaken for a real count, so a test expecting 0 fails.
    return -1;
}

// One loaded world per test. The vector is given its single element in SetUp and must not grow
// afterwards, since the tests hold Location pointers into that world.
class Fill : public ::testing::Test {
protected:
    void SetUp() override {
        // These names must match the ones in kHubWorld: eight hub chests and three room chests,
        // eleven locations in all.
        std::vector<std::pair<std::string, std::string>> locations;
        for (int i = 1; i <= 8; ++i) locations.emplace_back("Hub - " + std::to_string(i), "Misc");
        for (int i = 1; i <= 3; ++i) locations.emplace_back("Room - " + std::to_string(i), "Misc");
        fill_test::writeTinyLogic(folder.path() / "logic", kHubWorld, locations);
        worlds = std::vector<World>(1);
        // A fatal failure in SetUp keeps the test body from running, so no test works on a
        // half-loaded world.
        ASSERT_TRUE(fill_test::loadTiny(worlds, folder.path() / "logic")) << logic_test::lastLogLine();
    }
    World& w() { return worlds[0]; }
    // Goes from number to name to item, so 52 gives the item that the log calls "Item 52" and the
    // world file writes as Item_52.
    Item item(int id) { return w().getItem(gameItemToName(static_cast<GameItem>(id))); }
    std::vector<Location*> all() { return w().getLocations(); }
    std::vector<Location*> room() { return {at(w(), "Room - 1"), at(w(), "Room - 2"), at(w(), "Room - 3")}; }

    // Declared before the worlds, so it is destroyed after them; its destructor also restores the
    // previous current directory.
    fill_test::WorkingFolder folder;
    std::vector<World> worlds;
};

TEST_F(Fill, EmptyItemListPlacesNothingAndDrawsNothing) {
    std::vector<Item> none;
    // Starts on a value other than the expected one, so the check below fails if the call never
    // assigns a result.
    FillError r = FillError::COULD_NOT_PLACE_ITEM;
    EXPECT_EQ(drawsOf([&] { r = assumedFill(worlds, none, {}, {}, -1); }), 0);
    EXPECT_EQ(r, FillError::NONE);
}

TEST_F(Fill, MoreItemsThanLocationsFailsBeforeAnyDraw) {
    // Four items against the three room chests. The count is compared before anything is shuffled,
    // hence zero draws.
    std::vector<Item> items(4, item(52));
    std::vector<Location*> locations = room();
    FillError r = FillError::NONE;
    EXPECT_EQ(drawsOf([&] { r = assumedFill(worlds, items, {}, locations, -1); }), 0);
    EXPECT_EQ(r, FillError::MORE_ITEMS_THAN_LOCATIONS);
    // randomFill counts only the empty locations.
    at(w(), "Room - 1")->currentItem = item(60);
    // Room - 1 is now occupied, which leaves two empty chests for three items although the list
    // still names three locations.
    std::vector<Item> three(3, item(60));
    EXPECT_EQ(drawsOf([&] { r = randomFill(three, locations); }), 0);
    EXPECT_EQ(r, FillError::MORE_ITEMS_THAN_LOCATIONS);
}

TEST_F(Fill, AssumedFillKeepsKeysReachable) {
    // The key to the room and the room's own key: neither may lock itself away.
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        // The seeds share one world, so the placements of the previous seed have to go first;
        // otherwise old keys would still open the room.
        resetPlacedItems(worlds);
        seedRng(seed);
        std::vector<Item> items = {item(52), item(53)};
        ASSERT_EQ(assumedFill(worlds, items, {}, all(), -1), FillError::NONE);
        EXPECT_TRUE(items.empty());
        // The search gets no extra items, so it has only what lies in reachable chests. All eleven
        // are found only if both keys are well placed: Item 52 inside the room would leave 8, and
        // Item 53 inside Room - 1 would leave 10.
        const auto found = search(SearchMode::ACCESSIBLE_LOCATIONS, worlds, {}, -1);
        EXPECT_EQ(found.size(), 11u) << "seed " << seed;
    }
}

TEST_F(Fill, SameSeedSamePlacement) {
    // Both runs must start from the same state: an empty world, the same seed and a new item list,
    // because a successful fill empties the list it is given.
    auto run = [&] {
        resetPlacedItems(worlds);
        seedRng(5);
        std::vector<Item> items = {item(52), item(53), item(60), item(61)};
        EXPECT_EQ(assumedFill(worlds, items, {}, all(), -1), FillError::NONE);
        std::vector<std::string> out;
        for (Location* l : all()) out.push_back(l->currentItem.getName());
        return out;
    };
    EXPECT_EQ(run(), run());
}

TEST_F(Fill, UnreachableCandidatesGiveTheExpansionResults) {
    // Only the locked room is allowed and nothing opens it: no sweep can place the item.
    std::vector<Item> items = {item(60)};
    // Item 52 is neither in the list nor in a chest, so the exit from the hub to the room stays
    // shut.
    seedRng(3);
    EXPECT_EQ(assumedFill(worlds, items, {}, room(), -1), FillError::COULD_NOT_PLACE_ITEM);
    // The item that found no place is still in the caller's list after the failure.
    EXPECT_EQ(items.size(), 1u);
    std::vector<Item> pool = {item(60)};
    EXPECT_EQ(expandSphereZero(worlds, pool, room(), 3), FillError::NO_REACHABLE_LOCATIONS);
    // Three reachable allowed locations: nothing to do.
    EXPECT_EQ(expandSphereZero(worlds, pool, all(), 3), FillError::NONE);
}

TEST_F(Fill, ExpansionOpensTheRoomWithTheKey) {
    // One reachable hub chest is allowed: the expansion must put the key there.
    std::vector<Location*> allowed = room();
    // Of the four allowed chests only this one is reachable at the start, one short of the two
    // asked for. Item 52 here opens the room and with it Room - 2 and Room - 3, while Item 60
    // opens nothing.
    allowed.push_back(at(w(), "Hub - 1"));
    // The first entry after the shuffle is never tried alone, so the key comes twice.
    std::vector<Item> pool = {item(60), item(52), item(52)};
    seedRng(8);
    EXPECT_EQ(expandSphereZero(worlds, pool, allowed, 2), FillError::NONE);
    EXPECT_EQ(at(w(), "Hub - 1")->currentItem, item(52));
    // Only the key that was placed leaves the pool: three entries become two.
    EXPECT_EQ(pool.size(), 2u);
}

TEST_F(Fill, JunkFillUsesFillersThenRandomJunk) {
    // Two pool items for eleven empty chests, so at least nine of the chests have to be filled
    // with junk that is not in the pool.
    std::vector<Item> pool = {item(3), item(4)};
    std::vector<Location*> locations = all();
    seedRng(2);
    ASSERT_EQ(fillJunk(pool, locations), FillError::NONE);
    int empty = 0;
    // INVALID is the id of a location that holds nothing; the comparison adds one for each chest
    // still empty.
    for (Location* l : all()) empty += l->currentItem.getGameItemId() == GameItem::INVALID;
    EXPECT_EQ(empty, 0);
}

TEST_F(Fill, ProgressionShortageIsReportedWithItsLines) {
    // Two keys are needed for the room's chests; a single progression location cannot take both.
    w().itemPool = {item(52), item(53)};
    at(w(), "Room - 2")->progression = true;
    at(w(), "Room - 1")->progression = true;
    // The log is compared as a whole further down, so the first, passing check must not write a
    // line either.
    logic_test::clearLog();
    seedRng(1);
    EXPECT_EQ(checkProgressionLocations(worlds), FillError::NONE);
    // Taking one flag away leaves one progression location for two major items, which are the
    // numbers in the expected lines.
    at(w(), "Room - 2")->progression = false;
    EXPECT_EQ(checkProgressionLocations(worlds), FillError::NOT_ENOUGH_PROGRESSION_LOCATIONS);
    EXPECT_EQ(logic_test::loggedLines(),
              (std::vector<std::string>{"Major Items: 2", "Available Progression Locations: 1",
                                        "Please select more places for progress items to appear."}));
}

TEST_F(Fill, FillWorldsReportsAnUnbeatableWorld) {
    // No goal item anywhere: everything is placed, but the world cannot be beaten.
    w().itemPool = {item(52), item(53)};
    at(w(), "Hub - 1")->progression = true;
    at(w(), "Room - 2")->progression = true;
    logic_test::clearLog();
    seedRng(4);
    EXPECT_EQ(fillWorlds(worlds), FillError::GAME_NOT_BEATABLE);
    EXPECT_NE(logic_test::lastLogLine().find("GAME_NOT_BEATABLE"), std::string::npos);
    // The first fill left items in the chests although it reported failure, so they are cleared
    // before the goal is put in by hand.
    resetPlacedItems(worlds);
    at(w(), "Hub - 8")->currentItem = w().getItem("Game Beatable");
    // This flag is what makes resetPlacedItems leave the goal in place; the checks at the end rely
    // on it.
    at(w(), "Hub - 8")->hasKnownVanillaItem = true;
    EXPECT_EQ(fillWorlds(worlds), FillError::NONE);
    resetPlacedItems(worlds);
    // The fixed goal survives the reset; everything else is empty again.
    EXPECT_EQ(at(w(), "Hub - 8")->currentItem.getGameItemId(), GameItem::GAME_BEATABLE);
    EXPECT_EQ(at(w(), "Hub - 1")->currentItem.getGameItemId(), GameItem::INVALID);
}

TEST_F(Fill, PlandomizedMajorItemOutsideProgressionIsRefused) {
    w().itemPool = {item(52), item(53)};
    at(w(), "Room - 1")->progression = true;
    at(w(), "Room - 2")->progression = true;
    // With the goal in place and two progression locations for the two pool items, neither an
    // unbeatable world nor a shortage accounts for the error.
    at(w(), "Hub - 8")->currentItem = w().getItem("Game Beatable");
    at(w(), "Hub - 8")->hasKnownVanillaItem = true;
    // Hub - 3 has no progression flag, and Item 52 is major because it alone opens the room.
    w().plandomizer.locations.emplace(at(w(), "Hub - 3"), item(52));
    logic_test::clearLog();
    seedRng(4);
    EXPECT_EQ(fillWorlds(worlds), FillError::PLANDOMIZED_MAJOR_ITEM);
    EXPECT_EQ(logic_test::loggedLines(),
              (std::vector<std::string>{"Attempted to plandomize major item \"Item 52\" in non-progress location \"Hub - 3\"",
                                        "Plandomizing major items in non-progress locations is not allowed."}));
}

}  // namespace

namespace {

// A hub whose chests need single items, one of two, and two of one; a room behind one key.
const char* kGatedWorld = R"yaml(- Name: "Root"
  Exits:
    "Hub": "Nothing"
- Name: "Hub"
  Island: "Isle 44"
  Locations:
    "Hub - 1": "Nothing"
    "Hub - 2": "Item_54"
    "Hub - 3": "Item_55 or Item_56"
  Exits:
    "Room": "Item_52"
- Name: "Room"
  Locations:
    "Room - 1": "Item_53"
    "Room - 2": "count(2,_Item_57)"
    "Room - 3": "Nothing"
)yaml";

// The major-item checks as one search of every world per candidate: the answers the
// faster checks must reproduce, in the same order, leaving the same flags.
void referenceMajorItems(std::vector<World>& worlds, std::vector<Item>& pool, const std::vector<Location*>& locations) {
    // Only progression locations count as targets; an item needed solely for other locations does
    // not become major.
    std::vector<Location*> targets;
    for (Location* location : locations) {
        if (location->progression) targets.push_back(location);
    }
    // The candidates point into the pool and into the locations themselves, so the pool must not
    // be resized while they are in use. Their order before the shuffle matters too: the same seed
    // gives the same shuffled order only for lists built alike.
    std::vector<Item*> candidates;
    for (auto& item : pool) candidates.push_back(&item);
    for (auto& world : worlds) {
        for (Location* location : world.getProgressionLocations()) {
            if (location->currentItem.getGameItemId() != GameItem::INVALID) candidates.push_back(&location->currentItem);
        }
    }
    // The order decides between interchangeable items. Hub - 3 takes Item 55 or Item 56: if 55 is
    // tried first, 56 still opens the chest and 55 is dropped; trying 56 afterwards closes it, so
    // 56 becomes major.
    seededShuffle(candidates);
    for (Item* item : candidates) {
        if (item->isJunkItem()) continue;
        const GameItem id = item->getGameItemId();
        // Blanks the item in place, so the search below runs without it. If all targets are still
        // reachable it stays blank for the later candidates; otherwise its id is put back.
        item->setGameItemId(GameItem::NOTHING);
        if (locationsReachable(worlds, pool, targets, -1)) {
            item->setStashedId(id);
        } else {
            item->setAsMajorItem();
            item->setGameItemId(id);
        }
    }
    // Ids return only after the last decision. Restored earlier, a dropped Item 55 would open Hub
    // - 3 again while 56 is tried, and neither would be marked major.
    for (Item* item : candidates) {
        if (item->getGameItemId() == GameItem::NOTHING) item->restoreStashedId();
    }
}

// One set-up for the comparison. The pools are indexed by world number, so there must be at least
// as many of them as worlds.
struct MajorItemsCase {
    const char* name;
    size_t worlds;
    // Pool item ids of each world.
    std::vector<std::vector<int>> pools;
    // Placed items: location's world, location, item's world, item id.
    std::vector<std::tuple<int, const char*, int, int>> placed;
};

// Everything the checks decide or leave behind, as text.
std::vector<std::string> majorItemsOutcome(std::vector<World>& worlds, const std::vector<Item>& pool) {
    // Ids are written along with the major marks, so an item left blank by a missing restore shows
    // up as a difference.
    std::vector<std::string> out;
    for (const auto& item : pool)
        out.push_back(std::to_string(item.getWorldId()) + ":" + std::to_string(static_cast<int>(item.getGameItemId())) +
                      (item.isMajorItem() ? " major" : ""));
    for (auto& world : worlds) {
        // The found and open marks left by the last search are compared too, not just the item
        // decisions.
        for (auto& [name, location] : world.locationTable)
            out.push_back(std::to_string(world.getWorldId()) + " " + name + " " +
                          std::to_string(static_cast<int>(location->currentItem.getGameItemId())) +
                          (location->currentItem.isMajorItem() ? " major" : "") +
                          (location->hasBeenFound ? " found" : ""));
        for (auto& [name, area] : world.areaTable)
            out.push_back(std::to_string(world.getWorldId()) + " " + name + (area->isAccessible ? " open" : ""));
    }
    return out;
}

}  // namespace

TEST(MajorItems, SameDecisionsAndFlagsAsOneSearchOfEveryWorld) {
    // The full pool leaves room for choice: both 55 and 56 for Hub - 3, and three copies of 57
    // where Room - 2 needs two. The others remove the choice or a key: without 56 and the third 57
    // nothing can be spared there, without 52 the room stays shut, and without 53 Room - 1 does.
    const std::vector<int> full = {52, 53, 54, 55, 56, 57, 57, 57, 60, 61};
    const std::vector<int> noSecondChoice = {52, 53, 54, 55, 57, 57, 60};
    const std::vector<int> noRoomKey = {53, 54, 55, 56, 57, 57};
    const std::vector<int> noKey53 = {52, 54, 55, 56, 57, 57};
    // In the unreachable case the targets of all worlds are tested together, so the missing key of
    // world 1 makes each non-junk item major, in worlds 0 and 2 as well.
    const std::vector<MajorItemsCase> cases = {
        {"one world", 1, {full}, {}},
        {"independent worlds", 3, {full, noSecondChoice, full}, {}},
        {"own placed items", 2, {full, noSecondChoice}, {{0, "Hub - 1", 0, 54}, {1, "Room - 3", 1, 53}}},
        // World 1's room key lies in world 0: the worlds are searched together.
        {"key in another world", 2, {full, noRoomKey}, {{0, "Hub - 1", 1, 52}}},
        // World 1 cannot reach its room's first chest: every check fails.
        {"one world unreachable", 3, {full, noKey53, full}, {}},
    };
    fill_test::WorkingFolder folder;
    std::vector<std::pair<std::string, std::string>> locations;
    for (const char* name : {"Hub - 1", "Hub - 2", "Hub - 3", "Room - 1", "Room - 2", "Room - 3"})
        locations.emplace_back(name, "Misc");
    fill_test::writeTinyLogic(folder.path() / "logic", kGatedWorld, locations);
    for (const auto& c : cases) {
        for (uint64_t seed : {1u, 2u, 3u, 4u, 5u}) {
            std::vector<std::vector<std::string>> outcomes;
            for (int reference = 0; reference < 2; ++reference) {
                // Both passes load new worlds, because the checks change item marks and search
                // flags that would carry over into the other pass.
                std::vector<World> worlds(c.worlds);
                ASSERT_TRUE(fill_test::loadTiny(worlds, folder.path() / "logic")) << logic_test::lastLogLine();
                auto item = [&](int world, int id) {
                    return worlds[static_cast<size_t>(world)].getItem(gameItemToName(static_cast<GameItem>(id)));
                };
                std::vector<Item> pool;
                std::vector<Location*> all;
                for (size_t w = 0; w < c.worlds; ++w) {
                    for (int id : c.pools[w]) pool.push_back(item(static_cast<int>(w), id));
                    for (Location* l : worlds[w].getLocations()) {
                        // With all six chests of a world flagged, they are all targets, and items
                        // placed in them become candidates next to the pool.
                        l->progression = true;
                        all.push_back(l);
                    }
                }
                for (const auto& [world, name, owner, id] : c.placed)
                    at(worlds[static_cast<size_t>(world)], name)->currentItem = item(owner, id);
                // Seeded after the set-up and directly before the check, so both versions shuffle
                // from the same engine state.
                seedRng(seed);
                if (reference) referenceMajorItems(worlds, pool, all);
                else determineMajorItems(worlds, pool, all);
                outcomes.push_back(majorItemsOutcome(worlds, pool));
            }
            // Index 0 holds the outcome of determineMajorItems, index 1 that of the reference.
            EXPECT_EQ(outcomes[0], outcomes[1]) << c.name << ", seed " << seed;
        }
    }
}
