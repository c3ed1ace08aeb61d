// The high frame-rate mode's say over GX2: the game's vertex uniform writes, the frame
// pacing before each swap and the swap interval. The mode installs its bodies at start-up;
// until then every seam leaves the game's behaviour alone.
#pragma once
#include "base/types.h"

namespace ks::fps60 {
// True when it has written replacement big-endian values for the `count` (at most 16) words
// at `values` into `out`, which are then submitted instead.
bool filter_ui_uniform_write(u32 return_address, u32 first_register, u32 count, const void* values, u32* out);
// Called by GX2SwapScanBuffers first; the mode decides itself whether to wait.
void pace_frame();
// The swap interval to store for the one the game asks for.
u32 set_swap_interval(u32 interval);

struct Gx2Hooks {
  bool (*filter_ui_uniform_write)(u32, u32, u32, const void*, u32*) = nullptr;
  void (*pace_frame)() = nullptr;
  u32 (*set_swap_interval)(u32) = nullptr;
};
// Once at start-up, before the guest runs.
void install_gx2_hooks(const Gx2Hooks& hooks);
}  // namespace ks::fps60
