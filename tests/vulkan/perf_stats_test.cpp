// The statistics ring with a clock the test moves.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/tick_count.h"
#include "settings/apply_settings.h"
#include "settings/overlay_stats.h"
#include "vulkan/perf_stats.h"

namespace {
// Time stands still unless a test changes this, so the intervals are exact.
u32 g_now = 0;
u32 fake_tick() { return g_now; }
u64 fake_cycles() { return 1234; }

class VulkanPerfStats : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 0;
    ks::video::overlay_position = 1;  // the statistics are only kept while their window is on
    PerfStats_SetClocks(&fake_tick, &fake_cycles);
    // Values no report here produces, so the zeros expected after the first report must have been
    // written by it.
    Overlay_UpdateStats(-1, 99, 99);
  }
  // The fake clocks are taken out again, since the statistics object is global and outlives the
  // test.
  void TearDown() override { PerfStats_SetClocks(nullptr, nullptr); }
  static PerfStats& s() { return g_perfStats; }
};

// The counted 30 frames and 300 draws are left out of the first report, because no start time
// exists yet to measure them against.
TEST_F(VulkanPerfStats, FirstReportIsZerosAndRollsAtOnce) {
  g_now = 7000;
  s().Current().frames = 30;
  s().Current().draws = 300;
  PerfStats_FrameEnd();
  EXPECT_EQ(s().current, 1);
  EXPECT_EQ(s().Current().startTick, 7000u);
  EXPECT_EQ(s().Current().startCycles, 1234u);
  EXPECT_EQ(Overlay_GetStats().fps, 0.0);
  EXPECT_EQ(Overlay_GetStats().draw_calls, 0);
  EXPECT_EQ(Overlay_GetStats().fast_draw_calls, 0);
}

TEST_F(VulkanPerfStats, FrameEndsEvery200msRollOnEveryFifthCall) {
  g_now = 5000;
  PerfStats_FrameEnd();  // the first, immediate roll
  std::vector<int> rolls;
  // A roll needs 1000 ms since the current slot started, which is five steps of 200 ms.
  for (int call = 1; call <= 15; ++call) {
    g_now += 200;
    const s32 before = s().current;
    PerfStats_FrameEnd();
    if (s().current != before) rolls.push_back(call);
  }
  EXPECT_EQ(rolls, (std::vector<int>{5, 10, 15}));
}

TEST_F(VulkanPerfStats, FrameRateOverTwoSlotsAndDrawsOverFive) {
  g_now = 1;  // a non-zero start: this is not the first report
  for (auto& slot : s().slots) slot = {};
  s().current = 2;
  // Slot 1 is the previous one and slot 2 the current. Their 57 + 60 frames over 2000 ms give 58.5
  // per second.
  s().slots[1] = {0, 1000, 57, 570, 100, 5700};
  s().slots[2] = {0, 2000, 60, 600, 20, 6000};
  // Outside the two slots used for the rate, with draws but no frames: it lifts the draws to 2340,
  // and 2340 / 117 is 20 per frame.
  s().slots[0] = {0, 100, 0, 1170, 0, 0};
  g_now = 3000;  // previous slot started 2000 ms before the roll
  PerfStats_FrameEnd();
  EXPECT_DOUBLE_EQ(Overlay_GetStats().fps, 58.5);
  EXPECT_EQ(Overlay_GetStats().draw_calls, (570 + 600 + 1170) / 117);
  EXPECT_EQ(Overlay_GetStats().fast_draw_calls, 120 / 117);
  EXPECT_EQ(s().indexUploadPerFrame, 11700u / 117);
  EXPECT_EQ(s().current, 3);
  EXPECT_EQ(s().Current().frames, 0u);
}

// The previous slot was never started. Measuring from its zero tick would spread 60 frames over
// 5001000 ms and report about 0.01 instead of 60.
TEST_F(VulkanPerfStats, SecondReportCountsOnlyTheSlotThatWasStarted) {
  g_now = 5000000;  // far from the clock's zero, as after a long uptime
  PerfStats_FrameEnd();
  s().Current().frames = 60;
  g_now += 1000;
  PerfStats_FrameEnd();
  EXPECT_DOUBLE_EQ(Overlay_GetStats().fps, 60.0);
  EXPECT_EQ(Overlay_GetStats().draw_calls, 0);
}

TEST_F(VulkanPerfStats, NoFramesDividesByOne) {
  s().slots[0].startTick = 10;
  // With slot 0 current, the ring wraps and slot 4 is the previous one, so the time measured is
  // 2005 - 5 = 2000 ms.
  s().slots[4].startTick = 5;
  s().slots[0].draws = 40;
  s().slots[0].indexUploadBytes = 4096;
  g_now = 2005;
  PerfStats_FrameEnd();
  // Zero frames count as one, which gives 0.5 per second and leaves the draws and bytes undivided.
  EXPECT_DOUBLE_EQ(Overlay_GetStats().fps, 1000.0 / 2000.0);
  EXPECT_EQ(Overlay_GetStats().draw_calls, 40);
  EXPECT_EQ(s().indexUploadPerFrame, 4096u);
}

TEST_F(VulkanPerfStats, FrameTimesMoveToTheLastFrameAndCountersReset) {
  s().frameTime[3] = 77;
  s().barriersThisFrame = 5;
  s().renderPassesThisFrame = 6;
  PerfStats_FrameEnd();
  EXPECT_EQ(s().lastFrameTime[3], 77u);
  EXPECT_EQ(s().frameTime[3], 0u);
  // The barrier and render pass counters have their own reset, separate from the frame end.
  PerfStats_ResetFrameCounters();
  EXPECT_EQ(s().barriersThisFrame.load(), 0u);
  EXPECT_EQ(s().renderPassesThisFrame.load(), 0u);
}
}  // namespace

namespace {
TEST(TickCount, IsMonotonicMilliseconds) {
  const u32 a = ks::platform::tick_count_ms();
  std::this_thread::sleep_for(std::chrono::milliseconds(25));
  const u32 b = ks::platform::tick_count_ms();
  // Unsigned subtraction stays right when the 32-bit tick count wraps between the readings.
  EXPECT_GE(b - a, 25u);
  // A clock that ran backwards would give a huge unsigned difference, and one counting nanoseconds
  // at least 25000000; both exceed this hour.
  EXPECT_LT(b - a, 60u * 60 * 1000);
}
}  // namespace
