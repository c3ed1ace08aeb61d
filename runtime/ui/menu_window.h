// The settings window drawn over the TV picture: the per-frame window with its header, tab
// strip, page and restart note, the hand-over of edits to the live settings, the toast, and
// the test hooks KS_MENU_OPEN, KS_MENU_TAB, KS_MENU_SCROLL, KS_MENU_KEYS and KS_SETTINGS_AT.
// GPU thread, inside the TV window's ImGui frame.
#pragma once
#include <string>
#include <vector>

#include "base/types.h"

namespace ks {
struct Settings;
}

namespace ks::menu {
// One tab's page: the frame's copy of the settings and the flag its widgets set.
using Page = void (*)(Settings& copy, bool& changed);
inline constexpr const char* kTabLabels[7] = {"Graphics",     "Video",       "Input",     "Audio",
                                              "Enhancements", "Multiplayer", "Randomizer"};
// The pages' table; an empty entry draws an empty page.
extern Page pages[7];
// Drawn between the toast and the window (the title-screen button); may stay empty.
extern void (*title_button)();

void draw();
void draw_toast();
void draw_settings_window();
void commit_settings();

struct KeyScriptEntry {
  s32 frame = 0;
  std::string key;
};
std::vector<KeyScriptEntry> parse_key_script(const std::string& text);
void run_key_script();

// Tests: forget the window's state and read the environment again.
void reset_window_for_test();
}  // namespace ks::menu
