#include "shell/game_folder.h"

#include "core/log.h"
#include "platform/env.h"
#include "shell/game_dump.h"
#include "shell/setup_window.h"

namespace ks {
namespace fs = std::filesystem;

namespace {
bool same_folder(const fs::path& a, const fs::path& b) {
  return a.lexically_normal() == b.lexically_normal();
}
}  // namespace

fs::path resolve_game_folder(const fs::path& command_line_folder) {
  return resolve_game_folder(command_line_folder, {}, setup::setup_screen);
}

fs::path resolve_game_folder(const fs::path& command_line_folder, const fs::path& remembered,
                             const std::function<fs::path(const fs::path&)>& setup_screen) {
  const bool no_box = platform::has_env("KS_NO_MSGBOX");
  std::vector<fs::path> candidates;
  if (!command_line_folder.empty()) candidates.push_back(command_line_folder);
  if (!remembered.empty()) candidates.push_back(remembered);
  for (const auto& candidate : candidates) {
    fs::path root = find_game_root(candidate);
    std::string message = validate_game_folder(root);
    if (message.empty()) return root;
    log::warn("game folder {}: {}", root.string(), message);
    if (!command_line_folder.empty() && same_folder(candidate, command_line_folder) && no_box) return {};
  }
  if (no_box) return {};
  fs::path chosen = setup_screen(remembered);
  if (chosen.empty()) return {};
  log::info("game folder: {} (verified)", chosen.string());
  return chosen;
}
}  // namespace ks
