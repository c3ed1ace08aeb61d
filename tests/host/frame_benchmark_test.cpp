/*
 * Checks the frame timers in two ways. The report tests run the support driver as a child process
 * for a given number of frames and read the report from its stderr, so each run starts with fresh
 * timers. The record test calls FrameBenchmarkHelper directly with a counter it sets by hand,
 * which makes the tick counts exact.
 */
#include "host/frame_benchmark.h"

#include <gtest/gtest.h>

#include "driver_run.h"

namespace {
using ks::test::count_of;
using ks::test::run_support_driver;
using ks::test::TempDir;

constexpr const char* kHeader = "[lib] FrameBenchmarkHelper results (avg over last 100 frames):";

TEST(FrameBenchmark, NothingWrittenWithoutTimers) {
  TempDir dir;
  auto r = run_support_driver(dir, {"bench_idle"});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
}

TEST(FrameBenchmark, ReportsEveryHundredthFrame) {
  const std::pair<int, size_t> cases[] = {{99, 0}, {100, 1}, {199, 1}, {200, 2}};
  for (const auto& [frames, reports] : cases) {
    TempDir dir;
    auto r = run_support_driver(dir, {"bench", std::to_string(frames)});
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(count_of(r.err, kHeader), reports) << frames << " frames";
    // The driver's frames use three timers, Alpha, alpha and beta, and each has one line in a
    // report.
    EXPECT_EQ(count_of(r.err, " ms/frame"), reports * 3) << frames << " frames";
  }
}

TEST(FrameBenchmark, AveragesInNameOrderAndRestartsAfterEachReport) {
  TempDir dir;
  auto r = run_support_driver(dir, {"bench", "200"});
  ASSERT_EQ(r.exit_code, 0);
  // Byte order puts "Alpha" before "alpha" before "beta". The second report covers only
  // the second hundred frames, so it repeats the first.
  const std::vector<std::string> report = {
      kHeader, "[lib]   Alpha: 1.0000 ms/frame", "[lib]   alpha: 0.2500 ms/frame",
      "[lib]   beta: 2.5000 ms/frame"};
  std::vector<std::string> expected = report;
  expected.insert(expected.end(), report.begin(), report.end());
  EXPECT_EQ(ks::test::log_texts(r.err), expected);
}

u64 g_now = 0;
u64 fake_counter() { return g_now; }

TEST(FrameBenchmark, TimerRecordsAccumulateAndStayPut) {
  // The source is static state of the helper and is not put back at the end, so later tests in
  // this process would also read g_now.
  FrameBenchmarkHelper::SetCounterSource(fake_counter, 1000);
  g_now = 50;
  auto& a = FrameBenchmarkHelper::StartTimer("shader");
  g_now = 80;
  EXPECT_EQ(FrameBenchmarkHelper::StopTimer(a), 30u);
  FrameBenchmarkHelper::StartTimer("other");
  // Starting "other" in between must not move the "shader" record, since callers keep the
  // reference. The second run goes from 80 to 85 and adds 5 to the earlier 30.
  auto& again = FrameBenchmarkHelper::StartTimer("shader");
  EXPECT_EQ(&again, &a);
  g_now = 85;
  EXPECT_EQ(FrameBenchmarkHelper::StopTimer(a), 5u);
  EXPECT_EQ(a.ticks, 35u);
  EXPECT_EQ(FrameBenchmarkHelper::CounterFrequency(), 1000u);
  u64 v = 0;
  EXPECT_EQ(&FrameBenchmarkHelper::QueryCounter(v), &v);
  EXPECT_EQ(v, 85u);
}
}  // namespace
