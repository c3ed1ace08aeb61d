/*
 * Checks how settings::apply() carries the live settings into the values that rendering, video and
 * audio read. Each test goes through apply_with, which starts from the defaults, so nothing set by
 * one call is left in the next. The published values are global and outlive a test, so tests
 * compare against a state that they set up themselves. Volume has an extra rule, because it also
 * depends on whether the window has focus.
 */
#include "settings/apply_settings.h"

#include <gtest/gtest.h>

#include <functional>

#include "audio/output_device.h"
#include "host/window_request.h"
#include "settings/settings.h"

namespace {
using ks::Settings;
namespace settings = ks::settings;
namespace video = ks::video;

// The change is made after normalize, so a test can hand apply() values that normalize has not
// seen, such as a vsync of 5. The inner block ends the lock before apply() is called.
void apply_with(const std::function<void(Settings&)>& change) {
  {
    std::lock_guard lock(settings::mutex());
    Settings s = settings::make_defaults();
    settings::normalize(s);
    change(s);
    settings::live() = s;
  }
  settings::apply();
}

// The expected factors equal tan(30°) / tan(fov / 2): for 90 degrees that is 0.5773503 / 1, and
// for 40 it is 0.5773503 / 0.3639702 = 1.5862569. At 60 degrees the factor must be exactly 1, so
// that the default view is not altered by rounding.
TEST(ApplySettings, FieldOfViewFactor) {
  const std::pair<ks::s32, float> cases[] = {{40, 1.5862569f}, {90, 0.5773503f}, {100, 0.4844544f}};
  for (const auto& [fov, factor] : cases) {
    // The capture makes a plain copy, since a structured binding cannot be captured by name in
    // every language mode.
    apply_with([fov = fov](Settings& s) { s.game.field_of_view = fov; });
    EXPECT_NEAR(settings::render_settings().fov_factor.load(), factor, 1e-6) << fov;
  }
  apply_with([](Settings& s) { s.game.field_of_view = 60; });
  EXPECT_EQ(settings::render_settings().fov_factor.load(), 1.0f);
}

TEST(ApplySettings, SamplerChangesCountOnlyRealChanges) {
  auto& r = settings::render_settings();
  apply_with([](Settings& s) { s.graphics.texture_filter = 1; });
  // Read after a first apply, because the counter keeps running and earlier tests may have raised
  // it.
  const ks::u32 base = r.sampler_changes;
  apply_with([](Settings& s) { s.graphics.texture_filter = 1; });
  apply_with([](Settings& s) { s.graphics.texture_filter = 1; });
  EXPECT_EQ(r.sampler_changes.load(), base);
  apply_with([](Settings& s) { s.graphics.texture_filter = 2; });
  EXPECT_EQ(r.sampler_changes.load(), base + 1);
  EXPECT_EQ(r.texture_filter.load(), 2);
  apply_with([](Settings& s) {
    // The filter has to be set again, since apply_with starts from the defaults. Without it the
    // filter would change along with the anisotropy and the test would no longer isolate one
    // setting.
    s.graphics.texture_filter = 2;
    s.graphics.anisotropy = 8;
  });
  EXPECT_EQ(r.sampler_changes.load(), base + 2);
  EXPECT_EQ(r.anisotropy.load(), 8);
}

// 0, 1 and 2 pass through, and values outside that range fall back to 1.
TEST(ApplySettings, PresentModeFromVsync) {
  const std::pair<ks::s32, ks::s32> cases[] = {{0, 0}, {1, 1}, {2, 2}, {5, 1}, {-1, 1}};
  for (const auto& [vsync, mode] : cases) {
    apply_with([vsync = vsync](Settings& s) { s.video.vsync = vsync; });
    EXPECT_EQ(video::present_mode.load(), mode) << vsync;
  }
}

// Some values change form on the way: fxaa becomes 1.0 or 0.0, and a sharpening of 55 percent
// becomes 0.55.
TEST(ApplySettings, PublishesEveryValue) {
  apply_with([](Settings& s) {
    s.graphics.fxaa = true;
    s.graphics.sharpening = 55;
    s.graphics.wait_for_shaders = false;
    s.graphics.upscale_filter = 3;
    s.graphics.downscale_filter = 2;
    s.video.aspect = 1;
    s.video.smooth_ui = true;
    s.video.brightness = -0.25f;
    s.video.contrast = 1.25f;
    s.video.saturation = 0.5f;
    s.video.gamma = 1.5f;
    s.video.overlay_position = 4;
    s.video.overlay_fps = false;
    s.video.overlay_drawcalls = s.video.overlay_cpu = s.video.overlay_ram = s.video.overlay_vram = true;
    s.video.gamepad_overlay = true;
    s.game.pause_in_background = true;
  });
  const auto& r = settings::render_settings();
  EXPECT_EQ(r.fxaa.load(), 1.0f);
  EXPECT_FLOAT_EQ(r.sharpening.load(), 0.55f);
  EXPECT_FALSE(r.wait_for_shaders.load());
  EXPECT_TRUE(r.smooth_ui.load());
  EXPECT_EQ(r.brightness.load(), -0.25f);
  EXPECT_EQ(r.contrast.load(), 1.25f);
  EXPECT_EQ(r.saturation.load(), 0.5f);
  EXPECT_EQ(r.gamma.load(), 1.5f);
  EXPECT_TRUE(r.pause_in_background.load());
  EXPECT_EQ(video::upscale_filter.load(), 3);
  EXPECT_EQ(video::downscale_filter.load(), 2);
  EXPECT_EQ(video::aspect_mode.load(), 1);
  EXPECT_EQ(video::overlay_position, 4);
  EXPECT_FALSE(video::overlay_fps);
  EXPECT_TRUE(video::overlay_drawcalls && video::overlay_cpu && video::overlay_ram && video::overlay_vram);
  EXPECT_TRUE(video::gamepad_overlay.load());

  // Applying plain defaults must overwrite the earlier values, so an option that is switched off
  // again does not linger.
  apply_with([](Settings&) {});
  EXPECT_EQ(r.fxaa.load(), 0.0f);
  EXPECT_EQ(r.sharpening.load(), 0.0f);
  EXPECT_TRUE(r.wait_for_shaders.load());
  EXPECT_EQ(video::overlay_position, 0);
  EXPECT_TRUE(video::overlay_fps);
  EXPECT_FALSE(video::gamepad_overlay.load());
}

// The volume is replaced by 0 only when muting is on and the focus is lost; the stored setting
// itself stays at 70.
TEST(ApplySettings, VolumeFollowsFocusOnlyWhenMutedInBackground) {
  Settings s;
  s.audio.volume = 70;
  EXPECT_EQ(settings::effective_volume(s, false), 70);
  s.audio.mute_in_background = true;
  EXPECT_EQ(settings::effective_volume(s, false), 0);
  EXPECT_EQ(settings::effective_volume(s, true), 70);
}

// A TV output that only keeps its volume.
class VolumeOnlyOutput final : public ks::audio::IAudioAPI {
 public:
  VolumeOnlyOutput() : IAudioAPI(48000, 2, 576, 16) {}
  // It never asks for data and refuses each block, so no sound is involved. Volume handling is
  // inherited from the base class.
  bool NeedsData() override { return false; }
  bool QueueBlock(const void*) override { return false; }
  bool Resume() override { return true; }
  bool Pause() override { return true; }
};

TEST(ApplySettings, VolumeReachesTheTvOutputWithTheFocusRule) {
  settings::apply_volume();  // without an output nothing happens
  ks::audio::g_tvDevice = std::make_unique<VolumeOnlyOutput>();
  // The focus flag is read when the volume is applied, so it has to be set first. Regaining focus
  // needs another apply_volume() call, which raises 0 to 40 from the same live settings.
  ks::window::focus_flag = false;
  apply_with([](Settings& s) {
    s.audio.volume = 40;
    s.audio.mute_in_background = true;
  });
  EXPECT_EQ(ks::audio::g_tvDevice->GetVolumePercent(), 0);
  ks::window::focus_flag = true;
  settings::apply_volume();
  EXPECT_EQ(ks::audio::g_tvDevice->GetVolumePercent(), 40);
  // The device is global, so it is removed before other tests run.
  ks::audio::g_tvDevice.reset();
}
}  // namespace
