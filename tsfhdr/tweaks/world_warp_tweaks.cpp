/*
 * Queues the warps, spawns and repairs that tie stages together, taking the pond shortcut's target
 * from the shuffled entrances and the other positions from fixed tables. Some edits run on one
 * file and queue work on another while the repack is under way. For those, the tweak makes the
 * source a prerequisite of the receiving file with addDependent, so the receiver isn't written
 * back too early. The table of cross-dungeon warps serves both adding them and restoring the
 * archives they touch.
 */
#include "logic/entrance.hpp"
#include "logic/world.hpp"
#include "platform/utf8_path.h"
#include "tweaks/entrance_edits.h"
#include "tweaks/game_names.h"
#include "tweaks/stage_edits.h"
#include "tweaks/stage_paths.h"
#include "tweaks/warp_edits.h"
#include "tweaks/world_tweaks.h"
#include "utility/error_log.h"
#include "utility/string.h"

namespace {
const std::string& seaStage() { return patchingNames().seaStage; }
RandoSession::CacheEntry& open(const std::filesystem::path& path) { return globalSession().openEntry(path); }

const std::string kParticlePrefix = "content/Common/Particle/Particle.szs@YAZ0@SARC@Particle.bfres@BFRES@";
std::string particleScene(const char* name) { return kParticlePrefix + name + ".jpc@JPC"; }

// The embedded file that holds a receiving scene, one level above its parsed entry: a
// receiver that waits only with its parsed entry is written back into the archive before
// the source's edit queues work on it, which is then lost.
std::shared_ptr<RandoSession::CacheEntry> receivingFile(RandoSession::CacheEntry& parsed) {
  // The parent is held weakly, so this is null once it is gone; callers then add no dependency.
  return parsed.parent.lock();
}

// Warp stages 2.2 and 2.3 keep their spawns in the stage file.
bool spawnsInStageFile(const std::string& stage) {
  const auto& warps = worldTweakNames().warpStages;
  return !stage.empty() && (stage == warps[4] || stage == warps[5]);
}
}  // namespace

std::optional<ShortcutDestination> pondPassageDestination(World& world) {
  const WorldTweakNames& names = worldTweakNames();
  // Asked only when both areas exist, so the one line below says what is missing.
  const bool known = !names.pondPassageFrom.empty() && !names.pondPassageTo.empty() &&
                     world.areaTable.count(names.pondPassageFrom) && world.areaTable.count(names.pondPassageTo);
  Entrance* passage = known ? world.getEntrance(names.pondPassageFrom, names.pondPassageTo) : nullptr;
  // Unset names, unknown areas and a missing passage all arrive here as null and share one log
  // line.
  if (passage == nullptr) {
    ErrorLog::getInstance().logCause("The logic file " + Utility::Str::quotedPath(world.worldFile) +
                                     " has no passage from " + Utility::Str::quoted(names.pondPassageFrom) + " to " +
                                     Utility::Str::quoted(names.pondPassageTo) +
                                     ", which the dungeon shortcut warps and the volcano pond's rock need");
    return std::nullopt;
  }
  // An unshuffled passage keeps its own destination.
  const Entrance* shown = passage->replacedEntrance() ? passage->replacedEntrance() : passage;
  // The order here is stage, room, spawn id, whereas shortcutExitEdit takes the spawn id before
  // the room; both are uint8_t, so the compiler wouldn't notice a swap.
  return ShortcutDestination{shown->getSpawnStageName(), shown->getSpawnRoomNum(), shown->getSpawnId()};
}

