#include "platform/message_box.h"

#include <SDL.h>

#include <cstdlib>
#include <string>

namespace ks::platform {
void show_error_box(std::string_view title, std::string_view text) {
  // Without a display SDL would fail anyway; checking first avoids loading video drivers.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return;
  std::string t(title), m(text);
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, t.c_str(), m.c_str(), nullptr);
}
}  // namespace ks::platform
