// Interim bodies of the presentation, overlay, buffer-cache, stream-out and query slots:
// the frame loop runs through them while nothing is drawn yet. Presenting submits what was
// recorded so command buffers do not pile up.
#include "latte/overlay_hooks.h"
#include "vulkan/vulkan_renderer.h"

void VulkanRenderer::ClearSwapImage(bool) {}
void VulkanRenderer::PresentBlankFrame(bool) {}
void VulkanRenderer::PresentFrame(bool, bool) { Flush(false); }
void VulkanRenderer::BlitToSwapImage(LatteTextureView*, RendererOutputShader*, bool, int, int, int, int, bool, bool) {}
bool VulkanRenderer::AcquireSwapImage(bool) { return false; }
// The window's context gets its display size and input; no image is acquired yet, so no
// overlay frame is drawn.
bool VulkanRenderer::BeginOverlay(bool mainWindow) {
  if (!Renderer::BeginOverlay(mainWindow)) return false;
  if (auto feed = LatteOverlay_Hooks().input_feed) feed(mainWindow);
  return false;
}
void VulkanRenderer::EndOverlay() {}
void* VulkanRenderer::CreateOverlayTextureRGB(const std::vector<u8>&, const int[2]) { return nullptr; }
void VulkanRenderer::DeleteOverlayTexture(void*) {}
void VulkanRenderer::ResetOverlayFonts() {}
bool VulkanRenderer::CreateCacheBuffer(u32) { return true; }
void VulkanRenderer::UploadToCacheBuffer(const void*, u32, u32) {}
void VulkanRenderer::CopyWithinCacheBuffer(u32, u32, u32) {}
void VulkanRenderer::CopyStreamOutToCacheBuffer(u32, u32, u32) {}
void VulkanRenderer::BindVertexBuffers(std::span<const LatteVertexBufferBinding>) {}
void VulkanRenderer::SetUniformBuffer(u32, u32, u32) {}
void VulkanRenderer::SetStreamoutBuffer(u32, u32, u32, u32) {}
void VulkanRenderer::BeginStreamout() {}
void VulkanRenderer::ResetStreamoutBuffers() {}
// Without a query pool the GPU core counts its segments as 0.
LatteQueryObject* VulkanRenderer::CreateOcclusionQuery() { return nullptr; }
void VulkanRenderer::ReleaseOcclusionQuery(LatteQueryObject*) {}
void VulkanRenderer::WaitForOcclusionQueries() {}
