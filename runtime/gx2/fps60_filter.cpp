/*
 * Forwards three GX2 decisions to function pointers in one shared table, with a fallback for each
 * null entry.
 */
#include "gx2/fps60_filter.h"

namespace ks::fps60 {
namespace {
Gx2Hooks g_hooks;
}  // namespace

void install_gx2_hooks(const Gx2Hooks& hooks) { g_hooks = hooks; }

// Without a hook this returns false and leaves `out` untouched.
bool filter_ui_uniform_write(u32 return_address, u32 first, u32 count, const void* values, u32* out) {
  return g_hooks.filter_ui_uniform_write && g_hooks.filter_ui_uniform_write(return_address, first, count, values, out);
}
void pace_frame() {
  if (g_hooks.pace_frame) g_hooks.pace_frame();
}
u32 set_swap_interval(u32 interval) { return g_hooks.set_swap_interval ? g_hooks.set_swap_interval(interval) : interval; }
}  // namespace ks::fps60
