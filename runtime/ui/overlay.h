// The statistics window and the notification list drawn into a game window's ImGui frame
// (GPU thread), before the online-play overlay, the explorer and the menu.
#pragma once
#include <imgui.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/types.h"

// After BeginOverlay succeeded for the TV window (false) or the GamePad view (true).
void Overlay_Draw(bool pad);

namespace ks::overlay {

inline constexpr ImGuiWindowFlags kOverlayWindowFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNavInputs |
    ImGuiWindowFlags_NoNavFocus;

struct Placement {
  ImVec2 position;
  ImVec2 pivot;
  float direction = 0;
};
// Position 1..6 (corners and edges) in a w x h window with a 10-pixel margin.
Placement place(int position, float w, float h);

struct ActiveNotification {
  std::string text;
  s64 expiry_ns = 0;
};
// Steady-clock nanoseconds; tests replace the clock.
void set_clock(std::function<s64()> clock);
const std::vector<ActiveNotification>& active_notifications();
void clear_notifications_for_test();
}  // namespace ks::overlay
