// The scheduler: three emulated cores run guest threads cooperatively under one spin lock.
// A thread runs until it waits, yields, exits or reaches a reschedule point while another
// thread of equal or better priority wants its core. The lock is held across every fiber
// switch and released by the code that resumes. An idle core sleeps on its own event until a
// thread becomes ready for it. Every function here except the lock itself, reschedule_point,
// set_interrupts_enabled, scheduler_loop and wake_idle_core needs the lock held.
#pragma once
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "base/types.h"
#include "core/guest_context.h"
#include "core/os/thread.h"

#include "platform/fiber.h"

namespace ks::platform {
struct Event;
}

namespace ks::os {
inline constexpr u32 kCoreCount = 3;

// One cache line each: an idle core spins on its own flags, not on the lock's line.
struct alignas(64) Core {
  u32 index = 0;
  std::atomic<Thread*> running_thread{nullptr};  // null while the core's scheduler loop runs
  platform::Fiber* scheduler_fiber = nullptr;
  platform::Event* wake_event = nullptr;
  std::atomic<u8> wake_requested{0};  // a thread became ready for this idle core
  std::atomic<u8> sleeping{0};        // the core waits on wake_event
  std::thread* host_thread = nullptr;  // "Espresso core {}", never joined

  void run(Thread* thread);  // makes thread the core's running thread
};

// The three core records; never destroyed.
Core* cores();
// The calling host thread's core, null off the core threads. Not inlined: a fiber can
// resume on another host thread, so the thread-local must be read afresh after a switch.
Core* current_core();
void set_current_core(Core* core);

namespace detail {
extern std::atomic<u32> sched_lock_word;
void sched_lock_contended();
}  // namespace detail
// Inline: every guest thread switch takes and drops the lock once.
inline void sched_lock() {
  if (detail::sched_lock_word.exchange(1, std::memory_order_acquire) != 0) detail::sched_lock_contended();
}
inline void sched_unlock() { detail::sched_lock_word.store(0, std::memory_order_release); }
// For diagnostics that must not hang with the game: false when the lock stayed taken for
// timeout_ms.
bool sched_try_lock_for(int timeout_ms);
struct SchedLock {
  SchedLock() { sched_lock(); }
  ~SchedLock() { sched_unlock(); }
  SchedLock(const SchedLock&) = delete;
  SchedLock& operator=(const SchedLock&) = delete;
};

void make_ready(Thread* thread);
void notify_cores(Thread* thread);
bool has_ready_for_core(u32 core, s32 priority);
// The choice before a switch: makes the next thread the core's running one and returns the
// fiber to switch to, or null when the thread itself goes on running.
platform::Fiber* prepare_switch(Thread* thread);
// Stops the running thread of the current core; returns, with the lock held, when the thread
// is switched to again. Inlined into its callers: after a fiber switch every return up the
// stack that was live at the switch is mispredicted (the switch leaves the return predictor
// one call deep), so each frame fewer between the caller and the switch saves one.
[[gnu::always_inline]] inline void switch_away(Thread* thread) {
  const bool finished = thread->state == ThreadState::exited;
  if (platform::Fiber* to = prepare_switch(thread)) platform::switch_fiber(thread->fiber, to, finished);
}
// The thread's wait begins: state, wait list and timed-wait list.
void begin_wait(Thread* thread, WaitList* list, u64 deadline_ns);
// Back into the run queue, no core notified.
void requeue(Thread* thread);
// Waits on list (may be null) until woken or until deadline_ns (host nanoseconds, 0 none).
// Returns the wake result: 1 signalled, 2 timed out, or what the waking call gave.
[[gnu::always_inline]] inline u8 block(Thread* thread, WaitList* list, u64 deadline_ns) {
  begin_wait(thread, list, deadline_ns);
  switch_away(thread);
  return thread->wake_result;
}
[[gnu::always_inline]] inline void yield_current(Thread* thread) {
  requeue(thread);
  switch_away(thread);
}

// Ready threads in the order in which they became ready.
std::vector<Thread*>& run_queue();
// Threads with a deadline; the timer thread ends their waits.
std::vector<Thread*>& timed_waits();

// OSDisableInterrupts / OSRestoreInterrupts for the context's thread; returns whether
// interrupts were enabled before. No lock.
bool set_interrupts_enabled(GuestContext* context, bool enabled);
// The game module's reschedule entry; takes the lock itself. mem_base is unused.
void reschedule_point(GuestContext* context, u8* mem_base);

// Longest sleep of an idle core between notifications; a safety bound, not a poll.
inline constexpr u32 kIdleSleepMs = 1000;
void scheduler_loop(void* core);
// Ends the sleep or spin of an idle core. Any thread.
void wake_idle_core(Core& core);
// Wakes every idle core for which the run queue holds a thread: the timer thread's net for
// threads that became ready without a notification (yields, affinity changes).
void wake_cores_with_work();

// Removes the first occurrence of thread, keeping the order of the rest.
void remove_first(std::vector<Thread*>& list, Thread* thread);
// Removes list[at], keeping the order of the rest. Lists are short: moving the entry to the
// back by swaps beats a call to memmove, which is what a plain shifting loop compiles into.
inline void erase_at(std::vector<Thread*>& list, size_t at) {
  Thread** p = list.data();
  for (size_t j = at + 1; j < list.size(); ++j) std::swap(p[j - 1], p[j]);
  list.pop_back();
}
}  // namespace ks::os
