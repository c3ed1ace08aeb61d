/*
 * Connects display and GPU events with guest threads, and builds the fence, timestamp and
 * semaphore packets. One EventState is shared: GX2NotifyEventLocked wakes the wait lists and
 * queues event types, and callback_thread takes them off the queue and calls the registered guest
 * function. Both sides hold the scheduler lock for the queue and the wait lists, but the guest
 * function runs outside it. Flip waits also compare two counters whose address SetSwapCountSource
 * supplies.
 */
#include "gx2/events.h"

#include <atomic>
#include <deque>

#include "bridge/services.h"
#include "bridge/trampolines.h"
#include "core/betype.h"
#include "core/log.h"
#include "core/os/scheduler.h"
#include "core/os/thread.h"
#include "gx2/arguments.h"
#include "gx2/command_buffer.h"
#include "gx2/pm4.h"
#include "gx2/tcl.h"
#include "host/lib_support.h"

namespace {
struct EventState {
  struct Callback {
    u32 function = 0;
    u32 user = 0;
  } callbacks[5];
  std::deque<u32> queue;  // under the scheduler lock
  ks::os::WaitList vsync_waiters, flip_waiters, callback_waiters;
  std::atomic<u32> vsync_rate{60};
  s64 accumulator = 0;
  std::atomic<bool> thread_started{false};
  std::atomic<const betype<u32>*> swap_state{nullptr};  // swap count, flip count
};
EventState& events() {
  static EventState s;
  return s;
}

// The function is looked up at delivery, so an event queued before GX2SetEventCallback reaches the
// new callback, or none if that is 0. The type indexes `callbacks` unchecked because
// GX2NotifyEventLocked queues nothing above 4.
void callback_thread(ks::os::Thread& self) {
  EventState& e = events();
  for (;;) {
    u32 type, function, user;
    {
      ks::os::SchedLock lock;
      while (e.queue.empty()) ks::os::block(&self, &e.callback_waiters, 0);
      type = e.queue.front();
      e.queue.pop_front();
      function = e.callbacks[type].function;
      user = e.callbacks[type].user;
    }
    // Placed after the lock's scope, so the scheduler lock is not held while guest code runs for
    // an unknown time.
    if (function) lib_bridge::with_cpu_state(&self.context, [&] {
        BridgeCpuState* s = lib_bridge::current_cpu();
        s->gpr[3] = type;
        s->gpr[4] = user;
        lib_bridge::call_guest(function);
      });
  }
}

// False when the caller is no guest thread and cannot wait.
bool wait_on(ks::os::WaitList& list, bool flip) {
  ks::os::Thread* self = ks::os::current_thread();
  if (!self) return false;
  // Held across both the count test and the block: GX2NotifyEvent needs the same lock, so its wake
  // can't fall between the two and be lost.
  ks::os::SchedLock lock;
  if (flip) {
    // Signed: flips that ran ahead of the swaps (GX2Init resets the counts) mean none pending.
    const betype<u32>* sw = events().swap_state.load();
    if (!sw) return true;
    auto word = [&](u32 n) { return std::atomic_ref<betype<u32>>(const_cast<betype<u32>&>(sw[n])).load().value(); };
    // The difference is taken first and then read as signed: 5 swaps and 4 flips leave 1 pending
    // and wait, while 0 swaps and 2 flips give -2 and return at once.
    if (static_cast<s32>(word(0) - word(1)) <= 0) return true;
  }
  // Not a loop: one wake ends the wait, even with several swaps pending.
  ks::os::block(self, &list, 0);
  return true;
}

void handler_SetGPUFence(BridgeCpuState* s) {
  int n = 0;
  const u32 address = lib_bridge::read_arg_u32(s, n);
  const u32 mask = lib_bridge::read_arg_u32(s, n);
  const u32 function = lib_bridge::read_arg_u32(s, n);
  const u32 value = lib_bridge::read_arg_u32(s, n);
  // Maps the guest's compare function to the packet's encoding: 4 becomes 6. Only the low three
  // bits count, which keeps the index inside the table: 12 also gives 6.
  static constexpr u32 kCompare[8] = {7, 1, 3, 2, 6, 4, 5, 0};
  GX2::CmdReserve(7);
  const u32 packet[7] = {LattePM4Opcodes::type3(LattePM4Opcodes::WAIT_REG_MEM, 6),
                         LattePM4Opcodes::WAIT_MEM_SPACE | kCompare[function & 7], address | 2, 0, value, mask, 10};
  for (u32 w : packet) GX2::CmdWriteU32BE(w);
  lib_bridge::return_to_lr(s);
}

void handler_SubmitUserTimeStamp(BridgeCpuState* s) {
  int n = 0;
  const u32 address = lib_bridge::read_arg_u32(s, n);
  const u64 value = lib_bridge::read_arg_u64(s, n);
  GX2::CmdReserve(11);
  // The 64-bit value goes low word first: 0x100000002 is sent as 2, then 1.
  const u32 packet[5] = {LattePM4Opcodes::type3(LattePM4Opcodes::MEM_WRITE, 4), address | 2, LattePM4Opcodes::MEM_WRITE_64,
                         static_cast<u32>(value), static_cast<u32>(value >> 32)};
  for (u32 w : packet) GX2::CmdWriteU32BE(w);
  lib_bridge::return_to_lr(s);
}

void handler_SetEventCallback(BridgeCpuState* s) {
  int n = 0;
  const u32 type = lib_bridge::read_arg_u32(s, n);
  const u32 function = lib_bridge::read_arg_u32(s, n);
  const u32 user = lib_bridge::read_arg_u32(s, n);
  if (type <= 4) {
    events().callbacks[type] = {function, user};
    ks::log::info("GX2SetEventCallback(type {}, func {:08X}, user {:08X})", type, function, user);
  }
  lib_bridge::return_to_lr(s);
}

void handler_GetEventCallback(BridgeCpuState* s) {
  int n = 0;
  const u32 type = lib_bridge::read_arg_u32(s, n);
  void* function_out = lib_bridge::read_arg_ptr(s, n);
  void* user_out = lib_bridge::read_arg_ptr(s, n);
  if (type <= 4) {
    if (function_out) ks::mem::store_be<u32>(function_out, events().callbacks[type].function);
    if (user_out) ks::mem::store_be<u32>(user_out, events().callbacks[type].user);
  }
  lib_bridge::return_to_lr(s);
}

void handler_WaitForVsync(BridgeCpuState* s) {
  wait_on(events().vsync_waiters, false);
  lib_bridge::return_to_lr(s);
}

void handler_WaitForFlip(BridgeCpuState* s) {
  GX2::WaitForFlip();
  lib_bridge::return_to_lr(s);
}

void handler_DrawDone(BridgeCpuState* s) {
  lib_bridge::set_return(s, GX2::WaitForGpuIdle() ? 1 : 0);
  lib_bridge::return_to_lr(s);
}

void handler_SetSemaphore(BridgeCpuState* s) {
  int n = 0;
  const u32 address = lib_bridge::read_arg_u32(s, n);
  const u32 action = lib_bridge::read_arg_u32(s, n);
  lib_bridge::log_formatted(3, "GX2SetSemaphore(0x{:08x},{})", address, action);
  if (action <= 1) {
    GX2::CmdReserve(3);
    GX2::CmdWriteU32BE(LattePM4Opcodes::type3(LattePM4Opcodes::MEM_SEMAPHORE, 2));
    GX2::CmdWriteU32BE(address);
    GX2::CmdWriteU32BE(action == 0 ? 0xE0001000 : 0xC0001000);
  }
  lib_bridge::set_return(s, 0);
  lib_bridge::return_to_lr(s);
}
}  // namespace

