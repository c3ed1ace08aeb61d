// Interim bodies of the query slots until the query pool takes them over.
#include "vulkan/vulkan_renderer.h"

// Without a query pool the GPU core counts its segments as 0.
LatteQueryObject* VulkanRenderer::CreateOcclusionQuery() { return nullptr; }
void VulkanRenderer::ReleaseOcclusionQuery(LatteQueryObject*) {}
void VulkanRenderer::WaitForOcclusionQueries() {}
