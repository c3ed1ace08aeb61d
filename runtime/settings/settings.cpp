/*
 * Keeps two settings records behind one mutex, the live one that changes and the startup one it is
 * compared with, and offers lookups into the graphic-pack entries by their file key. Loading
 * starts from the defaults, overlays the file's values, normalizes the result and copies it to
 * startup. The restart check then reports where live has moved away from that copy.
 */
#include "settings/settings.h"

#include <algorithm>

namespace ks {
namespace {
struct Store {
  std::mutex mutex;
  Settings live;
  Settings startup;
};

// Never destroyed: detached threads may still copy settings while the process ends.
Store& store() {
  static Store* s = new Store;
  return *s;
}
// Makes the store during static initialization instead of at the first call.
[[maybe_unused]] Store& g_init = store();

std::string enabled_key(std::string_view pack) {
  return "pack[" + std::string(pack) + "].enabled";
}

std::string preset_key(std::string_view pack, std::string_view category) {
  return "pack[" + std::string(pack) + "].preset[" + std::string(category) + "]";
}

// Entries of packs whose name ends in /Graphics/Resolution: they change the render size,
// which is only set up at start.
std::string resolution_signature(const Settings& s) {
  // The map iterates in key order, so equal entries give equal signatures whatever order they were
  // added in.
  std::string sig;
  for (const auto& [key, value] : s.packs) {
    // 21 is the length of the searched text. Its closing bracket ends the pack name, so a name
    // that merely continues after "Resolution" does not match.
    if (key.size() >= 21 && key.find("/Graphics/Resolution]") != std::string::npos) {
      sig += key + "=" + value + ";";
    }
  }
  return sig;
}

template <typename T>
void clamp_to(T& v, T lo, T hi) {
  // An infinity from the file lands on a bound. A NaN would pass through, as its comparisons are
  // false; parse_f32 turns it into 0 beforehand.
  v = std::clamp(v, lo, hi);
}
}  // namespace

void Settings::reset_bindings() { bindings = input::default_bindings; }

bool Settings::pack_enabled(std::string_view pack) const {
  auto it = packs.find(enabled_key(pack));
  // Only the exact text "true" enables a pack; a missing entry or "1" reads as disabled.
  return it != packs.end() && it->second == "true";
}

void Settings::set_pack_enabled(std::string_view pack, bool enabled) {
  packs[enabled_key(pack)] = enabled ? "true" : "false";
}

std::string Settings::pack_preset(std::string_view pack, std::string_view category) const {
  auto it = packs.find(preset_key(pack, category));
  // A missing entry and one stored empty look the same to the caller.
  return it != packs.end() ? it->second : std::string();
}

void Settings::set_pack_preset(std::string_view pack, std::string_view category,
                               std::string_view value) {
  packs[preset_key(pack, category)] = std::string(value);
}

namespace settings {
std::mutex& mutex() { return store().mutex; }
Settings& live() { return store().live; }
Settings& startup() { return store().startup; }

Settings make_defaults() {
  Settings s;
  s.reset_bindings();
  return s;
}

void normalize(Settings& s) {
  clamp_to(s.graphics.sharpening, 0, 100);
  clamp_to(s.graphics.texture_filter, 0, 2);
  clamp_to(s.graphics.upscale_filter, 0, 3);
  clamp_to(s.graphics.downscale_filter, 0, 3);
  s.video.aspect = s.video.aspect > 0 ? 1 : 0;
  clamp_to(s.video.vsync, 0, 2);
  // A negative fps takes the old two-way frame-rate choice.
  s32& fps = s.video.fps;
  // The default -1 with frame_rate 1 becomes 60. Zero matches neither branch and stays, since it
  // means the display's refresh rate; 10 becomes 30 and 500 becomes 360.
  if (fps < 0) {
    fps = s.video.frame_rate > 0 ? 60 : 30;
  } else if (fps > 0) {
    clamp_to(fps, 30, 360);
  }
  s.video.frame_rate = s.video.frame_rate > 0 ? 1 : 0;
  clamp_to(s.video.brightness, -0.5f, 0.5f);
  clamp_to(s.video.contrast, 0.5f, 1.5f);
  clamp_to(s.video.saturation, 0.0f, 2.0f);
  clamp_to(s.video.gamma, 0.5f, 2.0f);
  clamp_to(s.video.overlay_position, 0, 6);
  clamp_to(s.input.deadzone, 0.0f, 0.9f);
  clamp_to(s.audio.volume, 0, 100);
  clamp_to(s.game.field_of_view, 40, 100);
  clamp_to(s.menu.scale, 0.75f, 2.0f);
  clamp_to(s.multiplayer.chat_seconds, 3, 60);
}

bool restart_needed() {
  // The mutex is not recursive, so a caller must not already hold it.
  std::lock_guard lock(mutex());
  const Settings& a = live();
  const Settings& b = startup();
  if (a.randomizer.enabled != b.randomizer.enabled) return true;
  return resolution_signature(a) != resolution_signature(b);
}
}  // namespace settings
}  // namespace ks
