/*
 * Gathers queued SDL events into a held-key state and copies that state into ImGui's IO.
 * feed_events first finishes delayed releases, then hands each event to the menu or to a running
 * binding capture; apply_input afterwards publishes the result and uses up the wheel and text.
 * Some gamepad buttons skip ImGui and switch tabs or close the menu at once. The state is shared
 * by both steps without a lock, so they belong on one thread.
 */
#include "ui/menu_input.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "settings/menu_state.h"
#include "ui/sounds.h"

namespace ks::menu {
namespace sdl = platform::sdl;

namespace {
CaptureHandler g_capture = nullptr;
GamepadLookup g_gamepad_lookup = sdl::gamepad_from_id;
// Keys pressed during the current feed_events call. A key released in the same call is marked for
// release at the next one, because ImGui only sees the state once per frame and would miss the
// press.
bool g_batch_down[kKeyCount];

constexpr u16 kModLShift = 0x0001, kModRShift = 0x0002, kModLCtrl = 0x0040, kModRCtrl = 0x0080;

// Unmapped input arrives as kKeyNone and is dropped here, so callers pass lookup results on
// unchecked.
void set_key(MenuInputState& s, int k, bool down, float value) {
  if (k <= kKeyNone || k >= kKeyCount) return;
  if (down) {
    s.down[k] = true;
    s.analog[k] = value;
    g_batch_down[k] = true;
  } else if (g_batch_down[k]) {
    s.release_next[k] = true;  // seen for one frame before it is let go
  } else {
    s.down[k] = false;
    s.analog[k] = 0;
  }
}

void feed_one(const sdl::Event& e) {
  auto& s = input_state();
  switch (e.type) {
    case sdl::kKeyDown:
    case sdl::kKeyUp: {
      set_key(s, imgui_key_for_keycode(e.key), e.type == sdl::kKeyDown, 1.0f);
      // Modifiers come from the event's own mask, so they are also updated by keys that have no
      // menu index.
      s.ctrl = (e.mod & (kModLCtrl | kModRCtrl)) != 0;
      s.shift = (e.mod & (kModLShift | kModRShift)) != 0;
      s.alt = (e.mod & (sdl::kModLAlt | sdl::kModRAlt)) != 0;
      break;
    }
    case sdl::kTextInput:
      // Bounded by the field's size, since text that fills the array would have no terminator.
      s.text.append(e.text, strnlen(e.text, sizeof e.text));
      break;
    case sdl::kMouseWheel:
      s.wheel_x += e.x;
      s.wheel_y += e.y;
      break;
    case sdl::kGamepadAxisMotion: {
      // One stick axis acts as two opposite keys, and both are updated on each event so that a
      // swing across the centre lets go of the other side. At -0.6 on axis 1, up is held with
      // strength 0.6 and down is released; at 0.4 both are released.
      const float v = float(e.axis_value) / 32767.0f;
      int neg = kKeyNone, pos = kKeyNone;
      if (e.axis == 1) neg = kKeyGamepadLStickUp, pos = kKeyGamepadLStickDown;
      if (e.axis == 0) neg = kKeyGamepadLStickLeft, pos = kKeyGamepadLStickRight;
      if (neg == kKeyNone) break;
      set_key(s, neg, v < -0.5f, std::max(-v, 0.0f));
      set_key(s, pos, v > 0.5f, std::max(v, 0.0f));
      break;
    }
    case sdl::kGamepadButtonDown:
    case sdl::kGamepadButtonUp: {
      const bool down = e.type == sdl::kGamepadButtonDown;
      sdl::Gamepad* pad = g_gamepad_lookup ? g_gamepad_lookup(e.which) : nullptr;
      if (down && e.button == kPadLeftShoulder) {
        // Adding kTabCount - 1 instead of subtracting 1 keeps the remainder from going negative,
        // so tab 0 wraps to the last tab.
        current_tab.store((current_tab.load() + kTabCount - 1) % kTabCount);
        play_sound(4);
      } else if (down && e.button == kPadRightShoulder) {
        current_tab.store((current_tab.load() + 1) % kTabCount);
        play_sound(4);
      }
      const int k = imgui_key_for_button(pad, e.button);
      // With a popup open the button falls through to set_key and reaches ImGui as Cancel, which
      // closes the popup and not the whole menu. When it does close the menu, the break keeps the
      // press out of the held state.
      if (down && k == kKeyGamepadFaceRight && !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId)) {
        set_open(false);
        break;
      }
      set_key(s, k, down, 1.0f);
      break;
    }
    default:
      break;
  }
}
}  // namespace

