/*
 * Draws Dear ImGui's output with Vulkan and uploads its font and image textures. All state sits in
 * one global, g, which ImGuiVk_Init fills and every other function relies on, so Init comes first.
 * Each ImGuiVk_RenderDrawData call takes the next slot of vertex and index buffers, copies all
 * draw lists into it and records the draws; the caller must already have begun the render pass.
 * Texture creation only records the copy into the caller's command buffer, so the upload buffers
 * are kept until the texture is deleted.
 */
#include "vulkan/imgui_backend.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "host/lib_support.h"
#include "vulkan/plain_objects.h"
#include "vulkan/shaders/overlay_frag.h"
#include "vulkan/shaders/overlay_vert.h"

namespace {
// One slot of geometry buffers. The sizes are the bytes last asked for, not the rounded size of
// the buffer, and 0 means that the slot has to be built anew.
struct FrameBuffers {
  VkDeviceMemory vertexMemory = VK_NULL_HANDLE;
  VkDeviceMemory indexMemory = VK_NULL_HANDLE;
  u64 vertexSize = 0;
  u64 indexSize = 0;
  VkBuffer vertexBuffer = VK_NULL_HANDLE;
  VkBuffer indexBuffer = VK_NULL_HANDLE;
};

struct Backend {
  ImGuiVkInitInfo info{};
  // Belongs to the caller: it is used for the pipeline and for beginning the pass, but never
  // destroyed here.
  VkRenderPass renderPass = VK_NULL_HANDLE;
  // Buffer sizes are rounded up to a multiple of this. It starts at 256 and only grows, when a
  // buffer reports a larger alignment.
  u64 bufferMemoryAlignment = 256;
  VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
  VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
  VkSampler fontSampler = VK_NULL_HANDLE;
  VkImage fontImage = VK_NULL_HANDLE;
  VkDeviceMemory fontMemory = VK_NULL_HANDLE;
  VkImageView fontView = VK_NULL_HANDLE;
  VkBuffer uploadBuffer = VK_NULL_HANDLE;
  VkDeviceMemory uploadMemory = VK_NULL_HANDLE;
  u32 frameIndex = 0;
  u32 frameCount = 0;
  std::vector<FrameBuffers> frames;
} g;

// Passes the result to the caller's callback, if there is one, and carries on. Code that cannot go
// on after a failure has to test the result itself or use require.
void check(VkResult r) {
  if (g.info.checkResult) g.info.checkResult(r);
}

// A failed step of a texture upload; caught where the upload started.
void require(VkResult r, const char* what) {
  check(r);
  if (r != VK_SUCCESS) throw std::runtime_error(what);
}

// Returns the first type that has all the wanted properties and whose bit is set in typeBits: with
// typeBits 6 only types 1 and 2 are considered. 0xFFFFFFFF means none fits, and callers test for
// it before they allocate.
u32 memory_type(VkMemoryPropertyFlags properties, u32 typeBits) {
  VkPhysicalDeviceMemoryProperties memory;
  vkGetPhysicalDeviceMemoryProperties(g.info.physicalDevice, &memory);
  for (u32 i = 0; i < memory.memoryTypeCount; ++i)
    if ((memory.memoryTypes[i].propertyFlags & properties) == properties && (typeBits & (1u << i))) return i;
  return 0xFFFFFFFF;
}

// Shared by the font and by generated textures, so both are filtered alike.
VkSamplerCreateInfo font_sampler_info() {
  VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  info.magFilter = VK_FILTER_LINEAR;
  info.minFilter = VK_FILTER_LINEAR;
  info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
  info.addressModeU = info.addressModeV = info.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
  info.minLod = -1000;
  info.maxLod = 1000;
  info.maxAnisotropy = 1.0f;
  return info;
}

// Takes the handle by reference and nulls it, so destroying the same field twice, or one that was
// never created, does nothing.
template <typename T>
void destroy(T& handle, void (*fn)(VkDevice, T, const VkAllocationCallbacks*)) {
  if (handle) fn(g.info.device, handle, g.info.allocator);
  handle = VK_NULL_HANDLE;
}

void free_memory(VkDeviceMemory& memory) {
  if (memory) vkFreeMemory(g.info.device, memory, g.info.allocator);
  memory = VK_NULL_HANDLE;
}

// False, with nothing kept, when the buffer or its memory cannot be made.
bool create_or_resize_buffer(VkBuffer& buffer, VkDeviceMemory& memory, u64& storedSize, u64 newSize,
                             VkBufferUsageFlags usage) {
  // Earlier frames may still be reading the old buffer, so the device has to go idle before it is
  // destroyed. This is costly, but happens only when a slot is new or has to grow.
  const VkDevice device = g.info.device;
  check(vkDeviceWaitIdle(device));
  destroy(buffer, vkDestroyBuffer);
  free_memory(memory);
  // Set to 0 before the first step that can fail, so that a failed attempt does not leave a size
  // that looks usable.
  storedSize = 0;
  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  // Rounds up to the alignment: 1000 bytes at 256 become 1024. ImGuiVk_RenderDrawData maps sizes
  // rounded to 128 and depends on this rounding to stay inside the buffer.
  info.size = (newSize + g.bufferMemoryAlignment - 1) / g.bufferMemoryAlignment * g.bufferMemoryAlignment;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkResult r = vkCreateBuffer(device, &info, g.info.allocator, &buffer);
  check(r);
  if (r != VK_SUCCESS) {
    buffer = VK_NULL_HANDLE;
    return false;
  }
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(device, buffer, &req);
  g.bufferMemoryAlignment = std::max<u64>(g.bufferMemoryAlignment, req.alignment);
  VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = memory_type(VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, req.memoryTypeBits);
  // A missing memory type is turned into an out-of-memory result, so it takes the same cleanup
  // path and no invalid index reaches Vulkan.
  r = alloc.memoryTypeIndex == 0xFFFFFFFF ? VK_ERROR_OUT_OF_DEVICE_MEMORY
                                           : vkAllocateMemory(device, &alloc, g.info.allocator, &memory);
  check(r);
  if (r != VK_SUCCESS) {
    memory = VK_NULL_HANDLE;
    destroy(buffer, vkDestroyBuffer);
    return false;
  }
  r = vkBindBufferMemory(device, buffer, memory, 0);
  check(r);
  if (r != VK_SUCCESS) {
    destroy(buffer, vkDestroyBuffer);
    free_memory(memory);
    return false;
  }
  storedSize = newSize;
  return true;
}

// Sets everything the draws share except scissor and texture, which are set for each draw. It runs
// again when a draw list asks for a reset, as a user callback may have bound other state.
void setup_render_state(ImDrawData* d, VkCommandBuffer cb, const FrameBuffers& rb, int fbW, int fbH) {
  vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, g.pipeline);
  const VkDeviceSize zero = 0;
  vkCmdBindVertexBuffers(cb, 0, 1, &rb.vertexBuffer, &zero);
  // The index type is fixed at 16 bits, so ImDrawIdx must be a 16-bit type.
  vkCmdBindIndexBuffer(cb, rb.indexBuffer, 0, VK_INDEX_TYPE_UINT16);
  const VkViewport viewport{0, 0, static_cast<float>(fbW), static_cast<float>(fbH), 0, 1};
  vkCmdSetViewport(cb, 0, 1, &viewport);
  // Maps the display rectangle to Vulkan's -1 to 1 range. With DisplayPos.x = 0 and a width of
  // 1920 the scale is 2/1920 and the translation -1, so x = 960 lands on 0 and x = 1920 on 1. The
  // viewport is given in framebuffer pixels, so high-density scaling needs no further step here.
  const float scale[2] = {2.0f / d->DisplaySize.x, 2.0f / d->DisplaySize.y};
  const float translate[2] = {-1.0f - d->DisplayPos.x * scale[0], -1.0f - d->DisplayPos.y * scale[1]};
  vkCmdPushConstants(cb, g.pipelineLayout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(scale), scale);
  // Follows directly after the 8 bytes of scale; together they fill the 16-byte range declared in
  // the pipeline layout.
  vkCmdPushConstants(cb, g.pipelineLayout, VK_SHADER_STAGE_VERTEX_BIT, 8, sizeof(translate), translate);
}

