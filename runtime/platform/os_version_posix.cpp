#include "platform/os_version.h"

#include <sys/utsname.h>

#include <cstdio>

namespace ks::platform {
std::optional<OsVersion> os_version() {
  utsname u{};
  if (::uname(&u) != 0) return std::nullopt;
  // The release reads like "6.1.0-18-amd64".
  unsigned major = 0, minor = 0;
  if (std::sscanf(u.release, "%u.%u", &major, &minor) != 2) return std::nullopt;
  return OsVersion{major, minor};
}
}  // namespace ks::platform
