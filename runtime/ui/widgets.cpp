/*
 * Draws the menu's widgets on top of Dear ImGui, either plain or, when styled is set, with
 * hand-drawn art. ImGui still does the input, focus and layout of a styled widget: its frame
 * colours are made transparent, its label goes to the upper of two draw channels, and the art is
 * put in the lower one once the item's state is known. The public functions wrap the *_item ones
 * so that item_hook runs whichever way those return. Colours are written with red in the lowest
 * byte and alpha in the highest.
 */
#include "ui/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "ui/menu_art.h"
#include "ui/menu_input.h"
#include "ui/sounds.h"

namespace ks::menu {
// Multiplies the pixel sizes of the drawn art, such as line widths and wobble; most other measures
// follow ImGui's frame height.
float scale = 1.0f;
bool styled = false;
// Called with the label right after an item is submitted, while ImGui's last-item queries still
// refer to it; null means no hook.
ItemHook item_hook = nullptr;

namespace {
double g_last_move_sound = 0;

// Mixes each colour byte separately and always returns full alpha. Halfway from 0x7C to 0x54 a
// byte is 124 + (84 - 124) * 0.5 = 104. t must stay within 0 to 1, or a byte could spill into its
// neighbour.
u32 lerp_rgb(u32 a, u32 b, float t) {
  u32 out = 0xFF000000;
  for (int k = 0; k < 3; ++k) {
    const float x = float((a >> (8 * k)) & 0xFF), y = float((b >> (8 * k)) & 0xFF);
    out |= u32(std::lround(x + (y - x) * t)) << (8 * k);
  }
  return out;
}

// One splitter for every styled widget: they never nest, and keeping its channels saves
// allocating them for each widget of each frame.
ImDrawListSplitter& splitter() {
  static ImDrawListSplitter s;
  return s;
}

bool disabled_block() { return (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0; }

// The value text has a column of its own between the track and the label, as wide as the
// widest of the texts at both ends and now, so it never lies over the track and the track
// keeps its length while the value changes.
template <typename T>
bool slider_body(const char* label, T* value, T min, T max, const char* text, const char* at_min, const char* at_max,
                 float fraction) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float item_w = ImGui::CalcItemWidth(), h = ImGui::GetFrameHeight();
  const ImVec2 ts = ImGui::CalcTextSize(text);
  const float widest = std::max({ts.x, ImGui::CalcTextSize(at_min).x, ImGui::CalcTextSize(at_max).x});
  // Capped at half the item, so a long text cannot use up the track. With an item 300 wide, a
  // widest text of 40 and a spacing of 4, the column is 44 and the track 256.
  const float column = std::min(widest + style.ItemInnerSpacing.x, item_w / 2);
  const float w = item_w - column;
  const ImGuiID id = ImGui::GetID(label);
  ImDrawListSplitter& split = splitter();
  split.Split(dl, 2);
  // ImGui's output goes to channel 1 and the art later to channel 0, which Merge places
  // underneath. Each return below has to merge first, because the splitter is shared with the
  // other widgets.
  split.SetCurrentChannel(dl, 1);
  clear_frame_colors();
  // The slider takes the track's width; the label stays where a full-width slider puts it.
  ImGui::SetNextItemWidth(w);
  // ImGui puts the label one inner spacing after the track, so the spacing grows by what the track
  // lost: 256 + (4 + 44) = 304, the same place as 300 + 4.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, ImVec2(style.ItemInnerSpacing.x + column, style.ItemInnerSpacing.y));
  bool changed;
  if constexpr (std::is_same_v<T, int>)
    changed = ImGui::SliderInt(label, value, min, max, "");
  else
    changed = ImGui::SliderFloat(label, value, min, max, "");
  ImGui::PopStyleVar();
  // The count must match the number of colours clear_frame_colors pushes.
  ImGui::PopStyleColor(9);
  // A clipped slider can still change through navigation, so the change is reported and heard even
  // though no art is drawn.
  if (!ImGui::IsItemVisible()) {
    split.Merge(dl);
    if (changed) play_move_sound();
    return changed;
  }
  const bool active = ImGui::IsItemActive(), hovered = ImGui::IsItemHovered();
  split.SetCurrentChannel(dl, 0);
  // The track is inset by half the height at both ends, which leaves room for the knob, at most
  // 0.36 of the height in radius, at either limit.
  const float y = p.y + h / 2, x0 = p.x + h / 2, x1 = p.x + w - h / 2;
  sketch_line(dl, ImVec2(x0, y), ImVec2(x1, y), 0x96ECD6C8, 4 * scale, id);
  const float knob = x0 + std::clamp(fraction, 0.0f, 1.0f) * (x1 - x0);
  // Skipped when the knob is at the start, where there is no length to fill. The id + 1 gives this
  // line a wobble of its own.
  if (knob > x0 + 1) sketch_line(dl, ImVec2(x0, y), ImVec2(knob, y), 0xFF54C8F4, 6 * scale, id + 1);
  const float radius = (active ? 0.36f : hovered ? 0.33f : 0.30f) * h;
  dl->AddCircleFilled(ImVec2(knob, y), radius, style_color(0xFFEBFAFF));
  dl->AddCircle(ImVec2(knob, y), radius, style_color(0xFF186896), 0, 2.5f * scale);
  split.SetCurrentChannel(dl, 1);
  const float tx = p.x + item_w - ts.x, ty = p.y + (h - ts.y) / 2;
  const float o = 1.5f * scale;
  // Eight offset copies in a dark colour form an outline, so the text drawn over them stays
  // readable on any background.
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy)
      if (dx || dy) dl->AddText(ImVec2(tx + dx * o, ty + dy * o), style_color(0xFF3C1C0A), text);
  dl->AddText(ImVec2(tx, ty), ImGui::GetColorU32(ImGuiCol_Text), text);
  split.Merge(dl);
  if (changed) play_move_sound();
  return changed;
}
}  // namespace

