/*
 * Checks the walks that gather islands, dungeons and hint regions for an area, along with the
 * island name table and the world's entrance queries. The fixture starts with twelve unconnected
 * areas, some of them marked, and each test adds its own links. The walks run backwards, from an
 * area through its incoming entrances, so the order of the link calls decides the order of equally
 * near results.
 */
#include <gtest/gtest.h>

#include "logic/islands.hpp"
#include "logic/vocabulary.hpp"
#include "logic/world_builder.hpp"

namespace {

// Rooms run from 1 to 49 while the name table starts at 0, so room 49 is entry 48. Room 0 doubles
// as the answer for an unknown name.
TEST(Islands, RoomsAndNamesBothWays) {
    EXPECT_EQ(islandNameByRoom(0), "INVALID");
    EXPECT_EQ(islandNameByRoom(50), "INVALID");
    EXPECT_EQ(islandNameByRoom(255), "INVALID");
    EXPECT_EQ(islandNameByRoom(49), std::string(Vocabulary::islandNames()[48]));
    EXPECT_EQ(islandRoomByName(""), 0);
    EXPECT_EQ(islandRoomByName("Nowhere"), 0);
    for (uint8_t k = 1; k <= 49; ++k) EXPECT_EQ(islandRoomByName(islandNameByRoom(k)), k);
}

// A hand-wired graph: the walks only read the marks and the incoming entrances.
class AreaWalks : public ::testing::Test {
protected:
    void SetUp() override {
        logic_test::addAreas(world, {"A", "B", "C", "D", "E", "IslandOne", "IslandTwo", "Tower", "Region", "Dun1",
                                     "Dun2", "Start"});
        area("IslandOne")->island = "Isle 1";
        area("IslandTwo")->island = "Isle 2";
        area("Tower")->hintRegion = std::string(Vocabulary::designatedHintRegion);
        area("Region")->hintRegion = "Some Region";
        area("Dun1")->dungeon = "Alpha Dungeon";
        area("Dun2")->dungeon = "Beta Dungeon";
        // Indexing alone inserts an empty entry, which is enough to make the name a known dungeon.
        world.dungeons["Alpha Dungeon"];
        world.dungeons["Beta Dungeon"];
    }

    Area* area(const std::string& name) { return world.areaTable.at(name).get(); }

    // Adds an exit the way a loaded world has it. setConnectedArea records the original target, by
    // which getEntrance finds the exit later, and connect enters it among the target's incoming
    // entrances, which the walks read.
    void link(const std::string& from, const std::string& to) {
        Area* parent = area(from);
        parent->exits.emplace_back();
        Entrance& e = parent->exits.back();
        e.setParentArea(parent);
        e.setConnectedArea(area(to));
        e.connect(area(to));
    }

