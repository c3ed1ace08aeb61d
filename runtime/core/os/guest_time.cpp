/*
 * Derives guest time from a replaceable host clock and runs the threads that drive the scheduler.
 * init_time must come before start_cores, because it fixes the time origin and creates the events
 * on which idle cores sleep. Each core thread then turns into a fiber and hands over to
 * scheduler_loop, while the timer thread works through the shared wait lists once per pass under
 * the scheduler lock.
 */
#include "core/os/guest_time.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "core/log.h"
#include "core/os/scheduler.h"
#include "platform/event.h"
#include "platform/fault_handler.h"
#include "platform/fiber.h"
#include "platform/local_time.h"
#include "platform/system_error.h"
#include "platform/thread_name.h"
#include "platform/precise_sleep.h"

namespace ks::os {
namespace {
constexpr u64 kSchedulerFiberCommit = 0x10000;
constexpr u64 kSchedulerFiberReserve = 0x100000;

u64 steady_ns() {
  return static_cast<u64>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count());
}
s64 calendar_now() { return static_cast<s64>(std::time(nullptr)); }

struct GuestTime {
  u64 (*clock)() = steady_ns;
  s64 (*calendar)() = calendar_now;
  u64 start_ns = 0;
  u64 time_base = 0;
  std::vector<TimerCallback> callbacks;  // under the scheduler lock
};
// Allocated once and not destroyed, so the detached timer thread can use it while the process
// ends.
GuestTime& gt() {
  static auto* g = new GuestTime();
  return *g;
}
}  // namespace

u64 host_ns() { return gt().clock(); }

u64 guest_ticks() { return ns_to_ticks(host_ns() - gt().start_ns); }

u64 guest_time() { return gt().time_base + guest_ticks(); }

void set_clock_for_testing(u64 (*clock)(), s64 (*calendar)()) {
  gt().clock = clock ? clock : steady_ns;
  gt().calendar = calendar ? calendar : calendar_now;
}

void init_time(u32 r13, u32 r2) {
  GuestTime& g = gt();
  set_start_registers(r13, r2);
  g.start_ns = host_ns();
  const s64 local = platform::local_wall_seconds(g.calendar());
  // One second past the 2000 epoch, local is 946,684,801 and the base becomes 62,156,250 ticks.
  g.time_base = static_cast<u64>(local - kSecondsFrom1970To2000) * kTicksPerSecond;
  Core* cs = cores();
  for (u32 i = 0; i < kCoreCount; ++i) {
    cs[i].index = i;
    // A repeated call keeps the existing events, on which a core may already be sleeping.
    if (!cs[i].wake_event) cs[i].wake_event = platform::create_auto_reset_event();
  }
}

void start_cores() {
  Core* cs = cores();
  // Core 0's event doubles as the sign that init_time has run.
  if (!cs[0].wake_event) log::fatal("the cores cannot start before the guest time is set up");
  for (u32 i = 0; i < kCoreCount; ++i)
    cs[i].host_thread = new std::thread([i] { log::guard_thread("core thread", [i] { core_thread_main(i); }); });
  std::thread([] { log::guard_thread("timer thread", timer_thread_main); }).detach();
}

void core_thread_main(u32 n) {
  Core& core = cores()[n];
  set_current_core(&core);
  const std::string name = fmt::format("Espresso core {}", n);
  platform::set_current_thread_name(name.c_str());
  platform::install_signal_stack();  // so a guest fiber's stack overflow can still be reported
  // Only a fiber can switch to another fiber, so the host thread is converted first.
  platform::Fiber* self = platform::convert_thread_to_fiber();
  core.scheduler_fiber =
      platform::create_fiber(kSchedulerFiberCommit, kSchedulerFiberReserve, scheduler_loop, &core);
  if (!core.scheduler_fiber) log::fatal("CreateFiberEx failed ({})", platform::last_error());
  platform::switch_fiber(self, core.scheduler_fiber);
  log::fatal("scheduler loop of core {} ended", n);
}

void add_timer_callback(TimerCallback callback) {
  SchedLock lock;
  gt().callbacks.push_back(std::move(callback));
}

void timer_thread_main() {
  platform::set_current_thread_name("Kestrel timer");
  platform::use_millisecond_timer();
  Core* cs = cores();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const u64 now = host_ns();
    SchedLock lock;
    std::vector<Thread*>& timed = timed_waits();
    for (size_t i = 0; i < timed.size();) {
      Thread* t = timed[i];
      // A deadline equal to now has expired: 500 at now 500 gives 499 < 500. A zero deadline would
      // wrap to the largest value and not expire.
      if (t->deadline_ns - 1 < now) {
        t->wake(2);  // leaves the list; the next one moves into place i
        // wake does nothing for a thread that is not waiting; dropping the entry here keeps the
        // loop from meeting it at i for ever.
        if (i < timed.size() && timed[i] == t) timed.erase(timed.begin() + i);
      } else {
        ++i;
      }
    }
    // The lock is not recursive, so a callback that takes it, as add_timer_callback does, would
    // spin for ever.
    for (TimerCallback& cb : gt().callbacks) cb(now);
    for (u32 i = 0; i < kCoreCount; ++i) {
      Thread* running = cs[i].running_thread.load(std::memory_order_relaxed);
      // Equal priority counts as ready, so threads of one priority take turns. The flag is only a
      // request: the running thread yields when it reaches reschedule_point.
      if (running && !running->interrupts_disabled.load(std::memory_order_relaxed) &&
          has_ready_for_core(i, running->priority))
        running->context.reschedule_word().store(1, std::memory_order_relaxed);
    }
    wake_cores_with_work();
  }
}
}  // namespace ks::os
