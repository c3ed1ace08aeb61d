// The menu over the sample title's picture on lavapipe, validation layer on. Kestrel runs the
// sample on an X server of the test's own (on a shared one other tests' windows may cover
// it); when its log names a numbered screenshot the child is stopped, its window's pixels are
// read from the server while nothing can draw, and it is let go again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "base/types.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;

struct Rgb {
  int r = -1, g = -1, b = -1;
};
std::ostream& operator<<(std::ostream& o, const Rgb& c) { return o << "(" << c.r << "," << c.g << "," << c.b << ")"; }

bool near(const Rgb& a, const Rgb& b, int tolerance = 2) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Over the picture: ImGui's colour (0xAABBGGRR) blended with its alpha times `alpha`.
Rgb blend(const Rgb& under, u32 abgr, double alpha = 1.0) {
  const double a = ((abgr >> 24) & 0xFF) / 255.0 * alpha;
  const auto mix = [&](int d, u32 s) { return int(std::lround(s * a + d * (1 - a))); };
  return {mix(under.r, abgr & 0xFF), mix(under.g, (abgr >> 8) & 0xFF), mix(under.b, (abgr >> 16) & 0xFF)};
}

// What the game may show at a point of the window: its picture there in each screenshot, and,
// as the sample clears frame k to (k/64, 0.5, 1 - k/64) and the window may show another frame
// than a screenshot, those 60 colours (green as the screenshots hold it).
struct Picture {
  std::vector<u8> rgb;
  int width = 0, height = 0;
  // Where it is shown: fitted into the 1280 x 720 window with its own shape, centred.
  int x0 = 0, y0 = 0, w = 1280, h = 720;
  void place() {
    h = height * 1280 / width, w = 1280;
    if (h > 720) h = 720, w = width * 720 / height;
    x0 = (1280 - w) / 2, y0 = (720 - h) / 2;
  }
  Rgb at(int x, int y) const {
    const size_t i = 3 * (size_t((y - y0) * height / h) * size_t(width) + size_t((x - x0) * width / w));
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};
std::vector<Rgb> candidates(const std::vector<Picture>& shots, int x, int y) {
  std::vector<Rgb> out;
  for (const Picture& p : shots) out.push_back(p.at(x, y));
  for (int k = 0; k < 60; ++k)
    out.push_back({int(std::lround(k / 64.0 * 255)), shots[0].at(x, y).g, int(std::lround((1 - k / 64.0) * 255))});
  return out;
}

// Whether `got` is `make`(what the game may show there).
template <typename F>
::testing::AssertionResult shows(const Rgb& got, const std::vector<Rgb>& pictures, F make) {
  for (const Rgb& c : pictures)
    if (near(got, make(c))) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " is not the game's picture so drawn";
}

std::optional<Picture> read_png(const fs::path& p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, p.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  Picture out;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) || !image.width || !image.height)
    return std::nullopt;
  out.width = int(image.width), out.height = int(image.height);
  out.place();
  return out;
}

