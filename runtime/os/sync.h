// Guest synchronisation objects: mutexes, events, message queues and rendezvous. The guest
// records carry only a tag and the words the game may read back; the live state is a host
// shadow found by the record's address, and a waiting guest thread is a fiber parked on the
// shadow's wait list, never a blocked host thread. Every function takes the scheduler lock
// itself and must be called without it, from the fiber of the thread that owns the context.
#pragma once
#include "base/types.h"
#include "core/guest_context.h"
#include "core/os/thread.h"

namespace ks::hle {
struct MutexShadow {
  os::Thread* owner = nullptr;
  s32 count = 0;  // recursion depth of the owner
  os::WaitList waiters;
};
struct EventShadow {
  u8 value = 0;
  u8 mode = 0;  // 1 auto reset, anything else manual reset
  os::WaitList waiters;
};
struct QueueShadow {
  u32 messages = 0;  // guest array of 16-byte messages
  u32 capacity = 0;
  u32 first = 0;
  u32 used = 0;
  os::WaitList senders;
  os::WaitList receivers;
};
struct RendezvousShadow {
  os::WaitList waiters;
};

inline constexpr u32 kMessageSize = 16;

// Address 0 is a mutex without a guest record: no tag is written.
void mutex_init(u32 mutex);
// Recursive; blocks the calling guest thread while another thread owns the mutex.
void mutex_lock(GuestContext* ctx, u32 mutex);
bool mutex_try_lock(GuestContext* ctx, u32 mutex);
// Warns "unlock of mutex {:08X} not owned by the calling thread" when the caller is not the
// owner and changes nothing then.
void mutex_unlock(GuestContext* ctx, u32 mutex);

void event_init(u32 event, u8 value, u8 mode);
void event_signal(u32 event);
void event_signal_all(u32 event);
void event_reset(u32 event);
// deadline_ns: host-clock nanoseconds, 0 for none. True when set or signalled, false when
// the deadline passed first.
bool event_wait(GuestContext* ctx, u32 event, u64 deadline_ns);

// Flag bit 0: wait while the queue is full (send) or empty (receive); otherwise fail at once.
void queue_init(u32 queue, u32 messages, u32 capacity);
bool queue_send(GuestContext* ctx, u32 queue, u32 message, u32 flags);
bool queue_receive(GuestContext* ctx, u32 queue, u32 buffer, u32 flags);

void rendezvous_init(u32 rendezvous);
// Bit n of core_mask: core n must arrive before anyone leaves. Always true.
bool rendezvous_wait(GuestContext* ctx, u32 rendezvous, u32 core_mask);
}  // namespace ks::hle
