// Construction up to the logical device and its queues: instance, GPU choice, feature record.
#include "vulkan/throw_error.h"
#include "vulkan/vulkan_renderer.h"

#include <atomic>

#include <glslang/Public/ShaderLang.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>

#include "host/lib_support.h"
#include "shaders/registry.h"
#include "vulkan/pipeline_compiler.h"
#include "vulkan/shader_vk.h"

namespace {
// Brings a Vulkan renderer from nothing to a logical device with its queues, then starts the
// remaining setup steps. The constructor drives it: the instance comes first, then a short-lived
// window surface, which serves to choose a GPU and its queue families, then the device. What the
// GPU offers is gathered in the shared features record: extension presence sets the flags, driver
// queries narrow some of them, and device creation enables what is left, so those three steps must
// keep their order. The static helpers hold the decisions that need no live driver and also work
// on plain facts. Failures are thrown as exceptions, and the constructor gives back what was
// already made before passing them on.
bool has_extension(std::span<const std::string> list, const char* name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The extension feature records, chained behind `head` as a query or a device needs them.
struct FeatureRecords {
  VkPhysicalDeviceFeatures2 head{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  VkPhysicalDeviceCustomBorderColorFeaturesEXT borderColor{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CUSTOM_BORDER_COLOR_FEATURES_EXT};
  VkPhysicalDevicePipelineCreationCacheControlFeatures cacheControl{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PIPELINE_CREATION_CACHE_CONTROL_FEATURES};
  VkPhysicalDevicePresentIdFeaturesKHR presentId{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_FEATURES_KHR};
  VkPhysicalDevicePresentWaitFeaturesKHR presentWait{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_WAIT_FEATURES_KHR};
  VkPhysicalDevicePipelineRobustnessFeaturesEXT robustness{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PIPELINE_ROBUSTNESS_FEATURES_EXT};
  VkPhysicalDeviceAttachmentFeedbackLoopLayoutFeaturesEXT loopLayout{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ATTACHMENT_FEEDBACK_LOOP_LAYOUT_FEATURES_EXT};
  VkPhysicalDeviceAttachmentFeedbackLoopDynamicStateFeaturesEXT loopDynamic{kStructureTypeFeedbackLoopDynamicStateFeatures};
  // Address of the pNext field at the chain's tail. It starts inside this very object, at head.
  void** next = &head.pNext;

  FeatureRecords() = default;
  // A copy would keep `next` and the pNext links pointing into the source object, so copying is
  // ruled out.
  FeatureRecords(const FeatureRecords&) = delete;
  // Appends a record at the tail in constant time. Chaining borderColor and then cacheControl
  // gives head, borderColor, cacheControl, null. A record may be chained once per object: a second
  // time would link the list into a loop that the driver would follow forever. Records never
  // chained stay zeroed apart from sType, so their feature flags read as false.
  template <typename T>
  void chain(T& record) {
    *next = &record;
    next = &record.pNext;
  }
};
}  // namespace

void VulkanRenderer::UnrecoverableError(const std::string& message) {
  lib_bridge::log_typed(0, "Unrecoverable error in Vulkan renderer");
  lib_bridge::log_formatted(0, "Msg: {}", message);
  throw std::runtime_error(message);
}

namespace {
// The Vulkan renderer alive now, so that another kind of renderer installed in its place (the
// tests' recording one) is never taken for it.
std::atomic<VulkanRenderer*> s_vulkan_renderer{nullptr};
}  // namespace

// Answers null until g_renderer points at this same object, so a renderer still under
// construction, already stored by its constructor, is not handed out before it is installed. The
// acquire load pairs with the constructor's release store.
VulkanRenderer* VulkanRenderer::Current() {
  VulkanRenderer* r = s_vulkan_renderer.load(std::memory_order_acquire);
  return r && static_cast<Renderer*>(r) == g_renderer ? r : nullptr;
}

// Clears the pointer only if it still names r, so a renderer that goes away after a newer one was
// constructed does not wipe out the newer one's entry.
void VulkanRenderer::ForgetCurrent(VulkanRenderer* r) {
  s_vulkan_renderer.compare_exchange_strong(r, nullptr, std::memory_order_acq_rel);
}

// Walks the families in order until both roles are filled; the role found first may still move to
// a later family while the other is missing. With family 0 graphics only and family 1 graphics and
// present, the result is 1 and 1, which favours a shared family. With 0 graphics only and 1
// present only it is 0 and 1. A role nobody fills stays -1, and an empty list leaves both at -1.
QueueFamilyIndices VulkanRenderer::PickQueueFamilies(std::span<const VkQueueFamilyProperties> families,
                                                     const std::function<bool(u32)>& supportsPresent) {
  QueueFamilyIndices indices;
  for (u32 i = 0; i < families.size() && !indices.IsComplete(); ++i) {
    if (families[i].queueCount > 0 && (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT))
      indices.graphicsFamily = static_cast<s32>(i);
    // The callback may ask the driver and may throw. It is not called for families without queues,
    // nor after both roles are filled.
    if (families[i].queueCount > 0 && supportsPresent(i)) indices.presentFamily = static_cast<s32>(i);
  }
  return indices;
}

// Accepts 1.1 and later. Version 1.0 and any version with major 0 are turned down: the queries
// below call vkGetPhysicalDeviceFeatures2 and vkGetPhysicalDeviceProperties2 by their core names,
// which arrived with 1.1.
bool VulkanRenderer::ApiVersionUsable(u32 apiVersion) {
  return VK_API_VERSION_MAJOR(apiVersion) != 0 &&
         !(VK_API_VERSION_MAJOR(apiVersion) == 1 && VK_API_VERSION_MINOR(apiVersion) == 0);
}

// Records presence alone; whether the driver also switches the matching feature on is asked later
// in QueryDeviceFeatures. Optional extensions do not affect the result. It leaves debugUtils
// untouched, because that flag comes from the instance and must survive this call.
bool VulkanRenderer::CheckDeviceExtensionList(std::span<const std::string> list, VulkanDeviceFeatures& f) {
  f.toolingInfo = has_extension(list, VK_EXT_TOOLING_INFO_EXTENSION_NAME);
  f.depthRangeUnrestricted = has_extension(list, VK_EXT_DEPTH_RANGE_UNRESTRICTED_EXTENSION_NAME);
  f.nvFillRectangle = has_extension(list, VK_NV_FILL_RECTANGLE_EXTENSION_NAME);
  f.pipelineCreationFeedback = has_extension(list, VK_EXT_PIPELINE_CREATION_FEEDBACK_EXTENSION_NAME);
  f.customBorderColor = has_extension(list, VK_EXT_CUSTOM_BORDER_COLOR_EXTENSION_NAME);
  f.filterCubic = has_extension(list, VK_EXT_FILTER_CUBIC_EXTENSION_NAME);
  f.driverProperties = has_extension(list, VK_KHR_DRIVER_PROPERTIES_EXTENSION_NAME);
  f.externalMemoryHost = has_extension(list, VK_EXT_EXTERNAL_MEMORY_HOST_EXTENSION_NAME);
  f.synchronization2 = has_extension(list, VK_KHR_SYNCHRONIZATION_2_EXTENSION_NAME);
  // Switched off whatever the list holds, so a record used before does not carry an old value
  // over.
  f.dynamicRendering = false;
  f.shaderFloatControls = has_extension(list, VK_KHR_SHADER_FLOAT_CONTROLS_EXTENSION_NAME);
  // Waiting for a present refers to it by its present id, so one extension without the other
  // counts as none.
  f.presentWait = has_extension(list, VK_KHR_PRESENT_WAIT_EXTENSION_NAME) &&
                  has_extension(list, VK_KHR_PRESENT_ID_EXTENSION_NAME);
  f.depthClipEnable = has_extension(list, VK_EXT_DEPTH_CLIP_ENABLE_EXTENSION_NAME);
  f.pipelineRobustness = has_extension(list, VK_EXT_PIPELINE_ROBUSTNESS_EXTENSION_NAME);
  f.feedbackLoopLayoutExtension = has_extension(list, VK_EXT_ATTACHMENT_FEEDBACK_LOOP_LAYOUT_EXTENSION_NAME);
  f.feedbackLoopDynamicStateExtension =
      has_extension(list, VK_EXT_ATTACHMENT_FEEDBACK_LOOP_DYNAMIC_STATE_EXTENSION_NAME);
  bool all = true;
  for (const char* required : g_requiredDeviceExtensions) all = all && has_extension(list, required);
  return all;
}

// The same tests as the overload that asks a live GPU, run on facts collected beforehand. A
// presentSupport list shorter than the family list means no support for the families beyond its
// end.
bool VulkanRenderer::IsDeviceSuitable(const PhysicalDeviceFacts& facts) {
  const auto families = PickQueueFamilies(
      facts.queueFamilies, [&](u32 i) { return i < facts.presentSupport.size() && facts.presentSupport[i]; });
  if (!families.IsComplete() || !ApiVersionUsable(facts.apiVersion)) return false;
  VulkanDeviceFeatures scratch;
  if (!CheckDeviceExtensionList(facts.extensions, scratch)) return false;
  return facts.surfaceFormatCount > 0 && facts.presentModeCount > 0;
}

// The first suitable entry wins and no scoring takes place, so the order of the list is the order
// of preference. An empty list gives nullopt.
std::optional<size_t> VulkanRenderer::ChoosePhysicalDevice(std::span<const PhysicalDeviceFacts> devices) {
  for (size_t i = 0; i < devices.size(); ++i)
    if (IsDeviceSuitable(devices[i])) return i;
  return std::nullopt;
}

// Reads a leading integer and stops at the first character that is not a digit of the base, so
// "535.54.03" gives 535 and "0x1F" gives 31. Leading spaces are not skipped: " 535" gives 0. The
// sign is looked for after the prefix, so "0x-10" gives -16, while "-0x10" stops at the x and
// gives 0.
s32 VulkanRenderer::ParseDriverVersion(const std::string& text) {
  int base = 10;
  size_t pos = 0;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    pos = 2;
  }
  bool negative = false;
  if (pos < text.size() && text[pos] == '-') {
    negative = true;
    ++pos;
  }
  s64 value = 0;
  // Tells a text without digits from one that really reads as zero, though both end up returning
  // 0.
  bool any = false;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else break;
    if (digit >= base) break;
    any = true;
    value = value * base + digit;
    // Checked at each digit, so value is at most 2147483648 before the next multiplication and the
    // 64-bit arithmetic cannot overflow however long the text is. The one step above INT_MAX is
    // let through because -2147483648 is a valid result; a positive 2147483648 is turned down
    // after the loop.
    if (value > s64(INT_MAX) + 1) return 0;
  }
  if (!any) return 0;
  if (negative) value = -value;
  if (value > INT_MAX || value < INT_MIN) return 0;
  return static_cast<s32>(value);
}

