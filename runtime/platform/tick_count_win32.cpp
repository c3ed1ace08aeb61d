/*
 * Returns the system's own 32-bit count of milliseconds since start-up.
 */
#include <windows.h>

#include "platform/tick_count.h"

namespace ks::platform {
u32 tick_count_ms() { return GetTickCount(); }
}  // namespace ks::platform
