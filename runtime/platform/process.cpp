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
// Longer than a crash report takes when its name lookup times out (5 s) and its log writes wait.
constexpr auto kLaterFailureWait = std::chrono::seconds(10);

void claim_exit(bool failing) {
  if (t_exit_claimed) return;
  if (g_exit_claimed.exchange(true)) {
    if (!failing) {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    // The first has stalled: this end goes ahead, its report included.
    std::this_thread::sleep_for(kLaterFailureWait);
  }
  t_exit_claimed = true;
}
}  // namespace

void begin_exit(int code) { claim_exit(code != 0); }

void immediate_exit(int code) {
  claim_exit(code != 0);
  end_process_now(code);
}

void set_before_exit(void (*step)()) { g_before_exit.store(step); }

void orderly_exit(int code) {
  claim_exit(false);
  if (auto step = g_before_exit.load()) step();
  immediate_exit(code);
}
}  // namespace ks::platform
