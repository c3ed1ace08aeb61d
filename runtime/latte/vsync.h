// The emulated vertical blank: the GPU thread polls a deadline in performance-counter ticks
// (default period 1/60.12 s); each tick turns at most one pending swap into a flip every
// swap interval and raises the GX2 flip and vsync events. The high frame-rate mode raises
// the rate through the setters, which run on game threads.
#pragma once
#include <atomic>

#include "base/types.h"

extern std::atomic<s32> LatteVsync_StoredRate;
extern std::atomic<bool> LatteVsync_CustomRateActive;
extern std::atomic<bool> LatteVsync_InterpolatedMode;

u64 LatteVsync_GetVsyncPeriod();
void LatteVsync_SetTimerRate(s32 rate);
void LatteVsync_ResetTimerRate();
// The custom timer rate in Hz, -1 when none.
s32 LatteVsync_GetTimerRate();
void LatteVsync_Init();
// The command processor's hook.
void LatteVsync_Update();
void LatteVsync_VsyncTick();
// Counter value of the latest tick, 0 before the first.
u64 LatteVsync_LastTickTime();
void LatteVsync_StartHostVsync();
bool LatteVsync_IsHostVsyncActive();
void LatteVsync_HostVsyncCallback();
void LatteVsync_SetCustomVsyncRate(s32 framesPerSecond);
void LatteVsync_ResetVsyncRate();
void LatteVsync_SetInterpolatedMode(bool on);

// The host display's vertical-blank thread; false when the host has none.
bool VsyncDriver_Start(void (*callback)());

// For tests: forgets the deadline, counters and statistics.
void LatteVsync_ResetForTest();
