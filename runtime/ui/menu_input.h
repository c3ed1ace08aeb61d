// The open menu's input: the events the main loop queued, turned into Dear ImGui input on the
// GPU thread. ImGui 1.86 reads keys from io.KeysDown by the embedder's own indices, so the
// menu keeps its own key numbers (MenuKey) and its own held-key state, which
// Overlay_FeedImguiInput writes into the TV context right before each NewFrame.
#pragma once
#include <string>

#include "base/types.h"
#include "platform/sdl.h"

namespace ks::menu {
// The menu's key indices into io.KeysDown; 0 is none.
enum MenuKey : int {
  kKeyNone = 0,
  kKeyTab,
  kKeyLeftArrow,
  kKeyRightArrow,
  kKeyUpArrow,
  kKeyDownArrow,
  kKeyPageUp,
  kKeyPageDown,
  kKeyHome,
  kKeyEnd,
  kKeyDelete,
  kKeyBackspace,
  kKeySpace,
  kKeyEnter,
  kKeyEscape,
  kKeyKeypadEnter,
  kKeyLeftCtrl,
  kKeyLeftShift,
  kKeyLeftAlt,
  kKeyRightCtrl,
  kKeyRightShift,
  kKeyRightAlt,
  kKey0,
  kKeyA = kKey0 + 10,
  kKeyGamepadDpadUp = kKeyA + 26,
  kKeyGamepadDpadDown,
  kKeyGamepadDpadLeft,
  kKeyGamepadDpadRight,
  kKeyGamepadFaceDown,
  kKeyGamepadFaceRight,
  kKeyGamepadLStickUp,
  kKeyGamepadLStickDown,
  kKeyGamepadLStickLeft,
  kKeyGamepadLStickRight,
  kKeyCount,
};

// The menu key for an SDL keycode; kKeyNone when the key does not drive the menu.
int imgui_key_for_keycode(s32 keycode);
// The menu key for a gamepad button, by the printed label when the gamepad is known.
int imgui_key_for_button(platform::sdl::Gamepad* pad, int button);

// Takes the queued events and feeds them to ImGui or to a running binding capture (GPU
// thread, once per open menu frame).
void feed_events();
// The capture's part of feed_events; empty until the Input tab lands.
using CaptureHandler = void (*)(const platform::sdl::Event& e);
void set_capture_handler(CaptureHandler handler);

// The held state and the input gathered since the last frame, kept between feeding and
// the next NewFrame.
struct MenuInputState {
  bool down[kKeyCount] = {};
  float analog[kKeyCount] = {};
  bool release_next[kKeyCount] = {};  // went down and up in one batch
  bool ctrl = false, shift = false, alt = false;
  float wheel_x = 0, wheel_y = 0;
  std::string text;
};
MenuInputState& input_state();
// Writes the menu's input into the current ImGui context: key map, held keys, modifiers,
// wheel, text and gamepad navigation (1.86 clears io.NavInputs at EndFrame). With the menu
// closed the held keys are released.
void apply_input(bool menu_open);
// The gamepad looked up for button events.
using GamepadLookup = platform::sdl::Gamepad* (*)(u32 joystick_id);
}  // namespace ks::menu
