// Guest threads: the host record of every guest thread of the emulated console, and of every
// runtime service that runs like one (ServiceThread: a host body on a guest fiber with a real
// guest stack and console thread record). A record begins with its GuestContext and owns one
// fiber; its state is mirrored into the console's big-endian thread record in guest memory.
// Unless a function says otherwise the caller holds the scheduler lock (core/os/scheduler.h).
#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/types.h"
#include "core/guest_context.h"
#include "core/guest_memory.h"

struct BridgeCpuState;
namespace ks::platform {
struct Fiber;
}

namespace ks::os {
struct Thread;

enum class ThreadState : u8 { suspended = 0, ready = 1, running = 2, waiting = 4, exited = 8 };

// Threads waiting on one guest object, in the order in which they started to wait.
class WaitList {
 public:
  // Wakes the most urgent waiter (lowest priority value, longest waiting on ties).
  bool wake_one(u8 result);
  // Wakes every waiter in waiting order; returns how many.
  u32 wake_all(u8 result);
  void remove(Thread* thread);
  bool empty() const { return waiters.empty(); }

  std::vector<Thread*> waiters;
};

// Console thread record: 1696 bytes of guest memory; the offsets the runtime writes.
inline constexpr u32 kGuestThreadSize = 0x6A0;
namespace guest_thread_field {
inline constexpr u32 core = 0x1DC, affinity = 0x304, tag = 0x320, state = 0x324, attributes = 0x325,
                     id = 0x326, suspend_count = 0x328, priority = 0x32C, base_priority = 0x330,
                     exit_value = 0x334, stack_top = 0x394, stack_end = 0x398, entry = 0x39C,
                     word_5bc = 0x5BC;
}

struct alignas(64) Thread {
  GuestContext context;  // first, so a record and its context share one address
  u32 guest_thread;      // console thread record, 0 for none (nothing is mirrored then)
  platform::Fiber* fiber;
  ThreadState state;
  s32 base_priority;
  s32 priority;  // lower is more urgent; guest threads store guest priority + 64
  u8 affinity;   // bit n = core n
  s32 suspend_count;
  u8 detached;
  u32 entry;
  u32 arg_r3;
  u32 arg_r4;
  u32 stack_top;
  u32 stack_end;
  s32 exit_value;
  s32 last_core;
  u64 ready_seq;
  std::function<void(Thread&)> host_body;  // set for a ServiceThread
  WaitList* wait_list;
  u64 deadline_ns;
  u8 wake_result;  // 0 not woken yet, 1 signalled, 2 timed out
  WaitList joiners;
  std::string name;
  BridgeCpuState* bridge_state;
  // OSDisableInterrupts holds for the thread, not for the core it happens to run on, so a
  // thread that blocks or moves cannot leave a core without time slicing. Read without the
  // lock by the timer thread.
  std::atomic<bool> interrupts_disabled;

  s32 resume();  // returns the count before the call
  [[noreturn]] void exit(s32 value);  // takes the scheduler lock itself
  void set_priority(s32 value);
  void mirror_to_guest();
  void wake(u8 result);  // ends a wait; does nothing for a thread that is not waiting
};
static_assert(sizeof(Thread) <= 1024);

// Runs at every switch, so it stays inline.
inline void Thread::mirror_to_guest() {
  if (!guest_thread) return;
  u8* record = mem::host_ptr(guest_thread);
  record[guest_thread_field::state] = static_cast<u8>(state);
  mem::store_be<u32>(record + guest_thread_field::suspend_count, static_cast<u32>(suspend_count));
  mem::store_be<u32>(record + guest_thread_field::priority, static_cast<u32>(priority));
  mem::store_be<u32>(record + guest_thread_field::base_priority, static_cast<u32>(base_priority));
  mem::store_be<u32>(record + guest_thread_field::affinity, affinity);
}

using ServiceBody = std::function<void(Thread&)>;

Thread* create_guest_thread(u32 guest_thread, u32 entry, u32 r3, u32 r4, u32 stack_top,
                            u32 stack_size, s32 guest_priority, u8 attributes);
Thread* new_thread(u32 guest_thread, s32 priority, u8 affinity, u32 stack_top, u32 stack_size);
// Takes the scheduler lock itself.
Thread* start_service_thread(const char* name, s32 priority, u8 affinity, u32 stack_size,
                             ServiceBody body);

Thread* thread_by_address(u32 guest_thread);
inline Thread* thread_of(GuestContext* context) { return context->owner; }
std::vector<Thread*> all_threads();  // takes the scheduler lock itself
// The same, but false when the scheduler lock stays taken for timeout_ms (diagnostics).
bool all_threads_within(int timeout_ms, std::vector<Thread*>& out);
Thread* current_thread();            // null off the core threads; no lock
Thread* core_running_thread(u32 core);
std::thread::native_handle_type core_thread_handle(u32 core);

void fiber_entry(void* thread);

// r13 and r2 for every new thread (ks::os::init_time).
void set_start_registers(u32 r13, u32 r2);

// Fibers of exited threads, deleted by the next pass of any scheduler loop.
void retire_fiber(platform::Fiber* fiber);
void delete_retired_fibers();
}  // namespace ks::os
