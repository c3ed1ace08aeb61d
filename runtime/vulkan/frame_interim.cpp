// Interim bodies of the presentation, overlay, buffer-cache, stream-out and query slots:
// the frame loop runs through them while nothing is drawn yet. Presenting submits what was
// recorded so command buffers do not pile up.
#include "vulkan/vulkan_renderer.h"

void VulkanRenderer::ClearSwapImage(bool) {}
void VulkanRenderer::PresentBlankFrame(bool) {}
void VulkanRenderer::PresentFrame(bool, bool) { Flush(false); }
void VulkanRenderer::BlitToSwapImage(LatteTextureView*, RendererOutputShader*, bool, int, int, int, int, bool, bool) {}
bool VulkanRenderer::AcquireSwapImage(bool) { return false; }
// No image is acquired yet, so no overlay frame can be drawn.
bool VulkanRenderer::BeginOverlay(bool) { return false; }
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
