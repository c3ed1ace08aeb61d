// The one adapter between the runtime and SDL. The runtime is written against SDL3's event
// types and calls; this machine has SDL2, so the adapter maps each of them here and nowhere
// else. Events arrive as plain records carrying SDL3's type numbers.
#pragma once
#include <string>

#include "base/types.h"

namespace ks::platform::sdl {
// SDL3's event type numbers, which the runtime's handlers dispatch on.
enum EventType : u32 {
  kQuit = 0x100,
  kWindowResized = 0x206,
  kWindowPixelSizeChanged = 0x207,
  kWindowFocusGained = 0x20E,
  kWindowFocusLost = 0x20F,
  kWindowCloseRequested = 0x210,
  kWindowEnterFullscreen = 0x217,
  kWindowLeaveFullscreen = 0x218,
  kKeyDown = 0x300,
  kKeyUp = 0x301,
  kTextInput = 0x303,
  kMouseMotion = 0x400,
  kMouseButtonDown = 0x401,
  kMouseButtonUp = 0x402,
  kMouseWheel = 0x403,
  kGamepadAxisMotion = 0x650,
  kGamepadButtonDown = 0x651,
  kGamepadButtonUp = 0x652,
  kGamepadAdded = 0x653,
  kGamepadRemoved = 0x654,
  kUser = 0x8000,
};

// Modifier bits (SDL3 values).
inline constexpr u16 kModLAlt = 0x0100;
inline constexpr u16 kModRAlt = 0x0200;

// Keycodes used by the runtime (identical in SDL2 and SDL3).
inline constexpr s32 kKeyReturn = 0x0D;
inline constexpr s32 kKeyEscape = 0x1B;
inline constexpr s32 kKeyBackspace = 0x08;
inline constexpr s32 kKeyTab = 0x09;
inline constexpr s32 kKeyF1 = 0x4000003A;
inline constexpr s32 kKeyF2 = 0x4000003B;
inline constexpr s32 kKeyF3 = 0x4000003C;
inline constexpr s32 kKeyF9 = 0x40000042;
inline constexpr s32 kKeyF10 = 0x40000043;
inline constexpr s32 kKeyF11 = 0x40000044;
inline constexpr s32 kKeyF12 = 0x40000045;
inline constexpr s32 kKeyKpEnter = 0x40000058;
inline constexpr s32 kKeyLCtrl = 0x400000E0;
inline constexpr s32 kKeyRCtrl = 0x400000E4;

// A 128-byte record, so queues of events can copy them whole.
struct Event {
  u32 type = 0;
  u32 window_id = 0;
  s32 key = 0;       // keycode
  u32 scancode = 0;
  u16 mod = 0;
  bool repeat = false;
  u8 button = 0;     // mouse or gamepad button
  u8 axis = 0;
  s16 axis_value = 0;
  u32 which = 0;     // joystick instance id of gamepad events
  f32 x = 0, y = 0;  // mouse position (logical units) or wheel amounts
  char text[64] = {};
  u8 reserved[28] = {};
};
static_assert(sizeof(Event) == 128);

struct Window;
struct Gamepad;

// Video, events and gamepads. Returns false with error() set on failure, also when SDL
// found no real display and would fall back to an off-screen driver nobody can see.
bool init();
std::string error();
// Starts SDL's video alone; false with the reason in `why` when there is no real display
// (SDL_VIDEODRIVER may still ask for an off-screen driver on purpose).
bool init_video(std::string& why);

Window* create_window(const char* title, int width, int height);
u32 window_id(Window* w);
void window_size(Window* w, int& width, int& height);         // logical
void window_pixel_size(Window* w, int& width, int& height);   // pixels
bool window_fullscreen(Window* w);
// Borderless full screen at the desktop resolution.
void set_window_fullscreen(Window* w, bool on);
f32 window_pixel_density(Window* w);
void start_text_input(Window* w);
// The native display and window for the renderer's surface (X11's display and window, on
// Windows the module instance and HWND); false when SDL runs on another video driver.
bool native_handles(Window* w, void*& display, void*& window);
// Refresh rate of the window's display (or the primary one when w is null); 0 when unknown.
f32 display_refresh_rate(Window* w);

u32 register_event_type();
bool push_user_event(u32 type);
// Waits up to timeout_ms for an event; false when none came.
bool wait_event(Event& e, int timeout_ms);
bool poll_event(Event& e);
// Puts an event into the queue as if SDL had produced it (tests and wake-ups).
bool push_event(const Event& e);

// Keyboard state indexed by scancode; `count` receives its length.
const u8* keyboard_state(int& count);

Gamepad* open_gamepad(u32 joystick_id);
// The gamepad that some part of the process opened for this joystick, without opening or
// owning it; null when none is open. Valid while that owner keeps it open.
Gamepad* gamepad_from_id(u32 joystick_id);
void close_gamepad(Gamepad* g);
u32 gamepad_id(Gamepad* g);
std::string gamepad_name(Gamepad* g);  // empty when SDL has none
bool gamepad_button(Gamepad* g, int button);
s16 gamepad_axis(Gamepad* g, int axis);
bool rumble_gamepad(Gamepad* g, u16 low, u16 high, u32 ms);

// Printed labels of the four face buttons (SDL3's button label values).
enum class ButtonLabel { unknown, a, b, x, y, cross, circle, square, triangle };
// SDL2 has no labels: they follow from the controller type.
ButtonLabel gamepad_button_label(Gamepad* g, int button);

// Tests only: a virtual gamepad that SDL reports as attached; returns its joystick id or
// -1. Set its state with the setters.
int attach_virtual_gamepad();
void set_virtual_button(int joystick_id, int button, bool down);
void set_virtual_axis(int joystick_id, int axis, s16 value);
}  // namespace ks::platform::sdl