// Allocates one set from the caller's pool and points binding 0 at the image.
// ImGuiVk_DeleteTexture frees sets one by one, so the pool must have been created with the flag
// that allows this. Throws when the pool is exhausted.
VkDescriptorSet add_texture(VkSampler sampler, VkImageView view, VkImageLayout layout) {
  VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  alloc.descriptorPool = g.info.descriptorPool;
  alloc.descriptorSetCount = 1;
  alloc.pSetLayouts = &g.setLayout;
  VkDescriptorSet set = VK_NULL_HANDLE;
  require(vkAllocateDescriptorSets(g.info.device, &alloc, &set), "can't allocate descriptor set");
  VkDescriptorImageInfo image{sampler, view, layout};
  VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
  write.dstSet = set;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  write.pImageInfo = &image;
  vkUpdateDescriptorSets(g.info.device, 1, &write, 0, nullptr);
  return set;
}

// The image, its memory and view and the upload buffer with the pixels; throws
// std::runtime_error with whatever was made left in `t` for the caller to free.
void create_texture(const u8* pixels, u32 width, u32 height, ImGuiVkTexture& t, bool raiseAlignment) {
  const VkDevice device = g.info.device;
  const VkImageCreateInfo info = PlainImageInfo(VK_IMAGE_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, width, height,
                                                VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
  // Vulkan does not allow an image with a zero extent, so this is caught before the first object
  // is made.
  if (width == 0 || height == 0) throw std::runtime_error("empty image");
  require(vkCreateImage(device, &info, g.info.allocator, &t.image), "can't create image");
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(device, t.image, &req);
  VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = memory_type(VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, req.memoryTypeBits);
  if (alloc.memoryTypeIndex == 0xFFFFFFFF) throw std::runtime_error("no memory type for the image");
  require(vkAllocateMemory(device, &alloc, g.info.allocator, &t.imageMemory), "can't allocate image memory");
  require(vkBindImageMemory(device, t.image, t.imageMemory, 0), "can't bind image memory");

  VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  view.image = t.image;
  view.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view.format = VK_FORMAT_R8G8B8A8_UNORM;
  view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  require(vkCreateImageView(device, &view, g.info.allocator, &t.view), "can't create image view");

  // Four bytes per RGBA8 texel. The product is widened first, because 40000 x 40000 x 4 =
  // 6400000000 would not fit in 32 bits.
  const u64 bytes = u64(width) * height * 4;
  VkBufferCreateInfo buffer{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  buffer.size = bytes;
  buffer.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  buffer.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  require(vkCreateBuffer(device, &buffer, g.info.allocator, &t.uploadBuffer), "can't create upload buffer");
  vkGetBufferMemoryRequirements(device, t.uploadBuffer, &req);
  if (raiseAlignment) g.bufferMemoryAlignment = std::max<u64>(g.bufferMemoryAlignment, req.alignment);
  // Reuses the image's allocation struct, so both the size and the memory type have to be replaced
  // for the buffer.
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = memory_type(VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, req.memoryTypeBits);
  if (alloc.memoryTypeIndex == 0xFFFFFFFF) throw std::runtime_error("no memory type for the upload buffer");
  require(vkAllocateMemory(device, &alloc, g.info.allocator, &t.uploadMemory), "can't allocate upload memory");
  require(vkBindBufferMemory(device, t.uploadBuffer, t.uploadMemory, 0), "can't bind upload memory");
  void* mapped = nullptr;
  require(vkMapMemory(device, t.uploadMemory, 0, bytes, 0, &mapped), "can't map upload memory");
  std::memcpy(mapped, pixels, bytes);
  // The chosen memory type is only known to be host-visible, so the copy is flushed for the device
  // to see it. This must come before the unmap, since only mapped memory can be flushed.
  VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE};
  range.memory = t.uploadMemory;
  range.size = VK_WHOLE_SIZE;
  check(vkFlushMappedMemoryRanges(device, 1, &range));
  vkUnmapMemory(device, t.uploadMemory);
}

// Recorded only once nothing can fail any more, so no recorded command names a destroyed object.
void record_upload(VkCommandBuffer cb, const ImGuiVkTexture& t, u32 width, u32 height) {
  VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  // The old content is discarded, which is fine because the copy below overwrites the whole image.
  barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = t.image;
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1,
                       &barrier);
  // Row length and image height stay 0, which means tightly packed rows, just as create_texture
  // copied them.
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {width, height, 1};
  vkCmdCopyBufferToImage(cb, t.uploadBuffer, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
  // Makes the fragment shader wait for the copy and moves the image to the layout that its
  // descriptor set names. Sampling without this step would read an image in the wrong layout.
  barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
  barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0,
                       nullptr, 1, &barrier);
}

