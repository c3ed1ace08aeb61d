// Tweaks that repair fixed places of the game before the items are written: chests in
// place of two scenes, invisible walls, a warp's arrival spawn, the reefs' boss condition
// and a door's collision. Each opens its files, queues one fixed edit on each and returns
// NONE; a tweak whose stage the game-data file does not name opens nothing and returns
// DATA_FILE_MISSING after its line.
#pragma once
#include <array>
#include <cstdint>

#include "tweaks/tweak_error.h"

TweakError disable_invisible_walls();
TweakError add_chest_in_place_sea_spirit_cutscene();
TweakError add_chest_in_place_legendary_sword();
TweakError fix_tower_dungeon_warp_spawn();
// The sea rooms of the reefs, in the order their edits are queued.
inline constexpr std::array<uint8_t, 6> kReefRooms{24, 46, 22, 8, 37, 25};
TweakError remove_phantom_boss_req_for_reefs();
TweakError fix_stronghold_door();
