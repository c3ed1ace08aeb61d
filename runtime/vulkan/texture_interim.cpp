// The texture, framebuffer and readback slots until the Vulkan images exist: no texture is
// created (so nothing maps), no decoder or readback job is offered, and clears, uploads and
// copies record nothing.
#include "vulkan/vulkan_renderer.h"

LatteCachedFBO* VulkanRenderer::CreateCachedFBO(u64) { return nullptr; }
void VulkanRenderer::DeleteCachedFBO(LatteCachedFBO*) {}
void VulkanRenderer::ActivateCachedFBO(LatteCachedFBO*) {}
TextureDecoder* VulkanRenderer::GetTextureDecoder(u32, bool, u32, u32, u32) { return nullptr; }
void VulkanRenderer::ClearTextureSliceToZero(LatteTexture*, u32, u32) {}
void VulkanRenderer::UploadTextureSlice(LatteTexture*, u32, u32, u32, const void*, u32, u32, u32) {}
void VulkanRenderer::ClearTextureSliceColor(LatteTexture*, u32, u32, float, float, float, float) {}
void VulkanRenderer::ClearTextureSliceDepth(LatteTexture*, u32, u32, bool, bool, float, u32) {}
LatteTexture* VulkanRenderer::CreateTexture(u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, bool) {
  return nullptr;
}
void VulkanRenderer::SetTextureUnit(LatteTextureView*, u32) {}
void VulkanRenderer::CopyTexture(LatteTexture*, u32, s32, s32, u32, LatteTexture*, u32, s32, s32, u32, s32, s32, u32) {}
LatteTextureReadbackInfo* VulkanRenderer::CreateTextureReadback(LatteTextureView*) { return nullptr; }
void VulkanRenderer::surfaceCopy_copySurfaceViaDrawcall(LatteTexture*, u32, u32, LatteTexture*, u32, u32, s32, s32) {}
