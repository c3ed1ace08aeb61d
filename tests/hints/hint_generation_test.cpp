// Whole generations with the hint step installed, on the miniature data with ten hint givers,
// "Always" and "Sometimes" locations and the fairy's two places added.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "fill/fill_support.hpp"
#include "logic/generation.hpp"
#include "logic/hints.hpp"
#include "hint_dump.h"
#include "seedgen/random.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

using fill_test::writeHintMiniature;

namespace {

Settings everyHint() {
    Settings s = fill_test::miniatureSettings();
    s.scout_hints = s.boat_hints = s.boat_sword_hints = s.bow_hints = s.use_always_hints = true;
    s.clearer_hints = s.hint_importance = true;
    s.scout_goal_hints = false;
    s.path_hints = s.barren_hints = s.item_hints = s.location_hints = 7;
    return s;
}

// Run by the next test in a child process: one generation and its hint dump.
TEST(HintGeneration, ChildDumpsHints) {
    // The variable is the switch: an ordinary run of the tests does not set it and skips this one.
    const char* seed = std::getenv("HINT_TEST_SEED");
    if (seed == nullptr) GTEST_SKIP() << "runs as a child of OneSeedGivesOneDumpAcrossProcesses";
    // Shift the heap so that no address decides anything.
    std::vector<std::unique_ptr<char[]>> ballast;
    const int shift = std::atoi(std::getenv("HINT_TEST_BALLAST") ? std::getenv("HINT_TEST_BALLAST") : "0");
    // The blocks, 16 to 215 bytes each, stay allocated during the whole generation, so later
    // objects get other addresses. An order taken from pointers would then show up as a different
    // dump.
    for (int k = 0; k < shift; ++k) ballast.push_back(std::make_unique<char[]>(static_cast<size_t>(16 + k % 200)));
    writeHintMiniature(std::filesystem::current_path());
    HintNames names;
    names.fairyLocation = logic_fixture::hubChest(3);
    names.fairyFallbackLocation = logic_fixture::hubChest(4);
    setHintNames(names);
    // The names and the placer must be in place before buildWorlds, which runs the hint step as
    // part of the generation.
    installHintPlacer();
    std::vector<World> worlds(2);
    std::vector<Settings> settingsList(2, everyHint());
    // Seeded directly before the build, so that the random choices depend on the seed alone.
    seedRng(std::strtoull(seed, nullptr, 10));
    ASSERT_EQ(buildWorlds(worlds, settingsList), 0) << logic_test::lastLogLine();
    setHintPlacer({});
    // Two dumps without hints could agree without proving anything, so the run must really have
    // placed some.
    ASSERT_FALSE(worlds[0].hintGiverHints.empty());
    ASSERT_FALSE(worlds[1].boatCompanionHints.empty());
    logic_fixture::writeFile("hints.txt", hints_test::dump(worlds, true));
}

TEST(HintGeneration, OneSeedGivesOneDumpAcrossProcesses) {
    ks::test::TempDir a, b, c;
    const auto self = ks::test::self_executable();
    auto runIn = [&](const std::filesystem::path& dir, const char* seed, const char* ballast) {
        ks::test::ChildOptions options;
        // The filter repeats the name of the test above; if one is renamed, the other must follow.
        // Each child works in its own directory, because it writes its data and hints.txt to the
        // current path.
        options.args = {"--gtest_filter=HintGeneration.ChildDumpsHints"};
        options.cwd = dir;
        options.env = {{"HINT_TEST_SEED", seed}, {"HINT_TEST_BALLAST", ballast}};
        options.timeout_seconds = 120;
        const auto r = ks::test::run_child(self, options);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        return fill_test::readText(dir / "hints.txt");
    };
    const std::string first = runIn(a.path(), "77", "0");
    // Two empty dumps would be equal, so that case is ruled out before the comparison.
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, runIn(b.path(), "77", "5000"));
    // Another seed must change the dump, which shows that the text does reflect the random
    // choices.
    EXPECT_NE(first, runIn(c.path(), "78", "0"));
}

}  // namespace
