// Named per-frame timers for measuring host code on the GPU thread: every 100th frame the
// average cost of each timer is logged and the timers start again. Also the
// performance-counter accessors the GPU core times itself with.
#pragma once
#include <string_view>

#include "base/types.h"

class FrameBenchmarkHelper {
 public:
  struct Timer {
    u64 ticks;  // accumulated since the last report
    u64 start;
  };

  static u64& QueryCounter(u64& value);
  static u64 CounterFrequency();
  // The record stays valid for the life of the process.
  static Timer& StartTimer(std::string_view name);
  static u64 StopTimer(Timer& timer);
  static void FrameEnd();

  // Tests only: a counter of their own, with its frequency.
  using CounterSource = u64 (*)();
  static void SetCounterSource(CounterSource source, u64 frequency);
};
