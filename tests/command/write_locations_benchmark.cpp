// writeLocations on about 1,500 generated locations of every writing kind, plus running
// their edits on parsed files (raw stage files and a main module). Reference:
// BM_BuildWorldsGameSized, one whole generation of the fill benchmark's game-sized world.
#include <benchmark/benchmark.h>

#include "command/WriteLocations.h"
#include "command/writers_fixture.h"
#include "fill/game_sized_world.hpp"
#include "logic/generation.hpp"
#include "seedgen/random.h"
#include "tweaks/elf_fixture.h"
#include "tweaks/patch_diff.h"
#include "tweaks/session_fixture.h"

namespace {
using namespace writers_test;

// 1,500 locations over 30 files ask for 50 records in a file, so kActorsPerFile must stay at 50 or
// more if each location is to have a record of its own.
constexpr int kLocations = 1500;
constexpr int kStageFiles = 30;
constexpr int kActorsPerFile = 60;

std::string stagePath(int n) { return "content/Common/Stage/Bench" + std::to_string(n) + "_Room0.szs"; }

// A record is 36 bytes, the 32 of actorEntry plus four that the scaled kind needs, so record k
// starts at k * 36 and the file holds 60 * 36 = 2160 bytes.
std::string stageBytes() {
  std::string bytes;
  for (int i = 0; i < kActorsPerFile; ++i) bytes += actorEntry(i % 2 ? "Salv1" : "Pot3", 0) + "\x01\x01\x01\x01";
  return bytes;
}

// Locations cycle through chests, actors, scaled actors, events and code bytes.
void addGeneratedLocations(World& world) {
  // 30 files is a multiple of the five kinds, so a file sees a single kind: file 0 gets chests,
  // file 1 actors, and file 4 nothing, as its turns go to code bytes. Location 31 is an actor in
  // file 1 at offset 1 * 36 = 36.
  for (int i = 0; i < kLocations; ++i) {
    const std::string path = stagePath(i % kStageFiles);
    const uint32_t offset = static_cast<uint32_t>((i / kStageFiles) % kActorsPerFile) * 36;
    std::unique_ptr<LocationModification> mod;
    if (i % 5 == 0) mod = stageMod<ModifyChest>(path, {offset});
    if (i % 5 == 1) mod = stageMod<ModifyActor>(path, {offset});
    if (i % 5 == 2) mod = stageMod<ModifySCOB>(path, {offset});
    if (i % 5 == 3) {
      auto event = std::make_unique<ModifyEvent>();
      event->filePath = path;
      event->offset = offset + 3;
      event->nameOffset = offset;
      mod = std::move(event);
    }
    if (i % 5 == 4) {
      auto code = std::make_unique<ModifyRPX>();
      // The remainder keeps the address below kCodeAddress + kCodeSize, however many locations are
      // generated.
      code->offsets = {tweaks_test::kCodeAddress + static_cast<uint32_t>(i % tweaks_test::kCodeSize)};
      mod = std::move(code);
    }
    addLocation(world, "Generated " + std::to_string(100000 + i), std::move(mod), static_cast<uint8_t>(i & 0x7F));
  }
}

void BM_WriteLocations(benchmark::State& state) {
  // The records are named Salv1 and Pot3, which the writers recognise only while the invented
  // names are installed.
  setPatchingNames(inventedNames());
  tweaks_test::FreshSession session;
  std::vector<World> worlds(1);
  addGeneratedLocations(worlds[0]);
  const std::string bytes = stageBytes();
  const FileTypes::ELF module = tweaks_test::smallModule();
  for (auto _ : state) {
    state.PauseTiming();
    // Edits queued by the previous iteration would otherwise run again and make each round slower
    // than the last. The clearing is kept out of the measured time.
    for (int n = 0; n < kStageFiles; ++n) session.entry(stagePath(n)).actions.clear();
    session.entry(kMainModulePath).actions.clear();
    state.ResumeTiming();
    if (!writeLocations(worlds)) state.SkipWithError("writeLocations failed");
    for (int n = 0; n < kStageFiles; ++n) {
      // Event edits overwrite actor names, so every round needs unedited bytes. This copy and the
      // module copy below count towards the measured time.
      RawFile raw(bytes);
      for (auto& action : session.entry(stagePath(n)).actions) action(&globalSession(), &raw);
      benchmark::DoNotOptimize(raw.data.tellp());
    }
    FileTypes::ELF elf = module;
    for (auto& action : session.entry(kMainModulePath).actions) action(&globalSession(), &elf);
    benchmark::DoNotOptimize(elf.sections[2].data.data());
  }
}
BENCHMARK(BM_WriteLocations)->Unit(benchmark::kMillisecond);

void BM_BuildWorldsGameSized(benchmark::State& state) {
  fill_test::WorkingFolder folder;
  fill_test::writeGameSized(folder.path());
  Settings settings = fill_test::miniatureSettings();
  settings.progression_dungeons = ProgressionDungeons::Disabled;
  uint64_t seed = 1;
  for (auto _ : state) {
    std::vector<World> worlds(1);
    std::vector<Settings> settingsList(1, settings);
    // The seed restarts at 1 whenever the function is entered and rises by one per iteration, so
    // the three iterations generate from seeds 1, 2 and 3 in every run.
    seedRng(seed++);
    if (buildWorlds(worlds, settingsList) != 0) state.SkipWithError("generation failed");
  }
}
BENCHMARK(BM_BuildWorldsGameSized)->Unit(benchmark::kMillisecond)->Iterations(3);
}  // namespace
