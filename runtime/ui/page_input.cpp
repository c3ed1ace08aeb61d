// The "Input" page with its stick diagrams and binding tables, and the binding capture that
// takes the menu's queued events while it runs.
#include <imgui.h>

#include <cfloat>
#include <cmath>
#include <fmt/format.h>

#include "core/log.h"
#include "platform/input_names.h"
#include "settings/menu_state.h"
#include "settings/settings.h"
#include "ui/menu_pages.h"
#include "ui/widgets.h"

namespace ks::menu {
namespace sdl = platform::sdl;

// ImGui time, in seconds, at which the running capture began. binding_cell sets it when a cell is
// pressed, and controller_tab works out both the timeout and the countdown from it, so it has
// meaning only while capture_mode is non-zero.
double capture_start = 0;

// Action indices in the order their rows are drawn. Each index from 0 to 24 appears exactly once,
// so each has one row. The title is also used as the ImGui table ID, so two groups must not share
// one.
const BindingGroup binding_groups[5] = {
    {"Movement", {16, 17, 18, 19}},
    {"Camera", {20, 21, 22, 23}},
    {"Buttons", {0, 1, 2, 3, 4, 5, 6, 7}},
    {"D-pad and menus", {10, 11, 12, 13, 8, 9, 14, 15}},
    {"Kestrel", {24}},
};

InputReadings& input_readings() {
  static InputReadings r;
  return r;
}

namespace {
// Goes through a hook that may be unset. Every action then reads 0, which leaves the stick dots
// centred and no row lit.
f32 binding_value(u32 action) {
  const auto read = input_readings().binding_value;
  return read ? read(action) : 0.0f;
}

std::string gamepad_name() {
  const auto read = input_readings().gamepad_name;
  return read ? read() : std::string();
}

std::string key_text(u32 key) {
  if (key == 0) return {};
  return platform::scancode_name(key);
}

std::string action_label(int a) { return std::string(input::action_display_name(size_t(a))); }

// Closes a capture however it ended. The caller holds the settings lock, because b refers to a
// live binding that is read here for the log. After Escape b is unchanged, so the logged text is
// the binding that was kept.
void end_capture(const input::Binding& b, int mode, int action) {
  std::string text;
  if (mode == 1)
    text = b.key == 0 ? "none" : key_text(b.key);
  else
    text = input::pad_code_display_name(b.pad);
  log_binding(mode == 1 ? "keyboard" : "controller", action_label(action), text);
  capture_mode.store(0);
  capture_action.store(-1);
}

void draw_stick(const char* caption, int up, int down, int left, int right, float deadzone) {
  const float s = 3.2f * ImGui::GetFrameHeight();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // Draw-list shapes take no layout space, so this reserves the square and the caption line below
  // it. Without it the next widget would overlap the diagram.
  ImGui::Dummy(ImVec2(s, s + ImGui::GetTextLineHeightWithSpacing()));
  const ImVec2 c(p.x + s / 2, p.y + s / 2);
  const float r = 0.45f * s;
  // Opposite directions cancel out. Screen y grows downwards, so down counts as positive.
  float dx = binding_value(u32(right)) - binding_value(u32(left));
  float dy = binding_value(u32(down)) - binding_value(u32(up));
  const float len = std::sqrt(dx * dx + dy * dy);
  // Two digital directions held together give (1, 1), length 1.41. Scaling by the length makes
  // that about (0.71, 0.71) and keeps the dot on the rim instead of outside the circle.
  if (len > 1) dx /= len, dy /= len;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddCircleFilled(c, r, 0xFF7C421C, 48);
  dl->AddCircle(c, r, 0xA0ECD6C8, 48, 2 * scale);
  // The dead zone is a fraction of full travel, so 0.2 draws a ring at a fifth of the radius.
  if (deadzone > 0) dl->AddCircle(c, deadzone * r, 0x46ECD6C8, 32, 1.5f * scale);
  const ImVec2 dot(c.x + dx * r, c.y + dy * r);
  u32 dot_colour = 0xFFD2B096;
  if (dx != 0 || dy != 0) {
    dl->AddLine(c, dot, 0xA054C8F4, 2 * scale);
    dot_colour = 0xFF54C8F4;
  }
  dl->AddCircleFilled(dot, 0.16f * r, dot_colour, 24);
  const float w = ImGui::CalcTextSize(caption).x;
  dl->AddText(ImVec2(c.x - w / 2, p.y + s + 2 * scale), ImGui::GetColorU32(ImGuiCol_TextDisabled), caption);
}

// Draws one binding as a button and starts a capture when it is pressed. The capture itself is
// finished by capture_event or by the timeout in controller_tab; remaining is the number of
// seconds shown while this cell is the one waiting.
void binding_cell(Settings& s, int a, bool keyboard, int remaining) {
  const int mode = keyboard ? 1 : 2;
  const input::Binding& b = s.bindings[size_t(a)];
  std::string label;
  if (capture_mode.load() == mode && capture_action.load() == a) {
    label = fmt::format("{} ({})", keyboard ? "Press a key..." : "Press a button...", remaining);
  } else if (!keyboard) {
    label = input::pad_code_display_name(b.pad);
  } else {
    label = key_text(b.key);
    if (label.empty()) label = "-";
  }
  const std::string conflicts = binding_conflicts(s, a, keyboard);
  if (!conflicts.empty()) {
    label += "  (!)";
    ImGui::PushStyleColor(ImGuiCol_Text, color(0xFF78AAFF));
  }
  // The suffix is hidden by ImGui but is part of the ID, so the two cells of a row stay distinct
  // even when their visible text is equal. The row itself is told apart by the PushID in
  // controller_tab.
  const bool pressed = button((label + (keyboard ? "##key" : "##pad")).c_str(), ImVec2(-FLT_MIN, 0));
  if (!conflicts.empty()) {
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered() || (ImGui::IsItemFocused() && nav_highlight_shown()))
      ImGui::SetTooltip("Also used for %s", conflicts.c_str());
  }
  if (pressed) {
    // Pressing another cell during a capture simply moves the capture there and restarts its time.
    capture_mode.store(mode);
    capture_action.store(a);
    capture_start = ImGui::GetTime();
  }
}
}  // namespace