// Asks for the count, then for the data, and leaves the choice to PickQueueFamilies. The result
// depends on the surface as well as the GPU. A failing support query throws instead of counting as
// no support.
QueueFamilyIndices VulkanRenderer::FindQueueFamilies(VkSurfaceKHR surface, VkPhysicalDevice gpu) {
  u32 count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(gpu, &count, nullptr);
  std::vector<VkQueueFamilyProperties> families(count);
  vkGetPhysicalDeviceQueueFamilyProperties(gpu, &count, families.data());
  return PickQueueFamilies(families, [&](u32 i) {
    VkBool32 supported = VK_FALSE;
    const VkResult r = vkGetPhysicalDeviceSurfaceSupportKHR(gpu, i, surface, &supported);
    if (r != VK_SUCCESS)
      ThrowVkError("Error while attempting to check if a surface supports presentation: {}", static_cast<int>(r));
    return supported == VK_TRUE;
  });
}

// The caller owns the returned surface and must destroy it before the instance it was made from.
// The result is never a failed handle, since every error is logged and thrown.
VkSurfaceKHR VulkanRenderer::CreateSurfaceForWindow(VkInstance inst, const ks::window::NativeWindowHandle& window) {
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  const VkResult r = ks::platform::vulkan::create_surface(vkCreatePlatformSurfaceKHR, inst, window.display,
                                                          window.window, &surface);
  if (r != VK_SUCCESS) {
    lib_bridge::log_formatted(0, "Cannot create a Vulkan window surface: {}", static_cast<int>(r));
    ThrowVkError("Cannot create a Vulkan window surface: {}", static_cast<int>(r));
  }
  return surface;
}

