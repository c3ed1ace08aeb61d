/*
 * Accumulates counter ticks per named timer and logs the averages at every hundredth counted
 * frame. StartTimer stamps a record, StopTimer adds the time since that stamp, and FrameEnd
 * reports and zeroes the sums.
 */
#include "host/frame_benchmark.h"

#include <chrono>
#include <map>
#include <string>

#include "host/lib_support.h"

namespace {
u64 steady_nanoseconds() {
  return u64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
                 .count());
}

// Timers belong to the GPU thread; nothing here is locked.
struct BenchmarkState {
  FrameBenchmarkHelper::CounterSource counter = steady_nanoseconds;
  // Must match the counter: the default one counts nanoseconds, so a second is 10^9 ticks.
  u64 frequency = 1'000'000'000;
  std::map<std::string, FrameBenchmarkHelper::Timer, std::less<>> timers;
  u32 frame_count = 0;
};
BenchmarkState g_state;

constexpr u32 kReportEvery = 100;
}  // namespace

u64& FrameBenchmarkHelper::QueryCounter(u64& value) {
  value = g_state.counter();
  return value;
}

u64 FrameBenchmarkHelper::CounterFrequency() { return g_state.frequency; }

FrameBenchmarkHelper::Timer& FrameBenchmarkHelper::StartTimer(std::string_view name) {
  auto it = g_state.timers.find(name);
  // Map nodes do not move when others are added, so references handed out earlier stay valid.
  if (it == g_state.timers.end()) it = g_state.timers.emplace(std::string(name), Timer{0, 0}).first;
  QueryCounter(it->second.start);
  return it->second;
}

u64 FrameBenchmarkHelper::StopTimer(Timer& timer) {
  u64 now;
  QueryCounter(now);
  const u64 elapsed = now - timer.start;
  timer.ticks += elapsed;
  return elapsed;
}

void FrameBenchmarkHelper::FrameEnd() {
  // Frames before the first timer exists are not counted.
  if (g_state.timers.empty()) return;
  if (++g_state.frame_count != kReportEvery) return;
  g_state.frame_count = 0;
  lib_bridge::log_typed(0, "FrameBenchmarkHelper results (avg over last 100 frames):");
  for (auto& [name, timer] : g_state.timers) {
    // 50,000,000 ticks at 10^9 per second are 50 ms, or 0.5 ms for each of 100 frames.
    const double ms =
        double(timer.ticks) / double(g_state.frequency) * 1000.0 / double(kReportEvery);
    timer.ticks = 0;
    lib_bridge::log_formatted(0, "  {}: {:.4f} ms/frame", name, ms);
  }
}

// Stamps and sums already taken are not converted, so switch before starting timers.
void FrameBenchmarkHelper::SetCounterSource(CounterSource source, u64 frequency) {
  g_state.counter = source;
  g_state.frequency = frequency;
}
