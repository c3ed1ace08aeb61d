/*
 * Checks the GPU statistics line and the environment override for the gamepad overlay. The
 * statistics come from process-wide counters and, once GX2 runs, from its swap record in guest
 * memory. Starting GX2 is therefore left to a child process, so the parent's test state stays
 * without it.
 */
#include "shell/gpu_start.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <cstdio>
#include <thread>

#include "bridge/cos_module.h"
#include "bridge/services.h"
#include "core/guest_memory.h"
#include "core/hle_registry.h"
#include "gx2/init.h"
#include "gx2/module.h"
#include "gx2/tcl.h"
#include "latte/command_processor.h"
#include "latte/frame_counter.h"
#include "latte/renderer.h"
#include "settings/apply_settings.h"

// Expects untouched counters at first, and leaves 12 and 345 in them for whatever runs later in
// this process.
TEST(GpuStart, StatsTextCountsFramesAndDraws) {
  EXPECT_EQ(ks::gpu::stats_text(), "GPU: flips requested 0, frames 0, draw calls 0");
  g_finished_frames = 12;
  g_draw_calls = 345;
  EXPECT_EQ(ks::gpu::frame_number(), 12u);
  EXPECT_EQ(ks::gpu::stats_text(), "GPU: flips requested 0, frames 12, draw calls 345");
}

// Once the game has started GX2, the flips requested are its swap record's count. Runs in a
// child process, which starts GX2 for itself.
[[noreturn]] void print_stats_after_gx2_init() {
  setenv("KS_NO_MSGBOX", "1", 1);
  ks::mem::reserve_guest_memory();
  COSModule* const modules[] = {GX2::GetCOSModule(), TCL::GetCOSModule()};
  lib_bridge::start_modules(modules, nullptr);
  std::thread([] { LatteCommands_ProcessRing(+[] { return false; }); }).detach();
  GuestContext ctx{};
  ks::hle::find_function("gx2", "GX2Init")(&ctx, ks::mem::guest_base);
  // Guest memory is big-endian, so the count is stored in that order. It is written after GX2Init,
  // once the record is set up.
  ks::mem::store_be<u32>(ks::mem::host_ptr(GX2::SwapStateAddress()), 42);
  std::fprintf(stderr, "%s\n", ks::gpu::stats_text().c_str());
  // Ends the process without running static destructors, as the detached ring thread may still be
  // using those objects.
  std::_Exit(0);
}

TEST(GpuStart, StatsTextShowsTheSwapRecordsCount) {
  // The threadsafe style runs the test program afresh for the child, instead of continuing from a
  // fork of the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(print_stats_after_gx2_init(), ::testing::ExitedWithCode(0), "GPU: flips requested 42, frames ");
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
    // Each row with a value starts from the opposite setting, so a pass proves that the override
    // wrote it. The unset rows must keep what they started with, whether true or false.
    ks::video::gamepad_overlay = c.before;
    ks::gpu::apply_gamepad_overlay_env();
    EXPECT_EQ(ks::video::gamepad_overlay.load(), c.after) << (c.value ? c.value : "unset");
  }
}
