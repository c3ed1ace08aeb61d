/*
 * Runs the tweaks of a run in a fixed order, as two passes that share the global session and the
 * custom symbols. The first depends on the settings: it loads the symbols, applies the code
 * patches, queues the main module's edits and then goes through the single tweaks. The second
 * depends on the generated world and starts by finding the island where a new game begins. In
 * both, a checked call ends the pass at its first failure, while a call cast to void lets it go
 * on.
 */
#include "tweaks/tweak_drivers.h"

#include "command/RandoSession.h"
#include "logic/area.hpp"
#include "logic/entrance.hpp"
#include "logic/islands.hpp"
#include "logic/world.hpp"
#include "seedgen/global_config.h"
#include "tweaks/code_edits.h"
#include "tweaks/custom_symbols.h"
#include "tweaks/hint_tweaks.h"
#include "tweaks/module_tweaks.h"
#include "tweaks/patch_diff.h"
#include "tweaks/scene_tweaks.h"
#include "tweaks/screen_tweaks.h"
#include "tweaks/stage_fixes.h"
#include "tweaks/stage_tweaks.h"
#include "tweaks/world_tweaks.h"
#include "utility/paths.h"
#include "utility/string.h"

namespace {
constexpr const char* kSpawnArea = "Pell's Spawn";

// Looks at the stored byte and takes just the value 1 as on, instead of testing the bool itself.
bool isSet(bool value) { return *reinterpret_cast<const uint8_t*>(&value) == 1; }

std::string worldFileNamed(const World& world) {
  return "The logic file " + Utility::Str::quotedPath(world.worldFile);
}
}  // namespace

