#include "core/os/scheduler.h"

#include <immintrin.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "core/guest_memory.h"
#include "core/os/guest_time.h"
#include "platform/event.h"
#include "platform/fiber.h"

namespace ks::os {
namespace {
struct Scheduler {
  std::vector<Thread*> run_queue;
  std::vector<Thread*> timed_waits;
  u64 ready_counter = 0;
  Core cores[kCoreCount];
};
// Constant-initialised, so it exists before any static initialiser runs, and never destroyed,
// because the core threads outlive static destruction.
union SchedulerStorage {
  Scheduler s;
  constexpr SchedulerStorage() : s() {}
  ~SchedulerStorage() {}
};
constinit SchedulerStorage g_storage;
inline Scheduler& sched() { return g_storage.s; }

thread_local Core* tls_current_core = nullptr;

void enqueue(Scheduler& s, Thread* t) {
  t->state = ThreadState::ready;
  t->ready_seq = ++s.ready_counter;
  s.run_queue.push_back(t);
}
}  // namespace

Core* cores() { return sched().cores; }

// Out of line, so no caller keeps a thread-local address computed before a fiber switch.
[[gnu::noinline]] Core* current_core() { return tls_current_core; }
[[gnu::noinline]] void set_current_core(Core* core) { tls_current_core = core; }

std::vector<Thread*>& run_queue() { return sched().run_queue; }
std::vector<Thread*>& timed_waits() { return sched().timed_waits; }

namespace detail {
alignas(64) constinit std::atomic<u32> sched_lock_word{0};

void sched_lock_contended() {
  std::atomic<u32>& word = sched_lock_word;
  // Waiters read until the word looks free and only then try to take it: an exchange per try
  // would pull the line away from the owner, which takes and drops the lock at every switch.
  for (u32 tries = 0;; ++tries) {
    if (word.load(std::memory_order_relaxed) == 0 && word.exchange(1, std::memory_order_acquire) == 0) return;
    if (tries < 64)
      _mm_pause();
    else
      std::this_thread::yield();
  }
}
}  // namespace detail

bool sched_try_lock_for(int timeout_ms) {
  std::atomic<u32>& word = detail::sched_lock_word;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (u32 tries = 0;
       word.load(std::memory_order_relaxed) != 0 || word.exchange(1, std::memory_order_acquire) != 0; ++tries) {
    if (tries < 64) {
      _mm_pause();
      continue;
    }
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::yield();
  }
  return true;
}

void remove_first(std::vector<Thread*>& list, Thread* thread) {
  Thread** p = list.data();
  const size_t n = list.size();
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != thread) continue;
    erase_at(list, i);
    return;
  }
}


namespace {
// The bodies of the calls a switch or a wake makes, inlined into both the exported functions
// and the hot paths (the library is position-independent, so exported functions are not
// inlined into each other).
[[gnu::always_inline]] inline void notify(Thread* thread) {
  Core* cs = sched().cores;
  const u32 allowed = thread->affinity & ((1u << kCoreCount) - 1);
  // One pass: running threads change only under the lock, so each core is read once; the
  // reschedule requests wait until no idle core was found.
  Thread* worse[kCoreCount];
  u32 worse_count = 0;
  for (u32 bits = allowed; bits; bits &= bits - 1) {
    const u32 i = static_cast<u32>(__builtin_ctz(bits));
    Thread* running = cs[i].running_thread.load(std::memory_order_relaxed);
    if (running) {
      if (running->priority > thread->priority) worse[worse_count++] = running;
      continue;
    }
    wake_idle_core(cs[i]);
    return;
  }
  for (u32 k = 0; k < worse_count; ++k)
    worse[k]->context.reschedule_word().store(1, std::memory_order_relaxed);
}

[[gnu::always_inline]] inline Thread* pick(u32 core) {
  std::vector<Thread*>& q = sched().run_queue;
  const u32 bit = 1u << core;
  Thread** p = q.data();
  const size_t n = q.size();
  // The queue is in ready order (enqueue appends, removals keep the order), so the first of
  // the best priority is the one that has waited longest.
  size_t best = n;
  for (size_t i = 0; i < n; ++i) {
    if (!(p[i]->affinity & bit)) continue;
    if (best == n || p[i]->priority < p[best]->priority) best = i;
  }
  if (best == n) return nullptr;
  Thread* t = p[best];
  erase_at(q, best);
  return t;
}

[[gnu::always_inline]] inline void run_on(Core& core, Thread* thread) {
  thread->state = ThreadState::running;
  thread->last_core = static_cast<s32>(core.index);
  thread->context.core_index = core.index;
  thread->context.reschedule_word().store(0, std::memory_order_relaxed);
  core.running_thread.store(thread, std::memory_order_release);
  if (thread->guest_thread)
    mem::store_be<u32>(mem::host_ptr(thread->guest_thread + guest_thread_field::core), core.index);
  thread->mirror_to_guest();
}

[[gnu::always_inline]] inline void wake_thread(Thread* t, u8 result) {
  if (t->state != ThreadState::waiting) return;  // a second waker must not queue it twice
  if (t->wait_list) t->wait_list->remove(t);
  if (t->deadline_ns) remove_first(sched().timed_waits, t);
  t->wait_list = nullptr;
  t->deadline_ns = 0;
  t->wake_result = result;
  enqueue(sched(), t);
  notify(t);
}
}  // namespace

