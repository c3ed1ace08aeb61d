// The randomizer's two input files, filled from built-in templates that hold every key its
// strict reader asks for, with the menu's option values written over single lines.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "core/game_data.h"
#include "core/log.h"
#include "platform/file_replace.h"
#include "platform/system_error.h"
#include "platform/utf8_path.h"
#include "settings/rando_game.h"
#include "settings/rando_launcher.h"

namespace ks::rando {
namespace fs = std::filesystem;

namespace {
// The options that belong in preferences.yaml. write_inputs_to moves them out of the config
// options, and known_option accepts them next to the names in kConfigOptions, so a preference
// added to the template must be listed here too.
constexpr std::array<const char*, 8> kPreferenceKeys = {
    "pig_color", "target_type", "camera", "first_person_camera", "gyroscope", "ui_display", "quiet_fast_sail",
    "player_in_casual_clothes"};

// Top-level keys start at column 0, which is how fill_template finds them; the indented colour
// entries can therefore not be replaced by an option. The text must end with a line feed, since
// write_inputs_to appends further keys straight after it.
constexpr const char* kPreferences =
    "pig_color: Random\n"
    "target_type: Hold\n"
    "camera: Standard\n"
    "first_person_camera: Standard\n"
    "gyroscope: On\n"
    "ui_display: On\n"
    "quiet_fast_sail: false\n"
    "player_in_casual_clothes: false\n"
    "custom_player_model: Pell\n"
    "custom_colors:\n"
    "  Pants: FFFFFF\n"
    "  Hair: FFEF10\n"
    "  Skin: F7DB9C\n"
    "  Mouth: F74963\n"
    "  Tunic: 5AB24A\n"
    "  Undershirt: ADE342\n"
    "  Eyes: 10514A\n"
    "  Sclera: FFFFFF\n"
    "  Boots: 944908\n"
    "  Belt: 633008\n"
    "  Belt Buckle: FFEF10\n";

// The options of config.yaml after the seed, in the reader's order, with its defaults.
constexpr std::array<std::pair<const char*, const char*>, 84> kConfigOptions = {{
    {"progression_dungeons", "Standard"},
    {"progression_fairies", "true"},
    {"progression_puzzle_secret_caves", "true"},
    {"progression_combat_secret_caves", "false"},
    {"progression_short_sidequests", "false"},
    {"progression_long_sidequests", "false"},
    {"progression_trading", "false"},
    {"progression_minigames", "false"},
    {"progression_free_gifts", "true"},
    {"progression_mail", "false"},
    {"progression_platforms_rafts", "false"},
    {"progression_submarines", "false"},
    {"progression_reef_chests", "false"},
    {"progression_sea_battles", "false"},
    {"progression_goal_charts", "false"},
    {"progression_treasure_charts", "false"},
    {"progression_expensive_purchases", "true"},
    {"progression_misc", "true"},
    {"progression_hidden_chests", "false"},
    {"progression_grid_minigame", "false"},
    {"progression_labyrinth", "false"},
    {"progression_island_puzzles", "false"},
    {"progression_dungeon_secrets", "false"},
    {"progression_obscure", "false"},
    {"randomize_charts", "false"},
    {"randomize_starting_island", "false"},
    {"randomize_dungeon_entrances", "false"},
    {"randomize_boss_entrances", "false"},
    {"randomize_miniboss_entrances", "false"},
    {"randomize_cave_entrances", "Disabled"},
    {"randomize_door_entrances", "false"},
    {"randomize_misc_entrances", "false"},
    {"mix_dungeons", "false"},
    {"mix_bosses", "false"},
    {"mix_minibosses", "false"},
    {"mix_caves", "false"},
    {"mix_doors", "false"},
    {"mix_misc", "false"},
    {"decouple_entrances", "false"},
    {"scout_hints", "false"},
    {"scout_goal_hints", "false"},
    {"boat_hints", "false"},
    {"boat_sword_hints", "false"},
    {"bow_hints", "false"},
    {"clearer_hints", "false"},
    {"use_always_hints", "false"},
    {"hint_importance", "false"},
    {"path_hints", "0"},
    {"barren_hints", "0"},
    {"item_hints", "0"},
    {"location_hints", "0"},
    {"instant_text_boxes", "true"},
    {"fix_rng", "false"},
    {"performance", "false"},
    {"reveal_full_sea_chart", "true"},
    {"add_shortcut_warps_between_dungeons", "false"},
    {"skip_rematch_bosses", "true"},
    {"invert_sea_compass_x_axis", "false"},
    {"num_required_dungeons", "0"},
    {"damage_multiplier", "2"},
    {"chest_type_matches_contents", "false"},
    {"remove_swords", "false"},
    {"required_boss_items", "false"},
    {"starting_pohs", "0"},
    {"starting_hcs", "3"},
    {"starting_pendants", "0"},
    {"starting_necklaces", "0"},
    {"starting_seeds", "0"},
    {"starting_feathers", "0"},
    {"starting_crests", "0"},
    {"starting_red_jellies", "0"},
    {"starting_green_jellies", "0"},
    {"starting_blue_jellies", "0"},
    {"remove_music", "false"},
    {"do_not_generate_spoiler_log", "false"},
    {"start_with_random_item", "false"},
    {"random_item_slide_item", "false"},
    {"classic_mode", "false"},
    {"plandomizer", "false"},
    {"open_first_dungeon", "true"},
    {"progressive_magic_always_double", "false"},
    {"dungeon_small_keys", "Own Dungeon"},
    {"dungeon_big_keys", "Own Dungeon"},
    {"dungeon_maps_compasses", "Own Dungeon"},
}};

// The randomizer's default starting items, named by the game data.
const std::vector<unsigned> kDefaultGear = {0x38, 0x3B, 0x6E, 0x72, 0xB2, 0x78};
// The items the reader refuses as starting gear when swords are removed.
constexpr unsigned kSwordItems[] = {56, 170};

// Option keys are written as they are, so only plain names pass; the two list keys would
// leave their template entries behind under a one-line value.
bool writable_key(const std::string& key) {
  // The empty key needs its own test, because all_of is true for an empty range.
  if (key.empty() || key == "starting_gear" || key == "excluded_locations") return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

bool yaml_null_word(std::string_view t) {
  return t == "~" || t == "null" || t == "Null" || t == "NULL";
}

// Decides whether a text can stand in the file without quotes. It errs towards quoting, which
// leaves the text's content unchanged: "a#b" is quoted although the # follows no space. Words such
// as true and numbers such as 2 stay plain, so they keep their YAML type.
bool needs_quotes(std::string_view t) {
  if (t.empty()) return true;
  if (t.find_first_of(":#'\"{}[],&*!|>%@`") != std::string_view::npos) return true;
  if (t.front() == ' ' || t.back() == ' ' || t.front() == '\t' || t.back() == '\t') return true;
  // Texts a YAML reader would not hand back as they are: nulls, block indicators and
  // documents markers, and control characters (a tab or a line break inside).
  if (yaml_null_word(t)) return true;
  // A dash or question mark counts only when it stands alone or has a blank after it: "- x" is
  // quoted, "-5" is not.
  if ((t.front() == '-' || t.front() == '?') && (t.size() == 1 || t[1] == ' ' || t[1] == '\t')) return true;
  if (t.substr(0, 3) == "---" || t.substr(0, 3) == "...") return true;
  // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative there and
  // pass for control characters.
  return std::any_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}
}  // namespace

// True for a key of either file's option list. The seed, the two list keys and the custom colours
// are in neither, so they give false.
bool known_option(std::string_view key) {
  for (const auto& [name, value] : kConfigOptions)
    if (key == name) return true;
  for (const char* name : kPreferenceKeys)
    if (key == name) return true;
  return false;
}

// Returns plain text unchanged and puts anything else in double quotes, the YAML style that
// understands backslash escapes. The text a"b: c becomes "a\"b: c". Line breaks are escaped too,
// so the result always fits on one line, which fill_template depends on.
std::string yaml_scalar(std::string_view text) {
  if (!needs_quotes(text)) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Remaining control characters become two hex digits, so byte 0x1B is written as \x1B;
        // bytes of 0x80 and above pass through as UTF-8.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
          out += fmt::format("\\x{:02X}", static_cast<unsigned char>(c));
        else
          out += c;
    }
  }
  return out + "\"";
}

