/*
 * Creates the main window and turns SDL events into shared state and actions. create comes first:
 * it publishes the native handles and the first sizes. run_main_loop then waits for events, passes
 * each to handle_event and samples input after every batch, until quit_requested is set. Held keys
 * are written under key_state_mutex and settings under settings::mutex(), while sizes, focus,
 * mouse and quit are stored as separate values.
 */
#include "shell/window.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/log.h"
#include "highfps/frame_state.h"
#include "online/chat.h"
#include "os/swkbd.h"
#include "platform/env.h"
#include "settings/apply_settings.h"
#include "settings/menu_state.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "shell/capture.h"
#include "shell/input.h"
#include "shell/input_script.h"
#include "shell/screenshot.h"

namespace ks::window {
namespace sdl = platform::sdl;

namespace {
MainWindowRecord& g_main = *handle();
// The order is the index is_hotkey_down takes: 0 is left Ctrl, 3 is Escape.
constexpr s32 kHotkeys[4] = {sdl::kKeyLCtrl, sdl::kKeyRCtrl, sdl::kKeyTab, sdl::kKeyEscape};

// Looked up once, at the first key-down.
bool test_keys_enabled() {
  static const bool on = platform::has_env("KS_TESTKEYS");
  return on;
}

void set_key(s32 key, bool held) {
  auto& s = state();
  std::lock_guard lock(s.key_state_mutex);
  s.key_states[key] = held;
}

template <typename F>
void change_setting_and_save(F&& change) {
  {
    std::lock_guard lock(settings::mutex());
    change(settings::live());
  }
  // Called after the lock is released, so save_soon is free to take the settings mutex itself.
  settings::save_soon();
}

// The function keys work even while the chat box or menu is open; the repeat test makes a held key
// act once.
void handle_key_down(const sdl::Event& e, bool chat) {
  const bool alt = (e.mod & (sdl::kModLAlt | sdl::kModRAlt)) != 0;
  if (!e.repeat && (e.key == sdl::kKeyF11 || (e.key == sdl::kKeyReturn && alt))) {
    // Toggles from the window's real state rather than the saved setting, which then follows it.
    const bool on = !sdl::window_fullscreen(g_main.window);
    sdl::set_window_fullscreen(g_main.window, on);
    change_setting_and_save([on](Settings& s) { s.video.fullscreen = on; });
  }
  if (!e.repeat && e.key == sdl::kKeyF12) {
    // Copied out under the lock, so the screenshot is not started while the settings are held.
    bool on;
    {
      std::lock_guard lock(settings::mutex());
      on = settings::live().game.screenshot_key;
    }
    if (on) gpu::save_screenshot();
  }
  if (!e.repeat && e.key == sdl::kKeyF9) gpu::capture_frames();
  if (!e.repeat && e.key == sdl::kKeyF10 && test_keys_enabled()) gpu::cycle_test_mode();
  if (!e.repeat && e.key == sdl::kKeyF2) {
    const bool on = !video::gamepad_overlay.load();
    video::gamepad_overlay.store(on);
    change_setting_and_save([on](Settings& s) { s.video.gamepad_overlay = on; });
  }
  // The chat box or the open menu has the keyboard: its keys are neither held nor typed.
  if (chat || menu::is_open()) return;
  set_key(e.key, true);
  if (e.key == sdl::kKeyBackspace) hle::swkbd_backspace();
  if (e.key == sdl::kKeyReturn || e.key == sdl::kKeyKpEnter) hle::swkbd_confirm();
}
}  // namespace

void create(const char* title) {
  if (!sdl::init()) log::fatal("No display: {}", sdl::error());
  int width = 1280, height = 720;
  // sscanf changes only the numbers it can read: "1600x900" sets both, "1600" keeps the height at
  // 720, and unreadable text keeps 1280x720.
  if (auto size = platform::get_env("KS_WINDOW_SIZE")) std::sscanf(size->c_str(), "%dx%d", &width, &height);
  g_main.window = sdl::create_window(title, width, height);
  if (!g_main.window) log::fatal("SDL_CreateWindow failed: {}", sdl::error());
  auto& s = state();
  NativeWindowHandle h;
  if (sdl::native_handles(g_main.window, h.display, h.window)) h.backend = kBackendHost;
  s.main_window = h;
  s.main_surface = h;
  update_sizes();
  sdl::start_text_input(g_main.window);
  wake_event_type.store(sdl::register_event_type());
  input::load_scripts();
}

void update_sizes() {
  if (!g_main.window) return;
  int pw = 0, ph = 0, lw = 0, lh = 0;
  sdl::window_pixel_size(g_main.window, pw, ph);
  sdl::window_size(g_main.window, lw, lh);
  g_main.pixel_width.store(pw);
  g_main.pixel_height.store(ph);
  auto& s = state();
  s.pixel_width.store(pw);
  s.pixel_height.store(ph);
  s.logical_width.store(lw);
  s.logical_height.store(lh);
  // Pixels per logical unit: 2560 pixels over 1280 units gives 2.0. A width of zero gives 1.0
  // rather than a division by zero.
  s.dpi_scale.store(lw == 0 ? 1.0 : f64(pw) / f64(lw));
  s.fullscreen.store(sdl::window_fullscreen(g_main.window));
}

// 59.94 rounds to 60 and 143.86 to 144, while 29.97 is under the limit and gives 60.
s32 refresh_rate_from_mode(f32 hz) { return hz >= 30.0f ? s32(std::lround(hz)) : 60; }

s32 display_refresh_rate() { return refresh_rate_from_mode(sdl::display_refresh_rate(g_main.window)); }

// The index is unsigned, so one comparison keeps the array read in range; a larger index reads as
// not held.
bool is_hotkey_down(u32 index) { return index <= 3 && key_down(kHotkeys[index]); }

void apply_fullscreen(bool wanted) {
  if (g_main.window && sdl::window_fullscreen(g_main.window) != wanted)
    sdl::set_window_fullscreen(g_main.window, wanted);
}

// Events give logical positions and the stored ones are pixels, cut toward zero: 100.5 at density
// 1.5 is 150.75, stored as 150.
void set_mouse_position(f32 x, f32 y) {
  const f32 d = g_main.window ? sdl::window_pixel_density(g_main.window) : 1.0f;
  mouse_x.store(s32(x * d));
  mouse_y.store(s32(y * d));
}

namespace {
std::atomic<EventObserver> g_event_observer{nullptr};
}  // namespace

void set_event_observer(EventObserver observer) { g_event_observer.store(observer); }

void handle_event(const sdl::Event& e) {
  input::handle_gamepad_event(e);
  menu::handle_event(e);
  // Loaded once, so the pointer tested is the one called even if the observer is changed
  // meanwhile.
  if (const EventObserver observer = g_event_observer.load()) observer(e);
  // The keys that open, edit and send a chat line never reach the game; while the menu is
  // open the chat box gets nothing.
  const bool chat_before = mp::chat_box_open();
  if (!menu::is_open()) mp::handle_chat_event(e);
  // Both readings are needed: the key that opens the box finds it closed before, and the key that
  // closes it finds it closed after.
  const bool chat = chat_before || mp::chat_box_open();
  switch (e.type) {
    case sdl::kQuit:
    case sdl::kWindowCloseRequested:
      quit_requested.store(true);
      break;
    case sdl::kWindowResized:
    case sdl::kWindowPixelSizeChanged:
    case sdl::kWindowEnterFullscreen:
    case sdl::kWindowLeaveFullscreen:
      update_sizes();
      break;
    case sdl::kWindowFocusGained:
    case sdl::kWindowFocusLost: {
      const bool gained = e.type == sdl::kWindowFocusGained;
      state().focused.store(gained);
      focus_flag.store(gained);
      // Comes after both focus values are stored, so anything it reads from them is current.
      settings::apply_volume();
      break;
    }
    case sdl::kKeyDown:
      handle_key_down(e, chat);
      break;
    case sdl::kKeyUp:
      // Not held back by the chat box or menu: a key pressed before they opened must still be
      // released, or it would stay held.
      set_key(e.key, false);
      break;
    case sdl::kTextInput:
      // strnlen stops at the array's end, so text that fills it without a terminator is not read
      // past.
      if (!chat && !menu::is_open())
        hle::swkbd_type_text(std::string_view(e.text, strnlen(e.text, sizeof e.text)));
      break;
    case sdl::kMouseMotion:
      set_mouse_position(e.x, e.y);
      break;
    case sdl::kMouseButtonDown:
    case sdl::kMouseButtonUp:
      set_mouse_position(e.x, e.y);
      if (e.button == 1) mouse_left_down.store(e.type == sdl::kMouseButtonDown);
      break;
    default:
      break;
  }
}

void run_main_loop() {
  while (!quit_requested.load()) {
    // exchange takes the request and puts back -1 in one step, so each request is acted on once.
    const s32 wish = fullscreen_request.exchange(-1);
    if (wish == 0 || wish == 1) apply_fullscreen(wish == 1);
    sdl::Event e;
    // Waits at most 4 ms, so fullscreen requests and input sampling go on without events; the
    // inner loop then empties the queue.
    bool have = sdl::wait_event(e, 4);
    while (have) {
      handle_event(e);
      have = sdl::poll_event(e);
    }
    input::sample();
  }
}
}  // namespace ks::window

namespace ks::gpu {
void cycle_test_mode() {
  s32 next = 0;
  s32 old = test_mode.load();
  // Steps 0 to 8 and wraps, so 8 is followed by 0. A failed exchange reloads old, and next is
  // worked out again from it.
  do {
    next = (old + 1) % 9;
  } while (!test_mode.compare_exchange_weak(old, next));
  log::info("test mode {}", test_mode_names[next]);
  menu::show_toast(test_mode_names[next]);
}
}  // namespace ks::gpu