TweakError add_shortcut_warps_into_dungeons(World& world) {
  if (!seaStageGiven("add_shortcut_warps_into_dungeons()")) return TweakError::DATA_FILE_MISSING;
  open(getRoomDzrPath(seaStage(), 41)).queueEdit(shortcutWarpPointEdit());
  // With shuffled miscellaneous entrances the objects in room 41 are the whole tweak. That edit is
  // queued first, so it also stays queued when a later step returns an error.
  if (world.getSettings().randomize_misc_entrances) return TweakError::NONE;
  if (!worldTweakNamesGiven("add_shortcut_warps_into_dungeons")) return TweakError::DATA_FILE_MISSING;
  const auto destination = pondPassageDestination(world);
  // pondPassageDestination has already logged the cause.
  if (!destination) return TweakError::MISSING_ENTITY;
  // The exit and its warp point go into the same room file in one edit.
  open(getRoomDzrPath(seaStage(), 13))
      .queueEdit(shortcutExitEdit(destination->stageName, destination->spawnId, destination->room));
  open(getRoomDzrPath(worldTweakNames().pondStage, 0)).queueEdit(volcanoSwitchEdit());
  RandoSession::CacheEntry& source = open(particleScene("Pscene022"));
  RandoSession::CacheEntry& receiver = open(particleScene("Pscene023"));
  source.queueEdit(shortcutParticleEdit(&receiver));
  if (const auto file = receivingFile(receiver)) source.addDependent(file);
  return TweakError::NONE;
}

TweakError update_entrance_events() {
  if (!seaStageGiven("update_entrance_events()")) return TweakError::DATA_FILE_MISSING;
  RandoSession::CacheEntry& room = open(getRoomDzrPath(seaStage(), 41));
  RandoSession::CacheEntry& events = open(getEventListPath(seaStage()));
  room.queueEdit(exitCopyEdit(&events));
  // The room's edit is given the event list to work on, so the outermost file of that list has to
  // wait for the room. Without this it could be repacked before the work arrived.
  if (const auto top = events.getRoot()) room.addDependent(top);
  return TweakError::NONE;
}

TweakError fix_island_salvage_flags() {
  if (!seaStageGiven("fix_island_salvage_flags()")) return TweakError::DATA_FILE_MISSING;
  open(getRoomDzrPath(seaStage(), 29)).queueEdit(salvageFlagEdit());
  return TweakError::NONE;
}

TweakError fix_second_quest_locations() {
  if (!seaStageGiven("fix_second_quest_locations()")) return TweakError::DATA_FILE_MISSING;
  open(getRoomDzrPath(seaStage(), 44)).queueEdit(secondQuestObjectsEdit());
  open("content/Common/Misc/Misc.szs@YAZ0@SARC@Misc.bfres@BFRES@cmapdat.bin@CHARTS").queueEdit(secondQuestChartEdit());
  return TweakError::NONE;
}

// A row's place in its group is its pot position, so the order decides pot names, parameters and
// exit order. The last value of a row is the group value, 2 or 5, which warpPotEdit packs into the
// pot's parameter. The stage names are copied from the current set and are empty until it is
// filled, so callers check the names first.
std::array<std::array<CrossDungeonWarp, 3>, 2> crossDungeonWarpTable() {
  const auto& s = worldTweakNames().warpStages;
  return {{
      {{{s[0], 2, 2185.0f, 0.0f, 590.0f, 0xA000, 2},
        {s[1], 1, 986.0f, 3956.43f, 9588.0f, 0xB929, 2},
        {s[2], 6, 277.0f, 229.42f, -6669.0f, 0xC000, 2}}},
      {{{s[3], 2, 1556.0f, 728.46f, -7091.0f, 0xEAA6, 5},
        {s[4], 1, -8010.0f, 1010.0f, -1610.0f, 0x0000, 5},
        {s[5], 3, -4333.0f, 1100.0f, 48.0f, 0x4000, 5}}},
  }};
}

