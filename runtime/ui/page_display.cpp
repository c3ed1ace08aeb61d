// The "Graphics", "Video" and "Audio" pages.
#include <fmt/format.h>
#include <imgui.h>

#include <iterator>
#include <string>
#include <vector>

#include "core/paths.h"
#include "mods/graphic_packs.h"
#include "platform/utf8_path.h"
#include "settings/settings.h"
#include "ui/menu_pages.h"
#include "ui/widgets.h"

namespace ks::menu {
// Paired by index with kFrameRateItems, so both need the same order and length. The last entry, 0,
// is the stored value for "Match the display".
const s32 kFrameRates[11] = {30, 60, 75, 90, 100, 120, 144, 165, 180, 240, 0};

namespace {
const char* const kAniso[] = {"As the game sets it", "2x", "4x", "8x", "16x"};
const char* const kTexFilter[] = {"As the game sets it", "Smooth (trilinear)", "Sharp pixels (nearest)"};
const char* const kScaleFilter[] = {"Bilinear", "Bicubic", "Hermite", "Nearest neighbor"};
const char* const kAspect[] = {"16:9 (keep aspect ratio)", "Stretch to window"};
const char* const kVsync[] = {"Off", "On", "Fast (mailbox, no tearing)"};
const char* const kFrameRateItems[] = {"30 fps (original)", "60 fps",  "75 fps",  "90 fps",
                                       "100 fps",           "120 fps", "144 fps", "165 fps",
                                       "180 fps",           "240 fps", "Match the display"};
// The index is the stored position, and the order agrees with the cases of place() in overlay.cpp:
// 1 is top left, 4 bottom left, 6 bottom right.
const char* const kOverlay[] = {"Off",         "Top left",      "Top center",  "Top right",
                                "Bottom left", "Bottom center", "Bottom right"};

// Edits a setting whose stored value is itself the index into items, so reordering or inserting
// strings changes what saved settings mean. The widget works on an int copy, and the setting is
// written only when the combo reports a choice.
bool combo_of(const char* label, s32& value, const char* const* items, int count) {
  int index = value;
  if (!combo(label, &index, items, items + count)) return false;
  value = index;
  return true;
}
}  // namespace

// Maps a stored level to its entry in kAniso, rounding values between the steps up: 2 gives index
// 1, 3 gives index 2 (4x), and 6 gives index 3 (8x). Anything from 9 up shows as 16x. The stored
// value itself is left alone until the user picks an entry.
int anisotropy_index(s32 v) {
  if (v == 0) return 0;
  if (v < 3) return 1;
  if (v < 5) return 2;
  if (v < 9) return 3;
  return 4;
}

// The inverse for the five entries: index 0 stays 0, and 1 to 4 give 2, 4, 8 and 16 by shifting.
s32 anisotropy_value(int index) { return index == 0 ? 0 : 1 << index; }

int frame_rate_index(s32 fps) {
  for (int i = 0; i < 11; ++i)
    if (kFrameRates[i] == fps) return i;
  // A rate that is not in the table is shown as index 1, 60 fps; the setting keeps its own value
  // until an entry is picked.
  return 1;
}

// Collects the presets of the pack's first category, or of the empty category if it lists none.
// The fallback is the first preset marked as default, or else the first in the list. The current
// name is the stored preset only while the pack is enabled; a disabled pack, or an enabled one
// with no stored preset, shows the fallback.
ResolutionChoices resolution_choices(const graphic_packs::PackInfo& pack, const Settings& s) {
  ResolutionChoices c;
  c.category = pack.categories.empty() ? std::string() : pack.categories.front();
  for (const auto& p : pack.presets) {
    if (p.category != c.category) continue;
    c.list.push_back(p.name);
    if (p.is_default && c.fallback.empty()) c.fallback = p.name;
  }
  if (c.fallback.empty() && !c.list.empty()) c.fallback = c.list.front();
  // Added after the fallback is settled, so a pack without presets does not get this entry as its
  // fallback.
  c.list.push_back("Match window");
  c.current = s.pack_enabled(pack.path) ? s.pack_preset(pack.path, c.category) : c.fallback;
  if (c.current.empty()) c.current = c.fallback;
  return c;
}

// Picking the fallback turns the pack off, and any other name turns it on. The name is stored in
// both cases, and resolution_choices reads a disabled pack as the fallback, so the combo shows
// what was picked either way.
void choose_resolution(Settings& s, const graphic_packs::PackInfo& pack, const ResolutionChoices& c,
                       const std::string& name) {
  s.set_pack_enabled(pack.path, name != c.fallback);
  s.set_pack_preset(pack.path, c.category, name);
}

void resolution_choice(Settings& s, bool& changed) {
  const graphic_packs::PackInfo* pack = graphic_packs::resolution_pack();
  if (!pack) {
    ImGui::BeginDisabled(true);
    static const char* const native[] = {"1920x1080 (native)"};
    int index = 0;
    combo("Internal resolution", &index, native, native + 1);
    ImGui::EndDisabled();
    // Formatted once, on the first draw without the pack, and reused in later frames; the folder
    // named in it does not follow a later change.
    static const std::string text = fmt::format(
        "Other resolutions use the community Starfold HD Resolution graphic pack, which wasn't found. Install the "
        "community graphic packs, or put the pack in {}.",
        platform::path_utf8(app_data_dir() / "graphicPacks"));
    help_marker(text.c_str());
    return;
  }
  const ResolutionChoices c = resolution_choices(*pack, s);
  if (begin_combo("Internal resolution", c.current.c_str())) {
    for (const auto& name : c.list) {
      // Preset names that begin with four dashes act as headings within the list: they are drawn
      // as plain disabled text and can't be chosen.
      if (name.size() > 3 && name.compare(0, 4, "----") == 0) {
        ImGui::TextDisabled("%s", name.c_str());
        continue;
      }
      if (ImGui::Selectable(name.c_str(), name == c.current)) {
        choose_resolution(s, *pack, c, name);
        changed = true;
      }
    }
    ImGui::EndCombo();
  }
  help_marker(
      "The resolution the game renders at (from the community Resolution graphic pack). Higher values look sharper "
      "and smooth edges like supersampling; Match window renders at your window's size. Applies after restart.");
}

void rendering_tab(Settings& s, bool& changed) {
  section_header("Rendering");
  resolution_choice(s, changed);
  ImGui::BeginDisabled(true);
  static const char* const msaa[] = {"Not available"};
  int msaa_index = 0;
  combo("MSAA", &msaa_index, msaa, msaa + 1);
  ImGui::EndDisabled();
  help_marker(
      "The game's renderer draws to its own buffers, so hardware MSAA can't be applied. Use a higher internal "
      "resolution or FXAA.");
  // The |= form calls the widget in every case and keeps an earlier true. Writing changed ||
  // checkbox(...) would skip drawing the widget once something above it had changed.
  changed |= checkbox("FXAA", &s.graphics.fxaa);
  changed |= checkbox("Wait for new shaders", &s.graphics.wait_for_shaders);
  help_marker(
      "The first time something is drawn, its shaders are built for your GPU. On: the game pauses briefly until "
      "they're ready, so nothing pops in. Off: no pauses, but new objects can appear a moment late. Either way it "
      "only happens once.");
  // The format depends on the value: 0 is drawn as the word "Off", since that format has no number
  // in it, and 35 as "35%".
  changed |= slider_int("Sharpening", &s.graphics.sharpening, 0, 100, s.graphics.sharpening ? "%d%%" : "Off");
  section_header("Textures");
  int aniso = anisotropy_index(s.graphics.anisotropy);
  if (combo("Anisotropic filtering", &aniso, kAniso, kAniso + 5)) {
    s.graphics.anisotropy = anisotropy_value(aniso);
    changed = true;
  }
  changed |= combo_of("Texture filtering", s.graphics.texture_filter, kTexFilter, 3);
  section_header("Scaling to the window");
  changed |= combo_of("Upscale filter", s.graphics.upscale_filter, kScaleFilter, 4);
  changed |= combo_of("Downscale filter", s.graphics.downscale_filter, kScaleFilter, 4);
}

void display_tab(Settings& s, bool& changed) {
  section_header("Display");
  changed |= checkbox("Fullscreen  (F11, Alt+Enter)", &s.video.fullscreen);
  changed |= combo_of("Aspect ratio", s.video.aspect, kAspect, 2);
  changed |= combo_of("V-Sync", s.video.vsync, kVsync, 3);
  const int shown = frame_rate_index(s.video.fps);
  if (begin_combo("Frame rate", kFrameRateItems[shown])) {
    for (int i = 0; i < 11; ++i) {
      if (ImGui::Selectable(kFrameRateItems[i], i == shown)) {
        s.video.fps = kFrameRates[i];
        changed = true;
      }
    }
    ImGui::EndCombo();
  }
  help_marker(
      "The game's logic stays at 30 ticks per second (so it plays the same); every frame in between is "
      "interpolated. Pick your monitor's refresh rate with V-Sync on.");
  changed |= checkbox("Smooth menus and HUD (experimental)", &s.video.smooth_ui);
  help_marker(
      "Animates menus and the HUD at your full frame rate instead of the game's 30. Some HUD pieces can briefly "
      "jump or overlap at very high frame rates.");
  changed |= slider_int("Field of view", &s.game.field_of_view, 40, 100,
                        s.game.field_of_view == 60 ? "60 (original)" : "%d");
  help_marker("The camera's vertical angle of view in degrees. Wider shows more around Pell; the game's own is 60.");
  section_header("Color");
  changed |= slider_float("Brightness", &s.video.brightness, -0.5f, 0.5f, "%+.2f");
  changed |= slider_float("Contrast", &s.video.contrast, 0.5f, 1.5f, "%.2f");
  changed |= slider_float("Saturation", &s.video.saturation, 0.0f, 2.0f, "%.2f");
  changed |= slider_float("Gamma", &s.video.gamma, 0.5f, 2.0f, "%.2f");
  if (button("Reset color", ImVec2(0, 0))) {
    // The button reports only the click, so the four values and the flag are set by hand.
    // Brightness is neutral at 0, the other three at 1.
    s.video.brightness = 0;
    s.video.contrast = s.video.saturation = s.video.gamma = 1;
    changed = true;
  }
  section_header("Overlays");
  changed |= combo_of("Performance overlay", s.video.overlay_position, kOverlay, 7);
  // Tests the value the combo above may just have written, so the boxes appear or vanish in the
  // same frame. Hiding them leaves their settings as they were.
  if (s.video.overlay_position != 0) {
    ImGui::Indent();
    changed |= checkbox("FPS and frame time", &s.video.overlay_fps);
    changed |= checkbox("Draw calls", &s.video.overlay_drawcalls);
    changed |= checkbox("CPU usage", &s.video.overlay_cpu);
    changed |= checkbox("RAM", &s.video.overlay_ram);
    changed |= checkbox("VRAM", &s.video.overlay_vram);
    ImGui::Unindent();
  }
  changed |= checkbox("GamePad screen overlay  (F2)", &s.video.gamepad_overlay);
}

void volume_tab(Settings& s, bool& changed) {
  section_header("Volume");
  changed |= slider_int("Master volume", &s.audio.volume, 0, 100, "%d%%");
  changed |= checkbox("Mute while in the background", &s.audio.mute_in_background);
  help_marker("Silent while another window has the focus.");
}
}  // namespace ks::menu