void make_ready(Thread* thread) {
  enqueue(sched(), thread);
  notify(thread);
}

void notify_cores(Thread* thread) { notify(thread); }

bool has_ready_for_core(u32 core, s32 priority) {
  const u32 bit = 1u << core;
  for (Thread* t : sched().run_queue)
    if ((t->affinity & bit) && t->priority <= priority) return true;
  return false;
}

void Core::run(Thread* thread) { run_on(*this, thread); }

platform::Fiber* prepare_switch(Thread* thread) {
  // The thread runs on the core that last ran it (Core::run), so no thread-local read.
  Core& core = sched().cores[thread->last_core];
  Thread* next = pick(core.index);
  if (next == thread) {
    run_on(core, thread);
    return nullptr;
  }
  thread->mirror_to_guest();
  if (next) {
    run_on(core, next);
    return next->fiber;
  }
  core.running_thread.store(nullptr, std::memory_order_release);
  return core.scheduler_fiber;
}

void begin_wait(Thread* thread, WaitList* list, u64 deadline_ns) {
  thread->state = ThreadState::waiting;
  thread->wake_result = 0;
  thread->wait_list = list;
  if (list) list->waiters.push_back(thread);
  thread->deadline_ns = deadline_ns;
  if (deadline_ns) sched().timed_waits.push_back(thread);
}

void Thread::wake(u8 result) { wake_thread(this, result); }

void WaitList::remove(Thread* thread) { remove_first(waiters, thread); }

bool WaitList::wake_one(u8 result) {
  const size_t n = waiters.size();
  if (n == 0) return false;
  Thread** p = waiters.data();
  size_t at = 0;
  for (size_t i = 1; i < n; ++i)
    if (p[i]->priority < p[at]->priority) at = i;
  Thread* best = p[at];
  erase_at(waiters, at);
  best->wait_list = nullptr;
  wake_thread(best, result);
  return true;
}

u32 WaitList::wake_all(u8 result) {
  u32 n = 0;
  while (!waiters.empty()) {
    Thread* t = waiters.front();
    waiters.erase(waiters.begin());
    t->wait_list = nullptr;
    wake_thread(t, result);
    ++n;
  }
  return n;
}

void requeue(Thread* thread) {
  thread->context.reschedule_word().store(0, std::memory_order_relaxed);
  enqueue(sched(), thread);
}

bool set_interrupts_enabled(GuestContext* context, bool enabled) {
  return !context->owner->interrupts_disabled.exchange(!enabled);
}

void reschedule_point(GuestContext* context, u8* /*mem_base*/) {
  context->reschedule_word().store(0, std::memory_order_relaxed);
  Thread* self = context->owner;
  SchedLock lock;
  if (!self->interrupts_disabled.load(std::memory_order_relaxed) &&
      has_ready_for_core(context->core_index, self->priority))
    yield_current(self);
}

void wake_idle_core(Core& core) {
  // wake_requested before the test of sleeping: the loop sets sleeping before it tests
  // wake_requested, so one of the two sides always sees the other.
  core.wake_requested.exchange(1);
  if (core.sleeping.load() == 1) platform::signal_event(core.wake_event);
}

void wake_cores_with_work() {
  Core* cs = sched().cores;
  for (u32 i = 0; i < kCoreCount; ++i)
    if (!cs[i].running_thread.load(std::memory_order_relaxed) && has_ready_for_core(i, INT32_MAX))
      wake_idle_core(cs[i]);
}

void scheduler_loop(void* param) {
  Core& core = *static_cast<Core*>(param);
  // After a sleep that ran out unsignalled, a thread is no likelier to come within the next
  // 100 microseconds than at any other time: the core goes back to sleep without the spin.
  bool slept_out = false;
  for (;;) {
    sched_lock();
    delete_retired_fibers();
    if (Thread* next = pick(core.index)) {
      run_on(core, next);
      platform::switch_fiber(core.scheduler_fiber, next->fiber);
      sched_unlock();
      slept_out = false;
      continue;
    }
    sched_unlock();
    const u64 start = host_ns();
    if (core.wake_requested.exchange(0) == 1) {
      slept_out = false;
      continue;
    }
    bool woken = false;
    while (!slept_out && !woken && host_ns() < start + 100'000) {
      for (int i = 0; i < 32; ++i) _mm_pause();
      woken = core.wake_requested.exchange(0) == 1;
    }
    if (woken) continue;
    // Only a notification ends the sleep: the timer thread wakes an idle core for a thread
    // that entered the run queue without one, so the core never polls the shared lock.
    core.sleeping.exchange(1);
    slept_out = core.wake_requested.exchange(0) == 0 && !platform::wait_event(core.wake_event, kIdleSleepMs);
    core.sleeping.exchange(0);
  }
}
}  // namespace ks::os