// Forward slashes spare the path the doubled backslashes of a quoted scalar: C:\Games\out becomes
// C:/Games/out, which yaml_scalar still quotes for its colon.
std::string yaml_path(const fs::path& path) {
  std::string s = platform::path_utf8(path);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// Replaces the first line that begins with each option's key, or appends a line when there is
// none. Only that single line changes, so a key with a nested list or block would keep its old
// entries below the new value.
std::string fill_template(std::string text, const Options& options) {
  for (const auto& [key, value] : options) {
    const std::string line = key + ": " + yaml_scalar(value);
    const std::string head = key + ":";
    std::size_t at = std::string::npos;
    // The first line has no line feed before it, so the search below would miss it. That search
    // includes the line feed to keep "camera" from matching inside "first_person_camera:".
    if (text.compare(0, head.size(), head) == 0) {
      at = 0;
    } else if (const std::size_t lf = text.find("\n" + head); lf != std::string::npos) {
      at = lf + 1;
    }
    if (at == std::string::npos) {
      // Relies on the text ending with a line feed; otherwise the new key would join the last
      // line.
      text += line + "\n";
      continue;
    }
    const std::size_t end = text.find('\n', at);
    // The replaced range stops before the line feed, so the following line stays separate.
    text.replace(at, end == std::string::npos ? std::string::npos : end - at, line);
  }
  return text;
}

std::string preferences_template() { return kPreferences; }

// Builds the whole config.yaml text with default values: header, seed, options, then the two
// lists. The seed line is a placeholder that write_inputs_to overwrites through fill_template.
std::string config_template(const std::vector<std::string>& gear, const std::vector<std::string>& excluded) {
  std::string t = fmt::format("program_version: {}\nfile_version: 1.0\ngame_version: HD\nseed: {}\n",
                              kRandomizerVersion, kDefaultSeed);
  for (const auto& [key, value] : kConfigOptions) t += fmt::format("{}: {}\n", key, value);
  const auto list = [&](const char* key, const std::vector<std::string>& names) {
    if (names.empty()) {
      // An empty list is written as the word None on the key's own line instead of a key with no
      // entries.
      t += fmt::format("{}: None\n", key);
      return;
    }
    t += fmt::format("{}:\n", key);
    for (const auto& n : names) t += "  - " + yaml_scalar(n) + "\n";
  };
  list("starting_gear", gear);
  // Sorting a copy makes the text independent of the caller's order; the gear keeps the order it
  // came in.
  std::vector<std::string> sorted = excluded;
  std::sort(sorted.begin(), sorted.end());
  list("excluded_locations", sorted);
  return t;
}

// Sorts the options into the two files, reads the default gear and excluded locations from the
// game data, and fills both templates before writing anything. On false, failure tells why; if
// config.yaml is the one that fails, preferences.yaml has already been replaced.
bool write_inputs_to(const fs::path& dir, const fs::path& game, const fs::path& output, const std::string& seed,
                     const Options& options, std::string& failure) {
  Options config, prefs;
  for (const auto& [key, value] : options) {
    // A refused key is logged and skipped, and the other options are still written.
    if (writable_key(key))
      config[key] = value;
    else
      log::warn("randomizer: the option \"{}\" is not written (not a plain option name)", key);
  }
  // A preference left in config would be appended to config.yaml as an extra key, since that
  // template has no line for it.
  for (const char* key : kPreferenceKeys) {
    if (auto it = config.find(key); it != config.end()) {
      prefs[key] = it->second;
      config.erase(it);
    }
  }
  // Set after the options are copied, so the seed argument wins over an option named "seed".
  config["seed"] = seed.empty() ? std::string(kDefaultSeed) : seed;

  std::vector<unsigned> gear_ids = kDefaultGear;
  // Only the exact text "true" counts. Of the default gear this drops 0x38, which is 56 in
  // kSwordItems, and leaves five items.
  if (auto it = options.find("remove_swords"); it != options.end() && it->second == "true")
    std::erase_if(gear_ids, [](unsigned id) { return std::find(std::begin(kSwordItems), std::end(kSwordItems), id) != std::end(kSwordItems); });
  game_data::LauncherDefaults defaults;
  // Done before the first write, so unreadable game data leaves both input files as they were.
  if (!game_data::read_launcher_defaults(dir / "data" / "game_data.yaml", gear_ids, defaults, failure)) return false;

  const std::string preferences = preferences_template() + "gameBaseDir: " + yaml_scalar(yaml_path(game)) +
                                  "\noutputDir: " + yaml_scalar(yaml_path(output)) + "\nplandomizerFile: \"\"\n";
  const std::string prefs_text = fill_template(preferences, prefs);
  const std::string config_text =
      fill_template(config_template(defaults.starting_gear, defaults.excluded_locations), config);
  // The pairs hold pointers, so the loop does not copy the two texts.
  for (const auto& [name, text] : {std::pair{"preferences.yaml", &prefs_text}, std::pair{"config.yaml", &config_text}}) {
    const int rc = platform::replace_file_contents(
        dir / name, std::span<const u8>(reinterpret_cast<const u8*>(text->data()), text->size()));
    if (rc != 0) {
      failure = fmt::format("{}: {}", platform::path_utf8(dir / name), platform::system_error_message(rc));
      return false;
    }
  }
  return true;
}

// Writes into work_dir(), so a folder set with set_work_dir_override is used here too.
bool write_randomizer_inputs(const fs::path& game, const fs::path& output, const std::string& seed,
                             const Options& options, std::string& failure) {
  return write_inputs_to(work_dir(), game, output, seed, options, failure);
}
}  // namespace ks::rando
