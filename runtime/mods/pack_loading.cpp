// Discovery of the graphic packs for this game and the loading of the enabled ones.
#include <algorithm>
#include <atomic>
#include <regex>
#include <set>
#include <system_error>

#include "core/log.h"
#include "core/paths.h"
#include "host/companion.h"
#include "host/game_identity.h"
#include "mods/internal/pack_state.h"
#include "os/guest_paths.h"
#include "platform/folder_walk.h"
#include "platform/utf8_path.h"

namespace ks::graphic_packs {
namespace fs = std::filesystem;

namespace internal {
namespace {
PackState*& state_slot() {
  static PackState* s = new PackState;  // never torn down
  return s;
}
}  // namespace

PackState& state() { return *state_slot(); }

// Deleting the old state frees the rule holders that loaded_packs points to; publishing from the
// new, empty state clears those raw pointers.
void reset_state_for_test() {
  delete state_slot();
  state_slot() = new PackState;
  publish_loaded_packs();
}

// Only a link is checked for where it leads. A missing file is no link and returns true, so
// existence has to be tested separately.
bool inside_pack(const fs::path& file, const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(file, ec))) return true;
  return hle::stays_inside(file, folder);
}

std::atomic<ShaderListener> g_shader_listener{nullptr};

// The pointer is read once, so the null test and the call use the same listener even if another
// thread replaces it between them.
void publish_shaders() {
  if (ShaderListener l = g_shader_listener.load()) l(state().shaders);
}

// The list holds raw pointers while state().loaded owns the objects, so it has to be published
// again whenever that vector changes.
void publish_loaded_packs() {
  loaded_packs.clear();
  for (const auto& p : state().loaded) loaded_packs.push_back(p.get());
}
}  // namespace internal

namespace {
using internal::state;
// The root is depth 0 and folders down to depth 4 are read, so a rules.txt in a folder five levels
// below the root is not found.
constexpr int kMaxDepth = 5;

s32 count_shader_files(const fs::path& folder) {
  s32 count = 0;
  std::error_code ec;
  ShaderKey key;
  for (const platform::FolderEntry& e : platform::folder_entries(folder, ec))
    if (shader_file_key(platform::path_utf8(e.name), key)) ++count;
  return count;
}

void add_candidate(const fs::path& rules, std::set<std::string>& seen, std::vector<PackInfo>& out) {
  const fs::path folder = rules.parent_path();
  // The link test comes first, so a rules.txt that leads out of its folder is not even read for
  // its title ids.
  if (!internal::inside_pack(rules, folder) || !matches_title(rules)) return;
  PackInfo pack;
  pack.folder = folder;
  parse_definition(pack, rules);
  if (pack.path.empty()) pack.path = pack.name;
  // The path identifies a pack: the first one found keeps it and later ones are dropped. A
  // definition that could not be read leaves the name empty and ends here too.
  if (pack.name.empty() || !seen.insert(pack.path).second) return;
  pack.shader_count = count_shader_files(folder);
  const fs::path patches = folder / "patches.txt";
  std::error_code ec;
  if (fs::exists(fs::status(patches, ec)) && !ec && internal::inside_pack(patches, folder)) {
    for (const PatchSection& s : read_patches(patches)) {
      if (!s.applies) continue;
      pack.data_patch_count += static_cast<s32>(s.patches.size());
      // A count other than zero makes load() skip the whole pack, not just the section concerned.
      pack.unsupported_patch_count += s.unsupported;
    }
  }
  out.push_back(std::move(pack));
}

// Through the platform's walk, which reaches folders past Windows' 260 characters: the
// entries of `folder`, `depth` levels below the root, and the folders below it up to
// kMaxDepth levels; links to folders are not followed, a folder that cannot be read is left out.
void walk_folder(const fs::path& folder, int depth, std::set<std::string>& seen, std::vector<PackInfo>& out) {
  std::error_code ec;
  for (const platform::FolderEntry& e : platform::folder_entries(folder, ec)) {
    if (e.folder) {
      if (!e.link && depth + 1 < kMaxDepth) walk_folder(folder / e.name, depth + 1, seen, out);
    } else if (e.name == "rules.txt") {
      add_candidate(folder / e.name, seen, out);
    }
  }
}

void walk_root(const fs::path& root, std::set<std::string>& seen, std::vector<PackInfo>& out) {
  std::error_code ec;
  if (!fs::exists(fs::status(root, ec)) || ec) return;
  walk_folder(root, 0, seen, out);
}

// Runs inside all_packs() with the state mutex held, so nothing called from here may take that
// mutex again. Both roots share one `seen` set and the application's own folder is walked first,
// so its copy of a pack wins over the companion installation's.
void discover() {
  std::vector<PackInfo>& packs = state().packs;
  std::set<std::string> seen;
  std::vector<fs::path> roots{paths().app_data / "graphicPacks"};
  if (auto companion = find_companion_installation()) roots.push_back(*companion / "graphicPacks");
  for (const fs::path& root : roots) walk_root(root, seen, packs);
  std::sort(packs.begin(), packs.end(), [](const PackInfo& a, const PackInfo& b) { return a.path < b.path; });
  log::info("graphic packs: {} for this game", packs.size());
}

Settings live_copy() {
  std::lock_guard lock(settings::mutex());
  return settings::live();
}
}  // namespace

