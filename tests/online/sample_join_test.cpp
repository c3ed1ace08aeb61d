// kestrel_sample with KS_MP_SERVER joins the room at start-up, before the renderer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <regex>

#include "platform/child_process.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST(OnlineSample, KestrelSampleJoinsTheRoomFromTheEnvironment) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";
  ks::test::TempDir d;
  auto relay = ks::platform::start_logged_child(KS_TEST_RELAY, {}, d / "relay.log", d.path());
  ASSERT_TRUE(relay);
  std::smatch m;
  std::string log;
  const bool up = ks::test::eventually([&] {
    log = fs::exists(d / "relay.log") ? ks::test::read_text(d / "relay.log") : "";
    return std::regex_search(log, m, std::regex("ports ws=(\\d+)"));
  });
  ASSERT_TRUE(up) << "the relay printed no ports: " << log;
  const std::string server = "ws://127.0.0.1:" + m[1].str() + "/room";

  ks::test::ChildOptions o = ks::test::sample_run(d.path(), KS_SAMPLE_DIR);
  o.env["KS_MP_SERVER"] = server;
  o.env["KS_MP_ROOM"] = "test";
  auto r = ks::test::run_child(KS_KESTREL_SAMPLE, o);
  ks::platform::kill_child(*relay);
  EXPECT_EQ(r.exit_code, 7) << r.err;
  // The sample ends within moments of its start, so whether the welcome arrives before its
  // exit is a race; the join itself is logged before the renderer starts.
  const auto joining = r.err.find("] mp: joining room TEST on " + server + " as Pell\n");
  const auto gpu = r.err.find("] GPU thread started (");
  ASSERT_NE(joining, std::string::npos) << r.err;
  ASSERT_NE(gpu, std::string::npos) << r.err;
  EXPECT_LT(joining, gpu);
  // No place names are installed for the sample, which the log says once.
  EXPECT_THAT(r.err, HasSubstr("game_data.yaml not found; place names stay empty"));
}
}  // namespace
