/*
 * Gives the Vulkan loader and surface names for Windows and makes a surface from an HWND. The
 * function passed to create_surface must be the one named here, since it is cast to that type
 * before the call.
 */
#include <windows.h>

#include "platform/vulkan_platform.h"
// after windows.h
#include <vulkan/vulkan_win32.h>

namespace ks::platform::vulkan {
const char* loader_library_name() { return "vulkan-1.dll"; }
const char* surface_extension_name() { return VK_KHR_WIN32_SURFACE_EXTENSION_NAME; }
const char* surface_create_function_name() { return "vkCreateWin32SurfaceKHR"; }

VkResult create_surface(PFN_vkVoidFunction create, VkInstance instance, void* display,
                        void* window, VkSurfaceKHR* surface) {
  if (!create) return VK_ERROR_EXTENSION_NOT_PRESENT;
  if (!window) return VK_ERROR_INITIALIZATION_FAILED;
  VkWin32SurfaceCreateInfoKHR info{};
  info.sType = VK_STRUCTURE_TYPE_WIN32_SURFACE_CREATE_INFO_KHR;
  // Here `display` carries the module instance; unlike the window it may be null, and the running
  // program's own module is used then.
  info.hinstance = display ? static_cast<HINSTANCE>(display) : GetModuleHandleW(nullptr);
  info.hwnd = static_cast<HWND>(window);
  return reinterpret_cast<PFN_vkCreateWin32SurfaceKHR>(create)(instance, &info, nullptr, surface);
}
}  // namespace ks::platform::vulkan
