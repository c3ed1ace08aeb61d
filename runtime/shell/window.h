// The runtime's one window, the facts about it that the renderer, the GPU thread and the
// overlays read, and the main loop that turns window events into actions.
#pragma once
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "base/types.h"
#include "host/window_request.h"
#include "platform/sdl.h"

namespace ks::window {
struct NativeWindowHandle {
  s32 backend = 0;  // 0 none, 2 X11 (3 is Windows)
  void* display = nullptr;
  void* window = nullptr;
};
inline constexpr s32 kBackendX11 = 2;

struct MainWindowRecord {
  platform::sdl::Window* window = nullptr;
  std::atomic<s32> pixel_width{1280};
  std::atomic<s32> pixel_height{720};
};

struct HostWindowState {
  std::atomic<bool> focused{true};
  std::atomic<s32> logical_width{0}, logical_height{0};
  std::atomic<s32> pixel_width{0}, pixel_height{0};
  std::atomic<f64> dpi_scale{1.0};
  std::atomic<bool> gamepad_view_open{false};
  std::atomic<s32> gamepad_logical_width{0}, gamepad_logical_height{0};
  std::atomic<s32> gamepad_pixel_width{0}, gamepad_pixel_height{0};
  std::atomic<f64> gamepad_dpi_scale{1.0};
  std::atomic<bool> fullscreen{false};
  NativeWindowHandle main_window;
  NativeWindowHandle gamepad_window;
  NativeWindowHandle main_surface;
  NativeWindowHandle gamepad_surface;
  std::mutex key_state_mutex;
  std::unordered_map<s32, bool> key_states;

  bool key_down(s32 keycode);
};

extern std::atomic<bool> quit_requested;
extern std::atomic<s32> mouse_x, mouse_y;
extern std::atomic<bool> mouse_left_down;

// Fatal when SDL or the window cannot be created.
void create(const char* title);
void run_main_loop();
HostWindowState& state();
MainWindowRecord* handle();
void update_sizes();
void pixel_size(s32& width, s32& height);
void gamepad_pixel_size(s32& width, s32& height);
f64 dpi_scale();
f64 gamepad_dpi_scale();
bool gamepad_view_open();
s32 display_refresh_rate();
bool key_down(s32 keycode);
bool is_hotkey_down(u32 index);
void apply_fullscreen(bool wanted);
void set_mouse_position(f32 x, f32 y);

// One event's handling, as the main loop does it (exposed for tests).
void handle_event(const platform::sdl::Event& e);
// Sees every event after the menu's filter and before the loop's own handling; the explorer,
// which sits above the shell, is installed here by the GPU start.
using EventObserver = void (*)(const platform::sdl::Event& e);
void set_event_observer(EventObserver observer);
// The refresh-rate rule: unknown (0) or below 30 Hz gives 60, else rounded.
s32 refresh_rate_from_mode(f32 hz);
}  // namespace ks::window

namespace ks::gpu {
// Interpolation test mode 0..8 of the high frame-rate mode.
extern std::atomic<s32> test_mode;
extern const char* const test_mode_names[9];
void cycle_test_mode();
}  // namespace ks::gpu
