// The end of the process, the same on every system.
#include "platform/process.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace ks::platform {
namespace {
std::atomic<void (*)()> g_before_exit{nullptr};
std::atomic<bool> g_exit_claimed{false};
thread_local bool t_exit_claimed = false;
// Longer than a crash report takes when its name lookup times out (5 s) and its log writes wait.
constexpr auto kLaterFailureWait = std::chrono::seconds(10);
// Longer than a screenshot of the largest window takes to encode and write on a loaded machine.
constexpr auto kExitHoldWait = std::chrono::seconds(10);

struct ExitHolds {
  std::mutex mutex;
  std::condition_variable ended;
  int count = 0;
};
ExitHolds& exit_holds() {
  static ExitHolds* holds = new ExitHolds;  // never destroyed: a hold may end during the exit
  return *holds;
}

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

ExitHold::ExitHold() {
  std::lock_guard lock(exit_holds().mutex);
  ++exit_holds().count;
}

ExitHold::~ExitHold() {
  if (!held_) return;
  ExitHolds& h = exit_holds();
  std::lock_guard lock(h.mutex);
  if (--h.count == 0) h.ended.notify_all();
}

void orderly_exit(int code) {
  claim_exit(false);
  {
    ExitHolds& h = exit_holds();
    std::unique_lock lock(h.mutex);
    h.ended.wait_for(lock, kExitHoldWait, [&] { return h.count == 0; });
  }
  if (auto step = g_before_exit.load()) step();
  immediate_exit(code);
}
}  // namespace ks::platform