// Collects the extensions to enable in instanceExtensionNames and hands out pointers into those
// strings. They stay valid as long as that member is not changed, which must hold until
// vkCreateInstance has returned.
void VulkanRenderer::CheckInstanceExtensions(std::vector<const char*>& enabled) {
  u32 count = 0;
  VkResult r = vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
  if (r != VK_SUCCESS) ThrowVkError("Failed to retrieve the instance extension properties : {}", static_cast<int>(r));
  std::vector<VkExtensionProperties> offered(count);
  r = vkEnumerateInstanceExtensionProperties(nullptr, &count, offered.data());
  if (r != VK_SUCCESS) ThrowVkError("Failed to retrieve the instance extension properties: {}", static_cast<int>(r));
  // The second call writes back how many entries it filled, which may be fewer than the first call
  // announced; the unused tail is dropped.
  offered.resize(count);
  const std::string required[2] = {VK_KHR_SURFACE_EXTENSION_NAME, ks::platform::vulkan::surface_extension_name()};
  bool found[2] = {false, false};
  bool debugUtilsOffered = false;
  for (const auto& e : offered) {
    for (int i = 0; i < 2; ++i) {
      // The found flag keeps a name that is listed twice from being enabled twice.
      if (!found[i] && required[i] == e.extensionName) {
        found[i] = true;
        instanceExtensionNames.push_back(e.extensionName);
      }
    }
    if (std::string_view(e.extensionName) == VK_EXT_DEBUG_UTILS_EXTENSION_NAME) debugUtilsOffered = true;
  }
  if (!found[0] || !found[1]) {
    lib_bridge::log_typed(0, "The following required Vulkan instance extensions are not supported:");
    for (int i = 0; i < 2; ++i)
      if (!found[i]) lib_bridge::log_typed(0, required[i]);
    throw std::runtime_error("Required Vulkan instance extensions are not supported");
  }
  if (debugUtilsOffered) {
    instanceExtensionNames.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    // Set before any GPU is examined, because CheckDeviceExtensions reads debugUtils from its
    // record to decide on debug markers.
    features.debugUtils = true;
  }
  // Done after the last push_back: a growing vector moves its strings, and pointers taken earlier
  // could dangle.
  for (const auto& name : instanceExtensionNames) enabled.push_back(name.c_str());
}

