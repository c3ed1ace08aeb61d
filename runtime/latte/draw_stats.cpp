/*
 * Keeps a single statistics slot with no end-of-frame step: the first access after the
 * finished-frame count has moved clears the counters and stamps the new frame.
 */
#include "latte/draw_stats.h"

#include "latte/frame_counter.h"
#include "latte/gpu_registers.h"

namespace {
struct DrawStatsState {
  LatteDrawStats current{};
};
DrawStatsState& ds() {
  static DrawStatsState s;
  return s;
}
}  // namespace

LatteDrawStats& LatteDrawStats_Current() {
  DrawStatsState& s = ds();
  if (s.current.frame != static_cast<u64>(g_finished_frames.load(std::memory_order_relaxed))) {
    s.current = LatteDrawStats{static_cast<u64>(g_finished_frames.load(std::memory_order_relaxed)), 0, 0, 0};
  }
  return s.current;
}

