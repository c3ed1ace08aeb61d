/*
 * Checks screenshots and multi-frame captures from the request to the finished file, with a
 * recording renderer in place of a real one. A case triggers a picture through a planned thread,
 * the environment hook, a key event or a direct call. It then moves the shared frame counter,
 * waits for the renderer's request and answers with an image computed from the frame number, so a
 * decoded file shows which frame it came from. Requests and toasts come from other threads, hence
 * the locks and the polling. The renderer pointer, environment, settings and file fault hook are
 * process-wide and are set up or put back around the cases.
 */
#include "shell/screenshot.h"

#include <gtest/gtest.h>
#include <png.h>
#include <fmt/format.h>

#include <bit>
#include <cstring>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <thread>

#include "core/betype.h"
#include "core/guest_memory.h"
#include "latte/frame_counter.h"
#include "platform/file_replace.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/system_error.h"
#include "platform/utf8_path.h"
#include "recording_renderer.h"
#include "settings/menu_state.h"
#include "settings/settings.h"
#include "shell/capture.h"
#include "shell/window.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;
namespace sdl = ks::platform::sdl;
// The toasts name the pictures folder with the system's separator.
#ifdef _WIN32
const std::string kShownFolder = "Pictures\\Kestrel";
#else
const std::string kShownFolder = "Pictures/Kestrel";
#endif

