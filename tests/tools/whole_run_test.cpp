// The long-run sample as a player uses it: a peer in the room sending states and chat, a
// graphic pack switched off and on, a frame-rate change, the menu opened and a setting
// stepped, and the window closed while frames are still drawn. The ThreadSanitizer step runs
// it to see the threads those touch at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Waits for the relay's port line in its log; empty when it never came.
std::string relay_port(const fs::path& log) {
  std::smatch m;
  std::string text;
  const bool up = ks::test::eventually([&] {
    text = fs::exists(log) ? ks::test::read_text(log) : "";
    return std::regex_search(text, m, std::regex("ports ws=(\\d+)"));
  });
  return up ? m[1].str() : "";
}

// Every settings file holds the whole set: loading one starts from the defaults.
std::string settings_text(bool pack_on, int fps) {
  return "menu.styled = true\naudio.volume = 50\nvideo.vsync = 0\nvideo.fps = " + std::to_string(fps) +
         "\npack[Tsan].enabled = " + (pack_on ? "true" : "false") + "\n";
}

TEST(WholeRun, APeerThePackTheFrameRateAndTheMenuWhileFramesRunThenTheWindowCloses) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";
  ks::test::TempDir d;
  auto relay = ks::platform::start_logged_child(KS_TEST_RELAY, {}, d / "relay.log", d.path());
  ASSERT_TRUE(relay);
  const std::string port = relay_port(d / "relay.log");
  if (port.empty()) ks::platform::kill_child(*relay);
  ASSERT_FALSE(port.empty()) << ks::test::read_text(d / "relay.log");
  const std::string server = "ws://127.0.0.1:" + port + "/room";
  auto peer = ks::platform::start_logged_child(KS_MP_PEER, {server, "test", "Tam"}, d / "peer.log", d.path());
  ASSERT_TRUE(peer);

  ks::test::ChildOptions o = ks::test::sample_run(d.path(), KS_SAMPLE_LONG_DIR);
  const fs::path app = d / "home/.local/share/SFHDRecomp";
  ks::test::write_text(app / "settings.ini", settings_text(true, 30));
  // A texture rule, so each switch rebuilds textures and shaders on the GPU thread.
  ks::test::write_text(app / "graphicPacks/Tsan/rules.txt",
                       "[Definition]\ntitleIds = 000500004B535431\nname = Tsan\n"
                       "[TextureRedefine]\nformats = 0x1a\nwidth = 4\n");
  ks::test::write_text(d / "off.ini", settings_text(false, 30));
  ks::test::write_text(d / "on.ini", settings_text(true, 30));
  ks::test::write_text(d / "fps.ini", settings_text(true, 60));
  o.env["KS_MP_SERVER"] = server;
  o.env["KS_MP_ROOM"] = "test";
  o.env["KS_CACHE_DIR"] = (d / "cache").string();
  // Frames counted by the GPU: the pack off at 60 and on at 120, 60 fps at 180; the audio
  // page opens at 240, its volume steps up once and F1 closes it, which saves the file.
  o.env["KS_SETTINGS_AT"] = "60:" + (d / "off.ini").string() + ";120:" + (d / "on.ini").string() + ";180:" +
                            (d / "fps.ini").string();
  o.env["KS_MENU_OPEN"] = "240";
  o.env["KS_MENU_TAB"] = "3";
  o.env["KS_MENU_KEYS"] = "246:Down,249:Right,252:F1";
  // A frame line comes every 100 frames and the peer chats meanwhile: a run that goes quiet
  // this long has hung, however slowly the machine draws.
  o.timeout_seconds = 180;

  // Each line the run must show; once all have, and the guest has drawn 500 of its 1000
  // frames, the window is closed the way the user would.
  const std::vector<std::string> wanted = {
      "] mp: joined room TEST as player ",
      "] mp chat Tam: round ",
      "] settings: test settings 60:",
      "] settings: test settings 120:",
      "] settings: test settings 180:",
      "] graphic packs: applied while playing (textures and shaders rebuilt)\n",
      "] [guest] sample title: frame 500, ",
  };
  std::mutex lock;
  std::set<std::string> seen;
  for (const std::string& w : wanted)
    o.on_err.emplace_back(w, [&, w](int pid) {
      std::lock_guard hold(lock);
      seen.insert(w);
      if (seen.size() == wanted.size()) kill(pid, SIGTERM);
    });
  const ks::test::ChildResult r = ks::test::run_child(KS_KESTREL_SAMPLE_LONG, o);
  ks::platform::kill_child(*peer);
  ks::platform::kill_child(*relay);

  for (const std::string& w : wanted) EXPECT_THAT(r.err, HasSubstr(w));
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("] window closed, exiting\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("sample title: 1000 swaps"))) << "the run ended on its own, not mid-run";
  // The pack went off and on again: two reloads, each rebuilding.
  const std::string rebuilt = "] graphic packs: applied while playing (textures and shaders rebuilt)\n";
  const auto first = r.err.find(rebuilt);
  ASSERT_NE(first, std::string::npos) << r.err;
  EXPECT_NE(r.err.find(rebuilt, first + 1), std::string::npos) << r.err;
  const std::string peer_log = ks::test::read_text(d / "peer.log");
  EXPECT_THAT(peer_log, HasSubstr("peer: in room"));
  EXPECT_THAT(peer_log, Not(HasSubstr("ThreadSanitizer")));
  EXPECT_THAT(ks::test::read_text(d / "relay.log"), Not(HasSubstr("ThreadSanitizer")));
  // The menu's change and the frame rate, read back from the file the menu saved.
  const std::string saved = ks::test::read_text(app / "settings.ini");
  EXPECT_THAT(saved, HasSubstr("audio.volume = 55\n"));
  EXPECT_THAT(saved, HasSubstr("video.fps = 60\n"));
  EXPECT_THAT(saved, HasSubstr("pack[Tsan].enabled = true\n"));
}
}  // namespace
