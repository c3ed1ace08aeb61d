// Choosing the game folder at start-up: the command line (or KS_GAME_DIR), the remembered
// setting, then the setup window.
#pragma once
#include <filesystem>
#include <functional>

namespace ks {
// The folder to play, or an empty path when none is usable.
std::filesystem::path resolve_game_folder(const std::filesystem::path& command_line_folder);
// The same with the remembered folder and the setup window given, for tests.
std::filesystem::path resolve_game_folder(
    const std::filesystem::path& command_line_folder, const std::filesystem::path& remembered,
    const std::function<std::filesystem::path(const std::filesystem::path&)>& setup_screen);
}  // namespace ks
