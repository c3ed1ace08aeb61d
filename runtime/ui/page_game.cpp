// The "Enhancements" page: game conveniences, graphic packs, mods, cheats and the menu's look;
// and the installation of every page into the window's table.
#include <filesystem>

#include <imgui.h>

#include <fmt/format.h>

#include "core/paths.h"
#include "mods/cheats.h"
#include "mods/graphic_packs.h"
#include "mods/mods.h"
#include "platform/utf8_path.h"
#include "settings/settings.h"
#include "ui/menu_input.h"
#include "ui/menu_pages.h"
#include "ui/menu_window.h"
#include "ui/widgets.h"

namespace ks::menu {
namespace {
// Puts the second part of the pack's path before its name as a group: a path "A/Graphics/Shadows"
// with the name "Soft" gives "Graphics: Soft". A path without a slash, or with nothing after the
// first one, gives the name alone.
std::string pack_label(const graphic_packs::PackInfo& p) {
  std::string rest = p.path;
  if (auto slash = rest.find('/'); slash != std::string::npos) rest = rest.substr(slash + 1);
  if (auto slash = rest.find('/'); slash != std::string::npos) rest = rest.substr(0, slash);
  if (!rest.empty() && rest != p.path) return rest + ": " + p.name;
  return p.name;
}

void pack_list(Settings& s, bool& changed) {
  const auto& packs = graphic_packs::all_packs();
  const graphic_packs::PackInfo* res = graphic_packs::resolution_pack();
  // The resolution pack is not listed here, so a collection holding nothing else also counts as
  // empty and gets the hint.
  if (packs.empty() || (packs.size() == 1 && &packs.front() == res)) {
    ImGui::TextWrapped(
        "No Starfold HD graphic packs found. They come with the community graphic-pack collection; Kestrel uses "
        "the ones in your companion folder, or in %s.",
        platform::path_utf8(app_data_dir() / "graphicPacks").c_str());
  }
  for (const auto& p : packs) {
    // Compares addresses, not paths, so resolution_pack() has to point into the list that
    // all_packs() returns. That pack has its own control on the Graphics page.
    if (&p == res) continue;
    // Two packs can have the same label, so the path keeps their widget IDs apart, and those of
    // their preset combos. Each pass has to reach the matching PopID.
    ImGui::PushID(p.path.c_str());
    const std::string label = pack_label(p);
    bool enabled = s.pack_enabled(p.path);
    const bool code = p.unsupported_patch_count != 0;
    if (code) ImGui::BeginDisabled(true);
    if (checkbox(label.c_str(), &enabled)) {
      s.set_pack_enabled(p.path, enabled);
      changed = true;
    }
    if (code)
      help_marker(
          "This pack patches the game's code. Kestrel runs the game as compiled native code, so code patches can't "
          "be applied.");
    else if (!p.description.empty())
      help_marker(p.description.c_str());
    if (code) ImGui::EndDisabled();
    // enabled comes from the settings and can be true for a pack whose box is greyed out, hence
    // the second test. It also carries a click made this frame, so the presets show at once.
    if (enabled && !code) {
      ImGui::Indent();
      for (const auto& category : p.categories) {
        std::vector<const graphic_packs::Preset*> presets;
        for (const auto& pr : p.presets)
          if (pr.category == category) presets.push_back(&pr);
        // A category with fewer than two presets leaves nothing to choose, so no combo is drawn
        // for it.
        if (presets.size() < 2) continue;
        std::string chosen = s.pack_preset(p.path, category);
        // With no stored preset the combo shows the first one marked as default, or else the first
        // of the category. This is for display only: nothing is written to the settings until the
        // user picks an entry.
        if (chosen.empty()) {
          for (const auto* pr : presets)
            if (pr->is_default) {
              chosen = pr->name;
              break;
            }
          if (chosen.empty()) chosen = presets.front()->name;
        }
        if (begin_combo(category.empty() ? "Preset" : category.c_str(), chosen.c_str())) {
          for (const auto* pr : presets) {
            if (ImGui::Selectable(pr->name.c_str(), pr->name == chosen)) {
              s.set_pack_preset(p.path, category, pr->name);
              changed = true;
            }
          }
          ImGui::EndCombo();
        }
      }
      ImGui::Unindent();
    }
    ImGui::PopID();
  }
}

void mod_list(Settings& s, bool& changed) {
  const auto& mods = mods::all_mods();
  if (mods.empty())
    ImGui::TextDisabled("No mods. Put them in %s (see the README).", platform::path_utf8(app_data_dir() / "mods").c_str());
  for (const auto& m : mods) {
    auto it = s.mods.find(m.id);
    // A mod with no entry in the settings counts as off. Looking it up with find, not with [],
    // keeps merely drawing the page from adding entries to the map.
    bool enabled = it != s.mods.end() && it->second;
    std::string label = m.name;
    if (!m.version.empty()) label += " " + m.version;
    if (!m.author.empty()) label += "  (" + m.author + ")";
    // ImGui hides what follows "##" but uses it for the widget's ID, so two mods with the same
    // name and version stay separate. Name "Hats", version "1.2" and id "hats" show as "Hats 1.2".
    label += "##mod" + m.id;
    if (checkbox(label.c_str(), &enabled)) {
      s.mods[m.id] = enabled;
      changed = true;
    }
    std::string help = (m.description.empty() ? m.id : m.description) + "\n";
    if (m.has_content) help += "Replaces game content (from the next area you enter). ";
    if (m.has_plugin) help += "Has a plugin: turning it off pauses it, but changes it already made stay until you restart.";
    help_marker(help.c_str());
  }
}

void cheat_list(Settings& s, bool& changed) {
  const auto& cheats = cheats::all_sources();
  if (cheats.empty()) ImGui::TextDisabled("No cheats.");
  for (const auto& c : cheats) {
    auto it = s.cheats.find(c.name);
    // The switch is stored under the cheat's name, so a renamed cheat has no entry and shows as
    // off.
    bool enabled = it != s.cheats.end() && it->second;
    if (checkbox(c.name.c_str(), &enabled)) {
      s.cheats[c.name] = enabled;
      changed = true;
    }
    const std::string help = c.description.empty() ? c.source : c.description + "\n(" + c.source + ")";
    help_marker(help.c_str());
  }
  ImGui::TextDisabled("Your own cheats: %s (format in the README).",
                      platform::path_utf8(app_data_dir() / "cheats" / "*.txt").c_str());
}
}  // namespace

void game_tab(Settings& s, bool& changed) {
  section_header("Game");
  changed |= checkbox("Pause while in the background", &s.game.pause_in_background);
  help_marker("The game stops while another window has the focus.");
  changed |= checkbox("F12 takes a screenshot", &s.game.screenshot_key);
  // With the system's own separator, as the toasts name the folder.
  help_marker(std::filesystem::path::preferred_separator == '\\' ? "Saved as PNG in your Pictures\\Kestrel folder."
                                                                  : "Saved as PNG in your Pictures/Kestrel folder.");
  changed |= checkbox("Discord status", &s.game.discord_presence);
  help_marker("Shows where you are and your co-op room on your Discord profile.");
  section_header("Graphic packs");
  // The three lists edit the same settings object as the checkboxes and raise the same flag, so
  // one change anywhere on the page is enough to report it.
  pack_list(s, changed);
  section_header("Mods");
  mod_list(s, changed);
  section_header("Cheats");
  cheat_list(s, changed);
  section_header("Menu");
  changed |= checkbox("Styled menu", &s.menu.styled);
  help_marker("Draws this menu with the game's own windows, buttons and colors instead of plain controls.");
  changed |= slider_float("Menu size", &s.menu.scale, 0.75f, 2.0f, "%.2fx");
}

// The index ties each page to its label in kTabLabels, so the two orders have to move together: 3
// is "Audio" with volume_tab, and 4 is "Enhancements" with game_tab. Until this has run, the
// entries set here, the title button and the capture handler are not connected to these functions.
void install_pages() {
  pages[0] = &rendering_tab;
  pages[1] = &display_tab;
  pages[2] = &controller_tab;
  pages[3] = &volume_tab;
  pages[4] = &game_tab;
  pages[5] = &multiplayer_tab;
  pages[6] = &randomizer_tab;
  title_button = &draw_title_button;
  set_capture_handler(&capture_event);
}
}  // namespace ks::menu
