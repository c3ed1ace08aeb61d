/*
 * Loads a settings file and a preferences file, both YAML, into one Config and writes each of them
 * back. Loading checks, reads and parses both files before any key is taken; small typed readers
 * then fill the fields in a fixed order and stop at the first hard error. A missing required key
 * or an unknown name ends the load, while a bad number is logged and leaves the field as it was.
 * The readers share a thread-local record that supplies file names for messages and must be set
 * before they run. Fields are written as they are read, so a failed load can leave a Config partly
 * changed.
 */
#include "seedgen/config.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <type_traits>

#include "platform/utf8_path.h"
#include "seedgen/neighbours.h"
#include "seedgen/option_names.h"
#include "utility/color.h"
#include "utility/console.h"
#include "utility/error_log.h"
#include "utility/file.h"
#include "utility/string.h"
#include "utility/version.h"
#include "utility/yaml.h"

namespace fs = std::filesystem;

namespace {
// These two ids are struck from the permitted starting gear when remove_swords is on.
constexpr GameItem kProgressiveSword = static_cast<GameItem>(56);
constexpr GameItem kSwordTechnique = static_cast<GameItem>(170);

// The file a missing key belongs to: the first key found missing while the two roots are read.
struct MissingKey {
  // Compared by address to tell which file a root came from, so the readers must be given this
  // very node and not a copy. It points to a local of loadFromFile and is valid only during that
  // call.
  const YAML::Node* preferences = nullptr;
  // Empty means that no missing key has been noted yet.
  std::string key;
  bool inPreferences = false;
  // The two files being read, for the lines that name a bad value.
  fs::path configPath, preferencesPath;
};
// One record per thread, so loads running on different threads do not mix their file names.
// loadFromFile resets it at the start of each read.
thread_local MissingKey missingKey;

// "<file>, line <n>: " for a value of one of the two files being read: the line of the value
// itself inside a list or map, else that of its key (an empty value has no place of its own).
std::string placeOf(const YAML::Node& root, const YAML::Node& node, const char* key = nullptr) {
  // Any root other than the preferences root is taken to be the config file, so the wrong node
  // here would name the wrong file.
  const fs::path& file = &root == missingKey.preferences ? missingKey.preferencesPath : missingKey.configPath;
  std::string place = ks::platform::path_utf8(file);
  // Starts from the value's own position; when a key is given and found in the map, the key's
  // position replaces it.
  YAML::Mark mark = node.Mark();
  if (key != nullptr && root.IsMap())
    for (const auto& entry : root)
      if (entry.first.IsScalar() && entry.first.Scalar() == key) mark = entry.first.Mark();
  if (!mark.is_null()) place += ", line " + std::to_string(mark.line + 1);
  return place + ": ";
}

void noteMissing(const YAML::Node& root, const char* key) {
  // Keeps the first missing key and ignores later ones, so the final message names the key that
  // stopped the load.
  if (!missingKey.key.empty()) return;
  missingKey.key = key;
  missingKey.inPreferences = &root == missingKey.preferences;
}

// A value's text as the reader takes it: a null value reads "null", a list or map the fallback.
std::string textOf(const YAML::Node& node, const std::string& fallback) {
  // The order of the tests matters: an undefined node is handled before its kind is asked for. A
  // key written with no value is null, so an empty seed entry becomes the text "null", while an
  // absent key gives the fallback.
  if (!node.IsDefined()) return fallback;
  if (node.IsNull()) return "null";
  if (node.IsScalar()) return node.Scalar();
  return fallback;
}

bool convert(const YAML::Node& node, bool& field) {
  // Text that is no boolean leaves the field unchanged, and the function still reports success.
  // readKey therefore writes no log line for it, unlike for a bad number.
  if (const auto v = Utility::yamlBool(node)) field = *v;
  return true;
}
// Numbers: false when the value is no number of the field's range; the field keeps its value.
bool convert(const YAML::Node& node, uint8_t& field) {
  // The range comes from the field's type: 300 does not fit in uint8_t, so the result is empty and
  // the field is left alone.
  const auto v = Utility::yamlDecimal<uint8_t>(node);
  if (v) field = *v;
  return v.has_value();
}
bool convert(const YAML::Node& node, uint16_t& field) {
  const auto v = Utility::yamlDecimal<uint16_t>(node);
  if (v) field = *v;
  return v.has_value();
}
bool convert(const YAML::Node& node, float& field) {
  const auto v = Utility::yamlDouble(node);
  if (v) field = static_cast<float>(*v);
  return v.has_value();
}
bool convert(const YAML::Node& node, std::string& field) {
  // The field's present text is the fallback, so a list or map given for a text key changes
  // nothing.
  field = textOf(node, field);
  return true;
}

// Flag, count, decimal and text keys: required, converted with the field as fallback.
template <typename T>
ConfigError readKey(const YAML::Node& root, const char* key, T& field) {
  // root is const, so looking up an absent key gives an undefined node and does not add the key to
  // the document.
  const YAML::Node node = root[key];
  if (!node.IsDefined()) {
    noteMissing(root, key);
    ErrorLog::getInstance().log("\"" + std::string(key) + "\" not found in yaml");
    LOG_ERR_AND_RETURN(ConfigError::MISSING_KEY);
  }
  // The overload of convert is chosen by the field's type. A failed number is not an error for the
  // caller: path_hints given as 300 on a field holding 5 logs "using 5", and the load goes on.
  if (!convert(node, field)) {
    std::string fallback;
    if constexpr (std::is_same_v<T, float>)
      fallback = std::to_string(field);
    else if constexpr (std::is_integral_v<T>)
      fallback = std::to_string(static_cast<unsigned>(field));
    ErrorLog::getInstance().log("\"" + std::string(key) + "\" is not a number in range (" + textOf(node, "a list") +
                                "); using " + fallback);
  }
  return ConfigError::NONE;
}

// Name keys: required, and the name must be one of the enumeration's.
template <typename E>
ConfigError readName(const YAML::Node& root, const char* key, E& field, E (*lookup)(const std::string&)) {
  const YAML::Node node = root[key];
  if (!node.IsDefined()) {
    noteMissing(root, key);
    LOG_ERR_AND_RETURN(ConfigError::MISSING_KEY);
  }
  // A list or map is looked up by the word INVALID, since it has no text of its own. The field is
  // assigned before the check, so after a failure it holds E::INVALID and its former value is
  // lost.
  field = lookup(textOf(node, "INVALID"));
  if (field == E::INVALID) {
    ErrorLog::getInstance().logCause(placeOf(root, node, key) + "\"" + key + "\" has the value \"" +
                                     Utility::Str::escaped(textOf(node, "a list")) + "\", which is not one of its values");
    LOG_ERR_AND_RETURN(ConfigError::INVALID_VALUE);
  }
  return ConfigError::NONE;
}

// Folder and file keys: optional; text that is not UTF-8 (whose toUTF16 is empty) gives an empty path.
void readPath(const YAML::Node& root, const char* key, fs::path& field) {
  // Cannot fail and always assigns: an absent key, a list or text that is not UTF-8 clears the
  // path the field held before.
  const YAML::Node node = root[key];
  const std::string text = node.IsDefined() ? textOf(node, "") : "";
  field = Utility::Str::toUTF16(text).empty() ? fs::path() : ks::platform::utf8_path(text);
}

// A list key: a sequence of scalars, or the scalar "None" for an empty list.
ConfigError readList(const YAML::Node& root, const char* key, std::vector<std::string>& entries) {
  const YAML::Node node = root[key];
  // Emptied before the first return, so that "None" yields an empty list and not whatever the
  // caller passed in.
  entries.clear();
  // The word must match exactly; "none" in lower case falls through to the type check and is
  // refused as not being a list.
  if (node.IsDefined() && node.IsScalar() && node.Scalar() == "None") return ConfigError::NONE;
  if (!node.IsDefined()) {
    noteMissing(root, key);
    LOG_ERR_AND_RETURN(ConfigError::MISSING_KEY);
  }
  // There, but not a list: the key is not missing, its value has the wrong type.
  if (!node.IsSequence()) {
    ErrorLog::getInstance().logCause(placeOf(root, node, key) + "\"" + key + "\" has the wrong type: it must be a list or None, not \"" +
                                     Utility::Str::escaped(textOf(node, "a map")) + "\"");
    LOG_ERR_AND_RETURN(ConfigError::INVALID_VALUE);
  }
  for (const auto& entry : node) {
    if (!entry.IsScalar()) {
      // No key is passed to placeOf, so the line reported is that of the bad entry itself and not
      // that of the list's key.
      ErrorLog::getInstance().logCause(placeOf(root, entry) + "\"" + key + "\" holds an entry that is not a name");
      LOG_ERR_AND_RETURN(ConfigError::INVALID_VALUE);
    }
    entries.push_back(entry.Scalar());
  }
  return ConfigError::NONE;
}

// Evaluates the expression once and returns its error from the enclosing function, or carries on
// when it is NONE. The do-while makes it a single statement, so it can stand after an if without
// braces.
#define TRY(expression)                                                  \
  do {                                                                   \
    if (const ConfigError tried = (expression); tried != ConfigError::NONE) \
      return tried;                                                      \
  } while (false)

// Accepts each name only while choices still has an entry for it. remove_swords must already have
// been read from the file, because it decides what is permitted.
ConfigError readStartingGear(const YAML::Node& root, Settings& settings) {
  std::vector<std::string> names;
  TRY(readList(root, "starting_gear", names));
  auto choices = itemChoices();
  if (settings.remove_swords) {
    // Erasing by key removes every entry for the id, unlike the erase by iterator in the loop
    // below.
    choices.erase(kProgressiveSword);
    choices.erase(kSwordTechnique);
  }
  settings.starting_gear.clear();
  for (const auto& name : names) {
    const GameItem item = itemFromName(name);
    const auto it = choices.find(item);
    if (it == choices.end()) {
      ErrorLog::getInstance().logCause(placeOf(root, root["starting_gear"], "starting_gear") + Utility::Str::escaped(name) +
                                       " cannot be added to starting inventory");
      LOG_ERR_AND_RETURN(ConfigError::INVALID_VALUE);
    }
    settings.starting_gear.push_back(item);
    // Uses up the entry that was matched, so a name listed more often than choices provides for is
    // refused at the surplus one.
    choices.erase(it);
  }
  return ConfigError::NONE;
}

ConfigError readExcludedLocations(const YAML::Node& root, Settings& settings) {
  std::vector<std::string> names;
  TRY(readList(root, "excluded_locations", names));
  // The set drops repeated names and sorts the rest. The names are stored as written; nothing here
  // checks that a location by that name exists.
  settings.excluded_locations = std::set<std::string>(names.begin(), names.end());
  return ConfigError::NONE;
}

ConfigError readCustomColors(const YAML::Node& root, CustomModel& model) {
  const YAML::Node colors = root["custom_colors"];
  // Custom colours are optional: with no such key, or a value that is not a map, the model keeps
  // its colours and the load continues.
  if (!colors.IsDefined() || !colors.IsMap()) return ConfigError::NONE;
  for (const auto& entry : colors) {
    // Both halves of the pair must be plain text before Scalar is used on them below.
    if (!entry.first.IsScalar() || !entry.second.IsScalar()) {
      ErrorLog::getInstance().logCause(placeOf(root, entry.second) + "\"custom_colors\" holds an entry that is not a "
                                       "name and a colour");
      LOG_ERR_AND_RETURN(ConfigError::INVALID_VALUE);
    }
    const std::string& color = entry.second.Scalar();
    // Each colour is checked just before it is set, so colours ahead of a bad one have already
    // reached the model when the load fails.
    if (!Color::isValidHexColor(color)) {
      ErrorLog::getInstance().logCause(placeOf(root, entry.second) + Utility::Str::escaped(color) + " is not a valid hex color");
      LOG_ERR_AND_RETURN(ConfigError::INVALID_VALUE);
    }
    model.setColor(entry.first.Scalar(), color);
  }
  return ConfigError::NONE;
}

// Brings values into range instead of refusing them. The integer fields are unsigned, so most need
// only an upper limit.
void applyLimits(Settings& s) {
  // This count has a lower limit as well: 0 becomes 1, 12 becomes 9, and 5 stays 5.
  if (s.starting_hcs == 0) s.starting_hcs = 1;
  s.starting_hcs = std::min<uint16_t>(s.starting_hcs, 9);
  s.starting_pohs = std::min<uint16_t>(s.starting_pohs, 44);
  s.starting_pendants = std::min<uint16_t>(s.starting_pendants, 40);
  s.starting_necklaces = std::min<uint16_t>(s.starting_necklaces, 23);
  s.starting_seeds = std::min<uint16_t>(s.starting_seeds, 10);
  s.starting_feathers = std::min<uint16_t>(s.starting_feathers, 20);
  s.starting_crests = std::min<uint16_t>(s.starting_crests, 10);
  s.starting_red_jellies = std::min<uint16_t>(s.starting_red_jellies, 15);
  s.starting_green_jellies = std::min<uint16_t>(s.starting_green_jellies, 15);
  s.starting_blue_jellies = std::min<uint16_t>(s.starting_blue_jellies, 15);
  s.path_hints = std::min<uint8_t>(s.path_hints, 7);
  s.barren_hints = std::min<uint8_t>(s.barren_hints, 7);
  s.item_hints = std::min<uint8_t>(s.item_hints, 7);
  s.location_hints = std::min<uint8_t>(s.location_hints, 7);
  s.num_required_dungeons = std::min<uint8_t>(s.num_required_dungeons, 6);
  // A float can also be negative, so both ends are checked: 100 becomes 80 and -1 becomes 0.
  if (s.damage_multiplier > 80.0f) s.damage_multiplier = 80.0f;
  if (s.damage_multiplier < 0.0f) s.damage_multiplier = 0.0f;
}

// Rows 6 to 85 of config.yaml that follow progression_dungeons, in file order.
ConfigError readOptions(const YAML::Node& c, Settings& s) {
  // Each key must be spelt as toYaml writes it, or a file saved by this program could not be
  // loaded again. Every key here is required, and the first absent one ends the function with the
  // later fields untouched.
  TRY(readKey(c, "progression_fairies", s.progression_fairies));
  TRY(readKey(c, "progression_puzzle_secret_caves", s.progression_puzzle_secret_caves));
  TRY(readKey(c, "progression_combat_secret_caves", s.progression_combat_secret_caves));
  TRY(readKey(c, "progression_short_sidequests", s.progression_short_sidequests));
  TRY(readKey(c, "progression_long_sidequests", s.progression_long_sidequests));
  TRY(readKey(c, "progression_trading", s.progression_trading));
  TRY(readKey(c, "progression_minigames", s.progression_minigames));
  TRY(readKey(c, "progression_free_gifts", s.progression_free_gifts));
  TRY(readKey(c, "progression_mail", s.progression_mail));
  TRY(readKey(c, "progression_platforms_rafts", s.progression_platforms_rafts));
  TRY(readKey(c, "progression_submarines", s.progression_submarines));
  TRY(readKey(c, "progression_reef_chests", s.progression_reef_chests));
  TRY(readKey(c, "progression_sea_battles", s.progression_sea_battles));
  TRY(readKey(c, "progression_goal_charts", s.progression_goal_charts));
  TRY(readKey(c, "progression_treasure_charts", s.progression_treasure_charts));
  TRY(readKey(c, "progression_expensive_purchases", s.progression_expensive_purchases));
  TRY(readKey(c, "progression_misc", s.progression_misc));
  TRY(readKey(c, "progression_hidden_chests", s.progression_hidden_chests));
  TRY(readKey(c, "progression_grid_minigame", s.progression_grid_minigame));
  TRY(readKey(c, "progression_labyrinth", s.progression_labyrinth));
  TRY(readKey(c, "progression_island_puzzles", s.progression_island_puzzles));
  TRY(readKey(c, "progression_dungeon_secrets", s.progression_dungeon_secrets));
  TRY(readKey(c, "progression_obscure", s.progression_obscure));
  TRY(readKey(c, "randomize_charts", s.randomize_charts));
  TRY(readKey(c, "randomize_starting_island", s.randomize_starting_island));
  TRY(readKey(c, "randomize_dungeon_entrances", s.randomize_dungeon_entrances));
  TRY(readKey(c, "randomize_boss_entrances", s.randomize_boss_entrances));
  TRY(readKey(c, "randomize_miniboss_entrances", s.randomize_miniboss_entrances));
  // An enumeration and not a flag, so an unknown value ends the load instead of leaving the field
  // as it was.
  TRY(readName(c, "randomize_cave_entrances", s.randomize_cave_entrances, nameToShuffleCaveEntrances));
  TRY(readKey(c, "randomize_door_entrances", s.randomize_door_entrances));
  TRY(readKey(c, "randomize_misc_entrances", s.randomize_misc_entrances));
  TRY(readKey(c, "mix_dungeons", s.mix_dungeons));
  TRY(readKey(c, "mix_bosses", s.mix_bosses));
  TRY(readKey(c, "mix_minibosses", s.mix_minibosses));
  TRY(readKey(c, "mix_caves", s.mix_caves));
  TRY(readKey(c, "mix_doors", s.mix_doors));
  TRY(readKey(c, "mix_misc", s.mix_misc));
  TRY(readKey(c, "decouple_entrances", s.decouple_entrances));
  TRY(readKey(c, "scout_hints", s.scout_hints));
  TRY(readKey(c, "scout_goal_hints", s.scout_goal_hints));
  TRY(readKey(c, "boat_hints", s.boat_hints));
  TRY(readKey(c, "boat_sword_hints", s.boat_sword_hints));
  TRY(readKey(c, "bow_hints", s.bow_hints));
  TRY(readKey(c, "clearer_hints", s.clearer_hints));
  TRY(readKey(c, "use_always_hints", s.use_always_hints));
  TRY(readKey(c, "hint_importance", s.hint_importance));
  // The four hint counts are uint8_t. A value such as 20 fits the type and is accepted here, then
  // lowered to 7 by applyLimits at the end of the load.
  TRY(readKey(c, "path_hints", s.path_hints));
  TRY(readKey(c, "barren_hints", s.barren_hints));
  TRY(readKey(c, "item_hints", s.item_hints));
  TRY(readKey(c, "location_hints", s.location_hints));
  TRY(readKey(c, "instant_text_boxes", s.instant_text_boxes));
  TRY(readKey(c, "fix_rng", s.fix_rng));
  TRY(readKey(c, "performance", s.performance));
  TRY(readKey(c, "reveal_full_sea_chart", s.reveal_full_sea_chart));
  TRY(readKey(c, "add_shortcut_warps_between_dungeons", s.add_shortcut_warps_between_dungeons));
  TRY(readKey(c, "skip_rematch_bosses", s.skip_rematch_bosses));
  TRY(readKey(c, "invert_sea_compass_x_axis", s.invert_sea_compass_x_axis));
  TRY(readKey(c, "num_required_dungeons", s.num_required_dungeons));
  TRY(readKey(c, "damage_multiplier", s.damage_multiplier));
  TRY(readKey(c, "chest_type_matches_contents", s.chest_type_matches_contents));
  // Read before the starting gear, whose permitted items depend on it.
  TRY(readKey(c, "remove_swords", s.remove_swords));
  TRY(readKey(c, "required_boss_items", s.required_boss_items));
  // The starting counts are uint16_t, so 300 is read without complaint and capped later, while
  // 70000 does not fit and leaves the field's earlier value.
  TRY(readKey(c, "starting_pohs", s.starting_pohs));
  TRY(readKey(c, "starting_hcs", s.starting_hcs));
  TRY(readKey(c, "starting_pendants", s.starting_pendants));
  TRY(readKey(c, "starting_necklaces", s.starting_necklaces));
  TRY(readKey(c, "starting_seeds", s.starting_seeds));
  TRY(readKey(c, "starting_feathers", s.starting_feathers));
  TRY(readKey(c, "starting_crests", s.starting_crests));
  TRY(readKey(c, "starting_red_jellies", s.starting_red_jellies));
  TRY(readKey(c, "starting_green_jellies", s.starting_green_jellies));
  TRY(readKey(c, "starting_blue_jellies", s.starting_blue_jellies));
  TRY(readKey(c, "remove_music", s.remove_music));
  TRY(readKey(c, "do_not_generate_spoiler_log", s.do_not_generate_spoiler_log));
  TRY(readKey(c, "start_with_random_item", s.start_with_random_item));
  TRY(readKey(c, "random_item_slide_item", s.random_item_slide_item));
  TRY(readKey(c, "classic_mode", s.classic_mode));
  TRY(readKey(c, "plandomizer", s.plandomizer));
  TRY(readKey(c, "open_first_dungeon", s.open_first_dungeon));
  TRY(readKey(c, "progressive_magic_always_double", s.progressive_magic_always_double));
  return ConfigError::NONE;
}

// Fills the config from c, the settings file, and p, the preferences file. The steps depend on one
// another: file version first, options before starting gear, model name before its metadata,
// limits after all reads, and the program version compared last.
ConfigError readFiles(Config& config, const YAML::Node& c, const YAML::Node& p) {
  Settings& s = config.settings;
  std::string programVersion;
  TRY(readKey(c, "program_version", programVersion));
  std::string fileVersion;
  TRY(readKey(c, "file_version", fileVersion));
  // Checked before the remaining keys, so a file with another layout is reported as a different
  // version and not as one with some key missing.
  if (fileVersion != CONFIG_VERSION) {
    consolePrint("Attempted to load config version " + fileVersion + ", current version is " + CONFIG_VERSION);
    LOG_ERR_AND_RETURN(ConfigError::DIFFERENT_FILE_VERSION);
  }

  // The three paths are optional and cannot stop the load; whether they exist on disk is not
  // looked at here.
  readPath(p, "gameBaseDir", config.gameBaseDir);
  readPath(p, "outputDir", config.outputDir);
  readPath(p, "plandomizerFile", s.plandomizerFile);

  TRY(readName(c, "game_version", s.game_version, nameToGameVersion));
  // The seed is optional, and config.seed keeps its value when the key is absent. It is stored as
  // text, so a seed written as 0123 keeps its leading zero.
  if (const YAML::Node seed = c["seed"]; seed.IsDefined()) config.seed = textOf(seed, config.seed);
  TRY(readName(c, "progression_dungeons", s.progression_dungeons, nameToProgressionDungeons));
  TRY(readOptions(c, s));

  // From here the keys come from both files, c and p in turn. Passing the wrong root would report
  // the key as missing from the wrong file.
  TRY(readName(p, "pig_color", s.pig_color, nameToPigColor));
  TRY(readName(c, "dungeon_small_keys", s.dungeon_small_keys, nameToDungeonItemPlacement));
  TRY(readName(c, "dungeon_big_keys", s.dungeon_big_keys, nameToDungeonItemPlacement));
  TRY(readName(c, "dungeon_maps_compasses", s.dungeon_maps_compasses, nameToDungeonItemPlacement));
  TRY(readName(p, "target_type", s.target_type, nameToTargetType));
  TRY(readName(p, "camera", s.camera, nameToCameraPreference));
  TRY(readName(p, "first_person_camera", s.first_person_camera, nameToFirstPersonCamera));
  TRY(readName(p, "gyroscope", s.gyroscope, nameToGyroscope));
  TRY(readName(p, "ui_display", s.ui_display, nameToUIDisplay));

  // Has to follow readOptions: with the swords removed, a sword in the list is an error, and that
  // flag is set there.
  TRY(readStartingGear(c, s));
  TRY(readExcludedLocations(c, s));

  TRY(readKey(p, "quiet_fast_sail", s.quiet_fast_sail));
  TRY(readKey(p, "custom_player_model", s.custom_model.modelName));
  // loadMetadata takes no argument, so modelName must be in place first. The clothes flag and the
  // custom colours are applied after it, on top of the model it loaded.
  if (s.custom_model.loadMetadata() != ModelError::NONE) LOG_ERR_AND_RETURN(ConfigError::MODEL_ERROR);
  TRY(readKey(p, "player_in_casual_clothes", s.custom_model.casual));
  TRY(readCustomColors(p, s.custom_model));

  // Runs after the last number is read, so that no value escapes its limit.
  applyLimits(s);
  // Set before the program version is compared. A config from another program version is thus
  // complete and marked loaded even though an error code is returned, which lets a caller tell
  // this warning from a real failure.
  config.loaded = true;

  // The comparison waits until the end because a difference here does not make the values
  // unusable; an earlier return would leave the fields unread.
  if (programVersion != RANDOMIZER_VERSION) {
    consolePrint("Warning: config was made using a different randomizer version");
    consolePrint("Item placement may be different than expected");
    LOG_ERR_AND_RETURN(ConfigError::DIFFERENT_RANDO_VERSION);
  }
  return ConfigError::NONE;
}

// The file's first document from its text; false, with the cause naming the file (and the line
// where the parser gives one), when it is no YAML or holds no keys.
bool parseSettingsFile(const fs::path& path, const std::string& text, YAML::Node& root) {
  const std::string name = ks::platform::path_utf8(path);
  try {
    // Parses text already in memory, so an error at this point concerns the content and not access
    // to the file.
    root = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    // The parser counts lines from 0, hence the 1 added. The text before the message is left out
    // when the error has no position.
    const std::string where = e.mark.is_null() ? "" : " on line " + std::to_string(e.mark.line + 1);
    ErrorLog::getInstance().logCause("Could not parse " + name + where + ": " + e.msg);
    return false;
  } catch (const std::exception& e) {
    // YAML::Exception is itself a std::exception, so its handler has to come first or the line
    // number would be lost.
    ErrorLog::getInstance().logCause("Could not parse " + name + ": " + e.what());
    return false;
  }
  // Keys are looked up in a mapping; an empty document has none, any other top level is wrong.
  if (!root.IsMap() && !root.IsNull()) {
    ErrorLog::getInstance().logCause("Could not parse " + name + ": it holds no keys and values");
    return false;
  }
  // An empty document also gets this far. Its keys are then reported as missing: program_version
  // for an empty settings file, pig_color for an empty preferences file, since the paths read
  // before it are optional.
  return true;
}

bool canOpen(const fs::path& path) {
  // Only a regular file: opening a named pipe would wait for a writer for ever.
  std::error_code ec;
  // The overload with an error code does not throw; a path that is absent or cannot be examined
  // gives false.
  if (!fs::is_regular_file(path, ec)) return false;
  // Opens the file for reading as a trial only; the stream closes again when the function returns.
  std::ifstream file(path);
  return file.is_open();
}

// Writes the node through the synced replace, so a failed write or a crash never leaves
// half a file behind.
bool emitToFile(const YAML::Emitter& emitter, const fs::path& path) {
  // replaceFile returns 0 for success, which is turned into true here. The line feed is added
  // because the emitter's text does not end with one.
  return Utility::replaceFile(path, std::string(emitter.c_str()) + "\n") == 0;
}

bool emitToFile(const YAML::Node& node, const fs::path& path) {
  // Emits the whole document in memory before the file is touched, through the overload above.
  YAML::Emitter emitter;
  emitter << node;
  return emitToFile(emitter, path);
}

// The paths between single quotes, where a backslash is a plain character: a Windows path
// typed between them reads as written (between double quotes "\G" is refused as an escape and
// "\n" becomes a line feed).
bool emitPreferencesToFile(const YAML::Node& node, const fs::path& path) {
  // The map is emitted entry by entry because the quoting differs from value to value. The node
  // must be a map with scalar keys, as preferencesToYaml builds it.
  YAML::Emitter emitter;
  emitter << YAML::BeginMap;
  for (const auto& entry : node) {
    const std::string& key = entry.first.Scalar();
    emitter << YAML::Key << key << YAML::Value;
    // These names must match the path keys written by preferencesToYaml. A path key renamed there
    // but not here would go through the plain branch and lose its forced single quotes.
    if (key == "gameBaseDir" || key == "outputDir" || key == "plandomizerFile")
      emitter << YAML::SingleQuoted << entry.second.Scalar();
    else
      emitter << entry.second;
  }
  emitter << YAML::EndMap;
  return emitToFile(emitter, path);
}
}  // namespace

