/*
 * Runs mods' native plug-ins and gives them a table of functions to reach guest memory, the log
 * and the frame loop. start_plugin loads a mod's library and passes mod_api() to its init
 * function, which can register callbacks. on_tick then calls those callbacks each time it runs,
 * skipping mods that are not applied. The shared state's current_plugin links the two: whoever is
 * about to run plug-in code sets it, and api_add_frame_callback copies it as the owner.
 */
#include "mods/plugins.h"

#include <bit>
#include <cstring>

#include "core/guest_memory.h"
#include "core/log.h"
#include "latte/frame_counter.h"
#include "mods/internal/state.h"
#include "os/guest_paths.h"
#include "platform/dynamic_library.h"
#include "platform/utf8_path.h"

namespace ks::mods {
namespace fs = std::filesystem;
using internal::state;

void api_log(const char* mod, const char* text) { log::info("[mod {}] {}", mod ? mod : "?", text ? text : ""); }
bool api_is_valid(u32 address, u32 length) { return mem::is_guest_range(address, length); }

u8 api_read_u8(u32 address) { return mem::is_guest_range(address, 1) ? *mem::host_ptr(address) : 0; }
// Guest memory is big-endian, so values are put together byte by byte: 12 34 reads as 0x1234 on
// any host. A range that is not wholly guest memory reads as 0, which a plug-in can tell from a
// stored 0 only through api_is_valid.
u16 api_read_u16(u32 address) {
  if (!mem::is_guest_range(address, 2)) return 0;
  const u8* p = mem::host_ptr(address);
  return static_cast<u16>(p[0] << 8 | p[1]);
}
u32 api_read_u32(u32 address) {
  if (!mem::is_guest_range(address, 4)) return 0;
  const u8* p = mem::host_ptr(address);
  return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
}
// Reinterprets the bits rather than converting the number; an invalid address gives 0.0 through
// api_read_u32.
float api_read_f32(u32 address) { return std::bit_cast<float>(api_read_u32(address)); }

void api_write_u8(u32 address, u8 value) {
  if (mem::is_guest_range(address, 1)) *mem::host_ptr(address) = value;
}
void api_write_u16(u32 address, u16 value) {
  if (!mem::is_guest_range(address, 2)) return;
  u8* p = mem::host_ptr(address);
  p[0] = u8(value >> 8), p[1] = u8(value);
}
// The whole range is checked before the first byte is stored, so a write across the end of guest
// memory changes nothing.
void api_write_u32(u32 address, u32 value) {
  if (!mem::is_guest_range(address, 4)) return;
  u8* p = mem::host_ptr(address);
  p[0] = u8(value >> 24), p[1] = u8(value >> 16), p[2] = u8(value >> 8), p[3] = u8(value);
}
void api_write_f32(u32 address, float value) { api_write_u32(address, std::bit_cast<u32>(value)); }
// Only the first byte is checked, and the bytes behind the pointer stay in guest order.
u8* api_host_pointer(u32 address) { return mem::is_guest_range(address, 1) ? mem::host_ptr(address) : nullptr; }

// The same function registered twice is called twice, as nothing is compared with the existing
// entries.
void api_add_frame_callback(void (*fn)(void* user), void* user) {
  internal::State& s = state();
  std::lock_guard lock(s.mutex);
  if (!fn) return;
  s.callbacks.push_back(FrameCallback{fn, user, s.current_plugin});
}

u32 api_frame_count() { return g_finished_frames.load(std::memory_order_relaxed); }
u32 api_tick_count() { return state().ticks.load(std::memory_order_relaxed); }

const ModApi& mod_api() {
  static const ModApi api{1,
                          &api_log,
                          &api_is_valid,
                          &api_read_u8,
                          &api_read_u16,
                          &api_read_u32,
                          &api_read_f32,
                          &api_write_u8,
                          &api_write_u16,
                          &api_write_u32,
                          &api_write_f32,
                          &api_host_pointer,
                          &api_add_frame_callback,
                          &api_frame_count,
                          &api_tick_count};
  return api;
}
// The leading number and 14 function pointers take 15 slots of 8 bytes. Plug-ins are built against
// this layout, so a changed member count must not slip through.
static_assert(sizeof(ModApi) == 15 * 8);

void start_plugin(const Mod& mod) {
  internal::State& s = state();
  {
    // The lock ends before init runs, since init may call api_add_frame_callback, which takes the
    // same mutex.
    std::lock_guard lock(s.mutex);
    if (!s.started.insert(mod.id).second) return;
    s.current_plugin = mod.id;
  }
  const fs::path library = mod.folder / "plugin.dll";
  KestrelModInit init = nullptr;
  // Native code runs with the user's rights: only the mod's own file, never through a link
  // that leads out of its folder.
  if (hle::stays_inside(library, mod.folder)) {
    log::info("mods: {}: loading {}", mod.id, platform::path_utf8(library));
    const platform::LibraryOpenResult opened = platform::open_library(library);
    if (opened.handle)
      init = reinterpret_cast<KestrelModInit>(platform::find_symbol(opened.handle, "kestrel_mod_init"));
    // A loaded library stays loaded, also without the entry point.
  }
  if (!init) {
    log::warn("mods: {}: plugin.dll could not be loaded (or has no kestrel_mod_init)", mod.id);
    return;
  }
  const int result = init(&mod_api());
  log::info("mods: {}: plugin started (returned {})", mod.id, result);
}

void on_tick() {
  internal::State& s = state();
  // Counted before the callbacks run, so they already see this tick's number.
  s.ticks.fetch_add(1, std::memory_order_relaxed);
  apply_settings();
  std::vector<FrameCallback> callbacks;
  std::map<std::string, bool> applied;
  {
    std::lock_guard lock(s.mutex);
    // Callbacks run from a copy and without the lock: one that registers another neither blocks
    // nor upsets the loop, and the new one first runs on the next tick.
    callbacks = s.callbacks;
    applied = s.applied;
  }
  for (const FrameCallback& c : callbacks) {
    if (!c.mod.empty()) {
      auto it = applied.find(c.mod);
      if (it == applied.end() || !it->second) continue;
    }
    // A callback registered from inside this one belongs to the same mod.
    {
      std::lock_guard lock(s.mutex);
      s.current_plugin = c.mod;
    }
    c.fn(c.user);
  }
  std::lock_guard lock(s.mutex);
  // Without this, a later registration from outside any plug-in would be credited to the last mod
  // called.
  s.current_plugin.clear();
}
}  // namespace ks::mods
