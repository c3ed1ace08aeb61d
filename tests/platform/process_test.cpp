// The end of the process: when two threads end it at once, the first one's status holds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/process.h"
#include "support/child_process.h"

namespace {
namespace platform = ks::platform;

// Run only as the child below: a thread reporting a fatal error claims the end, and the main
// thread, closing meanwhile, must not end the process with 0 under the report.
TEST(PlatformProcess, DISABLED_AReportThatClaimedTheEndKeepsItsStatus) {
  std::atomic<bool> claimed{false};
  std::thread reporter([&] {
    platform::begin_exit();
    claimed = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the report being written
    std::fputs("report written\n", stderr);
    platform::immediate_exit(3);
  });
  while (!claimed) std::this_thread::yield();
  platform::immediate_exit(0);
}

TEST(PlatformProcess, TheFirstThreadToEndTheProcessDecidesItsStatus) {
  ks::test::ChildOptions o;
  o.args = {"--gtest_also_run_disabled_tests",
            "--gtest_filter=PlatformProcess.DISABLED_AReportThatClaimedTheEndKeepsItsStatus"};
  const auto r = ks::test::run_child(ks::test::self_executable(), o);
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_NE(r.err.find("report written"), std::string::npos) << r.err;
}
}  // namespace
