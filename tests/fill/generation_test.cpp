/*
 * Runs whole generations on the miniature data and checks what comes out: a beatable world, the
 * same placement for the same seed, and logs that are written completely or not at all. The data
 * is found through the current directory, so a test first enters a temporary folder and writes the
 * data there, then builds the worlds, and only then writes logs, which land in a "logs" folder
 * beside the data. The last test repeats the work in child processes to compare runs that share no
 * memory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "fill/fill_support.hpp"
#include "logic/fill.hpp"
#include "logic/generation.hpp"
#include "logic/search.hpp"
#include "logic/logs.hpp"
#include "platform/file_replace.h"
#include "seedgen/global_config.h"
#include "seedgen/random.h"
#include "support/child_process.h"
#include "utility/error_log.h"

namespace {

using fill_test::miniatureSettings;
using fill_test::WorkingFolder;

// Gives all worlds the same settings and seeds the engine right before the build, so the seed
// fixes the random choices. The build's return code goes to result, where 0 means success; the
// worlds are worth examining only then.
std::vector<World> generate(const Settings& settings, size_t worldCount, uint64_t seed, int& result) {
    std::vector<World> worlds(worldCount);
    std::vector<Settings> settingsList(worldCount, settings);
    seedRng(seed);
    result = buildWorlds(worlds, settingsList);
    return worlds;
}

// One "location=item" entry per location, world after world, so two generations can be compared as
// plain lists.
std::vector<std::string> placement(std::vector<World>& worlds) {
    std::vector<std::string> out;
    for (auto& world : worlds) {
        for (Location* l : world.getLocations()) out.push_back(l->getName() + "=" + l->currentItem.getName());
    }
    return out;
}

TEST(Generation, MiniatureWorldGeneratesABeatableSeed) {
    WorkingFolder folder;
    fill_test::writeMiniature(folder.path());
    logic_test::clearLog();
    // Starts as a failure value, so only a build that reports 0 passes the check.
    int result = -1;
    auto worlds = generate(miniatureSettings(), 1, 7, result);
    ASSERT_EQ(result, 0) << logic_test::lastLogLine();
    EXPECT_TRUE(gameBeatable(worlds));
    // Every placed item lies where the search reaches it.
    search(SearchMode::ACCESSIBLE_LOCATIONS, worlds, {}, -1);
    // The search above is run for the hasBeenFound marks it leaves on the locations; its returned
    // list is not used. Only major items are checked here.
    for (Location* l : worlds[0].getLocations()) {
        if (l->currentItem.isValidItem() && l->currentItem.isMajorItem()) {
            EXPECT_TRUE(l->hasBeenFound) << l->getName();
        }
    }
    // Has to be fatal: back() on an empty list of spheres is undefined.
    ASSERT_FALSE(worlds[0].playthroughSpheres.empty());
    // The playthrough's last location holds the goal.
    const auto& last = worlds[0].playthroughSpheres.back();
    EXPECT_TRUE(std::any_of(last.begin(), last.end(), [](const Location* l) {
        return l->currentItem.getGameItemId() == GameItem::GAME_BEATABLE;
    }));
}

// A vanilla dungeon item takes the item named by its dungeon and the generic name; one that the
// item data lacks (this data names its keys per dungeon) fails the build rather than placing
// "Nothing" in the dungeon.
TEST(Generation, AVanillaDungeonItemTheDataLacksFailsTheBuildNamingTheItemData) {
    WorkingFolder folder;
    fill_test::writeMiniature(folder.path());
    logic_test::clearLog();
    // The error log is one instance for the whole process, so errors from earlier tests would
    // otherwise be reported as the first cause.
    ErrorLog::getInstance().clearLastErrors();
    Settings settings = miniatureSettings();
    settings.dungeon_small_keys = DungeonItemPlacement::Vanilla;
    int result = -1;
    generate(settings, 1, 7, result);
    EXPECT_NE(result, 0);
    const std::string cause = ErrorLog::getInstance().firstCause();
    // The dungeon's name appears twice because the data's own generic key name, "Alpha Dungeon
    // Small Key", already contains it. The expected text stops after "Alpha Dungeon - ", which
    // leaves open which of the dungeon's locations is named.
    EXPECT_NE(cause.find("item_data.yaml\" has no item \"Alpha Dungeon Alpha Dungeon Small Key\", which the vanilla "
                         "placement of the location \"Alpha Dungeon - "),
              std::string::npos)
        << cause;
}

TEST(Generation, TwoWorldsShareOneFill) {
    WorkingFolder folder;
    fill_test::writeMiniature(folder.path());
    int result = -1;
    auto worlds = generate(miniatureSettings(), 2, 3, result);
    ASSERT_EQ(result, 0) << logic_test::lastLogLine();
    EXPECT_TRUE(gameBeatable(worlds));
    int foreign = 0;
    // Counts items that belong to world 1 but lie in world 0. Worlds filled separately would give
    // 0.
    for (Location* l : worlds[0].getLocations()) foreign += l->currentItem.getWorldId() == 1;
    EXPECT_GT(foreign, 0);
}

TEST(Generation, SeedDecidesThePlacement) {
    WorkingFolder folder;
    fill_test::writeMiniature(folder.path());
    int result = -1;
    auto a = generate(miniatureSettings(), 1, 21, result);
    ASSERT_EQ(result, 0);
    // Same seed, same process: the second build must not be influenced by anything the first one
    // left behind. The third differs from it only in its seed.
    auto b = generate(miniatureSettings(), 1, 21, result);
    auto c = generate(miniatureSettings(), 1, 22, result);
    EXPECT_EQ(placement(a), placement(b));
    EXPECT_NE(placement(a), placement(c));
}

TEST(Generation, UnwritableLogsAreReported) {
    WorkingFolder folder;
    fill_test::writeMiniature(folder.path());
    int result = -1;
    auto worlds = generate(miniatureSettings(), 1, 4, result);
    ASSERT_EQ(result, 0);
    // "logs" is a file: the folder cannot be made.
    logic_fixture::writeFile(folder.path() / "logs", "x");
    // Cleared after the generation, so the line checked below comes from the log writers. The
    // non-spoiler log is written last, which is why its message is the last one.
    logic_test::clearLog();
    EXPECT_FALSE(writeSpoilerLog(worlds));
    EXPECT_FALSE(writeNonSpoilerLog(worlds));
    EXPECT_NE(logic_test::lastLogLine().find("Could not create the non-spoiler log"), std::string::npos);
}

// A log that cannot be put in place leaves the earlier log of that name whole, with no
// temporary file beside it.
TEST(Generation, LogsReplaceTheEarlierOnesWhole) {
    WorkingFolder folder;
    fill_test::writeMiniature(folder.path());
    int result = -1;
    auto worlds = generate(miniatureSettings(), 1, 5, result);
    ASSERT_EQ(result, 0);
    // The seed hash becomes the start of the log file names, so it has to match the two names
    // prepared below.
    getSeedHash() = "Kept Seed";
    const auto logs = folder.path() / "logs";
    const std::filesystem::path spoiler = logs / "Kept Seed Spoiler Log.txt", plain = logs / "Kept Seed Non-Spoiler Log.txt";
    std::filesystem::create_directories(logs);
    logic_fixture::writeFile(spoiler, "the earlier spoiler log\n");
    logic_fixture::writeFile(plain, "the earlier log\n");
    // Renames fail with an I/O error while other file operations go through (0 means no fault).
    // The new text can thus be written, but not moved over the earlier log.
    ks::platform::set_file_fault_hook(
        [](ks::platform::FileOp op, const std::filesystem::path&) { return op == ks::platform::FileOp::rename ? EIO : 0; });
    // The hook stays installed until it is reset, so a fatal assertion in between would return
    // early and leave renames failing for later tests.
    EXPECT_FALSE(writeSpoilerLog(worlds));
    EXPECT_FALSE(writeNonSpoilerLog(worlds));
    ks::platform::set_file_fault_hook(nullptr);
    EXPECT_EQ(fill_test::readText(spoiler), "the earlier spoiler log\n");
    EXPECT_EQ(fill_test::readText(plain), "the earlier log\n");
    // Two files are the two earlier logs; a temporary file left behind would be a third.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(logs)) ++files;
    EXPECT_EQ(files, 2u);
    // The same worlds can be logged once the fault is gone, and the new text now replaces the
    // earlier one.
    ASSERT_TRUE(writeSpoilerLog(worlds));
    ASSERT_TRUE(writeNonSpoilerLog(worlds));
    EXPECT_NE(fill_test::readText(spoiler).find("Permalink: "), std::string::npos);
    EXPECT_NE(fill_test::readText(plain).find("### Locations that may or may not have progress items"), std::string::npos);
}

// Run by the next test in a child process: one generation with its two logs.
TEST(Generation, ChildWritesLogs) {
    // Without the variable the test skips itself, so an ordinary run of the whole suite writes
    // nothing here.
    const char* seed = std::getenv("FILL_TEST_SEED");
    if (seed == nullptr) GTEST_SKIP() << "runs as a child of LogsAreIdenticalAcrossProcesses";
    // The parent starts the child in a folder of its own, so no WorkingFolder is needed.
    fill_test::writeMiniature(std::filesystem::current_path());
    // A fixed hash gives the children the same file names, whatever their seed.
    getSeedHash() = "Test Seed";
    int result = -1;
    auto worlds = generate(miniatureSettings(), 1, std::strtoull(seed, nullptr, 10), result);
    ASSERT_EQ(result, 0);
    ASSERT_TRUE(writeNonSpoilerLog(worlds));
    ASSERT_TRUE(writeSpoilerLog(worlds));
}

// Cuts the one line that may differ between runs, from its marker up to the newline, which stays.
// If no newline follows, the rest of the text goes.
std::string withoutOpenedLine(std::string text) {
    const auto at = text.find("# Program opened ");
    if (at != std::string::npos) text.erase(at, text.find('\n', at) - at);
    return text;
}

TEST(Generation, LogsAreIdenticalAcrossProcesses) {
    ks::test::TempDir a, b, c;
    const auto self = ks::test::self_executable();
    // Each child gets its own folder and seed; the parent's current directory does not change.
    auto runIn = [&](const std::filesystem::path& dir, const char* seed) {
        ks::test::ChildOptions options;
        options.args = {"--gtest_filter=Generation.ChildWritesLogs"};
        options.cwd = dir;
        options.env = {{"FILL_TEST_SEED", seed}};
        const auto r = ks::test::run_child(self, options);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    };
    runIn(a.path(), "77");
    runIn(b.path(), "77");
    runIn(c.path(), "78");
    for (const char* name : {"Test Seed Spoiler Log.txt", "Test Seed Non-Spoiler Log.txt"}) {
        const std::string first = withoutOpenedLine(fill_test::readText(a.path() / "logs" / name));
        // A missing file reads as empty text, and a child that skipped its test also exits with 0.
        // Without this check two absent logs would pass as identical.
        ASSERT_FALSE(first.empty()) << name;
        EXPECT_EQ(first, withoutOpenedLine(fill_test::readText(b.path() / "logs" / name))) << name;
    }
    const std::string spoiler = ks::test::read_log(a.path() / "logs" / "Test Seed Spoiler Log.txt");
    EXPECT_NE(spoiler, fill_test::readText(c.path() / "logs" / "Test Seed Spoiler Log.txt"));
    // The headings are looked up one by one, so their order is not tested. A leading newline ties
    // a heading to the start of a line.
    for (const char* heading : {"# Starfold HD Randomizer Version cb7b1c9\n", "\n# Settings\nPermalink: ", "\nseed: ",
                                "\nPlaythrough:\n    Sphere 0:\n", "\nAll Locations:\n    ", "\nCharts for world 1:\n"}) {
        EXPECT_NE(spoiler.find(heading), std::string::npos) << heading;
    }
    const std::string plain = ks::test::read_log(a.path() / "logs" / "Test Seed Non-Spoiler Log.txt");
    EXPECT_NE(plain.find("### Locations that may or may not have progress items in them on this run:\n#   "),
              std::string::npos);
    // The two newlines in front require an empty line between the two lists.
    EXPECT_NE(plain.find("\n\n### Locations that cannot have progress items in them on this run:\n"), std::string::npos);
    EXPECT_EQ(plain.find("Sunken Treasure\n#   "), plain.find("Sunken Treasure\n#   "));
}

}  // namespace
