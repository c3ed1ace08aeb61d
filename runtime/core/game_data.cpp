/*
 * Reads a YAML file into two separate results: the place and stage names the runtime keeps in
 * g_names, and the launcher's default lists. load fills a fresh KestrelNames through one reader
 * per key and then replaces g_names, even when the file is absent or broken, so names from an
 * earlier load do not linger. Its readers accept a missing key and log a bad one.
 * read_launcher_defaults touches no shared state and stops at the first problem, since each value
 * it looks for is required.
 */
#include "core/game_data.h"

#include <yaml-cpp/yaml.h>

#include <fmt/format.h>

#include "core/log.h"
#include "platform/utf8_path.h"
#include "platform/whole_file.h"

namespace ks::game_data {
namespace {
KestrelNames g_names;

// Returns false in every case, so that a reader can log and fail in one statement.
bool malformed(const std::filesystem::path& file, std::string_view key, std::string_view why) {
  log::error("game data: {}: the key \"{}\" {}", platform::path_utf8(file), key, why);
  return false;
}

bool read_sea_stage(const YAML::Node& root, const std::filesystem::path& file, KestrelNames& out) {
  const YAML::Node n = root["sea_stage"];
  if (!n) return true;
  if (!n.IsScalar()) return malformed(file, "sea_stage", "is not a text");
  const std::string v = n.as<std::string>();
  // size() counts bytes of the UTF-8 text, so a name with accented letters reaches the limit of 8
  // sooner.
  if (v.empty() || v.size() > 8) return malformed(file, "sea_stage", "must hold 1 to 8 characters");
  out.sea_stage = v;
  return true;
}

bool read_sea_places(const YAML::Node& k, const std::filesystem::path& file, KestrelNames& out) {
  const YAML::Node n = k["sea_places"];
  if (!n) return true;
  if (!n.IsSequence() || n.size() != kSeaPlaces)
    return malformed(file, "kestrel.sea_places", "must be a list of 50 names");
  // Collected in a local first, so a bad entry at, say, position 30 leaves out.sea_places empty
  // instead of holding 29 names.
  std::vector<std::string> places;
  for (const auto& e : n) {
    if (!e.IsScalar()) return malformed(file, "kestrel.sea_places", "holds an entry that is not a text");
    places.push_back(e.as<std::string>());
  }
  out.sea_places = std::move(places);
  return true;
}

bool read_stage_places(const YAML::Node& k, const std::filesystem::path& file, KestrelNames& out) {
  const YAML::Node n = k["stage_places"];
  if (!n) return true;
  if (!n.IsSequence()) return malformed(file, "kestrel.stage_places", "must be a list of {prefix, name}");
  std::vector<std::pair<std::string, std::string>> rows;
  // The order of the file is kept and repeated prefixes are not merged, so a user of the rows sees
  // both.
  for (const auto& e : n) {
    // The order of these tests matters: yaml-cpp throws when a scalar is indexed by key or a
    // missing key's node is asked for its type, and such an exception would make load skip the
    // remaining keys.
    if (!e.IsMap() || !e["prefix"] || !e["name"] || !e["prefix"].IsScalar() || !e["name"].IsScalar())
      return malformed(file, "kestrel.stage_places", "holds an entry without a text prefix and name");
    std::string prefix = e["prefix"].as<std::string>();
    if (prefix.size() < 3 || prefix.size() > 7)
      return malformed(file, "kestrel.stage_places", "holds a prefix that is not 3 to 7 characters long");
    rows.emplace_back(std::move(prefix), e["name"].as<std::string>());
  }
  out.stage_places = std::move(rows);
  return true;
}
bool stage_name_ok(const YAML::Node& n) {
  if (!n.IsScalar()) return false;
  const std::string v = n.as<std::string>();
  return !v.empty() && v.size() <= 8;
}

bool read_stage(const YAML::Node& k, const char* key, const std::filesystem::path& file, std::string& out) {
  const YAML::Node n = k[key];
  if (!n) return true;
  if (!stage_name_ok(n)) return malformed(file, std::string("kestrel.") + key, "must hold 1 to 8 characters");
  out = n.as<std::string>();
  return true;
}

bool read_boss_stages(const YAML::Node& k, const std::filesystem::path& file, KestrelNames& out) {
  const YAML::Node n = k["boss_stages"];
  if (!n) return true;
  if (!n.IsSequence() || n.size() != kBossStages)
    return malformed(file, "kestrel.boss_stages", "must be a list of 16 stage names");
  std::vector<std::string> stages;
  for (const auto& e : n) {
    if (!stage_name_ok(e)) return malformed(file, "kestrel.boss_stages", "holds an entry that is not a stage name");
    stages.push_back(e.as<std::string>());
  }
  out.boss_stages = std::move(stages);
  return true;
}
}  // namespace

void load(const std::filesystem::path& file) {
  KestrelNames out;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    log::info("game data: {} not found; place names stay empty", platform::path_utf8(file));
    g_names = std::move(out);
    return;
  }
  std::string text;
  if (const int error = platform::read_whole_file(file, text); error != 0) {
    log::error("game data: {} cannot be read: {}", platform::path_utf8(file), platform::read_error_text(error));
    g_names = std::move(out);
    return;
  }
  try {
    const YAML::Node root = YAML::Load(text);
    if (!root.IsMap()) {
      malformed(file, "(top level)", "is not a map");
    } else {
      // The return values are not needed: each reader logs its own problem, and a bad key does not
      // stop the keys after it.
      read_sea_stage(root, file, out);
      if (const YAML::Node k = root["kestrel"]; k) {
        if (!k.IsMap()) {
          malformed(file, "kestrel", "is not a map");
        } else {
          read_sea_places(k, file, out);
          read_stage_places(k, file, out);
          read_stage(k, "title_stage", file, out.title_stage);
          read_stage(k, "name_entry_stage", file, out.name_entry_stage);
          read_stage(k, "ending_stage", file, out.ending_stage);
          read_boss_stages(k, file, out);
        }
      }
    }
  } catch (const YAML::Exception& e) {
    // A syntax error is thrown before any reader runs, so out is still empty then; an exception
    // from a reader keeps the keys read before it.
    log::error("game data: {} cannot be read: {}", platform::path_utf8(file), e.what());
  }
  g_names = std::move(out);
}

