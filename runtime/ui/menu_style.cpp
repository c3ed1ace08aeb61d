/*
 * Gives the settings window its look in two steps: apply_style resets and fills the ImGui style,
 * and draw_frame_art paints the backdrop of the styled look. The frame is built from three
 * textures, mirrored by draw_art_piece to serve all sides and corners. Textures are fetched from
 * the art store by name on each call, and when one is absent a plain rectangle or nothing is drawn
 * in its place.
 */
#include "ui/menu_style.h"

#include <cmath>

#include "ui/menu_art.h"
#include "ui/widgets.h"

namespace ks::menu {
namespace {
// Packed in ImGui's default order, alpha in the top byte, then blue, green and red: 0xFF562A10 is
// an opaque dark blue with red 0x10 and blue 0x56.
constexpr u32 kWaveA = 0xFF562A10, kWaveB = 0xFFF2FAFC;

struct PaletteEntry {
  ImGuiCol col;
  u32 value;
};
// Colours not listed here keep the defaults of a fresh ImGuiStyle. WindowBg is fully transparent
// so that the frame art behind the window shows.
constexpr PaletteEntry kPalette[] = {
    {ImGuiCol_Text, 0xFFE4F2F6},           {ImGuiCol_TextDisabled, 0xFFD2B096},
    {ImGuiCol_WindowBg, 0x00000000},       {ImGuiCol_ChildBg, 0x00000000},
    {ImGuiCol_PopupBg, 0xFA5C2E12},        {ImGuiCol_Border, 0xA0ECD6C8},
    {ImGuiCol_FrameBg, 0xFF7C421C},        {ImGuiCol_FrameBgHovered, 0xFF9C5828},
    {ImGuiCol_FrameBgActive, 0xFFB46C38},  {ImGuiCol_ScrollbarBg, 0x00000000},
    {ImGuiCol_ScrollbarGrab, 0xFFBE825A},  {ImGuiCol_ScrollbarGrabHovered, 0xFFD7A078},
    {ImGuiCol_ScrollbarGrabActive, 0xFF54C8F4}, {ImGuiCol_Button, 0xFF7C421C},
    {ImGuiCol_ButtonHovered, 0xFF9C5828},  {ImGuiCol_ButtonActive, 0xFF186896},
    {ImGuiCol_Header, 0xFFA46030},         {ImGuiCol_HeaderHovered, 0xFF9C5828},
    {ImGuiCol_HeaderActive, 0xFF186896},   {ImGuiCol_Separator, 0x6EECD6C8},
    {ImGuiCol_TableHeaderBg, 0xFF743C1A},  {ImGuiCol_TableBorderStrong, 0x78ECD6C8},
    {ImGuiCol_TableBorderLight, 0x3CECD6C8}, {ImGuiCol_TableRowBgAlt, 0x0CFFFFFF},
    {ImGuiCol_NavHighlight, 0xFF54C8F4},   {ImGuiCol_CheckMark, 0xFF54C8F4},
    {ImGuiCol_SliderGrab, 0xC854C8F4},     {ImGuiCol_SliderGrabActive, 0xFF82E0FF},
};
}  // namespace

void apply_style(float s) {
  ImGuiStyle& style = ImGui::GetStyle();
  // Starting from a fresh style is needed because ScaleAllSizes multiplies the present values:
  // called twice at 1.5 it would give 2.25.
  style = ImGuiStyle();
  if (!styled) {
    ImGui::StyleColorsDark(&style);
    style.ScaleAllSizes(s);
    // ImGui's dark window colour is slightly see-through, and the plain look has no art behind it.
    style.Colors[ImGuiCol_WindowBg].w = 1.0f;
    return;
  }
  style.WindowPadding = ImVec2(70 * s, 56 * s);
  style.WindowBorderSize = 0;
  style.PopupRounding = 8 * s;
  style.PopupBorderSize = 1.5f * s;
  style.FramePadding = ImVec2(12 * s, 6 * s);
  style.FrameRounding = 8 * s;
  style.FrameBorderSize = 1.5f * s;
  style.ItemSpacing = ImVec2(12 * s, 10 * s);
  style.ItemInnerSpacing = ImVec2(10 * s, 6 * s);
  style.ScrollbarSize = 14 * s;
  style.ScrollbarRounding = 8 * s;
  style.GrabMinSize = 10 * s;
  style.GrabRounding = 8 * s;
  for (const auto& e : kPalette) style.Colors[e.col] = color(e.value);
}

// Rounding to a whole count makes the pattern meet both corners with complete tiles, which are
// stretched a little to fit. For size 1000, c 130 and t 140, 740 / 140 = 5.29 gives 5 tiles of
// 148. A space too small for one tile, or negative, still gives 1.
float wave_repeats(float size, float c, float t) {
  const float n = std::round((size - 2 * c) / t);
  return n > 1 ? n : 1;
}

void draw_frame_art(ImDrawList* dl, const ImVec2& min, const ImVec2& max, float s) {
  const float f = 0.75f * s;
  draw_wave_frame(dl, min, max, f);
  // Both tints are white and differ in alpha, from 0 to 0x12, so the paper is a faint pattern over
  // the fill.
  if (void* paper = menu_art::tinted_texture("PaperPattern_00", 0x00FFFFFF, 0x12FFFFFF)) {
    const ImVec2 a(min.x + 60 * f, min.y + 60 * f), b(max.x - 60 * f, max.y - 60 * f);
    const float tile = 128 * s;
    // Texture coordinates above 1 repeat the image, which needs a wrapping sampler. At scale 1 an
    // area 1280 wide shows ten tiles.
    dl->AddImage(paper, a, b, ImVec2(0, 0), ImVec2((b.x - a.x) / tile, (b.y - a.y) / tile), IM_COL32_WHITE);
  }
}

void draw_wave_frame(ImDrawList* dl, const ImVec2& min, const ImVec2& max, float f) {
  void* corner = menu_art::tinted_texture("WaveWindowLT_00", kWaveA, kWaveB);
  void* top = menu_art::tinted_texture("WaveWindowT_00", kWaveA, kWaveB);
  void* left = menu_art::tinted_texture("WaveWindowL_00", kWaveA, kWaveB);
  // One absent piece replaces the whole frame, so a half-built border is not drawn.
  if (!corner || !top || !left) {
    dl->AddRectFilled(min, max, kWaveA, 16 * f);
    return;
  }
  const float c = 130 * f, t = 140 * f;
  const float nx = wave_repeats(max.x - min.x, c, t), ny = wave_repeats(max.y - min.y, c, t);
  // Drawn first and reaching half a corner under the pieces, so that the art covers its edges and
  // no gap opens between them.
  dl->AddRectFilled(ImVec2(min.x + c / 2, min.y + c / 2), ImVec2(max.x - c / 2, max.y - c / 2), kWaveA);
  draw_art_piece(dl, top, "WaveWindowT_00", ImVec2(min.x + c, min.y), ImVec2(max.x - c, min.y + c), false, false, nx,
                 1);
  draw_art_piece(dl, top, "WaveWindowT_00", ImVec2(min.x + c, max.y - c), ImVec2(max.x - c, max.y), false, true, nx,
                 1);
  draw_art_piece(dl, left, "WaveWindowL_00", ImVec2(min.x, min.y + c), ImVec2(min.x + c, max.y - c), false, false, 1,
                 ny);
  draw_art_piece(dl, left, "WaveWindowL_00", ImVec2(max.x - c, min.y + c), ImVec2(max.x, max.y - c), true, false, 1,
                 ny);
  draw_art_piece(dl, corner, "WaveWindowLT_00", min, ImVec2(min.x + c, min.y + c), false, false, 1, 1);
  draw_art_piece(dl, corner, "WaveWindowLT_00", ImVec2(max.x - c, min.y), ImVec2(max.x, min.y + c), true, false, 1, 1);
  draw_art_piece(dl, corner, "WaveWindowLT_00", ImVec2(min.x, max.y - c), ImVec2(min.x + c, max.y), false, true, 1, 1);
  draw_art_piece(dl, corner, "WaveWindowLT_00", ImVec2(max.x - c, max.y - c), max, true, true, 1, 1);
}

void draw_art_piece(ImDrawList* dl, void* texture, const char* name, const ImVec2& min, const ImVec2& max,
                    bool flip_x, bool flip_y, float repeat_x, float repeat_y) {
  const menu_art::Image* img = menu_art::image(name);
  // An axis that shows the image once is pulled in by half a texel, because filtering at the very
  // edge would blend in the opposite side of a wrapping texture. At width 64, u runs from 0.0078
  // to 0.9922. Repeated axes need the wrap and get no inset.
  const float du = repeat_x == 1.0f && img && img->width ? 0.5f / float(img->width) : 0.0f;
  const float dv = repeat_y == 1.0f && img && img->height ? 0.5f / float(img->height) : 0.0f;
  ImVec2 uv0(du, dv), uv1(repeat_x - du, repeat_y - dv);
  // Swapped after the inset, so a mirrored piece keeps the same margins.
  if (flip_x) std::swap(uv0.x, uv1.x);
  if (flip_y) std::swap(uv0.y, uv1.y);
  dl->AddImage(texture, min, max, uv0, uv1, IM_COL32_WHITE);
}
}  // namespace ks::menu
