// The GPU thread's draw count and draw-set-up flags, which stamp cache entries and tell the
// render-target and binding code what changed since the last draw. GPU thread only.
#pragma once
#include "base/types.h"

namespace ks::gpu {
extern u32 draw_number;
extern bool texture_created;
extern bool render_targets_bound;
extern bool allow_target_size_optimization;
}  // namespace ks::gpu
