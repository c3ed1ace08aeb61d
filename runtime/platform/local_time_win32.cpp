#include <time.h>

#include "platform/local_time.h"

namespace ks::platform {
s64 local_wall_seconds(s64 utc_seconds) {
  const __time64_t t = utc_seconds;
  tm local{};
  if (_localtime64_s(&local, &t) != 0) return utc_seconds;
  const __time64_t wall = _mkgmtime64(&local);
  return wall == -1 ? utc_seconds : s64(wall);
}
}  // namespace ks::platform
