/*
 * Draws the toast, the title button and the settings window once per ImGui frame and carries edits
 * back to the live settings. A page works on a copy taken under the settings mutex, and commit
 * writes it back under the same mutex, so the lock is not held while drawing. What must last
 * between frames sits in `g`, which has no lock and belongs to the drawing thread. Environment
 * variables can open the menu, press keys or load settings at chosen frame numbers, which is why
 * those hooks run even while the menu is closed.
 */
#include "ui/menu_window.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "core/log.h"
#include "platform/env.h"
#include "platform/input_names.h"
#include "platform/sdl.h"
#include "platform/utf8_path.h"
#include "settings/apply_settings.h"
#include "settings/menu_state.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "ui/font_cache.h"
#include "ui/menu_art.h"
#include "ui/menu_input.h"
#include "ui/menu_style.h"
#include "ui/overlay_host.h"
#include "ui/sounds.h"
#include "ui/widgets.h"

namespace ks::menu {
namespace sdl = platform::sdl;

// Indexed by current_tab; a null entry leaves the page area empty.
Page pages[7] = {};
void (*title_button)() = nullptr;

namespace {
using Rows = std::array<input::Binding, input::kActionCount>;

Rows unbound_rows() {
  Rows r;
  for (auto& b : r) b = input::Binding{0, -1};
  return r;
}

struct WindowState {
  // -1 matches no tab, so the first plain tab bar selects current_tab in ImGui and does not read
  // ImGui's own choice.
  int last_shown_tab = -1;
  bool was_open = false;
  // The binding rows as last compared by commit. Starting unbound means the first comparison with
  // bound rows queues a save.
  Rows seen_rows = unbound_rows();
  ImGuiID last_nav = 0, last_hovered = 0;
  bool script_parsed = false;
  std::vector<KeyScriptEntry> script;
  std::vector<sdl::Event> pushed_last_frame;
  bool env_read = false;
  std::string settings_at;
  u32 menu_open_frame = 0;
  std::optional<std::string> menu_tab;
  bool scroll_read = false;
  std::optional<std::string> menu_scroll;
};
WindowState g;

void read_env() {
  if (g.env_read) return;
  g.env_read = true;
  g.settings_at = platform::get_env("KS_SETTINGS_AT").value_or("");
  // Text that is no number gives 0, which means "do not open", so frame 0 cannot be chosen.
  if (auto v = platform::get_env("KS_MENU_OPEN")) g.menu_open_frame = u32(std::strtoul(v->c_str(), nullptr, 10));
  g.menu_tab = platform::get_env("KS_MENU_TAB");
}

u32 frame() { return overlay::host().frame_number(); }

// Entries are "frame:path" separated by semicolons: "120:a;300:b" loads a at frame 120 and b at
// frame 300. Entries without a leading number, or with a negative one, are passed over.
void settings_at_hook() {
  if (g.settings_at.empty()) return;
  const u32 now = frame();
  std::size_t start = 0;
  while (start <= g.settings_at.size()) {
    std::size_t end = g.settings_at.find(';', start);
    if (end == std::string::npos) end = g.settings_at.size();
    const std::string entry = g.settings_at.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    char* tail = nullptr;
    const long at = std::strtol(entry.c_str(), &tail, 10);
    if (tail == entry.c_str() || at < 0 || u32(at) != now) continue;
    const std::size_t colon = entry.find(':');
    // Split at the first colon, so later colons stay part of the path.
    settings::load_file(platform::utf8_path(colon == std::string::npos ? entry : entry.substr(colon + 1)));
    settings::apply();
    log::info("settings: test settings {} applied", entry);
  }
}

Rows live_rows() {
  std::lock_guard lock(settings::mutex());
  return settings::live().bindings;
}

// With a change, the whole copy replaces the live settings. Without one, the live binding rows are
// still compared with those last seen, because they can change without passing through the copy.
void commit(const Settings& copy, bool changed) {
  if (changed) {
    {
      std::lock_guard lock(settings::mutex());
      Settings& live = settings::live();
      const Rows kept = live.bindings;
      live = copy;
      // Outside tab 2 the live rows outlive the copy, which was taken earlier in the frame and
      // would otherwise undo a binding changed since.
      if (current_tab.load() != 2) live.bindings = kept;
    }
    // Called after the lock's block has ended, so the mutex is free while settings are applied and
    // saved.
    commit_settings();
    return;
  }
  // The comparison waits while a capture is running or an action is pending, so the save is queued
  // once that is over.
  if (capture_mode.load() != 0 || capture_action.load() != -1) return;
  const Rows rows = live_rows();
  if (rows != g.seen_rows) {
    g.seen_rows = rows;
    settings::save_soon();
  }
}

void styled_tab_strip() {
  const ImGuiStyle& style = ImGui::GetStyle();
  // What is left for the tabs after the window padding and the gaps between them.
  const float room = ImGui::GetWindowWidth() - 2 * style.WindowPadding.x - (kTabCount - 1) * style.ItemSpacing.x;
  const float pad = 2 * style.FramePadding.x;  // around each label
  float label_w[kTabCount], labels = 0;
  for (int i = 0; i < kTabCount; ++i) labels += label_w[i] = ImGui::CalcTextSize(kTabLabels[i]).x;
  // Each tab is its label's width plus an equal share of what is left; when even the bare
  // labels do not fit, they are drawn smaller.
  const float fixed = kTabCount * pad;
  // With seven tabs, pad 24 and room 1000, 832 remain for text. Labels of 700 keep full size and
  // each tab gains 132 / 7 = 18.9; labels of 1000 are drawn at 0.832 and gain nothing.
  const float text_scale = labels + fixed <= room ? 1.0f : std::max(0.0f, room - fixed) / labels;
  const float share = std::max(0.0f, room - fixed - labels * text_scale) / kTabCount;
  const float h = 1.5f * ImGui::GetFrameHeight();
  ImFont* font = ImGui::GetFont();
  const float font_size = ImGui::GetFontSize() * text_scale;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (int i = 0; i < kTabCount; ++i) {
    if (i) ImGui::SameLine(0, style.ItemSpacing.x);
    // The buttons all use the label "tab", so the index is what gives each its own id.
    ImGui::PushID(i);
    const float w = label_w[i] * text_scale + pad + share;
    const bool pressed = ImGui::InvisibleButton("tab", ImVec2(w, h));
    const bool hovered = ImGui::IsItemHovered();
    // Read before the press is handled, so a clicked tab is highlighted from the next frame on,
    // and clicking the current tab makes no sound.
    const bool current = current_tab.load() == i;
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    draw_button_art(dl, a, b, current ? 0xFF54C8F4 : hovered ? 0xFF9C5828 : 0xFF7C421C,
                    current ? 0xFF186896 : 0xFFF5E6DC);
    const ImVec2 ts(label_w[i] * text_scale, font_size);
    dl->AddText(font, font_size, ImVec2(a.x + (w - ts.x) / 2, a.y + (h - ts.y) / 2),
                current ? 0xFF061A28 : 0xFFE4F2F6, kTabLabels[i]);
    if (item_hook) item_hook(kTabLabels[i]);
    if (pressed && !current) {
      current_tab.store(i);
      play_sound(4);
    }
    ImGui::PopID();
  }
}

void plain_tab_bar() {
  if (ImGui::BeginTabBar("##tabs")) {
    const int current = current_tab.load();
    // ImGui keeps its own selected tab, while current_tab may also be set by gamepad buttons or
    // the environment. On such a frame the choice is pushed into ImGui and its answer ignored,
    // because it still reports the old tab: going from 2 to 3, storing that answer would jump back
    // to 2.
    const bool by_code = current != g.last_shown_tab;
    for (int i = 0; i < kTabCount; ++i) {
      const ImGuiTabItemFlags flags = by_code && i == current ? ImGuiTabItemFlags_SetSelected : 0;
      if (ImGui::BeginTabItem(kTabLabels[i], nullptr, flags)) {
        if (!by_code) current_tab.store(i);
        ImGui::EndTabItem();
      }
    }
    ImGui::EndTabBar();
  }
  g.last_shown_tab = current_tab.load();
}

void content(Settings& copy, bool& changed, ImFont* big) {
  const ImGuiStyle& style = ImGui::GetStyle();
  if (styled) {
    if (void* icon = menu_art::texture("PlayerIcon_00")) {
      const float h = 1.9f * ImGui::GetFontSize();
      // Keeps the icon's 80 to 70 shape at a height that follows the font.
      ImGui::Image(icon, ImVec2(h * 80.0f / 70.0f, h));
      ImGui::SameLine();
    }
  }
  ImGui::PushFont(big);
  ImGui::TextUnformatted("Settings");
  ImGui::PopFont();
  ImGui::SameLine();
  const char* hint = "F1 / HOME  close";
  ImGui::SetCursorPosX(ImGui::GetWindowWidth() - style.WindowPadding.x - ImGui::CalcTextSize(hint).x);
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 10 * scale);
  ImGui::TextDisabled("%s", hint);
  if (styled)
    styled_tab_strip();
  else
    plain_tab_bar();
  ImGui::Spacing();
  const bool restart = settings::restart_needed();
  // A negative height leaves that much free below the page: 1.2 lines when the restart notice is
  // due, otherwise 0.2. NavFlattened lets keyboard and gamepad navigation cross between the tabs
  // and the page.
  if (ImGui::BeginChild("##page", ImVec2(0, -(restart ? 1.2f : 0.2f) * ImGui::GetFrameHeightWithSpacing()), false,
                        ImGuiWindowFlags_NavFlattened)) {
    ImGui::PushItemWidth(ImGui::GetContentRegionAvail().x / 2);
    if (!g.scroll_read) {
      g.scroll_read = true;
      g.menu_scroll = platform::get_env("KS_MENU_SCROLL");
    }
    // Waits ten frames after the scripted opening, since ImGui limits scrolling by the content
    // size measured in earlier frames. Opening at frame 100 scrolls at 110.
    if (g.menu_scroll && g.menu_open_frame != 0 && frame() == g.menu_open_frame + 10)
      ImGui::SetScrollY(std::strtof(g.menu_scroll->c_str(), nullptr));
    // The clamp keeps the table index valid whatever was stored in current_tab.
    if (Page page = pages[std::clamp(current_tab.load(), 0, kTabCount - 1)]) page(copy, changed);
    ImGui::PopItemWidth();
  }
  ImGui::EndChild();
  if (restart) ImGui::TextColored(color(0xFF6ED6FC), "Some changes apply after you restart the game.");
  // Escape must not close the menu while a capture may want the key or while a popup is open that
  // it should close instead.
  if (capture_mode.load() == 0 && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) &&
      !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId))
    set_open(false);
}

