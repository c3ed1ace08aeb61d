// Choosing the game folder at start-up: the command line, KS_GAME_DIR, the remembered
// setting, then the setup window.
#pragma once
#include <filesystem>

namespace ks {
// The folder to play, or an empty path when none is usable.
std::filesystem::path resolve_game_folder(const std::filesystem::path& command_line_folder);
}  // namespace ks
