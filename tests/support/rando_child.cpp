#include "support/rando_child.h"

#include <gtest/gtest.h>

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
fs::path g_pauseAt;

int pauseBeforeFlush(ks::platform::FileOp op, const fs::path& path) {
  std::error_code ec;
  if (op != ks::platform::FileOp::sync || path.filename() != g_pauseAt.filename() || !fs::equivalent(path, g_pauseAt, ec))
    return 0;
  std::printf("%s\n", kPaused);
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
}  // namespace

ks::test::ChildOptions pausedAt(const fs::path& staged) {
  ks::test::ChildOptions options;
  options.args = {"--gtest_filter=RandoChild.DISABLED_Run", "--gtest_also_run_disabled_tests"};
  options.env = {{kPauseAt, staged.string()}};
  return options;
}

// The program's own start (app/main.cpp) with the pause hook set.
TEST(RandoChild, DISABLED_Run) {
  const char* at = std::getenv(kPauseAt);
  ASSERT_NE(at, nullptr);
  g_pauseAt = at;
  ks::platform::set_file_fault_hook(pauseBeforeFlush);
  installLogicNeighbourServices();
  EXPECT_EQ(randomizerMain(), 0);
}
}  // namespace rando_child