TweakError add_cross_dungeon_warps() {
  if (!worldTweakNamesGiven("add_cross_dungeon_warps")) return TweakError::DATA_FILE_MISSING;
  for (const auto& group : crossDungeonWarpTable()) {
    uint32_t index = 0;
    for (const CrossDungeonWarp& warp : group) {
      // Both files are opened, so both are repacked, whichever takes the spawn.
      RandoSession::CacheEntry& stage = open(getStageDzsPath(warp.stageName));
      RandoSession::CacheEntry& room = open(getRoomDzrPath(warp.stageName, warp.room));
      (spawnsInStageFile(warp.stageName) ? stage : room).queueEdit(warpSpawnEdit(warp));
      // The pot and its exits go into the room file even when the spawn went into the stage file.
      // The whole group is passed because the pot leads to all three rows, its own included.
      room.queueEdit(warpPotEdit(group, index));
      ++index;
    }
  }
  // One source serves two receivers. All three are opened before the edit is built, since it keeps
  // the receivers' addresses.
  RandoSession::CacheEntry& source = open(particleScene("Pscene035"));
  RandoSession::CacheEntry& first = open(particleScene("Pscene050"));
  RandoSession::CacheEntry& second = open(particleScene("Pscene043"));
  source.queueEdit(particleCopyEdit(&first, &second));
  // The source's edit queues work on both receivers while it runs.
  for (RandoSession::CacheEntry* receiver : {&first, &second})
    if (const auto file = receivingFile(*receiver)) source.addDependent(file);
  return TweakError::NONE;
}

// The copying is passed in as a function, so the order and the error handling work without a
// session. A full run makes 12 calls: two groups of three rows, two archives each. A refusal stops
// the loop, and the archives restored before it stay restored.
TweakError restoreCrossDungeonWarps(const std::function<bool(const std::filesystem::path&)>& restore) {
  for (const auto& group : crossDungeonWarpTable()) {
    for (const CrossDungeonWarp& warp : group) {
      for (const std::filesystem::path& path : {getRoomFilePath(warp.stageName, warp.room), getStageFilePath(warp.stageName)}) {
        if (!restore(path)) {
          ErrorLog::getInstance().log("Failed to restore " + ks::platform::path_utf8(path) + "\n");
          return TweakError::FILE_OPEN_FAILED;
        }
      }
    }
  }
  return TweakError::NONE;
}

TweakError restore_cross_dungeon_warps() {
  if (!worldTweakNamesGiven("restore_cross_dungeon_warps")) return TweakError::NONE;
  return restoreCrossDungeonWarps([](const std::filesystem::path& path) { return globalSession().restoreFromDump(path); });
}

TweakError add_boss_door_return_spawns() {
  if (!seaStageGiven("add_boss_door_return_spawns()")) return TweakError::DATA_FILE_MISSING;
  if (!worldTweakNamesGiven("add_boss_door_return_spawns")) return TweakError::DATA_FILE_MISSING;
  const auto& s = worldTweakNames().warpStages;
  struct Row {
    std::string stage;
    ReturnSpawn spawn;
  };
  // The place value goes to the edit with the spawn and doesn't choose the file; spawnsInStageFile
  // does that below. Of these rows, the s[5] one goes to its stage file, and the others go to the
  // file of the room in their first column.
  const std::list<Row> rows = {
      {s[0], {10, 400.0f, 5950.0f, -450.0f, 0x0000, ReturnSpawnPlace::Dungeon}},
      {s[2], {18, -2200.0f, 9245.0f, -9775.0f, 0xC000, ReturnSpawnPlace::Dungeon}},
      {seaStage(), {1, -302800.0f, 4544.0f, -304400.0f, 0xD555, ReturnSpawnPlace::OceanStage}},
      {s[5], {12, 13965.0f, -5060.0f, 9600.0f, 0x8000, ReturnSpawnPlace::SixthDungeon}},
  };
  for (const Row& row : rows) {
    RandoSession::CacheEntry& entry =
        spawnsInStageFile(row.stage) ? open(getStageDzsPath(row.stage)) : open(getRoomDzrPath(row.stage, row.spawn.room));
    entry.queueEdit(returnSpawnEdit(row.spawn));
  }
  return TweakError::NONE;
}
