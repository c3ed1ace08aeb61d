/*
 * Keeps the full-screen wish and focus flag in atomics and wakes the main loop through SDL.
 */
#include "host/window_request.h"

#include "platform/sdl.h"

namespace ks::window {
std::atomic<s32> fullscreen_request{-1};
std::atomic<u32> wake_event_type{0};
std::atomic<bool> focus_flag{true};

void request_fullscreen(bool on) {
  // Stored before the event is pushed, so the woken loop finds the new wish.
  fullscreen_request.store(on ? 1 : 0);
  if (u32 type = wake_event_type.load()) platform::sdl::push_user_event(type);
}

bool has_focus() { return focus_flag.load(); }
}  // namespace ks::window
