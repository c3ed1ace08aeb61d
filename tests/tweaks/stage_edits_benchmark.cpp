// The stage, room and event edits against loading and writing the same files unedited: a
// room of 300 ACTR and 100 SCOB records (with the records the edits look for) and an event
// list with the "fall" event. Each edit runs on a freshly loaded copy, as in the repack;
// "ratio" is the edits' time over the load and write time of the files they run on.
#include <benchmark/benchmark.h>

#include <chrono>
#include <sstream>

#include "filetypes/dzx.h"
#include "filetypes/events.h"
#include "seedgen/game_data.h"
#include "support/builders.h"
#include "tweaks/entrance_edits.h"
#include "tweaks/edit_names_fixture.h"
#include "tweaks/event_edits.h"
#include "tweaks/ship_edits.h"
#include "tweaks/stage_edits.h"
#include "tweaks/tower_events_fixture.h"
#include "tweaks/warp_edits.h"

namespace {
using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Builds a record of the given size: the name padded with zeros to 8 bytes, then the fill byte.
// The name may have at most 8 characters, or the padding length wraps around. Byte 29 is
// overwritten when a value of 0 or more is given, which needs a record of at least 30 bytes.
std::string rec(const std::string& name, char fill, size_t size, int byte29 = -1) {
  std::string r = name + std::string(8 - name.size(), '\0') + std::string(size - 8, fill);
  if (byte29 >= 0) r[29] = static_cast<char>(byte29);
  return r;
}

std::string realisticRoom() {
  std::vector<std::string> actors, layered, objects, spawns, exits;
  const char* named[] = {"Qplantx", "Qplantx", "Qtrigsw", "Qkidn", "Qallde", "Qmonu", "Qtwarp", "Qenv", "Qatt", "Qleaf", "Qshp"};
  // The first 11 actors carry the names the edits search for and the other 279 are ballast. With
  // the ten of ACT5 they make up the 300.
  for (int i = 0; i < 290; ++i) actors.push_back(rec(i < 11 ? named[i] : "Qactor", char(i), 32));
  for (int i = 0; i < 10; ++i) layered.push_back(rec("Qlay", char(i), 32));
  const std::vector<std::string> shipLayer = {rec("Qpirate", 'p', 32), rec("Qrm", 'r', 32), rec("Qdoor", 'd', 32)};
  // One object in ten is a trigger, so an edit that looks for triggers finds ten of them among the
  // 100.
  for (int i = 0; i < 100; ++i) objects.push_back(rec(i % 10 ? "Qobj" : "Qtrigs", char(i), 36));
  // Byte 29 follows the index except at spawns 3 and 4, which get 0x0A and 0x10. Those two values
  // therefore occur twice, at spawns 10 and 16 as well.
  for (int i = 0; i < 30; ++i) spawns.push_back(rec("Pell", char(i), 32, i == 3 ? 0x0A : (i == 4 ? 0x10 : i)));
  for (int i = 0; i < 10; ++i) exits.push_back(rec(i == 2 ? "Qantag" : "Qexit", char(i), 12));
  std::string ship(16, '\x01');
  ship[14] = 0;
  return fixtures::dzx({{"ACTR", actors}, {"ACT5", layered}, {"ACT2", shipLayer}, {"SCOB", objects}, {"PLYR", spawns},
                        {"SCLS", exits}, {"SHIP", {ship, ship}}, {"TGDR", std::vector<std::string>(10, rec("Qd", 'd', 36))}});
}

// The "fall" event list; with the tower's guardian events in front of the 40.
std::string fallEvents(bool tower = false) {
  std::vector<fixtures::EventRecord> events;
  if (tower) events = tweaks_test::towerEvents(true);
  // Each of the 40 events has five actors with eight actions of four properties, 6400 properties
  // in all. The first four events bear names that the edits look up.
  for (int e = 0; e < 40; ++e) {
    const char* named[] = {"fall", "Qstonedr", "Qspirit", "AUCTION_START"};
    fixtures::EventRecord r{e < 4 ? named[e] : "event" + std::to_string(e), {}};
    for (const char* actor : {"DIRECTOR", "CAMERA", "Ship", "Pell", "Qs"}) {
      fixtures::EventActor a{actor, 0, {}};
      for (int i = 0; i < 8; ++i)
        a.actions.push_back({"ACT" + std::to_string(i), 0,
                             {{"Stage", 4, {}, {}, "Qst"}, {"StartCode", 3, {}, {1}, {}}, {"RoomNo", 3, {}, {2}, {}},
                              {"Eye", 1, {1, 2, 3}, {}, {}}}});
      r.actors.push_back(a);
    }
    events.push_back(r);
  }
  return fixtures::eventList(events);
}

void BM_StageEditsBesideLoadAndWrite(benchmark::State& state) {
  RandomizerGameData data = randomizerGameData();
  // Assigning the braced list replaces the whole struct and resets members it doesn't mention. The
  // spirit names and the screen names must therefore be set after it.
  data.stageEditNames = {"Qchestx", "Qraft", "Qbflg", "Qallde", "Qtrigs", "Qops", "Qboxes", "Qmtags", "Qsigns",
                         "Qplantx", "Qhint", "Qwarpp", "Qtrigsw", "Qkidn", "Qwall", "Qwarppt", "Qshp", "Qleaf",
                         "Qitemx", "Qantag", "Qoc", "Qappearing_ev", "Qmonu", "Qtwarp", "Qenv", "Qatt", "Qstonedr",
                         "Qrockp", "Qrockr", "Qcan", "Qeship", "Qevtrig", "Qswarp", "Qgrass", "Qspots", "Qskullp"};
  data.stageEditNames.spiritEvent = "Qspirit";
  data.stageEditNames.spiritActor = "Qs";
  tweaks_test::setInventedScreenNames(data.stageEditNames);
  setRandomizerGameData(data);
  const std::string room = realisticRoom(), events = fallEvents(), towerEvents = fallEvents(true);
  // The revisit edit gets the address of this flag, so it has to outlive the edits.
  const bool shuffled = false;
  const std::array<CrossDungeonWarp, 3> group{{{"Qa", 1, 1, 2, 3, 0, 2}, {"Qb", 2, 1, 2, 3, 0, 2}, {"Qc", 3, 1, 2, 3, 0, 2}}};
  // Stands in as the receiver for the edits that queue a follow-on edit on another file. What they
  // queue here is never run.
  RandoSession::CacheEntry sink(nullptr, "sink", EntryType{});
  // Made once, before the timed loop, and run again in each iteration on a newly loaded file. The
  // cost of making them is not measured.
  std::vector<EditAction> dzxEdits = {giftChestEdit(), requiredBossGateEdit(0x24), hintSignEdit(), warpSpawnEdit(group[0]),
                                      warpPotEdit(group, 1), returnSpawnEdit({1, 1, 2, 3, 0, ReturnSpawnPlace::Dungeon}),
                                      kidnappingRemovalEdit(), invisibleWallEdit(), shortcutWarpPointEdit(),
                                      shortcutExitEdit("Qdest", 1, 2), volcanoSwitchEdit(), shipRoomEdit(&sink),
                                      fortressRevisitEdit(&shuffled), towerStageEdit(), towerRoomSwitchEdit(),
                                      towerSwitchOperatorEdit(), exitCopyEdit(&sink), obstacleLayerEdit(),
                                      towerWarpSpawnEdit(), pendantEdit(0), pendantEdit(1), pendantEdit(2),
                                      fairyIslandSpawnEdit(), secondQuestObjectsEdit(), pondRockEdit(),
                                      paletteHueEdit(120.0), reefEdit(), panCutsceneEdit(19), panCutsceneEdit(22),
                                      strongholdWarpEdit(), grassEdit(), pirateShipCopyEdit(), shipRoomSceneEdit(),
                                      shipSceneEntryEdit()};
  for (int which = 1; which <= 6; ++which) dzxEdits.push_back(reverseDoorEdit(which));
  for (int which = 1; which <= 4; ++which) dzxEdits.push_back(spawnFlagEdit(which));
  for (const BarrenTriggerRoom& r : barrenTriggerRooms()) dzxEdits.push_back(*barrenTriggerEdit(r.dungeon, r.room));
  const std::vector<EditAction> rawEdits = {giftChestRawEdit(), fountainChestEdit(), spiritChestEdit(), swordChestEdit(),
                                            leafItemEdit()};
  // Each edit is paired with its own input because the tower edit needs the longer list with the
  // guardian events.
  const std::vector<std::pair<EditAction, const std::string*>> eventEdits = {
      {fallEventEdit(std::string("Qdest\0\0\0\x01\x02\0\0", 12)), &events}, {stoneDoorEventEdit(), &events},
      {spiritEventEdit(), &events}, {auctionIntroEdit(), &events}, {shipSceneEventEdit(), &events},
      {towerGuardianEventEdit(), &towerEvents}};
  double editSeconds = 0, fileSeconds = 0;
  // Counts results other than done, so a run in which edits find nothing to change can be told
  // from one that does the work.
  int64_t notDone = 0;
  for (auto _ : state) {
    double edited = 0, files = 0;
    // One file per edit, loaded, edited and written as the repack does.
    for (const EditAction& edit : dzxEdits) {
      // The clock is restarted between the steps: load and write go to the files' time, the call
      // alone to the edits' time.
      auto start = Clock::now();
      FileTypes::DZXFile dzx;
      std::stringstream in(room);
      (void)dzx.load(in);
      files += secondsSince(start);
      start = Clock::now();
      notDone += !edit(nullptr, &dzx).done();
      edited += secondsSince(start);
      start = Clock::now();
      std::stringstream out;
      (void)dzx.write(out);
      files += secondsSince(start);
    }
    for (const EditAction& edit : rawEdits) {
      // A raw edit parses and writes by itself: its reference is one load and write.
      auto start = Clock::now();
      // Copying the room into the raw file counts as part of the edit's time.
      RawFile raw(room);
      notDone += !edit(nullptr, &raw).done();
      edited += secondsSince(start);
      start = Clock::now();
      FileTypes::DZXFile dzx;
      std::stringstream in(room), out;
      (void)dzx.load(in);
      (void)dzx.write(out);
      files += secondsSince(start);
    }
    for (const auto& [edit, eventBytes] : eventEdits) {
      auto start = Clock::now();
      FileTypes::EventList list;
      std::stringstream in(*eventBytes);
      (void)list.load(in);
      files += secondsSince(start);
      start = Clock::now();
      notDone += !edit(nullptr, &list).done();
      edited += secondsSince(start);
      start = Clock::now();
      std::stringstream out;
      (void)list.write(out);
      files += secondsSince(start);
    }
    // Emptied outside the timed stretches; otherwise the follow-on edits would pile up from one
    // iteration to the next.
    sink.actions.clear();
    editSeconds += edited;
    fileSeconds += files;
    // Reports the edits' time alone as the benchmark's time. Loading and writing appear just in
    // the counters.
    state.SetIterationTime(edited);
  }
  state.counters["edits_ms"] = 1000 * editSeconds / double(state.iterations());
  state.counters["load_write_ms"] = 1000 * fileSeconds / double(state.iterations());
  // A ratio of the sums over the iterations, not a mean of ratios, so one odd iteration weighs no
  // more than its time.
  state.counters["ratio"] = editSeconds / fileSeconds;
  state.counters["edits_not_done"] = double(notDone) / double(state.iterations());
}
// Manual time makes the library use the value set in the loop, and the fixed count keeps it from
// choosing the number of iterations itself.
BENCHMARK(BM_StageEditsBesideLoadAndWrite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
}  // namespace