std::mutex& mutex() { return state().mutex; }
void set_shader_listener(ShaderListener listener) { internal::g_shader_listener.store(listener); }

// Takes the mutex itself, so a caller must not already hold it. The reference stays usable after
// the lock is released because discovery fills the vector only once per state.
const std::vector<PackInfo>& all_packs() {
  std::lock_guard lock(state().mutex);
  std::call_once(state().discover_once, discover);
  return state().packs;
}

// Finds the pack by the end of its path; with several matches, the first in path order is
// returned. The size test keeps the subtraction from wrapping around for paths shorter than the
// suffix.
const PackInfo* resolution_pack() {
  constexpr std::string_view suffix = "/Graphics/Resolution";
  for (const PackInfo& p : all_packs())
    if (p.path.size() >= suffix.size() && p.path.compare(p.path.size() - suffix.size(), suffix.size(), suffix) == 0)
      return &p;
  return nullptr;
}

std::map<ShaderKey, std::string>& shader_sources() { return state().shaders; }
std::map<u32, u8>& saved_bytes() { return state().saved; }
u32 module_patch_id() { return game_identity().module_patch_id; }

void load() {
  const Settings current = live_copy();
  internal::PackState& s = state();
  // Set by the first load only; later loads keep the resolution pack on these settings.
  if (!s.startup_settings) s.startup_settings = current;
  // Both calls lock the mutex through all_packs(), so they must come before the lock below;
  // std::mutex is not recursive and the thread would block itself.
  const std::vector<PackInfo>& packs = all_packs();
  const PackInfo* resolution = resolution_pack();
  std::lock_guard lock(s.mutex);
  for (const PackInfo& pack : packs) {
    // The resolution pack follows the settings from start-up, both for being enabled and for its
    // variables; the other packs follow the current ones.
    const Settings& chosen = &pack == resolution ? *s.startup_settings : current;
    if (!chosen.pack_enabled(pack.path) || pack.unsupported_patch_count != 0) continue;
    VariableMap variables;
    std::set<std::string> int_names;
    resolve_variables(variables, pack, chosen, &int_names);
    EvalContext ctx;
    // The context only points to the map, so `variables` must outlive the rule, shader and patch
    // steps of this pack.
    ctx.variables = &variables;
    auto loaded = std::make_shared<GraphicPack2>();
    loaded->name = pack.name;
    loaded->textureRules = build_texture_rules(pack, ctx);
    s.loaded.push_back(loaded);
    internal::load_shaders(pack, ctx, int_names);
    const fs::path patches = pack.folder / "patches.txt";
    std::error_code ec;
    if (fs::exists(fs::status(patches, ec)) && !ec) {
      std::vector<DataPatch> collected = internal::collect_patches(pack, ctx);
      // The group keeps a pointer into the discovered list, which is why that vector must not be
      // reordered or grown after discovery.
      if (!collected.empty()) s.groups.push_back(PatchGroup{&pack, std::move(collected)});
    }
    log::info("graphic pack: {} ({} texture rules, {} shaders, {} data patches)", pack.name,
              loaded->textureRules.size(), pack.shader_count, pack.data_patch_count);
  }
  // Published after the loop and still under the lock, so the texture cache's list and the shader
  // listener get the result of all enabled packs at once.
  internal::publish_loaded_packs();
  internal::publish_shaders();
}
}  // namespace ks::graphic_packs
