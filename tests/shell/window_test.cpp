/*
 * Feeds hand-built events to ks::window::handle_event and checks the state they leave: key states,
 * chat box, settings, focus, mouse and the software keyboard. The first three tests need no
 * window. The WindowEvents tests share one window, created once for the suite, and are skipped
 * when DISPLAY is unset. Window, settings and chat state belong to the whole process, so what one
 * test leaves behind is seen by the next; some tests therefore compare with a value read at their
 * start or reset what they touched.
 */
#include "shell/window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <mutex>
#include <vector>

#include "core/betype.h"
#include "core/guest_context.h"
#include "core/guest_memory.h"
#include "core/hle_registry.h"
#include "core/paths.h"
#include "highfps/frame_state.h"
#include "online/chat.h"
#include "online/mp.h"
#include "os/console_libraries.h"
#include "settings/apply_settings.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "shell/input.h"
#include "support/temp_dir.h"

namespace {
namespace sdl = ks::platform::sdl;

// Rates round to the nearest whole number (59.94 gives 60, 143.9 gives 144). An unknown rate of 0
// and one as low as 24 both fall back to 60, while 30 is kept.
TEST(Window, RefreshRateRule) {
  EXPECT_EQ(ks::window::refresh_rate_from_mode(0), 60);
  EXPECT_EQ(ks::window::refresh_rate_from_mode(24), 60);
  EXPECT_EQ(ks::window::refresh_rate_from_mode(30), 30);
  EXPECT_EQ(ks::window::refresh_rate_from_mode(59.94f), 60);
  EXPECT_EQ(ks::window::refresh_rate_from_mode(143.9f), 144);
}

TEST(Window, TestModeCyclesThroughNine) {
  testing::internal::CaptureStderr();
  // Starting from mode 0, eight steps reach Test 8 and the ninth wraps round to 0, so the log must
  // hold both of the lines looked for below.
  for (int i = 0; i < 9; ++i) ks::gpu::cycle_test_mode();
  auto log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ks::gpu::test_mode.load(), 0);
  EXPECT_NE(log.find("test mode Test 8: no main-view interpolation"), std::string::npos);
  EXPECT_NE(log.find("test mode Test 0: normal"), std::string::npos);
}

// At namespace scope because the observer is a lambda without captures.
std::vector<sdl::Event> g_observed;

// The explorer's place in the loop: every event, keys the chat box swallows included.
TEST(Window, TheEventObserverSeesEveryEvent) {
  ks::window::set_event_observer([](const sdl::Event& e) { g_observed.push_back(e); });
  sdl::Event down;
  down.type = sdl::kKeyDown;
  down.key = sdl::kKeyF3;
  ks::window::handle_event(down);
  sdl::Event text;
  text.type = sdl::kTextInput;
  std::strcpy(text.text, "a");
  ks::window::handle_event(text);
  ks::window::set_event_observer(nullptr);
  // Sent with no observer set: the event must still be handled, and the count must stay at two.
  ks::window::handle_event(down);
  ASSERT_EQ(g_observed.size(), 2u);
  EXPECT_EQ(g_observed[0].key, sdl::kKeyF3);
  EXPECT_STREQ(g_observed[1].text, "a");
}

// Events through the real window under Xvfb.
class WindowEvents : public ::testing::Test {
 protected:
  // The app data folder is set before the window is created, so settings.ini lands in the
  // temporary folder where the F2 test reads it. Without a display nothing is made and dir stays
  // null, which the delete in TearDownTestSuite accepts.
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) return;
    dir = new ks::test::TempDir;
    ks::paths().app_data = dir->path();
    ks::window::create("test window");
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so no body meets a missing window or a
    // null dir.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";
  }
  static sdl::Event key(u32 type, s32 keycode, bool repeat = false, u16 mod = 0) {
    sdl::Event e;
    e.type = type;
    e.key = keycode;
    e.repeat = repeat;
    e.mod = mod;
    return e;
  }
  // Returns a copy made under the settings lock, so callers can compare fields after the lock is
  // released.
  static ks::Settings live() {
    std::lock_guard lock(ks::settings::mutex());
    return ks::settings::live();
  }
  static ks::test::TempDir* dir;
};
ks::test::TempDir* WindowEvents::dir = nullptr;

