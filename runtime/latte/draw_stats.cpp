#include "latte/draw_stats.h"

#include "latte/gpu_registers.h"

namespace {
struct DrawStatsState {
  LatteDrawStats current{};
  LatteDrawStats previous{};
};
DrawStatsState& ds() {
  static DrawStatsState s;
  return s;
}
}  // namespace

LatteDrawStats& LatteDrawStats_Current() {
  DrawStatsState& s = ds();
  if (s.current.frame != g_latte_registers.frameNumber) {
    s.previous = s.current;
    s.current = LatteDrawStats{g_latte_registers.frameNumber, 0, 0, 0};
  }
  return s.current;
}

LatteDrawStats LatteDrawStats_Previous() {
  LatteDrawStats_Current();
  return ds().previous;
}
