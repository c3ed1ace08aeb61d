/*
 * Fills an option record with its defaults and gives access to the fields by option number or
 * display name. The constructor runs both resets, since neither covers every field. getSetting
 * turns the shared option list into one case per entry and narrows the field to a byte through
 * asByte; the permalink takes its numbers from there. The required-boss methods find their flag by
 * looking for the boss names of the game data in a location name.
 */
#include "seedgen/settings.h"

#include <cmath>
#include <type_traits>

#include "seedgen/game_data.h"
#include "seedgen/option_names.h"
#include "utility/error_log.h"
#include "utility/string.h"

namespace {
// One macro line in getSetting has to serve fields of every type, so the conversion is picked at
// compile time. Integers keep their low byte: 300 gives 44.
template <typename T>
uint8_t asByte(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? 1 : 0;
  } else if constexpr (std::is_enum_v<T>) {
    return static_cast<uint8_t>(value);
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<uint8_t>(value & 0xFF);
  } else if constexpr (std::is_floating_point_v<T>) {
    // Truncated toward zero; values no integer can hold give 0 instead of undefined behaviour.
    if (!std::isfinite(value) || std::fabs(value) >= 9.0e18) return 0;
    // The step through int64_t keeps values outside a byte defined: 300.0 gives 44, where a direct
    // conversion to uint8_t would be undefined.
    return static_cast<uint8_t>(static_cast<int64_t>(value) & 0xFF);
  } else {
    return 0;  // lists, sets and paths have no scalar value
  }
}

// The boss flag that the name selects, or nothing.
template <typename Self>
auto bossFlag(Self& settings, const std::string& name) -> decltype(&settings.boss_e_required) {
  const auto& bosses = randomizerGameData().bossNames;
  // Flag i belongs to bossNames[i], so F stands before D, and the names must not outnumber these
  // six flags. For a const Settings the pointers become const bool*, which lets reading and
  // writing share this lookup.
  decltype(&settings.boss_e_required) flags[] = {&settings.boss_e_required, &settings.boss_a_required,
                                                 &settings.boss_b_required, &settings.boss_c_required,
                                                 &settings.boss_f_required, &settings.boss_d_required};
  for (size_t i = 0; i < bosses.size(); ++i) {
    // Empty entries are skipped, since an empty text is part of every name and would claim the
    // flag for all of them.
    if (!bosses[i].empty() && Utility::Str::contains(name, bosses[i])) return flags[i];
  }
  ErrorLog::getInstance().log("Unknown Boss Location \"" + name + "\"");
  return nullptr;
}
}  // namespace

std::set<std::string> getDefaultExcludedLocations() { return randomizerGameData().defaultExcludedLocations; }

// The scalar members have no initialisers, so a field that neither reset sets would hold an
// indeterminate value; a new field needs a line in one of them.
Settings::Settings() {
  resetDefaults();
  resetPreferences(true);
}

