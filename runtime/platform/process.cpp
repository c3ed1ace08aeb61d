// The end of the process, the same on every system.
#include "platform/process.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace ks::platform {
namespace {
std::atomic<void (*)()> g_before_exit{nullptr};
std::atomic<bool> g_exit_claimed{false};
thread_local bool t_exit_claimed = false;
}  // namespace

void begin_exit() {
  if (t_exit_claimed) return;
  if (g_exit_claimed.exchange(true)) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  t_exit_claimed = true;
}

void immediate_exit(int code) {
  begin_exit();
  end_process_now(code);
}

void set_before_exit(void (*step)()) { g_before_exit.store(step); }

void orderly_exit(int code) {
  begin_exit();
  if (auto step = g_before_exit.load()) step();
  immediate_exit(code);
}
}  // namespace ks::platform
