// The renderer a benchmark measures against: lavapipe, the main window (run under Xvfb),
// made once per process.
#pragma once
#include <cstdlib>

#include "shell/window.h"
#include "vulkan/loader.h"
#include "vulkan/vulkan_renderer.h"

inline VulkanRenderer* benchmark_renderer() {
  static VulkanRenderer* r = [] {
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    ks::window::create("Kestrel renderer benchmark");
    if (!VulkanLoader_Initialize()) std::abort();
    g_renderer = new VulkanRenderer();
    auto* vr = VulkanRenderer::Current();
    vr->Initialize();
    // The compile workers are stopped before the process's statics go (joinable threads
    // there end the process through std::terminate), unless main already tore it down.
    std::atexit([] {
      if (VulkanRenderer* current = VulkanRenderer::Current()) current->Shutdown();
    });
    return vr;
  }();
  return r;
}