// The GPU must have finished with these buffers. Emptying the list makes the next
// ImGuiVk_RenderDrawData set up the slots again.
void destroy_frame_buffers() {
  for (auto& f : g.frames) {
    destroy(f.vertexBuffer, vkDestroyBuffer);
    free_memory(f.vertexMemory);
    destroy(f.indexBuffer, vkDestroyBuffer);
    free_memory(f.indexMemory);
    f.vertexSize = f.indexSize = 0;
  }
  g.frames.clear();
  g.frameCount = 0;
  g.frameIndex = 0;
}

// May run only after the command buffer with the font copy has finished, as that copy reads from
// this buffer.
void destroy_font_upload_objects() {
  destroy(g.uploadBuffer, vkDestroyBuffer);
  free_memory(g.uploadMemory);
}

VkShaderModule shader_module(const u32* code, size_t bytes) {
  VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  info.codeSize = bytes;
  info.pCode = code;
  VkShaderModule module = VK_NULL_HANDLE;
  check(vkCreateShaderModule(g.info.device, &info, g.info.allocator, &module));
  return module;
}

// Builds what all draws share. The sampler and the two layouts are made only if missing, in an
// order where each exists before the next one uses it: sampler, set layout, pipeline layout,
// pipeline.
void create_device_objects() {
  const VkDevice device = g.info.device;
  VkShaderModule vert = shader_module(kOverlayVertSpv, sizeof(kOverlayVertSpv));
  VkShaderModule frag = shader_module(kOverlayFragSpv, sizeof(kOverlayFragSpv));
  if (!g.fontSampler) {
    const VkSamplerCreateInfo info = font_sampler_info();
    check(vkCreateSampler(device, &info, g.info.allocator, &g.fontSampler));
  }
  if (!g.setLayout) {
    VkDescriptorSetLayoutBinding binding{};
    binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    binding.descriptorCount = 1;
    binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    info.bindingCount = 1;
    info.pBindings = &binding;
    check(vkCreateDescriptorSetLayout(device, &info, g.info.allocator, &g.setLayout));
  }
  if (!g.pipelineLayout) {
    // 16 bytes for two pairs of floats, the scale and the translation that setup_render_state
    // pushes.
    VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT, 0, 16};
    VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    info.setLayoutCount = 1;
    info.pSetLayouts = &g.setLayout;
    info.pushConstantRangeCount = 1;
    info.pPushConstantRanges = &push;
    check(vkCreatePipelineLayout(device, &info, g.info.allocator, &g.pipelineLayout));
  }
  VkPipelineShaderStageCreateInfo stages[2]{};
  stages[0] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_VERTEX_BIT, vert, "main"};
  stages[1] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_FRAGMENT_BIT, frag, "main"};
  const VkVertexInputBindingDescription binding{0, sizeof(ImDrawVert), VK_VERTEX_INPUT_RATE_VERTEX};
  // Locations 0, 1 and 2 have to match the inputs of the overlay vertex shader. The color is four
  // packed bytes, which the UNORM format turns into values from 0 to 1.
  const VkVertexInputAttributeDescription attributes[3] = {
      {0, 0, VK_FORMAT_R32G32_SFLOAT, IM_OFFSETOF(ImDrawVert, pos)},
      {1, 0, VK_FORMAT_R32G32_SFLOAT, IM_OFFSETOF(ImDrawVert, uv)},
      {2, 0, VK_FORMAT_R8G8B8A8_UNORM, IM_OFFSETOF(ImDrawVert, col)}};
  VkPipelineVertexInputStateCreateInfo vertexInput{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  vertexInput.vertexBindingDescriptionCount = 1;
  vertexInput.pVertexBindingDescriptions = &binding;
  vertexInput.vertexAttributeDescriptionCount = 3;
  vertexInput.pVertexAttributeDescriptions = attributes;
  // Ordinary alpha blending for color: a source alpha of 0.25 gives 0.25 of the source plus 0.75
  // of what is there. The alpha channel uses other factors and drops the old value: the same
  // source writes 0.25 x 0.75 = 0.1875.
  VkPipelineColorBlendAttachmentState blend{};
  blend.blendEnable = VK_TRUE;
  blend.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
  blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  blend.colorBlendOp = VK_BLEND_OP_ADD;
  blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
  blend.alphaBlendOp = VK_BLEND_OP_ADD;
  blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  // Left zeroed, so depth and stencil tests are off and the order of the draws alone decides what
  // is on top.
  const VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
  PlainPipelineDesc desc;
  desc.stages = stages;
  desc.stageCount = 2;
  desc.vertexInput = &vertexInput;
  desc.depthStencil = &depth;
  desc.colorAttachment = &blend;
  desc.layout = g.pipelineLayout;
  desc.renderPass = g.renderPass;
  check(CreatePlainPipeline(device, g.info.pipelineCache, desc, g.info.allocator, &g.pipeline));
  // Shader modules are needed only while the pipeline is being created.
  destroy(vert, vkDestroyShaderModule);
  destroy(frag, vkDestroyShaderModule);
}

