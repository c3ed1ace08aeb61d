// Both tweak passes queueing for the fill benchmark's generated game-sized world, beside one
// whole generation of that world (the reference).
#include <benchmark/benchmark.h>

#include "fill/game_sized_world.hpp"
#include "logic/area.hpp"
#include "logic/generation.hpp"
#include "logic/vocabulary.hpp"
#include "seedgen/random.h"
#include "tweaks/custom_symbols.h"
#include "tweaks/game_names.h"
#include "tweaks/session_fixture.h"
#include "tweaks/tweak_data.h"
#include "tweaks/tweak_drivers.h"
#include "utility/error_log.h"

namespace {
// Both benchmarks build their world from these settings, which keeps their times comparable.
Settings benchSettings() {
  Settings settings = fill_test::miniatureSettings();
  settings.progression_dungeons = ProgressionDungeons::Disabled;
  return settings;
}

// Invented stage names, so that the stage tweaks open their files.
void nameTheStages() {
  // Starts from the names in force and replaces just the sea stage, so the other patching names
  // stay as they are.
  PatchingNames patching = patchingNames();
  patching.seaStage = "Qoc";
  setPatchingNames(patching);
  TweakStageNames stages;
  stages.dungeonStages = {"Qdung1", "Qdung2", "Qdung3", "Qdung4", "Qdung5", "Qdung6"};
  // These six stages share one invented name, so their edits can meet on the same files.
  for (std::string* name : {&stages.leafItemStage, &stages.fortressRevisitStage, &stages.giftStage,
                            &stages.undergroundStage, &stages.shopInteriorStage, &stages.volcanoIslandStage})
    *name = "Qstage";
  stages.seaSpiritStage = "Qspirit";
  stages.legendarySwordStage = "Qswordy";
  stages.fairyFountainStem = "Qfount";
  setTweakStageNames(stages);
}

void BM_TweakPassesGameSized(benchmark::State& state) {
  fill_test::WorkingFolder folder;
  fill_test::writeGameSized(folder.path());
  tweaks_test::writeTweakData(folder.path());
  setWorldTweakNames(tweaks_test::inventedWorldTweakNames());
  std::vector<World> worlds(1);
  std::vector<Settings> settingsList(1, benchSettings());
  seedRng(1);
  if (buildWorlds(worlds, settingsList) != 0) state.SkipWithError("generation failed");
  nameTheStages();
  // The generated logic has no spawn area: start the game on the first island.
  World& world = worlds[0];
  // Indexing the table creates an empty slot for a missing name, and an area that exists is kept.
  // Both entries have to be there before the at() calls below, which throw on a missing key.
  for (const std::string_view name : {Vocabulary::playerSpawnArea, Vocabulary::islandNames()[0]}) {
    auto& slot = world.areaTable[std::string(name)];
    if (!slot) {
      slot = std::make_unique<Area>();
      slot->name = std::string(name);
      slot->world = &world;
    }
  }
  Area* spawn = world.areaTable.at(std::string(Vocabulary::playerSpawnArea)).get();
  spawn->exits.emplace_back(spawn, world.areaTable.at(std::string(Vocabulary::islandNames()[0])).get(), &world);
  for (auto _ : state) {
    // Each round needs an empty queue, or the edits of earlier rounds would pile up on the same
    // entries. The session is constructed with the clock stopped, so that set-up stays out of the
    // measured time.
    state.PauseTiming();
    tweaks_test::FreshSession session;
    state.ResumeTiming();
    if (apply_necessary_tweaks(worlds[0].getSettings()) != TweakError::NONE) state.SkipWithError("first pass failed");
    if (apply_world_tweaks(world) != TweakError::NONE) state.SkipWithError("second pass failed");
  }
  // The symbols and names are global, so they are emptied for whatever runs next in this process.
  clearCustomSymbols();
  setWorldTweakNames({});
}
BENCHMARK(BM_TweakPassesGameSized)->Unit(benchmark::kMillisecond);

void BM_BuildWorldsGameSized(benchmark::State& state) {
  fill_test::WorkingFolder folder;
  fill_test::writeGameSized(folder.path());
  // The seed moves on each round, so the three iterations build with seeds 1, 2 and 3 and the mean
  // doesn't rest on one layout. The data folder is written once, outside the timed loop.
  uint64_t seed = 1;
  for (auto _ : state) {
    std::vector<World> worlds(1);
    std::vector<Settings> settingsList(1, benchSettings());
    seedRng(seed++);
    if (buildWorlds(worlds, settingsList) != 0) state.SkipWithError("generation failed");
  }
}
// A whole generation is the slow reference, so the iteration count is fixed rather than left to
// the library.
BENCHMARK(BM_BuildWorldsGameSized)->Unit(benchmark::kMillisecond)->Iterations(3);
}  // namespace
