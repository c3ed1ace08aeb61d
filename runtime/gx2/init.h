// GX2 start and stop, the swap-state record (swap count, flip count, swap interval), the
// swap-interval, status and timing queries, the output settings and GX2Invalidate.
#pragma once
#include <atomic>

#include "base/types.h"

namespace GX2 {
// Non-zero while GX2 is initialised; the GPU thread waits for it before reading the ring.
extern std::atomic<u32> InitCount;
extern u32 MainCoreId;
extern u8 TvSrgb, DrcSrgb;

// Big-endian swap count, big-endian flip count, host-order swap interval; null before the
// first GX2Init.
u32 SwapStateAddress();
// Tests: a swap-state record of their own (0: none).
void SetSwapStateForTesting(u32 address);

// What GX2 asks of the GPU core, which builds on GX2 and installs these when its thread
// starts (tests install them directly). Null entries are skipped.
struct GpuCoreHooks {
  // Game threads' CPU-side buffer changes, for the buffer cache.
  void (*notify_flushed_range)(u32 address, u32 size) = nullptr;
  // Frames the GPU has finished.
  u32 (*frame_number)() = nullptr;
};
GpuCoreHooks& GpuHooks();
void NotifyFlushedRange(u32 address, u32 size);

void Init(const void* attributes);
void Shutdown();
void SetSwapIntervalDirect(u32 interval);
void Invalidate(u32 mode, u32 address, u32 size);

void RegisterInitExports();
// The swap, timing and output exports the module registers among its direct ones.
void RegisterFrameControlExports();
}  // namespace GX2
