// Loading and flattening a generated world of the game's size: about 600 areas, 1,500
// locations and 150 item atoms.
#include <benchmark/benchmark.h>

#include "logic/fixtures/logic_fixture.hpp"
#include "logic/flatten.hpp"
#include "support/temp_dir.h"

namespace {

// The folder and its files are made on the first call and shared by the benchmarks, so generation
// happens once per process. The directory has to be declared before the flag, because the flag's
// initializer writes into it, and it must be static so that the files outlive the call.
const std::filesystem::path& gameSizedWorld() {
    static ks::test::TempDir dir;
    static const bool written = [] {
        logic_fixture::GeneratedShape shape;
        shape.areas = 600;
        shape.locations = 1500;
        shape.items = 80;
        shape.gameLike = true;
        shape.events = 40;
        shape.seed = 7;
        logic_fixture::writeGeneratedLogic(dir.path(), shape);
        return true;
    }();
    (void)written;
    return dir.path();
}

void BM_LoadLogic(benchmark::State& state) {
    const auto& folder = gameSizedWorld();
    // Each pass builds a new World, so loading starts from empty tables and the cost of
    // constructing and destroying the World is part of the measured time.
    for (auto _ : state) {
        World world;
        world.setWorldId(0);
        if (!world.loadLogicFolder(folder)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(world.areaTable.size());
    }
}
BENCHMARK(BM_LoadLogic)->Unit(benchmark::kMillisecond);

// Reference for BM_LoadLogic: parsing the same files with the YAML library and nothing else.
void BM_ParseYamlOnly(benchmark::State& state) {
    const auto& folder = gameSizedWorld();
    for (auto _ : state) {
        for (const char* file : {"world.yaml", "macros.yaml", "location_data.yaml", "item_data.yaml"}) {
            benchmark::DoNotOptimize(YAML::LoadFile((folder / file).string()).size());
        }
    }
}
BENCHMARK(BM_ParseYamlOnly)->Unit(benchmark::kMillisecond);

void BM_Flatten(benchmark::State& state) {
    World world;
    world.setWorldId(0);
    if (!world.loadLogicFolder(gameSizedWorld())) state.SkipWithError("load failed");
    // Loading stays outside the timed loop; the same World is flattened again in each pass. The
    // separate search afterwards is untimed and only supplies the atom count for the report.
    for (auto _ : state) world.flattenRequirements();
    FlattenSearch search(&world);
    search.run();
    state.counters["atoms"] = search.atomTable.atomCount;
    state.counters["areas"] = static_cast<double>(world.areaTable.size());
    state.counters["locations"] = static_cast<double>(world.locationTable.size());
}
BENCHMARK(BM_Flatten)->Unit(benchmark::kMillisecond);

}  // namespace
