/*
 * Supplies an adapter that matches no device and fails each query with both figures at zero, so
 * the caller gets an object here too.
 */
#include "platform/video_memory.h"

namespace ks::platform {
namespace {
class NoAdapter final : public VideoMemoryAdapter {
 public:
  bool has_adapter() const override { return false; }
  bool query(u64& usage, u64& budget) const override {
    usage = budget = 0;
    return false;
  }
};
}  // namespace

std::unique_ptr<VideoMemoryAdapter> open_video_memory_adapter(const u8*) {
  return std::make_unique<NoAdapter>();
}
}  // namespace ks::platform