// Compares the navigated and hovered ids with last frame's, so it must run once per frame, after
// the window's items. Focus appearing from nothing is silent, and so is hovering the item that is
// being held.
void move_sound() {
  ImGuiContext& c = *GImGui;
  if (c.NavId != 0 && c.NavId != g.last_nav && g.last_nav != 0 && nav_highlight_shown()) play_move_sound();
  if (c.HoveredId != 0 && c.HoveredId != g.last_hovered && c.HoveredId != c.ActiveId) play_move_sound();
  g.last_nav = c.NavId;
  g.last_hovered = c.HoveredId;
}
}  // namespace

// Reads "frame:key" entries separated by commas. The first colon splits, so "130:pad:a" is frame
// 130 with key "pad:a"; entries without a colon are dropped.
std::vector<KeyScriptEntry> parse_key_script(const std::string& text) {
  std::vector<KeyScriptEntry> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string entry = text.substr(start, end - start);
    start = end + 1;
    const std::size_t colon = entry.find(':');
    if (entry.empty() || colon == std::string::npos) continue;
    out.push_back({s32(std::strtol(entry.substr(0, colon).c_str(), nullptr, 10)), entry.substr(colon + 1)});
  }
  return out;
}

// Presses are pushed as SDL events at their frame and released on the next call, so a scripted key
// is held for one frame.
void run_key_script() {
  if (!g.script_parsed) {
    g.script_parsed = true;
    g.script = parse_key_script(platform::get_env("KS_MENU_KEYS").value_or(""));
  }
  // The release is the stored press with its type changed, so button, key and scancode match. It
  // goes out before this frame's presses, which lets a script press the same key on consecutive
  // frames.
  for (sdl::Event e : g.pushed_last_frame) {
    if (e.type == sdl::kKeyDown) e.type = sdl::kKeyUp;
    if (e.type == sdl::kGamepadButtonDown) e.type = sdl::kGamepadButtonUp;
    sdl::push_event(e);
  }
  g.pushed_last_frame.clear();
  const u32 now = frame();
  for (const auto& entry : g.script) {
    if (u32(entry.frame) != now) continue;
    sdl::Event e{};
    // rfind with position 0 is a test for the prefix; substr(4) then leaves the button's name.
    if (entry.key.size() > 3 && entry.key.rfind("pad:", 0) == 0) {
      e.type = sdl::kGamepadButtonDown;
      e.button = u8(platform::gamepad_button_from_name(entry.key.substr(4)));
    } else {
      e.type = sdl::kKeyDown;
      e.key = platform::keycode_from_name(entry.key);
      e.scancode = platform::scancode_from_name(entry.key);
    }
    sdl::push_event(e);
    g.pushed_last_frame.push_back(e);
  }
}

