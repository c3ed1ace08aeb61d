// The settings window's look: ImGui's dark style scaled (plain), or the menu palette with
// a window background made of the game's wave frame and paper art (styled).
#pragma once
#include <imgui.h>

namespace ks::menu {
// Rebuilds the current context's style from ImGui's defaults every frame.
void apply_style(float scale);
void draw_frame_art(ImDrawList* dl, const ImVec2& min, const ImVec2& max, float scale);
void draw_wave_frame(ImDrawList* dl, const ImVec2& min, const ImVec2& max, float f);
void draw_art_piece(ImDrawList* dl, void* texture, const char* name, const ImVec2& min, const ImVec2& max,
                    bool flip_x, bool flip_y, float repeat_x, float repeat_y);
// Tiles along an axis of `size` with corners c and tiles t; at least 1.
float wave_repeats(float size, float c, float t);
}  // namespace ks::menu
