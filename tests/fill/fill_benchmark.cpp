// Whole generations (load, set-up, entrance check, fill with retries, playthrough) on a
// generated world of the game's size and on the miniature world, for 1, 2 and 4 worlds.
// Reference: BM_LoadOnly, the logic loading alone that every generation repeats per world.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "fill/fill_support.hpp"
#include "logic/generation.hpp"
#include "logic/islands.hpp"
#include "logic/search.hpp"
#include "logic/vocabulary.hpp"
#include "seedgen/random.h"

namespace {

// Items with two or more pool copies that the item table does not count as junk.
const std::vector<std::string>& requirementItems() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (int id : {53, 58, 82, 87, 107, 113, 122, 127, 141, 146}) out.push_back(gameItemToName(static_cast<GameItem>(id)));
        return out;
    }();
    return names;
}

// The generated world with a fresh "Root" in front (the search never collects what stands
// in "Root" itself) and the goal location beside it.
void writeGameSized(const std::filesystem::path& folder) {
    const auto logic = folder / "data" / "logic";
    logic_fixture::GeneratedShape shape;
    shape.areas = 450;
    shape.locations = 600;
    shape.itemNames = requirementItems();
    shape.gameLike = true;
    shape.events = 30;
    shape.seed = 7;
    logic_fixture::writeGeneratedLogic(logic, shape);
    std::string world = fill_test::readText(logic / "world.yaml");
    for (auto at = world.find("\"Root\""); at != std::string::npos; at = world.find("\"Root\"", at)) {
        world.replace(at, 6, "\"Area 0\"");
    }
    const std::string goal(Vocabulary::finalGoalLocation);
    std::string accesses = "    \"" + goal + "\": \"Nothing\"\n";
    std::string locations = fill_test::readText(logic / "location_data.yaml");
    auto addLocation = [&](const std::string& name, const std::string& category) {
        locations += "- Names: {English: \"" + name + "\", Spanish: \"" + name + "\", French: \"" + name + "\"}\n"
                     "  Category: [\"" + category + "\"]\n  Type: \"Chest\"\n  Path: \"content/Stage/Room.szs\"\n"
                     "  Offsets: [16, 32]\n  Original Item: \"Item 52\"\n  Hint Priority: \"Standard\"\n";
    };
    addLocation(goal, "Misc");
    // The islands' treasure spots, which the chart assignment looks up by name.
    for (uint8_t k = 1; k <= 49; ++k) {
        const std::string name = islandNameByRoom(k) + std::string(Vocabulary::treasureLocationSuffix);
        addLocation(name, "Sunken Treasure");
        accesses += "    \"" + name + "\": \"Nothing\"\n";
    }
    world = "- Name: \"Root\"\n  Exits:\n    \"Area 0\": \"Nothing\"\n    \"Goal Area\": \"Nothing\"\n"
            "- Name: \"Goal Area\"\n  Locations:\n" + accesses + world;
    logic_fixture::writeFile(logic / "world.yaml", world);
    logic_fixture::writeFile(logic / "entrance_shuffle_table.yaml", "[]\n");
    logic_fixture::writeFile(logic / "macros.yaml",
                             logic_fixture::chartMacrosYaml() + "\"All Required Bosses Defeated\": \"Nothing\"\n");
    logic_fixture::writeFile(logic / "location_data.yaml", locations);
}

void generate(benchmark::State& state, bool gameSized) {
    fill_test::WorkingFolder folder;
    if (gameSized) writeGameSized(folder.path());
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

void BM_GenerateMiniature(benchmark::State& state) { generate(state, false); }
BENCHMARK(BM_GenerateMiniature)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadOnly(benchmark::State& state) {
    fill_test::WorkingFolder folder;
    writeGameSized(folder.path());
    for (auto _ : state) {
        World world;
        world.setWorldId(0);
        if (world.loadLogicFolder(folder.path() / "data" / "logic")) state.SkipWithError("load failed");
    }
}
BENCHMARK(BM_LoadOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
