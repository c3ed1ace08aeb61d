/*
 * Hands two paths from a parent test to its child process through the environment. pausedAt puts
 * them into the child's options; the disabled case reads them back, installs the file hook and
 * runs the randomizer. The hook then holds that run at the first sync of the staged file.
 */
#include "support/rando_child.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/randomizer.h"
#include "logic/game_item.hpp"
#include "platform/file_replace.h"

namespace fs = std::filesystem;

namespace rando_child {
namespace {
constexpr const char* kPauseAt = "KS_RANDO_PAUSE_AT";
constexpr const char* kReleaseAt = "KS_RANDO_RELEASE_AT";
fs::path g_pauseAt, g_releaseAt;
std::atomic<bool> g_paused{false};

int pauseBeforeFlush(ks::platform::FileOp op, const fs::path& path) {
  std::error_code ec;
  // The file names are compared first; equivalent then settles whether two spellings, such as a
  // relative and an absolute path, mean one file. It is false on an error, so no pause happens
  // then.
  if (op != ks::platform::FileOp::sync || path.filename() != g_pauseAt.filename() || !fs::equivalent(path, g_pauseAt, ec))
    return 0;
  // Once only: a released run goes on as it would have.
  if (g_paused.exchange(true)) return 0;
  std::printf("%s\n", kPaused);
  // Standard output is usually buffered when it is a pipe, so without this the line could stay
  // unseen while the child waits.
  std::fflush(stdout);
  if (g_releaseAt.empty())
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  while (!fs::exists(g_releaseAt, ec)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return 0;
}
}  // namespace

ks::test::ChildOptions pausedAt(const fs::path& staged, const fs::path& release) {
  ks::test::ChildOptions options;
  options.args = {"--gtest_filter=RandoChild.DISABLED_Run", "--gtest_also_run_disabled_tests"};
  options.env = {{kPauseAt, staged.string()}};
  if (!release.empty()) options.env[kReleaseAt] = release.string();
  return options;
}

// The program's own start (app/main.cpp) with the pause hook set.
TEST(RandoChild, DISABLED_Run) {
  const char* at = std::getenv(kPauseAt);
  ASSERT_NE(at, nullptr);
  g_pauseAt = at;
  if (const char* release = std::getenv(kReleaseAt)) g_releaseAt = release;
  ks::platform::set_file_fault_hook(pauseBeforeFlush);
  installLogicNeighbourServices();
  EXPECT_EQ(randomizerMain(), 0);
}
}  // namespace rando_child
