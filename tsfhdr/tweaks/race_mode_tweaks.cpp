/*
 * Queues the edits that depend on which dungeons are required, and those for the hint signs. The
 * World's dungeons are reduced to a bit mask for the boss gate, a sorted list of island rooms for
 * the chart markers, or a choice of rooms that get barren triggers. Room edits need stage names
 * from the game data, so those tweaks check the names before opening a room; message and layout
 * edits are repeated for each language.
 */
#include <algorithm>

#include "logic/area.hpp"
#include "logic/dungeon.hpp"
#include "logic/islands.hpp"
#include "logic/location.hpp"
#include "logic/world.hpp"
#include "tweaks/game_names.h"
#include "tweaks/layout_edits.h"
#include "tweaks/stage_edits.h"
#include "tweaks/stage_paths.h"
#include "tweaks/world_tweaks.h"
#include "utility/error_log.h"

namespace {
std::string languagePack(const std::string& language) {
  return "content/Common/Pack/permanent_2d_Us" + language + ".pack";
}
// Each @ part names a format to unpack, outermost first, down to the message file.
std::string mainMessages(const std::string& language) {
  return languagePack(language) + "@SARC@message_msbt.szs@YAZ0@SARC@message.msbt@MSBT";
}
std::string chartLayout(const std::string& language) {
  return languagePack(language) + "@SARC@Map_00.szs@YAZ0@SARC@blyt/Map_00.bflyt@BFLYT";
}
RandoSession::CacheEntry& dungeonRoom(size_t place, uint8_t number) {
  return globalSession().openEntry(getRoomDzrPath(worldTweakNames().dungeonStage(place), number));
}
}  // namespace

uint16_t requiredBossMask(const World& world) {
  uint16_t mask = 0;
  for (const auto& [name, dungeon] : world.dungeons) {
    if (!dungeon.isRequiredDungeon) continue;
    if (dungeon.raceModeLocation == nullptr) {
      ErrorLog::getInstance().log("The required dungeon \"" + name + "\" has no race-mode location");
      continue;
    }
    // Stage id 35 gives bit 3 and adds 0x0008. A remainder of 16 or more sets nothing, as it would
    // not fit the 16-bit mask.
    const uint32_t bit = dungeon.raceModeLocation->stageId % 32u;
    if (bit < 16) mask = static_cast<uint16_t>(mask | (1u << bit));
  }
  return mask;
}

TweakError update_required_bosses(const World& world) {
  if (!worldTweakNamesGiven("update_required_bosses")) return TweakError::DATA_FILE_MISSING;
  RandoSession::CacheEntry& gate =
      globalSession().openEntry(getRoomDzrPath(worldTweakNames().finalDungeonStage(), 0));
  // The mask is worked out now, not when the edit runs.
  gate.queueEdit(requiredBossGateEdit(requiredBossMask(world)));
  for (const std::string& language : tweakLanguages())
    globalSession().openEntry(mainMessages(language)).queueEdit(requiredBossGateMessageEdit());
  return TweakError::NONE;
}

TweakError add_hint_signs() {
  if (!worldTweakNamesGiven("add_hint_signs")) return TweakError::DATA_FILE_MISSING;
  for (const std::string& language : tweakLanguages())
    globalSession().openEntry(mainMessages(language)).queueEdit(hintSignMessageEdit());
  dungeonRoom(0, 2).queueEdit(hintSignEdit());
  return TweakError::NONE;
}

TweakError add_barren_dungeon_hint_triggers(World& world) {
  // Tested before the names, so other modes succeed even without them.
  if (world.getSettings().progression_dungeons != ProgressionDungeons::RaceMode) return TweakError::NONE;
  if (!worldTweakNamesGiven("add_barren_dungeon_hint_triggers")) return TweakError::DATA_FILE_MISSING;
  const auto& places = patchingNames().dungeonNames;
  for (const auto& [name, dungeon] : world.dungeons) {
    if (dungeon.isRequiredDungeon) continue;
    const auto at = std::find(places.begin(), places.end(), name);
    if (name.empty() || at == places.end()) continue;
    // The position in dungeonNames is the dungeon number that the trigger rows and the stage
    // lookup use.
    const auto place = static_cast<uint8_t>(at - places.begin());
    for (const BarrenTriggerRoom& row : barrenTriggerRooms()) {
      if (row.dungeon != place) continue;
      // A row that yields no edit leaves its room unopened.
      if (auto edit = barrenTriggerEdit(row.dungeon, row.room)) dungeonRoom(place, row.room).queueEdit(std::move(*edit));
    }
  }
  return TweakError::NONE;
}

std::vector<uint8_t> requiredDungeonIslands(World& world) {
  std::vector<uint8_t> islands;
  for (auto& [name, dungeon] : world.dungeons) {
    if (!dungeon.isRequiredDungeon) continue;
    const Location* location = dungeon.raceModeLocation;
    // Follows just the first access; a missing location, access or area ends in an empty island
    // list, which is logged below and skipped.
    Area* area = location && !location->accesses.empty() && location->accesses.front()
                     ? location->accesses.front()->area
                     : nullptr;
    const std::list<std::string> found = area ? area->collectIslands() : std::list<std::string>();
    if (found.empty()) {
      ErrorLog::getInstance().log("The required dungeon \"" + name + "\" is reached from no island");
      continue;
    }
    islands.push_back(islandRoomByName(found.front()));
  }
  // Dungeon order need not follow room numbers: 41, 13 becomes 13, 41. Duplicates stay.
  std::sort(islands.begin(), islands.end());
  return islands;
}

TweakError show_dungeon_markers_on_chart(World& world) {
  // Worked out once, so each language's chart gets the same list; an empty list is still queued.
  const std::vector<uint8_t> islands = requiredDungeonIslands(world);
  for (const std::string& language : tweakLanguages())
    globalSession().openEntry(chartLayout(language)).queueEdit(dungeonMarkerEdit(islands));
  return TweakError::NONE;
}
