// A data folder for the tweak passes: every custom symbol they look up (invented addresses)
// and every patch-diff file they may apply, each holding an empty "Data" mapping.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tweaks/world_tweaks.h"

namespace tweaks_test {
inline const std::vector<std::string>& tweakSymbols() {
  static const std::vector<std::string> names = {
      "target_type_preference", "camera_preference", "first_person_camera_preference", "gyroscope_preference",
      "ui_display_preference", "spin_technique_item_func", "starting_quarter_hearts", "starting_magic",
      "custom_damage_multiplier", "home_island_pig_color", "should_start_in_default_outfit", "skip_rematch_bosses",
      "swordless", "progressive_magic_always_double", "open_first_dungeon", "starting_gear",
      "item_163_statue_item_get_func", "item_164_statue_item_get_func", "item_165_statue_item_get_func",
      "item_166_statue_item_get_func", "item_167_statue_item_get_func"};
  return names;
}

inline const std::vector<std::string>& tweakPatchFiles() {
  static const std::vector<std::string> names = {
      "custom_funcs", "custom_actors", "make_game_nonlinear", "make_all_figurines_obtainable", "remove_cutscenes",
      "flexible_entrances", "flexible_hint_locations", "flexible_item_locations", "fix_vanilla_bugs",
      "misc_rando_features", "switch_dungeon_flag", "switch_op", "b_button_skips_text", "quiet_fast_sail", "fix_rng",
      "performance", "classic_features", "reveal_sea_chart", "invert_sea_compass_x_axis", "swordless",
      "remove_music", "entrance_rando_features", "house_door_fix", "remove_low_health_effects",
      "make_items_progressive", "field_items"};
  return names;
}

// Symbols in list order at 0x10100000 + 4 * position, leaving out the one named skip.
inline void writeTweakData(const std::filesystem::path& folder, const std::string& skip = "") {
  std::string symbols;
  for (size_t i = 0; i < tweakSymbols().size(); ++i) {
    if (tweakSymbols()[i] == skip) continue;
    symbols += tweakSymbols()[i] + ": " + std::to_string(0x10100000u + 4u * i) + "\n";
  }
  ks::test::write_text(folder / "data/asm/custom_symbols.yaml", symbols);
  for (const std::string& name : tweakPatchFiles())
    ks::test::write_text(folder / ("data/asm/patch_diffs/" + name + "_diff.yaml"), "Data: {}\n");
}

// Invented stage and area names of the game changes after the item writers.
inline WorldTweakNames inventedWorldTweakNames() {
  WorldTweakNames n;
  n.dungeonStages = {"Qfirst", "Qsecond", "Qtower", "Qhold", "Qfifth", "Qsixth", "Qfinal"};
  n.auctionStage = "Qaucti";
  n.pondStage = "Qpond";
  n.warpStages = {"Qwarp11", "Qwp12a", "Qw13a", "Qwarp21", "Qw22a", "Qw23"};
  n.pondPassageFrom = "Behind The Statues";
  n.pondPassageTo = "First Hall";
  return n;
}
}  // namespace tweaks_test
