// The per-frame state of the high frame-rate mode that every hook reads, the common rule for
// blending one value, guest word access for the hooks, and the table of services from other
// subsystems that the start-up fills (a member left null is skipped).
#pragma once
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/types.h"
#include "core/guest_context.h"
#include "core/guest_memory.h"

namespace ks::fps60 {
// Written only by the thread that runs the game's task loop, read everywhere.
extern std::atomic<bool> paused;
extern std::atomic<bool> fast_forwarding;
extern std::atomic<bool> logic_frame;
extern std::atomic<f32> blend_step;
extern std::atomic<u32> frame_count;
extern std::atomic<u32> tick_count;
// Steady-clock ns at the start of the current interpolated frame; 0 before the first.
extern std::atomic<u64> frame_start_time;

// The developer test mode 0 to 8; 1 switches every blend off.
s32 test_mode();
bool should_blend();

u64 steady_ns();
inline f32 as_float(u32 bits) { return std::bit_cast<f32>(bits); }
inline u32 as_bits(f32 value) { return std::bit_cast<u32>(value); }

// Finite, below 1e7 in magnitude, and above 1e-30 unless zero. Positive floats order as
// their bits, so this is two integer comparisons on every hot path.
inline bool usable_bits(u32 bits) {
  const u32 a = bits & 0x7FFFFFFFu;
  return a == 0 || (a > 0x0DA24260u && a < 0x4B189680u);
}
inline bool usable_float(f32 value) { return usable_bits(as_bits(value)); }
// Bits of previous + (latest - previous) * blend_step, or latest when either is unusable.
inline u32 blend_float(u32 previous, u32 latest) {
  if (previous == latest || !usable_bits(previous) || !usable_bits(latest)) return latest;
  const f32 p = as_float(previous), q = as_float(latest);
  return as_bits(std::fmaf(q - p, blend_step.load(std::memory_order_relaxed), p));
}

// Guest access by address, with no range check: a caller that needs one makes it first.
inline u32 read32(u32 address) { return mem::load_be<u32>(mem::host_ptr(address)); }
inline u16 read16(u32 address) { return mem::load_be<u16>(mem::host_ptr(address)); }
inline u8 read8(u32 address) { return *mem::host_ptr(address); }
inline void write32(u32 address, u32 value) { mem::store_be<u32>(mem::host_ptr(address), value); }
inline void write16(u32 address, u16 value) { mem::store_be<u16>(mem::host_ptr(address), value); }
inline u32 read_le32(u32 address) {
  u32 v;
  std::memcpy(&v, mem::host_ptr(address), 4);
  return v;
}
inline void write_le32(u32 address, u32 value) { std::memcpy(mem::host_ptr(address), &value, 4); }

// A key for state that belongs to one guest thread: fibers move between host threads.
inline const void* guest_thread_key(const GuestContext* ctx) {
  return ctx->owner ? static_cast<const void*>(ctx->owner) : static_cast<const void*>(ctx);
}

struct Services {
  // Per-tick services, in the order they run.
  void (*cheats_on_tick)() = nullptr;
  void (*playtest_tick)() = nullptr;
  void (*mp_capture_local_state)() = nullptr;
  void (*mp_apply_on_game_thread)(GuestContext* ctx) = nullptr;
  void (*mods_on_tick)() = nullptr;
  // Every call of the task-loop hook.
  void (*mp_count_game_frame)() = nullptr;
  // The palette hand-over: skin object, palette, size in bytes.
  void (*rr_on_skin_palette)(u32 skin, u32 palette, u32 size) = nullptr;
  // Host facts.
  bool (*fast_forward)() = nullptr;
  bool (*menu_is_open)() = nullptr;
  s32 (*display_refresh_rate)() = nullptr;  // null: 60
  u32 (*gpu_frame_number)() = nullptr;
  // The GPU core's vsync and the GX2 state's swap interval.
  void (*vsync_set_custom_rate)(s32 rate) = nullptr;
  void (*vsync_reset_rate)() = nullptr;
  void (*vsync_set_interpolated_mode)(bool on) = nullptr;
  void (*set_swap_interval_direct)(u32 interval) = nullptr;
};
// Filled at start-up before the guest runs; tests fill it with fakes.
Services& services();
}  // namespace ks::fps60

namespace ks::gpu {
// The interpolation test mode 0..8 that test_mode() reads; the window's hotkey steps it.
extern std::atomic<s32> test_mode;
extern const char* const test_mode_names[9];
}  // namespace ks::gpu
