// The coreinit thread exports: a thin layer over the guest scheduler's thread records that
// fixes the argument checks, results, log lines and the guest words the game reads back.
#include <cstring>

#include "core/betype.h"
#include "core/guest_memory.h"
#include "core/log.h"
#include "core/os/scheduler.h"
#include "core/os/thread.h"
#include "os/handler_args.h"
#include "os/internal/registration.h"

namespace ks::hle {
namespace {
namespace thread_word {
// Byte offsets into the guest's thread record. The 16 specific slots fill bytes 1404 to 1467 and
// so end before the name word at 1472, which holds the address of the name, not its text.
inline constexpr u32 error_number = 768, specific = 1404, name = 1472;
}
inline constexpr u32 kSpecificCount = 16;
inline constexpr u32 kThreadQueueSize = 16;

// The calling thread's own console record, 0 when it has none.
u32 own_record(GuestContext* c) {
  // A caller that adds an offset to the result must test it for 0 first, because 0 plus an offset
  // would still look like an address.
  os::Thread* t = os::thread_of(c);
  return t ? t->guest_thread : 0;
}

void OSCreateThread(GuestContext* c, u8*) {
  const u32 thread = c->gpr[3], entry = c->gpr[4], stack_top = c->gpr[7], stack_size = c->gpr[8];
  const u32 priority = c->gpr[9], attributes = c->gpr[10];
  // One comparison bounds both values because 32 is a power of two: the OR stays below 32 only
  // when both operands do. Priority 16 with attributes 8 gives 24 and passes. A negative priority
  // is a huge unsigned number here and is refused.
  if (stack_top == 0 || stack_size == 0 || (priority | attributes) >= 32) {
    log::warn("OSCreateThread: invalid arguments (prio {}, attr {:X})", static_cast<s32>(priority), attributes);
    set_return_bool(c, 0);
    return;
  }
  {
    os::SchedLock lock;
    os::create_guest_thread(thread, entry, c->gpr[5], c->gpr[6], stack_top, stack_size,
                            static_cast<s32>(priority), static_cast<u8>(attributes));
    log::info_tagged("thread", "OSCreateThread {:08X} entry {:08X} prio {} attr {:X} stack {:08X}-{:08X}",
                     thread, entry, priority, attributes, stack_top - stack_size, stack_top);
  }
  set_return_bool(c, 1);
}

void OSResumeThread(GuestContext* c, u8*) {
  os::SchedLock lock;
  os::Thread* t = os::thread_by_address(c->gpr[3]);
  // An address that belongs to no known thread gives 0.
  set_return(c, t ? static_cast<u32>(t->resume()) : 0);
}

void OSExitThread(GuestContext* c, u8*) { os::thread_of(c)->exit(static_cast<s32>(c->gpr[3])); }

void OSJoinThread(GuestContext* c, u8*) {
  os::Thread* self = os::thread_of(c);
  os::SchedLock lock;
  os::Thread* t = os::thread_by_address(c->gpr[3]);
  // An unknown or detached thread fails at once and nothing is written through r4. For a thread
  // that has already exited, the loop below does not block and the exit value is still delivered.
  // Otherwise the state is tested again after each wake, so a wake alone does not end the join.
  if (!t || t->detached) {
    set_return_bool(c, 0);
    return;
  }
  while (t->state != os::ThreadState::exited) os::block(self, &t->joiners, 0);
  if (c->gpr[4]) mem::store_be<u32>(mem::host_ptr(c->gpr[4]), static_cast<u32>(t->exit_value));
  set_return_bool(c, 1);
}

void OSGetCurrentThread(GuestContext* c, u8*) { set_return(c, own_record(c)); }
void OSGetCoreId(GuestContext* c, u8*) { set_return(c, c->core_index); }

void OSYieldThread(GuestContext* c, u8*) {
  os::SchedLock lock;
  os::yield_current(os::thread_of(c));
}

void OSSleepTicks(GuestContext* c, u8*) {
  // The deadline is fixed before the lock is taken, so time spent waiting for the lock counts
  // towards the sleep.
  const u64 deadline = deadline_after_ticks(arg64(c, 3));
  os::SchedLock lock;
  os::WaitList nobody;  // only the timer ends this wait
  os::block(os::thread_of(c), &nobody, deadline);
}

void OSSetThreadName(GuestContext* c, u8*) {
  const u32 thread = c->gpr[3], name = c->gpr[4];
  // The guest record keeps the game's own pointer and is written even when the scheduler knows no
  // thread at this address. The host thread gets the text itself.
  mem::store_be<u32>(mem::host_ptr(thread + thread_word::name), name);
  const std::string text = read_guest_string(name);
  os::SchedLock lock;
  if (os::Thread* t = os::thread_by_address(thread)) t->name = text;
  log::info_tagged("thread", "OSSetThreadName {:08X} \"{}\"", thread, text);
}

void OSSetThreadAffinity(GuestContext* c, u8*) {
  // Only the three low bits name cores, so a mask of 8 becomes 0 and is refused below.
  const u8 mask = c->gpr[4] & 7;
  os::SchedLock lock;
  os::Thread* t = os::thread_by_address(c->gpr[3]);
  if (!t || mask == 0) {
    set_return_bool(c, 0);
    return;
  }
  // The new mask is stored before the core check. With mask 3 and a thread running on core 2, 3 >>
  // 2 & 1 is 0, so a reschedule is requested; on core 1 the bit is set and the thread stays.
  t->affinity = mask;
  // A running thread leaves a core it may no longer use at its next scheduling point.
  if (t->state == os::ThreadState::running && t->last_core >= 0 && !(mask >> t->last_core & 1))
    t->context.reschedule_word().store(1, std::memory_order_relaxed);
  set_return_bool(c, 1);
}

void OSGetThreadPriority(GuestContext* c, u8*) {
  os::SchedLock lock;
  os::Thread* t = os::thread_by_address(c->gpr[3]);
  // base_priority lies 64 above the number the game uses: 80 is returned as 16, which is also the
  // answer for an unknown thread.
  set_return(c, static_cast<u32>(t ? t->base_priority - 64 : 16));
}

void OSGetThreadSpecific(GuestContext* c, u8*) {
  const u32 index = c->gpr[3], record = own_record(c);
  // The index is checked before it forms an address; slot 3 is read at record + 1404 + 12. A bad
  // index or a caller without a record reads as 0.
  set_return(c, index < kSpecificCount && record
                    ? mem::load_be<u32>(mem::host_ptr(record + thread_word::specific + 4 * index))
                    : 0);
}

void OSSetThreadSpecific(GuestContext* c, u8*) {
  const u32 index = c->gpr[3], record = own_record(c);
  // A bad index is dropped silently, which keeps the store from reaching the words behind the
  // slots.
  if (index < kSpecificCount && record)
    mem::store_be<u32>(mem::host_ptr(record + thread_word::specific + 4 * index), c->gpr[4]);
}

// Hands back the earlier state, which the game can later pass to OSRestoreInterrupts, so nested
// pairs leave interrupts off until the outermost restore.
void OSDisableInterrupts(GuestContext* c, u8*) { set_return_bool(c, os::set_interrupts_enabled(c, false)); }

void OSRestoreInterrupts(GuestContext* c, u8* mem_base) {
  const bool enable = c->gpr[3] != 0;
  const bool was = os::set_interrupts_enabled(c, enable);
  // Interrupts are switched back on first, then a pending reschedule request, such as one from
  // OSSetThreadAffinity, is honoured at once. The result is the state from before this call, so it
  // has to be read before the switch.
  if (enable && c->reschedule_word().load(std::memory_order_relaxed)) os::reschedule_point(c, mem_base);
  set_return_bool(c, was);
}

void OSInitThreadQueue(GuestContext* c, u8*) { std::memset(mem::host_ptr(c->gpr[3]), 0, kThreadQueueSize); }
void OSBlockThreadsOnExit(GuestContext*, u8*) {}

void gh_set_errno(GuestContext* c, u8*) {
  // The error number lives in the calling thread's record, so threads do not overwrite each
  // other's; without a record it is dropped.
  if (const u32 record = own_record(c))
    mem::store_be<u32>(mem::host_ptr(record + thread_word::error_number), c->gpr[3]);
}
}  // namespace

void register_thread_exports() {
  static const Export exports[] = {
      {"OSCreateThread", &OSCreateThread},
      {"OSResumeThread", &OSResumeThread},
      {"OSExitThread", &OSExitThread},
      {"OSJoinThread", &OSJoinThread},
      {"OSGetCurrentThread", &OSGetCurrentThread},
      {"OSGetCoreId", &OSGetCoreId},
      {"OSYieldThread", &OSYieldThread},
      {"OSSleepTicks", &OSSleepTicks},
      {"OSSetThreadName", &OSSetThreadName},
      {"OSSetThreadAffinity", &OSSetThreadAffinity},
      {"OSGetThreadPriority", &OSGetThreadPriority},
      {"OSGetThreadSpecific", &OSGetThreadSpecific},
      {"OSSetThreadSpecific", &OSSetThreadSpecific},
      {"OSDisableInterrupts", &OSDisableInterrupts},
      {"OSRestoreInterrupts", &OSRestoreInterrupts},
      {"OSInitThreadQueue", &OSInitThreadQueue},
      {"OSBlockThreadsOnExit", &OSBlockThreadsOnExit},
      {"__gh_set_errno", &gh_set_errno},
  };
  register_exports("coreinit", exports);
}
}  // namespace ks::hle
