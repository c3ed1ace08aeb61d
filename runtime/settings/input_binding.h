// The 25 input actions and how one of them is bound: a keyboard scancode and a pad code.
// The settings record stores the bindings; the input sampler reads them through this header.
#pragma once
#include <array>
#include <string>
#include <string_view>

#include "base/types.h"

namespace ks::input {
// Pad codes: -1 none; 0-99 an SDL gamepad button; 100-199 an axis direction, axis =
// (code - 100) / 2, odd codes positive; 200 + n the face button labelled a, b, x, y (n 1-4).
struct Binding {
  u32 key = 0;  // SDL scancode, 0 for none
  s32 pad = -1;
  bool operator==(const Binding&) const = default;
};

inline constexpr int kActionCount = 25;

// File names of the actions, in binding order ("a", "b", ..., "fast_forward").
extern const std::array<const char*, kActionCount> action_names;
extern const std::array<Binding, kActionCount> default_bindings;

// "?" for an index above 24.
std::string_view action_display_name(size_t index);
// "a", "b", "x" or "y" for n = 1 to 4; "?" otherwise.
std::string_view label_name(s32 n);
// The text of the menu's binding list ("-", "South", "Left Stick Up", "Button X", ...).
std::string pad_code_display_name(s32 code);

// The settings file's forms: "none", "button:<sdl name>", "axis:<sdl name>+", "label:b".
std::string pad_code_to_text(s32 code);
// -1 for any text that names no button, axis direction or label.
s32 pad_code_from_text(std::string_view text);
}  // namespace ks::input
