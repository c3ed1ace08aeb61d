/*
 * Reads the user's YAML game data file into a record, checks the values it reads, and keeps one
 * process-wide copy that starts out with placeholders. loadRandomizerGameData drives the path:
 * readRandomizerGameData fills a local record through Reader, and only a complete success reaches
 * the player model store and the shared copy. Reading stops at the first bad key, and that key and
 * its reason become the failure text. missingGameDataSection is a separate pass that parses the
 * file again and tests just the presence of the sections a given Settings needs. Callers that use
 * randomizerGameData() before a load see the placeholders.
 */
#include "seedgen/game_data.h"

#include <yaml-cpp/yaml.h>

#include <cctype>

#include "platform/utf8_path.h"
#include "seedgen/settings.h"
#include "utility/console.h"
#include "utility/error_log.h"
#include "utility/file.h"
#include "utility/string.h"

namespace {
// Placeholders that the generated test data uses too, so the settings and the world model
// agree on one set of names until the user's file is read.
RandomizerGameData builtIn() {
  RandomizerGameData d;
  d.bossNames = {"Alpha Boss", "Beta Boss", "Gamma Boss", "Delta Boss", "Epsilon Boss", "Zeta Boss"};
  d.defaultStartingGear = {0x38, 0x3B, 0x6E, 0x72, 0xB2, 0x78};
  return d;
}

// The function-local static is built on the first call, so the placeholders exist whichever
// accessor runs first. Later changes go through the returned reference.
RandomizerGameData& current() {
  static RandomizerGameData data = builtIn();
  return data;
}

// Checked conversions from YAML nodes to plain values. The methods return false after writing the
// reason to the shared failure string, so a caller can chain them with || and leave at the first
// error. Outputs may be partly filled after a failure, which is why the reading function hands in
// fields of a local record.
class Reader {
 public:
  // Keeps references, not copies: the path and the failure string must outlive the Reader.
  Reader(const std::filesystem::path& file, std::string& failure) : file_(file), failure_(failure) {}

  // The result is false on purpose, so that "return fail(...)" both records the reason and ends
  // the check.
  bool fail(const std::string& key, const std::string& why) {
    failure_ = "Game data file " + ks::platform::path_utf8(file_) + ": the key \"" + key + "\" " + why;
    return false;
  }
  // Length limits are inclusive and count the bytes of the std::string, so a non-ASCII letter in
  // UTF-8 counts more than once. The default minimum of 1 refuses an empty text. Equal limits mean
  // an exact length and give a simpler message.
  bool text(const YAML::Node& n, const std::string& key, std::string& out, size_t minLength = 1,
            size_t maxLength = std::string::npos) {
    if (!n) return fail(key, "is missing");
    if (!n.IsScalar()) return fail(key, "is not a text");
    out = n.Scalar();
    if (out.size() < minLength || out.size() > maxLength) {
      if (minLength == maxLength) return fail(key, "must hold " + std::to_string(minLength) + " characters");
      return fail(key, "has a length outside " + std::to_string(minLength) + " to " +
                           (maxLength == std::string::npos ? std::string("any") : std::to_string(maxLength)));
    }
    return true;
  }
  // A count of 0 accepts a list of whatever size, even an empty one. Entries go through text(), so
  // an empty name fails, with its index in the key, as in "required_boss_names[2]".
  bool texts(const YAML::Node& n, const std::string& key, std::vector<std::string>& out, size_t count = 0) {
    if (!n) return fail(key, "is missing");
    if (!n.IsSequence()) return fail(key, "is not a list");
    out.clear();
    for (size_t i = 0; i < n.size(); ++i) {
      std::string v;
      if (!text(n[i], key + "[" + std::to_string(i) + "]", v)) return false;
      out.push_back(std::move(v));
    }
    if (count != 0 && out.size() != count) return fail(key, "must list " + std::to_string(count) + " names");
    return true;
  }
  bool titleId(const YAML::Node& n, const std::string& key, std::string& out) {
    if (!text(n, key, out, 16, 16)) return false;
    // The cast matters: isxdigit has undefined behaviour for a negative char, which a byte above
    // 0x7F can be.
    for (char c : out)
      if (!std::isxdigit(static_cast<unsigned char>(c))) return fail(key, "must hold 16 hexadecimal digits");
    return true;
  }
  bool itemId(const YAML::Node& n, const std::string& key, uint8_t& out) {
    std::string v;
    if (!text(n, key, v)) return false;
    try {
      size_t used = 0;
      // Base 0 lets the prefix choose the base: "56" and "0x38" both give 56, while "010" is octal
      // and gives 8.
      const unsigned long id = std::stoul(v, &used, 0);
      // stoul stops at the first character it can't use, so "12ab" yields 12 with used at 2;
      // comparing with the full size of 4 refuses it. The 255 limit keeps the cast to uint8_t from
      // dropping bits.
      if (used != v.size() || id > 255) return fail(key, "must be an item id from 0 to 255");
      out = static_cast<uint8_t>(id);
      return true;
    } catch (const std::exception&) {
      // stoul throws both for text without a number and for a value too large for unsigned long;
      // both end in the same message.
      return fail(key, "must be an item id from 0 to 255");
    }
  }
  // Fills the table in file order, one pair of color and prefixes per entry. Unlike texts(), an
  // empty list is refused here, both for the table and for the prefixes of an entry.
  bool masks(const YAML::Node& n, const std::string& key, MaskTable& out) {
    if (!n) return fail(key, "is missing");
    if (!n.IsSequence() || n.size() == 0) return fail(key, "must be a list of {color, prefixes}");
    out.clear();
    for (size_t i = 0; i < n.size(); ++i) {
      const std::string at = key + "[" + std::to_string(i) + "]";
      // Must come before the lookups below, since yaml-cpp throws when a scalar is indexed by key.
      if (!n[i].IsMap()) return fail(at, "must be a map of color and prefixes");
      std::string color;
      std::vector<std::string> prefixes;
      if (!text(n[i]["color"], at + ".color", color) || !texts(n[i]["prefixes"], at + ".prefixes", prefixes))
        return false;
      if (prefixes.empty()) return fail(at + ".prefixes", "must list at least one texture-name prefix");
      out.emplace_back(std::move(color), std::move(prefixes));
    }
    return true;
  }

