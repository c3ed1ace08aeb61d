// The test watchdog: a case that outlasts its time-out prints where every thread waits.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "support/child_process.h"

namespace {
using ks::test::ChildOptions;

// Bodies that differ, so the linker cannot fold the two into one.
[[gnu::noinline]] void hang_in_worker() {
  for (;;) pause();
}

[[gnu::noinline]] void hang_in_main(volatile int& wakes) {
  for (;;) {
    pause();
    wakes = wakes + 1;
  }
}

// Run only as the child below.
TEST(Watchdog, DISABLED_Hangs) {
  std::thread worker(hang_in_worker);
  volatile int wakes = 0;
  hang_in_main(wakes);
  worker.join();
}

TEST(Watchdog, AHungCasePrintsEveryThreadsStackAndAborts) {
  ChildOptions o;
  o.args = {"--gtest_also_run_disabled_tests", "--gtest_filter=Watchdog.DISABLED_Hangs"};
  o.env = {{"KS_TEST_TIMEOUT", "2"}};
  o.timeout_seconds = 100;
  const auto r = ks::test::run_child(ks::test::self_executable(), o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, SIGABRT) << r.err;
  EXPECT_NE(r.err.find("the test outlasted its time-out"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("hang_in_worker"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("hang_in_main"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("end of the stacks"), std::string::npos) << r.err;
}
}  // namespace
