// A test program ends once its cases have run, with their status, after its static cleanup and
// with its output written, also while a thread it started still runs and holds a lock. On
// Windows an abort or std::terminate says what ended the program and where.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>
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
[[gnu::noinline]] void abort_from_a_named_function() {
  std::abort();
}

[[gnu::noinline]] void throw_the_text() { throw std::runtime_error("the thrown text"); }

[[gnu::noinline]] void throw_through_noexcept() noexcept { throw_the_text(); }

TEST(TestMain, DISABLED_Aborts) { abort_from_a_named_function(); }
TEST(TestMain, DISABLED_Terminates) { throw_through_noexcept(); }
// As a death test's parent does while its child runs.
TEST(TestMain, DISABLED_AbortsWhileStandardErrorIsCaptured) {
  testing::internal::CaptureStderr();
  abort_from_a_named_function();
}

// A death test whose child's start Wine failed, as it does under load, the first two times.
TEST(TestMain, DISABLED_RunsADeathTest) { EXPECT_EXIT(std::_Exit(4), ::testing::ExitedWithCode(4), ""); }

TEST(TestMain, ADeathTestWhoseStartTheSystemFailedIsStartedAgain) {
#ifndef _WIN32
  GTEST_SKIP() << "the retry is of Windows' process start";
#endif
  ks::test::TempDir d;
  ks::test::ChildOptions o;
  o.args = {"--gtest_also_run_disabled_tests", "--gtest_filter=TestMain.DISABLED_RunsADeathTest"};
  o.env["KS_TEST_FAILED_STARTS"] = "2";
  // Not the test command's log: these failures are made up.
  o.env["KS_START_RETRY_LOG"] = (d / "restarts.log").string();
  const auto r = ks::test::run_child(ks::test::self_executable(), o);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos) << r.out << r.err;
  const auto count = [](const std::string& text) {
    size_t n = 0;
    const std::string said = "inside its own start-up (error 1359); started it again";
    for (size_t at = text.find(said); at != std::string::npos; at = text.find(said, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(r.err), 2u) << r.err;
  const std::string log = ks::test::read_text(d / "restarts.log");
  EXPECT_EQ(count(log), 2u) << log;
  EXPECT_NE(log.find(" TestMain.DISABLED_RunsADeathTest: death test: the system failed to start "), std::string::npos)
      << log;
}

struct AbortCase {
  const char* test;
  const char* what;      // the line that says what ended the program
  const char* function;  // the function the stack names
};

TEST(TestMain, AnAbortOrTerminateSaysWhatEndedTheProgramAndItsStack) {
#ifndef _WIN32
  GTEST_SKIP() << "Linux keeps the signal's own end (death tests and the sanitizers expect it)";
#endif
  for (const AbortCase& c : {
           AbortCase{"DISABLED_Aborts", "abort: abort() was called", "abort_from_a_named_function"},
           AbortCase{"DISABLED_Terminates",
                     "abort: std::terminate: an exception escaped: std::runtime_error: the thrown text",
                     "throw_through_noexcept"},
           AbortCase{"DISABLED_AbortsWhileStandardErrorIsCaptured", "abort: abort() was called",
                     "abort_from_a_named_function"},
       }) {
    SCOPED_TRACE(c.test);
    ks::test::ChildOptions o;
    o.args = {"--gtest_also_run_disabled_tests", std::string("--gtest_filter=TestMain.") + c.test};
    const auto r = ks::test::run_child(ks::test::self_executable(), o);
    EXPECT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
    EXPECT_NE(r.err.find(c.what), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("stack (module+offset):\n  "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.function), std::string::npos) << r.err;
  }
}
}  // namespace
