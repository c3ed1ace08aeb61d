// Whole generations (load, set-up, entrance check, fill with retries, playthrough) on a
// generated world of the game's size and on the miniature world, for 1, 2 and 4 worlds, and
// on one world of 1,500 locations.
// Reference: BM_LoadOnly, the logic loading alone that every generation repeats per world.
// BM_PairedFourWorldsVsOne alternates a 4-world and a 1-world generation of the game-sized
// world with the same settings and one seed (the argument) in every pair, each timed by this
// thread's CPU time, and prints the cost ratio as the median and range of the pairs: the
// range is then the machine's noise, not a mix of seeds of different cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "fill/fill_support.hpp"
#include "fill/game_sized_world.hpp"
#include "logic/generation.hpp"
#include "logic/islands.hpp"
#include "logic/search.hpp"
#include "logic/vocabulary.hpp"
#include "seedgen/random.h"
#include "support/paired_timing.h"

namespace {

void generate(benchmark::State& state, bool gameSized, int locations = 600) {
    fill_test::WorkingFolder folder;
    if (gameSized) fill_test::writeGameSized(folder.path(), locations);
    else fill_test::writeMiniature(folder.path());
    const auto worldCount = static_cast<size_t>(state.range(0));
    Settings settings = fill_test::miniatureSettings();
    // The generated world has no boss room for the item table's dungeon.
    if (gameSized) settings.progression_dungeons = ProgressionDungeons::Disabled;
    uint64_t seed = 1;
    uint64_t searches = 0;
    uint64_t seeds = 0;
    for (auto _ : state) {
        std::vector<World> worlds(worldCount);
        std::vector<Settings> settingsList(worldCount, settings);
        seedRng(seed++);
        const uint64_t before = searchCount();
        if (buildWorlds(worlds, settingsList) != 0) {
            state.SkipWithError(("generation failed: " + ErrorLog::getInstance().getLastErrors()).c_str());
            break;
        }
        searches += searchCount() - before;
        ++seeds;
    }
    state.counters["searches_per_seed"] = seeds ? static_cast<double>(searches) / static_cast<double>(seeds) : 0;
}

void BM_GenerateGameSized(benchmark::State& state) { generate(state, true); }
BENCHMARK(BM_GenerateGameSized)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3);

// One world of 1,500 generated locations.
void BM_GenerateLargeWorld(benchmark::State& state) { generate(state, true, 1500); }
BENCHMARK(BM_GenerateLargeWorld)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GenerateMiniature(benchmark::State& state) { generate(state, false); }
BENCHMARK(BM_GenerateMiniature)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3);

// CPU seconds of one generation of worldCount worlds; negative when it failed.
double timedGeneration(const Settings& settings, size_t worldCount, uint64_t seed) {
    std::vector<World> worlds(worldCount);
    std::vector<Settings> settingsList(worldCount, settings);
    const double t0 = ks::bench::thread_cpu_seconds();
    seedRng(seed);
    if (buildWorlds(worlds, settingsList) != 0) return -1;
    return ks::bench::thread_cpu_seconds() - t0;
}

void BM_PairedFourWorldsVsOne(benchmark::State& state) {
    fill_test::WorkingFolder folder;
    fill_test::writeGameSized(folder.path(), 600);
    Settings settings = fill_test::miniatureSettings();
    settings.progression_dungeons = ProgressionDungeons::Disabled;
    const auto seed = static_cast<uint64_t>(state.range(0));
    ks::bench::Pairs pairs;
    for (auto _ : state)
        for (int pair = 0; pair < 5; ++pair) {
            const double four = timedGeneration(settings, 4, seed);
            const double one = timedGeneration(settings, 1, seed);
            if (four < 0 || one < 0) {
                state.SkipWithError(("generation failed: " + ErrorLog::getInstance().getLastErrors()).c_str());
                return;
            }
            pairs.add(four, one);
        }
    const ks::bench::Spread cost = pairs.cost();
    state.counters["vs_one_world_median"] = cost.median;
    state.counters["vs_one_world_min"] = cost.min;
    state.counters["vs_one_world_max"] = cost.max;
    const std::string what = "seed " + std::to_string(seed) + ", 4 worlds vs 1 world";
    std::printf("%s\n", ks::bench::describe(what.c_str(), "4-world cost / 1-world cost", cost, pairs, "s per seed", 1)
                            .c_str());
}
BENCHMARK(BM_PairedFourWorldsVsOne)->Arg(1)->Arg(2)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LoadOnly(benchmark::State& state) {
    fill_test::WorkingFolder folder;
    fill_test::writeGameSized(folder.path());
    for (auto _ : state) {
        World world;
        world.setWorldId(0);
        if (!world.loadLogicFolder(folder.path() / "data" / "logic")) state.SkipWithError("load failed");
    }
}
BENCHMARK(BM_LoadOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