namespace GX2 {
// Thins vsyncs to 60 callbacks per `rate` vsyncs by adding 60 on each call and taking off `rate`
// on a hit. At 144 the sum runs 60, 120, 180: the third call is accepted and 36 carries over.
// Rates under 60 accept each call. A call counts as one vsync, so an extra one shifts the pattern.
bool VsyncRateAccept() {
  EventState& e = events();
  const s64 rate = e.vsync_rate.load();
  if (rate == 60) return true;
  e.accumulator += 60;
  if (e.accumulator - rate < 0) return false;
  e.accumulator -= rate;
  return true;
}

void GX2NotifyEventLocked(u32 type) {
  EventState& e = events();
  if (type > 4) return;
  // Evaluated before looking for a callback, so the carry also advances on vsyncs that have none.
  // The thinning touches callbacks alone; threads in GX2WaitForVsync are woken on every vsync.
  const bool to_callback = type != EVENT_VSYNC || VsyncRateAccept();
  if (to_callback && e.callbacks[type].function) {
    e.queue.push_back(type);
    e.callback_waiters.wake_one(1);
  }
  if (type == EVENT_VSYNC) e.vsync_waiters.wake_all(1);
  if (type == EVENT_FLIP) e.flip_waiters.wake_all(1);
}

void GX2NotifyEvent(u32 type) {
  ks::os::SchedLock lock;
  GX2NotifyEventLocked(type);
}

bool WaitForFlip() {
  TCL::ReleaseGpuLag(7);
  return wait_on(events().flip_waiters, true);
}

void GX2SetVsyncEventRate(u32 rate) { events().vsync_rate.store(rate); }

void StartEventCallbackThread() {
  if (events().thread_started.exchange(true)) return;
  ks::os::start_service_thread("GX2 event callback", 48, 7, 0x4000, callback_thread);
}

bool WaitForGpuIdle() {
  // The flush comes before the timestamp is read, so that the wait covers the commands just
  // flushed.
  CmdFlush(256, 1);
  TCL::WaitTimestamp(1, LastSubmittedTimestamp());
  return true;
}

void SetSwapCountSource(const void* swap_state) {
  events().swap_state.store(static_cast<const betype<u32>*>(swap_state));
}

void RegisterEventExports() {
  osLib_addHandler("gx2", "GX2SetGPUFence", handler_SetGPUFence);
  osLib_addHandler("gx2", "GX2SubmitUserTimeStamp", handler_SubmitUserTimeStamp);
  osLib_addHandler("gx2", "GX2SetEventCallback", handler_SetEventCallback);
  osLib_addHandler("gx2", "GX2GetEventCallback", handler_GetEventCallback);
  osLib_addHandler("gx2", "GX2WaitForVsync", handler_WaitForVsync);
  osLib_addHandler("gx2", "GX2WaitForFlip", handler_WaitForFlip);
  osLib_addHandler("gx2", "GX2DrawDone", handler_DrawDone);
}

void RegisterSemaphoreExport() { osLib_addHandler("gx2", "GX2SetSemaphore", handler_SetSemaphore); }
}  // namespace GX2
