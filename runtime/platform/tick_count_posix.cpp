/*
 * Gives the monotonic clock in whole milliseconds, cut to 32 bits.
 */
#include "platform/tick_count.h"

#include <time.h>

namespace ks::platform {
u32 tick_count_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // 5 s and 250000000 ns give 5250.
  return static_cast<u32>(static_cast<u64>(ts.tv_sec) * 1000u + static_cast<u64>(ts.tv_nsec) / 1000000u);
}
}  // namespace ks::platform
