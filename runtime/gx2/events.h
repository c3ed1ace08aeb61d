// GX2 events, fences, timestamps and waits: the vsync, flip and timestamp events that wake
// waiting guest threads or run the game's callbacks on the "GX2 event callback" thread, and
// the fence, user-timestamp and semaphore packets the GPU itself waits on or signals.
#pragma once
#include "base/types.h"

namespace GX2 {
enum GX2EventType : u32 { EVENT_TIMESTAMP_TOP = 0, EVENT_TIMESTAMP_BOTTOM = 1, EVENT_VSYNC = 2, EVENT_FLIP = 3 };

void GX2NotifyEvent(u32 type);        // takes the scheduler lock
void GX2NotifyEventLocked(u32 type);  // scheduler lock held
void GX2SetVsyncEventRate(u32 rate);
bool VsyncRateAccept();
void StartEventCallbackThread();
bool WaitForGpuIdle();
// GX2WaitForFlip: until the next flip while a swap is pending; false for a caller that is no
// guest thread.
bool WaitForFlip();
// Swap and flip counts the flip wait compares; set by GX2Init (null before).
void SetSwapCountSource(const void* swap_state);

void RegisterEventExports();
// GX2SetSemaphore, registered among the module's direct exports.
void RegisterSemaphoreExport();
}  // namespace GX2
