// Which randomized copy of the game, if any, this run plays.
#pragma once
#include <filesystem>
#include <string>

namespace ks::rando {
// The randomizer's work folder: "randomizer" in the application-data folder.
std::filesystem::path work_dir();
// Tests: a work folder in place of the real one; an empty path restores it.
void set_work_dir_override(std::filesystem::path dir);
// The two folders of the work folder that randomized copies are made in, "game" and "game2": a
// seed made while one of them is played goes into the other, so the running game reads its
// own copy to its end and the next start plays the new one.
std::filesystem::path copy_folder(const std::filesystem::path& work, int which);
// The copy the next start plays from the work folder: of the two folders that hold a complete
// copy (its module, its record and no open commit), the one whose record the randomizer wrote
// last; without a complete one, the first that holds a module (so its problem is told); else
// "game".
std::filesystem::path newest_copy(const std::filesystem::path& work);
// KS_RANDO_GAME when set and not empty; else, with randomizer.enabled on, the work folder's
// newest copy when it holds code/ostra.rpx; else empty. A copy that randomized_copy_problem refuses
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
