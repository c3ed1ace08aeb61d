// Scenario harness for the scheduler: each scenario runs in a freshly started copy of the
// test program (the scheduler, the cores and the thread tables are process-wide and never
// torn down), with guest memory and guest time. Service threads append to a
// shared trace; a scenario returns an error text, empty when it passed.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/os/scheduler.h"
#include "core/os/thread.h"

namespace ks::test {
class Trace {
 public:
  void add(std::string item);
  std::string joined();  // items separated by blanks

 private:
  std::mutex mutex_;
  std::vector<std::string> items_;
};

// Guest memory and guest time; the cores are started by the scenario when it is ready.
void boot_guest_system();
// How long a wake-up or a step may take before it counts as lost: a minute, so a loaded
// machine (or ThreadSanitizer) that is merely slow never fails a scenario.
inline constexpr int kLostMs = 60000;
// Polls cond from the host test thread for up to timeout_ms.
bool wait_until(const std::function<bool()>& cond, int timeout_ms = kLostMs);
// Polls cond for as long as `progress` keeps changing: false once it has stood still for
// timeout_ms, however slowly it went until then.
bool wait_while_progressing(const std::function<bool()>& cond, const std::function<long()>& progress,
                            int timeout_ms = kLostMs);

// Guest-side helpers; each takes the scheduler lock itself.
void yield_now(os::Thread& self);
u8 wait_on(os::Thread& self, os::WaitList& list, u64 deadline_ns = 0);
bool wake_one(os::WaitList& list);
// Calls the reschedule point when a request is pending, as recompiled code does.
void poll_reschedule(os::Thread& self);
os::Thread* service(const char* name, s32 priority, u8 affinity, os::ServiceBody body);

// Runs the scenario in a child process; fails the test with the scenario's error text, or when
// the child ends (from outside, too) before it says that the scenario passed.
void run_scenario(const std::function<std::string()>& scenario);
}  // namespace ks::test
