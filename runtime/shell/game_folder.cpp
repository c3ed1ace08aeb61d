/*
 * Settles which dump to play: the folder named on the command line, then the remembered one, then
 * the setup window's choice. The first overload supplies the live settings and the real window;
 * the second does the work through the services it is given. An empty result means that no folder
 * was settled on.
 */
#include "shell/game_folder.h"

#include <mutex>

#include "core/log.h"
#include "core/paths.h"
#include "platform/env.h"
#include "platform/utf8_path.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "shell/game_dump.h"
#include "shell/setup_window.h"

namespace ks {
namespace fs = std::filesystem;

namespace {
// Compares the paths' text without the disk: "a/./b" equals "a/b", but a link and its target
// differ.
bool same_folder(const fs::path& a, const fs::path& b) {
  return a.lexically_normal() == b.lexically_normal();
}
}  // namespace

fs::path resolve_game_folder(const fs::path& command_line_folder, RefusedFolder* named_refused) {
  std::string remembered;
  {
    std::lock_guard lock(settings::mutex());
    remembered = settings::live().paths.game;
  }
  GameFolderServices services;
  services.setup_screen = setup::setup_screen;
  services.remember = [](const fs::path& chosen) {
    {
      std::lock_guard lock(settings::mutex());
      settings::live().paths.game = platform::path_utf8(chosen);
    }
    // Outside the inner scope, so this function no longer holds the settings mutex during the
    // save.
    settings::save();
  };
  return resolve_game_folder(command_line_folder, absolute_user_path(platform::utf8_path(remembered)), services,
                             named_refused);
}

fs::path resolve_game_folder(const fs::path& command_line_folder, const fs::path& remembered,
                             const GameFolderServices& services, RefusedFolder* named_refused) {
  const bool no_box = platform::has_env("KS_NO_MSGBOX");
  std::vector<fs::path> candidates;
  if (!command_line_folder.empty()) candidates.push_back(command_line_folder);
  if (!remembered.empty()) candidates.push_back(remembered);
  bool named_checked = false;
  for (const auto& candidate : candidates) {
    auto [root, message] = check_game_folder(candidate);
    if (message.empty()) return root;
    log::warn("game folder {}: {}", platform::path_utf8(root), message);
    const bool named = !command_line_folder.empty() && same_folder(candidate, command_line_folder);
    // Only the first refusal is reported, since a remembered folder equal to the named one is
    // checked a second time.
    if (named && !named_checked && named_refused) *named_refused = {root, message};
    named_checked = named_checked || named;
    // With KS_NO_MSGBOX a refused named folder ends the search; otherwise a remembered dump that
    // passes is still used.
    if (named && no_box) return {};
  }
  if (no_box) return {};
  // The window opens on the folder the user named for this run when there is one, so it shows
  // why that folder was refused; else on the remembered one.
  fs::path chosen = services.setup_screen(command_line_folder.empty() ? remembered : command_line_folder);
  if (chosen.empty()) return {};
  // Remembered before anything else can fail, so the next start finds it.
  if (services.remember) services.remember(chosen);
  log::info("game folder: {} (verified)", platform::path_utf8(chosen));
  return chosen;
}
}  // namespace ks
