// The menu's state that the main loop, the input sampler and other threads reach: the open
// flag, the tab, the queue of events for the open menu, the binding-capture mode, the toast
// store and the pending notifications. Drawing all of it sits in ui/menu_window.h and
// ui/overlay.h, above the renderer.
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "base/types.h"
#include "platform/sdl.h"

namespace ks::menu {
inline constexpr int kTabCount = 7;
inline constexpr std::size_t kEventQueueLimit = 256;
// SDL3's gamepad button numbers the menu reacts to.
inline constexpr u8 kPadGuide = 5;
inline constexpr u8 kPadLeftShoulder = 9;
inline constexpr u8 kPadRightShoulder = 10;

bool is_open();
void set_open(bool open);
// Opens the menu on `tab`, clamped to 0..6 (GPU thread).
void open_at(int tab);
// Flips the open flag and ends a binding capture.
void toggle();

// The page shown, 0..6; written by the GPU thread and open_at.
extern std::atomic<int> current_tab;
// Binding capture: 0 none, 1 keyboard, 2 controller. Atomic because toggle() clears it on the
// main thread.
extern std::atomic<s32> capture_mode;
// The action row being captured, -1 none (GPU thread).
extern std::atomic<s32> capture_action;

// Main thread, every event before the loop's own handling.
void handle_event(const platform::sdl::Event& e);

std::mutex& event_mutex();
// Guarded by event_mutex(); at most kEventQueueLimit events.
std::vector<platform::sdl::Event>& event_queue();
// The whole queue, leaving it empty.
std::vector<platform::sdl::Event> take_events();

// Any thread: replaces the toast on screen; its three seconds start at the next draw.
void show_toast(std::string text);
struct ToastState {
  std::string text;
  double end = -1;  // negative: posted, not drawn yet
};
std::mutex& toast_mutex();
// Guarded by toast_mutex().
ToastState& toast_state();
}  // namespace ks::menu

// Any thread: a line shown in the overlay's notification list for `duration_ms`.
void Overlay_PushNotification(std::string text, s32 duration_ms);
namespace ks::overlay {
struct PendingNotification {
  std::string text;
  s32 duration_ms = 0;
};
// The list Overlay_PushNotification fills, taken whole by the GPU thread.
std::vector<PendingNotification> take_pending_notifications();
}  // namespace ks::overlay