 private:
  const std::filesystem::path& file_;
  std::string& failure_;
};
}  // namespace

// Returns a reference to the live record. setRandomizerGameData assigns into that same object, so
// a held reference shows the new data, but pointers or iterators into its old strings and lists
// may no longer be valid.
const RandomizerGameData& randomizerGameData() { return current(); }
void setRandomizerGameData(RandomizerGameData data) { current() = std::move(data); }

// On failure data keeps its former value and failure holds the reason; on success failure is not
// written.
bool readRandomizerGameData(const std::filesystem::path& file, RandomizerGameData& data, std::string& failure) {
  Reader r(file, failure);
  std::error_code ec;
  // The error_code overload reports lookup trouble as false instead of throwing. A folder at this
  // path gets the same message as an absent file.
  if (!std::filesystem::is_regular_file(file, ec)) {
    failure = "Game data file " + ks::platform::path_utf8(file) +
              " is missing: it must hold the game's own names (the boss names, the excluded locations, the "
              "starting gear, the title identifiers, the long name and the player model), as the README's "
              "section \"Game data you supply\" describes";
    return false;
  }
  YAML::Node root;
  std::string text;
  if (const int error = Utility::readWholeFile(file, text); error != 0)
    return r.fail("(file)", "cannot be read: " + Utility::readErrorText(error));
  try {
    root = YAML::Load(text);
  } catch (const std::exception& e) {
    return r.fail("(file)", std::string("is not valid YAML: ") + e.what());
  }
  if (!root.IsMap()) return r.fail("(top level)", "is not a map");
  // Starts from a default-constructed record, not from builtIn(), so the placeholder names can't
  // slip in beside the user's values.
  RandomizerGameData d;
  std::vector<std::string> bosses, excluded;
  if (!r.texts(root["required_boss_names"], "required_boss_names", bosses, 6)) return false;
  // std::copy doesn't grow its target; the exact count of 6 demanded above keeps it within the six
  // names.
  std::copy(bosses.begin(), bosses.end(), d.bossNames.begin());
  if (!r.texts(root["default_excluded_locations"], "default_excluded_locations", excluded)) return false;
  d.defaultExcludedLocations.insert(excluded.begin(), excluded.end());
  const YAML::Node gear = root["default_starting_gear"];
  if (!gear) return r.fail("default_starting_gear", "is missing");
  if (!gear.IsSequence()) return r.fail("default_starting_gear", "is not a list");
  // emplace_back() appends a slot and returns a reference to it, which itemId then fills. An empty
  // list is accepted and leaves no starting gear.
  for (size_t i = 0; i < gear.size(); ++i)
    if (!r.itemId(gear[i], "default_starting_gear[" + std::to_string(i) + "]", d.defaultStartingGear.emplace_back()))
      return false;
  const YAML::Node ids = root["title_ids"];
  // The map test has to precede the ids lookups, and the undefined case is told apart just to word
  // the message.
  if (!ids || !ids.IsMap()) return r.fail("title_ids", ids ? "is not a map" : "is missing");
  if (!r.titleId(ids["us"], "title_ids.us", d.usTitleId) || !r.titleId(ids["jp"], "title_ids.jp", d.jpTitleId) ||
      !r.titleId(ids["eu"], "title_ids.eu", d.euTitleId))
    return false;
  if (!r.text(root["long_name_en"], "long_name_en", d.longNameEn, 37, 37)) return false;
  const YAML::Node model = root["player_model"];
  if (!model || !model.IsMap()) return r.fail("player_model", model ? "is not a map" : "is missing");
  if (!r.text(model["archive"], "player_model.archive", d.playerModel.archive) ||
      !r.masks(model["hero_masks"], "player_model.hero_masks", d.playerModel.heroMasks) ||
      !r.masks(model["casual_masks"], "player_model.casual_masks", d.playerModel.casualMasks))
    return false;
  // The vocabulary and its parts are optional: an absent one leaves the record's default. A key
  // written without a value is a defined null node, so it counts as present and fails the map
  // check.
  if (const YAML::Node vocab = root["vocabulary"]; vocab) {
    if (!vocab.IsMap()) return r.fail("vocabulary", "is not a map");
    if (const YAML::Node items = vocab["items"]; items) {
      if (!items.IsMap()) return r.fail("vocabulary.items", "must map item ids to names");
      for (const auto& pair : items) {
        uint8_t id = 0;
        std::string name;
        if (!r.itemId(pair.first, "vocabulary.items", id) || !r.text(pair.second, "vocabulary.items", name))
          return false;
        // Ids are compared as numbers, so "56" and "0x38" name the same item and the entry visited
        // later wins.
        d.itemNames[id] = name;
      }
    }
    if (vocab["islands"] && !r.texts(vocab["islands"], "vocabulary.islands", d.islandNames, 49)) return false;
    if (vocab["dungeons"] && !r.texts(vocab["dungeons"], "vocabulary.dungeons", d.dungeonNames, 6)) return false;
    if (vocab["arena_suffix"] && !r.text(vocab["arena_suffix"], "vocabulary.arena_suffix", d.arenaSuffix, 12, 12))
      return false;
    if (vocab["fixed_cave_area"] && !r.text(vocab["fixed_cave_area"], "vocabulary.fixed_cave_area", d.fixedCaveArea))
      return false;
  }
  if (root["sea_stage"] && !r.text(root["sea_stage"], "sea_stage", d.seaStage, 3, 3)) return false;
  if (const YAML::Node names = root["stage_edit_names"]; names) {
    if (!names.IsMap()) return r.fail("stage_edit_names", "is not a map");
    StageEditNames& n = d.stageEditNames;
    // One row per short name: YAML key, exact length in bytes, and destination. The pointers lead
    // into d.stageEditNames, so they hold until d is moved at the end.
    const struct {
      const char* key;
      size_t length;  // 0: 1 to 8 characters
      std::string* out;
    } keys[] = {
        {"chest_actor", 7, &n.chestActor},
        {"raft_actor", 5, &n.raftActor},
        {"boss_flag_switch_actor", 5, &n.bossFlagSwitchActor},
        {"all_defeated_switch_actor", 6, &n.allDefeatedSwitchActor},
        {"trigger_area_switch_actor", 6, &n.triggerAreaSwitchActor},
        {"switch_operator_actor", 4, &n.switchOperatorActor},
        {"box_actor", 6, &n.boxActor},
        {"message_tag_actor", 6, &n.messageTagActor},
        {"sign_actor", 6, &n.signActor},
        {"explosive_plant_actor", 7, &n.explosivePlantActor},
        {"hint_tag_actor", 5, &n.hintTagActor},
        {"warp_pot_stem", 6, &n.warpPotStem},
        {"scene_trigger_actor", 7, &n.sceneTriggerActor},
        {"kidnapper_actor", 5, &n.kidnapperActor},
        {"invisible_wall_actor", 5, &n.invisibleWallActor},
        {"warp_point_actor", 7, &n.warpPointActor},
        {"ship_actor", 4, &n.shipActor},
        {"leaf_pickup_actor", 0, &n.leafPickupActor},
        {"item_pickup_actor", 0, &n.itemPickupActor},
        {"antagonist_stage", 0, &n.antagonistStage},
        {"appearing_event", 13, &n.appearingEvent},
        {"monument_actor", 0, &n.monumentActor},
        {"tower_warp_actor", 0, &n.towerWarpActor},
        {"environment_tag_actor", 0, &n.environmentTagActor},
        {"attention_tag_actor", 0, &n.attentionTagActor},
        {"stone_door_event", 8, &n.stoneDoorEvent},
        {"pond_rock_actor", 6, &n.pondRockActor},
        {"replacement_rock_actor", 6, &n.replacementRockActor},
        {"reef_cannon_actor", 0, &n.reefCannonActor},
        {"enemy_ship_actor", 0, &n.enemyShipActor},
        {"event_trigger_actor", 0, &n.eventTriggerActor},
        {"stronghold_warp_actor", 6, &n.strongholdWarpActor},
        {"grass_actor", 6, &n.grassActor},
        {"small_pot_actor", 6, &n.smallPotActor},
        {"skull_pot_actor", 7, &n.skullPotActor},
        {"spirit_event", 7, &n.spiritEvent},
        {"spirit_actor", 2, &n.spiritActor},
        {"pirate_ship_actor", 7, &n.pirateShipActor},
        {"ship_stage", 0, &n.shipStage},
        {"ship_removed_actor", 3, &n.shipRemovedActor},
        {"ship_character_actor", 3, &n.shipCharacterActor},
        {"ship_trigger_area_actor", 6, &n.shipTriggerAreaActor},
        {"ship_door_actor", 5, &n.shipDoorActor},
        {"tower_stage", 0, &n.towerStage},
    };
    // Length 7 for "chest_actor" becomes the limits 7 and 7, an exact match; length 0 for
    // "leaf_pickup_actor" becomes 1 and 8.
    for (const auto& key : keys)
      if (!r.text(names[key.key], std::string("stage_edit_names.") + key.key, *key.out, key.length ? key.length : 1,
                  key.length ? key.length : 8))
        return false;
    // sea_stage is optional above, but once stage_edit_names is present it is required, and its
    // value is stored a second time as the ocean stage.
    if (!r.text(root["sea_stage"], "sea_stage", n.oceanStage, 3, 3)) return false;
    if (!r.text(names["ship_scene_event"], "stage_edit_names.ship_scene_event", n.shipSceneEvent, 1, 14) ||
        !r.text(names["series_word"], "stage_edit_names.series_word", n.seriesWord, 1, 16) ||
        !r.text(names["currency_unit_label"], "stage_edit_names.currency_unit_label", n.currencyUnitLabel, 13, 13) ||
        !r.text(names["chest_model"], "stage_edit_names.chest_model", n.chestModel, 1, 32) ||
        !r.text(names["guardian_message_event"], "stage_edit_names.guardian_message_event", n.guardianMessageEvent, 1,
                31) ||
        !r.text(names["monument_event"], "stage_edit_names.monument_event", n.monumentEvent, 1, 31))
      return false;
    // Each destination is the first of three adjacent strings; the count of 3 passed to texts()
    // guarantees that list[i] exists for the loop below.
    const struct {
      const char* key;
      std::string* out;
    } triples[] = {{"guardian_actors", n.guardianActors.data()},
                   {"guardian_events", n.guardianEvents.data()},
                   {"platform_actors", n.platformActors.data()}};
    for (const auto& t : triples) {
      std::vector<std::string> list;
      if (!r.texts(names[t.key], std::string("stage_edit_names.") + t.key, list, 3)) return false;
      for (size_t i = 0; i < 3; ++i) {
        if (list[i].empty() || list[i].size() > 31)
          return r.fail(std::string("stage_edit_names.") + t.key, "has a name outside 1 to 31 characters");
        t.out[i] = list[i];
      }
    }
    // Texts of the game's messages, counted in UTF-16 code units.
    const struct {
      const char* key;
      size_t units;
      std::u16string* out;
    } words[] = {{"ammunition_noun_en", 6, &n.ammunitionNounEn}, {"ammunition_noun_es", 7, &n.ammunitionNounEs},
                 {"ammunition_noun_fr", 7, &n.ammunitionNounFr}, {"explosive_noun_es", 6, &n.explosiveNounEs},
                 {"explosive_noun_fr", 6, &n.explosiveNounFr}};
    // The length is checked after conversion because the limit is in UTF-16 units: an accented
    // letter such as U+00E9 is two bytes in UTF-8 but one unit here. A character beyond U+FFFF
    // takes two units.
    for (const auto& w : words) {
      std::string text;
      const std::string key = std::string("stage_edit_names.") + w.key;
      if (!r.text(names[w.key], key, text)) return false;
      *w.out = Utility::Str::toUTF16(text);
      if (w.out->size() != w.units) return r.fail(key, "must hold " + std::to_string(w.units) + " characters");
    }
    std::vector<std::string> runs;
    if (!r.texts(names["english_text_fix"], "stage_edit_names.english_text_fix", runs, 6)) return false;
    // Exact lengths by position, matching the order of the list in the file. A third run of 5
    // units fails against 4 and is reported as run 3, since the message counts from one.
    const size_t runUnits[6] = {41, 33, 4, 3, 4, 13};
    for (size_t i = 0; i < 6; ++i) {
      n.englishTextFix[i] = Utility::Str::toUTF16(runs[i]);
      if (n.englishTextFix[i].size() != runUnits[i])
        return r.fail("stage_edit_names.english_text_fix",
                      "must hold runs of 41, 33, 4, 3, 4 and 13 characters (run " + std::to_string(i + 1) + ")");
    }
  }
  // The single point where the caller's record changes, reached after the checks above have
  // passed.
  data = std::move(d);
  return true;
}

