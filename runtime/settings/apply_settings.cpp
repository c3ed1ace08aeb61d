/*
 * Publishes the live settings as values that other threads can read without the settings mutex.
 * apply() takes one locked copy, stores the video values, sets the volume, fills the
 * RenderSettings and requests the fullscreen state last. Values are stored one by one, so a reader
 * may briefly see new ones beside old ones.
 */
#include "settings/apply_settings.h"

#include "host/window_request.h"

#include <cmath>
#include <mutex>

#include "audio/output_device.h"
#include "settings/settings.h"

namespace ks::video {
constinit std::atomic<s32> present_mode{1};
constinit std::atomic<s32> upscale_filter{1};
constinit std::atomic<s32> downscale_filter{0};
constinit std::atomic<s32> aspect_mode{0};
constinit s32 overlay_position = 0;
constinit bool overlay_fps = true;
constinit bool overlay_drawcalls = false;
constinit bool overlay_cpu = false;
constinit bool overlay_ram = false;
constinit bool overlay_vram = false;
constinit std::atomic<bool> gamepad_overlay{false};
}  // namespace ks::video

namespace ks::settings {
namespace {
constinit RenderSettings g_render;

// The lock ends with the return, so apply() does not hold it while it stores values or calls the
// audio and window code.
Settings copy_live() {
  std::lock_guard lock(mutex());
  return live();
}

// 0 and 2 pass through; anything else, such as 7 or -1, becomes 1.
s32 present_mode_of(s32 vsync) { return vsync == 0 || vsync == 2 ? vsync : 1; }
}  // namespace

RenderSettings& render_settings() { return g_render; }

s32 effective_volume(const Settings& s, bool has_focus) {
  // With volume 80 and muting on, the result is 0 without the focus and 80 with it.
  return s.audio.mute_in_background && !has_focus ? 0 : s.audio.volume;
}

void apply() {
  const Settings s = copy_live();

  video::present_mode = present_mode_of(s.video.vsync);
  video::upscale_filter = s.graphics.upscale_filter;
  video::downscale_filter = s.graphics.downscale_filter;
  video::aspect_mode = s.video.aspect;

  video::overlay_position = s.video.overlay_position;
  video::overlay_fps = s.video.overlay_fps;
  video::overlay_drawcalls = s.video.overlay_drawcalls;
  video::overlay_cpu = s.video.overlay_cpu;
  video::overlay_ram = s.video.overlay_ram;
  video::overlay_vram = s.video.overlay_vram;

  video::gamepad_overlay = s.video.gamepad_overlay;

  apply_volume();

  RenderSettings& r = g_render;
  r.fxaa = s.graphics.fxaa ? 1.0f : 0.0f;
  r.wait_for_shaders = s.graphics.wait_for_shaders;
  r.smooth_ui = s.video.smooth_ui;
  // A setting of 50 becomes 0.5.
  r.sharpening = f32(s.graphics.sharpening) / 100.0f;
  r.brightness = s.video.brightness;
  r.contrast = s.video.contrast;
  r.saturation = s.video.saturation;
  r.gamma = s.video.gamma;
  // Dividing by 360 instead of 180 halves the angle while turning it into radians. 60 degrees
  // gives 1; 90 gives 0.577, as tan(45 degrees) is 1.
  r.fov_factor = f32(0.5773502691896251 / std::tan(s.game.field_of_view * 3.14159265358979 / 360.0));
  r.pause_in_background = s.game.pause_in_background;

  // Only one apply runs at a time, so compare-then-store needs no lock.
  if (s.graphics.anisotropy != r.anisotropy || s.graphics.texture_filter != r.texture_filter) {
    r.anisotropy = s.graphics.anisotropy;
    r.texture_filter = s.graphics.texture_filter;
    // Raised after both values are stored, so a thread that sees the new count also sees the new
    // values.
    r.sampler_changes.fetch_add(1);
  }
  window::request_fullscreen(s.video.fullscreen);
}

// Reads the settings afresh, so a focus change can call it without apply(); without a TV device it
// does nothing.
void apply_volume() {
  // The TV output never changes after start-up, so it is read without the output lock.
  if (audio::IAudioAPI* tv = audio::g_tvDevice.get()) tv->SetVolumePercent(effective_volume(copy_live(), window::has_focus()));
}
}  // namespace ks::settings
