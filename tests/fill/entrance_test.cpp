/*
 * Tests how entrances get their data from the shuffle table, how a placement is validated and how
 * a whole shuffle behaves, on a world of one hub and two caves. For each test the fixture writes
 * the logic files into a working folder and loads one world from them; a test that needs a table
 * writes it into the same folder before the call that reads it. Results are read back from the
 * world's entrances, the returned error and the process-wide error log, which is cleared before
 * its text is compared.
 */
#include <gtest/gtest.h>

#include "fill/fill_support.hpp"
#include "logic/entrance_shuffle.hpp"
#include "logic/search.hpp"
#include "utility/error_log.h"
#include "seedgen/random.h"

namespace {

using fill_test::at;

// Root -> Hub; Hub <-> two caves, each with one chest.
const char* kCaves = R"(- Name: "Root"
  Exits:
    "Hub": "Nothing"
- Name: "Hub"
  Island: "Isle 44"
  Locations:
    "Hub - Chest": "Nothing"
  Exits:
    "Cave A": "Nothing"
    "Cave B": "Nothing"
- Name: "Cave A"
  Locations:
    "Cave A - Chest": "Nothing"
  Exits:
    "Hub": "Nothing"
- Name: "Cave B"
  Locations:
    "Cave B - Chest": "Nothing"
  Exits:
    "Hub": "Nothing"
)";

// Forward and Return each hold eight comma-separated fields, beginning with the two area names
// that identify the exit. The first row has irregular input that the stamping test relies on:
// blanks around names, 300 as a room and "x" in place of a number.
const char* kTable = R"(- Type: "CAVE"
  Forward: " Hub , Cave A , s1, 3, 1, s2, 0, 2"
  Return: "Cave A, Hub, s2, 0, 4, s1, 300, x"
  Savewarp: false
- Type: "CAVE"
  Forward: "Hub, Cave B, s1, 3, 2, s3, 0, 1"
  Return: "Cave B, Hub, s3, 0, 1, s1, 3, 6"
)";

class Entrances : public ::testing::Test {
protected:
    // The files must be written before loadTiny reads them. A failed ASSERT here makes GoogleTest
    // skip the test body, so tests can use worlds[0] without checking it. Every chest is then
    // marked as progression.
    void SetUp() override {
        fill_test::writeTinyLogic(folder.path() / "data" / "logic", kCaves,
                                  {{"Hub - Chest", "Misc"}, {"Cave A - Chest", "Misc"}, {"Cave B - Chest", "Misc"}});
        worlds = std::vector<World>(1);
        ASSERT_TRUE(fill_test::loadTiny(worlds, folder.path() / "data" / "logic")) << logic_test::lastLogLine();
        for (auto& [name, location] : worlds[0].locationTable) location->progression = true;
    }
    void writeTable(const std::string& text) {
        logic_fixture::writeFile(folder.path() / "data" / "logic" / "entrance_shuffle_table.yaml", text);
    }
    fill_test::WorkingFolder folder;
    std::vector<World> worlds;
};

TEST_F(Entrances, TableStampsTypesNumbersAndPairs) {
    writeTable(kTable);
    ASSERT_EQ(applyEntranceShuffleTable(&worlds[0]), EntranceShuffleError::NONE);
    Entrance* forward = worlds[0].getEntrance("Hub", "Cave A");
    Entrance* ret = worlds[0].getEntrance("Cave A", "Hub");
    EXPECT_EQ(forward->getEntranceType(), EntranceType::CAVE);
    EXPECT_TRUE(forward->isPrimary());
    EXPECT_EQ(forward->getStageName(), "s1");
    EXPECT_EQ(forward->getRoomNum(), 3);
    // The spawn id is the eighth field, 2, and not the 1 in the fifth.
    EXPECT_EQ(forward->getSpawnId(), 2);
    EXPECT_EQ(ret->getEntranceType(), EntranceType::CAVE_REVERSE);
    EXPECT_FALSE(ret->isPrimary());
    // The room is kept to one byte, so 300 becomes 44, and the "x" after it reads as 0 instead of
    // failing the row.
    EXPECT_EQ(ret->getSpawnRoomNum(), 300 & 0xFF);
    EXPECT_EQ(ret->getSpawnId(), 0);
    EXPECT_TRUE(ret->hasSavewarp());
    EXPECT_FALSE(forward->hasSavewarp());
    EXPECT_EQ(forward->reverseEntrance(), ret);
    EXPECT_EQ(ret->reverseEntrance(), forward);
}

