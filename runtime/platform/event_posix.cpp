/*
 * Builds the event from a mutex, a condition variable and a flag; the flag keeps a signal that
 * comes before its waiter.
 */
#include "platform/event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ks::platform {
struct Event {
  std::mutex mutex;
  std::condition_variable cv;
  bool signalled = false;
};

Event* create_auto_reset_event() { return new Event(); }

void signal_event(Event* e) {
  {
    std::lock_guard lock(e->mutex);
    e->signalled = true;
  }
  e->cv.notify_one();
}

bool wait_event(Event* e, u32 timeout_ms) {
  std::unique_lock lock(e->mutex);
  // The predicate absorbs spurious wakeups and is tested first, so a signal already set returns
  // without waiting.
  if (!e->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [e] { return e->signalled; }))
    return false;
  e->signalled = false;
  return true;
}

void destroy_event(Event* e) { delete e; }
}  // namespace ks::platform
