// Tweaks that change the main module, its title metadata and the message files: the
// movement speeds, the game variables and starting values the added code reads, the
// preferences, the code size, the item tables and the instant and item-get texts; and a few
// stage files beside them (the leaf pickup, the kidnapping scene, the fountains' colours).
// Each only queues edits (they run at the repack) and returns its TweakError; one whose
// stage the game-data file does not name opens nothing and returns DATA_FILE_MISSING.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "seedgen/settings.h"
#include "tweaks/tweak_error.h"

class World;

TweakError updateCodeSize();
// The copy's icon, names and title identifier.
TweakError update_name_and_icon();
TweakError make_all_text_instant();
TweakError apply_ingame_preferences(const Settings& settings);
// Fountain i (from 0) of the six takes the hue 60 * i degrees.
inline constexpr size_t kFairyFountains = 6;
std::string fairyFountainStage(size_t i);
TweakError give_fairy_fountains_distinct_colors();

// The pickups' resource pointers by id (167 rows) and the 172 ids that become field items.
const std::vector<std::pair<uint8_t, uint32_t>>& fieldItemResources();
const std::vector<uint8_t>& fieldItemIds();
// Where a field item's pointer (by key) and data (from the source's item entry) come from,
// and whether its own item entry is written too.
struct FieldItemSource {
  uint8_t key;
  uint8_t source;
  bool ownEntry;
};
FieldItemSource fieldItemSource(uint8_t id);
TweakError fix_leaf_item_model();
TweakError allow_all_items_to_be_field_items();
TweakError remove_shop_item_forced_uniqueness_bit();
TweakError make_items_progressive();
TweakError fix_shop_item_y_offsets();

// pieces + 4 * containers quarter hearts, wrapping at 16 bits.
uint16_t startingQuarterHearts(uint16_t pieces, uint16_t containers);
TweakError set_starting_health(uint16_t pieces, uint16_t containers);
TweakError set_starting_magic(const uint8_t& magic);
TweakError set_damage_multiplier(const float& multiplier);
TweakError set_pig_color(const PigColor& color);
TweakError remove_companion_kidnapping();
TweakError increase_crawl_speed();
TweakError add_chart_number_to_item_get_messages(World& world);

// The dungeon items as items of their own: the symbol of each one's item-get function is the
// dungeon's abbreviation (by place) and its kind ("fd_small_key_item_get_func").
struct DungeonItemRow;
enum struct DungeonItemKind : uint8_t;
const std::array<std::string, 6>& dungeonAbbreviations();
std::string dungeonItemKindName(DungeonItemKind kind);
std::string dungeonItemFunctionName(const DungeonItemRow& row);
TweakError allow_dungeon_items_to_appear_anywhere(World& world);

TweakError increase_grapple_animation_speed();
TweakError increase_block_move_animation();
TweakError increase_misc_animations();
TweakError set_casual_clothes();
TweakError update_skip_rematch_bosses_game_variable(const bool& value);
TweakError update_sword_mode_game_variable(const bool& value);
TweakError update_progressive_magic_always_double_game_variable(const bool& value);
TweakError update_open_first_dungeon_game_variable(const bool& value);
// 16 magic per progressive magic item (32 when always doubled), at most 32.
uint8_t startingMagic(const std::vector<GameItem>& gear, bool alwaysDouble);
TweakError update_starting_gear(const Settings& settings);
// The statue items by id, each with its item-get function's symbol.
const std::vector<std::pair<uint8_t, std::string>>& statueFunctionRows();
TweakError update_statue_item_get_funcs();
TweakError make_statue_reward_currency_rainbow_colored();
TweakError fix_stone_head_bugs();