TEST_F(Entrances, BadTableRowsAreRefused) {
    // The first three rows differ in Forward: an exit the world lacks, three fields instead of
    // eight, and a list instead of text. The last text is not valid YAML, yet NONE is expected
    // because this test has not switched entrance shuffling on.
    const std::pair<const char*, EntranceShuffleError> cases[] = {
        {"- Type: \"CAVE\"\n  Forward: \"Hub, Nowhere, s, 0, 0, s, 0, 0\"\n  Return: \", , , , , , , \"\n",
         EntranceShuffleError::BAD_ENTRANCE_SHUFFLE_TABLE_ENTRY},
        {"- Type: \"CAVE\"\n  Forward: \"Hub, Cave A, s\"\n  Return: \", , , , , , , \"\n",
         EntranceShuffleError::BAD_ENTRANCE_SHUFFLE_TABLE_ENTRY},
        {"- Type: \"CAVE\"\n  Forward: [1, 2]\n  Return: \", , , , , , , \"\n",
         EntranceShuffleError::BAD_ENTRANCE_SHUFFLE_TABLE_ENTRY},
        {"not: [valid", EntranceShuffleError::NONE},
    };
    for (const auto& [text, expected] : cases) {
        writeTable(text);
        EXPECT_EQ(applyEntranceShuffleTable(&worlds[0]), expected) << text;
    }
    // An exit the world lacks: the cause names it, the table and the world file.
    writeTable(cases[0].first);
    worlds[0].worldFile = "logic/w.yaml";
    // The loop above has already logged failures, and firstCause must report the one from the next
    // call.
    ErrorLog::getInstance().clearLastErrors();
    EXPECT_EQ(applyEntranceShuffleTable(&worlds[0]), EntranceShuffleError::BAD_ENTRANCE_SHUFFLE_TABLE_ENTRY);
    const std::string cause = ErrorLog::getInstance().firstCause();
    // rfind with position 0 only matches at the start, so this is a prefix test. Prefix and ending
    // are checked apart because the path between them depends on the working folder.
    EXPECT_EQ(cause.rfind("The entrance table \"", 0), 0u) << cause;
    EXPECT_TRUE(cause.ends_with("entrance_shuffle_table.yaml\" names the exit \"Hub -> Nowhere\", which the logic file "
                                "\"logic/w.yaml\" lacks"))
        << cause;
}

