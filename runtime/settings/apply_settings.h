// Settings that threads read every frame, published as lock-free copies: the draw path,
// window output, swapchain, overlays and the high frame-rate mode load these instead of
// taking the settings mutex. apply() refreshes them from the live record.
#pragma once
#include <atomic>

#include "base/types.h"

namespace ks {
struct Settings;
}

namespace ks::settings {
struct RenderSettings {
  std::atomic<f32> fxaa{0.0f};
  std::atomic<f32> sharpening{0.0f};  // 0 to 1
  std::atomic<f32> brightness{0.0f};
  std::atomic<f32> contrast{1.0f};
  std::atomic<f32> saturation{1.0f};
  std::atomic<f32> gamma{1.0f};
  std::atomic<s32> anisotropy{0};
  std::atomic<s32> texture_filter{0};
  // Bumped when anisotropy or texture_filter change, so descriptor sets built with the
  // old samplers are not reused.
  std::atomic<u32> sampler_changes{0};
  // tan(30 degrees) / tan(field_of_view / 2): 1 at the game's own 60 degrees.
  std::atomic<f32> fov_factor{1.0f};
  std::atomic<bool> pause_in_background{false};
  std::atomic<bool> wait_for_shaders{true};
  std::atomic<bool> smooth_ui{false};
};

RenderSettings& render_settings();

// Runs on the main thread at start-up and on the GPU thread after menu changes, never
// twice at once.
void apply();
// Also called by the main loop when the window gains or loses the focus.
void apply_volume();
// audio.volume, or 0 while muted in the background without the focus.
s32 effective_volume(const Settings& s, bool has_focus);
}  // namespace ks::settings

namespace ks::video {
extern std::atomic<s32> present_mode;  // 0 immediate, 1 FIFO, 2 mailbox
extern std::atomic<s32> upscale_filter;
extern std::atomic<s32> downscale_filter;
extern std::atomic<s32> aspect_mode;  // 0 keep the aspect ratio, else stretch
// Plain values: written and read only on the GPU thread once the menu runs.
extern s32 overlay_position;
extern bool overlay_fps;
extern bool overlay_drawcalls;
extern bool overlay_cpu;
extern bool overlay_ram;
extern bool overlay_vram;
// The main loop also inverts it on F2.
extern std::atomic<bool> gamepad_overlay;
}  // namespace ks::video