// A private Xvfb, which picks a free display number itself and tells it through a pipe.
class PrivateServer {
 public:
  PrivateServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid_, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) pid_ = 0;
    // The number arrives once the server accepts connections (the wait is on that line).
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (pid_ && poll(&p, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~PrivateServer() {
    if (!pid_) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

// The child's window, found by its title, and pixels read from it.
class Screen {
 public:
  explicit Screen(const std::string& name) : display_(XOpenDisplay(name.c_str())) {}
  ~Screen() {
    if (display_) XCloseDisplay(display_);
  }
  bool find_window() {
    if (!display_) return false;
    window_ = find(DefaultRootWindow(display_));
    return window_ != 0;
  }
  // The 1280 x 720 window's pixels, rows from the top; empty when they cannot be read.
  std::vector<Rgb> grab() {
    XImage* image = XGetImage(display_, window_, 0, 0, 1280, 720, AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<Rgb> out;
    for (int y = 0; y < 720; ++y)
      for (int x = 0; x < 1280; ++x) {
        const unsigned long v = XGetPixel(image, x, y);
        out.push_back({int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)});
      }
    XDestroyImage(image);
    return out;
  }

 private:
  Window find(Window w) {
    char* name = nullptr;
    if (XFetchName(display_, w, &name) && name) {
      const bool ours = std::string(name).find("(Kestrel)") != std::string::npos;
      XFree(name);
      if (ours) return w;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, w, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) found = find(children[i]);
    if (children) XFree(children);
    return found;
  }
  Display* display_;
  Window window_ = 0;
};

// Stops the child, runs `read` while it cannot draw, and lets it go on. The wait leaves the
// child's end, should it come first, to be collected by the run.
template <typename F>
void while_stopped(int pid, F read) {
  kill(pid, SIGSTOP);
  siginfo_t info{};
  waitid(P_PID, id_t(pid), &info, WSTOPPED | WEXITED | WNOWAIT);
  read();
  kill(pid, SIGCONT);
}

constexpr u32 kDim = 0x8C241004, kToastFill = 0xE6562A10;

TEST(MenuPicture, TheMenuDimsTheGameF1UndimsAndF10ShowsTheToast) {
  PrivateServer server;
  if (server.display().empty()) GTEST_SKIP() << "needs Xvfb";
  ks::test::TempDir d;
  ks::test::ChildOptions o = ks::test::sample_run(d.path(), KS_SAMPLE_DIR);
  o.inherit.clear();
  o.env["DISPLAY"] = server.display();
  // The menu opens at frame 3 and is read at 10; F1 closes it at 36, F10 posts the toast at
  // 38, and both are read at 45, well before the sample's 60 frames end: when the screenshot
  // is asked for, as writing it may take a while. A screenshot is named by the frame its
  // request met, which on a loaded machine may be a few later.
  o.env["KS_WINDOW_SIZE"] = "1280x720";
  o.env["KS_MENU_OPEN"] = "3";
  o.env["KS_MENU_KEYS"] = "36:F1,38:F10";
  o.env["KS_TESTKEYS"] = "1";
  o.env["KS_SHOT"] = "10,45";
  o.env["KS_SHOT_DIR"] = d.path().string();
  o.env["VK_INSTANCE_LAYERS"] = "VK_LAYER_KHRONOS_validation";
  ks::test::write_text(d / "vk_layer_settings.txt",
                       "khronos_validation.report_flags = error\n"
                       "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
                       "khronos_validation.log_filename = " + (d / "validation.txt").string() + "\n");
  o.env["VK_LAYER_SETTINGS_PATH"] = (d / "vk_layer_settings.txt").string();

  Screen screen(server.display());
  struct Reading {
    bool found = false;
    std::vector<Rgb> pixels;
    Rgb at(int x, int y) const { return pixels[size_t(y) * 1280 + size_t(x)]; }
  } open, closed;
  const auto read = [&](Reading& into) {
    return [&](int pid) {
      while_stopped(pid, [&] {
        into.found = screen.find_window();
        if (into.found) into.pixels = screen.grab();
      });
    };
  };
  o.on_err.push_back({"asked for at frame 1", read(open)});
  o.on_err.push_back({"asked for at frame 4", read(closed)});
  const ks::test::ChildResult r = ks::test::run_child(KS_KESTREL_SAMPLE, o);
  ASSERT_EQ(r.exit_code, 7) << r.err;
  // The screenshots' names, as logged.
  std::vector<std::string> names;
  const std::regex logged(R"(/(shot_000[14]\d\.png) \()");
  for (auto m = std::sregex_iterator(r.err.begin(), r.err.end(), logged); m != std::sregex_iterator(); ++m)
    names.push_back((*m)[1]);
  ASSERT_EQ(names.size(), 2u) << "the screenshots of frames 10 and 45 were not both logged\n" << r.err;
  ASSERT_TRUE(open.found && closed.found) << "no window named \"(Kestrel)\"\n" << r.err;
  ASSERT_EQ(open.pixels.size(), 1280u * 720u);
  ASSERT_EQ(closed.pixels.size(), 1280u * 720u);

  // The game's own pictures, as the screenshots hold them.
  std::vector<Picture> shots;
  for (const std::string& name : names) {
    const auto shot = read_png(d / name);
    ASSERT_TRUE(shot) << name << "\n" << r.err;
    shots.push_back(*shot);
  }
  // The picture's corners, the window's lower middle below the page's rows, and the toast's
  // box above its text.
  const Picture& p = shots[0];
  const struct {
    int x, y;
  } corners[] = {{p.x0 + 2, p.y0 + 2}, {p.x0 + p.w - 3, p.y0 + p.h - 3}}, lower_middle{640, 560}, toast{640, 22};

  const auto dimmed = [](const Rgb& c) { return blend(c, kDim); };
  const auto plain = [](const Rgb& c) { return c; };
  for (const auto& c : corners) {
    EXPECT_TRUE(shows(open.at(c.x, c.y), candidates(shots, c.x, c.y), dimmed)) << c.x << "," << c.y;
    EXPECT_TRUE(shows(closed.at(c.x, c.y), candidates(shots, c.x, c.y), plain)) << c.x << "," << c.y;
  }
  // The plain look's window background: ImGui's dark window colour made opaque.
  const Rgb background = open.at(lower_middle.x, lower_middle.y);
  EXPECT_TRUE(near(background, {15, 15, 15}, 1)) << background;
  EXPECT_TRUE(shows(closed.at(lower_middle.x, lower_middle.y), candidates(shots, lower_middle.x, lower_middle.y), plain));
  EXPECT_THAT(r.err, HasSubstr("test mode Test 1: no interpolation"));
  EXPECT_TRUE(shows(closed.at(toast.x, toast.y), candidates(shots, toast.x, toast.y),
                    [](const Rgb& c) { return blend(c, kToastFill); }));

  // The layer makes its log file when it loads; it stays empty.
  ASSERT_TRUE(fs::exists(d / "validation.txt")) << "the validation layer did not load";
  EXPECT_EQ(ks::test::read_text(d / "validation.txt"), "");
}
}  // namespace
