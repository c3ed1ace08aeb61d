/*
 * Runs guest alarms on host time. Setting an alarm stores its due time in a host-side shadow
 * entry; the timer hook compares those entries with the clock and queues the addresses that are
 * due, and a service thread takes them off the queue and calls the guest callbacks. The scheduler
 * lock guards the entries and the queue, and is released while a callback runs. The exported
 * functions at the end only unpack guest registers and pass them on.
 */
#include "os/alarm.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "core/betype.h"
#include "core/guest_memory.h"
#include "core/os/guest_time.h"
#include "core/os/scheduler.h"
#include "core/thunks.h"
#include "os/handler_args.h"
#include "os/internal/registration.h"
#include "os/shadow_table.h"

namespace ks::hle {
namespace {
namespace alarm_field {
inline constexpr u32 callback = 12, user_data = 56, context = 84;
}
inline constexpr u32 kContextBlockSize = 800;

// Under the scheduler lock, except the context block's address, which is set before the
// thread and the hook exist.
struct AlarmState {
  // Timing, arming and the callback that gets called come from here; the guest structure just
  // receives a copy of the callback.
  ShadowTable<AlarmShadow> alarms;
  std::deque<u32> pending_alarms;  // due, callback not run yet; each address at most once
  os::WaitList alarm_thread_waiters;
  u32 alarm_context_block = 0;
};
AlarmState& alarms() {
  static auto* s = new AlarmState;  // the timer thread outlives static destruction
  return *s;
}

void remove_pending(AlarmState& s, u32 alarm) {
  s.pending_alarms.erase(std::remove(s.pending_alarms.begin(), s.pending_alarms.end(), alarm),
                         s.pending_alarms.end());
}

// Clamps instead of wrapping, so a huge delay lands at the end of time rather than in the past.
// With `a` 10 below 2^64, 9 still fits and 20 clamps.
u64 saturating_add(u64 a, u64 b) { return b > ~u64(0) - a ? ~u64(0) : a + b; }

[[noreturn]] void alarm_thread_main(os::Thread& self) {
  AlarmState& s = alarms();
  os::sched_lock();
  for (;;) {
    while (s.pending_alarms.empty()) os::block(&self, &s.alarm_thread_waiters, 0);
    const u32 alarm = s.pending_alarms.front();
    s.pending_alarms.pop_front();
    // Copied while the lock is held, since the entry may change once it is released.
    const u32 callback = s.alarms.get(alarm).callback;
    os::sched_unlock();
    if (callback) {
      // One context block serves every alarm because this single thread runs the callbacks one
      // after another.
      mem::store_be<u32>(mem::host_ptr(alarm + alarm_field::context), s.alarm_context_block);
      call_guest(&self.context, callback, {alarm, s.alarm_context_block});
    }
    os::sched_lock();
  }
}
}  // namespace

void start_alarm_thread() {
  AlarmState& s = alarms();
  s.alarm_context_block = mem::sys_alloc(kContextBlockSize, 8);
  os::start_service_thread("Alarm Thread", 32, 7, 0x20000, &alarm_thread_main);
  os::add_timer_callback(&alarm_timer_tick);
}

void alarm_create(u32 alarm) {
  AlarmState& s = alarms();
  os::SchedLock lock;
  std::memset(mem::host_ptr(alarm), 0, kAlarmSize);
  // The tag follows the clearing, which would otherwise erase it.
  std::memcpy(mem::host_ptr(alarm), "aLrM", 4);
  s.alarms.reset(alarm);
  // A queued entry would otherwise run the reset callback: guest address 0.
  remove_pending(s, alarm);
}

// A zero period makes a one-shot alarm, and a zero delay is due at the next tick.
void alarm_set(u32 alarm, u64 delay_ticks, u64 period_ticks, u32 callback) {
  AlarmState& s = alarms();
  os::SchedLock lock;
  AlarmShadow& a = s.alarms.get(alarm);
  a.fire_ns = saturating_add(os::host_ns(), os::ticks_to_ns(delay_ticks));
  a.period_ns = os::ticks_to_ns(period_ticks);
  a.callback = callback;
  a.armed = 1;
  mem::store_be<u32>(mem::host_ptr(alarm + alarm_field::callback), callback);
}

bool alarm_cancel(u32 alarm) {
  AlarmState& s = alarms();
  os::SchedLock lock;
  AlarmShadow* a = s.alarms.find(alarm);
  if (!a || !a->armed) return false;
  a->armed = 0;
  // Covers a periodic alarm that is armed and queued at once; a callback already taken off the
  // queue still runs.
  remove_pending(s, alarm);
  return true;
}

// Takes no lock itself, so the caller must hold the scheduler lock.
void alarm_timer_tick(u64 now_ns) {
  AlarmState& s = alarms();
  for (auto& [alarm, a] : s.alarms) {
    if (a.armed != 1 || a.fire_ns > now_ns) continue;
    if (std::find(s.pending_alarms.begin(), s.pending_alarms.end(), alarm) == s.pending_alarms.end())
      s.pending_alarms.push_back(alarm);
    if (a.period_ns) {
      // Missed periods are skipped, not queued; computed at once so a tiny period cannot
      // keep the timer thread looping under the scheduler lock.
      const u64 periods = (now_ns - a.fire_ns) / a.period_ns + 1;
      // Due at 100 with period 30 and now 175: 75 / 30 + 1 = 3 periods, so next is 190, still in
      // step with the first time. The wide type keeps the sum from wrapping before the clamp.
      const unsigned __int128 next = static_cast<unsigned __int128>(periods) * a.period_ns + a.fire_ns;
      a.fire_ns = next > ~u64(0) ? ~u64(0) : static_cast<u64>(next);
    } else {
      a.armed = 0;
    }
  }
  if (!s.pending_alarms.empty()) s.alarm_thread_waiters.wake_one(1);
}

namespace {
void OSCreateAlarm(GuestContext* c, u8*) { alarm_create(c->gpr[3]); }
// The 64-bit delay takes registers 5 and 6, which puts the callback in 7.
void OSSetAlarm(GuestContext* c, u8*) {
  alarm_set(c->gpr[3], arg64(c, 5), 0, c->gpr[7]);
  set_return_bool(c, 1);
}
void OSSetPeriodicAlarm(GuestContext* c, u8*) {
  const u64 start = arg64(c, 5), now = os::guest_time();
  // The start is an absolute guest time; one already past becomes delay 0, where the unsigned
  // subtraction would wrap to an enormous wait.
  alarm_set(c->gpr[3], start >= now ? start - now : 0, arg64(c, 7), c->gpr[9]);
  set_return_bool(c, 1);
}
void OSCancelAlarm(GuestContext* c, u8*) { set_return_bool(c, alarm_cancel(c->gpr[3])); }
void OSSetAlarmUserData(GuestContext* c, u8*) {
  mem::store_be<u32>(mem::host_ptr(c->gpr[3] + alarm_field::user_data), c->gpr[4]);
}
void OSGetAlarmUserData(GuestContext* c, u8*) {
  set_return(c, mem::load_be<u32>(mem::host_ptr(c->gpr[3] + alarm_field::user_data)));
}
}  // namespace

void register_alarm_exports() {
  static const Export exports[] = {
      {"OSCreateAlarm", &OSCreateAlarm},
      {"OSSetAlarm", &OSSetAlarm},
      {"OSSetPeriodicAlarm", &OSSetPeriodicAlarm},
      {"OSCancelAlarm", &OSCancelAlarm},
      {"OSSetAlarmUserData", &OSSetAlarmUserData},
      {"OSGetAlarmUserData", &OSGetAlarmUserData},
  };
  register_exports("coreinit", exports);
}
}  // namespace ks::hle
