// Alarms: one-shot and periodic timed callbacks. Each alarm's schedule is a host shadow found
// by the guest OSAlarm address; a hook of the scheduler's 1 ms timer queues the alarms that
// fall due, and the "Alarm Thread" service thread runs their guest callbacks one at a time.
#pragma once
#include "base/types.h"

namespace ks::hle {
struct AlarmShadow {
  u64 fire_ns = 0;    // host-clock time at which the alarm falls due
  u64 period_ns = 0;  // 0 for a one-shot alarm
  u32 callback = 0;
  u8 armed = 0;
};

inline constexpr u32 kAlarmSize = 88;

// Once at start-up, after the imports are bound: the context block, the "Alarm Thread" and
// the timer hook. The thread first runs when the cores start.
void start_alarm_thread();

// Each takes the scheduler lock itself.
void alarm_create(u32 alarm);
void alarm_set(u32 alarm, u64 delay_ticks, u64 period_ticks, u32 callback);
// True when the alarm was armed; its queued callback, if any, no longer runs.
bool alarm_cancel(u32 alarm);

// The timer hook: called with the scheduler lock held and the tick's host time.
void alarm_timer_tick(u64 now_ns);
}  // namespace ks::hle