// Fills the record from the GPU's extension list and then looks at attached tools. The caller must
// have set record.debugUtils beforehand. Tool queries that fail merely leave the two tool flags
// false, whereas failing extension queries throw. The result is about the required extensions
// alone.
bool VulkanRenderer::CheckDeviceExtensions(VkPhysicalDevice gpu, VulkanDeviceFeatures& record) {
  u32 count = 0;
  VkResult r = vkEnumerateDeviceExtensionProperties(gpu, nullptr, &count, nullptr);
  if (r != VK_SUCCESS) ThrowVkError("Cannot retrieve count of properties for a physical device: {}", static_cast<int>(r));
  std::vector<VkExtensionProperties> offered(count);
  r = vkEnumerateDeviceExtensionProperties(gpu, nullptr, &count, offered.data());
  if (r != VK_SUCCESS) ThrowVkError("Cannot retrieve properties for a physical device: {}", static_cast<int>(r));
  std::vector<std::string> names;
  for (u32 i = 0; i < count; ++i) names.emplace_back(offered[i].extensionName);
  const bool all = CheckDeviceExtensionList(names, record);
  record.debugMarkers = false;
  record.tracingTool = false;
  // The function pointer is tested too, since it is looked up at run time and can be null even
  // where the extension name is listed.
  if (record.toolingInfo && vkGetPhysicalDeviceToolPropertiesEXT) {
    u32 toolCount = 0;
    if (vkGetPhysicalDeviceToolPropertiesEXT(gpu, &toolCount, nullptr) == VK_SUCCESS && toolCount > 0) {
      std::vector<VkPhysicalDeviceToolPropertiesEXT> tools(toolCount, {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_TOOL_PROPERTIES_EXT});
      if (vkGetPhysicalDeviceToolPropertiesEXT(gpu, &toolCount, tools.data()) == VK_SUCCESS) {
        for (u32 i = 0; i < toolCount; ++i) {
          // Markers need three things together: debug utils on the instance, a tool that declares
          // the marker purpose, and a loaded naming function.
          if (record.debugUtils && (tools[i].purposes & VK_TOOL_PURPOSE_DEBUG_MARKERS_BIT_EXT) &&
              vkSetDebugUtilsObjectNameEXT)
            record.debugMarkers = true;
          if (tools[i].purposes & VK_TOOL_PURPOSE_TRACING_BIT_EXT) record.tracingTool = true;
        }
      }
    }
  }
  return all;
}

// Goes through the requirements and stops at the first that fails; the swapchain query comes last,
// once the required extensions are known to be there.
bool VulkanRenderer::IsDeviceSuitable(VkSurfaceKHR surface, VkPhysicalDevice gpu) {
  if (!FindQueueFamilies(surface, gpu).IsComplete()) return false;
  VkPhysicalDeviceProperties properties;
  vkGetPhysicalDeviceProperties(gpu, &properties);
  if (!ApiVersionUsable(properties.apiVersion)) return false;
  // A scratch record keeps the flags of a GPU that is then rejected out of the member features. It
  // needs the instance's debugUtils copied in, as CheckDeviceExtensions reads it.
  VulkanDeviceFeatures scratch;
  scratch.debugUtils = features.debugUtils;
  if (!CheckDeviceExtensions(gpu, scratch)) return false;
  const auto support = SwapchainInfo::QuerySupport(surface, gpu);
  return !support.formats.empty() && !support.presentModes.empty();
}

