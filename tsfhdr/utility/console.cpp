/*
 * Writes the text, its line feed and the flush inside one critical section; the function-local
 * mutex exists from the first call.
 */
#include "utility/console.h"

#include <cstdio>
#include <mutex>

namespace {
struct ConsoleState {
  std::mutex mutex;
};
ConsoleState& state() {
  static ConsoleState s;
  return s;
}
}  // namespace

void consolePrint(const std::string& text) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}