void commit_settings() {
  settings::apply();
  settings::save_soon();
}

void draw() {
  draw_toast();
  // Drawn before the window and apart from it, because draw_settings_window returns early while
  // the menu is closed.
  if (title_button) title_button();
  draw_settings_window();
}

void draw_toast() {
  const double now = ImGui::GetTime();
  std::string text;
  double remaining;
  {
    std::lock_guard lock(toast_mutex());
    ToastState& t = toast_state();
    if (t.text.empty()) return;
    // A negative end means "not shown yet": the three seconds start with the first drawn frame, so
    // time spent before that does not shorten the toast.
    if (t.end < 0) t.end = now + 3;
    remaining = t.end - now;
    if (remaining <= 0) {
      // Clearing the text makes later calls return at the first check.
      t.text.clear();
      return;
    }
    // Copied so that the lock is released before any drawing.
    text = t.text;
  }
  const ImGuiIO& io = ImGui::GetIO();
  // Sizes are meant for a height of 1080 and grow with the display: at 2160, k is 2.
  const float k = io.DisplaySize.y / 1080.0f;
  ImFont* font = ImGui::GetFont();
  const float size = 28 * k;
  const ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0, text.c_str());
  const float x = (io.DisplaySize.x - ts.x) / 2, y = 40 * k;
  const ImVec2 a(x - 22 * k, y - 12 * k), b(x + ts.x + 22 * k, y + ts.y + 12 * k);
  // Opaque until the last 0.4 seconds, then fading: with 0.2 left, alpha is 127 and the
  // background, a little more transparent, gets 114.
  const int alpha = int(std::min(1.0, remaining / 0.4) * 255);
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  dl->AddRectFilled(a, b, 0x562A10u | u32(alpha * 230 / 255) << 24, 14 * k);
  dl->AddRect(a, b, 0x54C8F4u | u32(alpha) << 24, 14 * k, 0, 2.5f * k);
  dl->AddText(font, size, ImVec2(x, y), 0xE4F2F6u | u32(alpha) << 24, text.c_str());
}

