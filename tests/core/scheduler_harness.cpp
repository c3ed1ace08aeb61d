#include "scheduler_harness.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/guest_memory.h"
#include "core/os/guest_time.h"
#include "platform/process.h"
#include "support/child_passed.h"

namespace ks::test {
void Trace::add(std::string item) {
  std::lock_guard lock(mutex_);
  items_.push_back(std::move(item));
}

std::string Trace::joined() {
  std::lock_guard lock(mutex_);
  std::string s;
  for (const auto& i : items_) s += (s.empty() ? "" : " ") + i;
  return s;
}

void boot_guest_system() {
  setenv("KS_NO_MSGBOX", "1", 1);
  mem::reserve_guest_memory();
  os::init_time(0x10001000, 0x10002000);
}

bool wait_until(const std::function<bool()>& cond, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

bool wait_while_progressing(const std::function<bool()>& cond, const std::function<long()>& progress,
                            int timeout_ms) {
  for (long seen = progress(); !cond(); seen = progress())
    if (!wait_until([&] { return cond() || progress() != seen; }, timeout_ms)) return false;
  return true;
}

void yield_now(os::Thread& self) {
  os::SchedLock lock;
  os::yield_current(&self);
}

u8 wait_on(os::Thread& self, os::WaitList& list, u64 deadline_ns) {
  os::SchedLock lock;
  return os::block(&self, &list, deadline_ns);
}

bool wake_one(os::WaitList& list) {
  os::SchedLock lock;
  return list.wake_one(1);
}

void poll_reschedule(os::Thread& self) {
  if (self.context.reschedule_word().load(std::memory_order_relaxed))
    os::reschedule_point(&self.context, mem::guest_base);
}

os::Thread* service(const char* name, s32 priority, u8 affinity, os::ServiceBody body) {
  return os::start_service_thread(name, priority, affinity, 0x4000, std::move(body));
}

void run_scenario(const std::function<std::string()>& scenario) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // A scenario bounds each of its waits itself; one that hangs elsewhere is the test
        // watchdog's (KS_TEST_TIMEOUT), which prints every thread's stack.
        boot_guest_system();
        const std::string error = scenario();
        if (!error.empty()) std::fprintf(stderr, "scenario failed: %s\n", error.c_str());
        const int status = say_passed(error.empty() ? 0 : 3);
        // The core threads never end, so the process leaves without tearing down, at once as the
        // runtime does: on Windows std::_Exit would run every library's detach step after the
        // core threads were stopped wherever they were, perhaps holding a lock that step needs.
        platform::end_process_now(status);
      },
      ::testing::ExitedWithCode(0), kChildPassed);
}
}  // namespace ks::test
