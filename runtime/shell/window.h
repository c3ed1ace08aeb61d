// The runtime's one window and the main loop that turns window events into actions; the
// facts about it that the lower layers read are in host/window_state.h.
#pragma once
#include "base/types.h"
#include "host/window_state.h"
#include "platform/sdl.h"

namespace ks::window {
// On Windows the handles are the module instance and the HWND.
inline constexpr s32 kBackendWindows = 3;
#ifdef _WIN32
inline constexpr s32 kBackendHost = kBackendWindows;
#else
inline constexpr s32 kBackendHost = kBackendX11;
#endif

// Fatal when SDL or the window cannot be created.
void create(const char* title);
void run_main_loop();
void update_sizes();
s32 display_refresh_rate();
bool is_hotkey_down(u32 index);
void apply_fullscreen(bool wanted);
void set_mouse_position(f32 x, f32 y);

// One event's handling, as the main loop does it (exposed for tests).
void handle_event(const platform::sdl::Event& e);
// Sees every event after the menu's filter and before the loop's own handling; the GPU start
// installs the explorer's here.
using EventObserver = void (*)(const platform::sdl::Event& e);
void set_event_observer(EventObserver observer);
// The refresh-rate rule: unknown (0) or below 30 Hz gives 60, else rounded.
s32 refresh_rate_from_mode(f32 hz);
}  // namespace ks::window

namespace ks::gpu {
// Steps the high frame-rate mode's test mode and shows its name.
void cycle_test_mode();
}  // namespace ks::gpu
