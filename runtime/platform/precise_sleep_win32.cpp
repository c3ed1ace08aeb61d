#include <windows.h>
#include <immintrin.h>
#include <timeapi.h>

#include "platform/precise_sleep.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace ks::platform {
// A high-resolution waitable timer where the system has one (Windows 10 1803), else Sleep,
// which waits a whole scheduler tick.
void sleep_one_millisecond() {
  thread_local HANDLE timer =
      CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  if (!timer) {
    Sleep(1);
    return;
  }
  LARGE_INTEGER due;
  due.QuadPart = -10000;  // 1 ms, relative, in 100 ns units
  if (!SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
    Sleep(1);
    return;
  }
  WaitForSingleObject(timer, INFINITE);
}
void spin_pause() { _mm_pause(); }

void use_millisecond_timer() {
  // Once per process; the system restores the period when the process ends.
  static const bool done = timeBeginPeriod(1) == TIMERR_NOERROR;
  (void)done;
}
}  // namespace ks::platform
