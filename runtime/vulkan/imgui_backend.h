// Draws Dear ImGui's per-frame draw data inside the renderer's overlay render pass, uploads
// the font atlas and makes the textures the overlays show. One process-wide back end; every
// Vulkan call goes through the loader's pointers.
#pragma once
#include "base/types.h"
#include "vulkan/loader.h"

struct ImDrawData;

struct ImGuiVkInitInfo {
  VkInstance instance;
  VkPhysicalDevice physicalDevice;
  VkDevice device;
  u32 queueFamily;
  VkQueue queue;
  VkPipelineCache pipelineCache;
  VkDescriptorPool descriptorPool;  // must allow freeing single sets
  u32 minImageCount;
  u32 imageCount;
  const VkAllocationCallbacks* allocator;
  void (*checkResult)(VkResult);
};

// Its address is the ImGui texture identifier of draw commands.
struct ImGuiVkTexture {
  VkImage image;
  VkDeviceMemory imageMemory;
  VkImageView view;
  VkSampler sampler;
  VkDescriptorSet descriptorSet;
  VkBuffer uploadBuffer;
  VkDeviceMemory uploadMemory;
};

bool ImGuiVk_Init(const ImGuiVkInitInfo* info, VkRenderPass renderPass);
void ImGuiVk_Shutdown();
// Builds the atlas texture once; the upload is recorded into cb.
bool ImGuiVk_CreateFontsTexture(VkCommandBuffer cb);
// Call with the device idle; the next frame rebuilds the atlas.
void ImGuiVk_DestroyFontsTexture();
void ImGuiVk_BeginRenderPass(VkCommandBuffer cb, VkFramebuffer framebuffer, VkExtent2D extent);
void ImGuiVk_RenderDrawData(ImDrawData* drawData, VkCommandBuffer cb);
// RGBA8 pixels; the upload goes into cb, so the texture is ready once cb has executed.
// Null after a log line when something could not be made.
ImGuiVkTexture* ImGuiVk_GenerateTexture(VkCommandBuffer cb, const u8* pixels, u32 width, u32 height);
// Destroys what the record holds and zeroes it; the record's storage stays the caller's.
void ImGuiVk_DeleteTexture(ImGuiVkTexture* texture);

// Scissor of a clip rectangle already moved to framebuffer pixels; false when nothing of it
// lies inside the framebuffer (or it is empty). Clamped to the framebuffer.
bool ImGuiVk_ScissorFor(float minX, float minY, float maxX, float maxY, int fbWidth, int fbHeight, VkRect2D& out);
// Which per-frame buffer set the last draw data used (tests).
u32 ImGuiVk_FrameIndex();
