#include "platform/input_names.h"

#include <SDL.h>

#include <string_view>
#include <utility>

namespace ks::platform {
std::string scancode_name(u32 scancode) {
  if (scancode >= SDL_NUM_SCANCODES) return {};
  const char* name = SDL_GetScancodeName(SDL_Scancode(scancode));
  return name ? name : "";
}

u32 scancode_from_name(const std::string& name) {
  if (name.empty()) return 0;
  return u32(SDL_GetScancodeFromName(name.c_str()));
}

s32 keycode_from_name(const std::string& name) {
  if (name.empty()) return 0;
  const SDL_Keycode k = SDL_GetKeyFromName(name.c_str());
  return k == SDLK_UNKNOWN ? 0 : s32(k);
}

std::string gamepad_button_name(int button) {
  if (button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return {};
  const char* name = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(button));
  return name ? name : "";
}

std::string gamepad_axis_name(int axis) {
  if (axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return {};
  const char* name = SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(axis));
  return name ? name : "";
}

int gamepad_button_from_name(const std::string& name) {
  if (name.empty()) return -1;
  static constexpr std::pair<std::string_view, const char*> kFaces[] = {
      {"south", "a"}, {"east", "b"}, {"west", "x"}, {"north", "y"}};
  for (const auto& [sdl3, sdl2] : kFaces)
    if (name == sdl3) return int(SDL_GameControllerGetButtonFromString(sdl2));
  return int(SDL_GameControllerGetButtonFromString(name.c_str()));
}

int gamepad_axis_from_name(const std::string& name) {
  if (name.empty()) return -1;
  return int(SDL_GameControllerGetAxisFromString(name.c_str()));
}
}  // namespace ks::platform