// The order matters: read_env fills what the hooks use, and the scripted opening comes before the
// is_open test so that the window appears in that same frame.
void draw_settings_window() {
  read_env();
  run_key_script();
  settings_at_hook();
  if (g.menu_open_frame != 0 && g.menu_open_frame == frame()) {
    set_open(true);
    if (g.menu_tab) current_tab.store(std::clamp(int(std::strtol(g.menu_tab->c_str(), nullptr, 10)), 0, 6));
  }
  if (!is_open()) {
    // was_open marks the frame on which the menu went from open to closed, so the save and the
    // sound happen once per closing.
    if (g.was_open) {
      settings::save_soon();
      play_sound(6);
    }
    g.was_open = false;
    return;
  }
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
  // ImGui ignores the gamepad entries of NavInputs unless the backend declares a gamepad.
  io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
  // Stops ImGui from writing window positions to a file of its own.
  io.IniFilename = nullptr;
  if (!g.was_open) {
    play_sound(5);
    menu_art::ensure_loaded();
    g.was_open = true;
    ImGui::SetWindowFocus("##kestrel_settings");
  }
  // An event may close the menu here; the window is still drawn this frame and the closing steps
  // above run on the next.
  feed_events();
  Settings copy;
  {
    std::lock_guard lock(settings::mutex());
    copy = settings::live();
  }
  // At height 1440 and menu scale 1, s is 1.33 and the fonts are 32 and 48. Rounding asks the font
  // cache for whole sizes.
  const float s = io.DisplaySize.y / 1080.0f * copy.menu.scale;
  styled = copy.menu.styled;
  ImFont* normal = FontCache_GetFont(std::round(24 * s));
  ImFont* big = FontCache_GetFont(std::round(36 * s));
  // Leaves before anything is pushed or begun, so a font that is not available skips the window
  // for this frame without unbalancing ImGui's stacks.
  if (!normal || !big) return;
  apply_style(s);
  scale = s;
  ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), io.DisplaySize, 0x8C241004);
  // Limited so that at least 20 * s stays free on each side.
  const ImVec2 size(std::min(s * 1180, io.DisplaySize.x - 40 * s), std::min(s * 860, io.DisplaySize.y - 40 * s));
  const ImVec2 pos((io.DisplaySize.x - size.x) / 2, (io.DisplaySize.y - size.y) / 2);
  // The art goes to the background list, behind the window, which is why the styled window gets
  // NoBackground below.
  if (styled) draw_frame_art(ImGui::GetBackgroundDrawList(), pos, ImVec2(pos.x + size.x, pos.y + size.y), s);
  ImGui::SetNextWindowPos(pos, ImGuiCond_Always, ImVec2(0, 0));
  ImGui::SetNextWindowSize(size, ImGuiCond_Always);
  ImGui::PushFont(normal);
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                           ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
  if (styled) flags |= ImGuiWindowFlags_NoBackground;
  bool changed = false;
  if (ImGui::Begin("##kestrel_settings", nullptr, flags)) content(copy, changed, big);
  // ImGui requires End after Begin even when Begin returns false.
  ImGui::End();
  ImGui::PopFont();
  move_sound();
  // Comes last, when the page has finished editing the copy.
  commit(copy, changed);
}

// Also clears the "already read" marks, so the environment variables are read again.
void reset_window_for_test() { g = WindowState{}; }
}  // namespace ks::menu
