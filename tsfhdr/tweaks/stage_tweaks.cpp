/*
 * Queues edits on room files of the sea, dungeons, a shop, an underground stage and a volcano
 * stage. Each tweak checks names through gameNamesGiven(), builds its paths with getRoomDzrPath()
 * and hands each path with its edit to queueOn(), which opens the entry in the global session.
 * Nothing is changed in a file at this point, so NONE means that the edits are queued, not that
 * they succeeded.
 */
#include "tweaks/stage_tweaks.h"

#include "command/RandoSession.h"
#include "tweaks/entrance_edits.h"
#include "tweaks/game_names.h"
#include "tweaks/stage_edits.h"
#include "tweaks/stage_paths.h"

namespace {
void queueOn(const std::filesystem::path& path, EditAction edit) {
  globalSession().openEntry(path).queueEdit(std::move(edit));
}
const NamedKey kSea{"sea_stage", &patchingNames().seaStage};
}  // namespace

TweakError fix_entrance_params() {
  const TweakStageNames& stages = tweakStageNames();
  const std::string& sea = patchingNames().seaStage;
  // The three names are checked in one call before the first room is opened, so a missing one
  // cannot leave some of the four rooms queued and the others not.
  if (!gameNamesGiven("fix_entrance_params()", {{"tweak_stages.underground_stage", &stages.undergroundStage},
                                                 kSea,
                                                 {"tweak_stages.shop_interior_stage", &stages.shopInteriorStage}}))
    return TweakError::DATA_FILE_MISSING;
  queueOn(getRoomDzrPath(stages.undergroundStage, 0), spawnFlagEdit(1));
  // Sea room 44 is in the second pack and room 11 below in the first; getRoomDzrPath() sorts that
  // out from the sea's name.
  queueOn(getRoomDzrPath(sea, 44), spawnFlagEdit(2));
  queueOn(getRoomDzrPath(stages.shopInteriorStage, 0), spawnFlagEdit(3));
  queueOn(getRoomDzrPath(sea, 11), spawnFlagEdit(4));
  return TweakError::NONE;
}

TweakError make_dungeon_pendants_flexible() {
  const auto& dungeons = tweakStageNames().dungeonStages;
  if (!gameNamesGiven("make_dungeon_pendants_flexible()", {{"world_tweaks.dungeon_stages_in_place_order", &dungeons[1]}}))
    return TweakError::DATA_FILE_MISSING;
  // The second dungeon's room 7, then the sixth dungeon's rooms 1 and 7.
  queueOn(getRoomDzrPath(dungeons[1], 7), pendantEdit(0));
  queueOn(getRoomDzrPath(dungeons[5], 1), pendantEdit(1));
  queueOn(getRoomDzrPath(dungeons[5], 7), pendantEdit(2));
  return TweakError::NONE;
}

TweakError prevent_fairy_island_softlocks() {
  if (!gameNamesGiven("prevent_fairy_island_softlocks()", {kSea})) return TweakError::DATA_FILE_MISSING;
  queueOn(getRoomDzrPath(patchingNames().seaStage, 15), fairyIslandSpawnEdit());
  return TweakError::NONE;
}

TweakError change_rock_in_volcano_island_pond() {
  const std::string& volcano = tweakStageNames().volcanoIslandStage;
  // The key is the name in the game-data file, which differs from the member's name
  // volcanoIslandStage.
  if (!gameNamesGiven("change_rock_in_volcano_island_pond()", {{"world_tweaks.pond_stage", &volcano}}))
    return TweakError::DATA_FILE_MISSING;
  queueOn(getRoomDzrPath(volcano, 0), pondRockEdit());
  return TweakError::NONE;
}
