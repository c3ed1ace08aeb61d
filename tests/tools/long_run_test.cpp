// The sample title over a long run: the runtime's resident memory after the warm-up and after
// several times as many frames, read when the guest reports those frame counts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include "support/child_process.h"
#include "support/lavapipe_env.h"
#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kFrames = KS_SAMPLE_LONG_FRAMES;
constexpr int kReportEvery = KS_SAMPLE_LONG_REPORT_EVERY;
constexpr int kWarmUp = 200;
// A few MB: the heap settling and caches filling; a frame's worth of driver objects kept per
// frame (a megabyte each when the fault was there) is far past it.
constexpr long kAllowedGrowthKiB = 5 * 1024;

// VmRSS of the process, in KiB; -1 when it cannot be read.
long resident_kib(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

static_assert(kFrames >= 4 * kWarmUp && kWarmUp % kReportEvery == 0 && kFrames % kReportEvery == 0);

// Runs the long-run sample in `d` with what `prepare` adds and checks that it ran clean and its
// resident memory grew less than kAllowedGrowthKiB from frame `warm_up` to the end. Returns its
// log.
std::string expect_flat_run(ks::test::TempDir& d, int warm_up,
                            const std::function<void(ks::test::ChildOptions&)>& prepare) {
  ks::test::ChildOptions o = ks::test::sample_run(d.path(), KS_SAMPLE_LONG_DIR);
  // Presents as fast as lavapipe draws, so the run stays short.
  ks::test::write_text(d / "home/.local/share/SFHDRecomp/settings.ini", "video.vsync = 0\n");
  ks::test::write_text(d / "vk_layer_settings.txt",
                       "khronos_validation.report_flags = error\n"
                       "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
                       "khronos_validation.log_filename = " + (d / "validation.txt").string() + "\n");
  o.env["VK_INSTANCE_LAYERS"] = "VK_LAYER_KHRONOS_validation";
  o.env["VK_LAYER_SETTINGS_PATH"] = (d / "vk_layer_settings.txt").string();
  o.env["KS_CACHE_DIR"] = (d / "cache").string();
  o.timeout_seconds = 180;  // with a frame line every 100 frames: quiet this long is a hang
  prepare(o);
  std::mutex lock;
  std::map<int, long> resident;  // frame -> KiB
  for (int frame = kReportEvery; frame <= kFrames; frame += kReportEvery)
    o.on_err.emplace_back("] [guest] sample title: frame " + std::to_string(frame) + ", ", [&, frame](int pid) {
      const long kib = resident_kib(pid);
      std::lock_guard<std::mutex> hold(lock);
      resident[frame] = kib;
    });
  const ks::test::ChildResult r = ks::test::run_child(KS_KESTREL_SAMPLE_LONG, o);

  std::ostringstream curve;
  for (const auto& [frame, kib] : resident) curve << "frame " << frame << ": " << kib / 1024.0 << " MB\n";
  std::cout << curve.str();
  EXPECT_EQ(r.exit_code, 7) << r.err;
  const std::string done = std::to_string(kFrames);
  EXPECT_THAT(r.err, HasSubstr("] [guest] sample title: " + done + " swaps, " + done + " flips\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("] E "))) << r.err;
  EXPECT_EQ(ks::test::lavapipe_validation_log(d.path()), "");
  const long warm = resident[warm_up], end = resident[kFrames];
  EXPECT_GT(warm, 0) << "no size at frame " << warm_up << "\n" << curve.str() << r.err;
  EXPECT_GT(end, 0) << "no size at frame " << kFrames << "\n" << curve.str() << r.err;
  if (warm > 0 && end > 0) EXPECT_LT(end - warm, kAllowedGrowthKiB) << curve.str();
  return r.err;
}

// Why this run cannot be checked here, or null.
const char* cannot_run() {
  if (!std::getenv("DISPLAY")) return "needs a display (the test command runs under Xvfb)";
  // The sanitizer's quarantine keeps freed blocks resident for a while, so resident memory says
  // nothing there; the plain build's run of this test is the check.
  if (kAddressSanitizer) return "AddressSanitizer holds freed memory; checked in the plain build";
  return nullptr;
}

TEST(SampleTitle, ResidentMemoryStaysFlatOverALongRun) {
  if (const char* why = cannot_run()) GTEST_SKIP() << why;
  ks::test::TempDir d;
  expect_flat_run(d, kWarmUp, [](ks::test::ChildOptions&) {});
}

// A player's long session: the menu opened and closed and a graphic pack switched off and on
// again and again. Each cycle must give back what it took. The warm-up is longer here: the
// title screen's Multiplayer button first shows at frame 600 and builds a font size of its
// own, and the first cycles make the fonts, the menu art and the pack's first pipelines.
constexpr int kInUseWarmUp = 700;
constexpr int kMenuEvery = 40;  // frames from one opening to the next; open for half of them
constexpr int kPackEvery = 45;  // frames between switches (the packs are polled every 15)
static_assert(kInUseWarmUp % kReportEvery == 0 && (kFrames - kInUseWarmUp) / kPackEvery >= 6);

TEST(SampleTitle, ResidentMemoryStaysFlatWhileTheMenuOpensAndAPackIsSwitched) {
  if (const char* why = cannot_run()) GTEST_SKIP() << why;
  ks::test::TempDir d;
  const fs::path app = d / "home/.local/share/SFHDRecomp";
  // A texture rule, so each switch rebuilds textures and shaders.
  ks::test::write_text(app / "graphicPacks/Soak/rules.txt",
                       "[Definition]\ntitleIds = 000500004B535431\nname = Soak\n"
                       "[TextureRedefine]\nformats = 0x1a\nwidth = 4\n");
  for (const char* on : {"false", "true"})
    ks::test::write_text(d / (std::string("pack_") + on + ".ini"),
                         std::string("video.vsync = 0\nmenu.styled = true\npack[Soak].enabled = ") + on + "\n");
  std::string keys, switches;
  for (int f = kMenuEvery / 2; f < kFrames; f += kMenuEvery)
    keys += std::to_string(f) + ":F1," + std::to_string(f + kMenuEvery / 2) + ":F1,";
  for (int f = kPackEvery, n = 0; f < kFrames; f += kPackEvery, ++n)
    switches += std::to_string(f) + ":" + (d / (n % 2 ? "pack_true.ini" : "pack_false.ini")).string() + ";";
  const std::string err = expect_flat_run(d, kInUseWarmUp, [&](ks::test::ChildOptions& o) {
    ks::test::write_text(app / "settings.ini", "video.vsync = 0\nmenu.styled = true\npack[Soak].enabled = true\n");
    o.env["KS_MENU_KEYS"] = keys;
    o.env["KS_SETTINGS_AT"] = switches;
  });
  // The run did what it says: every switch rebuilt the pack's textures and shaders.
  const std::string rebuilt = "] graphic packs: applied while playing (textures and shaders rebuilt)\n";
  int rebuilds = 0;
  for (auto at = err.find(rebuilt); at != std::string::npos; at = err.find(rebuilt, at + 1)) ++rebuilds;
  EXPECT_GE(rebuilds, kFrames / kPackEvery - 2) << err;
}
}  // namespace
