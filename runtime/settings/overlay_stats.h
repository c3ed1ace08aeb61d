// The figures the statistics overlay shows: written once a second on the GPU thread and
// sized for the machine's processors when the renderer starts.
#pragma once
#include <functional>

#include "base/types.h"
#include "host/cpu_features.h"

struct OverlayStats {
  double fps = 0;
  s32 draw_calls = 0;
  s32 fast_draw_calls = 0;
  float cpu_percent = 0;
  s32 ram_mb = 0;
  s32 vram_used_mb = 0;
  s32 vram_total_mb = 0;
  s32 processor_count = 1;  // until Overlay_InitCpuStats
  CpuTimes last_process_sample;
};

// Once, on the main thread, before the GPU thread starts.
void Overlay_InitCpuStats();
const OverlayStats& Overlay_GetStats();
// Once a second from the GPU thread's frame statistics; while the statistics window is off
// (position 0) nothing is stored or sampled.
void Overlay_UpdateStats(double fps, u32 drawCalls, u32 fastDrawCalls);

// Where the samples come from: the renderer's video memory (both -1 when unknown, the
// default), the process's CPU times and its working set. Tests replace them.
struct OverlaySampler {
  std::function<void(int& used_mb, int& budget_mb)> video_memory;
  std::function<CpuTimes()> process_times;
  std::function<u64()> working_set;
};
OverlaySampler& Overlay_Sampler();