// The device must be idle; the renderer's destructor waits for that before it calls
// ImGuiVk_Shutdown. Handles are nulled as they go, so a second shutdown finds nothing to destroy.
void destroy_device_objects() {
  destroy_frame_buffers();
  destroy_font_upload_objects();
  destroy(g.fontView, vkDestroyImageView);
  destroy(g.fontImage, vkDestroyImage);
  free_memory(g.fontMemory);
  destroy(g.fontSampler, vkDestroySampler);
  destroy(g.setLayout, vkDestroyDescriptorSetLayout);
  destroy(g.pipelineLayout, vkDestroyPipelineLayout);
  destroy(g.pipeline, vkDestroyPipeline);
}
}  // namespace

// Copies the info struct, so the caller's own copy may go away, but the device, descriptor pool
// and other handles in it must outlive the backend. The pipeline is built for the given render
// pass, so later passes have to be compatible with it.
bool ImGuiVk_Init(const ImGuiVkInitInfo* info, VkRenderPass renderPass) {
  g.info = *info;
  g.renderPass = renderPass;
  ImGui::GetIO().BackendRendererName = "imgui_impl_vulkan";
  create_device_objects();
  return true;
}

void ImGuiVk_Shutdown() {
  // The device is null if Init never ran, and then there is nothing to destroy.
  if (g.info.device) destroy_device_objects();
}

