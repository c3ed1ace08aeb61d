/*
 * Feeds made-up frames to the recorder as a renderer would and checks what reaches the encoder, a
 * stub that leaves its arguments and input as files in the test's folder. The fixture gives each
 * case a cleared environment, a reset recorder and a frame counter at 0. A case then sets its
 * variables before it runs frames, because the recorder, the environment and the counter are
 * shared by the whole process. Results are read back from the stub's files, the captured stderr
 * and the pending notifications.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "latte/frame_counter.h"
#include "platform/child_process.h"
#include "settings/menu_state.h"
#include "shell/capture.h"
#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;
namespace rec = ks::gpu::recording;

// Each NUL ends a part, so empty arguments are kept and text after the last NUL is not returned:
// "a\0\0b" gives "a" and "".
std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : text) {
    if (c == '\0') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  return parts;
}

class Record : public ::testing::Test {
 protected:
  void SetUp() override {
    // Values from the calling shell or an earlier case would otherwise steer this one.
    for (const char* name : {"KS_RECORD", "KS_RECORD_FRAMES", "KS_RECORD_ARRIVAL", "KS_RECORD_PRESET", "KS_FPS",
                             "KS_TEST_ENCODER_QUIT"})
      unsetenv(name);
    setenv("KS_FFMPEG", KS_ENCODER_STUB, 1);
    setenv("KS_TEST_ENCODER_OUT", dir.path().string().c_str(), 1);
    rec::reset();
    g_finished_frames.store(0);
  }
  void TearDown() override { rec::reset(); }

  // What the renderer does at each presented frame, for frames 0 .. last; a size per frame.
  std::string run_frames(u32 last, s32 (*width_of)(u32) = nullptr, u32 from = 0) {
    // The capture covers this call alone, so a case that runs frames twice has to join the two
    // logs itself.
    testing::internal::CaptureStderr();
    for (u32 f = from; f <= last; ++f) {
      g_finished_frames.store(f);
      if (!rec::record_this_frame()) continue;
      const s32 w = width_of ? width_of(f) : 4;
      // Two rows of three-byte pixels, all holding the frame number: a width of 4 makes 4 * 2 * 3
      // = 24 bytes.
      rec::record_frame(std::vector<u8>(size_t(w) * 2 * 3, u8(f)), w, 2);
    }
    return testing::internal::GetCapturedStderr();
  }
  std::vector<std::string> args() { return split_nul(ks::test::read_text(dir / "args")); }
  // "none" tells a file that was not made from one that is empty.
  std::string bytes() { return fs::exists(dir / "bytes") ? ks::test::read_text(dir / "bytes") : "none"; }

  ks::test::TempDir dir;
};

TEST_F(Record, AFrameRangeStreamsItsFramesAndFinishesAfterIt) {
  const std::string out = (dir / "v.mp4").string();
  setenv("KS_RECORD", out.c_str(), 1);
  setenv("KS_RECORD_FRAMES", "2-4", 1);
  setenv("KS_FPS", "30", 1);
  // Frame 4 is the last of the range, yet the recording ends at the first frame after it, so
  // "finished" may not be logged until frame 5.
  const std::string until_last = run_frames(4);
  EXPECT_EQ(until_last.find("record: finished"), std::string::npos) << until_last;
  const std::string log = until_last + run_frames(5, nullptr, 5);
  EXPECT_EQ(bytes(), std::to_string(3 * 4 * 2 * 3));
  const std::vector<std::string> want = {"-y", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgb24",
                                         "-s", "4x2", "-r", "30", "-i", "-", "-c:v", "libx264", "-preset",
                                         "medium", "-crf", "14", "-pix_fmt", "yuv420p", out};
  EXPECT_EQ(args(), want);
  EXPECT_NE(log.find("record: 4x2 at 30 fps to " + out), std::string::npos) << log;
  EXPECT_NE(log.find("record: finished " + out), std::string::npos) << log;
  // Finished is final.
  g_finished_frames.store(3);
  // Frame 3 lies inside 2-4, so the refusal comes from the recording being over and not from the
  // range.
  EXPECT_FALSE(rec::record_this_frame());
}

TEST_F(Record, QuotesAndSemicolonsStayInsideOneArgument) {
  const std::string mark = (dir / "ran").string();
  // Read by a shell, the quote would close the argument and the touch would make the mark file;
  // its absence at the end shows that none ran.
  const std::string out = "a.mp4\"; touch " + mark + "; echo \"";
  const std::string preset = "fast\" && touch " + mark + " \"";
  setenv("KS_RECORD", out.c_str(), 1);
  setenv("KS_RECORD_PRESET", preset.c_str(), 1);
  setenv("KS_FPS", "fast", 1);
  run_frames(1);
  const auto a = args();
  // The same 22 arguments as in the range case, where index 10 is the rate and index 16 the
  // preset.
  ASSERT_EQ(a.size(), 22u);
  EXPECT_EQ(a.back(), out);
  EXPECT_EQ(a[16], preset);
  EXPECT_EQ(a[10], "0");  // a rate that is not a number reads as 0
  EXPECT_EQ(bytes(), std::to_string(4 * 2 * 3));  // only frame 0 without a range
  EXPECT_FALSE(fs::exists(mark));
}

TEST_F(Record, FramesOfAnotherSizeAreDroppedWithOneLinePerChange) {
  setenv("KS_RECORD", (dir / "v.mp4").string().c_str(), 1);
  setenv("KS_RECORD_FRAMES", "0-5", 1);
  const std::string log = run_frames(7, [](u32 f) -> s32 { return f == 2 || f == 3 ? 8 : 4; });
  // Frames 0, 1, 4 and 5 fit the video: 4 * 24 = 96 bytes. Frames 2 and 3 are 8 wide and are
  // dropped.
  EXPECT_EQ(bytes(), std::to_string(4 * 4 * 2 * 3));
  size_t lines = 0;
  for (size_t at = 0; (at = log.find("record: dropping 8x2 frames, the video is 4x2", at)) != std::string::npos; ++at)
    ++lines;
  EXPECT_EQ(lines, 1u) << log;
}

// An encoder that cannot start (no ffmpeg on the search path) or that fails (the stand-in without
// its folder ends with status 2) makes no video: the log and the screen say so, never "finished".
TEST_F(Record, AnEncoderThatCannotStartOrFailsIsSaid) {
  const std::string out = (dir / "v.mp4").string(), missing = (dir / "no-such-encoder").string();
  struct Row {
    const char* name;
    std::string said;
  } rows[] = {
      {"missing", "couldn't start the video encoder " + missing +
                      " (ffmpeg, or the program KS_FFMPEG names, on the search path), so nothing is recorded to " +
                      out},
      {"failing", "the video encoder ended with status 2, so " + out + " may be missing or incomplete"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    rec::reset();
    setenv("KS_RECORD", out.c_str(), 1);
    setenv("KS_RECORD_FRAMES", "0-3", 1);
    if (std::string(row.name) == "missing") setenv("KS_FFMPEG", missing.c_str(), 1);
    else unsetenv("KS_TEST_ENCODER_OUT");
    (void)ks::overlay::take_pending_notifications();
    // The range ends at 3, so running to 5 also passes the point where a good recording would log
    // that it finished.
    const std::string log = run_frames(5);
    EXPECT_NE(log.find("E record: " + row.said + "\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("record: finished"), std::string::npos) << log;
    const auto shown = ks::overlay::take_pending_notifications();
    // One notification for the recording, although four frames were in its range.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Recording failed: " + row.said);
    // The rows break different variables, so both are put back before the next row.
    setenv("KS_FFMPEG", KS_ENCODER_STUB, 1);
    setenv("KS_TEST_ENCODER_OUT", dir.path().string().c_str(), 1);
  }
}

TEST_F(Record, AnEncoderThatQuitsMakesTheWritesFailNotTheRuntime) {
  setenv("KS_TEST_ENCODER_QUIT", "1", 1);
  auto child = ks::platform::start_piped_child({KS_ENCODER_STUB});
  ASSERT_TRUE(child);
  // Reap it first, so its end of the pipe is surely closed.
  int code = -1;
  ks::platform::ChildHandle handle = child->child;
  ASSERT_TRUE(ks::platform::wait_child(handle, -1, code));
  // The process is already reaped, so its handle is emptied before the struct goes to
  // finish_piped_child.
  child->child = {};
  EXPECT_EQ(code, 0);
  const std::vector<u8> data(1 << 16, 1);
  // On POSIX, writing to a pipe without a reader raises SIGPIPE, which by default ends the
  // process. Both calls must return false instead.
  EXPECT_FALSE(ks::platform::write_child_input(*child, data));
  EXPECT_FALSE(ks::platform::write_child_input(*child, data));
  ks::platform::finish_piped_child(*child);
}

TEST_F(Record, WithoutKsRecordNothingIsRecorded) {
  setenv("KS_RECORD_FRAMES", "0-3", 1);
  run_frames(3);
  // The stub leaves this file when it runs, so without it no encoder was started.
  EXPECT_FALSE(fs::exists(dir / "args"));
}
}  // namespace
