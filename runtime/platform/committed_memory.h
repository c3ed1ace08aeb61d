// The memory the process has committed, for load reports (on Windows the page-file usage, on
// Linux the private data size).
#pragma once
#include <cstdint>

namespace ks::platform {
// 0 when it cannot be read.
uint64_t committed_memory_bytes();
}  // namespace ks::platform
