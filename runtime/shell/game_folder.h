// Choosing the game folder at start-up: the command line (or KS_GAME_DIR), the folder
// remembered in the settings, then the setup window, whose choice is remembered.
#pragma once
#include <filesystem>
#include <functional>
#include <string>

namespace ks {
// The folder named for this run that was refused (its root, as validated) and why; empty when
// none was named or it was usable.
struct RefusedFolder {
  std::filesystem::path folder;
  std::string why;
};

// The folder to play, or an empty path when none is usable.
std::filesystem::path resolve_game_folder(const std::filesystem::path& command_line_folder,
                                          RefusedFolder* named_refused = nullptr);

struct GameFolderServices {
  std::function<std::filesystem::path(const std::filesystem::path&)> setup_screen;
  std::function<void(const std::filesystem::path&)> remember;  // a folder chosen in setup
};
std::filesystem::path resolve_game_folder(const std::filesystem::path& command_line_folder,
                                          const std::filesystem::path& remembered,
                                          const GameFolderServices& services,
                                          RefusedFolder* named_refused = nullptr);
}  // namespace ks
