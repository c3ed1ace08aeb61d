// One window's presentation objects: its surface, the swapchain with one view, framebuffer
// and present semaphore per image, the shared one-attachment render pass, and the
// semaphores and fence of image acquisition. The renderer decides when to acquire,
// present and recreate.
#pragma once
#include <span>
#include <vector>

#include "base/types.h"
#include "vulkan/loader.h"

struct SwapchainSupport {
  VkSurfaceCapabilitiesKHR capabilities{};
  std::vector<VkSurfaceFormatKHR> formats;
  std::vector<VkPresentModeKHR> presentModes;
};

class SwapchainInfo {
 public:
  // Makes the window's surface; no swapchain exists until Create.
  SwapchainInfo(bool isMainWindow, VkExtent2D desiredExtent);
  ~SwapchainInfo();
  SwapchainInfo(const SwapchainInfo&) = delete;
  SwapchainInfo& operator=(const SwapchainInfo&) = delete;

  // Throws std::runtime_error; whatever was made before a failure stays destroyable.
  void Create();
  // Everything but the surface.
  void DestroyResources();
  void Cleanup();
  bool IsValid() const;
  // False without an image (time-out or out of date); throws on other errors.
  bool AcquireImage();
  void WaitAcquireFence();
  void ResetAcquireFence();
  // The last acquisition's semaphore, handed out once.
  VkSemaphore TakeAcquireSemaphore();

  static SwapchainSupport QuerySupport(VkSurfaceKHR surface, VkPhysicalDevice physicalDevice);
  static VkSurfaceFormatKHR ChooseSurfaceFormat(std::span<const VkSurfaceFormatKHR> formats);
  static VkExtent2D ChooseExtent(const VkSurfaceCapabilitiesKHR& capabilities, VkExtent2D desired);
  // Logs the warning when only one image is allowed.
  static u32 ChooseImageCount(const VkSurfaceCapabilitiesKHR& capabilities);
  // For the published present-mode setting (0 immediate, 2 mailbox, else FIFO); sets
  // waitLimit to 1 when FIFO is taken.
  static VkPresentModeKHR ChoosePresentMode(std::span<const VkPresentModeKHR> modes, s32 setting,
                                            u64& waitLimit);

  // Tests: this many coming Create calls throw before making anything.
  static inline int failNextCreates = 0;

  bool isMainWindow;
  bool needsRecreate = false;
  u32 presentModeSetting = 0;
  bool imageCleared = false;  // the acquired image has content this frame
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  VkSurfaceFormatKHR surfaceFormat{};
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  VkExtent2D desiredExtent{};
  VkExtent2D extent{};
  u32 imageIndex = 0xFFFFFFFF;
  u64 presentId = 1;
  u64 outstandingPresents = 0;
  u64 presentWaitLimit = 0;
  std::vector<VkImage> images;
  std::vector<VkImageView> imageViews;
  std::vector<VkFramebuffer> framebuffers;
  std::vector<VkSemaphore> presentSemaphores;
  VkRenderPass renderPass = VK_NULL_HANDLE;
  u32 acquireIndex = 0;
  std::vector<VkSemaphore> acquireSemaphores;
  VkFence acquireFence = VK_NULL_HANDLE;
  VkFence pendingAcquireFence = VK_NULL_HANDLE;
  VkSemaphore acquiredSemaphore = VK_NULL_HANDLE;
  u32 queueFamilies[2] = {0xFFFFFFFF, 0xFFFFFFFF};

 private:
  VkSwapchainCreateInfoKHR FillCreateInfo(const SwapchainSupport& support, u32 imageCount);
};
