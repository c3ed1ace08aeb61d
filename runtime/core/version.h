// The runtime's program version, shown in the banner line.
#pragma once

namespace ks {
inline constexpr const char* kVersion = "0.2.1";
}  // namespace ks
