/*
 * Picks a window's swapchain settings from what its surface reports, then creates and destroys the
 * swapchain and the objects built on its images. Create passes the result of QuerySupport through
 * the Choose functions and FillCreateInfo, and stores handles in members as they are made, so that
 * DestroyResources can undo a Create that threw halfway. AcquireImage rotates through the acquire
 * semaphores and leaves a semaphore for TakeAcquireSemaphore and a fence for WaitAcquireFence.
 * Create on the same object again needs DestroyResources first, because it overwrites handles and
 * appends to its lists.
 */
#include "vulkan/swapchain.h"

#include <algorithm>
#include <stdexcept>

#include "host/lib_support.h"
#include "host/window_state.h"
#include "settings/apply_settings.h"
#include "vulkan/plain_objects.h"
#include "vulkan/throw_error.h"
#include "vulkan/vulkan_renderer.h"

namespace {
// Logs before throwing, so the message is on record even when a caller swallows the exception.
// Create relies on it not returning: the steps after a failed call are never reached with a bad
// handle.
[[noreturn]] void SwapchainInfo_Fail(const std::string& message) {
  lib_bridge::log_typed(0, "Unrecoverable error in Vulkan swapchain");
  lib_bridge::log_formatted(0, "Msg: {}", message);
  throw std::runtime_error(message);
}

}  // namespace

// Needs a current VulkanRenderer whose instance and device already exist, since their handles are
// kept here and used until Cleanup. The surface made here belongs to this object.
SwapchainInfo::SwapchainInfo(bool isMainWindow, VkExtent2D desiredExtent)
    : isMainWindow(isMainWindow), desiredExtent(desiredExtent) {
  auto* renderer = VulkanRenderer::Current();
  instance = renderer->instance;
  physicalDevice = renderer->physicalDevice;
  device = renderer->device;
  auto& windows = ks::window::state();
  surface = renderer->CreateSurfaceForWindow(instance, isMainWindow ? windows.main_surface : windows.gamepad_surface);
}

SwapchainInfo::~SwapchainInfo() { Cleanup(); }

// Each list is read with two calls, one for the count and one for the entries. Failures throw; an
// empty list does not, and the Choose functions have a fallback for it.
SwapchainSupport SwapchainInfo::QuerySupport(VkSurfaceKHR surface, VkPhysicalDevice gpu) {
  SwapchainSupport s;
  VkResult r = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(gpu, surface, &s.capabilities);
  if (r != VK_SUCCESS) {
    // A lost surface throws without this log line; other errors are logged first.
    if (r != VK_ERROR_SURFACE_LOST_KHR)
      lib_bridge::log_formatted(0, "vkGetPhysicalDeviceSurfaceCapabilitiesKHR failed. Error {}", static_cast<int>(r));
    ThrowVkError("Unable to retrieve physical device surface capabilities: {}", static_cast<int>(r));
  }
  u32 count = 0;
  r = vkGetPhysicalDeviceSurfaceFormatsKHR(gpu, surface, &count, nullptr);
  if (r != VK_SUCCESS) {
    lib_bridge::log_formatted(0, "vkGetPhysicalDeviceSurfaceFormatsKHR failed. Error {}", static_cast<int>(r));
    ThrowVkError("Unable to retrieve the number of formats for a surface on a physical device: {}", static_cast<int>(r));
  }
  s.formats.resize(count);
  if (count) {
    r = vkGetPhysicalDeviceSurfaceFormatsKHR(gpu, surface, &count, s.formats.data());
    // VK_INCOMPLETE means the list grew between the two calls, and the entries that fitted are
    // still usable. If it shrank, the resize below drops the unused tail.
    if (r != VK_SUCCESS && r != VK_INCOMPLETE) {
      lib_bridge::log_formatted(0, "vkGetPhysicalDeviceSurfaceFormatsKHR failed. Error {}", static_cast<int>(r));
      ThrowVkError("Unable to retrieve the formats for a surface on a physical device: {}", static_cast<int>(r));
    }
    s.formats.resize(count);
  }
  count = 0;
  r = vkGetPhysicalDeviceSurfacePresentModesKHR(gpu, surface, &count, nullptr);
  if (r != VK_SUCCESS) {
    lib_bridge::log_formatted(0, "vkGetPhysicalDeviceSurfacePresentModesKHR failed. Error {}", static_cast<int>(r));
    ThrowVkError("Unable to retrieve the count of present modes for a surface on a physical device: {}", static_cast<int>(r));
  }
  s.presentModes.resize(count);
  if (count) {
    r = vkGetPhysicalDeviceSurfacePresentModesKHR(gpu, surface, &count, s.presentModes.data());
    if (r != VK_SUCCESS && r != VK_INCOMPLETE) {
      lib_bridge::log_formatted(0, "vkGetPhysicalDeviceSurfacePresentModesKHR failed. Error {}", static_cast<int>(r));
      ThrowVkError("Unable to retrieve the present modes for a surface on a physical device: {}", static_cast<int>(r));
    }
    s.presentModes.resize(count);
  }
  return s;
}

