// The rows and controls every menu page is built from, in a plain look (Dear ImGui's own
// widgets) and a styled look (the real widget made invisible, a hand-drawn picture behind it
// and the menu sounds). GPU thread, inside the menu's ImGui frame.
#pragma once
#include <imgui.h>

#include <string>

#include "base/types.h"

namespace ks::menu {
// The menu's scale (TV height / 1080 x menu.scale) and look, set by the window every frame.
extern float scale;
extern bool styled;

// Tests: called with the label right after each widget of this header, and each tab of the
// styled tab strip, is drawn.
using ItemHook = void (*)(const char* label);
extern ItemHook item_hook;

ImVec4 color(u32 c);
ImU32 style_color(u32 c);
// The label before "##".
std::string visible_label(const char* label);

void section_header(const char* label);
bool checkbox(const char* label, bool* value);
bool slider_int(const char* label, int* value, int min, int max, const char* format);
bool slider_float(const char* label, float* value, float min, float max, const char* format);
bool combo(const char* label, int* index, const char* const* begin, const char* const* end);
bool begin_combo(const char* label, const char* preview);
bool button(const char* label, const ImVec2& size = ImVec2(0, 0));
// Right after the control it explains.
void help_marker(const char* text);
void draw_button_art(ImDrawList* dl, const ImVec2& min, const ImVec2& max, ImU32 fill, ImU32 edge);
void sketch_line(ImDrawList* dl, const ImVec2& start, const ImVec2& end, u32 colour, float thickness, ImGuiID id);
void sketch_rect(ImDrawList* dl, const ImVec2& min, const ImVec2& max, u32 colour, float thickness, ImGuiID id,
                 float rounding);
float jitter(u32 id, u32 index);
// Pushes nine transparent frame colours; the caller pops nine.
void clear_frame_colors();
int nav_step();
void play_move_sound();
// Whether ImGui shows its keyboard or gamepad highlight.
bool nav_highlight_shown();
}  // namespace ks::menu
