// The sample title's randomized copy through the runtime's own start-up: its dump's code
// traps everywhere, so the program only runs when the copy's changed functions go to the
// interpreter and return into recompiled code and the library calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/rpx_loader.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using namespace ks::test;

TEST(BootCopy, TheCopysProgramRunsToItsExit) {
  // The module's build screen needs a display; the test command runs under Xvfb.
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";
  const fs::path sample = KS_SAMPLE_DIR;
  TempDir dir;
  fs::create_directories(dir / "bin");
  fs::copy_file(KS_BOOT_HARNESS, dir / "bin/kestrel");
  fs::create_directory_symlink(KS_STANDIN_TOOLCHAIN, dir / "bin/toolchain");
  ChildOptions o;
  o.args = {"--game", (sample / "dump").string()};
  o.cwd = dir.path();
  o.home = dir / "home";
  o.inherit = {"DISPLAY", "XAUTHORITY"};
  o.env = {{"KS_NO_MSGBOX", "1"},
           {"KS_RANDO_GAME", (sample / "copy").string()},
           {"KS_TEST_IDENTITY_SHA1", ks::rpx::sha1_hex(ks::rpx::read_file(sample / "dump/code/ostra.rpx"))}};
  o.timeout_seconds = 120;
  const ChildResult r = run_child(dir / "bin/kestrel", o);
  EXPECT_EQ(r.exit_code, 7) << r.err;
  EXPECT_THAT(r.err, HasSubstr("loaded " + (sample / "copy/code/ostra.rpx").string() + " over the original"));
  EXPECT_THAT(r.err, HasSubstr("guest called exit(7)"));
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("[fatal]")));
}
}  // namespace
