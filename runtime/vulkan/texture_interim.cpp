// The texture slots until the transfers exist: clears, uploads and copies record nothing,
// and no readback job is placed in the readback buffer.
#include "vulkan/vulkan_renderer.h"

void VulkanRenderer::ClearTextureSliceToZero(LatteTexture*, u32, u32) {}
void VulkanRenderer::UploadTextureSlice(LatteTexture*, u32, u32, u32, const void*, u32, u32, u32) {}
void VulkanRenderer::ClearTextureSliceColor(LatteTexture*, u32, u32, float, float, float, float) {}
void VulkanRenderer::ClearTextureSliceDepth(LatteTexture*, u32, u32, bool, bool, float, u32) {}
void VulkanRenderer::SetTextureUnit(LatteTextureView*, u32) {}
void VulkanRenderer::CopyTexture(LatteTexture*, u32, s32, s32, u32, LatteTexture*, u32, s32, s32, u32, s32, s32, u32) {}
LatteTextureReadbackInfo* VulkanRenderer::CreateTextureReadback(LatteTextureView*) { return nullptr; }
void VulkanRenderer::surfaceCopy_copySurfaceViaDrawcall(LatteTexture*, u32, u32, LatteTexture*, u32, u32, s32, s32) {}
