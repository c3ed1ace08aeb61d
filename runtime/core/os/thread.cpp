/*
 * Creates, starts and ends the records that the scheduler runs. new_thread builds a record and a
 * fiber that will begin in fiber_entry; create_guest_thread leaves the result suspended until
 * resume(), while start_service_thread makes it ready at once. fiber_entry runs the host body or
 * the guest entry point and finishes in exit(), which parks the fiber in a list for
 * delete_retired_fibers, because a fiber cannot free the stack it is running on. The one
 * ThreadTables object is shared by these functions under the scheduler lock, and
 * set_start_registers has to come before the threads that need its values.
 */
#include "core/os/thread.h"

#include <absl/container/flat_hash_map.h>

#include <cstring>
#include <new>

#include "core/dispatch.h"
#include "core/guest_memory.h"
#include "core/log.h"
#include "core/os/scheduler.h"
#include "platform/fiber.h"
#include "platform/system_error.h"

namespace ks::os {
namespace {
constexpr u64 kFiberCommit = 0x40000;
constexpr u64 kFiberReserve = 0x1000000;

// exit() drops a detached thread from both thread tables; a joinable one stays listed until
// create_guest_thread reuses its record address.
struct ThreadTables {
  std::vector<Thread*> threads;  // creation order
  absl::flat_hash_map<u32, Thread*> by_address;
  std::vector<platform::Fiber*> dead_fibers;
  u16 next_id = 1;
  u32 start_r13 = 0;
  u32 start_r2 = 0;
};
ThreadTables& tables() {
  static auto* t = new ThreadTables();  // outlives every thread; never destroyed
  return *t;
}

void put_be32(u32 guest, u32 offset, u32 value) { mem::store_be<u32>(mem::host_ptr(guest + offset), value); }
}  // namespace

void set_start_registers(u32 r13, u32 r2) {
  tables().start_r13 = r13;
  tables().start_r2 = r2;
}

Thread* new_thread(u32 guest_thread, s32 priority, u8 affinity, u32 stack_top, u32 stack_size) {
  ThreadTables& tt = tables();
  void* block = ::operator new(1024, std::align_val_t(64));
  std::memset(block, 0, 1024);
  auto* t = new (block) Thread();
  t->suspend_count = 1;
  t->last_core = -1;
  t->guest_thread = guest_thread;
  t->base_priority = priority;
  t->priority = priority;
  t->affinity = affinity;
  t->stack_top = stack_top;
  t->stack_end = stack_top - stack_size;

  GuestContext& c = t->context;
  // Aligns r1 to 16 bytes and keeps at least 8 bytes above it for the back chain and the LR slot a
  // callee writes: a stack top of 0x10008000 gives 0x10007FF0, and 0x10008008 gives 0x10008000.
  c.gpr[1] = (stack_top - 8) & ~15u;
  mem::store_be<u32>(mem::host_ptr(c.gpr[1]), 0);  // end of the back chain
  c.gpr[2] = tt.start_r2;
  c.gpr[13] = tt.start_r13;
  c.gqr[2] = 0x00040004;
  c.gqr[3] = 0x00050005;
  c.gqr[4] = 0x00060006;
  c.gqr[5] = 0x00070007;
  c.owner = t;

  t->fiber = platform::create_fiber(kFiberCommit, kFiberReserve, fiber_entry, t);
  if (!t->fiber) log::fatal("CreateFiberEx failed ({})", platform::last_error());

  if (guest_thread) {
    std::memcpy(mem::host_ptr(guest_thread + guest_thread_field::tag), "tHrD", 4);
    mem::store_be<u16>(mem::host_ptr(guest_thread + guest_thread_field::id), tt.next_id++);
    put_be32(guest_thread, guest_thread_field::stack_top, t->stack_top);
    put_be32(guest_thread, guest_thread_field::stack_end, t->stack_end);
    put_be32(guest_thread, guest_thread_field::word_5bc, 2);
    tt.by_address[guest_thread] = t;
  }
  tt.threads.push_back(t);
  return t;
}

Thread* create_guest_thread(u32 guest_thread, u32 entry, u32 r3, u32 r4, u32 stack_top,
                            u32 stack_size, s32 guest_priority, u8 attributes) {
  ThreadTables& tt = tables();
  if (auto it = tt.by_address.find(guest_thread); it != tt.by_address.end()) {
    Thread* old = it->second;
    // 0xF7 masks out the exited bit (8), so an exited or suspended (0) thread is replaced without
    // a warning, while ready, running and waiting ones are reported.
    if (static_cast<u8>(old->state) & 0xF7) log::warn("OSCreateThread on live thread {:08X}", guest_thread);
    // The console record is about to be reused: the old thread must neither run again from
    // the run queue or a wait nor mirror its state over the new thread's record.
    if (old->state == ThreadState::ready) {
      remove_first(run_queue(), old);
    } else if (old->state == ThreadState::waiting) {
      if (old->wait_list) old->wait_list->remove(old);
      if (old->deadline_ns) remove_first(timed_waits(), old);
      old->wait_list = nullptr;
      old->deadline_ns = 0;
    }
    old->guest_thread = 0;
    remove_first(tt.threads, old);
    tt.by_address.erase(it);
  }

  // Bits 0 to 2 select cores and bit 3 means detached, so 0x0A is core 1, detached. With no core
  // bit set the thread gets the creator's core, or core 1 when created off the core threads.
  u8 affinity = attributes & 7;
  if (affinity == 0) {
    Core* core = current_core();
    affinity = core ? static_cast<u8>(1u << core->index) : 2;
  }
  // Must come before new_thread, which writes the tag, id and stack bounds into this record.
  std::memset(mem::host_ptr(guest_thread), 0, kGuestThreadSize);
  Thread* t = new_thread(guest_thread, guest_priority + 64, affinity, stack_top, stack_size);
  t->entry = entry;
  t->arg_r3 = r3;
  t->arg_r4 = r4;
  t->detached = (attributes >> 3) & 1;
  t->state = ThreadState::suspended;
  t->suspend_count = 1;
  *mem::host_ptr(guest_thread + guest_thread_field::attributes) = attributes;
  put_be32(guest_thread, guest_thread_field::entry, entry);
  t->mirror_to_guest();
  return t;
}

Thread* start_service_thread(const char* name, s32 priority, u8 affinity, u32 stack_size,
                             ServiceBody body) {
  // The system-area mutex is never taken inside the scheduler lock.
  const u32 record = mem::sys_alloc(kGuestThreadSize, 8);
  const u32 stack = mem::sys_alloc(stack_size, 16);
  SchedLock lock;
  Thread* t = new_thread(record, priority, affinity, stack + stack_size, stack_size);
  t->host_body = std::move(body);
  t->name = name;
  t->suspend_count = 0;
  make_ready(t);
  return t;
}

s32 Thread::resume() {
  const s32 before = suspend_count;
  // A count of 2 drops to 1 and the thread stays suspended; going from 1 to 0 makes it ready,
  // unless it is in another state such as waiting.
  if (suspend_count > 0) {
    --suspend_count;
    if (suspend_count == 0 && state == ThreadState::suspended) make_ready(this);
  }
  mirror_to_guest();
  return before;
}

void Thread::exit(s32 value) {
  sched_lock();
  exit_value = value;
  if (guest_thread) put_be32(guest_thread, guest_thread_field::exit_value, static_cast<u32>(value));
  state = ThreadState::exited;
  joiners.wake_all(1);
  if (detached) {
    ThreadTables& tt = tables();
    if (guest_thread) {
      auto it = tt.by_address.find(guest_thread);
      if (it != tt.by_address.end() && it->second == this) tt.by_address.erase(it);
    }
    remove_first(tt.threads, this);
  }
  // The lock taken at the top stays held through the switch, so no scheduler pass can delete this
  // fiber while it is still running; the fiber switched to releases it.
  retire_fiber(fiber);
  switch_away(this);
  log::fatal("exited thread was rescheduled");
}

void Thread::set_priority(s32 value) {
  base_priority = value;
  priority = value;
  mirror_to_guest();
  if (state == ThreadState::ready) notify_cores(this);
}

Thread* thread_by_address(u32 guest_thread) {
  ThreadTables& tt = tables();
  auto it = tt.by_address.find(guest_thread);
  return it == tt.by_address.end() ? nullptr : it->second;
}

std::vector<Thread*> all_threads() {
  SchedLock lock;
  return tables().threads;
}

bool all_threads_within(int timeout_ms, std::vector<Thread*>& out) {
  if (!sched_try_lock_for(timeout_ms)) return false;
  // The lock was taken by hand, so a failed allocation during the copy has to release it here; the
  // caller sees the same false as on a timeout.
  try {
    out = tables().threads;
  } catch (...) {
    sched_unlock();
    return false;
  }
  sched_unlock();
  return true;
}

Thread* current_thread() {
  Core* core = current_core();
  return core ? core->running_thread.load(std::memory_order_relaxed) : nullptr;
}

Thread* core_running_thread(u32 core) {
  return core < kCoreCount ? cores()[core].running_thread.load(std::memory_order_acquire) : nullptr;
}

std::thread::native_handle_type core_thread_handle(u32 core) {
  std::thread* host = core < kCoreCount ? cores()[core].host_thread : nullptr;
  return host ? host->native_handle() : std::thread::native_handle_type{};
}

void fiber_entry(void* param) {
  auto* t = static_cast<Thread*>(param);
  sched_unlock();  // switched to with the lock held
  if (t->host_body) {
    log::guard_thread(t->name, [t] { t->host_body(*t); });
    t->exit(0);
  }
  GuestContext& c = t->context;
  c.gpr[3] = t->arg_r3;
  c.gpr[4] = t->arg_r4;
  c.lr = 0;
  log::guard_thread("guest thread", [&] { dispatch::call_guest_function(&c, mem::guest_base, t->entry); });
  // r3 carries the guest function's return value, which becomes the exit value. exit() does not
  // return, so the fiber function never does either.
  t->exit(static_cast<s32>(c.gpr[3]));
}

void retire_fiber(platform::Fiber* fiber) { tables().dead_fibers.push_back(fiber); }

void delete_retired_fibers() {
  ThreadTables& tt = tables();
  for (platform::Fiber* f : tt.dead_fibers) platform::delete_fiber(f);
  tt.dead_fibers.clear();
}
}  // namespace ks::os
