/*
 * Opens stage, room, event-list and main-module entries of the global session and queues prepared
 * edits on them; the changes themselves happen when the files are repacked. Tweaks that depend on
 * configured names check them before opening anything and return DATA_FILE_MISSING when they are
 * absent, so a refused tweak leaves nothing queued. Places are small numbers that stageOf turns
 * into stage names, which lets tables name a dungeon or the sea in one column.
 */
#include "tweaks/edit_support.h"
#include "tweaks/entrance_edits.h"
#include "tweaks/event_edits.h"
#include "tweaks/game_names.h"
#include "tweaks/patch_diff.h"
#include "tweaks/stage_edits.h"
#include "tweaks/stage_paths.h"
#include "tweaks/world_tweaks.h"

namespace {
// The values are indices into WorldTweakNames::dungeonStages, so they must follow that array's
// order. Sea is 7, one past its last index, and never reaches the array.
enum Place : uint8_t { First = 0, Second = 1, Tower = 2, Fifth = 4, Sixth = 5, Sea = 7 };

const std::string& seaStage() { return patchingNames().seaStage; }
// Any place other than Sea is used as an index without a range check, so it must be 0 to 6.
const std::string& stageOf(uint8_t place) {
  return place == Sea ? seaStage() : worldTweakNames().dungeonStage(place);
}
RandoSession::CacheEntry& room(uint8_t place, uint8_t number) {
  return globalSession().openEntry(getRoomDzrPath(stageOf(place), number));
}
}  // namespace

TweakError set_new_game_starting_location(uint8_t spawn, uint8_t room) {
  // The path is a constant, so this tweak needs no configured names.
  globalSession().openEntry(kMainModulePath).queueEdit(startingLocationEdit(spawn, room));
  return TweakError::NONE;
}

TweakError change_ship_starting_island(uint8_t number) {
  if (!seaStageGiven("change_ship_starting_island()")) return TweakError::DATA_FILE_MISSING;
  RandoSession::CacheEntry& island = room(Sea, number);
  // Opened here because the room's edit is given the address of this entry.
  RandoSession::CacheEntry& stage = globalSession().openEntry(getStageDzsPath(seaStage()));
  island.queueEdit(shipRoomEdit(&stage));
  // The room's edit queues work on the stage file while the repack runs.
  if (const auto top = stage.getRoot()) island.addDependent(top);
  return TweakError::NONE;
}

TweakError add_final_dungeon_warp_to_stronghold() {
  if (!seaStageGiven("add_final_dungeon_warp_to_stronghold()")) return TweakError::DATA_FILE_MISSING;
  room(Sea, 1).queueEdit(strongholdWarpEdit());
  return TweakError::NONE;
}

TweakError add_more_magic_jars() {
  if (!seaStageGiven("add_more_magic_jars()")) return TweakError::DATA_FILE_MISSING;
  // Both name sets are checked before the first edit, since the rooms below are partly in dungeons
  // and partly on the sea.
  if (!worldTweakNamesGiven("add_more_magic_jars")) return TweakError::DATA_FILE_MISSING;
  room(First, 2).queueEdit(magicJarEdit(false));
  room(First, 10).queueEdit(magicJarEdit(true));
  room(Sea, 13).queueEdit(grassEdit());
  room(Tower, 14).queueEdit(smallPotEdit());
  return TweakError::NONE;
}

TweakError shorten_spirit_event() {
  if (!seaStageGiven("shorten_spirit_event()")) return TweakError::DATA_FILE_MISSING;
  globalSession().openEntry(getEventListPath(seaStage())).queueEdit(spiritEventEdit());
  return TweakError::NONE;
}

TweakError prevent_reverse_door_softlocks() {
  if (!worldTweakNamesGiven("prevent_reverse_door_softlocks")) return TweakError::DATA_FILE_MISSING;
  const std::pair<uint8_t, uint8_t> rooms[] = {{First, 13}, {First, 14}, {Fifth, 10},
                                               {Fifth, 14}, {Fifth, 15}, {Sixth, 8}};
  // Each room's edit is chosen by its row's position, counted from 1: First 13 gets 1 and Sixth 8
  // gets 6. Reordering the rows would give rooms the wrong edit.
  int which = 1;
  for (const auto& [place, number] : rooms) room(place, number).queueEdit(reverseDoorEdit(which++));
  return TweakError::NONE;
}

TweakError shorten_auction_intro_event() {
  if (!worldTweakNamesGiven("shorten_auction_intro_event")) return TweakError::DATA_FILE_MISSING;
  globalSession().openEntry(getEventListPath(worldTweakNames().auctionStage)).queueEdit(auctionIntroEdit());
  return TweakError::NONE;
}

TweakError add_sea_spirit_obstacles_to_default_layer() {
  if (!seaStageGiven("add_sea_spirit_obstacles_to_default_layer()")) return TweakError::DATA_FILE_MISSING;
  room(Sea, 44).queueEdit(obstacleLayerEdit());
  return TweakError::NONE;
}

TweakError remove_sea_spirit_stone_door_event() {
  if (!seaStageGiven("remove_sea_spirit_stone_door_event()")) return TweakError::DATA_FILE_MISSING;
  // This is the same event-list path that shorten_spirit_event uses, so both edits apply to one
  // file.
  globalSession().openEntry(getEventListPath(seaStage())).queueEdit(stoneDoorEventEdit());
  return TweakError::NONE;
}

const std::vector<PanSceneRow>& minorPanSceneRows() {
  // The table is static, so the returned reference stays valid after the call. The row with room
  // -1 means the stage file itself: {Second, -1, 2} is event 2 of the second dungeon's stage file.
  static const std::vector<PanSceneRow> rows = {
      {First, 2, 4}, {Second, -1, 2}, {Tower, 18, 2}, {Fifth, 3, 7}, {Sea, 41, 19}, {Sea, 41, 22}, {Sea, 41, 23},
  };
  return rows;
}

TweakError remove_minor_pan_cs() {
  if (!seaStageGiven("remove_minor_pan_cs()")) return TweakError::DATA_FILE_MISSING;
  if (!worldTweakNamesGiven("remove_minor_pan_cs")) return TweakError::DATA_FILE_MISSING;
  for (const PanSceneRow& row : minorPanSceneRows()) {
    const std::string& stage = stageOf(row.place);
    // The sign is tested before the cast, because -1 as a uint8_t would become room 255.
    RandoSession::CacheEntry& entry =
        row.room < 0 ? globalSession().openEntry(getStageDzsPath(stage))
                     : globalSession().openEntry(getRoomDzrPath(stage, static_cast<uint8_t>(row.room)));
    entry.queueEdit(panCutsceneEdit(row.eventIndex));
  }
  return TweakError::NONE;
}