bool read_launcher_defaults(const std::filesystem::path& file, const std::vector<unsigned>& item_ids,
                            LauncherDefaults& out, std::string& failure) {
  const auto fail = [&](std::string_view key, std::string_view why) {
    failure = fmt::format("game data file {}: the key \"{}\" {}", platform::path_utf8(file), key, why);
    return false;
  };
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    failure = fmt::format("game data file {} is missing, so the key \"vocabulary.items\" cannot be read",
                          platform::path_utf8(file));
    return false;
  }
  YAML::Node root;
  std::string text;
  if (const int error = platform::read_whole_file(file, text); error != 0)
    return fail("(top level)", "cannot be read: " + platform::read_error_text(error));
  try {
    root = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    return fail("(top level)", std::string("cannot be read: ") + e.what());
  }
  if (!root.IsMap()) return fail("(top level)", "is not a map");
  LauncherDefaults d;
  const YAML::Node vocab = root["vocabulary"];
  const YAML::Node items = vocab && vocab.IsMap() ? vocab["items"] : YAML::Node();
  if (!items || !items.IsMap()) return fail("vocabulary.items", "is missing or not a map of item ids to names");
  for (const unsigned id : item_ids) {
    std::string name;
    // The scan does not stop at a match, so when two keys spell the same id, the later one wins.
    for (const auto& pair : items) {
      if (!pair.first.IsScalar() || !pair.second.IsScalar()) continue;
      // stoul throws on text that does not start with a number and on overflow; such a key counts
      // as no match and the scan goes on.
      try {
        std::size_t used = 0;
        const std::string key = pair.first.Scalar();
        // Base 0 accepts the C notations, so the keys 0x10, 020 and 16 all match id 16. used must
        // reach the end of the key, which rejects a number followed by other text.
        if (std::stoul(key, &used, 0) == id && used == key.size()) name = pair.second.Scalar();
      } catch (const std::exception&) {
      }
    }
    if (name.empty()) return fail("vocabulary.items", fmt::format("has no name for item 0x{:02X}", id));
    // One name per requested id, in the order of item_ids; a repeated id gives its name twice.
    d.starting_gear.push_back(std::move(name));
  }
  const YAML::Node excluded = root["default_excluded_locations"];
  if (!excluded || !excluded.IsSequence()) return fail("default_excluded_locations", "is missing or not a list");
  for (const auto& e : excluded) {
    if (!e.IsScalar() || e.Scalar().empty()) return fail("default_excluded_locations", "holds an entry that is not a name");
    d.excluded_locations.push_back(e.Scalar());
  }
  // out is assigned only here, so a failed call leaves the caller's value untouched.
  out = std::move(d);
  return true;
}

const KestrelNames& names() { return g_names; }
void set_names(KestrelNames names) { g_names = std::move(names); }
}  // namespace ks::game_data