// Does nothing once the font view exists, so it can be called repeatedly. On failure everything
// made so far is freed and false is returned; as g is not touched until the end, a later call can
// try again.
bool ImGuiVk_CreateFontsTexture(VkCommandBuffer cb) {
  if (g.fontView) return true;
  ImGuiIO& io = ImGui::GetIO();
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  ImGuiVkTexture t{};
  try {
    create_texture(pixels, static_cast<u32>(width), static_cast<u32>(height), t, true);
    t.descriptorSet = add_texture(g.fontSampler, t.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    // Comes last because the steps above can throw, and the cleanup would then destroy objects
    // that a recorded copy still names.
    record_upload(cb, t, static_cast<u32>(width), static_cast<u32>(height));
  } catch (const std::exception& e) {
    lib_bridge::log_formatted(0, "can't generate imgui texture: {}", e.what());
    ImGuiVk_DeleteTexture(&t);
    return false;
  }
  g.fontImage = t.image;
  g.fontMemory = t.imageMemory;
  g.fontView = t.view;
  g.uploadBuffer = t.uploadBuffer;
  g.uploadMemory = t.uploadMemory;
  // Only the descriptor set is handed to ImGui; the image, view, memory and upload buffer now
  // belong to g. The other handles are null so that deleting this record frees the set alone and
  // nothing is destroyed twice.
  io.Fonts->SetTexID(new ImGuiVkTexture{VK_NULL_HANDLE, VK_NULL_HANDLE, VK_NULL_HANDLE, VK_NULL_HANDLE,
                                        t.descriptorSet, VK_NULL_HANDLE, VK_NULL_HANDLE});
  return true;
}

// The GPU must be done with the font. Clearing fontView is what lets ImGuiVk_CreateFontsTexture
// build it again.
void ImGuiVk_DestroyFontsTexture() {
  destroy_font_upload_objects();
  destroy(g.fontView, vkDestroyImageView);
  destroy(g.fontImage, vkDestroyImage);
  free_memory(g.fontMemory);
  ImGuiIO& io = ImGui::GetIO();
  // The record was allocated with new when the font was created, so it is deleted here and ImGui's
  // pointer to it is cleared.
  if (auto* t = static_cast<ImGuiVkTexture*>(io.Fonts->TexID)) {
    ImGuiVk_DeleteTexture(t);
    delete t;
    io.Fonts->SetTexID(nullptr);
  }
}

// Passes no clear values, so the render pass must not have an attachment that is cleared on load.
void ImGuiVk_BeginRenderPass(VkCommandBuffer cb, VkFramebuffer framebuffer, VkExtent2D extent) {
  VkRenderPassBeginInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  info.renderPass = g.renderPass;
  info.framebuffer = framebuffer;
  info.renderArea = {{0, 0}, extent};
  vkCmdBeginRenderPass(cb, &info, VK_SUBPASS_CONTENTS_INLINE);
}

// Clips a rectangle to the framebuffer and returns false if nothing is left to draw. Corners (-10,
// 20) and (100.5, 50) on a 1920 x 1080 target give offset (0, 20) and extent (100, 30).
bool ImGuiVk_ScissorFor(float minX, float minY, float maxX, float maxY, int fbW, int fbH, VkRect2D& out) {
  // Written as a negated condition so that a NaN coordinate, which fails every comparison, is
  // rejected too. The clamp below also keeps the offset from being negative, which Vulkan does not
  // allow.
  if (!(minX < fbW && minY < fbH && maxX >= 0 && maxY >= 0)) return false;
  const float x0 = std::max(minX, 0.0f), y0 = std::max(minY, 0.0f);
  const float x1 = std::min(maxX, static_cast<float>(fbW)), y1 = std::min(maxY, static_cast<float>(fbH));
  if (x1 <= x0 || y1 <= y0) return false;
  out.offset = {static_cast<s32>(x0), static_cast<s32>(y0)};
  out.extent = {static_cast<u32>(x1 - x0), static_cast<u32>(y1 - y0)};
  // A rectangle less than one pixel wide or high can shrink to 0 here: from 10.2 to 10.9 the width
  // 0.7 is cut to 0, and the draw is skipped.
  return out.extent.width > 0 && out.extent.height > 0;
}

u32 ImGuiVk_FrameIndex() { return g.frameIndex; }

// Works in two passes over the draw lists: the first copies all geometry into one vertex and one
// index buffer, the second records the draws. Both must walk the lists in the same order, because
// the second finds its data only by adding up sizes.
void ImGuiVk_RenderDrawData(ImDrawData* d, VkCommandBuffer cb) {
  const int fbW = static_cast<int>(d->DisplaySize.x * d->FramebufferScale.x);
  const int fbH = static_cast<int>(d->DisplaySize.y * d->FramebufferScale.y);
  // A minimized window has a size of 0, and scaling or clipping to it would make no sense.
  if (fbW <= 0 || fbH <= 0 || d->TotalVtxCount == 0) return;
  if (g.frames.empty()) {
    // The number of slots is fixed on the first draw, and at least one is made so that the modulo
    // below never divides by zero.
    g.frameCount = std::max<u32>(g.info.imageCount, 1);
    g.frames.assign(g.frameCount, FrameBuffers{});
    g.frameIndex = 0;
  }
  // Advances before use: with 3 slots the order is 1, 2, 0, 1. A slot is therefore overwritten
  // only after the other slots have been used, which gives the GPU time to finish reading it.
  g.frameIndex = (g.frameIndex + 1) % g.frameCount;
  FrameBuffers& rb = g.frames[g.frameIndex];

  const u64 vertexBytes = u64(d->TotalVtxCount) * sizeof(ImDrawVert);
  const u64 indexBytes = u64(d->TotalIdxCount) * sizeof(ImDrawIdx);
  bool ready = true;
  // Buffers only grow; a smaller frame reuses the larger buffer and avoids the wait for an idle
  // device.
  if (!rb.vertexBuffer || rb.vertexSize < vertexBytes)
    ready = create_or_resize_buffer(rb.vertexBuffer, rb.vertexMemory, rb.vertexSize, vertexBytes,
                                    VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
  // Vulkan does not allow a buffer of size 0, so at least one byte is asked for even when there
  // are no indices.
  if (ready && (!rb.indexBuffer || rb.indexSize < std::max<u64>(indexBytes, 1)))
    ready = create_or_resize_buffer(rb.indexBuffer, rb.indexMemory, rb.indexSize, std::max<u64>(indexBytes, 1),
                                    VK_BUFFER_USAGE_INDEX_BUFFER_BIT);
  if (!ready) {
    lib_bridge::log_typed(0, "ImGui overlay: can't create vertex or index buffer, frame skipped");
    return;
  }

  const VkDevice device = g.info.device;
  void* vtx = nullptr;
  void* idx = nullptr;
  // Rounds the mapped size up to a multiple of 128: 1000 becomes 1024. The buffer was rounded to a
  // multiple of at least 256, so the mapping cannot reach past its end.
  const auto round128 = [](u64 v) { return (v + 127) & ~u64(127); };
  VkResult r = vkMapMemory(device, rb.vertexMemory, 0, round128(vertexBytes), 0, &vtx);
  check(r);
  if (r != VK_SUCCESS || !vtx) return;
  r = vkMapMemory(device, rb.indexMemory, 0, round128(std::max<u64>(indexBytes, 1)), 0, &idx);
  check(r);
  if (r != VK_SUCCESS || !idx) {
    // The vertex memory is already mapped at this point and must be unmapped before leaving, since
    // mapping it again for a later frame would be invalid.
    vkUnmapMemory(device, rb.vertexMemory);
    return;
  }
  auto* vtxDst = static_cast<ImDrawVert*>(vtx);
  auto* idxDst = static_cast<ImDrawIdx*>(idx);
  for (int n = 0; n < d->CmdListsCount; ++n) {
    const ImDrawList* list = d->CmdLists[n];
    std::memcpy(vtxDst, list->VtxBuffer.Data, list->VtxBuffer.Size * sizeof(ImDrawVert));
    std::memcpy(idxDst, list->IdxBuffer.Data, list->IdxBuffer.Size * sizeof(ImDrawIdx));
    vtxDst += list->VtxBuffer.Size;
    idxDst += list->IdxBuffer.Size;
  }
  VkMappedMemoryRange ranges[2]{{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE}, {VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE}};
  ranges[0].memory = rb.vertexMemory;
  ranges[0].size = VK_WHOLE_SIZE;
  ranges[1].memory = rb.indexMemory;
  ranges[1].size = VK_WHOLE_SIZE;
  // The memory may not be coherent, so both ranges are flushed while they are still mapped.
  check(vkFlushMappedMemoryRanges(device, 2, ranges));
  vkUnmapMemory(device, rb.vertexMemory);
  vkUnmapMemory(device, rb.indexMemory);

  setup_render_state(d, cb, rb, fbW, fbH);
  // Indices count from the start of their own list, so each draw adds the list's first vertex as
  // an offset. If list 0 has 100 vertices and 300 indices, list 1 starts at vertex 100 and index
  // 300.
  u32 vtxBase = 0, idxBase = 0;
  for (int n = 0; n < d->CmdListsCount; ++n) {
    const ImDrawList* list = d->CmdLists[n];
    for (int i = 0; i < list->CmdBuffer.Size; ++i) {
      const ImDrawCmd& cmd = list->CmdBuffer[i];
      if (cmd.UserCallback) {
        // The reset value is a marker and not a real function, so it has to be compared and must
        // never be called.
        if (cmd.UserCallback == ImDrawCallback_ResetRenderState) setup_render_state(d, cb, rb, fbW, fbH);
        else cmd.UserCallback(list, &cmd);
      } else {
        // Turns the clip rectangle from display units into framebuffer pixels: a ClipRect.x of 110
        // with DisplayPos.x 100 and a scale of 2 becomes 20.
        const float minX = (cmd.ClipRect.x - d->DisplayPos.x) * d->FramebufferScale.x;
        const float minY = (cmd.ClipRect.y - d->DisplayPos.y) * d->FramebufferScale.y;
        const float maxX = (cmd.ClipRect.z - d->DisplayPos.x) * d->FramebufferScale.x;
        const float maxY = (cmd.ClipRect.w - d->DisplayPos.y) * d->FramebufferScale.y;
        VkRect2D scissor;
        const auto* texture = static_cast<const ImGuiVkTexture*>(cmd.TextureId);
        // A command without a texture set, or clipped away entirely, is left out, but its indices
        // are still counted below.
        if (texture && texture->descriptorSet && ImGuiVk_ScissorFor(minX, minY, maxX, maxY, fbW, fbH, scissor)) {
          vkCmdSetScissor(cb, 0, 1, &scissor);
          vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, g.pipelineLayout, 0, 1,
                                  &texture->descriptorSet, 0, nullptr);
          vkCmdDrawIndexed(cb, cmd.ElemCount, 1, idxBase, static_cast<s32>(vtxBase), 0);
        }
      }
      // Advances for every command, drawn or not; otherwise all later draws of the frame would
      // read the wrong indices.
      idxBase += cmd.ElemCount;
    }
    vtxBase += static_cast<u32>(list->VtxBuffer.Size);
  }
}

// The caller owns the result and must keep it until the command buffer with the copy, and each one
// that draws with the texture, has finished. Returns null on failure, with nothing left allocated
// or recorded.
ImGuiVkTexture* ImGuiVk_GenerateTexture(VkCommandBuffer cb, const u8* pixels, u32 width, u32 height) {
  auto* t = new ImGuiVkTexture{};
  try {
    create_texture(pixels, width, height, *t, false);
    const VkSamplerCreateInfo info = font_sampler_info();
    // Each generated texture has a sampler of its own, which ImGuiVk_DeleteTexture destroys along
    // with it.
    require(vkCreateSampler(g.info.device, &info, g.info.allocator, &t->sampler), "can't create sampler");
    t->descriptorSet = add_texture(t->sampler, t->view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    record_upload(cb, *t, width, height);
  } catch (const std::exception& e) {
    lib_bridge::log_formatted(0, "can't generate imgui texture: {}", e.what());
    ImGuiVk_DeleteTexture(t);
    delete t;
    return nullptr;
  }
  return t;
}

// Releases the Vulkan objects but not the struct, which the caller deletes. It also accepts a
// half-built texture, as both failure paths rely on null handles being skipped. The GPU must no
// longer use the texture.
void ImGuiVk_DeleteTexture(ImGuiVkTexture* t) {
  // The set goes first because it refers to the sampler and view destroyed next; the memory goes
  // after the image and buffer bound to it.
  if (t->descriptorSet) vkFreeDescriptorSets(g.info.device, g.info.descriptorPool, 1, &t->descriptorSet);
  t->descriptorSet = VK_NULL_HANDLE;
  destroy(t->sampler, vkDestroySampler);
  destroy(t->view, vkDestroyImageView);
  destroy(t->image, vkDestroyImage);
  destroy(t->uploadBuffer, vkDestroyBuffer);
  free_memory(t->imageMemory);
  free_memory(t->uploadMemory);
}
