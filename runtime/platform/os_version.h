// The host system's version: Windows' major.minor there, the kernel release here.
#pragma once
#include <optional>

#include "base/types.h"

namespace ks::platform {
struct OsVersion {
  u32 major;
  u32 minor;
};
// Nothing when the system does not say.
std::optional<OsVersion> os_version();
}  // namespace ks::platform
