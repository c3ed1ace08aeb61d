#include "settings/input_binding.h"

#include <fmt/format.h>

#include "platform/input_names.h"

namespace ks::input {
const std::array<const char*, kActionCount> action_names = {
    "a",       "b",         "x",         "y",          "l",         "r",           "zl",
    "zr",      "plus",      "minus",     "up",         "down",      "left",        "right",
    "ls",      "rs",        "move_up",   "move_down",  "move_left", "move_right",  "camera_up",
    "camera_down", "camera_left", "camera_right", "fast_forward"};

const std::array<Binding, kActionCount> default_bindings = {{
    {44, 201},   // Space, label a
    {225, 202},  // left Shift, label b
    {8, 204},    // E, label y: the console's X sits where other pads print Y
    {20, 203},   // Q, label x
    {9, 9},      // F, left shoulder
    {21, 10},    // R, right shoulder
    {224, 109},  // left Ctrl, left trigger
    {6, 111},    // C, right trigger
    {40, 6},     // Return, start
    {42, 4},     // Backspace, back
    {30, 11},    // 1, d-pad up
    {31, 12},    // 2, d-pad down
    {32, 13},    // 3, d-pad left
    {33, 14},    // 4, d-pad right
    {25, 7},     // V, left stick
    {5, 8},      // B, right stick
    {26, 102},   // W, left stick up
    {22, 103},   // S, left stick down
    {4, 100},    // A, left stick left
    {7, 101},    // D, left stick right
    {82, 106},   // Up, right stick up
    {81, 107},   // Down, right stick down
    {80, 104},   // Left, right stick left
    {79, 105},   // Right, right stick right
    {53, -1},    // grave accent
}};

namespace {
constexpr std::array<std::string_view, kActionCount> kDisplayNames = {
    "A",           "B",           "X",           "Y",           "L",
    "R",           "ZL",          "ZR",          "Plus",        "Minus",
    "D-pad Up",    "D-pad Down",  "D-pad Left",  "D-pad Right", "Left Stick Press",
    "Right Stick Press", "Move Up", "Move Down", "Move Left",   "Move Right",
    "Camera Up",   "Camera Down", "Camera Left", "Camera Right", "Fast Forward (hold)"};

constexpr std::array<std::string_view, 15> kButtonNames = {
    "South",       "East",          "West",           "North",    "Back",
    "Guide",       "Start",         "Left Stick",     "Right Stick", "Left Shoulder",
    "Right Shoulder", "D-pad Up",   "D-pad Down",     "D-pad Left",  "D-pad Right"};

// Axes 0 to 3 have a name per direction; the triggers (4, 5) one for both.
constexpr std::array<std::string_view, 12> kAxisNames = {
    "Left Stick Left",  "Left Stick Right",  "Left Stick Up",  "Left Stick Down",
    "Right Stick Left", "Right Stick Right", "Right Stick Up", "Right Stick Down",
    "Left Trigger",     "Left Trigger",      "Right Trigger",  "Right Trigger"};

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
}  // namespace

std::string_view action_display_name(size_t index) {
  return index < kDisplayNames.size() ? kDisplayNames[index] : "?";
}

std::string_view label_name(s32 n) {
  switch (n) {
    case 1: return "a";
    case 2: return "b";
    case 3: return "x";
    case 4: return "y";
    default: return "?";
  }
}

std::string pad_code_display_name(s32 code) {
  if (code == -1) return "-";
  if (code < -1) return "?";
  if (code < 15) return std::string(kButtonNames[code]);
  if (code < 100) return fmt::format("Button {}", code);
  if (code < 112) return std::string(kAxisNames[code - 100]);
  if (code < 200) return fmt::format("Axis {} {}", (code - 100) / 2, code % 2 ? "+" : "-");
  std::string label(label_name(code - 200));
  for (char& c : label) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return "Button " + label;
}

std::string pad_code_to_text(s32 code) {
  if (code == -1) return "none";
  if (code >= 100 && code < 200) {
    std::string name = platform::gamepad_axis_name((code - 100) / 2);
    return fmt::format("axis:{}{}", name.empty() ? "?" : name, code % 2 ? "+" : "-");
  }
  if (code >= 200) return fmt::format("label:{}", label_name(code - 200));
  std::string name = platform::gamepad_button_name(code);
  return fmt::format("button:{}", name.empty() ? "?" : name);
}

s32 pad_code_from_text(std::string_view text) {
  if (text.size() > 5 && starts_with(text, "label:")) {
    if (text.size() != 7) return -1;
    switch (text[6]) {
      case 'a': return 201;
      case 'b': return 202;
      case 'x': return 203;
      case 'y': return 204;
      default: return -1;
    }
  }
  if (text.size() > 6 && starts_with(text, "axis:")) {
    int axis = platform::gamepad_axis_from_name(std::string(text.substr(5, text.size() - 6)));
    if (axis < 0) return -1;
    return 100 + 2 * axis + (text.back() == '+' ? 1 : 0);
  }
  if (text.size() > 6 && starts_with(text, "button:")) {
    int button = platform::gamepad_button_from_name(std::string(text.substr(7)));
    return button < 0 ? -1 : button;
  }
  return -1;
}
}  // namespace ks::input
