// What the Vulkan renderer needs to know about this system: the loader library's name and
// how a window becomes a Vulkan surface (the Xlib surface here, the Win32 one on Windows).
#pragma once
#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan_core.h>

namespace ks::platform::vulkan {
const char* loader_library_name();
// The instance extension that makes surfaces of this system's windows, and the name of the
// instance function that creates one.
const char* surface_extension_name();
const char* surface_create_function_name();
// `create` is that function as vkGetInstanceProcAddr returned it; display and window come
// from the window's native handle.
VkResult create_surface(PFN_vkVoidFunction create, VkInstance instance, void* display,
                        void* window, VkSurfaceKHR* surface);
}  // namespace ks::platform::vulkan
