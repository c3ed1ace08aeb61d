// Scan buffers, swaps and flips: the copy of a colour buffer to the TV or GamePad scan
// buffer, GX2SwapScanBuffers with its limit on pending flips, the scan-buffer sizes and the
// GamePad exports that only trace.
#pragma once
#include <atomic>

#include "base/types.h"

namespace GX2 {
// Guest ticks of the latest GX2SwapScanBuffers.
extern std::atomic<u64> LastSwapTime;

void SwapScanBuffers();
// Size in bytes of the scan buffers of one output; fatal for a TV render mode above 5.
u32 CalcScanBufferSize(bool tv, u32 mode, u32 format, u32 bufferingMode);
// Counted GX2SwapScanBuffers calls and the pending-flip limit, for tests.
u32 SwapCallCount();

void RegisterScanBufferExports();
}  // namespace GX2
