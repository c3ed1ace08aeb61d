// The software-keyboard applet. Nothing is drawn: while the game shows the keyboard, the
// main loop hands over the text typed on the PC, Backspace and Enter (PLUS on the controller
// confirms too); the game reads the text from its receiver buffer or with
// SwkbdGetInputFormString. The initial text is the game's own, else KS_NAME, else "Pell".
#pragma once
#include <string_view>

namespace ks::hle {
// Main-loop services; each does nothing while the keyboard is hidden.
// Code points 32 to 0xFFFF of the UTF-8 text are kept for the next SwkbdCalc.
void swkbd_type_text(std::string_view utf8);
void swkbd_backspace();
void swkbd_confirm();

// Enters the swkbd exports under their mangled names.
void register_swkbd_exports();
}  // namespace ks::hle
