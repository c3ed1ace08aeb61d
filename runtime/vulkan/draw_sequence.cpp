// The draw operations until the draw path exists: a sequence selects its shaders, a draw
// records nothing (said once in the log), shaders are not compiled yet and index space is
// plain aligned host memory.
#include <atomic>
#include <cstdlib>

#include "latte/active_shaders.h"
#include "shaders/selection.h"
#include "shell/lib_support.h"
#include "vulkan/vulkan_renderer.h"

void VulkanRenderer::BeginDrawSequence() {
  skipDrawSequence = false;
  LatteShader_SelectForDraw();
  if (LatteShader_GetShaderErrorFlag()) {
    lib_bridge::log_typed(0, "Skipping drawcalls due to shader error");
    skipDrawSequence = true;
  }
}

// Until the draw path compiles GLSL there is no back-end shader: the registry marks every
// shader with an error, so every sequence is skipped.
RendererShader* VulkanRenderer::CreateShader(u32, u64, u64, const std::string&, bool, bool) { return nullptr; }

void VulkanRenderer::ExecuteDraw(u32, u32, u32, u32, u32, u32, const LatteDrawSequenceState&) {
  if (skipDrawSequence) return;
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
