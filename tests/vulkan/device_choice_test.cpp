// The pure parts of the GPU choice and the swapchain's choices, over made-up devices.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "vulkan/swapchain.h"
#include "vulkan/vulkan_renderer.h"

namespace {
using ::testing::HasSubstr;

// Checks how a GPU, its queue families and the swapchain's settings are chosen, by passing
// hand-filled structs to static functions and comparing what they return. The device tests start
// from one device that meets every condition and spoil one fact per copy, so a rejection points at
// a single rule. The swapchain tests run tables of surface data, capturing stderr around the calls
// whose log line is part of the result. The last test covers video memory figures and opening an
// adapter from a null argument.
VkQueueFamilyProperties family(VkQueueFlags flags, u32 queues = 1) {
  VkQueueFamilyProperties p{};
  p.queueFlags = flags;
  p.queueCount = queues;
  return p;
}

// The least a device needs to be chosen. presentSupport runs parallel to queueFamilies, so a
// family added to one needs an entry in the other.
PhysicalDeviceFacts good_device() {
  PhysicalDeviceFacts d;
  d.queueFamilies = {family(VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_TRANSFER_BIT)};
  d.presentSupport = {true};
  d.apiVersion = VK_MAKE_API_VERSION(0, 1, 3, 0);
  d.extensions = {"VK_KHR_swapchain", "VK_KHR_sampler_mirror_clamp_to_edge"};
  d.surfaceFormatCount = 2;
  d.presentModeCount = 1;
  return d;
}

TEST(DeviceChoice, FirstSuitableDeviceInDriverOrderWins) {
  auto old = good_device();
  old.apiVersion = VK_MAKE_API_VERSION(0, 1, 0, 61);
  auto noPresent = good_device();
  noPresent.presentSupport = {false};
  auto noMirror = good_device();
  noMirror.extensions = {"VK_KHR_swapchain"};
  auto noModes = good_device();
  noModes.presentModeCount = 0;
  auto noFormats = good_device();
  noFormats.surfaceFormatCount = 0;
  auto emptyFamily = good_device();
  // The graphics bit is set and presentation still supported, but a family with no queues must not
  // count.
  emptyFamily.queueFamilies = {family(VK_QUEUE_GRAPHICS_BIT, 0)};

  struct Case {
    std::vector<PhysicalDeviceFacts> devices;
    // Index into devices, or nullopt when none is suitable.
    std::optional<size_t> chosen;
  } cases[] = {
      {{good_device(), good_device()}, 0},
      {{old, good_device()}, 1},
      {{old}, std::nullopt},  // a Vulkan 1.0 device is never chosen, even alone
      {{noPresent, noMirror, noModes, noFormats, emptyFamily}, std::nullopt},
      {{noMirror, noModes, good_device()}, 2},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(VulkanRenderer::ChoosePhysicalDevice(c.devices), c.chosen);
}

TEST(DeviceChoice, PresentationMayComeFromAnotherFamily) {
  const VkQueueFamilyProperties families[] = {family(VK_QUEUE_TRANSFER_BIT), family(VK_QUEUE_GRAPHICS_BIT),
                                              family(VK_QUEUE_COMPUTE_BIT)};
  // Only family 2 can present and only family 1 has graphics, so the two roles must end up on
  // different families.
  const auto picked = VulkanRenderer::PickQueueFamilies(families, [](u32 i) { return i == 2; });
  EXPECT_EQ(picked.graphicsFamily, 1);
  EXPECT_EQ(picked.presentFamily, 2);

  // The walk stops once both are known, so later families do not replace them.
  const VkQueueFamilyProperties both[] = {family(VK_QUEUE_GRAPHICS_BIT), family(VK_QUEUE_GRAPHICS_BIT)};
  // Either family could fill both roles, so a walk that went on would return 1 instead of 0.
  const auto first = VulkanRenderer::PickQueueFamilies(both, [](u32) { return true; });
  EXPECT_EQ(first.graphicsFamily, 0);
  EXPECT_EQ(first.presentFamily, 0);
  const auto none = VulkanRenderer::PickQueueFamilies(both, [](u32) { return false; });
  // -1 marks a role that no family fills; a graphics family alone does not make the pick complete.
  EXPECT_EQ(none.presentFamily, -1);
  EXPECT_FALSE(none.IsComplete());
}

TEST(DeviceChoice, ExtensionListSetsThePresenceFlags) {
  // One struct is reused for all three calls, so flags left over from an earlier list would show.
  VulkanDeviceFeatures f;
  const std::vector<std::string> list = {"VK_KHR_swapchain", "VK_KHR_sampler_mirror_clamp_to_edge",
                                         "VK_KHR_present_wait", "VK_EXT_depth_clip_enable",
                                         "VK_KHR_driver_properties"};
  EXPECT_TRUE(VulkanRenderer::CheckDeviceExtensionList(list, f));
  EXPECT_TRUE(f.depthClipEnable);
  EXPECT_TRUE(f.driverProperties);
  EXPECT_FALSE(f.presentWait);  // present_id is missing
  EXPECT_FALSE(f.dynamicRendering);
  const std::vector<std::string> withId = {"VK_KHR_present_wait", "VK_KHR_present_id"};
  // False because the swapchain and mirror-clamp extensions are absent; the optional flags are
  // filled in all the same, as the next line checks.
  EXPECT_FALSE(VulkanRenderer::CheckDeviceExtensionList(withId, f));
  EXPECT_TRUE(f.presentWait);
  EXPECT_FALSE(f.depthClipEnable);  // an earlier list leaves nothing behind
  EXPECT_FALSE(VulkanRenderer::CheckDeviceExtensionList({}, f));
  EXPECT_FALSE(f.presentWait);
}

TEST(DeviceChoice, DriverVersionText) {
  // Parsing stops at the first character that is no digit, so "551.86" gives 551. A 0x prefix
  // switches to hexadecimal and may be followed by a sign: "0X-10" is -16. Text without digits and
  // values too large for s32 give 0, while 2147483647 still fits.
  const std::pair<const char*, s32> cases[] = {
      {"551.86", 551}, {"512.15", 512}, {"0x1F", 31}, {"0X-10", -16}, {"-42abc", -42},
      {"", 0},         {"abc", 0},      {"0x", 0},    {"99999999999", 0}, {"2147483647", 2147483647},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(VulkanRenderer::ParseDriverVersion(text), value) << text;
}

TEST(SwapchainChoice, SurfaceFormat) {
  using F = VkSurfaceFormatKHR;
  // A lone UNDEFINED entry is how a surface says it has no preferred format, so the usual one is
  // expected back rather than UNDEFINED.
  const F undefinedOnly[] = {{VK_FORMAT_UNDEFINED, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
  auto f = SwapchainInfo::ChooseSurfaceFormat(undefinedOnly);
  EXPECT_EQ(f.format, VK_FORMAT_B8G8R8A8_UNORM);
  EXPECT_EQ(f.colorSpace, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR);
  // The second entry has the right format with the wrong colour space; only the third matches in
  // both and may be taken.
  const F later[] = {{VK_FORMAT_R8G8B8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
                     {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT},
                     {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
  EXPECT_EQ(SwapchainInfo::ChooseSurfaceFormat(later).colorSpace, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR);
  EXPECT_EQ(SwapchainInfo::ChooseSurfaceFormat(later).format, VK_FORMAT_B8G8R8A8_UNORM);
  const F without[] = {{VK_FORMAT_R16G16B16A16_SFLOAT, VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT},
                       {VK_FORMAT_R8G8B8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
  // With no full match the first entry is taken, whatever it is.
  EXPECT_EQ(SwapchainInfo::ChooseSurfaceFormat(without).format, VK_FORMAT_R16G16B16A16_SFLOAT);
}

TEST(SwapchainChoice, ExtentFollowsTheSurfaceOrIsClamped) {
  VkSurfaceCapabilitiesKHR caps{};
  caps.currentExtent = {800, 600};
  // The minimum and maximum extents are still 0 here, so a result of 800 also shows that a fixed
  // surface size is not clamped.
  EXPECT_EQ(SwapchainInfo::ChooseExtent(caps, {1280, 720}).width, 800u);
  // In Vulkan this value means that the swapchain decides the size, so the wanted extent counts,
  // clamped per axis: 4096 comes down to 1024 and 10 goes up to 64.
  caps.currentExtent = {0xFFFFFFFF, 0xFFFFFFFF};
  caps.minImageExtent = {64, 64};
  caps.maxImageExtent = {1024, 1024};
  const auto e = SwapchainInfo::ChooseExtent(caps, {4096, 10});
  EXPECT_EQ(e.width, 1024u);
  EXPECT_EQ(e.height, 64u);
}

TEST(SwapchainChoice, ImageCount) {
  struct Case {
    u32 min, max, expected;
    // The warning is due only when fewer than two images result.
    bool warns;
  } cases[] = {{1, 0, 2, false}, {3, 0, 3, false}, {2, 8, 2, false}, {1, 1, 1, true}, {4, 3, 3, false}};
  // A maximum of 0 means no limit. The count is the minimum raised to at least 2, then cut to the
  // maximum: {1, 0} gives 2, {1, 1} stays at 1, and {4, 3} gives 3 because the maximum is applied
  // last.
  for (const auto& c : cases) {
    VkSurfaceCapabilitiesKHR caps{};
    caps.minImageCount = c.min;
    caps.maxImageCount = c.max;
    testing::internal::CaptureStderr();
    EXPECT_EQ(SwapchainInfo::ChooseImageCount(caps), c.expected) << c.min << " " << c.max;
    const std::string log = testing::internal::GetCapturedStderr();
    // Compares presence with warns, so an unexpected warning fails as well as a missing one.
    EXPECT_EQ(log.find("Vulkan: Swapchain image count less than 2 may cause problems") != std::string::npos, c.warns);
  }
}

TEST(SwapchainChoice, PresentModeFromTheSetting) {
  const VkPresentModeKHR fifoOnly[] = {VK_PRESENT_MODE_FIFO_KHR};
  const VkPresentModeKHR all[] = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR,
                                  VK_PRESENT_MODE_IMMEDIATE_KHR};
  struct Case {
    // Refers to the arrays above without copying them, so they have to outlive the table.
    std::span<const VkPresentModeKHR> modes;
    // 0 asks for immediate and 2 for mailbox; 1 and an unknown value such as 7 both give FIFO.
    s32 setting;
    VkPresentModeKHR mode;
    // 1 whenever FIFO is the result, chosen or as a fallback, and 0 for the other two modes.
    u64 waitLimit;
    const char* line;
  } cases[] = {
      {all, 0, VK_PRESENT_MODE_IMMEDIATE_KHR, 0, nullptr},
      {fifoOnly, 0, VK_PRESENT_MODE_FIFO_KHR, 1, "Vulkan: Can't find immediate present mode"},
      {all, 2, VK_PRESENT_MODE_MAILBOX_KHR, 0, nullptr},
      {fifoOnly, 2, VK_PRESENT_MODE_FIFO_KHR, 1, "Vulkan: Can't find mailbox present mode"},
      {all, 1, VK_PRESENT_MODE_FIFO_KHR, 1, nullptr},
      {all, 7, VK_PRESENT_MODE_FIFO_KHR, 1, nullptr},
  };
  for (const auto& c : cases) {
    // No case expects 99, so a call that leaves the limit unwritten fails.
    u64 limit = 99;
    testing::internal::CaptureStderr();
    EXPECT_EQ(SwapchainInfo::ChoosePresentMode(c.modes, c.setting, limit), c.mode) << c.setting;
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(limit, c.waitLimit) << c.setting;
    if (c.line) EXPECT_THAT(log, HasSubstr(c.line));
    else EXPECT_EQ(log.find("Can't find"), std::string::npos);
  }
}

TEST(VideoMemory, DecimalMegabytesAndNoAdapterHere) {
  // Divides by 1000000 and drops the remainder: 2^32 bytes give 4294, where binary megabytes would
  // give 4096.
  EXPECT_EQ(VideoMemoryMB(4294967296ull), 4294);
  EXPECT_EQ(VideoMemoryMB(999999), 0);
  auto adapter = ks::platform::open_video_memory_adapter(nullptr);
  // A null argument still yields an object, which reports that it has no adapter; callers get no
  // null pointer in this case.
  ASSERT_NE(adapter, nullptr);
  EXPECT_FALSE(adapter->has_adapter());
}
}  // namespace
