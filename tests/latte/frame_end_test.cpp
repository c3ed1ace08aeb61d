// The emulated vertical blank on a test clock, occlusion queries through the processor, and
// the end of frame: pacing, statistics, output rectangles, the Tab keys, the GamePad overlay
// and the screenshot hand-off, with the recording renderer's swap images.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/betype.h"
#include "core/guest_memory.h"
#include "gx2/init.h"
#include "gx2/query.h"
#include "host/frame_benchmark.h"
#include "latte/command_processor.h"
#include "latte/frame_counter.h"
#include "latte/frame_end.h"
#include "latte/gpu_registers.h"
#include "latte/occlusion.h"
#include "latte/overlay_hooks.h"
#include "latte/texture_upkeep.h"
#include "latte/texture_view.h"
#include "latte/vsync.h"
#include "recording_renderer.h"

namespace {
namespace mem = ks::mem;
// These tests drive the vertical blank, the occlusion queries and the end of frame without a real
// display, GPU or timer. Time comes from g_clock, which tests move by hand, and the recording
// renderer supplies scripted query counts and keeps blits, swap images and present lines for
// checking. Each fixture puts its inputs into global state (swap counts in guest memory,
// g_renderer, the overlay hooks) and takes them away again in TearDown, so order matters there.
// The pure helpers for buckets, pacing, rectangles and colour are tested without a fixture.
constexpr u64 kFreq = 10'000'000;
// Counts in steps of 0.1 microseconds, following from the frequency of ten million per second;
// 10,000 steps are one millisecond.
std::atomic<u64> g_clock{1};
u64 test_clock() { return g_clock.load(); }

// Guest address of the swap state: the swap count at byte 0, the flip count at 4 and the swap
// interval at 8.
constexpr u32 kSwap = 0x20300000;

// InitCount has to be above zero, because a tick before GX2Init does nothing. TearDown detaches
// the swap state and resets the rate, both of which are global and would reach the next test.
class Vsync : public ::testing::Test {
 protected:
  void SetUp() override {
    mem::reserve_guest_memory();
    FrameBenchmarkHelper::SetCounterSource(test_clock, kFreq);
    g_clock = 1'000'000;
    LatteVsync_ResetForTest();
    LatteGpuRegisters_Clear();
    std::memset(mem::host_ptr(kSwap), 0, 12);
    GX2::SetSwapStateForTesting(kSwap);
    GX2::InitCount.store(1);
  }
  void TearDown() override {
    GX2::InitCount.store(0);
    GX2::SetSwapStateForTesting(0);
    LatteVsync_ResetForTest();
  }
  void swap_state(u32 swaps, u32 flips, u32 interval) {
    mem::store_be<u32>(mem::host_ptr(kSwap), swaps);
    mem::store_be<u32>(mem::host_ptr(kSwap + 4), flips);
    mem::guest_ptr<u32>(kSwap)[2] = interval;
  }
  u32 flips() { return mem::load_be<u32>(mem::host_ptr(kSwap + 4)); }
};

TEST_F(Vsync, DefaultPeriodAndCatchUp) {
  // 166333 steps are 16.6333 ms, or about 60.12 blanks per second.
  EXPECT_EQ(LatteVsync_GetVsyncPeriod(), 166333u);
  LatteVsync_Init();
  const u64 p = 166333, start = g_clock;
  // 4.5 periods late: one tick, the deadline moves 5 periods on.
  g_clock = start + p + 4 * p + p / 2;
  LatteVsync_Update();
  EXPECT_EQ(LatteVsync_LastTickTime(), g_clock.load());
  // The first deadline was one period after the start and moved on by five, so it is now at six.
  // One step short of it must not tick.
  g_clock = start + 6 * p - 1;
  const u64 before = LatteVsync_LastTickTime();
  LatteVsync_Update();
  EXPECT_EQ(LatteVsync_LastTickTime(), before) << "the next deadline is 6 periods after the start";
  g_clock = start + 6 * p;
  LatteVsync_Update();
  EXPECT_EQ(LatteVsync_LastTickTime(), g_clock.load());
  // 1.5 periods late: one tick and one period on, so the next poll ticks again.
  g_clock = start + 7 * p + p + p / 2;
  // The deadline was at 7 periods and the clock is at 8.5. Moving it by one period leaves it at 8,
  // already past, so a single step of the clock is enough for another tick.
  LatteVsync_Update();
  const u64 t1 = LatteVsync_LastTickTime();
  g_clock += 1;
  LatteVsync_Update();
  EXPECT_NE(LatteVsync_LastTickTime(), t1);
}

TEST_F(Vsync, IntervalsTurnPendingSwapsIntoFlips) {
  struct Case {
    u32 interval, ticks, pending, swaps, flipsExpected;
  } cases[] = {
      {1, 3, 1, 1, 1},  // one pending swap flips once
      {2, 1, 1, 1, 0},  // interval 2: not yet
      {2, 2, 1, 1, 1},  // every second tick
      {0, 1, 1, 1, 1},  // interval 0 would never flip: counts as 1
      {1, 3, 3, 1, 1},  // flips never outrun swaps
      {1, 2, 2, 0, 0},  // GX2Init reset the counts: swaps behind flips stay unflipped
  };
  for (const Case& c : cases) {
    // Resets the count of ticks since the last flip, so that no case starts in the middle of an
    // interval left by the one before.
    LatteVsync_ResetForTest();
    swap_state(c.swaps, 0, c.interval);
    if (c.swaps == 0) mem::store_be<u32>(mem::host_ptr(kSwap + 4), 0);
    g_latte_registers.LattePendingFlipCount.store(c.pending);
    for (u32 i = 0; i < c.ticks; ++i) LatteVsync_VsyncTick();
    EXPECT_EQ(flips(), c.flipsExpected) << c.interval << " " << c.ticks;
  }
  // Without a swap state the interval counts as 1 and nothing is written.
  GX2::SetSwapStateForTesting(0);
  LatteVsync_VsyncTick();
  GX2::InitCount.store(0);
  const u64 t = LatteVsync_LastTickTime();
  g_clock += 5;
  // The clock has moved, so an unchanged tick time proves that the call returned before recording
  // anything.
  LatteVsync_VsyncTick();
  EXPECT_EQ(LatteVsync_LastTickTime(), t) << "nothing before GX2Init";
}

TEST_F(Vsync, RateSetters) {
  LatteVsync_SetCustomVsyncRate(60);
  // The timer runs at four times the vsync rate, 60 * 4 = 240, and interpolation multiplies it by
  // four again, giving 960.
  EXPECT_EQ(LatteVsync_GetTimerRate(), 240);
  LatteVsync_SetInterpolatedMode(true);
  EXPECT_EQ(LatteVsync_GetTimerRate(), 960);
  LatteVsync_SetInterpolatedMode(false);
  EXPECT_EQ(LatteVsync_GetTimerRate(), 240);
  LatteVsync_SetInterpolatedMode(true);
  // The reset drops the custom rate, but the running timer keeps its value until interpolation
  // ends; only then does the rate become -1, which selects the default period.
  LatteVsync_ResetVsyncRate();
  EXPECT_EQ(LatteVsync_GetTimerRate(), 960) << "kept while interpolating";
  LatteVsync_SetInterpolatedMode(false);
  EXPECT_EQ(LatteVsync_GetTimerRate(), -1);
  EXPECT_EQ(LatteVsync_GetVsyncPeriod(), 166333u);
  LatteVsync_SetTimerRate(100);
  EXPECT_EQ(LatteVsync_GetVsyncPeriod(), kFreq / 100);
}

TEST_F(Vsync, StatisticsLineAfter300Ticks) {
  testing::internal::CaptureStderr();
  for (int i = 0; i < 300; ++i) {
    // The limit for a late signal is 17.5 ms, so just the single 18 ms gap is counted.
    g_clock += i == 10 ? 180000 : 170000;  // 18 ms once, else 17 ms
    LatteVsync_VsyncTick();
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("vsync signals: 1 late (>17.5 ms) in the last 300, longest 18.0 ms"), std::string::npos) << log;
}

TEST_F(Vsync, HostVerticalBlankIsNotAvailable) {
  testing::internal::CaptureStderr();
  LatteVsync_StartHostVsync();
  LatteVsync_StartHostVsync();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(LatteVsync_IsHostVsyncActive());
  EXPECT_NE(log.find("Host vertical blank is not available"), std::string::npos);
}

// --- occlusion queries ---

class Occlusion : public ::testing::Test {
 protected:
  void SetUp() override {
    mem::reserve_guest_memory();
    g_renderer = &renderer;
    LatteOcclusion_Reset();
    // The fill pattern makes a result that was never written recognisable as 0xEEEEEEEEEEEEEEEE.
    for (u32 a : {kA, kB}) std::memset(mem::host_ptr(a), 0xEE, 64);
  }
  void TearDown() override {
    // Open queries belong to the renderer, so they are dropped while g_renderer still points to
    // it.
    LatteOcclusion_Reset();
    g_renderer = nullptr;
  }
  // The result is a 64-bit value in host order, 8 bytes into the query's memory.
  static u64 result(u32 a) {
    u64 v;
    std::memcpy(&v, mem::host_ptr(a + 8), 8);
    return v;
  }
  static constexpr u32 kA = 0x20310000, kB = 0x20310040;
  ks::test::RecordingRenderer renderer;
};

TEST_F(Occlusion, OverlappingQueriesShareSegments) {
  // Each begin or end of an overlapping query closes the running host query and starts the next,
  // and each host query takes the next scripted count. The first address covers 5 + 7 = 12, the
  // second 7 + 11 = 18.
  renderer.scripted_counts = {5, 7, 11};
  LatteOcclusion_Begin(kA);  // draw 1 -> 5
  LatteOcclusion_Begin(kB);  // draw 2 -> 7
  LatteOcclusion_End(kA);    // draw 3 -> 11
  LatteOcclusion_End(kB);
  ASSERT_EQ(renderer.queries.size(), 3u);
  LatteOcclusion_ProcessFinished();
  EXPECT_EQ(result(kA), 12u);
  EXPECT_EQ(result(kB), 18u);
  EXPECT_EQ(renderer.query_releases, 3u);
  EXPECT_EQ(LatteOcclusion_GuestQueryCount(), 0u);
  u64 c;
  EXPECT_TRUE(GX2::QueryGetOcclusionResult(kA, c));
  EXPECT_EQ(c, 12u);
}

TEST_F(Occlusion, NotReadyWaitsForTheNextDeadlineAndBlocksLaterOnes) {
  renderer.queries_ready = false;
  renderer.scripted_counts = {3};
  LatteOcclusion_Begin(kA);
  LatteOcclusion_End(kA);
  // The flag is taken when a host query is made, so the first one stays unfinished and the second
  // is ready from the start.
  renderer.queries_ready = true;
  LatteOcclusion_Begin(kB);
  LatteOcclusion_End(kB);
  LatteOcclusion_ProcessFinished();
  // The ready query must wait behind the unfinished one, since results are handed out in order.
  EXPECT_EQ(LatteOcclusion_HostQueryCount(), 2u);
  EXPECT_EQ(result(kB), 0xEEEEEEEEEEEEEEEEull);
  renderer.queries[0]->ready = true;
  LatteOcclusion_ProcessFinished();
  EXPECT_EQ(result(kA), 3u);
  // The script held a single count, so the second query reads 0.
  EXPECT_EQ(result(kB), 0u);
}

TEST_F(Occlusion, EveryEighthBeginCollectsFinishedQueries) {
  // Seven begins stay below the polling step, so finished queries pile up until the eighth begin
  // collects them.
  for (u32 i = 0; i < 7; ++i) {
    LatteOcclusion_Begin(kA + 0x100 * i);
    LatteOcclusion_End(kA + 0x100 * i);
  }
  EXPECT_EQ(renderer.finished_polls, 0u);
  EXPECT_EQ(LatteOcclusion_HostQueryCount(), 7u);
  LatteOcclusion_Begin(kB + 0x1000);
  EXPECT_EQ(renderer.finished_polls, 1u);
  EXPECT_EQ(LatteOcclusion_HostQueryCount(), 0u);
  LatteOcclusion_End(kB + 0x1000);
}

TEST_F(Occlusion, EndOfZeroChangesNothingAndAddressZeroIsNeverWritten) {
  // With no query open, this end must not create a host query.
  LatteOcclusion_End(0);
  EXPECT_TRUE(renderer.queries.empty());
  testing::internal::CaptureStderr();
  LatteOcclusion_Begin(0);
  LatteOcclusion_End(0);  // no sequence: the query stays open
  LatteOcclusion_Begin(kA);
  LatteOcclusion_End(kA);
  LatteOcclusion_WaitForAll();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(result(kA), 0u);
  EXPECT_EQ(renderer.query_waits, 1u);
}

TEST_F(Occlusion, ProcessorPacketsAndTheFlushWait) {
  renderer.queries_ready = false;
  renderer.scripted_counts = {9};
  // The GPU query's reset markers: the getter answers not ready until the result is written.
  for (u32 i = 0; i < 4; ++i) {
    std::memset(mem::host_ptr(kA + 8 * i), 0, 8);
    const u64 marker = 0x8000000000000000ull;
    std::memcpy(mem::host_ptr(kA + 32 + 8 * i), &marker, 8);
  }
  u64 c = 0;
  EXPECT_FALSE(GX2::QueryGetOcclusionResult(kA, c));
  // Three packets of two words each: begin, end, and one that makes the processor wait. The host
  // query is not ready by itself, so the result can only be there afterwards because of that wait.
  const u32 words[] = {0xC000FA00, kA, 0xC000FB00, kA, 0xC000EF00, 0};
  LatteCommands_ProcessHostWords(words, 6);
  EXPECT_TRUE(GX2::QueryGetOcclusionResult(kA, c));
  EXPECT_EQ(c, 9u);
}

// --- end of frame ---

TEST(FrameEnd, HistogramBuckets) {
  // Intervals use buckets of 2 ms, so 16.6 falls into number 8, and the last bucket takes anything
  // longer. Swap times use buckets of 1 ms, with negative times counted in the first and long ones
  // in the last.
  EXPECT_EQ(LatteFrame_IntervalBucket(16.6), 8u);
  EXPECT_EQ(LatteFrame_IntervalBucket(45.0), 15u);
  EXPECT_EQ(LatteFrame_SwapBucket(3.4), 3u);
  EXPECT_EQ(LatteFrame_SwapBucket(-2.0), 0u);
  EXPECT_EQ(LatteFrame_SwapBucket(40.0), 17u);
  u32 intervals[16] = {}, swaps[18] = {};
  intervals[8] = 299;
  intervals[15] = 1;
  swaps[2] = 300;
  // Empty buckets are left out. The 45 ms interval appears under 30-32 because the last bucket has
  // no upper end.
  EXPECT_EQ(LatteFrame_StatisticsLine(intervals, swaps, 45.04),
            "presents (ms): 16-18:299 30-32:1 longest 45.0; swap reached at ms after vsync: 2:300");
}

TEST(FrameEnd, PacingFollowsTheDecayingMaximum) {
  const double period = 1000.0 / 60.12;
  double maximum = 0, target = 0;
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(LatteFrame_PaceTarget(2.0, period, maximum, target));
  EXPECT_DOUBLE_EQ(maximum, 2.0);
  // The target is the maximum plus a margin of 0.3 ms.
  EXPECT_NEAR(target, 2.3, 1e-9);
  // A slower frame raises the maximum at once, while the way down is slow: from 9 to 2 in about
  // 1400 frames is 0.005 ms per frame.
  LatteFrame_PaceTarget(9.0, period, maximum, target);
  EXPECT_DOUBLE_EQ(maximum, 9.0);
  int frames = 0;
  while (maximum > 2.0 + 1e-9) {
    LatteFrame_PaceTarget(2.0, period, maximum, target);
    ++frames;
  }
  EXPECT_NEAR(frames, 1400, 1);
  LatteFrame_PaceTarget(period - 0.01, period, maximum, target);
  EXPECT_NEAR(target, period - 1.5, 1e-9) << "never later than 1.5 ms before the next vsync";
  // A frame longer than the period cannot be paced, which the return value reports.
  EXPECT_FALSE(LatteFrame_PaceTarget(period + 1, period, maximum, target));
}

TEST(FrameEnd, OutputRectangles) {
  // The image keeps its shape and is centred, with fractions cut off. 1280 x 720 in 1000 x 1000
  // gives a height of 562.5, so 562, and y = (1000 - 562) / 2 = 219; stretching fills the window
  // instead.
  struct Case {
    s32 iw, ih, W, H;
    bool stretch;
    s32 x, y, w, h;
  } cases[] = {
      {1280, 720, 1920, 1200, false, 0, 60, 1920, 1080},
      {1280, 720, 1000, 1000, false, 0, 219, 1000, 562},
      {1280, 720, 1000, 1000, true, 0, 0, 1000, 1000},
      {720, 1280, 1920, 1080, false, 656, 0, 607, 1080},
  };
  for (const Case& c : cases) {
    s32 x, y, w, h;
    LatteFrame_FitRect(c.iw, c.ih, c.W, c.H, c.stretch, x, y, w, h);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
}

TEST(FrameEnd, SrgbToLinear) {
  // Results are truncated, not rounded: 10 comes to about 0.77 and therefore gives 0.
  const std::pair<u8, u8> table[] = {{0, 0}, {10, 0}, {50, 8}, {128, 55}, {188, 128}, {255, 255}};
  for (auto [in, out] : table) EXPECT_EQ(SRGBComponentToLinear8(in), out) << int(in);
}

// Scan-out on the recording renderer with injected keys and window sizes.
bool g_tab = false, g_ctrl = false, g_overlay = false;
// The hook lambdas capture nothing, so the inputs they report have to live at namespace scope.
s32 g_aspect = 0;

class ScanOut : public ::testing::Test {
 protected:
  void SetUp() override {
    mem::reserve_guest_memory();
    LatteGpuRegisters_Clear();
    g_renderer = &renderer;
    g_finished_frames = 1;
    LatteFrame_ResetForTest();
    FrameBenchmarkHelper::SetCounterSource(test_clock, kFreq);
    LatteVsync_ResetForTest();
    // The hooks are one global object. Its earlier state is kept for TearDown, and the defaults
    // replace it before the test's own hooks go in.
    saved = LatteOverlay_Hooks();
    LatteOverlayHooks& h = LatteOverlay_Hooks();
    h = LatteOverlayHooks{};
    h.pixel_size = [](s32& w, s32& hh) { w = 1920, hh = 1080; };
    h.tab_down = [] { return g_tab; };
    h.left_ctrl_down = [] { return g_ctrl; };
    h.gamepad_overlay = [] { return g_overlay; };
    h.aspect_mode = [] { return g_aspect; };
    renderer.window_size[0][0] = 1920;
    renderer.window_size[0][1] = 1080;
    g_tab = g_ctrl = g_overlay = false;
    fill(kTv, 0x11223344);
    fill(kPad, 0x55667788);
    // The colour buffers exist as render targets before they are scanned out.
    for (u32 a : {kTv, kPad})
      ASSERT_TRUE(LatteTexture_CreateMapping(a, 0, 64, 64, 1, 64, 1, 0, 0, 1, 0, 1, 0x1A, LATTE_DIM_2D, LATTE_DIM_2D,
                                             false, true));
  }
  void TearDown() override {
    // Textures are unloaded while the renderer is still set, before the hooks and the pointer are
    // put back.
    LatteTexCache_UnloadAllTextures();
    LatteOverlay_Hooks() = saved;
    g_renderer = nullptr;
  }
  // 64 x 64 linear RGBA8 buffers.
  static void fill(u32 address, u32 rgba) {
    for (u32 i = 0; i < 64 * 64; ++i) mem::store_be<u32>(mem::host_ptr(address + 4 * i), rgba);
  }
  // Target 1 is the TV image and target 4 the GamePad image.
  static void copy(u32 address, u32 target) {
    LatteTargets_CopyColorBufferToScanBuffer(address, 64, 64, 0, 0x1A, 64, 1, 0, target);
  }
  u32 centre() const { return renderer.swap[0].Pixel(960, 540); }
  static constexpr u32 kTv = 0x20400000, kPad = 0x20410000;
  LatteOverlayHooks saved;
  ks::test::RecordingRenderer renderer;
};

TEST_F(ScanOut, TvImageIsLetterboxedAndPresented) {
  copy(kTv, 1);
  ASSERT_EQ(renderer.blits.size(), 1u);
  const auto& b = renderer.blits[0];
  // The square image is scaled to the window height, 1080 x 1080, which leaves (1920 - 1080) / 2 =
  // 420 on each side.
  EXPECT_EQ(b.x, 420);
  EXPECT_EQ(b.width, 1080);
  EXPECT_TRUE(b.clear);
  EXPECT_EQ(centre(), 0x11223344u);
  LatteFrame_Finish();
  EXPECT_EQ(g_finished_frames.load(), 2u);
  EXPECT_EQ(renderer.present_lines, std::vector<std::string>{"present 2 centre 11223344"});
}

TEST_F(ScanOut, TabKeysSwapAndPeek) {
  // Copies both images as one frame would; the centre pixel then tells which of them reached the
  // window.
  auto frame = [&] {
    copy(kTv, 1);
    copy(kPad, 4);
    return centre();
  };
  EXPECT_EQ(frame(), 0x11223344u);
  g_tab = true;  // peek while held
  EXPECT_EQ(frame(), 0x55667788u);
  g_tab = false;
  EXPECT_EQ(frame(), 0x11223344u);
  g_tab = g_ctrl = true;  // held across frames: toggles once
  EXPECT_EQ(frame(), 0x55667788u);
  EXPECT_EQ(frame(), 0x55667788u);
  g_tab = g_ctrl = false;
  EXPECT_EQ(frame(), 0x55667788u);
  g_tab = true;  // peeking while swapped shows the TV image
  EXPECT_EQ(frame(), 0x11223344u);
}

TEST_F(ScanOut, GamePadOverlayFollowsTheSecondCopy) {
  g_overlay = true;
  g_aspect = 1;
  copy(kPad, 4);
  copy(kTv, 1);
  ASSERT_EQ(renderer.blits.size(), 2u);
  const auto& o = renderer.blits[1];
  // The overlay takes 30 percent of the window, 576 x 324, and stands 32 pixels off the right and
  // bottom edges: 1920 - 576 - 32 = 1312 and 1080 - 324 - 32 = 724.
  EXPECT_EQ(o.x, 1312);
  EXPECT_EQ(o.y, 724);
  EXPECT_EQ(o.width, 576);
  EXPECT_EQ(o.height, 324);
  EXPECT_EQ(renderer.swap[0].Pixel(1500, 900), 0x55667788u);
  // SetUp does not reset this one, so the test has to put it back for those that follow.
  g_aspect = 0;
}

TEST_F(ScanOut, ScreenshotHandOff) {
  std::atomic<int> first{0}, second{0};
  std::atomic<bool> done{false};
  std::vector<u8> got;
  renderer.RequestScreenshot([&](const std::vector<u8>&, s32, s32, bool) {
    ++first;
    return std::nullopt;
  });
  // A later request replaces the one still waiting, so the first callback is never called.
  renderer.RequestScreenshot([&](const std::vector<u8>& rgb, s32 w, s32 h, bool main) -> std::optional<std::string> {
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    EXPECT_TRUE(main);
    // Three bytes per pixel in rows of 1920: this picks the centre pixel, without alpha.
    got.assign(rgb.begin() + 3 * (540 * 1920 + 960), rgb.begin() + 3 * (540 * 1920 + 960) + 3);
    ++second;
    // Set last, because the waiting loop lets the test read the other results as soon as it sees
    // this flag.
    done = true;
    return std::nullopt;
  });
  copy(kTv, 1);
  while (!done) std::this_thread::yield();
  EXPECT_EQ(first.load(), 0);
  EXPECT_EQ(second.load(), 1);
  EXPECT_EQ(got, (std::vector<u8>{0x11, 0x22, 0x33}));
  copy(kTv, 1);  // no request: no capture
  EXPECT_EQ(renderer.captures, 1u);
  // A throwing callback is logged; nothing else happens.
  std::atomic<bool> thrown{false};
  // The flag is set before the throw so that the loop below can end. It is captured by reference,
  // and the wait keeps it alive until the callback has used it.
  renderer.RequestScreenshot([&](const std::vector<u8>&, s32, s32, bool) -> std::optional<std::string> {
    thrown = true;
    throw std::runtime_error("disk full");
  });
  copy(kTv, 1);
  while (!thrown) std::this_thread::yield();
}

TEST_F(ScanOut, OverlayNeedsAWindowWithASize) {
  renderer.Initialize();
  EXPECT_TRUE(renderer.BeginOverlay(true));
  EXPECT_FALSE(renderer.BeginOverlay(false)) << "no GamePad view";
  // A window without a size has nothing to draw on, even though the renderer is initialised.
  LatteOverlay_Hooks().pixel_size = [](s32& w, s32& h) { w = 0, h = 0; };
  EXPECT_FALSE(renderer.BeginOverlay(true)) << "minimised";
  renderer.Shutdown();
}

TEST_F(ScanOut, PresentLineEvery300Frames) {
  testing::internal::CaptureStderr();
  for (int i = 0; i < 300; ++i) {
    // 16.6 ms per frame puts 299 intervals into 16-18. The first frame has no predecessor and is
    // counted under 0-2.
    g_clock += 166000;
    LatteFrame_Finish();
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("presents (ms): 0-2:1 16-18:299 longest 16.6; swap reached at ms after vsync:"), std::string::npos)
      << log;
  EXPECT_EQ(renderer.present_lines.size(), 300u);
}
}  // namespace
