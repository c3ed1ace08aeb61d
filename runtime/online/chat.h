// The chat input (a box opened with Enter in the game window) and the chat box drawn over the
// game. The history and the outgoing queue are the connection's (online/mp.h).
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"
#include "platform/sdl.h"

namespace ks::mp {
bool chat_box_open();
// The main loop's hook for every event while the settings menu is closed.
void handle_chat_event(const platform::sdl::Event& e);
// multiplayer.chat_seconds, read on every call.
f64 chat_seconds();
// Draws the box on ImGui's foreground draw list; GPU thread, inside the ImGui frame.
void draw_chat_box();

// What the box draws, in order: the layout without ImGui, so it can be checked by number.
struct ChatShape {
  enum Kind { rect, label } kind = rect;
  f32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // rect corners, or the text's position in x0, y0
  u32 colour = 0;                      // ImGui's packed form, alpha in the top byte
  f32 rounding = 0;                    // rect corner radius
  f32 size = 0;                        // text size
  std::string text;
};
using TextWidth = std::function<f32(std::string_view text, f32 size)>;
std::vector<ChatShape> chat_box_shapes(f32 display_height, f64 now, const TextWidth& width);

// Tests: the typed text, and the box closed with nothing typed.
std::string chat_input_text();
void reset_chat_input();
}  // namespace ks::mp