std::string configErrorName(ConfigError error) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point out a
  // new one. A value outside the enumeration falls through to "UNKNOWN".
  switch (error) {
    case ConfigError::NONE: return "NONE";
    case ConfigError::COULD_NOT_OPEN: return "COULD_NOT_OPEN";
    case ConfigError::MISSING_KEY: return "MISSING_KEY";
    case ConfigError::DIFFERENT_FILE_VERSION: return "DIFFERENT_FILE_VERSION";
    case ConfigError::DIFFERENT_RANDO_VERSION: return "DIFFERENT_RANDO_VERSION";
    case ConfigError::BAD_PERMALINK: return "BAD_PERMALINK";
    case ConfigError::INVALID_VALUE: return "INVALID_VALUE";
    case ConfigError::MODEL_ERROR: return "MODEL_ERROR";
  }
  return "UNKNOWN";
}

// Takes both files through three stages, opening, parsing and reading keys, and finishes a stage
// for both before starting the next. Until readFiles is called the Config is untouched, so a file
// that cannot be opened or parsed leaves the earlier settings whole.
ConfigError Config::loadFromFile(const fs::path& configPath, const fs::path& preferencesPath, bool) {
  // Both paths are tried before either file is read, so an absent preferences file is found before
  // any work on the settings file.
  for (const fs::path& path : {configPath, preferencesPath}) {
    if (!canOpen(path)) {
      ErrorLog::getInstance().logCause("Could not read " + ks::platform::path_utf8(path) + "; it is left as it is");
      LOG_ERR_AND_RETURN(ConfigError::COULD_NOT_OPEN);
    }
  }
  // A read that fails is no text to parse: nothing of the file is used.
  std::string configText, preferencesText;
  // Pairs each path with the string that receives its text. Pointers are used so that the loop
  // fills the two strings declared above and not copies of them.
  for (const auto& [path, text] : {std::pair{&configPath, &configText}, std::pair{&preferencesPath, &preferencesText}}) {
    if (const int error = Utility::readWholeFile(*path, *text); error != 0) {
      ErrorLog::getInstance().logCause("Could not read " + ks::platform::path_utf8(*path) + ": " +
                                       Utility::readErrorText(error));
      LOG_ERR_AND_RETURN(ConfigError::COULD_NOT_OPEN);
    }
  }
  YAML::Node configRoot;
  YAML::Node preferencesRoot;
  // The file was read whole: what is wrong is its text.
  if (!parseSettingsFile(configPath, configText, configRoot) ||
      !parseSettingsFile(preferencesPath, preferencesText, preferencesRoot))
    LOG_ERR_AND_RETURN(ConfigError::INVALID_VALUE);
  try {
    // Without the reset, a key noted by an earlier load on this thread would stop noteMissing from
    // recording the new one, and the message would name the old key.
    missingKey = MissingKey{};
    // The same node object is passed to readFiles by reference below, which is what makes the
    // address comparison in placeOf and noteMissing work.
    missingKey.preferences = &preferencesRoot;
    missingKey.configPath = configPath;
    missingKey.preferencesPath = preferencesPath;
    const ConfigError error = readFiles(*this, configRoot, preferencesRoot);
    // The cause is written here once and not in each reader, because this function has both paths
    // and the flag that tells which file lacks the key.
    if (error == ConfigError::MISSING_KEY && !missingKey.key.empty())
      ErrorLog::getInstance().logCause(
          ks::platform::path_utf8(missingKey.inPreferences ? preferencesPath : configPath) + " has no key \"" +
          missingKey.key + "\"");
    return error;
  } catch (const YAML::Exception& e) {
    // Catches what the YAML library throws while nodes are being read. Fields set before the
    // exception keep their new values.
    ErrorLog::getInstance().log(std::string("Error reading config: ") + e.what());
    LOG_ERR_AND_RETURN(ConfigError::INVALID_VALUE);
  }
}