MenuInputState& input_state() {
  static MenuInputState s;
  return s;
}

void set_capture_handler(CaptureHandler handler) { g_capture = handler; }

// SDL gives printable keys their character code and other keys their scancode with bit 30 set, so
// the right arrow, scancode 0x4F, is 0x4000004F. Digits and letters rely on MenuKey reserving
// unbroken runs: 'c' becomes kKeyA + 2, the index apply_input maps to ImGuiKey_C.
int imgui_key_for_keycode(s32 k) {
  switch (k) {
    case 8: return kKeyBackspace;
    case 9: return kKeyTab;
    case 13: return kKeyEnter;
    case 27: return kKeyEscape;
    case 32: return kKeySpace;
    case 127: return kKeyDelete;
    case 0x4000004A: return kKeyHome;
    case 0x4000004B: return kKeyPageUp;
    case 0x4000004D: return kKeyEnd;
    case 0x4000004E: return kKeyPageDown;
    case 0x4000004F: return kKeyRightArrow;
    case 0x40000050: return kKeyLeftArrow;
    case 0x40000051: return kKeyDownArrow;
    case 0x40000052: return kKeyUpArrow;
    case 0x40000058: return kKeyKeypadEnter;
    case 0x400000E0: return kKeyLeftCtrl;
    case 0x400000E1: return kKeyLeftShift;
    case 0x400000E2: return kKeyLeftAlt;
    case 0x400000E4: return kKeyRightCtrl;
    case 0x400000E5: return kKeyRightShift;
    case 0x400000E6: return kKeyRightAlt;
    default: break;
  }
  if (k >= '0' && k <= '9') return kKey0 + (k - '0');
  if (k >= 'a' && k <= 'z') return kKeyA + (k - 'a');
  return kKeyNone;
}

// The printed label wins over the position: where A is printed on the right-hand button, button 1
// confirms and does not cancel. Without a gamepad or a known label, button 0 confirms and button 1
// cancels.
int imgui_key_for_button(sdl::Gamepad* pad, int button) {
  switch (button) {
    case 11: return kKeyGamepadDpadUp;
    case 12: return kKeyGamepadDpadDown;
    case 13: return kKeyGamepadDpadLeft;
    case 14: return kKeyGamepadDpadRight;
    default: break;
  }
  if (button < 0 || button > 3) return kKeyNone;
  if (pad) {
    switch (sdl::gamepad_button_label(pad, button)) {
      case sdl::ButtonLabel::a:
      case sdl::ButtonLabel::cross: return kKeyGamepadFaceDown;
      case sdl::ButtonLabel::b:
      case sdl::ButtonLabel::circle: return kKeyGamepadFaceRight;
      case sdl::ButtonLabel::unknown: break;
      default: return kKeyNone;
    }
  }
  if (button == 0) return kKeyGamepadFaceDown;
  if (button == 1) return kKeyGamepadFaceRight;
  return kKeyNone;
}

void feed_events() {
  auto& s = input_state();
  // Runs before the new events, so a key that is pressed again in this batch ends up down and is
  // not cleared by its old release.
  for (int k = 0; k < kKeyCount; ++k) {
    if (s.release_next[k]) s.down[k] = false, s.analog[k] = 0, s.release_next[k] = false;
    g_batch_down[k] = false;
  }
  const std::vector<sdl::Event> events = take_events();
  for (const auto& e : events) {
    // Tested per event, so a capture that starts or ends within a batch affects the events after
    // it. While one runs, the menu's keys see nothing, even if no handler is set.
    if (capture_mode.load() == 0)
      feed_one(e);
    else if (g_capture)
      g_capture(e);
  }
}

