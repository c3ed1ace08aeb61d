#include "vulkan/perf_stats.h"

#include "bridge/services.h"
#include "platform/tick_count.h"
#include "settings/overlay_stats.h"

PerfStats g_perfStats;

namespace {
struct Clocks {
  u32 (*tick)() = &ks::platform::tick_count_ms;
  u64 (*cycles)() = &lib_bridge::core_cycles;
} g_clocks;
}  // namespace

void PerfStats_SetClocks(u32 (*tick)(), u64 (*cycles)()) {
  g_clocks.tick = tick ? tick : &ks::platform::tick_count_ms;
  g_clocks.cycles = cycles ? cycles : &lib_bridge::core_cycles;
  for (auto& slot : g_perfStats.slots) slot = {};
  g_perfStats.current = 0;
  g_perfStats.indexUploadPerFrame = 0;
}

void PerfStats_FrameEnd() {
  PerfStats& s = g_perfStats;
  for (int i = 0; i < PerfStats::kTimeCounters; ++i) {
    s.lastFrameTime[i] = s.frameTime[i];
    s.frameTime[i] = 0;
  }
  const u32 now = g_clocks.tick();
  if (now - s.Current().startTick < 1000) return;

  const u32 t = g_clocks.tick();
  u64 frames = 0, draws = 0, fastDraws = 0, indexBytes = 0;
  for (const auto& slot : s.slots) {
    frames += slot.frames;
    draws += slot.draws;
    fastDraws += slot.fastDraws;
    indexBytes += slot.indexUploadBytes;
  }
  if (frames == 0) frames = 1;
  s.indexUploadPerFrame = static_cast<u32>(indexBytes / frames);

  const PerfStatsSlot& p = s.slots[(s.current + 4) % 5];
  const PerfStatsSlot c = s.Current();
  const u32 s0 = c.startTick;
  // Slot 0 is never started before the first roll: on the second report the span would run
  // from the clock's zero, so the current slot alone counts then.
  const bool previousStarted = p.startTick != 0;
  const u32 previousStart = previousStarted ? p.startTick : c.startTick;
  const u32 recentFrames = (previousStarted ? p.frames : 0) + c.frames;

  const s32 n = (s.current + 1) % 5;
  s.slots[n] = {};
  s.slots[n].startCycles = g_clocks.cycles();
  s.current = n;
  s.slots[n].startTick = g_clocks.tick();

  double fps = 0;
  u32 drawsPerFrame = 0, fastPerFrame = 0;
  if (s0 != 0) {
    // The previous slot started before t, so the span is at least the 1000 ms of the roll.
    fps = (recentFrames == 0 ? 1 : recentFrames) * 1000.0 / static_cast<double>(t - previousStart);
    drawsPerFrame = static_cast<u32>(draws / frames);
    fastPerFrame = static_cast<u32>(fastDraws / frames);
  }
  Overlay_UpdateStats(fps, drawsPerFrame, fastPerFrame);
}

void PerfStats_ResetFrameCounters() {
  g_perfStats.barriersThisFrame.exchange(0);
  g_perfStats.renderPassesThisFrame.exchange(0);
}