// Builds the settings document under the keys that readFiles and readOptions look up, so a
// required key added there must be added here too. Preferences such as the paths, camera and
// colours go into preferencesToYaml instead.
YAML::Node Config::toYaml() const {
  const Settings& s = settings;
  YAML::Node n(YAML::NodeType::Map);
  // Both versions are those of the running program and not those of a file loaded earlier, so
  // saving a config marks it as current.
  n["program_version"] = std::string(RANDOMIZER_VERSION);
  n["file_version"] = std::string(CONFIG_VERSION);
  // Enumerations are stored by name. The name written must be one that nameToGameVersion accepts,
  // or the saved file would fail to load; the same holds for the other enumeration keys.
  n["game_version"] = gameVersionToName(s.game_version);
  n["seed"] = seed;
  n["progression_dungeons"] = progressionDungeonsToName(s.progression_dungeons);
  n["progression_fairies"] = s.progression_fairies;
  n["progression_puzzle_secret_caves"] = s.progression_puzzle_secret_caves;
  n["progression_combat_secret_caves"] = s.progression_combat_secret_caves;
  n["progression_short_sidequests"] = s.progression_short_sidequests;
  n["progression_long_sidequests"] = s.progression_long_sidequests;
  n["progression_trading"] = s.progression_trading;
  n["progression_minigames"] = s.progression_minigames;
  n["progression_free_gifts"] = s.progression_free_gifts;
  n["progression_mail"] = s.progression_mail;
  n["progression_platforms_rafts"] = s.progression_platforms_rafts;
  n["progression_submarines"] = s.progression_submarines;
  n["progression_reef_chests"] = s.progression_reef_chests;
  n["progression_sea_battles"] = s.progression_sea_battles;
  n["progression_goal_charts"] = s.progression_goal_charts;
  n["progression_treasure_charts"] = s.progression_treasure_charts;
  n["progression_expensive_purchases"] = s.progression_expensive_purchases;
  n["progression_misc"] = s.progression_misc;
  n["progression_hidden_chests"] = s.progression_hidden_chests;
  n["progression_grid_minigame"] = s.progression_grid_minigame;
  n["progression_labyrinth"] = s.progression_labyrinth;
  n["progression_island_puzzles"] = s.progression_island_puzzles;
  n["progression_dungeon_secrets"] = s.progression_dungeon_secrets;
  n["progression_obscure"] = s.progression_obscure;
  n["randomize_charts"] = s.randomize_charts;
  n["randomize_starting_island"] = s.randomize_starting_island;
  n["randomize_dungeon_entrances"] = s.randomize_dungeon_entrances;
  n["randomize_boss_entrances"] = s.randomize_boss_entrances;
  n["randomize_miniboss_entrances"] = s.randomize_miniboss_entrances;
  n["randomize_cave_entrances"] = shuffleCaveEntrancesToName(s.randomize_cave_entrances);
  n["randomize_door_entrances"] = s.randomize_door_entrances;
  n["randomize_misc_entrances"] = s.randomize_misc_entrances;
  n["mix_dungeons"] = s.mix_dungeons;
  n["mix_bosses"] = s.mix_bosses;
  n["mix_minibosses"] = s.mix_minibosses;
  n["mix_caves"] = s.mix_caves;
  n["mix_doors"] = s.mix_doors;
  n["mix_misc"] = s.mix_misc;
  n["decouple_entrances"] = s.decouple_entrances;
  n["scout_hints"] = s.scout_hints;
  n["scout_goal_hints"] = s.scout_goal_hints;
  n["boat_hints"] = s.boat_hints;
  n["boat_sword_hints"] = s.boat_sword_hints;
  n["bow_hints"] = s.bow_hints;
  n["clearer_hints"] = s.clearer_hints;
  n["use_always_hints"] = s.use_always_hints;
  n["hint_importance"] = s.hint_importance;
  // Widened so the emitter writes numbers, not characters.
  n["path_hints"] = static_cast<int>(s.path_hints);
  n["barren_hints"] = static_cast<int>(s.barren_hints);
  n["item_hints"] = static_cast<int>(s.item_hints);
  n["location_hints"] = static_cast<int>(s.location_hints);
  n["instant_text_boxes"] = s.instant_text_boxes;
  n["fix_rng"] = s.fix_rng;
  n["performance"] = s.performance;
  n["reveal_full_sea_chart"] = s.reveal_full_sea_chart;
  n["add_shortcut_warps_between_dungeons"] = s.add_shortcut_warps_between_dungeons;
  n["skip_rematch_bosses"] = s.skip_rematch_bosses;
  n["invert_sea_compass_x_axis"] = s.invert_sea_compass_x_axis;
  // Also a uint8_t, widened for the same reason as the hint counts above.
  n["num_required_dungeons"] = static_cast<int>(s.num_required_dungeons);
  n["damage_multiplier"] = s.damage_multiplier;
  n["chest_type_matches_contents"] = s.chest_type_matches_contents;
  n["remove_swords"] = s.remove_swords;
  n["required_boss_items"] = s.required_boss_items;
  n["starting_pohs"] = static_cast<int>(s.starting_pohs);
  n["starting_hcs"] = static_cast<int>(s.starting_hcs);
  n["starting_pendants"] = static_cast<int>(s.starting_pendants);
  n["starting_necklaces"] = static_cast<int>(s.starting_necklaces);
  n["starting_seeds"] = static_cast<int>(s.starting_seeds);
  n["starting_feathers"] = static_cast<int>(s.starting_feathers);
  n["starting_crests"] = static_cast<int>(s.starting_crests);
  n["starting_red_jellies"] = static_cast<int>(s.starting_red_jellies);
  n["starting_green_jellies"] = static_cast<int>(s.starting_green_jellies);
  n["starting_blue_jellies"] = static_cast<int>(s.starting_blue_jellies);
  n["remove_music"] = s.remove_music;
  n["do_not_generate_spoiler_log"] = s.do_not_generate_spoiler_log;
  n["start_with_random_item"] = s.start_with_random_item;
  n["random_item_slide_item"] = s.random_item_slide_item;
  n["classic_mode"] = s.classic_mode;
  n["plandomizer"] = s.plandomizer;
  n["open_first_dungeon"] = s.open_first_dungeon;
  n["progressive_magic_always_double"] = s.progressive_magic_always_double;
  n["dungeon_small_keys"] = dungeonItemPlacementToName(s.dungeon_small_keys);
  n["dungeon_big_keys"] = dungeonItemPlacementToName(s.dungeon_big_keys);
  n["dungeon_maps_compasses"] = dungeonItemPlacementToName(s.dungeon_maps_compasses);
  // An empty list must still produce the key. The loop below would add nothing, and readList would
  // then report starting_gear as missing; it accepts the scalar "None" as an empty list.
  if (s.starting_gear.empty()) {
    n["starting_gear"] = "None";
  } else {
    // The first push_back turns the new entry into a sequence. An item held several times is
    // written once per copy, so the counts survive a reload.
    for (const GameItem item : s.starting_gear) n["starting_gear"].push_back(itemName(item));
  }
  // Needs "None" when empty for the same reason as the starting gear. Otherwise the names come out
  // in sorted order, because they are kept in a std::set.
  if (s.excluded_locations.empty()) {
    n["excluded_locations"] = "None";
  } else {
    for (const auto& name : s.excluded_locations) n["excluded_locations"].push_back(name);
  }
  return n;
}

