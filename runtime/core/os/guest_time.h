// Guest time and the host threads that drive the emulated cores. The console's timer runs at
// 62,156,250 ticks per second and its calendar counts from 2000-01-01 in local time. Three
// host threads "Espresso core {}" run the scheduler loops; the "Kestrel timer" thread ends
// timed-out waits, runs the timer callbacks, asks cores to reschedule and wakes idle cores
// that have a ready thread every millisecond.
#pragma once
#include <ctime>
#include <functional>

#include "base/types.h"

namespace ks::os {
inline constexpr u64 kTicksPerSecond = 62'156'250;
inline constexpr s64 kSecondsFrom1970To2000 = 946'684'800;

// Host steady-clock time in nanoseconds: the clock of every deadline.
u64 host_ns();
u64 guest_ticks();  // since init_time
u64 guest_time();   // time base + guest_ticks: ticks since 2000-01-01 local time

// Host nanoseconds to ticks without overflow or loss of whole-second rounding.
constexpr u64 ns_to_ticks(u64 ns) {
  return ns / 1'000'000'000 * kTicksPerSecond + ns % 1'000'000'000 * kTicksPerSecond / 1'000'000'000;
}
// Saturates: a time-out too long for the clock lasts for ever instead of wrapping to "now".
constexpr u64 ticks_to_ns(u64 ticks) {
  const unsigned __int128 ns = static_cast<unsigned __int128>(ticks) * 1'000'000'000 / kTicksPerSecond;
  return ns > ~u64(0) ? ~u64(0) : static_cast<u64>(ns);
}

// Start registers for new threads, start time, time base and the cores' wake events.
void init_time(u32 r13, u32 r2);
// Starts the three core threads and the timer thread; returns at once.
void start_cores();
[[noreturn]] void core_thread_main(u32 core);
[[noreturn]] void timer_thread_main();

using TimerCallback = std::function<void(u64 now_ns)>;
// Called every millisecond by the timer thread with the scheduler lock held, after timed-out
// waits have ended. Takes the lock itself; callbacks are never removed.
void add_timer_callback(TimerCallback callback);

// Tests replace the host clock and the calendar (UTC seconds since 1970).
void set_clock_for_testing(u64 (*host_ns)(), s64 (*calendar_seconds)());
}  // namespace ks::os
