// The system's figures of the GPU's own memory: Vulkan reports no current use, so Windows
// asks DXGI for the adapter with the Vulkan device's LUID. Other systems have no such
// adapter, so the figures are never available there.
#pragma once
#include <memory>

#include "base/types.h"

namespace ks::platform {
class VideoMemoryAdapter {
 public:
  virtual ~VideoMemoryAdapter() = default;
  // False when no adapter matched the device.
  virtual bool has_adapter() const = 0;
  // Bytes of local video memory in use and the budget; false when they cannot be read.
  virtual bool query(u64& usage, u64& budget) const = 0;
};

// `luid` is the Vulkan device's 8-byte LUID. Throws std::runtime_error when the system's
// adapter service cannot be reached.
std::unique_ptr<VideoMemoryAdapter> open_video_memory_adapter(const u8* luid);
}  // namespace ks::platform
