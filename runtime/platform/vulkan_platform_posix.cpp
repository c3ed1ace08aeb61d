/*
 * Gives the Vulkan loader and surface names for Linux and makes a surface from an X11 window. The
 * caller enables the named extension on the instance, looks up the named function and passes it to
 * create_surface.
 */
#include "platform/vulkan_platform.h"

#include <X11/Xlib.h>
#include <vulkan/vulkan_xlib.h>

#include <cstdint>

namespace ks::platform::vulkan {
// The versioned name is the one run-time packages install; the plain .so usually comes with
// development packages.
const char* loader_library_name() { return "libvulkan.so.1"; }
const char* surface_extension_name() { return VK_KHR_XLIB_SURFACE_EXTENSION_NAME; }
const char* surface_create_function_name() { return "vkCreateXlibSurfaceKHR"; }

VkResult create_surface(PFN_vkVoidFunction create, VkInstance instance, void* display,
                        void* window, VkSurfaceKHR* surface) {
  if (!create) return VK_ERROR_EXTENSION_NOT_PRESENT;
  // A window that SDL made without X11 (another video driver) has no handle to draw into.
  if (!display || !window) return VK_ERROR_INITIALIZATION_FAILED;
  VkXlibSurfaceCreateInfoKHR info{};
  info.sType = VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR;
  info.dpy = static_cast<Display*>(display);
  // An X11 window is an integer id, carried here inside the pointer's value.
  info.window = static_cast<::Window>(reinterpret_cast<std::uintptr_t>(window));
  return reinterpret_cast<PFN_vkCreateXlibSurfaceKHR>(create)(instance, &info, nullptr, surface);
}
}  // namespace ks::platform::vulkan
