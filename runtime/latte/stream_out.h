// The stream-out ring: draws with stream-out write into slices of a renderer-owned 8 MiB
// ring instead of guest memory; after the draw each slice is copied into the buffer cache
// at its stream-out buffer's guest address and the buffer's write-offset register advances
// as the hardware's would. GPU thread only.
#pragma once
#include "base/types.h"

inline constexpr u32 kStreamOutRingSize = 0x800000;

u32 LatteXfb_GetRingBufferSize();
void LatteXfb_ResetRing();
// Size rounded up to 256 bytes; a slice that would end past the ring starts at 0.
u32 LatteXfb_AllocateRingSpace(u32 size);
void LatteXfb_BeginDrawcall(u32 vertexCount, u32 instanceCount);
void LatteXfb_EndDrawcall(bool flag);
// For tests: the write cursor.
u32 LatteXfb_RingCursor();
