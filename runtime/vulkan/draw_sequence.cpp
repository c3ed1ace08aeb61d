// The draw operations until the draw path exists: a draw records nothing (said once in the
// log) and index space is plain aligned host memory.
#include <atomic>
#include <cstdlib>

#include "shell/lib_support.h"
#include "vulkan/vulkan_renderer.h"

void VulkanRenderer::BeginDrawSequence() {}

void VulkanRenderer::ExecuteDraw(u32, u32, u32, u32, u32, u32, const LatteDrawSequenceState&) {
  static std::atomic<bool> logged{false};
  if (!logged.exchange(true)) lib_bridge::log_typed(0, "Vulkan: draws are not recorded yet");
}

void VulkanRenderer::EndDrawSequence() {}

IndexAllocation VulkanRenderer::ReserveIndexSpace(u32 size) {
  const size_t bytes = (static_cast<size_t>(size) + 31) & ~size_t{31};
  void* p = std::aligned_alloc(32, bytes ? bytes : 32);
  return {p, p};
}

void VulkanRenderer::ReleaseIndexSpace(const IndexAllocation& allocation) { std::free(allocation.rendererInternal); }

void VulkanRenderer::FlushIndexSpace(const IndexAllocation&) {}
