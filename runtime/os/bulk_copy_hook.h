// What every block copy and fill of the coreinit exports reports before it writes: the
// developer tools' copy statistics and write watch, which sit above this layer, set it at
// start-up. Without an observer nothing is reported.
#pragma once
#include "base/types.h"
#include "core/guest_context.h"

namespace ks::hle {
using BulkCopyObserver = void (*)(const GuestContext& ctx, u32 destination, u32 size, const char* name);
void set_bulk_copy_observer(BulkCopyObserver observer);
}  // namespace ks::hle
