// The Vulkan entry points. Nothing links the Vulkan loader: it is opened at run time and every
// function the renderer calls is fetched into one process-wide pointer named after it, in
// three stages (global, per instance, per device). A pointer stays null until its stage has
// run, and when the loader or driver lacks the function.
#pragma once
#include "platform/vulkan_platform.h"

// Newer than this system's Vulkan headers.
#define VK_EXT_ATTACHMENT_FEEDBACK_LOOP_DYNAMIC_STATE_EXTENSION_NAME \
  "VK_EXT_attachment_feedback_loop_dynamic_state"
inline constexpr VkStructureType kStructureTypeFeedbackLoopDynamicStateFeatures =
    static_cast<VkStructureType>(1000524000);
struct VkPhysicalDeviceAttachmentFeedbackLoopDynamicStateFeaturesEXT {
  VkStructureType sType;
  void* pNext;
  VkBool32 attachmentFeedbackLoopDynamicState;
};
typedef void(VKAPI_PTR* PFN_vkCmdSetAttachmentFeedbackLoopEnableEXT)(VkCommandBuffer commandBuffer,
                                                                     VkImageAspectFlags aspectMask);

#define KS_VK_GLOBAL_FUNCTIONS(X)                                                             \
  X(vkGetInstanceProcAddr) X(vkCreateInstance) X(vkGetDeviceProcAddr)                        \
  X(vkEnumerateInstanceExtensionProperties) X(vkEnumerateDeviceExtensionProperties)          \
  X(vkEnumerateInstanceVersion)

// The system's surface function is fetched beside these into vkCreatePlatformSurfaceKHR.
#define KS_VK_INSTANCE_FUNCTIONS(X)                                                            \
  X(vkDestroyInstance) X(vkEnumeratePhysicalDevices) X(vkCreateDevice) X(vkDestroyDevice)     \
  X(vkDeviceWaitIdle) X(vkCreateDebugReportCallbackEXT) X(vkGetPhysicalDeviceToolPropertiesEXT) \
  X(vkSetDebugUtilsObjectNameEXT) X(vkGetPhysicalDeviceQueueFamilyProperties)                 \
  X(vkGetPhysicalDeviceSurfaceSupportKHR) X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR)        \
  X(vkGetPhysicalDeviceSurfaceFormatsKHR) X(vkGetPhysicalDeviceSurfacePresentModesKHR)        \
  X(vkGetPhysicalDeviceMemoryProperties) X(vkGetPhysicalDeviceProperties)                     \
  X(vkGetPhysicalDeviceProperties2) X(vkGetPhysicalDeviceFeatures2)                           \
  X(vkGetPhysicalDeviceFormatProperties) X(vkDestroySurfaceKHR) X(vkQueuePresentKHR)          \
  X(vkGetPhysicalDeviceImageFormatProperties)

