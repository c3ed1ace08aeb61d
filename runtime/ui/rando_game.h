// Which randomized copy of the game, if any, this run plays.
#pragma once
#include <filesystem>

namespace ks::rando {
// The randomizer's work folder: "randomizer" in the application-data folder.
std::filesystem::path work_dir();
// KS_RANDO_GAME when set and not empty; else, with randomizer.enabled on, the work folder's
// "game" when it holds code/ostra.rpx; else empty.
std::filesystem::path randomized_game_dir();
}  // namespace ks::rando