void Settings::resetDefaults() {
  game_version = GameVersion::HD;
  progression_dungeons = ProgressionDungeons::Standard;
  progression_fairies = true;
  progression_puzzle_secret_caves = true;
  progression_combat_secret_caves = false;
  progression_short_sidequests = false;
  progression_long_sidequests = false;
  progression_trading = false;
  progression_minigames = false;
  progression_free_gifts = true;
  progression_mail = false;
  progression_platforms_rafts = false;
  progression_submarines = false;
  progression_reef_chests = false;
  progression_sea_battles = false;
  progression_goal_charts = false;
  progression_treasure_charts = false;
  progression_expensive_purchases = true;
  progression_misc = true;
  progression_hidden_chests = false;
  progression_grid_minigame = false;
  progression_labyrinth = false;
  progression_island_puzzles = false;
  progression_dungeon_secrets = false;
  progression_obscure = false;

  dungeon_small_keys = DungeonItemPlacement::OwnDungeon;
  dungeon_big_keys = DungeonItemPlacement::OwnDungeon;
  dungeon_maps_compasses = DungeonItemPlacement::OwnDungeon;

  randomize_charts = false;
  randomize_starting_island = false;
  randomize_dungeon_entrances = false;
  randomize_boss_entrances = false;
  randomize_miniboss_entrances = false;
  randomize_cave_entrances = ShuffleCaveEntrances::Disabled;
  randomize_door_entrances = false;
  randomize_misc_entrances = false;
  mix_dungeons = false;
  mix_bosses = false;
  mix_minibosses = false;
  mix_caves = false;
  mix_doors = false;
  mix_misc = false;
  decouple_entrances = false;

  scout_hints = false;
  scout_goal_hints = false;
  boat_hints = false;
  boat_sword_hints = false;
  bow_hints = false;
  clearer_hints = false;
  use_always_hints = false;
  hint_importance = false;
  path_hints = 0;
  barren_hints = 0;
  item_hints = 0;
  location_hints = 0;

  instant_text_boxes = true;
  quiet_fast_sail = false;
  fix_rng = false;
  performance = false;
  reveal_full_sea_chart = true;
  add_shortcut_warps_between_dungeons = false;
  do_not_generate_spoiler_log = false;
  remove_swords = false;
  required_boss_items = false;
  skip_rematch_bosses = true;
  invert_sea_compass_x_axis = false;
  num_required_dungeons = 0;
  damage_multiplier = 2.0f;
  chest_type_matches_contents = false;

  // Emptied first because the loop appends; a second reset would otherwise double the gear.
  starting_gear.clear();
  for (const uint8_t id : randomizerGameData().defaultStartingGear) starting_gear.push_back(static_cast<GameItem>(id));
  excluded_locations = getDefaultExcludedLocations();
  starting_pohs = 0;
  starting_hcs = 3;
  starting_pendants = 0;
  starting_necklaces = 0;
  starting_seeds = 0;
  starting_feathers = 0;
  starting_crests = 0;
  starting_red_jellies = 0;
  starting_green_jellies = 0;
  starting_blue_jellies = 0;

  remove_music = false;
  start_with_random_item = false;
  random_item_slide_item = false;
  classic_mode = false;
  plandomizer = false;
  open_first_dungeon = true;
  progressive_magic_always_double = false;

  boss_e_required = false;
  boss_a_required = false;
  boss_b_required = false;
  boss_c_required = false;
  boss_f_required = false;
  boss_d_required = false;
}

void Settings::resetPreferences(bool clearPlandoFile) {
  pig_color = PigColor::Random;
  target_type = TargetType::Hold;
  camera = CameraPreference::Standard;
  first_person_camera = FirstPersonCamera::Standard;
  gyroscope = Gyroscope::On;
  ui_display = UIDisplay::On;
  custom_model.casual = false;
  custom_model.modelName = "Pell";
  custom_model.resetColors();
  if (clearPlandoFile) plandomizerFile.clear();
}

uint8_t Settings::getSetting(const Option& option) const {
  switch (option) {
// Each list entry becomes one case. settings.h builds the Option enumeration from the same list,
// so numbers and cases stay in step, and each field named there must be a member of Settings.
#define X(number, name, field, display) \
  case Option::name:                    \
    return asByte(field);
#include "seedgen/option_list.inl"
#undef X
    default:
      return 0;
  }
}

int Settings::getSettingByName(const std::string& name) const {
  const Option option = nameToOption(name);
  // -1 lies outside the 0 to 255 that getSetting can return, so it cannot be taken for a value.
  if (option == Option::INVALID) return -1;
  return getSetting(option);
}

void Settings::setRequiredBoss(const std::string& name, const bool& value) {
  if (auto* flag = bossFlag(*this, name)) *flag = value;
}

bool Settings::isRequiredBoss(const std::string& name) const {
  // A name that holds no boss name gives false, but bossFlag also writes it to the error log.
  const auto* flag = bossFlag(*this, name);
  return flag ? *flag : false;
}

bool Settings::shufflesAnyEntrances() const {
  // The mix, decouple, chart and starting-island options do not count here. The cave option is a
  // mode and not a flag, so anything other than Disabled counts.
  return randomize_dungeon_entrances || randomize_boss_entrances || randomize_miniboss_entrances ||
         randomize_door_entrances || randomize_misc_entrances ||
         randomize_cave_entrances != ShuffleCaveEntrances::Disabled;
}
