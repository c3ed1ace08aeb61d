// The settings window's seven pages, the binding capture and the title-screen multiplayer
// button. GPU thread, inside the menu's ImGui frame; each page edits the window's copy.
#pragma once
#include <string>
#include <vector>

#include "base/types.h"
#include "platform/sdl.h"

namespace ks {
struct Settings;
}
namespace ks::graphic_packs {
struct PackInfo;
}

namespace ks::menu {
// Fills the window's page table, the title button and the capture handler.
void install_pages();

// The controller readings the "Input" page shows, which come from the shell's input; the
// start-up fills them, and an unset entry reads as released or as no controller.
struct InputReadings {
  f32 (*binding_value)(u32 action) = nullptr;
  std::string (*gamepad_name)() = nullptr;
};
InputReadings& input_readings();

void rendering_tab(Settings& s, bool& changed);
void display_tab(Settings& s, bool& changed);
void controller_tab(Settings& s, bool& changed);
void volume_tab(Settings& s, bool& changed);
void game_tab(Settings& s, bool& changed);
void multiplayer_tab(Settings& s, bool& changed);
void randomizer_tab(Settings& s, bool& changed);
void resolution_choice(Settings& s, bool& changed);

// Anisotropy: the combo index of a stored value, and the value of an index.
int anisotropy_index(s32 stored);
s32 anisotropy_value(int index);
// Frame rate: the combo index of a stored video.fps (unlisted values show "60 fps").
int frame_rate_index(s32 fps);
extern const s32 kFrameRates[11];
// The resolution pack's choices: its first category's presets and "Match window".
struct ResolutionChoices {
  std::string category, fallback, current;
  std::vector<std::string> list;
};
ResolutionChoices resolution_choices(const graphic_packs::PackInfo& pack, const Settings& s);
// Stores a choice: the pack is on unless the choice is the default preset.
void choose_resolution(Settings& s, const graphic_packs::PackInfo& pack, const ResolutionChoices& c,
                       const std::string& name);

// Binding capture: one queued event while a capture runs.
void capture_event(const platform::sdl::Event& e);
inline constexpr double kCaptureSeconds = 6.0;
extern double capture_start;
// "keyboard" or "controller" column: the other actions with the same code, joined by ", ".
std::string binding_conflicts(const Settings& s, int action, bool keyboard);
void log_binding(const std::string& column, const std::string& action, const std::string& text);
struct BindingGroup {
  const char* title;
  std::vector<int> actions;
};
extern const BindingGroup binding_groups[5];

// Multiplayer.
std::string random_room_code();
std::string game_label(const std::string& world_text);
void draw_title_button();
// Whether the title button is drawn for this stage name (8 guest bytes) and frame.
bool title_button_wanted(const char* stage, u32 frame, bool menu_open);
// Tests: forget that the button was logged.
void reset_title_button_for_test();

// Randomizer.
struct RandoOption {
  const char* key;
  const char* label;
  char kind;  // 'b' switch, 'i' integer, else a choice
  const char* default_text;
  std::vector<const char*> choices;
  s32 min = 0, max = 0;
  const char* help = nullptr;
};
struct OptionTable {
  const char* title;
  const RandoOption* options;
  std::size_t count;
  int columns;
};
extern const OptionTable option_tables[5];
std::string rando_option_value(const Settings& s, const RandoOption& o);
bool draw_rando_option(Settings& s, const RandoOption& o);
bool draw_option_group(Settings& s, const char* title, const RandoOption* options, std::size_t count, int columns);
std::string random_seed_name();
bool text_field(const char* label, std::string& value, std::size_t max_bytes, float width);
}  // namespace ks::menu
