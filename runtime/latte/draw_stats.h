// Per-frame draw statistics of the GPU thread: draws executed, draws that continued a
// sequence (the fast path), and the bytes of index data converted.
#pragma once
#include "base/types.h"

struct LatteDrawStats {
  u64 frame;
  u32 drawCalls;
  u32 fastDrawCalls;
  u64 indexDataBytes;
};

// The current frame's slot; the counters start again when the frame number moves on.
LatteDrawStats& LatteDrawStats_Current();
