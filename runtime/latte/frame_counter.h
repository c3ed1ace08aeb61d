// The GPU's count of finished frames: one per end-of-frame packet the GPU thread processes.
// Scripts, captures, mods and tools count frames in it.
#pragma once
#include <atomic>

#include "base/types.h"

// Written by the GPU thread alone; read from any thread (a reader may see the last frame's).
extern std::atomic<u32> g_finished_frames;
