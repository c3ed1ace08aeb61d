// The frame statistics: a five-slot ring of frame, draw and index-upload counts advanced by
// the GPU thread; once a second the frame end turns it into the overlay's averages (the
// frame rate over the last two slots, the draw figures over all five).
#pragma once
#include <atomic>

#include "base/types.h"

struct PerfStatsSlot {
  u64 startCycles;
  u32 startTick;
  u32 frames;
  u32 draws;
  u32 fastDraws;
  u64 indexUploadBytes;
};

struct PerfStats {
  static constexpr int kTimeCounters = 11;
  PerfStatsSlot slots[5] = {};
  s32 current = 0;
  u64 frameTime[kTimeCounters] = {};      // time-stamp cycles of the frame being made
  u64 lastFrameTime[kTimeCounters] = {};  // the same of the previous frame
  u32 indexUploadPerFrame = 0;
  std::atomic<u32> barriersThisFrame{0};
  std::atomic<u32> renderPassesThisFrame{0};

  PerfStatsSlot& Current() { return slots[current]; }
};

extern PerfStats g_perfStats;

// At every frame end, before the frame is paced and presented.
void PerfStats_FrameEnd();
void PerfStats_ResetFrameCounters();

// Tests only: other clocks in place of the tick count and the guest core cycles (null:
// the real ones); also clears the ring.
void PerfStats_SetClocks(u32 (*tick)(), u64 (*cycles)());