void log_binding(const std::string& column, const std::string& action, const std::string& text) {
  log::write(1, {}, fmt::format("settings menu: {} binding for {}: {}", column, action, text));
}

std::string binding_conflicts(const Settings& s, int action, bool keyboard) {
  const input::Binding& b = s.bindings[size_t(action)];
  // Unbound entries share the same value (key 0 or pad -1), so without this exit all cleared
  // actions would be reported as clashing with each other.
  if (keyboard ? b.key == 0 : b.pad == -1) return {};
  std::string out;
  for (int i = 0; i < input::kActionCount; ++i) {
    if (i == action) continue;
    const input::Binding& o = s.bindings[size_t(i)];
    if (keyboard ? o.key != b.key : o.pad != b.pad) continue;
    if (!out.empty()) out += ", ";
    out += action_label(i);
  }
  return out;
}

// Consumes one event for the running capture. Events that don't fit the mode are ignored and the
// capture goes on waiting.
void capture_event(const sdl::Event& e) {
  const int mode = capture_mode.load();
  const int action = capture_action.load();
  if (mode == 0) return;
  // An action outside the table would index past the bindings, so the capture is dropped before
  // the array is touched.
  if (action < 0 || action >= input::kActionCount) {
    capture_mode.store(0);
    capture_action.store(-1);
    return;
  }
  std::lock_guard lock(settings::mutex());
  input::Binding& b = settings::live().bindings[size_t(action)];
  if (e.type == sdl::kKeyDown) {
    // A key still held from before the capture sends repeats, which must not be taken as the
    // answer.
    if (e.repeat) return;
    // Escape and Delete are handled before the mode is looked at, so they also work while a
    // controller button is awaited. It follows that neither can be bound as a key here.
    if (e.key == 27) return end_capture(b, mode, action);
    if (e.key == 127) {
      if (mode == 1)
        b.key = 0;
      else
        b.pad = -1;
      return end_capture(b, mode, action);
    }
    if (mode == 1) {
      b.key = e.scancode;
      return end_capture(b, mode, action);
    }
    return;
  }
  if (mode != 2) return;
  // Widening to int first matters: -32768 has no positive counterpart in 16 bits. The high
  // threshold keeps small stick movements from being captured.
  if (e.type == sdl::kGamepadAxisMotion && std::abs(int(e.axis_value)) > 24000) {
    const int d = (e.axis_value > 0 || e.axis == 4 || e.axis == 5) ? 1 : 0;
    // Axis codes start at 100, two per axis, with the odd one for the positive direction. Axis 1
    // pushed to -30000 gives 100 + 2 + 0 = 102, and axis 4 gives 100 + 8 + 1 = 109. Buttons are
    // stored as their plain number.
    b.pad = 100 + 2 * int(e.axis) + d;
    return end_capture(b, mode, action);
  }
  if (e.type == sdl::kGamepadButtonDown && e.button != kPadGuide) {
    b.pad = e.button;
    return end_capture(b, mode, action);
  }
}

