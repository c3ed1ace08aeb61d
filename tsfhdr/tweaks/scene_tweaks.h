// Tweaks that change stage files in place of scenes: the revisited stronghold's cutscenes,
// and chests where the companion's gift and a fountain's reward used to be handed over.
// Each opens its files, queues its edits and returns NONE; a tweak whose stage the
// game-data file does not name opens nothing and returns DATA_FILE_MISSING after its line.
#pragma once

#include "tweaks/tweak_error.h"

// The setting is read when the edit runs: it must live until the repack.
TweakError remove_fortress_revisit_cutscenes(const bool& randomizeBossEntrances);
TweakError add_chest_in_place_companion_gift();
TweakError add_chest_in_place_fountain_reward_cutscene();
