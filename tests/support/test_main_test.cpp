// A test program ends once its cases have run, with their status, after its static cleanup and
// with its output written, also while a thread it started still runs and holds a lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;

struct CleanupMark {
  fs::path file;
  ~CleanupMark() { std::ofstream(file) << "cleaned up"; }
};

TEST(TestMain, DISABLED_LeavesAThreadHoldingALock) {
  const char* marker = std::getenv("KS_TEST_MAIN_MARKER");
  ASSERT_NE(marker, nullptr);
  static CleanupMark mark{fs::path(marker)};
  static auto* held = new std::mutex;
  static std::atomic<bool> locked{false};
  std::thread([] {
    std::lock_guard lock(*held);
    locked = true;
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }).detach();
  while (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(std::getenv("KS_TEST_MAIN_FAIL"), nullptr) << "failing as asked";
}

TEST(TestMain, EndsWithItsStatusAfterStaticCleanupWhileAThreadStillRuns) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "a failing case" : "a passing case");
    ks::test::TempDir d;
    ks::test::ChildOptions o;
    o.args = {"--gtest_also_run_disabled_tests", "--gtest_filter=TestMain.DISABLED_LeavesAThreadHoldingALock"};
    o.env["KS_TEST_MAIN_MARKER"] = (d / "cleanup.txt").string();
    if (fail) o.env["KS_TEST_MAIN_FAIL"] = "1";
    const auto r = ks::test::run_child(ks::test::self_executable(), o);
    EXPECT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_EQ(r.exit_code, fail ? 1 : 0) << r.out << r.err;
    EXPECT_NE(r.out.find(fail ? "[  FAILED  ] 1 test" : "[  PASSED  ] 1 test."), std::string::npos) << r.out;
    EXPECT_EQ(ks::test::read_text(d / "cleanup.txt"), "cleaned up");
  }
}
}  // namespace
