// Headless Dear ImGui for menu and overlay tests: a context over an atlas built from the UI
// font, frames with injected time and input, item rectangles recorded by label, clicks, a
// fake renderer that counts flushes and font resets, a fake texture maker and a recording
// play_sound.
#pragma once
#include <imgui.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/types.h"

namespace ks::test {
class ImGuiHarness {
 public:
  ImGuiHarness(int width, int height);
  ~ImGuiHarness();
  // One frame: pending fonts, the menu's input, NewFrame, the body, Render. The first call
  // of a harness runs extra frames until the fonts the body asks for exist.
  void frame(const std::function<void()>& body, float dt = 1.0f / 60.0f);
  // Records the last item's rectangle under `label` (call right after the widget).
  void mark(const std::string& label);
  ImVec2 centre(const std::string& label) const;
  // The recorded rectangle: its top-left and bottom-right corners.
  std::pair<ImVec2, ImVec2> rect(const std::string& label) const { return rects_.at(label); }
  bool has(const std::string& label) const { return rects_.count(label) != 0; }
  // Moves the mouse there, presses and releases over two frames of `body`.
  void click(const std::string& label, const std::function<void()>& body);
  void move_mouse(ImVec2 p);

  int flushes_waiting = 0;
  int font_resets = 0;
  int textures_made = 0;
  std::vector<std::vector<u8>> texture_pixels;

 private:
  ImFontAtlas* atlas_;
  ImGuiContext* context_;
  std::map<std::string, std::pair<ImVec2, ImVec2>> rects_;
};

// The ids play_sound received since the last call (the device stays closed).
std::vector<u32> take_sounds();
}  // namespace ks::test
