// The game's own vocabulary: item names, dungeon, island and region names, and the
// fixed location, event and macro names the logic code refers to. The logic data files
// (and the generated test fixtures) must use these same names; replacing the game's
// wording means changing this one module.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Vocabulary {

struct ItemNameRow {
    uint8_t id;
    std::string_view name;
};

// 230 rows, one canonical name per named GameItem id.
std::span<const ItemNameRow> canonicalItemNames();
// The ten apostrophe-free second forms, appended to the name-to-id table.
std::span<const ItemNameRow> itemNameAliases();

// The six dungeons, in no particular order.
const std::array<std::string_view, 6>& dungeonNames();
// Island names of sea rooms 1 to 49 (index 0 is room 1).
const std::array<std::string_view, 49>& islandNames();
// The hint region that the island walk counts as island 26.
inline constexpr std::string_view designatedHintRegion = "Lookout Tower";

// The six bosses behind the settings' required-boss flags, in the flags' order E, A, B, C,
// F, D: the names the build gives the settings (a placeholder where it gives none), and each
// boss's defeated event, "Defeated " + its name. A boss location's name holds its boss's name.
const std::array<std::string, 6>& bossNames();
const std::array<std::string, 6>& bossDefeatedEvents();

// Category words for the categories named after the game's own places and characters,
// keyed by LocationCategory value.
struct CategoryWord {
    uint32_t value;
    std::string_view word;
};
std::span<const CategoryWord> gameCategoryWords();

inline constexpr std::string_view rootArea = "Root";
inline constexpr std::string_view nothingItem = "Nothing";
inline constexpr std::string_view gameBeatableItem = "Game Beatable";
// The location of the final boss's defeat, where "Game Beatable" is placed.
inline constexpr std::string_view finalGoalLocation = "Final Keep - Defeat Final Boss";
inline constexpr std::string_view chartMacroPrefix = "Chart For Island ";
inline constexpr std::string_view allRequiredBossesMacro = "All Required Bosses Defeated";
// References to this macro always hold, whatever its definition (13 characters).
inline constexpr std::string_view reservedMacroName = "Always Usable";

// Chart kinds are told apart by these fragments of the charts' English names.
inline constexpr std::string_view goalPieceChartFragment = "Keystone Chart";
inline constexpr std::string_view ordinaryChartFragment = "Treasure Chart";
// An island's treasure location is the island name followed by this suffix.
inline constexpr std::string_view treasureLocationSuffix = " - Sunken Treasure";
// Added to a goal-piece chart's macro: the event and the macro it also needs.
inline constexpr std::string_view goalChartEvent = "Found Chart Reader";
inline constexpr std::string_view goalChartMacro = "Can Afford Chart Reading";
inline constexpr std::string_view goalChartTrackerNote = "Needs the chart read at the lookout tower";
inline constexpr std::string_view goalChartTrackerArea = "Lookout Tower";

// The ending shared by the arena areas' names (12 characters); the game-data file's
// vocabulary.arena_suffix when given.
std::string_view arenaSuffix();
// The area the player spawns in; its first exit leads to the starting island.
inline constexpr std::string_view playerSpawnArea = "Pell's Spawn";
// The cave area whose entrances stay in place while entrances are coupled. A placeholder:
// the game's own name for it belongs to the user's logic data.
// The game-data file's vocabulary.fixed_cave_area when given.
std::string_view excludedCaveArea();

// Key of a dungeon entrance info entry that gives the warp out of the dungeon.
inline constexpr std::string_view warpExitKey = "Warp Out";

}  // namespace Vocabulary
