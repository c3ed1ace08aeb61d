/*
 * Turns a sleep length into a host-clock deadline and blocks on it.
 */
#include "os/sleep.h"

#include <chrono>
#include <thread>

#include "core/os/guest_time.h"
#include "core/os/scheduler.h"

namespace ks::hle {
void sleep_current(GuestContext* ctx, u64 ns) {
  os::Thread* self = os::thread_of(ctx);
  if (!self) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
    return;
  }
  const u64 deadline = os::host_ns() + ns;
  os::SchedLock lock;
  os::WaitList nobody;  // only the timer ends this wait
  // os::block takes 0 as no deadline, so a sum that wraps to 0 becomes 1.
  os::block(self, &nobody, deadline == 0 ? 1 : deadline);
}
}  // namespace ks::hle
