// A small native window drawn with Dear ImGui, for the setup and build screens that run
// before the game window and the renderer exist. SDL2 with its 2-D renderer stands in for
// Win32 and Direct3D 11 (the software renderer stands where the WARP device would).
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace ks::platform {
struct UiWindow;

// Creates the window hidden, centres it, creates the renderer and the ImGui back ends for
// the current ImGui context, then shows it. Null on failure. `scale` receives DPI / 96.
UiWindow* ui_window_create(const char* title, int logical_width, int logical_height, float* scale);
void ui_window_destroy(UiWindow* w);
// Why the last ui_window_create could not reach a display (no display, or SDL's video
// failed to start); empty when it could.
std::string ui_window_no_display();

struct UiEvents {
  bool close_requested = false;
  bool minimized = false;
  std::optional<std::filesystem::path> dropped;  // the first item dropped this pass
};
// Handles every waiting event (feeding ImGui) and reports what the screen must act on.
void ui_window_poll(UiWindow* w, UiEvents& events);
void ui_window_new_frame(UiWindow* w);
// Renders the ImGui draw data and presents, unless minimised.
void ui_window_present(UiWindow* w, bool minimized);

// A font file for the window's text, or empty when none is known (system stand-in for
// Segoe UI).
std::filesystem::path ui_font_file();

// Tests only: queue a dropped path or an Enter key press as if the user had done it.
void ui_window_push_drop(UiWindow* w, const std::filesystem::path& p);
void ui_window_push_enter(UiWindow* w);
}  // namespace ks::platform