ImVec4 color(u32 c) {
  return ImVec4(float(c & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float((c >> 16) & 0xFF) / 255.0f,
                float(c >> 24) / 255.0f);
}

// GetColorU32 also multiplies in the style's alpha, so the art fades along with ImGui's own
// drawing inside a disabled block.
ImU32 style_color(u32 c) { return ImGui::GetColorU32(color(c)); }

std::string visible_label(const char* label) {
  const char* end = std::strstr(label, "##");
  return end ? std::string(label, end) : std::string(label);
}

bool nav_highlight_shown() { return !GImGui->NavDisableHighlight; }

void section_header(const char* label) {
  ImGui::Spacing();
  if (!styled) {
    // 1.86 has no SeparatorText: the label, then the line.
    ImGui::TextUnformatted(visible_label(label).c_str());
    ImGui::Separator();
    return;
  }
  ImGui::PushStyleColor(ImGuiCol_Text, color(0xFF6ED6FC));
  ImGui::TextUnformatted(visible_label(label).c_str());
  ImGui::PopStyleColor();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  sketch_line(ImGui::GetWindowDrawList(), ImVec2(p.x, p.y + 1), ImVec2(p.x + w, p.y + 2), 0x78ECD6C8, 2 * scale,
              ImGui::GetID(label));
  // Draw-list lines take no part in layout, so the space for the line is reserved here.
  ImGui::Dummy(ImVec2(w, 6 * scale));
}

static bool checkbox_item(const char* label, bool* value) {
  if (!styled) return ImGui::Checkbox(label, value);
  const float h = ImGui::GetFrameHeight();
  const std::string text = visible_label(label);
  const ImVec2 ts = ImGui::CalcTextSize(text.c_str());
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const ImGuiID id = ImGui::GetID(label);
  const ImGuiStyle& style = ImGui::GetStyle();
  const float sw = 1.9f * h;
  const float label_w = ts.x > 0 ? ts.x + style.ItemInnerSpacing.x : 0;
  // The label's width is part of the button, so clicking the text toggles the switch too.
  const bool pressed = ImGui::InvisibleButton(label, ImVec2(sw + label_w, h));
  if (pressed) {
    *value = !*value;
    play_sound(*value ? 1 : 3);
  }
  const bool hovered = ImGui::IsItemHovered();
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const float target = *value ? 1.0f : 0.0f;
  // The knob's place is kept per id and starts at the target, so a switch seen for the first time
  // does not slide into position.
  float t = storage->GetFloat(id, target);
  // Covers a share of the remaining way each frame: at 60 frames a second 14 / 60, about 0.23, so
  // 0 goes to 0.23, then 0.41. The cap at 1 stops a long frame from overshooting.
  t += (target - t) * std::min(14.0f * ImGui::GetIO().DeltaTime, 1.0f);
  storage->SetFloat(id, t);
  // Off-screen rows of a long page keep their item (navigation reaches them) but draw nothing.
  if (!ImGui::IsItemVisible()) return pressed;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 a(p.x, p.y + 0.12f * h), b(p.x + sw, p.y + 0.88f * h);
  const float r = (b.y - a.y) / 2;
  dl->AddRectFilled(a, b, style_color(lerp_rgb(hovered ? 0xFF9C5828 : 0xFF7C421C, 0xFF54C8F4, t)), r);
  sketch_rect(dl, a, b, 0xFFF2FAFC, 2 * scale, id, r);
  // The knob's centre moves between the two rounded ends. At height 20 the switch is 38 wide and r
  // is 7.6, so it travels 22.8.
  const ImVec2 c(a.x + r + t * (sw - 2 * r), (a.y + b.y) / 2);
  dl->AddCircleFilled(c, 0.78f * r, style_color(*value ? 0xFFEBFAFF : 0xFFECD6C8));
  dl->AddCircle(c, 0.78f * r, style_color(*value ? 0xFF186896 : 0xFF562A10), 0, 2 * scale);
  if (!text.empty())
    dl->AddText(ImVec2(p.x + sw + style.ItemInnerSpacing.x, p.y + (h - ts.y) / 2), ImGui::GetColorU32(ImGuiCol_Text),
                text.c_str());
  return pressed;
}

// The styled slider: left and right step it while it has navigation focus, an int by a
// twentieth of its range (at least 1), a float by a fortieth.
template <typename T>
static bool slider_item(const char* label, T* value, T min, T max, const char* format) {
  if (!styled) {
    if constexpr (std::is_same_v<T, int>)
      return ImGui::SliderInt(label, value, min, max, format);
    else
      return ImGui::SliderFloat(label, value, min, max, format);
  }
  bool stepped = false;
  const ImGuiID id = ImGui::GetID(label);
  // Only while focused and not active: an activated slider is moved by ImGui itself, and stepping
  // it here as well would move it twice.
  if (GImGui->NavId == id && ImGui::GetActiveID() != id) {
    // For an int from 0 to 100 a step is 5, and 98 stops at 100; from 0 to 10 the division gives
    // 0, so the minimum of 1 applies. A float from 0 to 1 moves by 0.025.
    if (const int s = nav_step()) {
      if constexpr (std::is_same_v<T, int>)
        *value = std::clamp(*value + s * std::max(1, (max - min) / 20), min, max);
      else
        *value = std::clamp(*value + (max - min) * float(s) / 40.0f, min, max);
      play_move_sound();
      stepped = true;
    }
  }
  // Printed as the format expects: an int, or a float promoted to double.
  using Printed = std::conditional_t<std::is_same_v<T, int>, int, double>;
  char text[64], at_min[64], at_max[64];
  std::snprintf(text, sizeof text, format, Printed(*value));
  std::snprintf(at_min, sizeof at_min, format, Printed(min));
  std::snprintf(at_max, sizeof at_max, format, Printed(max));
  // Equal ends would divide by zero. A value outside the range is clamped when the knob is placed.
  const float fraction = max == min ? 0.0f : float(*value - min) / float(max - min);
  const bool changed = slider_body<T>(label, value, min, max, text, at_min, at_max, fraction);
  return stepped || changed;
}

static bool begin_combo_item(const char* label, const char* preview) {
  if (!styled) return ImGui::BeginCombo(label, preview);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float h = ImGui::GetFrameHeight();
  // Worked out beforehand, because after BeginCombo opens the list the last item is no longer the
  // combo's frame.
  const ImVec2 max(p.x + ImGui::CalcItemWidth(), p.y + h);
  const bool was_open = ImGui::IsPopupOpen(ImGui::GetID(label), ImGuiPopupFlags_None);
  u32 fill = 0xFF7C421C;
  // The rectangle test knows nothing about disabled items, so that is checked separately.
  if (ImGui::IsMouseHoveringRect(p, max) && !disabled_block()) fill = 0xFF9C5828;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImDrawListSplitter& split = splitter();
  split.Split(dl, 2);
  split.SetCurrentChannel(dl, 1);
  clear_frame_colors();
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(style.FramePadding.x + 14 * scale, style.FramePadding.y));
  const bool open = ImGui::BeginCombo(label, preview, ImGuiComboFlags_NoArrowButton);
  // Restored straight away, so the padding and the clear colours do not reach the rows the caller
  // adds to the list.
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(9);
  if (!open && !ImGui::IsRectVisible(p, max)) {
    split.Merge(dl);
    return open;
  }
  split.SetCurrentChannel(dl, 0);
  draw_button_art(dl, p, max, style_color(open ? 0xFFA46030 : fill), style_color(0xFFF5E6DC));
  if (void* arrow = menu_art::tinted_texture("OptionArrow_00", 0x0054C8F4, 0xFF54C8F4)) {
    const float ah = 0.78f * h, aw = ah * 64.0f / 96.0f;
    const float right = max.x - 0.3f * h, top = p.y + (h - ah) / 2;
    // The swapped vertical coordinates draw the texture upside down.
    dl->AddImage(arrow, ImVec2(right - aw, top), ImVec2(right, top + ah), ImVec2(0, 1), ImVec2(1, 0),
                 style_color(0xFFFFFFFF));
  }
  split.Merge(dl);
  if (!was_open && open) play_sound(2);
  return open;
}

