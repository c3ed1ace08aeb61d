// The independent reference: libdrm's radeon surface allocator run without a GPU. Its two
// kernel queries are answered in drm_oracle.cpp with an R7xx device of 2 pipes, 4 banks
// and 256-byte groups.
#pragma once
#include <cstdint>
#include <vector>

namespace oracle {
struct Level {
  uint64_t offset;
  uint64_t sliceSize;
  uint32_t pitch;   // elements (blocks for BC)
  uint32_t height;  // element rows
  uint32_t depth;
  uint32_t mode;    // 1 linear aligned, 2 1D, 3 2D
};
struct Surface {
  bool ok = false;
  uint64_t size = 0;
  uint64_t alignment = 0;
  std::vector<Level> levels;
};
// mode: 1 linear aligned, 2 1D thin, 3 2D thin; block 4 for BC formats.
Surface compute(uint32_t width, uint32_t height, uint32_t depth, uint32_t arraySize, uint32_t type,
                uint32_t bytesPerElement, uint32_t block, uint32_t mode, uint32_t lastLevel);
}  // namespace oracle
