/*
 * Keeps one set of statistics that Overlay_UpdateStats refreshes through replaceable sampler
 * functions, with the CPU load measured from the process times the previous sampling stored.
 */
#include "settings/overlay_stats.h"

#include "settings/apply_settings.h"

namespace {
OverlayStats g_stats;
}  // namespace

OverlaySampler& Overlay_Sampler() {
  static OverlaySampler s{
      [](int& used, int& budget) { used = budget = -1; },
      [] {
        CpuTimes t;
        t.SampleProcess();
        return t;
      },
      [] { return ProcessWorkingSet(); },
  };
  return s;
}

void Overlay_InitCpuStats() { g_stats.processor_count = static_cast<s32>(HardwareThreadCount()); }

const OverlayStats& Overlay_GetStats() { return g_stats; }

void Overlay_UpdateStats(double fps, u32 drawCalls, u32 fastDrawCalls) {
  if (ks::video::overlay_position == 0) return;
  g_stats.fps = fps;
  g_stats.draw_calls = static_cast<s32>(drawCalls);
  g_stats.fast_draw_calls = static_cast<s32>(fastDrawCalls);
  auto& sampler = Overlay_Sampler();
  const CpuTimes now = sampler.process_times();
  // The load is spread over the processors: 2.0 on 8 processors gives 25 percent.
  g_stats.cpu_percent =
      static_cast<float>(CpuTimes::LoadBetween(g_stats.last_process_sample, now) / g_stats.processor_count * 100.0);
  // Stored only after the load is computed, because it is the start of the next interval.
  g_stats.last_process_sample = now;
  // Decimal megabytes, rounded down: 512,900,000 bytes gives 512.
  g_stats.ram_mb = static_cast<s32>(sampler.working_set() / 1000000);
  sampler.video_memory(g_stats.vram_used_mb, g_stats.vram_total_mb);
}