static bool combo_item(const char* label, int* index, const char* const* begin, const char* const* end) {
  const int count = int(end - begin);
  // An index outside the list shows an empty preview instead of reading past the array.
  const char* preview = *index >= 0 && *index < count ? begin[*index] : "";
  bool changed = false;
  if (begin_combo(label, preview)) {
    for (int i = 0; i < count; ++i) {
      const bool chosen = ImGui::Selectable(begin[i], *index == i);
      if (item_hook) item_hook(begin[i]);
      // Picking the row that is already selected also counts as a change.
      if (chosen) {
        *index = i;
        changed = true;
      }
    }
    ImGui::EndCombo();
  }
  return changed;
}

static bool button_item(const char* label, const ImVec2& size) {
  if (!styled) return ImGui::Button(label, size);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImDrawListSplitter& split = splitter();
  split.Split(dl, 2);
  split.SetCurrentChannel(dl, 1);
  clear_frame_colors();
  const bool pressed = ImGui::Button(label, size);
  ImGui::PopStyleColor(9);
  if (!ImGui::IsItemVisible()) {
    split.Merge(dl);
    if (pressed) play_sound(2);
    return pressed;
  }
  const bool active = ImGui::IsItemActive(), hovered = ImGui::IsItemHovered();
  split.SetCurrentChannel(dl, 0);
  // The rectangle comes from the submitted item, since a size of zero lets ImGui choose the
  // button's real one.
  draw_button_art(dl, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                  style_color(active ? 0xFF186896 : hovered ? 0xFF9C5828 : 0xFF7C421C), style_color(0xFFF5E6DC));
  split.Merge(dl);
  if (pressed) play_sound(2);
  return pressed;
}

