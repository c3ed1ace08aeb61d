// One single-world seed of the game's size with every hint kind on (counts 7) against the same
// seed with hints off, the hint step's own time and searches, and the replacement table per
// world. Reference: BM_SeedHintsOff, the same generation without hints.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "fill/game_sized_world.hpp"
#include "logic/generation.hpp"
#include "logic/hints.hpp"
#include "logic/search.hpp"
#include "seedgen/random.h"
#include "text_replacements/text_replacements.h"

namespace {

// The game-sized world with ten hint givers beside the goal.
void writeWorld(const std::filesystem::path& folder) {
    // The givers are spliced in as text, so both files are read back after writeGameSized and then
    // written again in full. A giver needs an entry in each under the same name: the access rule
    // below its area, and the record that carries its category.
    fill_test::writeGameSized(folder);
    const auto logic = folder / "data" / "logic";
    std::string world = fill_test::readText(logic / "world.yaml");
    std::string locations = fill_test::readText(logic / "location_data.yaml");
    std::string accesses;
    for (int n = 1; n <= 10; ++n) {
        const std::string name = "Hint Giver " + std::to_string(n);
        accesses += "    \"" + name + "\": \"Nothing\"\n";
        locations += "- Names: {English: \"" + name + "\", Spanish: \"" + name + "\", French: \"" + name +
                     "\"}\n  Category: [\"Hint Giver\"]\n  Type: \"Chest\"\n  Path: \"content/Stage/Room.szs\"\n"
                     "  Offsets: [16, 32]\n  Original Item: \"Nothing\"\n  Hint Priority: \"Standard\"\n";
    }
    // These two header lines must occur in world.yaml exactly as spelled, indentation included.
    // Their position plus their length is the offset at which the giver lines go in, ahead of the
    // area's own locations.
    const std::string goalArea = "- Name: \"Goal Area\"\n  Locations:\n";
    world.insert(world.find(goalArea) + goalArea.size(), accesses);
    logic_fixture::writeFile(logic / "world.yaml", world);
    logic_fixture::writeFile(logic / "location_data.yaml", locations);
}

// The two runs differ only in the hint switches and the four counts, so the gap between their
// times is the cost of the hints. Goal hints stay off in both.
Settings seedSettings(bool hints) {
    Settings s = fill_test::miniatureSettings();
    s.progression_dungeons = ProgressionDungeons::Disabled;
    s.scout_hints = s.boat_hints = s.boat_sword_hints = s.bow_hints = s.use_always_hints = hints;
    s.scout_goal_hints = false;
    s.clearer_hints = s.hint_importance = hints;
    const uint8_t count = hints ? 7 : 0;
    s.path_hints = s.barren_hints = s.item_hints = s.location_hints = count;
    return s;
}

// Totals over all iterations of one run; runSeed divides them by the number of finished seeds.
struct Measured {
    double hintSeconds = 0;
    uint64_t hintSearches = 0;
};

void runSeed(benchmark::State& state, bool hints) {
    fill_test::WorkingFolder folder;
    writeWorld(folder.path());
    HintNames names;
    names.fairyFallbackLocation = std::string(Vocabulary::finalGoalLocation);
    setHintNames(names);
    Measured measured;
    // The placer wraps placeHints in a clock and a search counter and passes its result on
    // unchanged. It holds a reference to the local measured, so it must be taken out again before
    // runSeed returns.
    setHintPlacer([&](std::vector<World>& worlds) {
        const uint64_t before = searchCount();
        const auto start = std::chrono::steady_clock::now();
        const int result = placeHints(worlds);
        measured.hintSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        measured.hintSearches += searchCount() - before;
        return result;
    });
    uint64_t seeds = 0, searches = 0;
    for (auto _ : state) {
        // Fresh worlds and the same random seed in each iteration make the iterations repeat the
        // same work, so their mean describes one seed.
        std::vector<World> worlds(1);
        std::vector<Settings> settingsList(1, seedSettings(hints));
        seedRng(42);
        const uint64_t before = searchCount();
        if (buildWorlds(worlds, settingsList) != 0) {
            state.SkipWithError(("generation failed: " + ErrorLog::getInstance().getLastErrors()).c_str());
            // Leaving the loop rather than the function still reaches the call below that removes
            // the placer.
            break;
        }
        searches += searchCount() - before;
        ++seeds;
    }
    setHintPlacer({});
    // With no finished seed the divisor is 1, which avoids a division by zero. With three seeds
    // and 0.06 s of hint time in all, hint_ms is 0.06 * 1000 / 3 = 20.
    const double n = seeds ? static_cast<double>(seeds) : 1;
    state.counters["searches_per_seed"] = static_cast<double>(searches) / n;
    state.counters["hint_ms"] = measured.hintSeconds * 1000 / n;
    state.counters["hint_searches"] = static_cast<double>(measured.hintSearches) / n;
}

void BM_SeedHintsOn(benchmark::State& state) { runSeed(state, true); }
BENCHMARK(BM_SeedHintsOn)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SeedHintsOff(benchmark::State& state) { runSeed(state, false); }
BENCHMARK(BM_SeedHintsOff)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TextReplacementsPerWorld(benchmark::State& state) {
    fill_test::WorkingFolder folder;
    writeWorld(folder.path());
    std::vector<World> worlds(1);
    std::vector<Settings> settingsList(1, seedSettings(false));
    seedRng(42);
    // Generation runs once, ahead of the timed loop, so only the building of the table is
    // measured.
    if (buildWorlds(worlds, settingsList) != 0) {
        state.SkipWithError("generation failed");
        return;
    }
    World& world = worlds[0];
    TextReplacementNames names;
    size_t k = 0;
    for (auto& [name, location] : world.locationTable) {
        // Stopping at kNamedLocationCount keeps k inside namedLocations when the table holds more
        // names.
        if (k == kNamedLocationCount) break;
        names.namedLocations[k++] = name;
    }
    // The number of pieces per label and language comes from pieceCount, so the filler wording has
    // the shape the real names would have.
    for (const std::string& label : replacementLabels()) {
        for (size_t lang = 0; lang < 3; ++lang) {
            for (size_t p = 0; p < pieceCount(label, lang); ++p) {
                names.pieces[label][lang].push_back(u"a fixed piece of wording for the message");
            }
        }
    }
    setTextReplacementNames(names);
    // The seed is generated with hints off, so the hint gets a location by hand. Any entry will
    // do, but the table must not be empty.
    world.fixedPlaceHint.location = world.locationTable.begin()->second.get();
    for (auto _ : state) benchmark::DoNotOptimize(buildTextReplacements(world));
    setTextReplacementNames({});
}
BENCHMARK(BM_TextReplacementsPerWorld)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