    World world;
};

TEST_F(AreaWalks, IslandsNearerFirstAndOnce) {
    link("IslandOne", "A");
    link("IslandTwo", "B");
    link("A", "C");
    link("B", "D");
    link("D", "C");
    link("IslandOne", "B");
    // Isle 1 is two steps back, through A, and Isle 2 three, through D and B. IslandOne also leads
    // to B, but its name is not repeated.
    EXPECT_EQ(area("C")->collectIslands(), (std::list<std::string>{"Isle 1", "Isle 2"}));
    EXPECT_EQ(area("IslandOne")->collectIslands(), std::list<std::string>{"Isle 1"});
    EXPECT_TRUE(area("Region")->collectIslands().empty());
    // An area with the designated hint region answers with the island of room 26, without any
    // link.
    EXPECT_EQ(area("Tower")->collectIslands(), std::list<std::string>{islandNameByRoom(26)});
}

TEST_F(AreaWalks, DungeonsOnlyWithoutIslandsOnTheWay) {
    link("Dun1", "A");
    link("Dun2", "A");
    EXPECT_EQ(area("A")->collectDungeons(), (std::list<std::string>{"Alpha Dungeon", "Beta Dungeon"}));
    link("IslandOne", "A");
    // One island among the incoming paths is enough to empty the list, although both dungeons
    // still lead here.
    EXPECT_TRUE(area("A")->collectDungeons().empty());
    link("Dun1", "IslandTwo");
    EXPECT_TRUE(area("IslandTwo")->collectDungeons().empty()) << "the start area's own island";
}

TEST_F(AreaWalks, HintRegionsNameDungeonsOnlyWhenNothingElseLeadsThere) {
    link("Dun1", "A");
    link("Region", "A");
    // Dun1 leads here too, but a named region suppresses it. B, below, has only dungeons behind it
    // and lists them in link order.
    EXPECT_EQ(area("A")->collectHintRegions(), std::list<std::string>{"Some Region"});
    link("Dun2", "B");
    link("Dun1", "B");
    EXPECT_EQ(area("B")->collectHintRegions(), (std::list<std::string>{"Beta Dungeon", "Alpha Dungeon"}));
    EXPECT_TRUE(area("IslandOne")->collectHintRegions(true).empty());
    EXPECT_EQ(area("IslandOne")->collectHintRegions(false), std::list<std::string>{"Isle 1"});
    area("E")->hintRegion = "Some Region";
    area("E")->island = "Isle 5";
    area("E")->dungeon = "Alpha Dungeon";
    // With the dungeon gone from the world's table, E still lists all three of its own marks:
    // region, island, then dungeon.
    world.dungeons.erase("Alpha Dungeon");
    EXPECT_EQ(area("E")->collectHintRegions(false), (std::list<std::string>{"Some Region", "Isle 5", "Alpha Dungeon"}));
}

// Each area is expanded once, so a dense graph of many paths stays cheap and exact.
TEST_F(AreaWalks, EveryAreaIsExpandedOnce) {
    // Links the four areas to one another in both directions and each to Start, 16 links in all.
    // The walk meets cycles at every step and ends only because it remembers visited areas.
    for (const char* from : {"A", "B", "C", "D"}) {
        for (const char* to : {"A", "B", "C", "D", "Start"}) {
            if (std::string(from) != to) link(from, to);
        }
    }
    link("IslandOne", "A");
    EXPECT_EQ(area("Start")->collectIslands(), std::list<std::string>{"Isle 1"});
}

TEST_F(AreaWalks, EntranceLookupsAndRemoval) {
    link("A", "B");
    link("A", "C");
    Entrance* toB = world.getEntrance("A", "B");
    ASSERT_NE(toB, nullptr);
    // The shuffle reconnects with connect, which leaves the vanilla target alone.
    toB->disconnect();
    toB->connect(area("D"));
    // Still found as A to B although it now leads to D, since the lookup goes by the original
    // target.
    EXPECT_EQ(world.getEntrance("A", "B"), toB);
    EXPECT_TRUE(area("B")->entrances.empty());
    logic_test::clearLog();
    EXPECT_EQ(world.getEntrance("Nowhere", "B"), nullptr);
    EXPECT_EQ(logic_test::lastLogLine(), "ERROR: \"Nowhere\" is not a defined area!");
    EXPECT_EQ(world.getEntrance("A", "E"), nullptr);
    EXPECT_EQ(logic_test::lastLogLine(), "ERROR: A -> E is not a connection!");

    Entrance* toC = world.getEntrance("A", "C");
    toC->setEntranceType(EntranceType::CAVE);
    toC->setAsPrimary();
    // The first exit is toB, because it was linked first.
    area("A")->exits.front().setEntranceType(EntranceType::DOOR);
    EXPECT_EQ(world.entrancesOfTypes(EntranceType::ALL).size(), 2u);
    EXPECT_EQ(world.entrancesOfTypes(EntranceType::ALL, true), std::vector<Entrance*>{toC});
    EXPECT_EQ(world.entrancesOfTypes(EntranceType::CAVE), std::vector<Entrance*>{toC});
    // toB really leads elsewhere by now, but the query goes by the shuffled flag, which no
    // entrance has yet.
    EXPECT_TRUE(world.reconnectedEntrances(EntranceType::ALL).empty());
    toC->setAsShuffled();
    EXPECT_EQ(world.reconnectedEntrances(EntranceType::ALL), std::vector<Entrance*>{toC});
    // toC must not be used after this.
    world.removeEntrance(toC);
    EXPECT_EQ(area("A")->exits.size(), 1u);
}

}  // namespace