void help_marker(const char* text) {
  // Read before the marker is submitted, because the text then becomes the last item. The tooltip
  // thus also opens when the widget before it has navigation focus.
  const bool focused = ImGui::IsItemFocused() && nav_highlight_shown();
  ImGui::SameLine();
  ImGui::TextDisabled("(?)");
  if (ImGui::IsItemHovered() || focused) ImGui::SetTooltip("%s", text);
}

// Both colours must already have gone through style_color, unlike those given to sketch_line and
// sketch_rect, which apply it themselves. Without the texture a plain rounded rectangle is drawn
// and edge is not used.
void draw_button_art(ImDrawList* dl, const ImVec2& min, const ImVec2& max, ImU32 fill, ImU32 edge) {
  if (void* tex = menu_art::tinted_texture("MenuBtnBase_00", edge, fill))
    dl->AddImage(tex, min, max, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
  else
    dl->AddRectFilled(min, max, fill, 8);
}

void sketch_line(ImDrawList* dl, const ImVec2& start, const ImVec2& end, u32 colour, float thickness, ImGuiID id) {
  const ImVec2 d(end.x - start.x, end.y - start.y);
  // The minimum of 1 keeps a line of no length from dividing by zero.
  const float len = std::max(1.0f, std::hypot(d.x, d.y));
  const ImVec2 n(-d.y / len, d.x / len);
  const float a = 1.6f * scale;
  // jitter reaches half a unit either way, so each control point moves at most 1.6 * scale across
  // the line, while the ends stay exact.
  const float j1 = 2 * a * jitter(id, 1), j2 = 2 * a * jitter(id, 2);
  const ImVec2 c1(start.x + d.x / 3 + n.x * j1, start.y + d.y / 3 + n.y * j1);
  const ImVec2 c2(start.x + 2 * d.x / 3 + n.x * j2, start.y + 2 * d.y / 3 + n.y * j2);
  dl->AddBezierCubic(start, c1, c2, end, style_color(colour), thickness, 0);
}

// Two outlines with separately shifted corners, each by up to 0.6 * scale, look like a line drawn
// twice by hand.
void sketch_rect(ImDrawList* dl, const ImVec2& min, const ImVec2& max, u32 colour, float thickness, ImGuiID id,
                 float rounding) {
  const float g = 1.2f * scale;
  float j[8];
  for (u32 k = 0; k < 8; ++k) j[k] = g * jitter(id, k);
  const ImU32 c = style_color(colour);
  dl->AddRect(ImVec2(min.x + j[0], min.y + j[1]), ImVec2(max.x + j[2], max.y + j[3]), c, rounding, 0, thickness);
  dl->AddRect(ImVec2(min.x + j[4], min.y + j[5]), ImVec2(max.x + j[6], max.y + j[7]), c, rounding, 0,
              0.6f * thickness);
}

// A hash instead of a random number: the same id and index give the same offset in each frame, so
// the sketched lines hold still. Results run from -0.5 to 0.5; id 0 with index 0 gives -0.5.
float jitter(u32 id, u32 index) {
  u32 h = id * 0x9E3779B1u + index * 0x9E37u;
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  h ^= h >> 15;
  return float(h & 0xFFFF) / 65535.0f - 0.5f;
}

// The caller must pop all nine colours after submitting its item.
void clear_frame_colors() {
  for (ImGuiCol c : {ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive, ImGuiCol_SliderGrab,
                     ImGuiCol_SliderGrabActive, ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive,
                     ImGuiCol_Border})
    ImGui::PushStyleColor(c, ImVec4(0, 0, 0, 0));
}

// Gives 1 for right, -1 for left and 0 for neither or both. Held keys count again at ImGui's
// repeat rate, so holding one keeps stepping.
int nav_step() {
  const bool left = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_LeftArrow), true) ||
                    ImGui::IsKeyPressed(kKeyGamepadDpadLeft, true) || ImGui::IsKeyPressed(kKeyGamepadLStickLeft, true);
  const bool right = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_RightArrow), true) ||
                     ImGui::IsKeyPressed(kKeyGamepadDpadRight, true) ||
                     ImGui::IsKeyPressed(kKeyGamepadLStickRight, true);
  if (right && !left) return 1;
  if (left && !right) return -1;
  return 0;
}

