/*
 * Fills Vulkan create structures with fixed defaults and takes from the caller just the fields
 * that vary. The image helper returns its structure for the caller to use, while the pipeline and
 * render pass helpers call the driver and hand back its VkResult unchanged, so checking for
 * failure is the caller's job. Nothing is kept between calls.
 */
#include "vulkan/plain_objects.h"

// Depth stays 1 whatever the type, so a 3D image described here has a single depth slice. The
// result is returned by value and can be adjusted before the image is created.
VkImageCreateInfo PlainImageInfo(VkImageType type, VkFormat format, u32 width, u32 height, VkImageUsageFlags usage) {
  VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  info.imageType = type;
  info.format = format;
  info.extent = {width, height, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  return info;
}

// The state structures are locals linked by pointer from `info`; they need to live only until
// vkCreateGraphicsPipelines returns. The same holds for the arrays that `desc` points to.
VkResult CreatePlainPipeline(VkDevice device, VkPipelineCache cache, const PlainPipelineDesc& desc,
                             const VkAllocationCallbacks* allocator, VkPipeline* pipeline) {
  const VkPipelineVertexInputStateCreateInfo noVertexInput{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  // Just the counts are given: the rectangles are dynamic state, so a draw needs vkCmdSetViewport
  // and vkCmdSetScissor recorded first.
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  raster.cullMode = desc.cullMode;
  raster.frontFace = desc.frontFace;
  raster.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  blend.attachmentCount = 1;
  blend.pAttachments = desc.colorAttachment;
  const VkDynamicState dynamics[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  dynamic.dynamicStateCount = 2;
  dynamic.pDynamicStates = dynamics;
  VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  info.stageCount = desc.stageCount;
  info.pStages = desc.stages;
  info.pVertexInputState = desc.vertexInput ? desc.vertexInput : &noVertexInput;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pDepthStencilState = desc.depthStencil;
  // Without a colour attachment the blend state is left out altogether, which suits a subpass that
  // has no colour output.
  info.pColorBlendState = desc.colorAttachment ? &blend : nullptr;
  info.pDynamicState = &dynamic;
  info.layout = desc.layout;
  info.renderPass = desc.renderPass;
  return vkCreateGraphicsPipelines(device, cache, 1, &info, allocator, pipeline);
}

VkResult CreateColorRenderPass(VkDevice device, VkFormat format, VkImageLayout layout, VkRenderPass* pass) {
  VkAttachmentDescription attachment{};
  attachment.format = format;
  attachment.samples = VK_SAMPLE_COUNT_1_BIT;
  attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
  attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  // With equal layouts at both ends, the image must already be in `layout` when the pass begins.
  // LOAD also needs defined content there.
  attachment.initialLayout = attachment.finalLayout = layout;
  const VkAttachmentReference colour{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &colour;
  VkRenderPassCreateInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
  info.attachmentCount = 1;
  info.pAttachments = &attachment;
  info.subpassCount = 1;
  info.pSubpasses = &subpass;
  // Created without allocation callbacks, so it must be destroyed without them too.
  return vkCreateRenderPass(device, &info, nullptr, pass);
}