// Polls every millisecond. The condition is tested before the clock, so one that already holds
// succeeds even past the deadline; without a deadline the wait has no end.
bool wait_for(const std::function<bool()>& done) {
  const auto deadline = ks::test::wait_deadline();
  while (!done()) {
    if (deadline && std::chrono::steady_clock::now() > *deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A small image that differs per frame and per channel.
std::vector<u8> image_for(u32 frame, s32 w, s32 h) {
  std::vector<u8> rgb(size_t(w) * h * 3);
  // Bytes wrap at 256. Frame 1 starts 31, 38, 45 and frame 2 starts 62, 69, 76, so neighbouring
  // frames and channels can't be mistaken for each other.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = u8(frame * 31 + i * 7);
  return rgb;
}

struct Decoded {
  s32 width = 0, height = 0;
  std::vector<u8> rgb;
};

// Gives nothing for a file that is missing, cut short or no PNG, which lets a caller try again
// until the picture is whole.
std::optional<Decoded> decode(const fs::path& p) {
  // Read from memory: libpng opens files by narrow name, which is not a Windows path's.
  const std::string bytes = ks::test::read_text(p);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // libpng keeps a pointer into `bytes` until the read is finished, so the string has to live as
  // long as `image`.
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  // Set after the header is read, which fills in the file's own format, and before PNG_IMAGE_SIZE,
  // which computes the buffer from it.
  image.format = PNG_FORMAT_RGB;
  Decoded d;
  d.width = s32(image.width);
  d.height = s32(image.height);
  d.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, d.rgb.data(), 0, nullptr)) return std::nullopt;
  return d;
}

// The first line holding `start`, from `start` on; empty without one.
std::string warning_line(const std::string& text, const std::string& start) {
  const size_t at = text.find(start);
  if (at == std::string::npos) return {};
  // On a last line without a newline, find gives npos and substr stops at the end of the text.
  return text.substr(at, text.find('\n', at) - at);
}

// Returns a copy made under the lock, since the toast may be written by another thread meanwhile.
std::string toast() {
  std::lock_guard lock(ks::menu::toast_mutex());
  return ks::menu::toast_state().text;
}

// Cases wait for a toast that is not empty, so an old text would end that wait too early.
void clear_toast() {
  std::lock_guard lock(ks::menu::toast_mutex());
  ks::menu::toast_state().text.clear();
}

// Lends its renderer to the program through the global pointer and keeps the pictures folder
// apart, so that each case can list just what it made.
class Shots : public ::testing::Test {
 protected:
  void SetUp() override {
    g_renderer = &renderer;
    g_finished_frames.store(0);
    clear_toast();
#ifdef _WIN32
    // The known Pictures folder cannot be moved by a test: remember what is there, so the
    // case removes what it made and nothing else.
    pictures_existed_ = fs::exists(pictures().parent_path());
    kestrel_existed_ = fs::exists(pictures());
    before_ = entries();
#else
    // Settings and pictures are looked up from HOME, so both land in the temporary folder; a set
    // XDG_CONFIG_HOME would lead away from it.
    setenv("HOME", dir.path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
#endif
  }
  void TearDown() override {
    g_renderer = nullptr;
#ifdef _WIN32
    std::error_code ec;
    // Contents go first, then the Kestrel folder, then its parent, because a folder can be removed
    // here only once it is empty.
    for (const fs::path& p : made()) fs::remove_all(p, ec);
    // Removes only an empty folder.
    if (!kestrel_existed_) fs::remove(pictures(), ec);
    if (!pictures_existed_) fs::remove(pictures().parent_path(), ec);
#endif
  }

  // The flag is shared with the threads that ask for pictures, so it is read under the renderer's
  // own mutex.
  bool requested() {
    std::lock_guard lock(renderer.screenshotMutex);
    return renderer.screenshotRequested;
  }
  // Moves the counter to the frame, waits for the request and answers it with that frame's image.
  void serve_at(u32 frame, s32 w = 4, s32 h = 3) {
    g_finished_frames.store(frame);
    // In a helper, a failed ASSERT leaves the helper and not the case, so the message names the
    // frame that went unanswered.
    ASSERT_TRUE(wait_for([&] { return requested(); })) << "no request at frame " << frame;
    // A width of 0 stands for a frame that arrives without pixels.
    renderer.SaveScreenshot(w ? image_for(frame, w, h) : std::vector<u8>{}, w, h, true);
  }
  void expect_picture(const fs::path& p, u32 frame) {
    // Windows refuses to open a file just renamed until the renaming handle closes, so the
    // read is tried until it opens; the rename itself puts the whole picture in place.
    std::optional<Decoded> d;
    // Decoding is part of the condition: a file that exists but can't be read yet counts as not
    // ready, and the last good decode stays in `d`.
    ASSERT_TRUE(wait_for([&] { return fs::exists(p) && (d = decode(p)).has_value(); })) << p;
    EXPECT_EQ(d->width, 4);
    EXPECT_EQ(d->height, 3);
    EXPECT_EQ(d->rgb, image_for(frame, 4, 3)) << p;
  }
#ifdef _WIN32
  fs::path pictures() { return ks::platform::pictures_folder() / "Kestrel"; }
  void use_pictures_dir(const std::string&) {}
#else
  fs::path pictures() { return dir / "Bilder" / "Kestrel"; }
  void use_pictures_dir(const std::string& value) {
    fs::create_directories(dir / ".config");
    // The value is written unexpanded, so "$HOME/Bilder" also exercises the reading of $HOME in
    // this file.
    ks::test::write_text(dir / ".config" / "user-dirs.dirs", "XDG_PICTURES_DIR=\"" + value + "\"\n");
  }
#endif
  std::set<fs::path> entries() {
    std::set<fs::path> out;
    std::error_code ec;
    // A folder that does not exist yet sets the error code and gives an empty set, so this can be
    // polled before the first picture.
    for (auto it = fs::directory_iterator(pictures(), ec); !ec && it != fs::directory_iterator(); it.increment(ec))
      out.insert(it->path());
    return out;
  }
  // What this case added to the pictures folder: new pictures and capture folders.
  std::vector<fs::path> made() {
    std::vector<fs::path> out;
    for (const fs::path& p : entries()) {
      const std::string name = p.filename().string();
      // The name test keeps unrelated files, which may appear in a real Pictures folder during the
      // case, from being counted or removed.
      if (!before_.count(p) && (name.starts_with("Kestrel ") || name.starts_with("capture "))) out.push_back(p);
    }
    return out;
  }

  ks::test::TempDir dir;
  ks::test::RecordingRenderer renderer;
  // Filled on Windows alone. Elsewhere the folder is inside a fresh temporary one, so it stays
  // empty and whatever matches by name counts as made.
  std::set<fs::path> before_;
  bool pictures_existed_ = false, kestrel_existed_ = false;
};

// Spaces and commas separate, repeated or not; another character ends the reading, so "4 -5" gives
// 4 alone. Duplicates stay, and a number too large for 32 bits becomes the largest one.
TEST(ShotPlan, FramesAreReadUpToTheFirstStrangeCharacterAndSorted) {
  struct Case {
    const char* text;
    std::vector<u32> frames;
  } cases[] = {
      {"300,100,200", {100, 200, 300}},
      {"100,100", {100, 100}},
      {"10;20", {10}},
      {"5, 7  ,,3", {3, 5, 7}},
      {"", {}},
      {"x10", {}},
      {" ,4", {4}},
      {"4 -5", {4}},
      {"123456", {123456}},
      {"99999999999999999999", {0xFFFFFFFFu}},
  };
  for (const auto& c : cases) EXPECT_EQ(ks::gpu::parse_shot_frames(c.text), c.frames) << c.text;
}

TEST(ShotPng, EncodesRowsFromTheTopAndRefusesBadSizes) {
  ks::test::TempDir dir;
  const auto rgb = image_for(9, 4, 3);
  ASSERT_TRUE(ks::gpu::write_png_file(dir / "a.png", rgb, 4, 3));
  auto d = decode(dir / "a.png");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->rgb, rgb);
  // The image has 4 * 3 * 3 = 36 bytes, but 5x3 needs 45, so the size is refused instead of read
  // past the end.
  EXPECT_FALSE(ks::gpu::encode_png(rgb, 5, 3));
  EXPECT_FALSE(ks::gpu::encode_png({}, 0, 0));
  EXPECT_FALSE(ks::gpu::write_png_file(dir / "b.png", rgb, 5, 3));
  EXPECT_FALSE(fs::exists(dir / "b.png"));
}

TEST(ShotPng, ATakenNameGetsANumberAndNothingIsLeftBehind) {
  ks::test::TempDir dir;
  const std::vector<u8> bytes = {1, 2, 3};
  EXPECT_EQ(ks::gpu::write_new_picture(dir.path(), "Kestrel x", bytes), dir / "Kestrel x.png");
  // Numbering starts at 2 and moves on to the next free name. Each call has other bytes, so an
  // overwritten first picture would show below.
  EXPECT_EQ(ks::gpu::write_new_picture(dir.path(), "Kestrel x", {4}), dir / "Kestrel x (2).png");
  EXPECT_EQ(ks::gpu::write_new_picture(dir.path(), "Kestrel x", {5}), dir / "Kestrel x (3).png");
  EXPECT_EQ(ks::test::read_text(dir / "Kestrel x.png"), std::string("\1\2\3"));
  // A missing folder is a failure here; it is not made on the way.
  EXPECT_FALSE(ks::gpu::write_new_picture(dir / "missing", "Kestrel x", bytes));
  size_t entries = 0;
  // Names with a leading dot are left out of the count and then refused by the next loop, so a
  // leftover hidden file fails with its path.
  for (auto& e : fs::directory_iterator(dir.path())) entries += e.path().filename().string()[0] != '.';
  EXPECT_EQ(entries, 3u);
  for (auto& e : fs::directory_iterator(dir.path())) EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  // Folders follow the same numbering, without an extension.
  EXPECT_EQ(ks::gpu::create_new_folder(dir.path(), "capture t"), dir / "capture t");
  EXPECT_EQ(ks::gpu::create_new_folder(dir.path(), "capture t"), dir / "capture t (2)");
}

// Eight threads ask for the same name at once. Eight different contents afterwards mean that no
// writer replaced another's file, which a separate check for a free name followed by a write would
// not ensure.
TEST(ShotPng, ParallelPicturesOfOneSecondAllKeepTheirOwnFile) {
  ks::test::TempDir dir;
  std::vector<std::thread> writers;
  for (u8 i = 0; i < 8; ++i)
    writers.emplace_back([&dir, i] { EXPECT_TRUE(ks::gpu::write_new_picture(dir.path(), "Kestrel t", {i})); });
  for (auto& t : writers) t.join();
  std::set<std::string> contents;
  for (auto& e : fs::directory_iterator(dir.path())) contents.insert(ks::test::read_text(e.path()));
  EXPECT_EQ(contents.size(), 8u);
}

TEST(ShotPng, AFailedWriteLeavesNeitherAPartialPictureNorATemporaryFile) {
  ks::test::TempDir dir;
  ks::test::write_text(dir / "shot_00001.png", "old");
  // A result other than 0 makes that operation fail. Just the writes are hit, so the clean-up
  // after them can still work.
  ks::platform::set_file_fault_hook([](ks::platform::FileOp op, const fs::path&) { return op == ks::platform::FileOp::write ? 28 : 0; });
  EXPECT_FALSE(ks::gpu::write_new_picture(dir.path(), "Kestrel t", {1, 2}));
  // The target already exists, so this shows that a failed replacement keeps the old picture.
  EXPECT_FALSE(ks::gpu::write_png_file(dir / "shot_00001.png", image_for(1, 4, 3), 4, 3));
  // The hook is process-wide and would break the file writes of later cases.
  ks::platform::set_file_fault_hook(nullptr);
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"shot_00001.png"});
  EXPECT_EQ(ks::test::read_text(dir / "shot_00001.png"), "old");
}

