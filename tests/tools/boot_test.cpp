// The sample title through the runtime's own start-up: the stand-in toolchain builds its
// module from the dump, and the guest runs on the cores.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "core/rpx_loader.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using namespace ks::test;

const fs::path kSample = KS_SAMPLE_DIR;

struct Boot {
  TempDir dir;
  Boot() {
    fs::create_directories(dir / "bin");
    fs::copy_file(KS_BOOT_HARNESS, dir / "bin/kestrel");
    fs::create_directory_symlink(KS_STANDIN_TOOLCHAIN, dir / "bin/toolchain");
  }
  // The build screen needs a display; the test command runs under Xvfb.
  ChildResult run(std::map<std::string, std::string> env = {},
                  std::vector<std::string> args = {"--game", (kSample / "dump").string()}) {
    ChildOptions o;
    o.args = std::move(args);
    o.cwd = dir.path();
    o.home = dir / "home";
    o.inherit = {"DISPLAY", "XAUTHORITY"};
    o.env = {{"KS_NO_MSGBOX", "1"},
             {"KS_TEST_IDENTITY_SHA1", ks::rpx::sha1_hex(ks::rpx::read_file(kSample / "dump/code/ostra.rpx"))}};
    for (auto& [k, v] : env) o.env[k] = v;
    o.timeout_seconds = 120;
    return run_child(dir / "bin/kestrel", o);
  }
};

bool have_display() { return std::getenv("DISPLAY") != nullptr; }

TEST(Boot, WithoutTheCopyTheDumpsCodeTraps) {
  if (!have_display()) GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";
  Boot b;
  auto r = b.run();
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("] game module built: "));
  EXPECT_THAT(r.err, HasSubstr("] imports: "));
  EXPECT_THAT(r.err, HasSubstr("E [fatal] guest trap instruction at 020"));
}

// KS_GPUDUMP on the sample, which draws: frame 0's draws are written to gpudump_0.txt in the
// working folder, one record per draw.
TEST(Boot, KestrelSampleDumpsTheDrawsOfTheFrameAsked) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";
  TempDir d;
  auto o = ks::test::sample_run(d.path(), kSample);
  o.env["KS_GPUDUMP"] = "0";
  auto r = run_child(KS_KESTREL_SAMPLE, o);
  EXPECT_EQ(r.exit_code, 7) << r.err;
  const fs::path dump = (o.cwd.empty() ? d.path() : o.cwd) / "gpudump_0.txt";
  ASSERT_TRUE(fs::exists(dump)) << r.err;
  const std::string text = ks::test::read_text(dump);
  // The first record: its draw index, a vertex count and both shaders' hashes.
  EXPECT_TRUE(std::regex_search(text, std::regex("^#0 n=[1-9][0-9]* inst=[0-9]+ rt0=[0-9A-F]{8} vs=[0-9a-f]{16} ps=[0-9a-f]{16}")))
      << text.substr(0, 400);
}
}  // namespace

namespace {
TEST(Boot, TheCopyRunsInTheInterpreterToItsExit) {
  if (!have_display()) GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";
  Boot b;
  auto r = b.run({{"KS_RANDO_GAME", (kSample / "copy").string()}});
  EXPECT_EQ(r.exit_code, 7) << r.err;
  // Every function of the dump traps, so the copy changes all of them and adds nothing.
  EXPECT_THAT(r.err, HasSubstr("8 changed functions, 0 bytes of added code)\n"));
  EXPECT_THAT(r.err, HasSubstr("] imports: 50/50 functions implemented, 0 data imports\n"));
  EXPECT_THAT(r.err, HasSubstr("] [guest] sample title: argc 1, fib(20) = 6765\n"));
  // The sample's switch, built without a jump table, takes its case for one argument.
  EXPECT_THAT(r.err, HasSubstr("] [guest] sample title: one argument, fib(10) = 55\n"));
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("[fatal]")));
  // The frame loop: 60 swaps, each flipped, and a present per frame showing the scene's clear
  // colour (40, 70, 110) at the centre, which neither the triangle nor the quad covers.
  EXPECT_THAT(r.err, HasSubstr("] [guest] sample title: 60 swaps, 60 flips\n"));
  std::vector<std::string> presents;
  std::istringstream lines(r.err);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("present ", 0) == 0) presents.push_back(line);
  // Before them, the boot screen's closing frame once the shader cache has loaded.
  ASSERT_EQ(presents.size(), 61u) << r.err;
  EXPECT_EQ(presents.front(), "present 0 centre 00000000");
  EXPECT_EQ(presents[1], "present 1 centre 28466EFF");
  EXPECT_EQ(presents.back(), "present 60 centre 28466EFF");
  // No SDL_AUDIODRIVER: on a machine without a sound card the TV output stays absent and
  // the frames run without it.
  if (r.err.find("can't initialize tv audio: ") != std::string::npos)
    EXPECT_THAT(r.err, HasSubstr("] AX started (3 ms frames, no audio device)\n"));
  else
    EXPECT_THAT(r.err, HasSubstr("] AX started (3 ms frames, audio output on)\n"));
}

