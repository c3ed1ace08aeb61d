// Tweaks that queue the screen, image, text, pirate-ship and tower-guardian edits. Each only
// queues (the edits run at the repack) and returns NONE; one whose game-data name is absent
// logs one line, queues nothing and returns DATA_FILE_MISSING (the drivers do not check
// these tweaks).
#pragma once
#include <string>

#include "tweaks/tweak_error.h"

TweakError modify_title_screen();
TweakError show_seed_hash_on_title_screen(const std::u16string& seedHash);
TweakError implement_key_bag();
TweakError show_statues_on_quest_screen();
TweakError replace_ctmc_chest_texture();
TweakError add_stronghold_warp_button();
TweakError fix_vanilla_text();
TweakError make_item_get_text_dynamic();
TweakError add_pirate_ship_to_town_island();
TweakError allow_nonlinear_tower_guardians();
