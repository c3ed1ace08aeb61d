/*
 * Builds the list of mods once from the sub-folders of the mods folder and brings the running
 * state in line with the settings' mod map. The settings are copied under their own lock before
 * the state mutex is taken, so the two are not held together here. A changed map empties the
 * content cache, raises the generation and then starts the plug-ins of the enabled mods.
 */
#include "mods/mods.h"

#include <algorithm>
#include <system_error>

#include "core/log.h"
#include "core/paths.h"
#include "mods/file_read.h"
#include "mods/internal/state.h"
#include "mods/limits.h"
#include "platform/env.h"
#include "platform/folder_walk.h"
#include "platform/utf8_path.h"
#include "settings/settings.h"

namespace ks::mods {
namespace fs = std::filesystem;

namespace internal {
namespace {
// Returns a reference to the pointer itself, so reset_for_test can put a new State in its place.
State*& state_slot() {
  static State* s = new State;  // never torn down: game threads may still open files
  return s;
}
}  // namespace

State& state() { return *state_slot(); }
}  // namespace internal

void reset_for_test() {
  delete internal::state_slot();
  internal::state_slot() = new internal::State;
}

namespace {
using internal::state;

// The result is a view into the argument and lives no longer than that text; a blank line gives an
// empty view.
std::string_view trim_ini(std::string_view s) {
  constexpr std::string_view blanks = " \t\r\n";
  const size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

std::map<std::string, bool> settings_mods() {
  std::lock_guard lock(settings::mutex());
  return settings::live().mods;
}

void scan() {
  std::vector<Mod>& list = state().list;
  const fs::path dir = mods_dir();
  std::error_code ec;
  if (!fs::exists(fs::status(dir, ec)) || ec) return;
  // The platform's walk, which reaches folders past Windows' 260 characters; a listing error
  // keeps the mods read before it.
  for (const platform::FolderEntry& entry : platform::folder_entries(dir, ec)) {
    if (!entry.folder) continue;
    const std::string id = platform::path_utf8(entry.name);
    // A leading dot keeps ".cache", where cache_file_path puts rebuilt archives, from being listed
    // as a mod.
    if (id.empty() || id[0] == '.') continue;
    std::error_code sec;
    Mod mod;
    mod.id = id;
    // The folder name stands until a "name" line in mod.ini replaces it.
    mod.name = id;
    mod.folder = dir / entry.name;
    if (auto ini = read_text_capped(mod.folder / "mod.ini", kModIniMax)) parse_mod_ini(*ini, mod);
    mod.has_content = fs::exists(mod.folder / "content", sec);
    mod.has_plugin = fs::exists(mod.folder / "plugin.dll", sec);
    list.push_back(std::move(mod));
  }
  std::sort(list.begin(), list.end(), [](const Mod& a, const Mod& b) { return a.id < b.id; });
  log::info("mods: {} found", list.size());
}
}  // namespace

fs::path mods_dir() {
  if (auto dir = platform::get_env("KS_MODS_DIR")) return platform::utf8_path(*dir);
  return paths().app_data / "mods";
}

const std::vector<Mod>& all_mods() {
  std::call_once(state().scan_once, scan);
  return state().list;
}

// The pointers lead into the scanned list, which later calls leave as it is. A mod missing from
// the map counts as off. Id order matters to serve_content: where two mods hold the same file, the
// later id wins.
std::vector<const Mod*> enabled_mods() {
  const std::map<std::string, bool> map = settings_mods();
  std::vector<const Mod*> out;
  for (const Mod& m : all_mods()) {
    auto it = map.find(m.id);
    if (it != map.end() && it->second) out.push_back(&m);
  }
  return out;
}

void parse_mod_ini(std::string_view text, Mod& mod) {
  size_t pos = 0;
  while (pos <= text.size()) {
    // The last line may lack a line feed: for "name=A", lf becomes 6 and pos 7, which ends the
    // loop.
    size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) lf = text.size();
    const std::string_view line = text.substr(pos, lf - pos);
    pos = lf + 1;
    if (line.empty()) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (line[0] == '#' || line[0] == ';') continue;
    const std::string_view key = trim_ini(line.substr(0, eq));
    const std::string value(trim_ini(line.substr(eq + 1)));
    if (key == "name") mod.name = value;
    else if (key == "author") mod.author = value;
    else if (key == "version") mod.version = value;
    else if (key == "description") mod.description = value;
  }
}

void apply_settings() {
  internal::State& s = state();
  const std::map<std::string, bool> map = settings_mods();
  {
    std::lock_guard lock(s.mutex);
    if (map == s.applied) return;
    s.applied = map;
    s.content_cache.clear();
    // A resolution still running took the old number, so its store() finds a mismatch and cannot
    // put a stale path into the emptied cache.
    ++s.generation;
  }
  for (const Mod* m : enabled_mods())
    if (m->has_plugin) start_plugin(*m);
  {
    std::lock_guard lock(s.mutex);
    s.current_plugin.clear();
  }
  for (const Mod* m : enabled_mods()) log::info("mods: {} enabled", m->name);
}
}  // namespace ks::mods
