// The draw-based surface copy until the draw path exists: it records nothing.
#include "vulkan/vulkan_renderer.h"

void VulkanRenderer::surfaceCopy_copySurfaceViaDrawcall(LatteTexture*, u32, u32, LatteTexture*, u32, u32, s32, s32) {}