// The sample's audio step: one PCM16 voice looping a 480-sample pattern into TV channel 0.
std::vector<s16> left_channel(const std::vector<u8>& bytes, size_t from) {
  std::vector<s16> left;
  for (size_t at = from; at + 4 <= bytes.size(); at += 4) left.push_back(s16(bytes[at] | bytes[at + 1] << 8));
  return left;
}
bool right_channel_silent(const std::vector<u8>& bytes, size_t from) {
  for (size_t at = from + 2; at + 2 <= bytes.size(); at += 4)
    if (bytes[at] || bytes[at + 1]) return false;
  return true;
}

TEST(Boot, TheSamplesVoiceReachesTheWavDumpAndTheDevice) {
  Boot b;
  auto r = b.run({{"KS_RANDO_GAME", (kSample / "copy").string()},
                  {"SDL_AUDIODRIVER", "disk"},
                  {"SDL_DISKAUDIOFILE", (b.dir / "out.raw").string()},
                  {"KS_AUDIO_DUMP", (b.dir / "tv.wav").string()}});
  EXPECT_EQ(r.exit_code, 7) << r.err;
  EXPECT_THAT(r.err, HasSubstr("] audio: TV output, 48000 Hz, 2 channels\n"));
  EXPECT_THAT(r.err, HasSubstr("] AX started (3 ms frames, audio output on)\n"));
  std::vector<s16> pattern(480);
  for (int i = 0; i < 480; ++i) {
    const int v = (i * 997) % 20000 - 10000;
    pattern[size_t(i)] = s16(v == 0 ? 1 : v);
  }
  auto check = [&](const fs::path& file, size_t header, size_t at_least) {
    SCOPED_TRACE(file.filename().string());
    const std::vector<u8> bytes = ks::rpx::read_file(file);
    ASSERT_GT(bytes.size(), header);
    const std::vector<s16> left = left_channel(bytes, header);
    size_t first = 0;
    while (first < left.size() && left[first] == 0) ++first;
    ASSERT_GE(left.size() - first, at_least) << "too little of the voice";
    // Past the loops the sample waited for, a loaded machine may let the device skip frames.
    const size_t n = at_least;
    for (size_t k = 0; k < n; ++k) ASSERT_EQ(left[first + k], pattern[k % 480]) << "sample " << k;
    EXPECT_TRUE(right_channel_silent(bytes, header));
  };
  // The dump holds every block the device took: at least the 20 loops the sample waited for,
  // unbroken.
  check(b.dir / "tv.wav", 44, 20 * 480 - 2 * 576);
  // The device's file, checked over one period: a loaded machine may let its queue run dry.
  check(b.dir / "out.raw", 0, 480);
}

