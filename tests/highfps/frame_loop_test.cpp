// The whole start-up with a stand-in game module whose main thread runs 60 frames of a task
// loop through the high frame-rate hooks, as a child process under the display.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "core/rpx_builder.h"
#include "core/rpx_loader.h"
#include "support/child_process.h"
#include "support/stand_in_run.h"
#include "support/temp_dir.h"

namespace {
using ::testing::HasSubstr;
namespace fs = std::filesystem;
using namespace ks::test;

ChildResult run_frame_loop(const std::map<std::string, std::string>& env) {
  TempDir dir;
  const fs::path dump = dir / "dump";
  const std::string sha1 = ks::rpx::sha1_hex(write_stub_dump(dump));
  ChildOptions o = stand_in_module_run(dir.path(), dump, KS_TEST_MODULE, sha1);
  o.env["KS_TEST_MODULE_VARIANT"] = "frame_loop";
  // The caller's variables go in last and so win over the defaults.
  for (const auto& [k, v] : env) o.env[k] = v;
  o.timeout_seconds = 90;
  return run_child(KS_TEST_KESTREL, o);
}

std::vector<std::string> fields(const std::string& err) {
  std::smatch m;
  std::vector<std::string> out;
  // Without the summary line the result is empty, and the size checks in the tests then fail
  // before any element is read.
  if (!std::regex_search(err, m, std::regex("frames (\\d+) ticks (\\d+) field([^\\n]*)"))) return out;
  std::istringstream in(m[3].str());
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

TEST(FrameLoop, SixtyFramesRunThirtyTicksAndBlendTheField) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";
  const ChildResult r = run_frame_loop({{"KS_FPS", "60"}, {"KS_FPS_FIXED", "1"}});
  EXPECT_EQ(r.exit_code, 7) << r.err;
  EXPECT_THAT(r.err, HasSubstr("] high fps: 60 frames per second, game logic at 30 ticks per second\n"));
  EXPECT_THAT(r.err, HasSubstr("frames 60 ticks 30 field"));
  const auto f = fields(r.err);
  ASSERT_EQ(f.size(), 60u) << r.err;
  // Logic frames 1 and 3: 100 unblended, then halfway from 100 to 110.
  EXPECT_EQ(f[0], "100");
  EXPECT_EQ(f[1], "100");
  // With two frames per tick, the step from 100 to 110 shows 105 on the logic frame and reaches
  // 110 on the draw-only frame after it.
  EXPECT_EQ(f[2], "105");
  EXPECT_EQ(f[3], "110");
}

TEST(FrameLoop, AtThirtyTheGateRunsEveryFrameWithoutBlending) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";
  const ChildResult r = run_frame_loop({{"KS_FPS", "30"}});
  EXPECT_EQ(r.exit_code, 7) << r.err;
  EXPECT_THAT(r.err, HasSubstr("frames 60 ticks 60 field"));
  const auto f = fields(r.err);
  ASSERT_EQ(f.size(), 60u) << r.err;
  // Each frame is a tick that adds 10, so the values run from 100 to 690 with no midpoints such as
  // 105.
  for (size_t i = 0; i < f.size(); ++i) EXPECT_EQ(f[i], std::to_string(100 + 10 * i)) << i;
}
}  // namespace