// Sets the vendor code and the old-driver flag. It relies on features.driverProperties, so
// CheckDeviceExtensions must have filled the member record for the chosen GPU first.
void VulkanRenderer::QueryGpuInfo() {
  VkPhysicalDeviceDriverProperties driver{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
  VkPhysicalDeviceProperties2 properties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
  if (features.driverProperties) properties.pNext = &driver;
  vkGetPhysicalDeviceProperties2(physicalDevice, &properties);
  switch (properties.properties.vendorID) {
    case 0x1002: vendor = 1; break;
    case 0x8086: vendor = 2; break;
    case 0x10DE: vendor = 3; break;
    case 0x106B: vendor = 4; break;
    // An unlisted vendor ID leaves the vendor member as it was.
    default: break;
  }
  // Runs after the switch so that the driver overrides the hardware: vendor ID 0x8086 gives 2, but
  // with Intel's Mesa driver it becomes 5. The driverID is looked at only when the record was
  // chained, since otherwise nobody filled it.
  if (features.driverProperties &&
      (driver.driverID == VK_DRIVER_ID_MESA_RADV || driver.driverID == VK_DRIVER_ID_INTEL_OPEN_SOURCE_MESA))
    vendor = 5;
  lib_bridge::log_formatted(0, "Using GPU: {}", properties.properties.deviceName);
  if (!features.driverProperties) {
    lib_bridge::log_formatted(0, "Driver version (as stored in device info): {:08}", properties.properties.driverVersion);
    // Without the driver-info text there is no version to compare, so vendor 3 is taken to be old.
    if (vendor == 3) features.oldNvidiaDriver = true;
  } else {
    lib_bridge::log_formatted(0, "Driver version: {}", driver.driverInfo);
    // Compares the leading number: "470.82" reads as 470 and sets the flag, "535.54.03" reads as
    // 535 and does not. A text without a leading number reads as 0 and therefore counts as old.
    if (vendor == 3 && ParseDriverVersion(driver.driverInfo) < 515) features.oldNvidiaDriver = true;
  }
}

// Second stage of filling features: several flags that so far mean "extension listed" are combined
// with what the driver reports, and the limits are copied. It must run after CheckDeviceExtensions
// and before CreateLogicalDevice.
void VulkanRenderer::QueryDeviceFeatures() {
  FeatureRecords query;
  query.chain(query.borderColor);
  query.chain(query.cacheControl);
  query.chain(query.presentId);
  query.chain(query.presentWait);
  if (features.pipelineRobustness) query.chain(query.robustness);
  if (features.feedbackLoopDynamicStateExtension) query.chain(query.loopDynamic);
  if (features.feedbackLoopLayoutExtension) query.chain(query.loopLayout);
  vkGetPhysicalDeviceFeatures2(physicalDevice, &query.head);
  lib_bridge::log_formatted(0, "Vulkan: present_wait extension: {}",
                            query.presentId.presentId && query.presentWait.presentWait ? "supported" : "unsupported");

  VkPhysicalDeviceFloatControlsProperties floatControls{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FLOAT_CONTROLS_PROPERTIES};
  VkPhysicalDeviceProperties2 properties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
  // When not chained, floatControls stays zeroed, and the flag test further down keeps it from
  // counting.
  if (features.shaderFloatControls) properties.pNext = &floatControls;
  vkGetPhysicalDeviceProperties2(physicalDevice, &properties);

  features.pipelineCreationCacheControl = query.cacheControl.pipelineCreationCacheControl == VK_TRUE;
  // customBorderColor keeps meaning that the extension is present, while this flag adds that a
  // colour may be used without naming a format. The log message below tells the two cases apart.
  features.customBorderColorWithoutFormat = features.customBorderColor && query.borderColor.customBorderColorWithoutFormat;
  features.shaderRoundingModeRTE = features.shaderFloatControls && floatControls.shaderRoundingModeRTEFloat32;
  // Passes the answer on to the shader side, outside this renderer's own record.
  LatteShader_SetRoundModeControl(features.shaderRoundingModeRTE);
  if (!features.shaderRoundingModeRTE)
    lib_bridge::log_typed(0, "Shader round mode control not available on this device or driver. Some rendering issues might occur.");
  if (!features.pipelineCreationCacheControl) {
    lib_bridge::log_typed(0, "VK_EXT_pipeline_creation_cache_control not supported. Cannot use asynchronous shader and pipeline compilation");
    // The on-screen notice joins when the overlay notifications exist.
  }
  if (!features.customBorderColorWithoutFormat) {
    lib_bridge::log_typed(0, features.customBorderColor
                                 ? "VK_EXT_custom_border_color is present but only with limited support. Cannot emulate arbitrary border color"
                                 : "VK_EXT_custom_border_color not supported. Cannot emulate arbitrary border color");
  }
  if (!features.depthClipEnable) lib_bridge::log_typed(0, "VK_EXT_depth_clip_enable not supported");
  // Clearing the flag when the feature itself is off makes CreateLogicalDevice leave the extension
  // out and fall back to robustBufferAccess.
  if (features.pipelineRobustness && !query.robustness.pipelineRobustness) features.pipelineRobustness = false;
  features.feedbackLoopLayout = features.feedbackLoopLayoutExtension && query.loopLayout.attachmentFeedbackLoopLayout;
  // Dynamic state builds on the layout feature, so it needs that one as well as its own extension
  // and feature.
  features.feedbackLoopDynamicState = features.feedbackLoopLayout && features.feedbackLoopDynamicStateExtension &&
                                      query.loopDynamic.attachmentFeedbackLoopDynamicState;
  if (!features.feedbackLoopDynamicState)
    lib_bridge::log_typed(0, "VK_EXT_attachment_feedback_loop_layout(_dynamic_state) not supported");

  const auto& limits = properties.properties.limits;
  // The floor of 4 keeps offsets aligned to whole 32-bit words where a device reports a smaller
  // alignment, such as 1.
  features.uniformBufferAlignment = std::max<u32>(static_cast<u32>(limits.minUniformBufferOffsetAlignment), 4);
  features.nonCoherentAtomSize = std::max<u32>(static_cast<u32>(limits.nonCoherentAtomSize), 4);
  features.maxVertexInputBindingStride = limits.maxVertexInputBindingStride;
  features.maxSamplerAnisotropy = std::max(1.0f, limits.maxSamplerAnisotropy);
  lib_bridge::log_formatted(0, "VulkanLimits: UBAlignment {0} nonCoherentAtomSize {1}",
                            limits.minUniformBufferOffsetAlignment, limits.nonCoherentAtomSize);
  // Vulkan makes both limits powers of two, so the larger is a multiple of the smaller and one
  // mask serves both. Alignments of 256 and 64 give 255; rounding offset 300 up with it gives (300
  // + 255) & ~255 = 512.
  features.uniformAlignmentMask = std::max(features.uniformBufferAlignment, features.nonCoherentAtomSize) - 1;
}

// The instance with the extensions the renderer needs, and its functions.
void VulkanRenderer::CreateInstance() {
  std::vector<const char*> extensions;
  CheckInstanceExtensions(extensions);

  u32 apiVersion = VK_MAKE_API_VERSION(0, 1, 1, 0);
  // The function is missing on a 1.0 loader, hence the null test. The assignment below restores
  // 1.1 in case a failed call wrote to the variable.
  if (!vkEnumerateInstanceVersion || vkEnumerateInstanceVersion(&apiVersion) != VK_SUCCESS)
    apiVersion = VK_MAKE_API_VERSION(0, 1, 1, 0);
  lib_bridge::log_formatted(0, "Vulkan instance version: {}.{}", VK_API_VERSION_MAJOR(apiVersion),
                            VK_API_VERSION_MINOR(apiVersion));

  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "Kestrel";
  app.pEngineName = "Kestrel";
  // The program's version 0.2.1 in Vulkan's packed form.
  app.applicationVersion = VK_MAKE_API_VERSION(0, 0, 2, 1);
  app.engineVersion = VK_MAKE_API_VERSION(0, 0, 2, 1);
  // Asks for the highest version the instance reports, not a fixed one; a GPU may still offer
  // less, which is why its own version is tested during the choice.
  app.apiVersion = apiVersion;
  VkInstanceCreateInfo create{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  create.pApplicationInfo = &app;
  create.enabledExtensionCount = static_cast<u32>(extensions.size());
  create.ppEnabledExtensionNames = extensions.data();
  VkResult r = vkCreateInstance(&create, nullptr, &instance);
  if (r != VK_SUCCESS) {
    // The constructor's failure path runs DestroyDevice, so the member must not keep whatever a
    // failed call left in it.
    instance = VK_NULL_HANDLE;
    ThrowVkError("Unable to create a Vulkan instance: {}", static_cast<int>(r));
  }
  // The physical-device queries go through these loaded pointers, so nothing may touch a GPU
  // before this succeeds.
  if (!VulkanLoader_LoadInstanceFunctions(instance)) throw std::runtime_error("Unable to load instanced Vulkan functions");
}

// The first suitable GPU, what it offers, its memory manager and its video-memory adapter.
void VulkanRenderer::PickPhysicalDevice(VkSurfaceKHR surface, u32 gpuCount) {
  std::vector<VkPhysicalDevice> gpus(gpuCount);
  vkEnumeratePhysicalDevices(instance, &gpuCount, gpus.data());
  // The call may return fewer GPUs than were counted; the tail would hold null handles.
  gpus.resize(gpuCount);
  for (VkPhysicalDevice gpu : gpus) {
    if (!IsDeviceSuitable(surface, gpu)) continue;
    physicalDevice = gpu;
    VkPhysicalDeviceProperties2 properties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    vkGetPhysicalDeviceProperties2(gpu, &properties);
    deviceName = properties.properties.deviceName;
    break;
  }
  // The member starts null and is set only by a match in the loop, so it doubles as the "found"
  // flag.
  if (!physicalDevice) {
    lib_bridge::log_typed(0, "No physical GPU could be found with the required extensions and swap chain support.");
    throw std::runtime_error("No physical GPU could be found with the required extensions and swap chain support.");
  }
  // Repeats the check done during the choice, this time into the member record, because the choice
  // wrote to a scratch one. The next two calls read these flags and must follow in this order.
  CheckDeviceExtensions(physicalDevice, features);
  QueryGpuInfo();
  QueryDeviceFeatures();
  memoryManager = std::make_unique<VkMemoryManager>(this);

  VkPhysicalDeviceIDProperties ids{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES};
  VkPhysicalDeviceProperties2 idQuery{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
  idQuery.pNext = &ids;
  vkGetPhysicalDeviceProperties2(physicalDevice, &idQuery);
  // The video-memory adapter is optional: a failure is logged and leaves the pointer empty, and
  // construction goes on.
  try {
    dxgiAdapter = ks::platform::open_video_memory_adapter(ids.deviceLUID);
  } catch (const std::exception& e) {
    lib_bridge::log_formatted(0, "can't create dxgi wrapper: {}", e.what());
    dxgiAdapter.reset();
  }
}

// The logical device with its queues, the features and extensions the GPU offers, and its
// functions.
void VulkanRenderer::CreateLogicalDevice(VkSurfaceKHR surface) {
  // The same query as in the device choice, on the same surface and GPU. Both indices are expected
  // to be found here, as a -1 would turn into a huge unsigned index in the casts below.
  const auto families = FindQueueFamilies(surface, physicalDevice);
  graphicsQueueFamily = static_cast<u32>(families.graphicsFamily);
  presentQueueFamily = static_cast<u32>(families.presentFamily);
  const float priority = 1.0f;
  std::vector<VkDeviceQueueCreateInfo> queues;
  for (u32 family : {graphicsQueueFamily, presentQueueFamily}) {
    // Vulkan allows a family to be listed once per device. Families 0 and 0 give one entry,
    // families 0 and 1 give two.
    if (!queues.empty() && queues.front().queueFamilyIndex == family) continue;
    VkDeviceQueueCreateInfo q{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    q.queueFamilyIndex = family;
    q.queueCount = 1;
    // The driver reads the priority through this pointer in vkCreateDevice, so `priority` has to
    // outlive the loop.
    q.pQueuePriorities = &priority;
    queues.push_back(q);
  }

  VkPhysicalDeviceFeatures2 supported{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  vkGetPhysicalDeviceFeatures2(physicalDevice, &supported);
  VkPhysicalDeviceFeatures core{};
  // These core features are treated as required and are requested without a look at `supported`;
  // vkCreateDevice reports an error if one is absent. The two tested below are optional and only
  // cost a log line.
  core.imageCubeArray = VK_TRUE;
  core.independentBlend = VK_TRUE;
  core.geometryShader = VK_TRUE;
  core.depthClamp = VK_TRUE;
  core.depthBiasClamp = VK_TRUE;
  core.samplerAnisotropy = VK_TRUE;
  core.occlusionQueryPrecise = VK_TRUE;
  if (supported.features.logicOp) core.logicOp = VK_TRUE;
  else lib_bridge::log_typed(0, "LogicOp not supported by the driver, some rendering issues might occur");
  if (supported.features.vertexPipelineStoresAndAtomics) core.vertexPipelineStoresAndAtomics = VK_TRUE;
  else lib_bridge::log_typed(0, "vertexPipelineStoresAndAtomics not supported by the driver. Games which use the streamout feature will not render correctly");
  if (!features.pipelineRobustness) {
    // Applies bounds checking to buffer access on the whole device; the extension would allow
    // choosing it per pipeline.
    core.robustBufferAccess = VK_TRUE;
    lib_bridge::log_typed(0, "VK_EXT_pipeline_robustness not supported. Falling back to robustBufferAccess");
  }

  // A fresh set of records instead of the query's, so that what is enabled is exactly what is set
  // here. It must stay alive until vkCreateDevice returns, as the chain points into it.
  FeatureRecords enabled;
  enabled.head.features = core;
  if (features.pipelineCreationCacheControl) {
    enabled.cacheControl.pipelineCreationCacheControl = VK_TRUE;
    enabled.chain(enabled.cacheControl);
  }
  if (features.customBorderColorWithoutFormat) {
    enabled.borderColor.customBorderColors = VK_TRUE;
    enabled.borderColor.customBorderColorWithoutFormat = VK_TRUE;
    enabled.chain(enabled.borderColor);
  }
  if (features.presentWait) {
    enabled.presentId.presentId = VK_TRUE;
    enabled.presentWait.presentWait = VK_TRUE;
    enabled.chain(enabled.presentId);
    enabled.chain(enabled.presentWait);
  }
  if (features.pipelineRobustness) {
    enabled.robustness.pipelineRobustness = VK_TRUE;
    enabled.chain(enabled.robustness);
  }
  // The layout feature is enabled only together with the dynamic state. A GPU that offers the
  // layout alone gets neither the features nor, further down, the two extensions.
  if (features.feedbackLoopDynamicState) {
    enabled.loopLayout.attachmentFeedbackLoopLayout = VK_TRUE;
    enabled.loopDynamic.attachmentFeedbackLoopDynamicState = VK_TRUE;
    enabled.chain(enabled.loopLayout);
    enabled.chain(enabled.loopDynamic);
  }

  std::vector<const char*> deviceExtensions(std::begin(g_requiredDeviceExtensions), std::end(g_requiredDeviceExtensions));
  // The names are literals from the Vulkan headers, so keeping bare pointers to them is fine. A
  // flag tested here should agree with the record chained above: enabling a feature whose
  // extension is left out breaks Vulkan's rules.
  auto add_if = [&](bool flag, const char* name) {
    if (flag) deviceExtensions.push_back(name);
  };
  add_if(features.toolingInfo, VK_EXT_TOOLING_INFO_EXTENSION_NAME);
  add_if(features.depthRangeUnrestricted, VK_EXT_DEPTH_RANGE_UNRESTRICTED_EXTENSION_NAME);
  add_if(features.nvFillRectangle, VK_NV_FILL_RECTANGLE_EXTENSION_NAME);
  add_if(features.pipelineCreationFeedback, VK_EXT_PIPELINE_CREATION_FEEDBACK_EXTENSION_NAME);
  add_if(features.filterCubic, VK_EXT_FILTER_CUBIC_EXTENSION_NAME);
  add_if(features.customBorderColor, VK_EXT_CUSTOM_BORDER_COLOR_EXTENSION_NAME);
  add_if(features.driverProperties, VK_KHR_DRIVER_PROPERTIES_EXTENSION_NAME);
  add_if(features.externalMemoryHost, VK_EXT_EXTERNAL_MEMORY_HOST_EXTENSION_NAME);
  add_if(features.synchronization2, VK_KHR_SYNCHRONIZATION_2_EXTENSION_NAME);
  add_if(features.shaderFloatControls, VK_KHR_SHADER_FLOAT_CONTROLS_EXTENSION_NAME);
  add_if(features.depthClipEnable, VK_EXT_DEPTH_CLIP_ENABLE_EXTENSION_NAME);
  add_if(features.presentWait, VK_KHR_PRESENT_ID_EXTENSION_NAME);
  add_if(features.presentWait, VK_KHR_PRESENT_WAIT_EXTENSION_NAME);
  add_if(features.pipelineRobustness, VK_EXT_PIPELINE_ROBUSTNESS_EXTENSION_NAME);
  add_if(features.feedbackLoopDynamicState, VK_EXT_ATTACHMENT_FEEDBACK_LOOP_LAYOUT_EXTENSION_NAME);
  add_if(features.feedbackLoopDynamicState, VK_EXT_ATTACHMENT_FEEDBACK_LOOP_DYNAMIC_STATE_EXTENSION_NAME);

  VkDeviceCreateInfo deviceInfo{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  // The core features travel in the head of this chain, which is why pEnabledFeatures is left
  // null; Vulkan forbids giving both.
  deviceInfo.pNext = &enabled.head;
  deviceInfo.queueCreateInfoCount = static_cast<u32>(queues.size());
  deviceInfo.pQueueCreateInfos = queues.data();
  deviceInfo.enabledExtensionCount = static_cast<u32>(deviceExtensions.size());
  deviceInfo.ppEnabledExtensionNames = deviceExtensions.data();
  VkResult r = vkCreateDevice(physicalDevice, &deviceInfo, nullptr, &device);
  if (r != VK_SUCCESS) {
    device = VK_NULL_HANDLE;
    lib_bridge::log_formatted(0, "Vulkan: Unable to create a logical device. Error {}", static_cast<int>(r));
    ThrowVkError("Unable to create a logical device: {}", static_cast<int>(r));
  }
  // Device-level functions are loaded from the new device, so this comes before the queues are
  // fetched.
  VulkanLoader_LoadDeviceFunctions(device);
  vkGetDeviceQueue(device, graphicsQueueFamily, 0, &graphicsQueue);
  // With a shared family this returns the same queue as graphicsQueue, so the two handles are then
  // equal and need the same external locking.
  vkGetDeviceQueue(device, presentQueueFamily, 0, &presentQueue);
}

VulkanRenderer::VulkanRenderer() {
  apiType = 1;
  // Stored before setup starts, yet Current() still answers null until the object is also
  // installed as g_renderer.
  s_vulkan_renderer.store(this, std::memory_order_release);
  glslang::InitializeProcess();
  lib_bridge::log_typed(0, "------- Init Vulkan graphics backend -------");
  try {
    CreateInstance();

    u32 gpuCount = 0;
    vkEnumeratePhysicalDevices(instance, &gpuCount, nullptr);
    if (gpuCount == 0) throw std::runtime_error("Failed to find a GPU with Vulkan support.");
    // This surface serves the choice of GPU and present family and is destroyed on both ways out
    // of the inner block. It must go before the instance does, so the inner handler releases it
    // before the outer one runs DestroyDevice.
    VkSurfaceKHR surface = CreateSurfaceForWindow(instance, ks::window::state().main_window);
    try {
      PickPhysicalDevice(surface, gpuCount);
      CreateLogicalDevice(surface);
    } catch (...) {
      vkDestroySurfaceKHR(instance, surface, nullptr);
      throw;
    }
    vkDestroySurfaceKHR(instance, surface, nullptr);

    if (features.tracingTool)
      lib_bridge::log_typed(0, "Debug: Tracing tool detected, will recompile all shaders with debug info enabled. This disables the SPIR-V cache.");
    if (features.debugMarkers)
      lib_bridge::log_typed(0, "Debug: Detected tool capable of using debug markers, will use vkDebugMarkerSetObjectNameEXT to identify Vulkan objects");
    // Starts from a small, non-empty 4 by 4 area, since Vulkan does not accept a viewport of zero
    // width.
    currentViewport.width = 4;
    currentViewport.height = 4;
    currentScissor.extent = {4, 4};

    // From here on the device, its functions and the memory manager exist. The command pool
    // precedes the command buffers, which are allocated from it.
    LogDeviceMemoryInfo();
    CheckFormatSupport();
    CreateCommandPool();
    CreateCommandBuffers();
    CreateDescriptorPool();
    CreateSwapchainDescriptorSetLayout();
    CreateFixedBuffers();
    // The compiler threads start once all the setup steps above have succeeded, so a failure in
    // one of those steps finds none started by this constructor.
    RendererShaderVk::StartCompilerThreads();
    PipelineCompiler::StartCompilerThreads();
  } catch (...) {
    // A constructor that throws runs no destructor: give back what exists so far.
    DestroyDevice();
    throw;
  }
}
