/*
 * Storage for the draw counter and flags, starting at zero or false.
 */
#include "latte/draw_flags.h"

namespace ks::gpu {
u32 draw_number = 0;
bool texture_created = false;
bool render_targets_bound = false;
bool allow_target_size_optimization = false;
}  // namespace ks::gpu
