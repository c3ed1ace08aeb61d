// Choosing the game folder at start-up: the command line (or KS_GAME_DIR), the folder
// remembered in the settings, then the setup window, whose choice is remembered.
#pragma once
#include <filesystem>
#include <functional>

namespace ks {
// The folder to play, or an empty path when none is usable.
std::filesystem::path resolve_game_folder(const std::filesystem::path& command_line_folder);

struct GameFolderServices {
  std::function<std::filesystem::path(const std::filesystem::path&)> setup_screen;
  std::function<void(const std::filesystem::path&)> remember;  // a folder chosen in setup
};
std::filesystem::path resolve_game_folder(const std::filesystem::path& command_line_folder,
                                          const std::filesystem::path& remembered,
                                          const GameFolderServices& services);
}  // namespace ks