// The order of the calls is part of the behaviour, so a new tweak needs a deliberate place in it.
// An early return does not take back the edits queued so far; the caller has to act on the result.
TweakError apply_necessary_tweaks(const Settings& settings) {
  // Comes first because the symbol lookup for the spin item further down depends on the loaded
  // table. The error is returned unchanged after a line that marks where it was passed on.
  if (const TweakError error = loadCustomSymbols(Utility::getDataPath() / "asm/custom_symbols.yaml");
      error != TweakError::NONE) {
    LOG_PASSED_ON();
    return error;
  }
  const std::u16string seedHash = Utility::Str::toUTF16(getSeedHash());
  (void)updateCodeSize();

  // These twelve patches are applied whatever the settings are. Each name is the middle of a path:
  // "switch_op" becomes asm/patch_diffs/switch_op_diff.yaml.
  for (const char* file :
       {"custom_funcs", "custom_actors", "make_game_nonlinear", "make_all_figurines_obtainable", "remove_cutscenes",
        "flexible_entrances", "flexible_hint_locations", "flexible_item_locations", "fix_vanilla_bugs",
        "misc_rando_features", "switch_dungeon_flag", "switch_op"}) {
    PATCH_CHECKED(std::string("asm/patch_diffs/") + file + "_diff.yaml");
  }
  // The entry is kept as a reference because up to three edits go onto it, in this order: the
  // relocation clearing, the spin item and, without swords, the swordless relocations.
  auto& module = globalSession().openEntry(kMainModulePath);
  module.queueEdit(relocationClearingEdit());
  // Checked before the edit is queued, so that a symbol table without this name ends the pass here
  // with MISSING_SYMBOL and not later, when the edits run.
  if (!customSymbol("spin_technique_item_func")) {
    LOG_PATCH_FAILURE("TweakError::MISSING_SYMBOL");
    return TweakError::MISSING_SYMBOL;
  }
  module.queueEdit(spinItemEdit("spin_technique_item_func"));

  // TWEAK_CHECKED expands to a do-while block, so it is a single statement and can stand under an
  // if without braces.
  if (isSet(settings.instant_text_boxes)) TWEAK_CHECKED(make_all_text_instant());
  // Pairs each switch with its patch file, because the names do not always match: classic_mode
  // uses "classic_features" and reveal_full_sea_chart uses "reveal_sea_chart".
  const std::pair<bool, const char*> optional[] = {
      {settings.quiet_fast_sail, "quiet_fast_sail"},
      {settings.fix_rng, "fix_rng"},
      {settings.performance, "performance"},
      {settings.classic_mode, "classic_features"},
      {settings.reveal_full_sea_chart, "reveal_sea_chart"},
      {settings.invert_sea_compass_x_axis, "invert_sea_compass_x_axis"},
  };
  for (const auto& [on, file] : optional) {
    if (isSet(on)) PATCH_CHECKED(std::string("asm/patch_diffs/") + file + "_diff.yaml");
  }
  // The patch and the relocation edit belong together and depend on the same setting;
  // update_sword_mode_game_variable() below receives that setting too.
  if (isSet(settings.remove_swords)) {
    PATCH_CHECKED("asm/patch_diffs/swordless_diff.yaml");
    module.queueEdit(swordlessRelocationEdit());
  }
  if (isSet(settings.remove_music)) PATCH_CHECKED("asm/patch_diffs/remove_music_diff.yaml");
  if (isSet(settings.chest_type_matches_contents)) (void)replace_ctmc_chest_texture();
  // The two conditions are independent: the first patch covers any kind of shuffled entrance, the
  // second is added for shuffled doors.
  if (settings.shufflesAnyEntrances()) PATCH_CHECKED("asm/patch_diffs/entrance_rando_features_diff.yaml");
  if (isSet(settings.randomize_door_entrances)) PATCH_CHECKED("asm/patch_diffs/house_door_fix_diff.yaml");

  // The table's order. A failure of a (void) tweak does not end the pass: a missing game-data
  // name is logged by the tweak itself, which then edits nothing.
  (void)fix_leaf_item_model();
  // TweakError is nodiscard, so each call in this list must either be checked or be cast to void
  // to show that its failure is let pass.
  TWEAK_CHECKED(allow_all_items_to_be_field_items());
  (void)remove_shop_item_forced_uniqueness_bit();
  (void)remove_fortress_revisit_cutscenes(settings.randomize_boss_entrances);
  TWEAK_CHECKED(make_items_progressive());
  (void)add_chest_in_place_companion_gift();
  (void)add_chest_in_place_fountain_reward_cutscene();
  (void)modify_title_screen();
  TWEAK_CHECKED(update_name_and_icon());
  (void)fix_shop_item_y_offsets();
  TWEAK_CHECKED(set_starting_health(settings.starting_pohs, settings.starting_hcs));
  TWEAK_CHECKED(set_damage_multiplier(settings.damage_multiplier));
  (void)remove_companion_kidnapping();
  (void)increase_crawl_speed();
  (void)increase_grapple_animation_speed();
  (void)increase_block_move_animation();
  (void)increase_misc_animations();
  (void)disable_invisible_walls();
  TWEAK_CHECKED(update_statue_item_get_funcs());
  (void)make_statue_reward_currency_rainbow_colored();
  (void)show_seed_hash_on_title_screen(seedHash);
  (void)implement_key_bag();
  (void)add_chest_in_place_sea_spirit_cutscene();
  (void)add_chest_in_place_legendary_sword();
  (void)fix_tower_dungeon_warp_spawn();
  (void)remove_phantom_boss_req_for_reefs();
  (void)fix_stronghold_door();
  (void)fix_stone_head_bugs();
  (void)show_statues_on_quest_screen();
  TWEAK_CHECKED(apply_ingame_preferences(settings));
  (void)add_stronghold_warp_button();
  (void)fix_entrance_params();
  (void)fix_vanilla_text();
  (void)make_item_get_text_dynamic();
  (void)make_dungeon_pendants_flexible();
  (void)prevent_fairy_island_softlocks();
  (void)give_fairy_fountains_distinct_colors();
  (void)change_rock_in_volcano_island_pond();
  // Unlike the optional patches, these four are called whether the setting is on or off and
  // receive its value.
  TWEAK_CHECKED(update_skip_rematch_bosses_game_variable(settings.skip_rematch_bosses));
  TWEAK_CHECKED(update_sword_mode_game_variable(settings.remove_swords));
  TWEAK_CHECKED(update_progressive_magic_always_double_game_variable(settings.progressive_magic_always_double));
  TWEAK_CHECKED(update_open_first_dungeon_game_variable(settings.open_first_dungeon));
  TWEAK_CHECKED(update_starting_gear(settings));
  if (isSet(settings.custom_model.casual)) TWEAK_CHECKED(set_casual_clothes());
  TWEAK_CHECKED(set_pig_color(settings.pig_color));
  return TweakError::NONE;
}