#define KS_VK_DEVICE_FUNCTIONS(X)                                                              \
  X(vkGetDeviceQueue) X(vkCreateSemaphore) X(vkDestroySemaphore) X(vkCreateImageView)         \
  X(vkDestroyImageView) X(vkCreateShaderModule) X(vkDestroyShaderModule) X(vkCreateFramebuffer) \
  X(vkDestroyFramebuffer) X(vkCreateRenderPass) X(vkDestroyRenderPass) X(vkCmdBeginRenderPass) \
  X(vkCmdEndRenderPass) X(vkCreateCommandPool) X(vkDestroyCommandPool)                        \
  X(vkAllocateCommandBuffers) X(vkFreeCommandBuffers) X(vkBeginCommandBuffer)                 \
  X(vkResetCommandBuffer) X(vkEndCommandBuffer) X(vkQueueSubmit) X(vkCreatePipelineCache)     \
  X(vkMergePipelineCaches) X(vkGetPipelineCacheData) X(vkDestroyPipelineCache)                \
  X(vkCreatePipelineLayout) X(vkDestroyPipelineLayout) X(vkCreateGraphicsPipelines)           \
  X(vkDestroyPipeline) X(vkCmdBindPipeline) X(vkCreateSwapchainKHR) X(vkDestroySwapchainKHR)  \
  X(vkGetSwapchainImagesKHR) X(vkAcquireNextImageKHR) X(vkCreateFence) X(vkWaitForFences)     \
  X(vkGetFenceStatus) X(vkResetFences) X(vkDestroyFence) X(vkCmdDraw)                         \
  X(vkCmdCopyBufferToImage) X(vkCmdCopyImageToBuffer) X(vkCmdClearColorImage)                 \
  X(vkCmdClearAttachments) X(vkCmdBindIndexBuffer) X(vkCmdBindVertexBuffers)                  \
  X(vkCmdDrawIndexed) X(vkCmdSetViewport) X(vkCmdSetScissor) X(vkCmdBindDescriptorSets)       \
  X(vkCmdPipelineBarrier) X(vkCmdClearDepthStencilImage) X(vkCmdCopyBuffer) X(vkCmdCopyImage) \
  X(vkCmdBlitImage) X(vkCmdPushConstants) X(vkCmdSetBlendConstants) X(vkCmdSetDepthBias)      \
  X(vkCmdPipelineBarrier2KHR) X(vkCmdBeginRenderingKHR) X(vkCmdEndRenderingKHR)               \
  X(vkCmdSetAttachmentFeedbackLoopEnableEXT) X(vkWaitForPresentKHR) X(vkCreateQueryPool)      \
  X(vkDestroyQueryPool) X(vkCmdResetQueryPool) X(vkCmdBeginQuery) X(vkCmdEndQuery)            \
  X(vkCmdCopyQueryPoolResults) X(vkCreateEvent) X(vkCmdSetEvent) X(vkCmdWaitEvents)           \
  X(vkGetEventStatus) X(vkDestroyEvent) X(vkAllocateMemory) X(vkFreeMemory) X(vkCreateBuffer) \
  X(vkDestroyBuffer) X(vkBindBufferMemory) X(vkMapMemory) X(vkUnmapMemory)                    \
  X(vkGetBufferMemoryRequirements) X(vkFlushMappedMemoryRanges)                               \
  X(vkInvalidateMappedMemoryRanges) X(vkCreateImage) X(vkDestroyImage)                        \
  X(vkGetImageMemoryRequirements) X(vkBindImageMemory) X(vkCreateSampler) X(vkDestroySampler) \
  X(vkCreateDescriptorSetLayout) X(vkAllocateDescriptorSets) X(vkFreeDescriptorSets)          \
  X(vkUpdateDescriptorSets) X(vkCreateDescriptorPool) X(vkDestroyDescriptorPool)              \
  X(vkDestroyDescriptorSetLayout)

#define KS_VK_DECLARE(name) extern PFN_##name name;
KS_VK_GLOBAL_FUNCTIONS(KS_VK_DECLARE)
KS_VK_INSTANCE_FUNCTIONS(KS_VK_DECLARE)
KS_VK_DEVICE_FUNCTIONS(KS_VK_DECLARE)
#undef KS_VK_DECLARE
// vkCreateXlibSurfaceKHR here; call it through ks::platform::vulkan::create_surface.
extern PFN_vkVoidFunction vkCreatePlatformSurfaceKHR;

// Opens the loader and fetches the global functions; true at once when already done. False
// after a log line when the loader is missing or older than Vulkan 1.1.
bool VulkanLoader_Initialize();
// False, changing nothing, when the loader is not open; true otherwise even when some
// functions were not found.
bool VulkanLoader_LoadInstanceFunctions(VkInstance instance);
bool VulkanLoader_LoadDeviceFunctions(VkDevice device);

// A GPU qualifies only when it offers both; the device's extension list starts with them.
inline constexpr const char* g_requiredDeviceExtensions[2] = {"VK_KHR_swapchain",
                                                              "VK_KHR_sampler_mirror_clamp_to_edge"};
