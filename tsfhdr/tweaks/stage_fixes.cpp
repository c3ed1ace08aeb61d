/*
 * Turns a stage name and a room number into a layered file path and queues one ready-made edit on
 * that path in the global session. Each tweak first has gameNamesGiven() check the stage name it
 * needs, because the path functions paste the name in as it is and an empty one would give a path
 * such as "_Room2.szs". The three sea tweaks share that check through seaGiven().
 */
#include "tweaks/stage_fixes.h"

#include "command/RandoSession.h"
#include "tweaks/game_names.h"
#include "tweaks/stage_edits.h"
#include "tweaks/stage_paths.h"

namespace {
void queueOn(const std::filesystem::path& path, EditAction edit) {
  globalSession().openEntry(path).queueEdit(std::move(edit));
}
bool seaGiven(const char* tweak) { return gameNamesGiven(tweak, {{"sea_stage", &patchingNames().seaStage}}); }
}  // namespace

TweakError disable_invisible_walls() {
  const std::string& first = tweakStageNames().dungeonStages[0];
  if (!gameNamesGiven("disable_invisible_walls()", {{"world_tweaks.dungeon_stages_in_place_order", &first}}))
    return TweakError::DATA_FILE_MISSING;
  queueOn(getRoomDzrPath(first, 2), invisibleWallEdit());
  return TweakError::NONE;
}

TweakError add_chest_in_place_sea_spirit_cutscene() {
  const std::string& stage = tweakStageNames().seaSpiritStage;
  if (!gameNamesGiven("add_chest_in_place_sea_spirit_cutscene()", {{"tweak_stages.sea_spirit_stage", &stage}}))
    return TweakError::DATA_FILE_MISSING;
  // The kind of path and the edit belong together: this path stops at room.dzr, while
  // getRoomDzrPath() adds @DZX, so swapping the two functions changes what the edit receives.
  queueOn(getRawRoomFilePath(stage, 0), spiritChestEdit());
  return TweakError::NONE;
}

TweakError add_chest_in_place_legendary_sword() {
  const std::string& stage = tweakStageNames().legendarySwordStage;
  if (!gameNamesGiven("add_chest_in_place_legendary_sword()", {{"tweak_stages.legendary_sword_stage", &stage}}))
    return TweakError::DATA_FILE_MISSING;
  queueOn(getRawRoomFilePath(stage, 0), swordChestEdit());
  return TweakError::NONE;
}

TweakError fix_tower_dungeon_warp_spawn() {
  if (!seaGiven("fix_tower_dungeon_warp_spawn()")) return TweakError::DATA_FILE_MISSING;
  queueOn(getRoomDzrPath(patchingNames().seaStage, 26), towerWarpSpawnEdit());
  return TweakError::NONE;
}

TweakError remove_phantom_boss_req_for_reefs() {
  if (!seaGiven("remove_phantom_boss_req_for_reefs()")) return TweakError::DATA_FILE_MISSING;
  // The name is checked once before the loop, so a missing sea name leaves all six rooms without
  // an edit, not just some.
  for (const uint8_t room : kReefRooms) queueOn(getRoomDzrPath(patchingNames().seaStage, room), reefEdit());
  return TweakError::NONE;
}

TweakError fix_stronghold_door() {
  if (!seaGiven("fix_stronghold_door()")) return TweakError::DATA_FILE_MISSING;
  // Names the collision file in place of the default room.dzr. Sea room 1 is in the first pack, so
  // the path starts with szs_permanent1.pack.
  queueOn(getRawRoomFilePath(patchingNames().seaStage, 1, "room.dzb"), doorCollisionEdit());
  return TweakError::NONE;
}
