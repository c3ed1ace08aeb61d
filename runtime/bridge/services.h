// Operating-system services for the graphics and audio library code, built on the runtime's
// threads, guest time and system area. Guest objects cross this interface as host pointers
// (guest base + address; null and address 0 stand for each other). Services marked "record"
// work on the calling guest thread's current BridgeCpuState, which exists while a bridged
// handler or with_cpu_state runs; called without one they end the process.
#pragma once
#include <functional>
#include <initializer_list>

#include "base/types.h"
#include "bridge/cpu_state.h"
#include "core/guest_context.h"

namespace lib_bridge {
// The current record, or null (the same as current_cpu_state).
BridgeCpuState* current_cpu();
// core_index of the record; 1 without one.
u32 cpu_core_index();
u32 current_core_id();
// The core clock: 20 cycles per timer tick.
u64 core_cycles();

// Record. Runs the guest function with the record's r3..r10 and f1..f8 (ps0) on a fresh
// 64-byte frame below the record's r1 and lr 0; r3, r4 and f1 come back into the record, r1
// and lr of the context are restored. Returns the record. Arguments past the eighth go
// big-endian at record r1 - 56 + 4 * n beforehand.
BridgeCpuState* call_guest(u32 address);
// Record. Up to four 32-bit arguments into r3 onward, then call_guest; the callee's r3.
// The record's argument registers are overwritten: read a handler's arguments first.
u32 call_guest_args(u32 address, std::initializer_list<u32> args);
// Runs fn with a record built from ctx as the current one; nothing is copied back. An empty
// fn throws std::bad_function_call.
void with_cpu_state(GuestContext* ctx, const std::function<void()>& fn);
// A new runtime thunk running the handler's trampoline: a guest function address.
u32 make_guest_callable(CpuHandler handler);

// Record: the guest stack at r1, or r1 lowered by n bytes.
u8* stack_top();
u8* stack_push(u32 n);
BridgeCpuState* stack_lower(u32 n);

// A zero-filled, never freed block of the system area; alignments below 4 become 4.
u32 sys_alloc(u32 size, u32 alignment);
// The console thread record of the record's thread; null without a record.
void* current_os_thread();
u32 sdk_version();  // 20911

u64 timer_ticks();  // guest ticks since start
u64 system_time();  // guest system time in ticks
// The default heap (the MEM2 expanded heap); null when it cannot serve the request. Freeing
// null frees nothing.
void* heap_alloc(u32 size, u32 alignment);
void* heap_alloc_64(u32 size);
void heap_free(void* block);

// Record: blocks the thread for the ticks; only the timer thread wakes it.
void sleep_ticks(u64 ticks);
// Record: back into the run queue and switch.
void yield();
// Record: ends the thread; entered without the scheduler lock.
[[noreturn]] void exit_thread(s32 exit_value);
// True when no thread belongs to the console thread record, or it has exited.
bool thread_finished(void* guest_thread);

// Console events: initial state 1 is signalled (else not), mode 1 auto-reset (else manual).
void init_event(void* event, u32 initial_state, u32 mode);
// Record: waits without a deadline; always true.
bool wait_event(void* event);
// OSSignalEvent: manual reset sets and wakes all; auto reset wakes one or stays set.
void set_event(void* event);
// OSSignalEventAll: wakes every waiter; set unless auto reset and someone was woken.
void signal_event(void* event);

// Console mutexes; the name is not used. Lock is recursive and blocks (record).
void init_mutex(void* mutex, const char* name);
void lock_mutex(void* mutex);
void unlock_mutex(void* mutex);

void on_gx2_init();
}  // namespace lib_bridge
