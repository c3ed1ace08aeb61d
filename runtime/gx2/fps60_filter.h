// The high frame-rate mode's say over the game's vertex uniform writes. Until that mode
// exists the filter leaves every write alone.
#pragma once
#include "base/types.h"

namespace ks::fps60 {
// True when it has written replacement big-endian values for the `count` (at most 16) words
// at `values` into `out`, which are then submitted instead.
bool filter_ui_uniform_write(u32 return_address, u32 first_register, u32 count, const void* values, u32* out);
}  // namespace ks::fps60
