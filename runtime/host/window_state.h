// The facts about the runtime's one window that the renderer, the GPU thread and the
// overlays read: its handles, sizes, scale, focus and the keys and mouse it saw. The shell's
// window writes them; the layers below it only read.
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

HostWindowState& state();
MainWindowRecord* handle();
void pixel_size(s32& width, s32& height);
void gamepad_pixel_size(s32& width, s32& height);
f64 dpi_scale();
f64 gamepad_dpi_scale();
bool gamepad_view_open();
bool key_down(s32 keycode);
}  // namespace ks::window
