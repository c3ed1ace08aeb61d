// A monotonic millisecond clock for once-a-second bookkeeping: it never jumps with the wall
// clock and wraps at 2^32 like the system tick count it stands for.
#pragma once
#include "base/types.h"

namespace ks::platform {
u32 tick_count_ms();
}  // namespace ks::platform
