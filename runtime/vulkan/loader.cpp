/*
 * Opens the Vulkan library and expands the shared function lists, first to define the pointers and
 * then once per stage to look them up. The stages depend on each other: the global stage supplies
 * vkGetInstanceProcAddr and vkGetDeviceProcAddr, which the instance and device stages use for
 * their lookups.
 */
#include "vulkan/loader.h"

#include "host/lib_support.h"
#include "platform/dynamic_library.h"

#define KS_VK_DEFINE(name) PFN_##name name = nullptr;
KS_VK_GLOBAL_FUNCTIONS(KS_VK_DEFINE)
KS_VK_INSTANCE_FUNCTIONS(KS_VK_DEFINE)
KS_VK_DEVICE_FUNCTIONS(KS_VK_DEFINE)
#undef KS_VK_DEFINE
PFN_vkVoidFunction vkCreatePlatformSurfaceKHR = nullptr;

namespace {
struct LoaderState {
  void* library = nullptr;
  bool loaded = false;
};
LoaderState g_loader;
}  // namespace

bool VulkanLoader_Initialize() {
  if (g_loader.loaded) return true;
  namespace platform = ks::platform;
  auto opened = platform::open_library(platform::vulkan::loader_library_name());
  if (!opened.handle) {
    lib_bridge::log_typed(0, "Vulkan loader not available. Outdated graphics driver or Vulkan runtime not installed?");
    return false;
  }
  void* lib = opened.handle;
  // The lookup doubles as a version test: a Vulkan 1.0 loader does not export this function, so it
  // is turned away before any global pointer is written.
  auto version = reinterpret_cast<PFN_vkEnumerateInstanceVersion>(
      platform::find_symbol(lib, "vkEnumerateInstanceVersion"));
  if (!version) {
    lib_bridge::log_typed(0, "vkEnumerateInstanceVersion not available. Outdated graphics driver or Vulkan runtime?");
    platform::close_library(lib);
    return false;
  }
#define KS_VK_FETCH(name) name = reinterpret_cast<PFN_##name>(platform::find_symbol(lib, #name));
  KS_VK_GLOBAL_FUNCTIONS(KS_VK_FETCH)
#undef KS_VK_FETCH
  g_loader.library = lib;
  // Set only after the fetch, so a failed attempt can be repeated. The library stays open because
  // the fetched pointers lead into it.
  g_loader.loaded = true;
  return true;
}

bool VulkanLoader_LoadInstanceFunctions(VkInstance instance) {
  if (!g_loader.library || !vkGetInstanceProcAddr) return false;
#define KS_VK_FETCH(name) name = reinterpret_cast<PFN_##name>(vkGetInstanceProcAddr(instance, #name));
  KS_VK_INSTANCE_FUNCTIONS(KS_VK_FETCH)
#undef KS_VK_FETCH
  vkCreatePlatformSurfaceKHR =
      vkGetInstanceProcAddr(instance, ks::platform::vulkan::surface_create_function_name());
  return true;
}

// Pointers fetched through a device are valid for that device alone; a call for another device
// overwrites the whole set.
bool VulkanLoader_LoadDeviceFunctions(VkDevice device) {
  if (!g_loader.library || !vkGetDeviceProcAddr) return false;
#define KS_VK_FETCH(name) name = reinterpret_cast<PFN_##name>(vkGetDeviceProcAddr(device, #name));
  KS_VK_DEVICE_FUNCTIONS(KS_VK_FETCH)
#undef KS_VK_FETCH
  return true;
}