void apply_input(bool menu_open) {
  ImGuiIO& io = ImGui::GetIO();
  // ImGui finds its special keys through this table. The letters are the ones its text fields use
  // for shortcuts: select all, copy, paste, cut, redo and undo.
  static constexpr std::pair<int, int> kMap[] = {
      {ImGuiKey_Tab, kKeyTab},           {ImGuiKey_LeftArrow, kKeyLeftArrow}, {ImGuiKey_RightArrow, kKeyRightArrow},
      {ImGuiKey_UpArrow, kKeyUpArrow},   {ImGuiKey_DownArrow, kKeyDownArrow}, {ImGuiKey_PageUp, kKeyPageUp},
      {ImGuiKey_PageDown, kKeyPageDown}, {ImGuiKey_Home, kKeyHome},           {ImGuiKey_End, kKeyEnd},
      {ImGuiKey_Delete, kKeyDelete},     {ImGuiKey_Backspace, kKeyBackspace}, {ImGuiKey_Space, kKeySpace},
      {ImGuiKey_Enter, kKeyEnter},       {ImGuiKey_Escape, kKeyEscape},       {ImGuiKey_KeyPadEnter, kKeyKeypadEnter},
      {ImGuiKey_A, kKeyA + 0},           {ImGuiKey_C, kKeyA + 2},             {ImGuiKey_V, kKeyA + 21},
      {ImGuiKey_X, kKeyA + 23},          {ImGuiKey_Y, kKeyA + 24},            {ImGuiKey_Z, kKeyA + 25},
  };
  for (const auto& [imgui_key, index] : kMap) io.KeyMap[imgui_key] = index;
  auto& s = input_state();
  // Resetting without returning lets the lines below write the cleared state, which is what
  // releases the keys inside ImGui. Pending text and wheel movement are dropped as well.
  if (!menu_open) {
    s = MenuInputState{};
    std::fill(std::begin(g_batch_down), std::end(g_batch_down), false);
  }
  for (int k = 1; k < kKeyCount; ++k) io.KeysDown[k] = s.down[k];
  io.KeyCtrl = s.ctrl;
  io.KeyShift = s.shift;
  io.KeyAlt = s.alt;
  io.MouseWheel += s.wheel_y;
  io.MouseWheelH += s.wheel_x;
  // Wheel and text are amounts per frame, not held state; left in place they would be applied
  // again next frame.
  s.wheel_x = s.wheel_y = 0;
  if (!s.text.empty()) io.AddInputCharactersUTF8(s.text.c_str());
  s.text.clear();
  // Taking the maximum keeps a stronger value that is already in NavInputs.
  const auto nav = [&](int input, int key) { io.NavInputs[input] = std::max(io.NavInputs[input], s.analog[key]); };
  if (s.down[kKeyGamepadDpadUp]) io.NavInputs[ImGuiNavInput_DpadUp] = 1.0f;
  if (s.down[kKeyGamepadDpadDown]) io.NavInputs[ImGuiNavInput_DpadDown] = 1.0f;
  if (s.down[kKeyGamepadDpadLeft]) io.NavInputs[ImGuiNavInput_DpadLeft] = 1.0f;
  if (s.down[kKeyGamepadDpadRight]) io.NavInputs[ImGuiNavInput_DpadRight] = 1.0f;
  if (s.down[kKeyGamepadFaceDown]) io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
  if (s.down[kKeyGamepadFaceRight]) io.NavInputs[ImGuiNavInput_Cancel] = 1.0f;
  nav(ImGuiNavInput_LStickUp, kKeyGamepadLStickUp);
  nav(ImGuiNavInput_LStickDown, kKeyGamepadLStickDown);
  nav(ImGuiNavInput_LStickLeft, kKeyGamepadLStickLeft);
  nav(ImGuiNavInput_LStickRight, kKeyGamepadLStickRight);
}
}  // namespace ks::menu
