/*
 * Holds the window facts for the whole process and serves them to readers, with sizes and scale
 * loaded from atomics and the key map read under its mutex. The gamepad queries give fixed
 * answers: size zero, scale 1.0 and view closed.
 */
#include "host/window_state.h"

namespace ks::window {
std::atomic<bool> quit_requested{false};
std::atomic<s32> mouse_x{-1}, mouse_y{-1};
std::atomic<bool> mouse_left_down{false};

namespace {
// Constant-initialised, so the window's own static reference to it is valid in any order.
constinit MainWindowRecord g_main;
}  // namespace

bool HostWindowState::key_down(s32 keycode) {
  std::lock_guard lock(key_state_mutex);
  auto it = key_states.find(keycode);
  // A key never recorded reads as up, and find adds no entry for it.
  return it != key_states.end() && it->second;
}

HostWindowState& state() {
  // Allocated once and never deleted, so it stays valid during static destruction.
  static HostWindowState* s = [] {
    auto* st = new HostWindowState;
    st->key_states.reserve(16);
    return st;
  }();
  return *s;
}

MainWindowRecord* handle() { return &g_main; }

void pixel_size(s32& width, s32& height) {
  width = state().pixel_width.load();
  height = state().pixel_height.load();
}

void gamepad_pixel_size(s32& width, s32& height) { width = height = 0; }
f64 dpi_scale() { return state().dpi_scale.load(); }
f64 gamepad_dpi_scale() { return 1.0; }
bool gamepad_view_open() { return false; }

bool key_down(s32 keycode) { return state().key_down(keycode); }
}  // namespace ks::window