// Counterpart of toYaml for the preferences file. The keys must match what readFiles takes from
// its second root.
YAML::Node Config::preferencesToYaml() const {
  const Settings& s = settings;
  YAML::Node n(YAML::NodeType::Map);
  // Paths are turned into UTF-8 text, the encoding readPath expects when it reads them back. An
  // empty path is written as empty text and reads back as an empty path.
  n["gameBaseDir"] = ks::platform::path_utf8(gameBaseDir);
  n["outputDir"] = ks::platform::path_utf8(outputDir);
  n["plandomizerFile"] = ks::platform::path_utf8(s.plandomizerFile);
  n["pig_color"] = pigColorToName(s.pig_color);
  n["target_type"] = targetTypeToName(s.target_type);
  n["camera"] = cameraPreferenceToName(s.camera);
  n["first_person_camera"] = firstPersonCameraToName(s.first_person_camera);
  n["gyroscope"] = gyroscopeToName(s.gyroscope);
  n["ui_display"] = uiDisplayToName(s.ui_display);
  n["quiet_fast_sail"] = s.quiet_fast_sail;
  n["player_in_casual_clothes"] = s.custom_model.casual;
  n["custom_player_model"] = s.custom_model.modelName;
  // Created as a map from the start, so that a model with no active colours still writes an empty
  // map, which readCustomColors accepts as having no entries.
  YAML::Node colors(YAML::NodeType::Map);
  for (const auto& [name, hex] : s.custom_model.activeColors()) colors[name] = hex;
  n["custom_colors"] = colors;
  return n;
}

// Returns 0 on success and the number of COULD_NOT_OPEN for any failure to write, whether in
// opening the file or later on.
int Config::writeToFile(const fs::path& path) const {
  if (!emitToFile(toYaml(), path)) {
    ErrorLog::getInstance().log("Could not open config at " + ks::platform::path_utf8(path));
    return static_cast<int>(ConfigError::COULD_NOT_OPEN);
  }
  return 0;
}

int Config::writePreferencesToFile(const fs::path& path) const {
  // Uses the preferences emitter and not the plain one, so that backslashes in Windows paths
  // survive being written and read again.
  if (!emitPreferencesToFile(preferencesToYaml(), path)) {
    ErrorLog::getInstance().log("Could not open preferences at " + ks::platform::path_utf8(path));
    return static_cast<int>(ConfigError::COULD_NOT_OPEN);
  }
  return 0;
}
