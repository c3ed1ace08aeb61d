// The profiler in a whole start-up: a stand-in game module whose entry spins in one guest
// function, run as a child process under the display with KS_PROFILE set.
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

TEST(ProfilerModule, AGuestFunctionSpinningOnTheMainThreadLeadsTheReport) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";
  TempDir dir;
  const fs::path dump = dir / "dump";
  const std::string sha1 = ks::rpx::sha1_hex(write_stub_dump(dump));
  ChildOptions o = stand_in_module_run(dir.path(), dump, KS_TEST_MODULE, sha1);
  o.env["KS_TEST_MODULE_VARIANT"] = "spin";
  o.env["KS_PROFILE"] = "1";
  o.timeout_seconds = 120;
  const ChildResult r = run_child(KS_TEST_KESTREL, o);
  ASSERT_EQ(r.exit_code, 7) << r.err;
  EXPECT_THAT(r.err, HasSubstr("spun\n"));
  // The spinning function (guest 02000280) is the first of the guest functions, and the main
  // thread has it on its stack or running in every sample.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.err, m, std::regex("\\] \\[profile\\] CPU samples (\\d+) \\(3 cores\\)[^\\n]*"
                                                     "Top guest functions:\\n    ([0-9A-F]{8}) ")))
      << r.err;
  EXPECT_GT(std::stoul(m[1]), 0u);
  EXPECT_EQ(m[2], "02000280") << r.err;
  EXPECT_TRUE(std::regex_search(r.err, std::regex("Main thread, inclusive \\(\\d+ samples\\):\\n    [ 0-9.]+% 02000280")))
      << r.err;
}
}  // namespace
