// Tweaks of the pass after the item writers that open stage, room, event, particle, layout
// and message files: the start of a new game, warps and spawns that follow the entrance
// shuffle, the required bosses' gate and the chart's markers, the hint sign and triggers,
// and fixed stage and event repairs. Each only queues edits and returns its TweakError.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "command/RandoSession.h"
#include "tweaks/tweak_error.h"
#include "tweaks/warp_edits.h"

class World;

// The game's stage and area names these tweaks need, told by role (the user's game-data
// file, section "world_tweaks": "dungeon_stages_in_place_order" (7), "auction_stage",
// "pond_stage", "cross_dungeon_warp_stages" (6), "pond_passage_from_area" and
// "pond_passage_to_area"; tests set invented ones). Until set every name is empty.
struct WorldTweakNames {
  // First, second, tower, stronghold, fifth, sixth and final dungeon (6 characters).
  std::array<std::string, 7> dungeonStages;
  std::string auctionStage;  // 6 characters
  std::string pondStage;     // the volcano island's pond
  // Warp stages 1.1, 1.2, 1.3, 2.1, 2.2, 2.3: 7, 6, 5, 7, 5 and 4 characters.
  std::array<std::string, 6> warpStages;
  // The logic areas of the passage from behind the pond's statues into the first dungeon.
  std::string pondPassageFrom;
  std::string pondPassageTo;

  const std::string& dungeonStage(size_t place) const { return dungeonStages[place]; }
  const std::string& finalDungeonStage() const { return dungeonStages[6]; }
};
const WorldTweakNames& worldTweakNames();
// True when the names are set; otherwise false after the line "The game-data file names no
// world_tweaks (needed by <tweak>)". A tweak without them opens nothing and gives
// DATA_FILE_MISSING (the restoring one NONE, since the pass checks it).
bool worldTweakNamesGiven(const char* tweak);
void setWorldTweakNames(const WorldTweakNames& names);
// The empty text when every key is there with its count and length; else the first bad key
// (names then unchanged).
std::string readWorldTweakNames(const YAML::Node& section, WorldTweakNames& names);

// The languages of the message packs, in the order the tweaks open them.
inline const std::array<std::string, 3>& tweakLanguages() {
  static const std::array<std::string, 3> languages = {"English", "Spanish", "French"};
  return languages;
}

// Start of a new game and the ship's place.
TweakError set_new_game_starting_location(uint8_t spawn, uint8_t room);
TweakError change_ship_starting_island(uint8_t room);

// Stage additions and event cuts.
TweakError add_final_dungeon_warp_to_stronghold();
TweakError add_more_magic_jars();
TweakError shorten_spirit_event();
TweakError prevent_reverse_door_softlocks();
TweakError shorten_auction_intro_event();
TweakError add_sea_spirit_obstacles_to_default_layer();
TweakError remove_sea_spirit_stone_door_event();
// The camera-scene rows: the stage by dungeon place (7 the sea stage), the room (-1 the
// stage file) and the event index.
struct PanSceneRow {
  uint8_t place;
  int32_t room;
  uint8_t eventIndex;
};
const std::vector<PanSceneRow>& minorPanSceneRows();
TweakError remove_minor_pan_cs();

// Race mode, the hint sign and the chart.
// Bit (stage id mod 32) of each required dungeon's race-mode location; bits above 15 dropped.
uint16_t requiredBossMask(const World& world);
TweakError update_required_bosses(const World& world);
TweakError add_hint_signs();
TweakError add_barren_dungeon_hint_triggers(World& world);
// One island number per required dungeon, ascending, repeats kept.
std::vector<uint8_t> requiredDungeonIslands(World& world);
TweakError show_dungeon_markers_on_chart(World& world);

// Warps and entrances that follow the shuffle.
struct ShortcutDestination {
  std::string stageName;
  uint8_t room = 0;
  uint8_t spawnId = 0;
};
// The destination the pond passage leads to after the shuffle: that of the entrance put in
// its place, or its own when none was; none (logged) when the logic has no such passage.
std::optional<ShortcutDestination> pondPassageDestination(World& world);
TweakError add_shortcut_warps_into_dungeons(World& world);
TweakError update_entrance_events();
TweakError fix_island_salvage_flags();
TweakError fix_second_quest_locations();

// The two warp groups, rows with the game data's stage names.
std::array<std::array<CrossDungeonWarp, 3>, 2> crossDungeonWarpTable();
TweakError add_cross_dungeon_warps();
// The dump's archives of the warp stages back into the copy (room, then stage, per row);
// "Failed to restore <path>" and FILE_OPEN_FAILED at the first refusal.
TweakError restoreCrossDungeonWarps(const std::function<bool(const std::filesystem::path&)>& restore);
TweakError restore_cross_dungeon_warps();
TweakError add_boss_door_return_spawns();