TEST_F(Shots, PlannedFramesAreTakenInOrderNamedByTheFrameOfTheRequest) {
  ks::gpu::ShotPlan plan;
  // Sorted on reading to 100, 200, 200, 300, which is the order they are served in below.
  plan.frames = ks::gpu::parse_shot_frames("300,100,200,200");
  plan.folder = dir.path().string();
  std::thread t(ks::gpu::shot_thread, plan);
  serve_at(100);
  serve_at(200);
  serve_at(201);  // the second 200: one frame later
  serve_at(300);
  g_finished_frames.store(301);
  t.join();
  // Five digits are a minimum, filled with zeros: 100 becomes shot_00100.png.
  for (u32 f : {100u, 200u, 201u, 300u}) expect_picture(dir / fmt::format("shot_{:05}.png", f), f);
}

TEST_F(Shots, APassedFrameIsTakenAtOnceAndLongNumbersKeepAllDigits) {
  g_finished_frames.store(123456);
  ks::gpu::ShotPlan plan;
  // Frame 10 is long gone, so the picture is taken at 123456 and named after that frame, with all
  // six digits.
  plan.frames = {10};
  plan.folder = dir.path().string();
  std::thread t(ks::gpu::shot_thread, plan);
  serve_at(123456);
  g_finished_frames.store(123457);
  t.join();
  expect_picture(dir / "shot_123456.png", 123456);
}

