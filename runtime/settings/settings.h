// The runtime's one record of user settings, grouped the way the settings file's keys are
// ("video.vsync" is Settings::video.vsync), and the process's live and as-loaded records.
// Readers copy the live record under the mutex and work on the copy; values read every
// frame come from the published copies of apply_settings.h instead.
#pragma once
#include <array>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "base/types.h"
#include "settings/input_binding.h"

namespace ks {
namespace settings {
// The public online-play server; the menu treats the setting as "public" exactly when equal.
inline constexpr std::string_view kDefaultServer = "wss://mp.example.net/relay";
}  // namespace settings

struct Settings {
  struct Graphics {
    bool fxaa = false;
    bool wait_for_shaders = true;
    s32 sharpening = 0;      // percent, 0 off
    s32 anisotropy = 0;      // 0 as the game sets it, else the maximum anisotropy
    s32 texture_filter = 0;  // 0 as the game sets it, 1 trilinear, 2 nearest
    s32 upscale_filter = 1;  // 0 bilinear, 1 bicubic, 2 Hermite, 3 nearest
    s32 downscale_filter = 0;
    bool operator==(const Graphics&) const = default;
  };
  struct Video {
    bool smooth_ui = false;
    bool fullscreen = false;
    s32 aspect = 0;      // 0 keep 16:9 with bars, 1 stretch
    s32 vsync = 1;       // 0 immediate, 1 FIFO, 2 mailbox
    s32 frame_rate = 1;  // 0 for 30, 1 for 60; only fills a negative fps
    s32 fps = -1;        // 30 the game's own, 0 the display's refresh rate
    f32 brightness = 0.0f;
    f32 contrast = 1.0f;
    f32 saturation = 1.0f;
    f32 gamma = 1.0f;
    s32 overlay_position = 0;  // 0 off, 1-6 top left .. bottom right
    bool overlay_fps = true;
    bool overlay_drawcalls = false;
    bool overlay_cpu = false;
    bool overlay_ram = false;
    bool overlay_vram = false;
    bool gamepad_overlay = false;
    bool operator==(const Video&) const = default;
  };
  struct Input {
    f32 deadzone = 0.12f;
    bool invert_camera_x = false;
    bool invert_camera_y = false;
    bool operator==(const Input&) const = default;
  };
  struct Audio {
    s32 volume = 100;
    bool mute_in_background = false;
    bool operator==(const Audio&) const = default;
  };
  struct Game {
    s32 field_of_view = 60;
    bool pause_in_background = false;
    bool discord_presence = true;
    bool screenshot_key = true;
    bool operator==(const Game&) const = default;
  };
  struct Menu {
    f32 scale = 1.0f;
    bool styled = false;
    bool operator==(const Menu&) const = default;
  };
  struct Folders {
    std::string game;  // UTF-8
    bool operator==(const Folders&) const = default;
  };
  struct Randomizer {
    bool enabled = false;
    u32 seed = 1;
    std::string seed_text;
    bool operator==(const Randomizer&) const = default;
  };
  struct Multiplayer {
    std::string server{settings::kDefaultServer};
    std::string room = "PUBLIC";
    std::string name = "Pell";
    bool auto_connect = false;
    bool show_names = true;
    bool share_items = true;
    bool share_story = true;
    bool share_enemies = true;
    bool share_cutscenes = true;
    s32 chat_seconds = 12;
    bool operator==(const Multiplayer&) const = default;
  };

  Graphics graphics;
  Video video;
  Input input;
  Audio audio;
  Game game;
  Menu menu;
  Folders paths;
  Randomizer randomizer;
  Multiplayer multiplayer;
  // In action order; unbound until reset_bindings.
  std::array<input::Binding, input::kActionCount> bindings{};
  // Graphic-pack entries under their whole file key ("pack[<name>].enabled", ...).
  std::map<std::string, std::string> packs;
  std::map<std::string, bool> cheats;
  std::map<std::string, bool> mods;
  std::map<std::string, std::string> rando_options;

  bool operator==(const Settings&) const = default;

  void reset_bindings();
  // The pack accessors take no lock: use them on a copy or under settings::mutex.
  bool pack_enabled(std::string_view pack) const;
  void set_pack_enabled(std::string_view pack, bool enabled);
  std::string pack_preset(std::string_view pack, std::string_view category) const;
  void set_pack_preset(std::string_view pack, std::string_view category, std::string_view value);
};

namespace settings {
std::mutex& mutex();
// Every access to these two holds mutex().
Settings& live();
Settings& startup();

Settings make_defaults();
// Brings the numbers of a record read from the file into their ranges.
void normalize(Settings& s);
// True when a change of the live record only takes effect after a restart.
bool restart_needed();
}  // namespace settings
}  // namespace ks