void controller_tab(Settings& s, bool& changed) {
  section_header("Controller");
  const std::string name = gamepad_name();
  if (!name.empty())
    ImGui::Text("Connected: %s", name.c_str());
  else
    ImGui::TextDisabled("No controller connected. You can plug one in at any time.");
  draw_stick("Move", 16, 17, 18, 19, s.input.deadzone);
  ImGui::SameLine(0, 3 * ImGui::GetStyle().ItemSpacing.x);
  draw_stick("Camera", 20, 21, 22, 23, s.input.deadzone);
  // The |= form calls the widget whatever changed already holds. A short-circuiting || would stop
  // drawing the later widgets once one had been edited.
  changed |= slider_float("Dead zone", &s.input.deadzone, 0.0f, 0.5f, "%.2f");
  help_marker("How far a stick has to move before it counts. Raise it if Pell or the camera drift by themselves.");
  changed |= checkbox("Invert camera X", &s.input.invert_camera_x);
  changed |= checkbox("Invert camera Y", &s.input.invert_camera_y);
  section_header("Bindings");
  ImGui::TextDisabled("Pick a binding, then press the key or button for it. Delete clears it, Escape cancels.");
  ImGui::TextDisabled("Actions light up while you hold them.");
  const double now = ImGui::GetTime();
  // The timeout is checked before the cells are drawn, so an expired cell shows its normal label
  // again in this same frame.
  if (capture_mode.load() != 0 && now - capture_start > kCaptureSeconds) {
    capture_mode.store(0);
    capture_action.store(-1);
  }
  // Rounded up, so with 2.3 seconds left the cell shows 3. The value is used only by the cell
  // being captured.
  const int remaining = int(std::ceil(capture_start + kCaptureSeconds - now));
  for (const auto& group : binding_groups) {
    ImGui::Spacing();
    ImGui::PushStyleColor(ImGuiCol_Text, color(0xFF6ED6FC));
    ImGui::TextUnformatted(group.title);
    ImGui::PopStyleColor();
    if (!ImGui::BeginTable(group.title, 3,
                           ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp))
      continue;
    ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    for (const int a : group.actions) {
      ImGui::PushID(a);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      const bool held = binding_value(u32(a)) > 0.5f;
      ImGui::PushStyleColor(ImGuiCol_Text, held ? color(0xFF54C8F4) : ImGui::GetStyleColorVec4(ImGuiCol_Text));
      ImGui::TextUnformatted(action_label(a).c_str());
      ImGui::PopStyleColor();
      ImGui::TableNextColumn();
      binding_cell(s, a, true, remaining);
      ImGui::TableNextColumn();
      binding_cell(s, a, false, remaining);
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::Spacing();
  // Builds a complete set of defaults, from which each reset button copies a single column. The
  // other column and the remaining settings stay as the player left them.
  const auto defaults = [] {
    Settings d = settings::make_defaults();
    d.reset_bindings();
    return d;
  };
  if (button("Reset keyboard")) {
    const Settings d = defaults();
    for (int i = 0; i < input::kActionCount; ++i) s.bindings[size_t(i)].key = d.bindings[size_t(i)].key;
    changed = true;
  }
  ImGui::SameLine();
  if (button("Reset controller")) {
    const Settings d = defaults();
    for (int i = 0; i < input::kActionCount; ++i) s.bindings[size_t(i)].pad = d.bindings[size_t(i)].pad;
    changed = true;
  }
}
}  // namespace ks::menu
