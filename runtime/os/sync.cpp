/*
 * Implements the guest's mutexes, events, message queues and rendezvous on host shadows looked up
 * by guest address. The exports at the end unpack registers and call the public functions, each of
 * which takes the scheduler lock, finds its shadow and then changes it or parks the calling fiber
 * in os::block. Wakers pass 1 to the wait list. Mutex, queue and rendezvous waiters test their
 * condition again after waking, whereas an event waiter takes the wake itself as the signal.
 * Except for rendezvous arrivals, decisions rest on the shadow and not on the guest record.
 */
#include "os/sync.h"

#include <cstring>

#include "core/betype.h"
#include "core/guest_memory.h"
#include "core/log.h"
#include "core/os/scheduler.h"
#include "os/handler_args.h"
#include "os/internal/registration.h"
#include "os/shadow_table.h"

namespace ks::hle {
namespace {
namespace event_field {
// Byte offsets into the guest record, as are the queue's below.
inline constexpr u32 value = 12, mode = 32;
}
namespace queue_field {
inline constexpr u32 messages = 36, capacity = 40;
}
// Word n of the record is the arrival flag of core n.
inline constexpr u32 kRendezvousSize = 16;

// Under the scheduler lock.
struct SyncState {
  ShadowTable<MutexShadow> mutexes;
  ShadowTable<EventShadow> events;
  ShadowTable<QueueShadow> queues;
  ShadowTable<RendezvousShadow> rendezvous;
  ShadowCache<MutexShadow> mutex_cache;
  ShadowCache<EventShadow> event_cache;
  ShadowCache<QueueShadow> queue_cache;
};
SyncState& sync() {
  static auto* s = new SyncState;  // guest threads outlive static destruction
  return *s;
}

void put32(u32 address, u32 value) { mem::store_be<u32>(mem::host_ptr(address), value); }
// Copies the four letters without the terminator; the array type rejects a tag of another length
// at compile time.
void put_tag(u32 address, const char (&tag)[5]) { std::memcpy(mem::host_ptr(address), tag, 4); }

// Blocking parks a fiber, so a context without a guest thread cannot use these calls.
os::Thread* caller(GuestContext* ctx) {
  os::Thread* t = os::thread_of(ctx);
  if (!t) log::fatal("guest synchronisation called without a guest thread");
  return t;
}

// Call after each change of e.value: event_wait reads only the shadow, and the guest word is a
// copy for the game.
void mirror_value(u32 event, const EventShadow& e) { put32(event + event_field::value, e.value); }

// Messages are raw guest bytes; an array that leaves guest memory copies nothing.
void copy_message(u32 dst, u32 src) {
  if (mem::is_guest_range(dst, kMessageSize) && mem::is_guest_range(src, kMessageSize)) {
    // memmove, because the game's buffer may overlap the message array.
    std::memmove(mem::host_ptr(dst), mem::host_ptr(src), kMessageSize);
    return;
  }
  log::warn("message copy {:08X} <- {:08X} lies outside guest memory", dst, src);
}

// True when each core named in the mask has set its word: mask 5 needs cores 0 and 2, the words at
// offsets 0 and 8. A mask of 0 is complete at once.
bool all_arrived(u32 rendezvous, u32 core_mask) {
  for (u32 core = 0; core < os::kCoreCount; ++core)
    if ((core_mask >> core & 1) && mem::load_be<u32>(mem::host_ptr(rendezvous + 4 * core)) == 0) return false;
  return true;
}
}  // namespace

void mutex_init(u32 mutex) {
  os::SchedLock lock;
  sync().mutexes.reset(mutex);
  if (mutex) put_tag(mutex, "mUtX");
}

void mutex_lock(GuestContext* ctx, u32 mutex) {
  os::Thread* self = caller(ctx);
  os::SchedLock lock;
  // The reference is used again after os::block, so the shadow must stay in place while threads
  // wait. The loop is needed because another thread may take the mutex between the wake and this
  // fiber's turn.
  MutexShadow& m = sync().mutex_cache.get(sync().mutexes, mutex);
  while (m.owner && m.owner != self) os::block(self, &m.waiters, 0);
  m.owner = self;
  // Two locks by the same thread give 2 and need two unlocks.
  ++m.count;
}

// Fails only when another thread owns the mutex; the owner gets one more level, which also needs
// its unlock.
bool mutex_try_lock(GuestContext* ctx, u32 mutex) {
  os::Thread* self = caller(ctx);
  os::SchedLock lock;
  MutexShadow& m = sync().mutex_cache.get(sync().mutexes, mutex);
  if (m.owner && m.owner != self) return false;
  m.owner = self;
  ++m.count;
  return true;
}

void mutex_unlock(GuestContext* ctx, u32 mutex) {
  os::Thread* self = caller(ctx);
  os::SchedLock lock;
  MutexShadow& m = sync().mutex_cache.get(sync().mutexes, mutex);
  if (m.owner != self) {
    log::warn("unlock of mutex {:08X} not owned by the calling thread", mutex);
    return;
  }
  // No hand-over: the woken thread competes for the mutex again.
  if (--m.count == 0) {
    // Reached only by the outermost unlock; going from 2 to 1 keeps the owner and wakes nobody.
    m.owner = nullptr;
    m.waiters.wake_one(1);
  }
}

void event_init(u32 event, u8 value, u8 mode) {
  os::SchedLock lock;
  EventShadow& e = sync().events.reset(event);
  e.value = value;
  e.mode = mode;
  put_tag(event, "eVnT");
  mirror_value(event, e);
  put32(event + event_field::mode, mode);
}

// A manual-reset event stays set and wakes all its waiters. An auto-reset event wakes one waiter
// and leaves the value as it is, or stores 1 for the next event_wait when nobody waits.
void event_signal(u32 event) {
  os::SchedLock lock;
  EventShadow& e = sync().event_cache.get(sync().events, event);
  if (e.mode != 1) {
    e.value = 1;
    e.waiters.wake_all(1);
  } else if (!e.waiters.wake_one(1)) {
    e.value = 1;  // an auto-reset signal hands itself to one waiter instead
  }
  mirror_value(event, e);
}

void event_signal_all(u32 event) {
  os::SchedLock lock;
  EventShadow& e = sync().event_cache.get(sync().events, event);
  const u32 woken = e.waiters.wake_all(1);
  // An auto-reset signal that woke someone is used up by those threads; storing 1 as well would
  // let a later waiter through on the same signal.
  if (!(woken && e.mode == 1)) e.value = 1;
  mirror_value(event, e);
}

// Threads already waiting stay parked until the next signal.
void event_reset(u32 event) {
  os::SchedLock lock;
  EventShadow& e = sync().events.get(event);
  e.value = 0;
  mirror_value(event, e);
}

bool event_wait(GuestContext* ctx, u32 event, u64 deadline_ns) {
  os::Thread* self = caller(ctx);
  os::SchedLock lock;
  EventShadow& e = sync().event_cache.get(sync().events, event);
  if (e.value == 1) {
    if (e.mode == 1) {
      // The caller consumes the signal, so the next waiter has to block.
      e.value = 0;
      mirror_value(event, e);
    }
    return true;
  }
  // The value is not tested again after waking: an auto-reset signal that finds a waiter never
  // stores 1, so a second test would miss it. Any result but 1 means the deadline passed.
  return os::block(self, &e.waiters, deadline_ns) == 1;
}

void queue_init(u32 queue, u32 messages, u32 capacity) {
  os::SchedLock lock;
  QueueShadow& q = sync().queues.reset(queue);
  // The shadow keeps its own array address and capacity; later writes by the game to those guest
  // words have no effect on it.
  q.messages = messages;
  q.capacity = capacity;
  put_tag(queue, "mSgQ");
  put32(queue + queue_field::messages, messages);
  put32(queue + queue_field::capacity, capacity);
}

bool queue_send(GuestContext* ctx, u32 queue, u32 message, u32 flags) {
  os::Thread* self = caller(ctx);
  os::SchedLock lock;
  QueueShadow& q = sync().queue_cache.get(sync().queues, queue);
  // Tested again after each wake, since another sender may have filled the slot first. With
  // capacity 0 the loop never ends in a send, so the modulo below never divides by zero.
  while (q.used >= q.capacity) {
    if (!(flags & 1)) return false;
    os::block(self, &q.senders, 0);
  }
  // The first free slot of the ring: with capacity 4, first 3 and used 2 it is 5 % 4 = 1. The
  // 64-bit sum cannot wrap.
  const u64 slot = (u64(q.first) + q.used) % q.capacity;
  copy_message(static_cast<u32>(q.messages + slot * kMessageSize), message);
  ++q.used;
  q.receivers.wake_one(1);
  return true;
}

bool queue_receive(GuestContext* ctx, u32 queue, u32 buffer, u32 flags) {
  os::Thread* self = caller(ctx);
  os::SchedLock lock;
  QueueShadow& q = sync().queue_cache.get(sync().queues, queue);
  while (q.used == 0) {
    if (!(flags & 1)) return false;
    os::block(self, &q.receivers, 0);
  }
  copy_message(buffer, static_cast<u32>(q.messages + u64(q.first) * kMessageSize));
  // Done after the copy, which needs the old index; with capacity 4, index 3 goes back to 0.
  q.first = (q.first + 1) % q.capacity;
  --q.used;
  q.senders.wake_one(1);
  return true;
}

void rendezvous_init(u32 rendezvous) {
  os::SchedLock lock;
  sync().rendezvous.reset(rendezvous);
  std::memset(mem::host_ptr(rendezvous), 0, kRendezvousSize);
}

bool rendezvous_wait(GuestContext* ctx, u32 rendezvous, u32 core_mask) {
  os::Thread* self = caller(ctx);
  os::SchedLock lock;
  RendezvousShadow& r = sync().rendezvous.get(rendezvous);
  // Set before the test, so the last core to arrive sees the mask complete and wakes the others.
  // The words stay set until rendezvous_init clears them, so a second use needs that call first.
  put32(rendezvous + 4 * ctx->core_index, 1);
  if (all_arrived(rendezvous, core_mask)) {
    r.waiters.wake_all(1);
    return true;
  }
  // A wake says only that the waker's mask was complete; each waiter tests its own.
  do {
    os::block(self, &r.waiters, 0);
  } while (!all_arrived(rendezvous, core_mask));
  return true;
}

namespace {
void OSInitMutex(GuestContext* c, u8*) { mutex_init(c->gpr[3]); }
void OSLockMutex(GuestContext* c, u8*) { mutex_lock(c, c->gpr[3]); }
void OSTryLockMutex(GuestContext* c, u8*) { set_return_bool(c, mutex_try_lock(c, c->gpr[3])); }
void OSUnlockMutex(GuestContext* c, u8*) { mutex_unlock(c, c->gpr[3]); }
// Reduces both arguments to 0 or 1: any nonzero value counts as set, and any mode other than 1 as
// manual reset.
void OSInitEvent(GuestContext* c, u8*) { event_init(c->gpr[3], c->gpr[4] != 0, c->gpr[5] == 1); }
void OSSignalEvent(GuestContext* c, u8*) { event_signal(c->gpr[3]); }
void OSSignalEventAll(GuestContext* c, u8*) { event_signal_all(c->gpr[3]); }
void OSResetEvent(GuestContext* c, u8*) { event_reset(c->gpr[3]); }
// No deadline, so the wait can only end signalled and its result is dropped.
void OSWaitEvent(GuestContext* c, u8*) { event_wait(c, c->gpr[3], 0); }
void OSWaitEventWithTimeout(GuestContext* c, u8*) {
  // The 64-bit tick count starts at register 5, not 4, because the 32-bit PowerPC convention
  // passes such values in an aligned register pair.
  set_return_bool(c, event_wait(c, c->gpr[3], deadline_after_ticks(arg64(c, 5))));
}
void OSInitMessageQueue(GuestContext* c, u8*) { queue_init(c->gpr[3], c->gpr[4], c->gpr[5]); }
void OSSendMessage(GuestContext* c, u8*) { set_return_bool(c, queue_send(c, c->gpr[3], c->gpr[4], c->gpr[5])); }
void OSReceiveMessage(GuestContext* c, u8*) {
  set_return_bool(c, queue_receive(c, c->gpr[3], c->gpr[4], c->gpr[5]));
}
void OSInitRendezvous(GuestContext* c, u8*) { rendezvous_init(c->gpr[3]); }
void OSWaitRendezvous(GuestContext* c, u8*) { set_return_bool(c, rendezvous_wait(c, c->gpr[3], c->gpr[4])); }
}  // namespace

void register_sync_exports() {
  static const Export exports[] = {
      {"OSInitMutex", &OSInitMutex},
      {"OSLockMutex", &OSLockMutex},
      {"OSTryLockMutex", &OSTryLockMutex},
      {"OSUnlockMutex", &OSUnlockMutex},
      {"OSInitEvent", &OSInitEvent},
      {"OSSignalEvent", &OSSignalEvent},
      {"OSSignalEventAll", &OSSignalEventAll},
      {"OSResetEvent", &OSResetEvent},
      {"OSWaitEvent", &OSWaitEvent},
      {"OSWaitEventWithTimeout", &OSWaitEventWithTimeout},
      {"OSInitMessageQueue", &OSInitMessageQueue},
      {"OSSendMessage", &OSSendMessage},
      {"OSReceiveMessage", &OSReceiveMessage},
      {"OSInitRendezvous", &OSInitRendezvous},
      {"OSWaitRendezvous", &OSWaitRendezvous},
  };
  register_exports("coreinit", exports);
}
}  // namespace ks::hle
