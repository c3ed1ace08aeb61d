#include "shell/game_folder.h"

namespace ks {
std::filesystem::path resolve_game_folder(const std::filesystem::path& command_line_folder) {
  return command_line_folder;
}
}  // namespace ks