VkSurfaceFormatKHR SwapchainInfo::ChooseSurfaceFormat(std::span<const VkSurfaceFormatKHR> formats) {
  // A lone VK_FORMAT_UNDEFINED entry is how a surface says it has no preference, so a real format
  // is named here instead of passing the entry on.
  if (formats.size() == 1 && formats[0].format == VK_FORMAT_UNDEFINED)
    return {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
  for (const auto& f : formats)
    if (f.format == VK_FORMAT_B8G8R8A8_UNORM && f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) return f;
  // QuerySupport is the only source, and a device without formats is never chosen.
  return formats.empty() ? VkSurfaceFormatKHR{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}
                         : formats[0];
}

// A current width of 0xFFFFFFFF means the swapchain decides the size; only then does the desired
// extent count, clamped per axis. With a maximum of 1280x720 and a small minimum, a wish for
// 1920x600 becomes 1280x600. Otherwise the surface's own extent is taken unchanged.
VkExtent2D SwapchainInfo::ChooseExtent(const VkSurfaceCapabilitiesKHR& caps, VkExtent2D desired) {
  if (caps.currentExtent.width != 0xFFFFFFFF) return caps.currentExtent;
  return {std::clamp(desired.width, caps.minImageExtent.width, caps.maxImageExtent.width),
          std::clamp(desired.height, caps.minImageExtent.height, caps.maxImageExtent.height)};
}

// Asks for two images or the surface's minimum, whichever is larger, then applies the maximum,
// where 0 means no limit. Minimum 1 and maximum 0 give 2, minimum 3 and maximum 0 give 3, and a
// maximum of 1 gives 1.
u32 SwapchainInfo::ChooseImageCount(const VkSurfaceCapabilitiesKHR& caps) {
  u32 count = std::max<u32>(caps.minImageCount, 2);
  if (caps.maxImageCount != 0) count = std::min(count, caps.maxImageCount);
  if (caps.maxImageCount == 1) lib_bridge::log_typed(0, "Vulkan: Swapchain image count less than 2 may cause problems");
  return count;
}

// FIFO is returned without a look in the list, as Vulkan requires surfaces to support it. It also
// serves as the fallback: setting 2 with only immediate and FIFO listed logs the missing mode and
// returns FIFO with waitLimit 1.
VkPresentModeKHR SwapchainInfo::ChoosePresentMode(std::span<const VkPresentModeKHR> modes, s32 setting,
                                                  u64& waitLimit) {
  waitLimit = 0;
  auto listed = [&](VkPresentModeKHR m) { return std::find(modes.begin(), modes.end(), m) != modes.end(); };
  if (setting == 0) {
    if (listed(VK_PRESENT_MODE_IMMEDIATE_KHR)) return VK_PRESENT_MODE_IMMEDIATE_KHR;
    lib_bridge::log_typed(0, "Vulkan: Can't find immediate present mode");
  } else if (setting == 2) {
    if (listed(VK_PRESENT_MODE_MAILBOX_KHR)) return VK_PRESENT_MODE_MAILBOX_KHR;
    lib_bridge::log_typed(0, "Vulkan: Can't find mailbox present mode");
  }
  waitLimit = 1;
  return VK_PRESENT_MODE_FIFO_KHR;
}

// Reads surfaceFormat and extent, so Create must set both before the call. As side effects it
// fills queueFamilies and presentWaitLimit.
VkSwapchainCreateInfoKHR SwapchainInfo::FillCreateInfo(const SwapchainSupport& support, u32 imageCount) {
  VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
  info.surface = surface;
  info.minImageCount = imageCount;
  info.imageFormat = surfaceFormat.format;
  info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  info.imageExtent = extent;
  info.imageArrayLayers = 1;
  info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  const auto families = VulkanRenderer::Current()->FindQueueFamilies(surface, physicalDevice);
  queueFamilies[0] = static_cast<u32>(families.graphicsFamily);
  queueFamilies[1] = static_cast<u32>(families.presentFamily);
  // Two different families share the images concurrently, which spares ownership transfers between
  // drawing and presenting. The index array is a member because the returned struct keeps a
  // pointer to it; a local array would be gone by the time of vkCreateSwapchainKHR.
  if (queueFamilies[0] != queueFamilies[1]) {
    info.imageSharingMode = VK_SHARING_MODE_CONCURRENT;
    info.queueFamilyIndexCount = 2;
    info.pQueueFamilyIndices = queueFamilies;
  } else {
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  }
  info.preTransform = support.capabilities.currentTransform;
  info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  info.presentMode = ChoosePresentMode(support.presentModes, ks::video::present_mode.load(), presentWaitLimit);
  info.clipped = VK_TRUE;
  // No predecessor is handed over, so an earlier swapchain on this surface has to be destroyed
  // before the new one is created.
  info.oldSwapchain = VK_NULL_HANDLE;
  lib_bridge::log_formatted(0, "vulkan presentation mode: {}", static_cast<int>(info.presentMode));
  return info;
}

void SwapchainInfo::Create() {
  // Counts down before throwing: with a value of 2, two calls fail and the third proceeds
  // normally.
  if (failNextCreates > 0) {
    --failNextCreates;
    SwapchainInfo_Fail("Error attempting to create a swapchain");
  }
  const auto support = QuerySupport(surface, physicalDevice);
  surfaceFormat = ChooseSurfaceFormat(support.formats);
  extent = ChooseExtent(support.capabilities, desiredExtent);
  const u32 imageCount = ChooseImageCount(support.capabilities);
  const auto info = FillCreateInfo(support, imageCount);

  if (vkCreateSwapchainKHR(device, &info, nullptr, &swapchain) != VK_SUCCESS) {
    // The handle has no dependable value after a failure; null keeps DestroyResources from
    // destroying it.
    swapchain = VK_NULL_HANDLE;
    SwapchainInfo_Fail("Error attempting to create a swapchain");
  }
  // The driver may create more images than minImageCount asked for, so the lists below are sized
  // from this count and not from imageCount.
  u32 count = 0;
  if (vkGetSwapchainImagesKHR(device, swapchain, &count, nullptr) != VK_SUCCESS)
    SwapchainInfo_Fail("Error attempting to retrieve the count of swapchain images");
  images.resize(count);
  if (vkGetSwapchainImagesKHR(device, swapchain, &count, images.data()) != VK_SUCCESS)
    SwapchainInfo_Fail("Error attempting to retrieve swapchain images");
  images.resize(count);

  // Blits draw over the cleared image and over each other: the content is loaded.
  if (CreatePresentRenderPass(device, surfaceFormat.format, &renderPass) != VK_SUCCESS) {
    renderPass = VK_NULL_HANDLE;
    SwapchainInfo_Fail("Failed to create renderpass for swapchain");
  }

  // A view joins the list only once it exists, so after a throw the list holds exactly the views
  // to destroy. The framebuffers and semaphores below follow the same rule.
  for (VkImage image : images) {
    VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view.image = image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = surfaceFormat.format;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkImageView handle = VK_NULL_HANDLE;
    if (vkCreateImageView(device, &view, nullptr, &handle) != VK_SUCCESS)
      SwapchainInfo_Fail("Failed to create imageviews for swapchain");
    imageViews.push_back(handle);
  }
  for (VkImageView view : imageViews) {
    VkFramebufferCreateInfo fb{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    fb.renderPass = renderPass;
    fb.attachmentCount = 1;
    fb.pAttachments = &view;
    fb.width = extent.width;
    fb.height = extent.height;
    fb.layers = 1;
    VkFramebuffer handle = VK_NULL_HANDLE;
    if (vkCreateFramebuffer(device, &fb, nullptr, &handle) != VK_SUCCESS)
      SwapchainInfo_Fail("Failed to create framebuffer for swapchain");
    framebuffers.push_back(handle);
  }
  VkSemaphoreCreateInfo semaphoreInfo{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  for (size_t i = 0; i < images.size(); ++i) {
    VkSemaphore handle = VK_NULL_HANDLE;
    if (vkCreateSemaphore(device, &semaphoreInfo, nullptr, &handle) != VK_SUCCESS)
      SwapchainInfo_Fail("Failed to create semaphore for swapchain present");
    presentSemaphores.push_back(handle);
  }
  // There are as many as images, but they are used in turn through acquireIndex: a semaphore has
  // to be named before the acquire tells which image comes back.
  for (size_t i = 0; i < images.size(); ++i) {
    VkSemaphore handle = VK_NULL_HANDLE;
    if (vkCreateSemaphore(device, &semaphoreInfo, nullptr, &handle) != VK_SUCCESS)
      SwapchainInfo_Fail("Failed to create semaphore for swapchain acquire");
    acquireSemaphores.push_back(handle);
  }
  VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  fenceInfo.flags = VK_FENCE_CREATE_SIGNALED_BIT;
  if (vkCreateFence(device, &fenceInfo, nullptr, &acquireFence) != VK_SUCCESS) {
    acquireFence = VK_NULL_HANDLE;
    SwapchainInfo_Fail("Failed to create fence for swapchain");
  }
  acquireIndex = 0;
  imageCleared = false;
  outstandingPresents = 0;
}

// Leaves the surface in place so that Create can run again. Handles are nulled and lists emptied,
// so a repeated call, such as the destructor's after an explicit Cleanup, destroys nothing twice.
// Only the acquire fence is waited for here; command buffers that use these objects must have
// finished before the call.
void SwapchainInfo::DestroyResources() {
  // The images belong to the swapchain and go with it; only their handles are dropped.
  images.clear();
  for (VkSemaphore s : acquireSemaphores) vkDestroySemaphore(device, s, nullptr);
  acquireSemaphores.clear();
  for (VkSemaphore s : presentSemaphores) vkDestroySemaphore(device, s, nullptr);
  presentSemaphores.clear();
  if (renderPass) vkDestroyRenderPass(device, renderPass, nullptr);
  renderPass = VK_NULL_HANDLE;
  for (VkImageView v : imageViews) vkDestroyImageView(device, v, nullptr);
  imageViews.clear();
  for (VkFramebuffer f : framebuffers) vkDestroyFramebuffer(device, f, nullptr);
  framebuffers.clear();
  if (acquireFence) {
    WaitAcquireFence();
    vkDestroyFence(device, acquireFence, nullptr);
  }
  acquireFence = VK_NULL_HANDLE;
  pendingAcquireFence = VK_NULL_HANDLE;
  acquiredSemaphore = VK_NULL_HANDLE;
  if (swapchain) vkDestroySwapchainKHR(device, swapchain, nullptr);
  swapchain = VK_NULL_HANDLE;
}

// Ends the object's use, since Create has no surface to work on afterwards. The surface goes after
// the swapchain made from it, and the list capacity that DestroyResources keeps for the next
// Create is released too.
void SwapchainInfo::Cleanup() {
  DestroyResources();
  if (surface) vkDestroySurfaceKHR(instance, surface, nullptr);
  surface = VK_NULL_HANDLE;
  images.shrink_to_fit();
  imageViews.shrink_to_fit();
  framebuffers.shrink_to_fit();
  presentSemaphores.shrink_to_fit();
  acquireSemaphores.shrink_to_fit();
}

// The semaphores are checked as well because a Create that threw partway can leave a swapchain
// with none, and AcquireImage indexes them and divides by their number.
bool SwapchainInfo::IsValid() const { return swapchain != VK_NULL_HANDLE && !acquireSemaphores.empty(); }

bool SwapchainInfo::AcquireImage() {
  // Without a swapchain there is no semaphore to index.
  if (!IsValid()) {
    imageIndex = 0xFFFFFFFF;
    return false;
  }
  // Vulkan forbids resetting a fence that is still in use, so the previous acquisition must have
  // been waited for with WaitAcquireFence before this point.
  ResetAcquireFence();
  VkSemaphore semaphore = acquireSemaphores[acquireIndex];
  // The time-out is in nanoseconds, so this blocks for one second at most. A time-out leaves
  // acquireIndex alone, and the next call tries the same semaphore again.
  const VkResult r = vkAcquireNextImageKHR(device, swapchain, 1000000000, semaphore, acquireFence, &imageIndex);
  if (r == VK_TIMEOUT) {
    imageIndex = 0xFFFFFFFF;
    return false;
  }
  // Suboptimal still delivers an image, so the frame goes on and only the recreate flag is set.
  // Out of date sets the flag too but delivers none.
  if (r == VK_SUBOPTIMAL_KHR || r == VK_ERROR_OUT_OF_DATE_KHR) {
    needsRecreate = true;
    if (r == VK_ERROR_OUT_OF_DATE_KHR) {
      imageIndex = 0xFFFFFFFF;
      return false;
    }
  } else if (r < 0) {
    imageIndex = 0xFFFFFFFF;
    ThrowVkError("Failed to acquire next image: {}", static_cast<int>(r));
  }
  // Reached only with an image in hand. The index wraps around: with three semaphores, 2 is
  // followed by 0.
  acquiredSemaphore = semaphore;
  pendingAcquireFence = acquireFence;
  acquireIndex = (acquireIndex + 1) % static_cast<u32>(acquireSemaphores.size());
  return true;
}

// Clearing pendingAcquireFence makes a second call return at once. Waiting again could block
// without end if the fence had been reset in between.
void SwapchainInfo::WaitAcquireFence() {
  if (!pendingAcquireFence) return;
  vkWaitForFences(device, 1, &pendingAcquireFence, VK_TRUE, UINT64_MAX);
  pendingAcquireFence = VK_NULL_HANDLE;
}

void SwapchainInfo::ResetAcquireFence() { vkResetFences(device, 1, &acquireFence); }

// A second call returns null until another acquisition succeeds, so one semaphore is not waited on
// by two submissions.
VkSemaphore SwapchainInfo::TakeAcquireSemaphore() {
  VkSemaphore s = acquiredSemaphore;
  acquiredSemaphore = VK_NULL_HANDLE;
  return s;
}