// Folders named relative to the working folder keep working once the toolchain runs in its own.
TEST(Boot, RelativeFoldersAreTakenFromTheWorkingFolder) {
  if (!have_display()) GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";
  Boot b;
  fs::create_directory_symlink(kSample, b.dir / "sample");
  auto r = b.run({{"KS_RANDO_GAME", "sample/copy"}, {"KS_SAVE_DIR", "saves"}}, {"sample/dump"});
  EXPECT_EQ(r.exit_code, 7) << r.err;
  EXPECT_THAT(r.err, HasSubstr("] [guest] sample title: argc 1, fib(20) = 6765\n"));
  EXPECT_TRUE(fs::is_directory(b.dir / "saves"));
}

// The README's run from another working folder, every folder named relative to it.
TEST(Boot, KestrelSampleRunsWithRelativeFoldersFromAnotherWorkingFolder) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";
  TempDir d;
  fs::create_directories(d / "runtime");
  chmod((d / "runtime").c_str(), 0700);
  fs::create_directories(d / "elsewhere");
  fs::create_directory_symlink(kSample, d / "sample");
  ChildOptions o;
  o.args = {"--game", "../sample/dump"};
  o.cwd = d / "elsewhere";
  o.home = d / "home";
  o.inherit = {"DISPLAY", "XAUTHORITY"};
  o.env = {{"KS_NO_MSGBOX", "1"},
           {"KS_RANDO_GAME", "../sample/copy"},
           {"KS_SAVE_DIR", "saves"},
           {"VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"},
           {"XDG_RUNTIME_DIR", (d / "runtime").string()}};
  o.timeout_seconds = 120;
  auto r = run_child(KS_KESTREL_SAMPLE, o);
  EXPECT_EQ(r.exit_code, 7) << r.err;
  EXPECT_THAT(r.err, HasSubstr("] [guest] sample title: argc 1, fib(20) = 6765\n"));
  EXPECT_TRUE(fs::is_directory(d / "elsewhere/saves"));
}

// Part of the played folder moved to another disk and linked back by the user: the title reads
// the file through the link.
TEST(Boot, KestrelSampleReadsAFileOfItsCopyLinkedToElsewhere) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";
  TempDir d;
  fs::copy(kSample / "copy", d / "copy", fs::copy_options::recursive);
  write_text(d / "other disk/sample.txt", "a line from the other disk\n");
  fs::remove(d / "copy/content/sample.txt");
  fs::create_symlink(d / "other disk/sample.txt", d / "copy/content/sample.txt");
  auto o = ks::test::sample_run(d.path(), kSample);
  o.env["KS_RANDO_GAME"] = (d / "copy").string();
  auto r = run_child(KS_KESTREL_SAMPLE, o);
  EXPECT_EQ(r.exit_code, 7) << r.err;
  EXPECT_THAT(r.err, HasSubstr("] [guest] sample title: content \"a line from the other disk\", word "));
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("unmapped path")));
}

// With no display the runtime says so at once instead of drawing a screen nobody sees.
TEST(Boot, WithoutADisplayEndsWithTheNoDisplayLine) {
  TempDir d;
  ChildOptions o;
  o.args = {"--game", (kSample / "dump").string()};
  o.cwd = d.path();
  o.home = d / "home";
  o.env = {{"KS_NO_MSGBOX", "1"}, {"KS_RANDO_GAME", (kSample / "copy").string()}};
  o.timeout_seconds = 60;
  auto r = run_child(KS_KESTREL_SAMPLE, o);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("E [fatal] No display: "));
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("building the game module")));
}
}  // namespace

namespace {
// The README's run: kestrel built for the sample, the whole start-up with the window and the
// renderer on lavapipe, the title to its exit.
TEST(Boot, KestrelSampleRunsTheWholeStartUp) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";
  TempDir d;
  auto r = run_child(KS_KESTREL_SAMPLE, ks::test::sample_run(d.path(), kSample));
  EXPECT_EQ(r.exit_code, 7) << r.err;
  const auto gpu = r.err.find("] GPU thread started (");
  const auto report = r.err.find("] [guest] sample title: argc 1, fib(20) = 6765\n");
  ASSERT_NE(gpu, std::string::npos) << r.err;
  ASSERT_NE(report, std::string::npos) << r.err;
  EXPECT_LT(gpu, report) << "guest code runs only once the cores start, after the renderer";
}
}  // namespace
