// Linked into every test program: when KS_TEST_TIMEOUT (set by ks_test to the test's time-out)
// has passed, the program prints every thread's stack and aborts, before CTest's own time-out
// kills it without a word. A timer rather than a thread, so fork-based death tests see none.
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "support/stack_dump.h"

namespace {
void say(const char* text) {
  for (size_t left = std::strlen(text); left > 0;) {
    const ssize_t n = write(2, text, left);
    if (n <= 0) return;
    text += n;
    left -= size_t(n);
  }
}

void on_time_out(int) {
  say("\ntest watchdog: the test outlasted its time-out (KS_TEST_TIMEOUT); every thread's stack follows\n");
  ks::test::print_stacks(int(getpid()));
  say("test watchdog: aborting the hung test\n");
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

__attribute__((constructor)) void arm_watchdog() {
  const char* text = std::getenv("KS_TEST_TIMEOUT");
  const long seconds = text ? std::strtol(text, nullptr, 10) : 0;
  if (seconds <= 0) return;
  struct sigaction action {};
  action.sa_handler = on_time_out;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  itimerval timer{};
  timer.it_value.tv_sec = seconds;
  setitimer(ITIMER_REAL, &timer, nullptr);
}
}  // namespace
