// The sample title over a long run: the runtime's resident memory after the warm-up and after
// several times as many frames, read when the guest reports those frame counts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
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

TEST(SampleTitle, ResidentMemoryStaysFlatOverALongRun) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";
  // The sanitizer's quarantine keeps freed blocks resident for a while, so resident memory says
  // nothing there; the plain build's run of this test is the check.
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer holds freed memory; checked in the plain build";
  ks::test::TempDir d;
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
  o.timeout_seconds = 540;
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
  ASSERT_GT(resident[kWarmUp], 0) << "no size at frame " << kWarmUp << "\n" << curve.str() << r.err;
  ASSERT_GT(resident[kFrames], 0) << "no size at frame " << kFrames << "\n" << curve.str() << r.err;
  EXPECT_LT(resident[kFrames] - resident[kWarmUp], kAllowedGrowthKiB) << curve.str();
}
}  // namespace
