// Waiting on a condition for as long as the test program may run: a loaded machine (a
// sanitizer's build beside other work) may need minutes, so no wait has a bound of its own.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

namespace ks::test {
// When the test program started, as near as a header can tell: the watchdog counts its
// time-out from there.
inline const std::chrono::steady_clock::time_point kProgramStart = std::chrono::steady_clock::now();

// Shortly before the program's own time-out (KS_TEST_TIMEOUT, which ks_test sets from the
// test's limit), so a wait that gives up there lets its assert print first; none without it.
inline std::optional<std::chrono::steady_clock::time_point> wait_deadline() {
  static const std::optional<std::chrono::steady_clock::time_point> deadline =
      []() -> std::optional<std::chrono::steady_clock::time_point> {
    const char* text = std::getenv("KS_TEST_TIMEOUT");
    const long limit = text ? std::strtol(text, nullptr, 10) : 0;
    if (limit <= 0) return std::nullopt;
    // What the failed assert, the fixture's tear-down and the messages need before the
    // watchdog ends the program.
    const long margin = limit >= 20 ? std::max(10L, limit / 10) : limit / 2;
    return kProgramStart + std::chrono::seconds(limit - margin);
  }();
  return deadline;
}

// Polls until done() holds; false once wait_deadline() has passed (without it, waits for
// ever and the test's own time-out catches a hang).
template <typename F>
bool eventually(F done) {
  const auto deadline = wait_deadline();
  while (!done()) {
    if (deadline && std::chrono::steady_clock::now() >= *deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}
}  // namespace ks::test
