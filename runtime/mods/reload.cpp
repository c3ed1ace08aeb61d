// The reload while playing: every 15th frame the pack selection of the settings is
// compared with the last one; a change undoes the data patches, loads the packs again and
// rebuilds textures and shaders when rules or replacement shaders changed.
#include <atomic>

#include "core/guest_memory.h"
#include "core/log.h"
#include "mods/graphic_packs.h"
#include "mods/internal/pack_state.h"

namespace ks::graphic_packs {
namespace {
// Only the rebuild hook is atomic. The other members are used without a lock, so reload_if_changed
// must stay on one thread.
struct ReloadState {
  u32 frames = 0;
  bool have_last = false;
  std::string last;
  std::atomic<GpuRebuild> rebuild{nullptr};
};
ReloadState& reload_state() {
  static ReloadState s;
  return s;
}
}  // namespace

void set_gpu_rebuild(GpuRebuild rebuild) { reload_state().rebuild.store(rebuild); }

void reset_for_test() {
  internal::reset_state_for_test();
  ReloadState& s = reload_state();
  s.frames = 0;
  s.have_last = false;
  s.last.clear();
  s.rebuild.store(nullptr);
}

// The map's sorted order makes equal selections give equal text, such as "a=1;b=0;". Keys with the
// resolution path are left out, so changing only those triggers no reload.
std::string selection_text(const std::map<std::string, std::string>& pack_map) {
  std::string out;
  for (const auto& [key, value] : pack_map) {
    if (key.find("/Graphics/Resolution]") != std::string::npos) continue;
    out += key;
    out += '=';
    out += value;
    out += ';';
  }
  return out;
}

std::string selection_text() {
  std::map<std::string, std::string> map;
  {
    // Copies under the settings lock and builds the text after releasing it.
    std::lock_guard lock(settings::mutex());
    map = settings::live().packs;
  }
  return selection_text(map);
}

void poll() { reload_if_changed(); }

void reload_if_changed() {
  ReloadState& r = reload_state();
  // The count is taken before the increment, so calls 1, 16, 31 and so on do the comparison.
  if (r.frames++ % 15 != 0) return;
  std::string text = selection_text();
  // The first comparison only records the starting selection.
  if (!r.have_last) {
    r.last = std::move(text);
    r.have_last = true;
    return;
  }
  if (text == r.last) return;
  r.last = std::move(text);
  internal::PackState& s = internal::state();
  std::map<ShaderKey, std::string> old_shaders;
  std::string old_rules;
  {
    std::lock_guard lock(s.mutex);
    old_shaders = s.shaders;
    // texture_rules_text reads the loaded packs without locking, so it needs this mutex held, and
    // it must run before they are cleared.
    old_rules = texture_rules_text();
    // Puts the saved bytes back before the new patches go in. Clearing the list afterwards keeps
    // the next reload from restoring them a second time.
    for (const auto& [address, byte] : s.saved)
      if (mem::is_guest_range(address, 1)) *mem::host_ptr(address) = byte;
    s.saved.clear();
    s.loaded.clear();
    s.shaders.clear();
    s.groups.clear();
    internal::publish_loaded_packs();
    internal::publish_shaders();
  }
  load();
  apply_data_patches();
  bool changed;
  {
    std::lock_guard lock(s.mutex);
    // Compares contents, so a change that touches only data patches skips the costly rebuild.
    changed = s.shaders != old_shaders || texture_rules_text() != old_rules;
  }
  if (changed)
    if (GpuRebuild rebuild = r.rebuild.load()) rebuild();
  log::info("graphic packs: applied while playing{}", changed ? " (textures and shaders rebuilt)" : "");
}
}  // namespace ks::graphic_packs