// Follows the world's graph one step, from the spawn area through its first exit, and looks up the
// room by the name of the area reached. Later exits are not considered, so their order in the area
// matters.
std::optional<uint8_t> startingIsland(World& world) {
  Area* spawn = world.getArea(kSpawnArea);
  if (spawn == nullptr) {
    ErrorLog::getInstance().logCause(worldFileNamed(world) + " has no area \"" + kSpawnArea + "\"");
    return std::nullopt;
  }
  // Must come before front(), which is undefined on an empty list.
  if (spawn->exits.empty()) {
    ErrorLog::getInstance().logCause(worldFileNamed(world) + ": its area \"" + kSpawnArea + "\" has no exit");
    return std::nullopt;
  }
  const Area* island = spawn->exits.front().getConnectedArea();
  // Room 0 stands for "no island", so an exit without a connected area and an area whose name is
  // no island's end in the same log line.
  const uint8_t room = island ? islandRoomByName(island->name) : 0;
  if (room == 0) {
    ErrorLog::getInstance().logCause(worldFileNamed(world) + ": the first exit of \"" + kSpawnArea +
                                     "\" leads to no island");
    return std::nullopt;
  }
  return room;
}

// Most tweaks here may fail without ending the pass. add_shortcut_warps_into_dungeons() is a case
// between: MISSING_ENTITY is returned, while its other errors are passed over.
TweakError apply_world_tweaks(World& world) {
  // Found before the first tweak, so a world without a valid start queues nothing in this pass.
  // The same room then goes to the new game's start and to the ship's.
  const std::optional<uint8_t> island = startingIsland(world);
  // No log line is needed here, since startingIsland() has logged the cause on each path that
  // returns none.
  if (!island) return TweakError::UNEXPECTED_VALUE;
  (void)set_new_game_starting_location(0, *island);
  (void)change_ship_starting_island(*island);
  (void)add_final_dungeon_warp_to_stronghold();
  (void)add_more_magic_jars();
  (void)add_pirate_ship_to_town_island();
  (void)update_required_bosses(world);
  (void)add_hint_signs();
  (void)prevent_reverse_door_softlocks();
  (void)add_barren_dungeon_hint_triggers(world);
  // The passage the pond's warp leads into must be in the logic: the rock's edit goes with it.
  if (const TweakError e = add_shortcut_warps_into_dungeons(world); e == TweakError::MISSING_ENTITY) return e;
  (void)add_boss_door_return_spawns();
  (void)shorten_spirit_event();
  (void)shorten_auction_intro_event();
  (void)add_sea_spirit_obstacles_to_default_layer();
  (void)remove_sea_spirit_stone_door_event();
  (void)remove_minor_pan_cs();
  (void)show_dungeon_markers_on_chart(world);
  (void)update_entrance_events();
  (void)allow_dungeon_items_to_appear_anywhere(world);
  (void)fix_island_salvage_flags();
  (void)allow_nonlinear_tower_guardians();
  (void)fix_second_quest_locations();
  // Switching the setting off is not the same as doing nothing: the restoring call runs instead,
  // and its failure ends the pass, while a failure to add the warps does not.
  if (isSet(world.getSettings().add_shortcut_warps_between_dungeons))
    (void)add_cross_dungeon_warps();
  else
    TWEAK_CHECKED(restore_cross_dungeon_warps());
  // A message the table cannot build fails the run: its name would be missing from the copy.
  TWEAK_CHECKED(update_text_replacements(world));
  TWEAK_CHECKED(update_boat_companion_dialog(world));
  (void)update_bow_hint_giver_dialog(world);
  (void)update_hint_giver_dialog(world);
  (void)rotate_hint_givers_to_face_hints(world);
  (void)add_chart_number_to_item_get_messages(world);
  return TweakError::NONE;
}
