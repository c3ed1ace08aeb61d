// The high frame-rate mode's say over GX2: its UI-register filter for the game's vertex
// uniform writes, its pacing before each swap and its swap-interval rule. The mode installs
// them at start-up; a member left null leaves GX2 as it is.
#pragma once
#include "base/types.h"

namespace ks::fps60 {
struct Gx2Hooks {
  // True when it has written replacement big-endian values for the `count` (at most 16) words
  // at `values` into `out`, which are then submitted instead.
  bool (*filter_ui_uniform_write)(u32 return_address, u32 first_register, u32 count, const void* values,
                                  u32* out) = nullptr;
  // Called first by the swap, on the thread that swaps.
  void (*pace_frame)() = nullptr;
  // The interval to use for one the game asked for (below 20).
  u32 (*set_swap_interval)(u32 requested) = nullptr;
};
extern Gx2Hooks gx2_hooks;

inline bool ui_uniform_filter(u32 return_address, u32 first, u32 count, const void* values, u32* out) {
  return gx2_hooks.filter_ui_uniform_write && gx2_hooks.filter_ui_uniform_write(return_address, first, count, values, out);
}
inline void pace_before_swap() {
  if (gx2_hooks.pace_frame) gx2_hooks.pace_frame();
}
inline u32 swap_interval_for(u32 requested) {
  return gx2_hooks.set_swap_interval ? gx2_hooks.set_swap_interval(requested) : requested;
}
}  // namespace ks::fps60