// Defined ahead of the full-screen tests, so in the default order the size is read before they can
// change it.
TEST_F(WindowEvents, WindowExistsWithItsHandles) {
  auto& s = ks::window::state();
#ifdef _WIN32
  EXPECT_EQ(s.main_window.backend, ks::window::kBackendWindows);
#else
  EXPECT_EQ(s.main_window.backend, ks::window::kBackendX11);
#endif
  EXPECT_NE(s.main_window.window, nullptr);
  s32 w = 0, h = 0;
  ks::window::pixel_size(w, h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  EXPECT_NE(ks::window::wake_event_type.load(), 0u);
}

TEST_F(WindowEvents, KeyStatesAndHotkeys) {
  ks::window::handle_event(key(sdl::kKeyDown, sdl::kKeyTab));
  // Left Ctrl arrives only as a repeat, with no first press, and hotkey 0 must still read as down.
  ks::window::handle_event(key(sdl::kKeyDown, sdl::kKeyLCtrl, true));
  EXPECT_TRUE(ks::window::is_hotkey_down(2));
  EXPECT_TRUE(ks::window::is_hotkey_down(0));
  EXPECT_FALSE(ks::window::is_hotkey_down(4));
  ks::window::handle_event(key(sdl::kKeyUp, sdl::kKeyTab));
  EXPECT_FALSE(ks::window::is_hotkey_down(2));
}

TEST_F(WindowEvents, WhileTheChatBoxIsOpenTheGameGetsNoKeys) {
  ks::mp::joined = true;
  ks::window::handle_event(key(sdl::kKeyDown, sdl::kKeyReturn));  // opens the box
  EXPECT_TRUE(ks::mp::chat_box_open());
  // The same Tab press is sent again once the box is closed; only then may hotkey 2 go down, which
  // shows that the open box was what held it back.
  ks::window::handle_event(key(sdl::kKeyDown, sdl::kKeyTab));
  EXPECT_FALSE(ks::window::is_hotkey_down(2));
  ks::window::handle_event(key(sdl::kKeyDown, sdl::kKeyEscape));  // closes it, still unseen
  EXPECT_FALSE(ks::mp::chat_box_open());
  EXPECT_FALSE(ks::window::state().key_down(sdl::kKeyEscape));
  ks::window::handle_event(key(sdl::kKeyDown, sdl::kKeyTab));
  EXPECT_TRUE(ks::window::is_hotkey_down(2));
  // Releases Tab and resets the chat state, so that later tests do not start with a held key or a
  // joined session.
  ks::window::handle_event(key(sdl::kKeyUp, sdl::kKeyTab));
  ks::mp::joined = false;
  ks::mp::reset_chat_input();
}

TEST_F(WindowEvents, F2FlipsTheGamepadOverlayAndSavesIt) {
  // Read first, so the test holds whichever way the overlay starts.
  const bool before = ks::video::gamepad_overlay.load();
  ks::window::handle_event(key(sdl::kKeyDown, sdl::kKeyF2));
  EXPECT_EQ(ks::video::gamepad_overlay.load(), !before);
  EXPECT_EQ(live().video.gamepad_overlay, !before);
  ks::settings::wait_for_saves();  // saved on the settings file's own thread
  EXPECT_NE(ks::test::read_text(dir->path() / "settings.ini").find("video.gamepad_overlay"), std::string::npos);
  ks::window::handle_event(key(sdl::kKeyDown, sdl::kKeyF2, true));
  EXPECT_EQ(ks::video::gamepad_overlay.load(), !before) << "a repeat does not flip it again";
}

TEST_F(WindowEvents, F11TogglesFullScreenAndSavesIt) {
  const bool before = live().video.fullscreen;
  ks::window::handle_event(key(sdl::kKeyDown, sdl::kKeyF11));
  EXPECT_EQ(live().video.fullscreen, !before);
  // Alt+Enter takes the same toggle as F11, so the second flip brings the setting back to its
  // starting value.
  ks::window::handle_event(key(sdl::kKeyDown, sdl::kKeyReturn, false, sdl::kModLAlt));
  EXPECT_EQ(live().video.fullscreen, before);
}

TEST_F(WindowEvents, FocusAndMouse) {
  sdl::Event e;
  e.type = sdl::kWindowFocusLost;
  ks::window::handle_event(e);
  EXPECT_FALSE(ks::window::has_focus());
  EXPECT_FALSE(ks::window::state().focused.load());
  e.type = sdl::kWindowFocusGained;
  ks::window::handle_event(e);
  EXPECT_TRUE(ks::window::has_focus());
  // Clears what the focus event left in the struct before it is reused for the mouse.
  e = {};
  e.type = sdl::kMouseButtonDown;
  e.button = 1;
  e.x = 10;
  e.y = 20;
  ks::window::handle_event(e);
  EXPECT_TRUE(ks::window::mouse_left_down.load());
  EXPECT_EQ(ks::window::mouse_x.load(), 10);
  EXPECT_EQ(ks::window::mouse_y.load(), 20);
}

// The software keyboard takes typed text, Backspace and Enter from the main loop.
TEST_F(WindowEvents, KeyboardEventsReachTheSoftwareKeyboard) {
  // Guest memory has to be reserved before host_ptr addresses are written, and the libraries
  // registered before find_function can look up their names.
  ks::mem::reserve_guest_memory();
  ks::hle::register_console_libraries();
  GuestContext ctx{};
  // Calls a library function as guest code would: the first argument goes in through r3 and the
  // result comes back in r3. For functions without a result the returned value means nothing.
  auto swkbd = [&ctx](const char* name, u32 r3 = 0) {
    ctx.gpr[3] = r3;
    ks::hle::find_function("swkbd", name)(&ctx, ks::mem::guest_base);
    return ctx.gpr[3];
  };
  constexpr u32 kAppearArg = 0x30000000;
  std::memset(ks::mem::host_ptr(kAppearArg), 0, 256);
  ks::mem::store_be<u32>(ks::mem::host_ptr(kAppearArg + 208), 10);
  swkbd("SwkbdAppearInputForm__3RplFRCQ3_2nn5swkbd9AppearArg", kAppearArg);  // text "Pell"
  sdl::Event text;
  text.type = sdl::kTextInput;
  std::strcpy(text.text, "ax");
  // Backspace cuts "Pell" to "Pel", the typed "ax" makes "Pelax", and keypad Enter counts as OK.
  ks::window::handle_event(key(sdl::kKeyDown, sdl::kKeyBackspace));
  ks::window::handle_event(text);
  ks::window::handle_event(key(sdl::kKeyDown, sdl::kKeyKpEnter));
  swkbd("SwkbdCalc__3RplFRCQ3_2nn5swkbd14ControllerInfo");
  const u32 form = swkbd("SwkbdGetInputFormString__3RplFv");
  std::u16string got;
  // Reads big-endian 16-bit units, two bytes apart, up to the terminating zero.
  for (u32 a = form; u16 unit = ks::mem::load_be<u16>(ks::mem::host_ptr(a)); a += 2) got.push_back(unit);
  EXPECT_EQ(got, u"Pelax");
  EXPECT_EQ(swkbd("SwkbdIsDecideOkButton__3RplFPb"), 1u);
  swkbd("SwkbdDisappearInputForm__3RplFv");
}

TEST_F(WindowEvents, RequestFullscreenWakesTheLoopAndQuitEndsIt) {
  ks::window::request_fullscreen(false);
  sdl::Event quit;
  quit.type = sdl::kQuit;
  // Queued before the loop starts, since run_main_loop returns only on a quit.
  sdl::push_event(quit);
  ks::window::run_main_loop();
  EXPECT_TRUE(ks::window::quit_requested.load());
  EXPECT_EQ(ks::window::fullscreen_request.load(), -1) << "the wish was carried out";
}
}  // namespace