// A table with no rows (a file cut to nothing, or one left with only a comment) types no
// entrance: with entrances to shuffle the run fails naming the table, as it does for one that
// cannot be read; without, it changes nothing, as before.
TEST_F(Entrances, ATableWithoutRowsIsRefusedWhenTheSettingsShuffleEntrances) {
    for (const char* text : {"", "# cut short\n", "\n\n"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        writeTable(text);
        // Set anew in each round, since the previous round left the setting at Caves.
        worlds[0].getSettings().randomize_cave_entrances = ShuffleCaveEntrances::Disabled;
        ErrorLog::getInstance().clearLastErrors();
        EXPECT_EQ(applyEntranceShuffleTable(&worlds[0]), EntranceShuffleError::NONE);
        EXPECT_EQ(ErrorLog::getInstance().firstCause(), "");

        worlds[0].getSettings().randomize_cave_entrances = ShuffleCaveEntrances::Caves;
        EXPECT_EQ(applyEntranceShuffleTable(&worlds[0]), EntranceShuffleError::BAD_ENTRANCE_SHUFFLE_TABLE_ENTRY);
        const std::string cause = ErrorLog::getInstance().firstCause();
        EXPECT_EQ(cause.rfind("The entrance table \"", 0), 0u) << cause;
        EXPECT_NE(cause.find("entrance_shuffle_table.yaml\" holds no entrances"), std::string::npos) << cause;
        EXPECT_EQ(worlds[0].getEntrance("Hub", "Cave A")->getEntranceType(), EntranceType::NONE);
    }
}

TEST_F(Entrances, ErrorNamesFollowTheTable) {
    EXPECT_EQ(entranceShuffleErrorName(EntranceShuffleError::NONE), "NONE");
    EXPECT_EQ(entranceShuffleErrorName(EntranceShuffleError::NOT_ENOUGH_SPHERE_ZERO_LOCATIONS),
              "NOT_ENOUGH_SPHERE_ZERO_LOCATIONS");
    EXPECT_EQ(entranceShuffleErrorName(EntranceShuffleError::PLANDOMIZER_ERROR), "PLANDOMIZER_ERROR");
    // 12 matches no named error, so the lookup has to fall back to a fixed text.
    EXPECT_EQ(entranceShuffleErrorName(static_cast<EntranceShuffleError>(12)), "UNKNOWN");
}

TEST_F(Entrances, ValidationNamesTheFailure) {
    EXPECT_EQ(checkEntrancePlacement(worlds, worlds[0].getEntrance("Hub", "Cave A"), {}), EntranceShuffleError::NONE);
    // A cave cut off: its chest can no longer be reached.
    Area* caveB = worlds[0].getEntrance("Hub", "Cave B")->disconnect();
    EXPECT_EQ(checkEntrancePlacement(worlds, nullptr, {}), EntranceShuffleError::ALL_LOCATIONS_NOT_REACHABLE);
    // The area returned by disconnect is joined again; otherwise the unreachable chest in Cave B
    // would still be the reported failure in the next check.
    worlds[0].getEntrance("Hub", "Cave B")->connect(caveB);
    // No progression location reachable from the start.
    for (auto& [name, area] : worlds[0].areaTable) {
        // Every exit into Hub now needs Item 52, including the one from Root, so nothing can be
        // reached at the start. The item is passed to the check as available, which keeps all
        // chests reachable in the end; only the demand for locations open without items fails.
        for (auto& exit : area->exits) {
            if (exit.getConnectedArea() && exit.getConnectedArea()->name == "Hub") exit.getRequirement().type = RequirementType::HAS_ITEM, exit.getRequirement().args = {worlds[0].getItem("Item 52")};
        }
    }
    EXPECT_EQ(checkEntrancePlacement(worlds, worlds[0].getEntrance("Hub", "Cave A"), {worlds[0].getItem("Item 52")}),
              EntranceShuffleError::NOT_ENOUGH_SPHERE_ZERO_LOCATIONS);
}

TEST_F(Entrances, ShuffledCavesStayReachableAndReproduce) {
    writeTable(kTable);
    auto layout = [&](uint64_t seed) {
        // Each call starts from a newly loaded world, because a shuffle rewires the old one.
        // Replacing the vector destroys the earlier entrances, so the layout is returned as
        // strings and not as pointers. The progression flags and the setting belong to the old
        // world too and must be given again.
        worlds = std::vector<World>(1);
        EXPECT_TRUE(fill_test::loadTiny(worlds, folder.path() / "data" / "logic"));
        for (auto& [name, location] : worlds[0].locationTable) location->progression = true;
        worlds[0].getSettings().randomize_cave_entrances = ShuffleCaveEntrances::Caves;
        // Seeded right before the shuffle, so random numbers drawn earlier cannot change the
        // layout.
        seedRng(seed);
        EXPECT_EQ(randomizeEntrances(worlds), EntranceShuffleError::NONE) << logic_test::lastLogLine();
        std::vector<std::string> out;
        for (Entrance* e : worlds[0].reconnectedEntrances(EntranceType::ALL, false)) {
            out.push_back(e->getOriginalName() + " => " + e->getConnectedArea()->name);
        }
        EXPECT_TRUE(allLocationsReachable(worlds, {}, -1));
        return out;
    };
    const auto first = layout(11);
    // Two caves with a way in and a way back each make four entrances.
    EXPECT_EQ(first.size(), 4u);
    // This second call replaces the world again, so the checks below look at the layout it
    // produced.
    EXPECT_EQ(first, layout(11));
    // Coupled: the way back leads to where the way in came from.
    for (Entrance* e : worlds[0].reconnectedEntrances(EntranceType::CAVE, true)) {
        EXPECT_EQ(e->reverseEntrance()->getConnectedArea(), e->getParentArea());
    }
    // The root targets are gone again.
    EXPECT_EQ(worlds[0].getArea("Root")->exits.size(), 1u);
}

TEST_F(Entrances, PlandomizedEntranceTextsAreChecked) {
    writeTable(kTable);
    worlds[0].getSettings().randomize_cave_entrances = ShuffleCaveEntrances::Caves;
    // The key must have the form "Hub -> Cave A", so "to" is refused. The value "Cave B from Hub"
    // is well formed, as the next test shows, and the message therefore quotes the key.
    worlds[0].plandomizer.entranceNames = {{"Hub to Cave A", "Cave B from Hub"}};
    logic_test::clearLog();
    seedRng(1);
    EXPECT_EQ(randomizeEntrances(worlds), EntranceShuffleError::PLANDOMIZER_ERROR);
    EXPECT_EQ(logic_test::lastLogLine(),
              "Plandomizer Error: Entrance plandomizer string \"Hub to Cave A\" is not properly formatted.");
}

TEST_F(Entrances, PlandomizedEntranceIsConnectedAsAsked) {
    writeTable(kTable);
    worlds[0].getSettings().randomize_cave_entrances = ShuffleCaveEntrances::Caves;
    worlds[0].plandomizer.entranceNames = {{"Hub -> Cave A", "Cave B from Hub"}};
    seedRng(1);
    ASSERT_EQ(randomizeEntrances(worlds), EntranceShuffleError::NONE) << logic_test::lastLogLine();
    // Entrances are looked up by their original areas, so the exit is still found as Hub to Cave A
    // although it now leads to Cave B.
    EXPECT_EQ(worlds[0].getEntrance("Hub", "Cave A")->getConnectedArea()->name, "Cave B");
}

}  // namespace