// The order here decides which section missingGameDataSection reports first when several are
// absent. The second text is the start of a sentence that ends in "need it".
std::vector<NeededSection> neededGameDataSections(const Settings& settings) {
  std::vector<NeededSection> out = {
      {"sea_stage", "the item writers and the stage tweaks"},
      {"patching", "the item, chart and entrance writers"},
      {"stage_edit_names", "the stage, event and screen edits"},
      {"tweak_stages", "the stage tweaks"},
      {"world_tweaks", "the game changes after the item writers"},
      {"hints", "the hints"},
      {"text_replacements", "the replacement messages"},
  };
  // Only the hint givers' messages and facing use the section.
  if (settings.scout_hints || settings.scout_goal_hints)
    out.push_back({"edits", "the hint givers' hints (scout_hints, scout_goal_hints)"});
  return out;
}

// Returns an empty string when the needed sections are present, otherwise the message for the
// first problem found. Contents are not checked, so a section with a null value passes.
std::string missingGameDataSection(const std::filesystem::path& file, const Settings& settings) {
  YAML::Node root;
  std::string text;
  if (const int error = Utility::readWholeFile(file, text); error != 0)
    return "Game data file " + ks::platform::path_utf8(file) +
           ": the key \"(file)\" cannot be read: " + Utility::readErrorText(error);
  try {
    root = YAML::Load(text);
  } catch (const std::exception& e) {
    return "Game data file " + ks::platform::path_utf8(file) + ": the key \"(file)\" is not valid YAML: " + e.what();
  }
  for (const NeededSection& needed : neededGameDataSections(settings)) {
    // IsMap() guards the lookup, as indexing a scalar would throw. A file whose top level isn't a
    // map, such as an empty one, is therefore reported as lacking "sea_stage", the first in the
    // list.
    if (root.IsMap() && root[needed.key]) continue;
    return "Game data file " + ks::platform::path_utf8(file) + ": the " +
           (needed.key == "sea_stage" ? "key" : "section") + " \"" + needed.key + "\" is missing; " + needed.neededBy +
           " need it";
  }
  return {};
}

// On failure both the player model data and the shared record stay as they were.
bool loadRandomizerGameData(const std::filesystem::path& file) {
  RandomizerGameData data;
  std::string failure;
  if (!readRandomizerGameData(file, data, failure)) {
    // The program's failure report prints the cause once.
    ErrorLog::getInstance().logCause(failure);
    return false;
  }
  // Has to run before the next line, which moves data away and would leave playerModel without its
  // contents.
  setPlayerModelData(data.playerModel);
  setRandomizerGameData(std::move(data));
  return true;
}
