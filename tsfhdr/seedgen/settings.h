// The option record of one randomizer run: every option that config.yaml carries, the player's
// preferences from preferences.yaml, the player-model customisation and the six required-boss
// flags that generation fills in. Scalar options are also readable by their Option number.
#pragma once
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "customizer/model.h"

// The world model's one-byte item id (its full list of values lives with the world model).
enum struct GameItem : uint8_t;

enum struct GameVersion : uint32_t { HD = 0, SD, INVALID };
enum struct ProgressionDungeons : uint32_t { Disabled = 0, Standard, RaceMode, INVALID };
enum struct DungeonItemPlacement : uint32_t { Vanilla = 0, OwnDungeon, AnyDungeon, Overworld, Keysanity, INVALID };
enum struct ShuffleCaveEntrances : uint32_t { Disabled = 0, Caves, CavesAndFairies, INVALID };
enum struct PigColor : uint8_t { Black = 0, Pink, Spotted, Random, INVALID };
enum struct TargetType : uint32_t { Hold = 0, Switch, INVALID };
enum struct CameraPreference : uint32_t { Standard = 0, ReverseLeftRight, INVALID };
enum struct FirstPersonCamera : uint32_t { Standard = 0, ReverseUpDown, INVALID };
enum struct Gyroscope : uint32_t { Off = 0, On, INVALID };
// "On" is 0 here, the opposite of Gyroscope; both orders are part of the file format.
enum struct UIDisplay : uint32_t { On = 0, Off, INVALID };

enum struct Option : uint32_t {
  INVALID = 0,
#define X(number, name, field, display) name = number,
#include "seedgen/option_list.inl"
#undef X
  COUNT
};

struct Settings {
  GameVersion game_version;
  ProgressionDungeons progression_dungeons;
  bool progression_fairies, progression_puzzle_secret_caves, progression_combat_secret_caves,
      progression_short_sidequests, progression_long_sidequests, progression_trading,
      progression_minigames, progression_free_gifts, progression_mail, progression_platforms_rafts,
      progression_submarines, progression_reef_chests, progression_sea_battles,
      progression_goal_charts, progression_treasure_charts, progression_expensive_purchases,
      progression_misc, progression_hidden_chests, progression_grid_minigame, progression_labyrinth,
      progression_island_puzzles, progression_dungeon_secrets, progression_obscure;
  DungeonItemPlacement dungeon_small_keys, dungeon_big_keys, dungeon_maps_compasses;
  bool randomize_charts, randomize_starting_island, randomize_dungeon_entrances,
      randomize_boss_entrances, randomize_miniboss_entrances;
  ShuffleCaveEntrances randomize_cave_entrances;
  bool randomize_door_entrances, randomize_misc_entrances, mix_dungeons, mix_bosses,
      mix_minibosses, mix_caves, mix_doors, mix_misc, decouple_entrances;
  bool scout_hints, scout_goal_hints, boat_hints, boat_sword_hints, bow_hints, clearer_hints,
      use_always_hints, hint_importance;
  uint8_t path_hints, barren_hints, item_hints, location_hints;
  bool instant_text_boxes, quiet_fast_sail, fix_rng, performance, reveal_full_sea_chart,
      add_shortcut_warps_between_dungeons, do_not_generate_spoiler_log, remove_swords,
      required_boss_items, skip_rematch_bosses, invert_sea_compass_x_axis;
  uint8_t num_required_dungeons;
  float damage_multiplier;
  bool chest_type_matches_contents;
  PigColor pig_color;
  std::vector<GameItem> starting_gear;
  std::set<std::string> excluded_locations;
  uint16_t starting_pohs, starting_hcs, starting_pendants, starting_necklaces, starting_seeds,
      starting_feathers, starting_crests, starting_red_jellies, starting_green_jellies,
      starting_blue_jellies;
  bool remove_music, start_with_random_item, random_item_slide_item, classic_mode, plandomizer;
  std::filesystem::path plandomizerFile;
  bool open_first_dungeon, progressive_magic_always_double;
  TargetType target_type;
  CameraPreference camera;
  FirstPersonCamera first_person_camera;
  Gyroscope gyroscope;
  UIDisplay ui_display;
  CustomModel custom_model;
  bool boss_e_required, boss_a_required, boss_b_required, boss_c_required, boss_f_required,
      boss_d_required;

  Settings();
  // Every field to its default except the preferences (pig colour, plandomizer file, target
  // type, cameras, gyroscope, display and model); quiet_fast_sail and the boss flags reset too.
  void resetDefaults();
  // The preferences to their defaults; the plandomizer file only when clearPlandoFile is set.
  void resetPreferences(bool clearPlandoFile);

  // The option's value as one byte (0 for options without a scalar value and unknown numbers).
  uint8_t getSetting(const Option& option) const;
  // -1 for a display name that nameToOption does not know.
  int getSettingByName(const std::string& name) const;

  // The flag of the first boss, in the order E, A, B, C, F, D, whose name occurs in name.
  void setRequiredBoss(const std::string& name, const bool& value);
  bool isRequiredBoss(const std::string& name) const;

  bool shufflesAnyEntrances() const;

  bool operator==(const Settings&) const = default;
};

std::set<std::string> getDefaultExcludedLocations();
