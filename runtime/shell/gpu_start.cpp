#include "shell/gpu_start.h"

#include <fmt/format.h>

#include <exception>

#include "core/guest_memory.h"
#include "core/log.h"
#include "devtools/debug.h"
#include "gx2/init.h"
#include "latte/frame_counter.h"
#include "latte/gpu_thread.h"
#include "latte/renderer.h"
#include "platform/env.h"
#include "shell/window.h"
#include "ui/apply_settings.h"
#include "ui/overlay_stats.h"
#include "vulkan/vulkan_renderer.h"

namespace ks::gpu {
void start_renderer() {
  if (!VulkanLoader_Initialize())
    log::fatal("Vulkan is not available. Kestrel needs a GPU with Vulkan 1.1 or newer and an up-to-date driver.");
  s32 width = 0, height = 0;
  window::pixel_size(width, height);
  try {
    delete g_renderer;
    g_renderer = nullptr;
    g_renderer = new VulkanRenderer();
    VulkanRenderer::Current()->CreateSwapchainFor(width, height, true);
  } catch (const std::exception& e) {
    log::fatal("Failed to initialize the Vulkan renderer: {}", e.what());
  }
  Overlay_InitCpuStats();
  Overlay_Sampler().video_memory = [](int& used, int& budget) { g_renderer->QueryVideoMemory(used, budget); };
  apply_gamepad_overlay_env();
  debug::set_stats_source(&stats_text);
  LatteThread_Start();
  log::info("GPU thread started ({}x{})", width, height);
}

void apply_gamepad_overlay_env() {
  if (auto value = platform::get_env("KS_GAMEPAD_OVERLAY"))
    video::gamepad_overlay.store(!value->empty() && (*value)[0] == '1');
}

u32 frame_number() { return g_finished_frames.load(std::memory_order_relaxed); }

std::string stats_text() {
  // The game's GX2 swap record (swaps requested, then flips done) exists from its GX2Init on.
  const u32 record = GX2::SwapStateAddress();
  const u32 flips_requested = record ? mem::load_be<u32>(mem::host_ptr(record)) : 0;
  return fmt::format("GPU: flips requested {}, frames {}, draw calls {}", flips_requested, frame_number(),
                     g_draw_calls.load(std::memory_order_relaxed));
}
}  // namespace ks::gpu