void play_move_sound() {
  const double now = ImGui::GetTime();
  // Limits the sound during a drag: with a change in every frame at 60 a second, it plays on each
  // fifth one, after about 83 ms.
  if (now - g_last_move_sound > 0.07) {
    play_sound(0);
    g_last_move_sound = now;
  }
}
bool checkbox(const char* label, bool* value) {
  const bool result = checkbox_item(label, value);
  if (item_hook) item_hook(label);
  return result;
}

bool slider_int(const char* label, int* value, int min, int max, const char* format) {
  const bool result = slider_item<int>(label, value, min, max, format);
  if (item_hook) item_hook(label);
  return result;
}

bool slider_float(const char* label, float* value, float min, float max, const char* format) {
  const bool result = slider_item<float>(label, value, min, max, format);
  if (item_hook) item_hook(label);
  return result;
}

// As with ImGui's own BeginCombo, the caller calls EndCombo only after a true result.
bool begin_combo(const char* label, const char* preview) {
  const bool result = begin_combo_item(label, preview);
  // An open list's window is the last item now; the closed combo was noted before.
  if (item_hook && !result) item_hook(label);
  return result;
}

bool combo(const char* label, int* index, const char* const* begin, const char* const* end) {
  const bool result = combo_item(label, index, begin, end);
  // begin_combo leaves out the hook for an open list; combo_item has ended that list by now, so
  // the combo is reported in that state too.
  if (item_hook) item_hook(label);
  return result;
}

bool button(const char* label, const ImVec2& size) {
  const bool result = button_item(label, size);
  if (item_hook) item_hook(label);
  return result;
}

}  // namespace ks::menu
