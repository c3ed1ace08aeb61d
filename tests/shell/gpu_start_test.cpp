#include "shell/gpu_start.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "latte/frame_counter.h"
#include "latte/renderer.h"
#include "ui/apply_settings.h"

TEST(GpuStart, StatsTextCountsFramesAndDraws) {
  EXPECT_EQ(ks::gpu::stats_text(), "GPU: flips requested 0, frames 0, draw calls 0");
  g_finished_frames = 12;
  g_draw_calls = 345;
  EXPECT_EQ(ks::gpu::frame_number(), 12u);
  EXPECT_EQ(ks::gpu::stats_text(), "GPU: flips requested 0, frames 12, draw calls 345");
}

TEST(GpuStart, GamepadOverlayEnvironmentOverridesTheSetting) {
  struct Case {
    const char* value;  // null: unset
    bool before, after;
  } cases[] = {{"0", true, false}, {"1", false, true}, {"10", false, true}, {"yes", true, false},
               {"", true, false},  {nullptr, true, true}, {nullptr, false, false}};
  for (const auto& c : cases) {
    if (c.value) setenv("KS_GAMEPAD_OVERLAY", c.value, 1);
    else unsetenv("KS_GAMEPAD_OVERLAY");
    ks::video::gamepad_overlay = c.before;
    ks::gpu::apply_gamepad_overlay_env();
    EXPECT_EQ(ks::video::gamepad_overlay.load(), c.after) << (c.value ? c.value : "unset");
  }
}
