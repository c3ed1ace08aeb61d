// Tweaks that change stage and room files so that warps, spawns and item places work in a
// randomized game: spawn flags and exit bytes for shuffled entrances, the pendants' pickups,
// a fairy island spawn and the volcano pond's rock. Each opens its rooms, queues its edits
// and returns NONE; a tweak whose stage the game-data file does not name opens nothing and
// returns DATA_FILE_MISSING after its line.
#pragma once

#include "tweaks/tweak_error.h"

TweakError fix_entrance_params();
TweakError make_dungeon_pendants_flexible();
TweakError prevent_fairy_island_softlocks();
TweakError change_rock_in_volcano_island_pond();