// KS_SHOT_DIR naming a folder not made: the picture's failure is logged with its reason, after
// the line that said it was asked for.
TEST_F(Shots, APlannedPictureThatCannotBeWrittenSaysWhy) {
  ks::gpu::ShotPlan plan;
  plan.frames = {10};
  plan.folder = ks::platform::path_utf8(dir / "not made");
  std::thread t(ks::gpu::shot_thread, plan);
  g_finished_frames.store(10);
  ASSERT_TRUE(wait_for([&] { return requested(); }));
  ScreenshotCallback callback;
  {
    // Takes over the renderer's part by hand instead of through serve_at, so that the callback can
    // run later on this thread, inside the stderr capture.
    std::lock_guard lock(renderer.screenshotMutex);
    callback = std::move(renderer.screenshotCallback);
    renderer.screenshotRequested = false;
  }
  g_finished_frames.store(11);
  // With the thread ended before the capture starts, its earlier line about the request is not in
  // the captured text.
  t.join();
  ::testing::internal::CaptureStderr();
  callback(image_for(10, 4, 3), 4, 3, true);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The folder and the name are joined with "/" in the log on Windows too.
  const std::string path = plan.folder + "/shot_00010.png";
  const std::string line = warning_line(err, "W screenshot: ");
  EXPECT_TRUE(line.starts_with("W screenshot: " + path + " could not be written: ")) << err;
#ifndef _WIN32
  EXPECT_TRUE(line.ends_with(" could not be written: " + ks::platform::system_error_message(ENOENT))) << err;
#endif
  // The line with the size belongs to a saved picture and must not follow a failure.
  EXPECT_EQ(err.find("] screenshot: " + path + " (4x3)"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(dir / "not made"));
}

TEST_F(Shots, TheHookReadsTheEnvironment) {
  // The semicolon ends the list, and sorting leaves 3 and then 7.
  setenv("KS_SHOT", "7, 3;9", 1);
  setenv("KS_SHOT_DIR", dir.path().string().c_str(), 1);
  // These would make the hook start other work beside the plan under test.
  unsetenv("KS_SHOT_ARRIVAL");
  unsetenv("KS_CAPTURE_AT");
  ks::gpu::start_screenshot_hook();
  serve_at(3);
  serve_at(7);
  g_finished_frames.store(8);
  // The hook hands back no thread to join, so the files themselves are waited for.
  expect_picture(dir / "shot_00003.png", 3);
  expect_picture(dir / "shot_00007.png", 7);
  g_finished_frames.store(9);
  EXPECT_FALSE(requested());  // 9 came after the semicolon
}

#ifndef _WIN32
// The guest's exit or the window's close while a picture is being written: the program ends
// after the picture is in place, not with its temporary file left behind.
std::atomic<bool> g_exit_begun{false};
TEST_F(Shots, AnOrderlyExitWaitsForAPictureBeingWritten) {
  // The fast style forks without starting the program again, so the child goes on with this
  // fixture's renderer and folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  const fs::path picture = dir / "shot_00007.png";
  // The block runs in the child process. Its callback spins until the exit is about to begin, so
  // the write can't be over before then. That needs SaveScreenshot to run the callback on another
  // thread; on the calling one, the flag would never be raised.
  EXPECT_EXIT(
      {
        renderer.RequestScreenshot([picture](const std::vector<u8>& rgb, s32 w, s32 h, bool) -> std::optional<std::string> {
          while (!g_exit_begun.load()) std::this_thread::yield();
          ks::gpu::write_png_file(picture, rgb, w, h);
          return std::nullopt;
        });
        renderer.SaveScreenshot(image_for(7, 4, 3), 4, 3, true);
        g_exit_begun = true;
        ks::platform::orderly_exit(3);
      },
      ::testing::ExitedWithCode(3), "");
  // The child has ended by now, so the picture must have been put in place before its exit.
  ASSERT_TRUE(fs::exists(picture));
  expect_picture(picture, 7);
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}
#endif

TEST_F(Shots, F12WritesADatedPictureIntoThePicturesFolder) {
  use_pictures_dir("$HOME/Bilder");
  sdl::Event e;
  e.type = sdl::kKeyDown;
  e.key = sdl::kKeyF12;
  // Goes in through the window's event handler, so the key binding is tested together with the
  // saving.
  ks::window::handle_event(e);
  serve_at(0);
  ASSERT_TRUE(wait_for([] { return !toast().empty(); }));
  EXPECT_EQ(toast(), "Screenshot saved to " + kShownFolder);
  // Listed after the toast, which reports a finished save; before it the folder might still be
  // empty.
  const std::vector<fs::path> files = made();
  ASSERT_EQ(files.size(), 1u);
  // The time uses hyphens because Windows does not allow colons in file names.
  EXPECT_TRUE(std::regex_match(files[0].filename().string(),
                               std::regex(R"(Kestrel \d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.png)")))
      << files[0];
  expect_picture(files[0], 0);

  // Turned off in the settings, the key does nothing.
  {
    std::lock_guard lock(ks::settings::mutex());
    ks::settings::live().game.screenshot_key = false;
  }
  ks::window::handle_event(e);
  EXPECT_FALSE(requested());
  {
    std::lock_guard lock(ks::settings::mutex());
    // The live settings outlast this case, and later ones press the key again.
    ks::settings::live().game.screenshot_key = true;
  }
}

// F12's picture cannot be written: the toast says so and the log names the picture with the
// reason, never the line of a saved picture.
TEST_F(Shots, F12WithoutAWritableFolderSaysSo) {
#ifdef _WIN32
  GTEST_SKIP() << "the folder comes from XDG_PICTURES_DIR; Windows' known Pictures folder cannot be moved by a test";
#endif
  // A plain file where a parent folder is needed makes creating "afile/Pics" fail with ENOTDIR,
  // even for a user with full rights.
  ks::test::write_text(dir / "afile", "x");
  struct Case {
    const char* what;
    const char* pictures;  // XDG_PICTURES_DIR
    int write_error;       // from the fault hook; 0: none
    std::string reason;
  } cases[] = {
      {"a folder it cannot make", "$HOME/afile/Pics", 0,
       "its folder " + ks::platform::path_utf8(dir / "afile/Pics/Kestrel") +
           " cannot be made: " + ks::platform::system_error_message(ENOTDIR)},
      {"a full disk", "$HOME/Bilder", ENOSPC, ks::platform::system_error_message(ENOSPC)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_toast();
    use_pictures_dir(c.pictures);
    static int g_error;
    // The first row's 0 lets every operation through, so the folder alone is at fault; the second
    // has a usable folder and fails the writes.
    g_error = c.write_error;
    ks::platform::set_file_fault_hook(
        [](ks::platform::FileOp op, const fs::path&) { return op == ks::platform::FileOp::write ? g_error : 0; });
    sdl::Event e;
    e.type = sdl::kKeyDown;
    e.key = sdl::kKeyF12;
    ::testing::internal::CaptureStderr();
    ks::window::handle_event(e);
    serve_at(0);
    const bool toasted = wait_for([] { return !toast().empty(); });
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Taken out after the toast, since the write runs on another thread and must still meet the
    // fault.
    ks::platform::set_file_fault_hook(nullptr);
    // Asserted after the capture has ended and the hook is gone, so a timeout here leaves neither
    // behind for later cases.
    ASSERT_TRUE(toasted);
    // The toast stays short; the reason is in the log line checked next.
    EXPECT_EQ(toast(), "Couldn't save the screenshot");
    const std::string line = warning_line(err, "W screenshot: ");
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(.*/Kestrel \d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.png could not be saved: .*)")))
        << err;
    EXPECT_TRUE(line.ends_with(" could not be saved: " + c.reason)) << err;
    EXPECT_EQ(err.find("(4x3)"), std::string::npos) << "no line of a saved picture: " << err;
    // No picture under its final name may remain after a failure.
    EXPECT_TRUE(made().empty());
  }
}

TEST_F(Shots, WithoutAHomeTheToastNamesTheFolderWritten) {
#ifdef _WIN32
  GTEST_SKIP() << "without HOME the XDG folders are unknown; Windows' known Pictures folder does not read HOME";
#endif
  unsetenv("HOME");
  // The working directory belongs to the whole process, so it is kept for putting back at the end.
  const fs::path old = fs::current_path();
  fs::current_path(dir.path());
  ks::gpu::save_screenshot();
  serve_at(0);
  ASSERT_TRUE(wait_for([] { return !toast().empty(); }));
  // Without HOME the picture goes to "screenshots" under the working directory, and the toast
  // gives that full path instead of the usual short name.
  EXPECT_EQ(toast(), "Screenshot saved to " + (dir / "screenshots").string());
  // Exactly one entry, so no temporary file stays beside the picture.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "screenshots"), fs::directory_iterator()), 1);
  fs::current_path(old);
}

// Adds the game's side: stage, room and player are written into guest memory, where the capture
// reads them for info.txt.
class Capture : public Shots {
 protected:
  void SetUp() override {
    Shots::SetUp();
    // Has to come before the first host_ptr write, which needs the memory to be there.
    ks::mem::reserve_guest_memory();
    // The name ends at its NUL; the "zz" behind it would show up in info.txt if the reading ran
    // on.
    std::memcpy(ks::mem::host_ptr(0x104741E4), "F_SEA\0zz", 8);
    // One signed byte: 0xFE is 254 - 256 = -2.
    ks::mem::host_ptr(0x104741EE)[0] = 0xFE;  // room -2
    // A zero pointer means no player, so cases that don't set one expect no player line.
    set_player(0);
  }
  // Guest memory is big-endian, so the pointer is stored in that order whatever the host uses.
  void set_player(u32 actor) { ks::mem::store_be<u32>(ks::mem::host_ptr(0x1047428C), actor); }
  // An empty path means that no capture folder is there yet, which lets callers poll it.
  fs::path capture_folder() {
    for (const fs::path& p : made())
      if (fs::is_directory(p)) return p;
    return {};
  }
};

TEST_F(Capture, F9SavesEightFramesWithTheGameInfo) {
  use_pictures_dir("$HOME/Bilder");
  const u32 actor = 0x10200000;
  set_player(actor);
  // Floats go in as their bit patterns. One decimal is printed, so 1.25 shows as 1.2 and 300.04 as
  // 300.0.
  ks::mem::store_be<u32>(ks::mem::host_ptr(actor + 0x314), std::bit_cast<u32>(1.25f));
  ks::mem::store_be<u32>(ks::mem::host_ptr(actor + 0x318), std::bit_cast<u32>(-2.0f));
  ks::mem::store_be<u32>(ks::mem::host_ptr(actor + 0x31C), std::bit_cast<u32>(300.04f));
  // The angle is a signed 16-bit value, so 0x8000 reads as -32768.
  ks::mem::store_be<u16>(ks::mem::host_ptr(actor + 0x32A), 0x8000);
  g_finished_frames.store(1000);
  sdl::Event e;
  e.type = sdl::kKeyDown;
  e.key = sdl::kKeyF9;
  ks::window::handle_event(e);
  // No waiting here: the folder and its info.txt must exist once the key event has been handled.
  const fs::path folder = capture_folder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(std::regex_match(folder.filename().string(),
                               std::regex(R"(capture \d{4}-\d\d-\d\d \d\d-\d\d-\d\d)")));
  // The capture starts three frames after the key, 1000 + 3 = 1003, and its eight frames end at
  // 1010. Lines end in CRLF.
  EXPECT_EQ(ks::test::read_text(folder / "info.txt"),
            "stage F_SEA room -2\r\nframes 1003 to 1010\r\nplayer 1.2 -2.0 300.0 angle -32768\r\n");
  // Each frame is a request of its own, so the counter may move on only after the one before it
  // was answered.
  for (u32 f = 1003; f <= 1010; ++f) serve_at(f);
  g_finished_frames.store(1011);
  ASSERT_TRUE(wait_for([] { return !toast().empty(); }));
  EXPECT_EQ(toast(), "Captured 8 frames to " + kShownFolder);
  for (u32 f = 1003; f <= 1010; ++f) expect_picture(folder / fmt::format("shot_{:05}.png", f), f);
}

TEST_F(Capture, KsCaptureAtStartsACaptureAtItsFrame) {
  use_pictures_dir("$HOME/Bilder");
  // With no planned shots, the requests served below can come from the capture alone.
  unsetenv("KS_SHOT");
  unsetenv("KS_SHOT_ARRIVAL");
  setenv("KS_CAPTURE_AT", "40", 1);
  ks::gpu::start_screenshot_hook();
  g_finished_frames.store(40);
  // Unlike with the key, the capture starts on the hook's thread, so the folder and then info.txt
  // have to be waited for.
  ASSERT_TRUE(wait_for([&] { return fs::exists(pictures()) && !capture_folder().empty(); }));
  ASSERT_TRUE(wait_for([&] { return fs::exists(capture_folder() / "info.txt"); }));
  EXPECT_EQ(ks::test::read_text(capture_folder() / "info.txt"), "stage F_SEA room -2\r\nframes 43 to 50\r\n");
  // Asked for at 40, so the frames run from 43 to 50.
  for (u32 f = 43; f <= 50; ++f) serve_at(f);
  g_finished_frames.store(51);
  ASSERT_TRUE(wait_for([] { return !toast().empty(); }));
  EXPECT_EQ(toast(), "Captured 8 frames to " + kShownFolder);
}

TEST_F(Capture, TheReportCountsThePicturesWritten) {
  use_pictures_dir("$HOME/Bilder");
  g_finished_frames.store(10);
  // Called at frame 10, so frames 13 to 20 are asked for. The odd ones, 13, 15, 17 and 19, get
  // pixels, which makes the 4 in the toast.
  ks::gpu::capture_frames();
  // Every other frame comes without pixels and cannot be written.
  for (u32 f = 13; f <= 20; ++f) serve_at(f, f % 2 ? 4 : 0, f % 2 ? 3 : 0);
  g_finished_frames.store(21);
  ASSERT_TRUE(wait_for([] { return !toast().empty(); }));
  EXPECT_EQ(toast(), "Captured 4 frames to " + kShownFolder);
}

TEST_F(Capture, AnUnreadablePlayerLeavesOutThePlayerLine) {
  // No player, a low address, one where adding 0x314 wraps past 32 bits, and 0x4FFFFF00, whose
  // field at 0x314 would lie at 0x50000214. Each must be turned down before it is read.
  for (u32 actor : {0u, 0x00001000u, 0xFFFFFFF0u, 0x3FFFFF00u + 0x10000000u}) {
    set_player(actor);
    // The argument is the first frame itself, without the three-frame lead: 7 to 14.
    EXPECT_EQ(ks::gpu::capture_info_text(7), "stage F_SEA room -2\r\nframes 7 to 14\r\n") << actor;
  }
}

TEST_F(Capture, NothingWithoutARenderer) {
  use_pictures_dir("$HOME/Bilder");
  // Cleared after SetUp has set it, so both calls find no renderer to ask.
  g_renderer = nullptr;
  ks::gpu::capture_frames();
  ks::gpu::save_screenshot();
  // The folder may exist already on Windows, so it is compared with the state before the case;
  // elsewhere it must not have been made.
  EXPECT_EQ(fs::exists(pictures()), kestrel_existed_);
  EXPECT_TRUE(made().empty());
}
}  // namespace
