/*
 * Carries out operating-system requests from library code by translating between two views of a
 * guest thread: the BridgeCpuState record a handler works on and the GuestContext that guest code
 * runs on. Services that need the caller find its record through record_for, and its thread
 * through thread_for. Guest objects arrive as host pointers and are turned into guest addresses
 * before they reach the runtime's heap, event and mutex functions. with_cpu_state installs a
 * record for code that has none, and call_guest goes the other way, from a record back into guest
 * code.
 */
#include "bridge/services.h"

#include "bridge/trampolines.h"
#include "core/dispatch.h"
#include "core/guest_memory.h"
#include "core/log.h"
#include "core/os/guest_time.h"
#include "core/os/scheduler.h"
#include "core/os/thread.h"
#include "core/thunks.h"
#include "os/handler_args.h"
#include "os/heap.h"
#include "os/sync.h"

namespace lib_bridge {
namespace {
// No caller in the system asks without a record; going on would run guest code on a
// context that belongs to nobody.
BridgeCpuState& record_for(const char* service) {
  BridgeCpuState* state = current_cpu_state();
  if (!state) ks::log::fatal("lib_bridge::{} called without a current CPU record", service);
  return *state;
}

// Can end the process at two points: in record_for when there is no record, and here when the
// record's context belongs to no thread.
ks::os::Thread& thread_for(const char* service) {
  ks::os::Thread* thread = ks::os::thread_of(record_for(service).guest_context);
  if (!thread) ks::log::fatal("lib_bridge::{} called on a context without a thread", service);
  return *thread;
}

// Address 0 is tested first because guest_base + 0 would be a non-null pointer. The reverse,
// address_of, is meaningful only for pointers into guest memory, since it keeps just 32 bits of
// the distance from guest_base.
u8* host_of(u32 address) { return address ? guest_base + address : nullptr; }
u32 address_of(const void* host) { return host ? static_cast<u32>(static_cast<const u8*>(host) - guest_base) : 0; }
}  // namespace

BridgeCpuState* current_cpu() { return current_cpu_state(); }

u32 cpu_core_index() {
  const BridgeCpuState* state = current_cpu_state();
  return state ? state->core_index : 1;
}
u32 current_core_id() { return cpu_core_index(); }

u64 core_cycles() { return ks::os::guest_ticks() * 20; }

BridgeCpuState* call_guest(u32 address) {
  BridgeCpuState& state = record_for("call_guest");
  GuestContext* ctx = state.guest_context;
  // Only r1 and lr are put back afterwards. Whatever else the callee changes in the context stays
  // changed, including the argument registers loaded below.
  const u32 saved_r1 = ctx->gpr[1];
  const u32 saved_lr = ctx->lr;
  for (int r = 3; r <= 10; ++r) ctx->gpr[r] = state.gpr[r];
  for (int f = 1; f <= 8; ++f) ctx->fpr[f].ps0 = state.fpr[f].ps0;
  // With a record r1 of 0x1000 the callee starts at 0xFC0, and its stack arguments at r1 + 8 lie
  // at 0xFC8, which is the record's r1 - 56. The record's own r1 is not changed.
  ctx->gpr[1] = state.gpr[1] - 64;
  ctx->lr = 0;
  ks::dispatch::call_guest_function(ctx, ks::mem::guest_base, address);
  state.gpr[3] = ctx->gpr[3];
  state.gpr[4] = ctx->gpr[4];
  state.fpr[1].ps0 = ctx->fpr[1].ps0;
  ctx->gpr[1] = saved_r1;
  ctx->lr = saved_lr;
  return &state;
}

u32 call_guest_args(u32 address, std::initializer_list<u32> args) {
  BridgeCpuState& state = record_for("call_guest_args");
  int r = 3;
  for (u32 a : args) {
    // Registers r3 to r6 take the arguments, so a fifth is dropped silently. With {7, 9}, r3 is 7
    // and r4 is 9, while r5 to r10 still pass on what the record held.
    if (r > 6) break;
    state.gpr[r++] = a;
  }
  return call_guest(address)->gpr[3];
}

void with_cpu_state(GuestContext* ctx, const std::function<void()>& fn) {
  BridgeCpuState state;
  make_cpu_state(&state, ctx);
  ks::os::Thread* thread = ks::os::current_thread();
  BridgeCpuState* const previous = thread ? thread->bridge_state : nullptr;
  if (thread) thread->bridge_state = &state;
  // The destructor also runs when fn throws, so the thread is not left pointing at a dead stack
  // record. Putting back the previous pointer lets these calls nest.
  struct Restore {
    BridgeCpuState* previous;
    ~Restore() {
      if (ks::os::Thread* now = ks::os::current_thread()) now->bridge_state = previous;
    }
  } restore{previous};
  fn();
}

u32 make_guest_callable(CpuHandler handler) { return ks::hle::make_thunk(trampoline_for(handler)); }

u8* stack_top() { return host_of(record_for("stack_top").gpr[1]); }

u8* stack_push(u32 n) {
  BridgeCpuState& state = record_for("stack_push");
  state.gpr[1] -= n;
  return host_of(state.gpr[1]);
}

BridgeCpuState* stack_lower(u32 n) {
  BridgeCpuState& state = record_for("stack_lower");
  // Nothing here raises r1 again. The space stays reserved in the record, and a later call_guest
  // builds its frame below it.
  state.gpr[1] -= n;
  return &state;
}

u32 sys_alloc(u32 size, u32 alignment) { return ks::mem::sys_alloc(size, alignment < 5 ? 4 : alignment); }

void* current_os_thread() {
  const BridgeCpuState* state = current_cpu_state();
  if (!state) return nullptr;
  const ks::os::Thread* thread = ks::os::thread_of(state->guest_context);
  return thread ? host_of(thread->guest_thread) : nullptr;
}

u32 sdk_version() { return 20911; }

u64 timer_ticks() { return ks::os::guest_ticks(); }
u64 system_time() { return ks::os::guest_time(); }

void sleep_ticks(u64 ticks) {
  ks::os::Thread& thread = thread_for("sleep_ticks");
  // Taken before the list is built, so the list is destroyed while the lock is still held.
  ks::os::SchedLock lock;
  // A list nobody else knows: only the deadline ends the wait.
  ks::os::WaitList list;
  ks::os::block(&thread, &list, ks::hle::deadline_after_ticks(ticks));
}

void* heap_alloc(u32 size, u32 alignment) {
  return host_of(ks::hle::default_heap_alloc(size, static_cast<s32>(alignment)));
}
void* heap_alloc_64(u32 size) { return heap_alloc(size, 64); }
void heap_free(void* block) { ks::hle::exp_heap_free(ks::hle::default_heap_handle(), address_of(block)); }

void yield() {
  ks::os::Thread& thread = thread_for("yield");
  ks::os::SchedLock lock;
  ks::os::yield_current(&thread);
}

void exit_thread(s32 exit_value) { thread_for("exit_thread").exit(exit_value); }

bool thread_finished(void* guest_thread) {
  // Held across both the lookup and the state check, so the two belong to the same moment.
  ks::os::SchedLock lock;
  const ks::os::Thread* thread = ks::os::thread_by_address(address_of(guest_thread));
  return !thread || thread->state == ks::os::ThreadState::exited;
}

void init_event(void* event, u32 initial_state, u32 mode) {
  // Any value other than 1 counts as 0: an initial state of 2 gives an unsignalled event, and a
  // mode of 2 a manual-reset one.
  ks::hle::event_init(address_of(event), initial_state == 1 ? 1 : 0, mode == 1 ? 1 : 0);
}
bool wait_event(void* event) {
  return ks::hle::event_wait(record_for("wait_event").guest_context, address_of(event), 0);
}
void set_event(void* event) { ks::hle::event_signal(address_of(event)); }
void signal_event(void* event) { ks::hle::event_signal_all(address_of(event)); }

void init_mutex(void* mutex, const char*) { ks::hle::mutex_init(address_of(mutex)); }
void lock_mutex(void* mutex) { ks::hle::mutex_lock(record_for("lock_mutex").guest_context, address_of(mutex)); }
// Needs a record just as locking does, because the mutex code is given the caller's context.
void unlock_mutex(void* mutex) {
  ks::hle::mutex_unlock(record_for("unlock_mutex").guest_context, address_of(mutex));
}

void on_gx2_init() {}
}  // namespace lib_bridge
