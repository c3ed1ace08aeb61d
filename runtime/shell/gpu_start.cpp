/*
 * Brings up graphics in a fixed order and reports how far the GPU has come. start_renderer() loads
 * Vulkan, creates g_renderer with its swapchain, connects overlays, settings and statistics, and
 * then starts the GPU thread, which uses g_renderer from its first steps. The connections are
 * function slots filled here, through which the GPU core's frame end reaches the window, the menu
 * and the settings. The two readings use atomic counters and, once GX2 is up, a word of the game's
 * own swap record.
 */
#include "shell/gpu_start.h"

#include <fmt/format.h>

#include <exception>

#include "core/guest_memory.h"
#include "core/log.h"
#include "devtools/debug.h"
#include "devtools/gpu/explorer.h"
#include "devtools/gpu/gpu_debug.h"
#include "gx2/init.h"
#include "gx2/swap_state.h"
#include "latte/buffer_cache.h"
#include "latte/frame_counter.h"
#include "latte/overlay_hooks.h"
#include "latte/renderer.h"
#include "online/overlay.h"
#include "online/rr_capture.h"
#include "online/rr_draw_hooks.h"
#include "platform/env.h"
#include "settings/apply_settings.h"
#include "settings/menu_state.h"
#include "settings/overlay_stats.h"
#include "shell/capture.h"
#include "shell/gpu_thread.h"
#include "shell/screenshot.h"
#include "shell/window.h"
#include "ui/font_cache.h"
#include "ui/menu_window.h"
#include "ui/overlay.h"
#include "ui/overlay_host.h"
#include "vulkan/perf_stats.h"
#include "vulkan/video_record.h"
#include "vulkan/vulkan_renderer.h"

namespace ks::gpu {
namespace {
// What the GPU core's frame end reads of the window, the keys, the settings and the frame
// statistics, and the overlays it draws after a scan-out.
void fill_overlay_hooks() {
  LatteOverlayHooks& h = LatteOverlay_Hooks();
  h.overlay_draw = Overlay_Draw;
  h.online_draw = mp::draw_overlay;
  h.explorer_draw = explorer::draw;
  h.menu_draw = menu::draw;
  // Not a slot of the overlay hooks: this sends window events to the explorer, whose drawing is
  // hooked just above.
  window::set_event_observer(explorer::handle_event);
  h.font_build_pending = FontCache_BuildPending;
  h.font_cache_clear = FontCache_Clear;
  h.font_request = [](float size) { FontCache_GetFont(size); };
  h.input_feed = Overlay_FeedImguiInput;
  h.push_notification = [](const std::string& text, u32 ms) { Overlay_PushNotification(text, static_cast<s32>(ms)); };
  h.pixel_size = window::pixel_size;
  h.gamepad_pixel_size = window::gamepad_pixel_size;
  h.gamepad_view_open = window::gamepad_view_open;
  h.tab_down = [] { return window::key_down(platform::sdl::kKeyTab); };
  h.left_ctrl_down = [] { return window::key_down(platform::sdl::kKeyLCtrl); };
  // The four video settings are loaded anew at each call, so a change in the menu takes effect
  // without filling the hooks again.
  h.upscale_filter = [] { return video::upscale_filter.load(std::memory_order_relaxed); };
  h.downscale_filter = [] { return video::downscale_filter.load(std::memory_order_relaxed); };
  h.aspect_mode = [] { return video::aspect_mode.load(std::memory_order_relaxed); };
  h.gamepad_overlay = [] { return video::gamepad_overlay.load(std::memory_order_relaxed); };
  h.perf_add_frame = [](u64 cycles) {
    ++g_perfStats.Current().frames;
    g_perfStats.frameTime[0] += cycles;
  };
  h.perf_frame_end = PerfStats_FrameEnd;
  h.perf_reset_frame_counters = PerfStats_ResetFrameCounters;
  // The menu's art and fonts go through the renderer's overlay textures.
  overlay::host().reset_overlay_fonts = [] {
    // The GPU thread deletes the renderer and nulls the pointer when it stops, so the menu may
    // call this when there is none.
    if (g_renderer) g_renderer->ResetOverlayFonts();
  };
  overlay::host().create_texture_rgba = [](const u8* rgba, u32 width, u32 height) -> void* {
    VulkanRenderer* vk = VulkanRenderer::Current();
    if (!vk) return nullptr;
    const int size[2] = {static_cast<int>(width), static_cast<int>(height)};
    // The byte count is worked out in size_t, four bytes per pixel: 32768 x 32768 pixels make 2^32
    // bytes, which would wrap to 0 in 32 bits. The pixels are copied into the vector, so the
    // caller keeps its buffer.
    return vk->CreateOverlayTextureRGBA(std::vector<u8>(rgba, rgba + size_t{width} * height * 4), size);
  };
  // The remote players' copies in the guest ring reach the buffer cache as changed ranges.
  rr::set_invalidate_range(LatteGpuBuffers_InvalidateRange);
}
}  // namespace

void start_renderer() {
  if (!VulkanLoader_Initialize())
    log::fatal("Vulkan is not available. Kestrel needs a GPU with Vulkan 1.1 or newer and an up-to-date driver.");
  s32 width = 0, height = 0;
  window::pixel_size(width, height);
  try {
    // The pointer is cleared between delete and new, so a constructor that throws leaves null
    // behind and not a freed renderer.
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
  fill_overlay_hooks();
  install_draw_hooks();
  rr::install_draw_hooks();
  debug::set_stats_source(&stats_text);
  video_recorder() = {recording::record_this_frame, recording::record_frame};
  // The renderer and the hooks must be in place by now, because the new thread initialises
  // g_renderer at once. The call returns when the thread has reported that it started.
  LatteThread_Start();
  log::info("GPU thread started ({}x{})", width, height);
  start_screenshot_hook();
}

void apply_gamepad_overlay_env() {
  // When the variable is unset the stored setting stays. Set but empty, or "true", turns the
  // overlay off; "1" turns it on.
  if (auto value = platform::get_env("KS_GAMEPAD_OVERLAY"))
    video::gamepad_overlay.store(!value->empty() && (*value)[0] == '1');
}

// Relaxed order is enough for a plain count; a reader must not conclude from it that other data of
// that frame is visible.
u32 frame_number() { return g_finished_frames.load(std::memory_order_relaxed); }

std::string stats_text() {
  // The game's GX2 swap record (swaps requested, then flips done) exists from its GX2Init on.
  const u32 record = GX2::SwapStateAddress();
  // Before GX2Init the record's address is 0, so guest memory is left alone and 0 is reported.
  const u32 flips_requested = record ? GX2::LoadSwapWord(record, GX2::kSwapCountWord) : 0;
  return fmt::format("GPU: flips requested {}, frames {}, draw calls {}", flips_requested, frame_number(),
                     g_draw_calls.load(std::memory_order_relaxed));
}
}  // namespace ks::gpu
