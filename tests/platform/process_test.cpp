// The end of the process: when two threads end it at once, the first one's status holds, unless
// the first stalls and the later one is a failing end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/process.h"
#include "support/child_process.h"

namespace {
namespace platform = ks::platform;

// Run only as the child below. A reporting thread claims the end with status 3 and, once the
// main thread is on its way out, either writes its report and ends or stalls for ever; the main
// thread then ends the process the way KS_EXIT_CASE names.
TEST(PlatformProcess, DISABLED_TwoThreadsEndTheProcess) {
  const std::string which = std::getenv("KS_EXIT_CASE") ? std::getenv("KS_EXIT_CASE") : "";
  const bool stalls = which.find("stall") != std::string::npos;
  std::atomic<bool> claimed{false}, leaving{false};
  std::thread reporter([&] {
    platform::begin_exit(3);
    claimed = true;
    while (!leaving) std::this_thread::yield();
    if (stalls) {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the report being written
    std::fputs("first report written\n", stderr);
    platform::immediate_exit(3);
  });
  while (!claimed) std::this_thread::yield();
  leaving = true;
  if (which.find("fatal") != std::string::npos) {
    // The fatal path: a claim before its report, then the end.
    platform::begin_exit(4);
    std::fputs("second report written\n", stderr);
  }
  platform::immediate_exit(which.find("clean") != std::string::npos ? 0 : 4);
}

TEST(PlatformProcess, TheFirstThreadToEndTheProcessDecidesItsStatusUnlessItStalls) {
  struct Case {
    const char* name;
    int status;
    const char* err;
  } const cases[] = {
      {"clean end after a report", 3, "first report written"},
      {"failing end after a report", 3, "first report written"},
      {"failing end after a stalled report", 4, nullptr},
      {"fatal end after a stalled report", 4, "second report written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ks::test::ChildOptions o;
    o.args = {"--gtest_also_run_disabled_tests", "--gtest_filter=PlatformProcess.DISABLED_TwoThreadsEndTheProcess"};
    o.env["KS_EXIT_CASE"] = c.name;
    const auto r = ks::test::run_child(ks::test::self_executable(), o);
    EXPECT_EQ(r.exit_code, c.status) << r.err;
    if (c.err) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    if (c.status == 4) {
      EXPECT_EQ(r.err.find("first report written"), std::string::npos) << r.err;
    }
  }
}
}  // namespace
