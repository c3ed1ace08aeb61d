/*
 * Draws the statistics window and then the notification list into the current ImGui frame, both
 * placed through one Placement. Overlay_Draw picks the window size and font size, place() turns a
 * position number into an anchor, and each drawing function moves that anchor past the window it
 * drew. Notifications live in a static list between frames; a draw first takes in the pending
 * ones, then shows the list and drops what has expired.
 */
#include "ui/overlay.h"

#include "host/window_state.h"
#include "settings/apply_settings.h"
#include "settings/menu_state.h"
#include "settings/overlay_stats.h"
#include "ui/font_cache.h"
#include "ui/menu_window.h"

namespace ks::overlay {
namespace {
constexpr ImU32 kTextColour = 0xFFFFFFFF;
constexpr int kTextScale = 100;
constexpr int kNotificationPosition = 1;

std::function<s64()> g_clock;
std::vector<ActiveNotification>& active() {
  static std::vector<ActiveNotification> a;
  return a;
}

s64 now_ns() {
  if (g_clock) return g_clock();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void statistics_window(Placement& p, float font_size) {
  ImGui::PushFont(FontCache_GetFont(font_size));
  ImGui::PushStyleColor(ImGuiCol_Text, kTextColour);
  if (video::overlay_fps || video::overlay_drawcalls || video::overlay_cpu || video::overlay_ram) {
    const OverlayStats& s = Overlay_GetStats();
    ImGui::SetNextWindowPos(p.position, ImGuiCond_Always, p.pivot);
    ImGui::SetNextWindowBgAlpha(0.65f);
    if (ImGui::Begin("Stats overlay", nullptr, kOverlayWindowFlags)) {
      if (video::overlay_fps) ImGui::Text("FPS: %.2lf", s.fps);
      if (video::overlay_drawcalls) ImGui::Text("Draws/f: %d (fast: %d)", s.draw_calls, s.fast_draw_calls);
      if (video::overlay_cpu) ImGui::Text("CPU: %.2lf%%", double(s.cpu_percent));
      if (video::overlay_ram) ImGui::Text("RAM: %dMB", s.ram_mb);
      if (video::overlay_vram && s.vram_used_mb != -1 && s.vram_total_mb != -1)
        ImGui::Text("VRAM: %dMB / %dMB", s.vram_used_mb, s.vram_total_mb);
      // Leaves the anchor 10 pixels beyond this window for whatever is stacked next: a 60-pixel
      // window at y 10 moves it to 80, while at the bottom, with direction -1, 1070 becomes 1000.
      // It must run before End, because GetWindowSize reads the current window.
      p.position.y += p.direction * (ImGui::GetWindowSize().y + 10);
    }
    ImGui::End();
  }
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void notification_list(Placement& p, float font_size) {
  ImGui::PushFont(FontCache_GetFont(font_size));
  ImGui::PushStyleColor(ImGuiCol_Text, kTextColour);
  auto pending = take_pending_notifications();
  auto& list = active();
  if (!pending.empty()) {
    const s64 now = now_ns();
    // The expiry counts from the draw that collects the notification, not from when it was posted.
    // The cast comes before the multiplication because 3000 ms is already 3,000,000,000 ns, too
    // large for 32 bits.
    for (auto& n : pending) list.push_back({std::move(n.text), now + s64(n.duration_ms) * 1000000});
  }
  if (!list.empty()) {
    ImGui::SetNextWindowPos(p.position, ImGuiCond_Always, p.pivot);
    ImGui::SetNextWindowBgAlpha(0.65f);
    if (ImGui::Begin("Misc notifications", nullptr, kOverlayWindowFlags)) {
      const s64 now = now_ns();
      for (auto it = list.begin(); it != list.end();) {
        ImGui::TextUnformatted(it->text.c_str());
        // The text is drawn before the expiry test, so even a notification of zero duration is
        // seen for one frame. erase returns the next element, which keeps the loop valid.
        it = now >= it->expiry_ns ? list.erase(it) : it + 1;
      }
      p.position.y += p.direction * (ImGui::GetWindowSize().y + 10);
    }
    ImGui::End();
  }
  ImGui::PopStyleColor();
  ImGui::PopFont();
}
}  // namespace

// The pivot names the point of the overlay that sits on the position, so its size need not be
// known. For position 6 in 1920x1080 the bottom right corner lands on (1910, 1070) and further
// windows stack upwards.
Placement place(int position, float w, float h) {
  switch (position) {
    case 1: return {ImVec2(10, 10), ImVec2(0, 0), 1};
    case 2: return {ImVec2(w * 0.5f, 10), ImVec2(0.5f, 0), 1};
    case 3: return {ImVec2(w - 10, 10), ImVec2(1, 0), 1};
    case 4: return {ImVec2(10, h - 10), ImVec2(0, 1), -1};
    case 5: return {ImVec2(w * 0.5f, h - 10), ImVec2(0.5f, 1), -1};
    case 6: return {ImVec2(w - 10, h - 10), ImVec2(1, 1), -1};
    default: return {ImVec2(0, 0), ImVec2(0, 0), 0};
  }
}

void set_clock(std::function<s64()> clock) { g_clock = std::move(clock); }
const std::vector<ActiveNotification>& active_notifications() { return active(); }
void clear_notifications_for_test() {
  active().clear();
  // Pending notifications are thrown away too; otherwise the next draw would bring them into the
  // cleared list.
  take_pending_notifications();
}
}  // namespace ks::overlay

void Overlay_Draw(bool pad) {
  using namespace ks;
  s32 w = 0, h = 0;
  if (pad && window::gamepad_view_open())
    window::gamepad_pixel_size(w, h);
  else
    window::pixel_size(w, h);
  if (w == 0 || h == 0) return;
  const float dpi = float(pad ? window::gamepad_dpi_scale() : window::dpi_scale());
  const float stats_size = float(overlay::kTextScale) * 14 / 100 * dpi;
  if (!FontCache_GetFont(stats_size)) return;
  const float note_size = float(overlay::kTextScale) * 14 / 100 * dpi;
  if (!FontCache_GetFont(note_size)) return;
  overlay::Placement p{ImVec2(0, 0), ImVec2(0, 0), 0};
  const int stats_position = video::overlay_position;
  if (stats_position != 0) {
    p = overlay::place(stats_position, float(w), float(h));
    overlay::statistics_window(p, stats_size);
  }
  // When both positions are equal the anchor is kept, so the list stacks beyond the statistics
  // window instead of covering it. With statistics off the position is 0, which differs from 1, so
  // the anchor is still set.
  if (overlay::kNotificationPosition != stats_position) p = overlay::place(overlay::kNotificationPosition, float(w), float(h));
  overlay::notification_list(p, note_size);
}
