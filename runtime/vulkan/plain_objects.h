// The renderer's own small objects built from the few fields that set them apart: one-sample
// images of one level and layer, pipelines of filled triangles whose viewport and scissor are
// set at draw time, and the render pass that draws over a swapchain image.
#pragma once
#include "base/types.h"
#include "vulkan/loader.h"

// Optimally tiled, exclusive, created in the undefined layout.
VkImageCreateInfo PlainImageInfo(VkImageType type, VkFormat format, u32 width, u32 height, VkImageUsageFlags usage);

struct PlainPipelineDesc {
  const VkPipelineShaderStageCreateInfo* stages = nullptr;
  u32 stageCount = 0;
  const VkPipelineVertexInputStateCreateInfo* vertexInput = nullptr;  // null: no vertex input
  VkCullModeFlags cullMode = VK_CULL_MODE_NONE;
  VkFrontFace frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  const VkPipelineDepthStencilStateCreateInfo* depthStencil = nullptr;
  const VkPipelineColorBlendAttachmentState* colorAttachment = nullptr;  // null: no colour output
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkRenderPass renderPass = VK_NULL_HANDLE;
};
VkResult CreatePlainPipeline(VkDevice device, VkPipelineCache cache, const PlainPipelineDesc& desc,
                             const VkAllocationCallbacks* allocator, VkPipeline* pipeline);

// One colour attachment of `format`, loaded and stored, in `layout` before and after: what is
// drawn lands over the image's content.
VkResult CreateColorRenderPass(VkDevice device, VkFormat format, VkImageLayout layout, VkRenderPass* pass);
// The same over a swapchain image, in the present layout.
inline VkResult CreatePresentRenderPass(VkDevice device, VkFormat format, VkRenderPass* pass) {
  return CreateColorRenderPass(device, format, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, pass);
}
