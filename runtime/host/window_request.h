// The window facts and wishes that any thread may touch before or after the window exists:
// the full-screen wish (carried out by the main loop), the focus flag and the loop's wake-up.
#pragma once
#include <atomic>

#include "base/types.h"

namespace ks::window {
// -1 none, 0 windowed, 1 full screen.
extern std::atomic<s32> fullscreen_request;
// SDL user event type that ends the loop's wait; 0 until the window exists.
extern std::atomic<u32> wake_event_type;
extern std::atomic<bool> focus_flag;

// Records the wish; once the window exists it also wakes the waiting main loop.
void request_fullscreen(bool on);
bool has_focus();
}  // namespace ks::window
