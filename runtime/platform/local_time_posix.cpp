#include "platform/local_time.h"

#include <ctime>

namespace ks::platform {
s64 local_wall_seconds(s64 utc_seconds) {
  std::time_t t = static_cast<std::time_t>(utc_seconds);
  std::tm local{};
  if (!localtime_r(&t, &local)) return utc_seconds;
  return static_cast<s64>(timegm(&local));
}
}  // namespace ks::platform
