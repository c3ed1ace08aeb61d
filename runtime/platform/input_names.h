// The names SDL gives keyboard scancodes and gamepad buttons and axes, as the settings file
// stores bindings by name. Pure table lookups: SDL need not be initialised.
#pragma once
#include <string>

#include "base/types.h"

namespace ks::platform {
// Empty when SDL has no name for the code.
std::string scancode_name(u32 scancode);
// 0 for a name SDL does not know.
u32 scancode_from_name(const std::string& name);
// The keycode of a key name ("F1", "Escape", "a"); 0 for a name SDL does not know.
s32 keycode_from_name(const std::string& name);

// Empty when SDL has no name for the button or axis.
std::string gamepad_button_name(int button);
std::string gamepad_axis_name(int axis);
// -1 for a name SDL does not know. SDL3's face names "south", "east", "west" and "north"
// are SDL2's "a", "b", "x" and "y".
int gamepad_button_from_name(const std::string& name);
int gamepad_axis_from_name(const std::string& name);
}  // namespace ks::platform
