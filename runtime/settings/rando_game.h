// Which randomized copy of the game, if any, this run plays.
#pragma once
#include <filesystem>
#include <string>

namespace ks::rando {
// The randomizer's work folder: "randomizer" in the application-data folder.
std::filesystem::path work_dir();
// Tests: a work folder in place of the real one; an empty path restores it.
void set_work_dir_override(std::filesystem::path dir);
// KS_RANDO_GAME when set and not empty; else, with randomizer.enabled on, the work folder's
// "game" when it holds code/ostra.rpx; else empty. A copy that randomized_copy_problem refuses
// is not played (empty, as for a missing copy), and the log says why once.
std::filesystem::path randomized_game_dir();
// Why the randomized copy in the folder must not be played, or empty when it may: the
// randomizer's commit record is still there (a run was stopped while it put the files in
// place), or, unless the folder was named by KS_RANDO_GAME, the record of the whole copy that
// a completed commit writes last is missing.
std::string randomized_copy_problem(const std::filesystem::path& copy, bool named = false);
// The problem of the copy this run would play, for the setup screen; empty when there is none.
std::string randomized_copy_notice();
// The world text of the randomized world this run plays, read once at start-up and constant
// afterwards; empty when the game runs without randomization. Read without a lock.
const std::string& world_text();
// Start-up (and tests) set it before any reader runs.
void set_world_text(std::string text);
}  // namespace ks::rando
