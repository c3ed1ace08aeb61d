#include "gx2/fps60_filter.h"

namespace ks::fps60 {
bool filter_ui_uniform_write(u32, u32, u32, const void*, u32*) { return false; }
void pace_frame() {}
u32 set_swap_interval(u32 interval) { return interval; }
}  // namespace ks::fps60
