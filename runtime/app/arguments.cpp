#include "app/arguments.h"

#include <string>
#include <system_error>

#include "core/log.h"
#include "core/paths.h"
#include "devtools/playtest.h"
#include "platform/env.h"
#include "platform/utf8_path.h"
#include "settings/settings_file.h"
#include "shell/game_folder.h"
#include "platform/file_handle.h"

namespace ks {
namespace {
namespace fs = std::filesystem;

// Written into a save folder that playtest mode made, so that a later run may empty it.
constexpr const char* kPlaytestMarker = ".kestrel-playtest";

bool folder_is_empty_or_missing(const fs::path& p) {
  std::error_code ec;
  if (!fs::exists(p, ec)) return true;
  return fs::is_directory(p, ec) && fs::is_empty(p, ec);
}

// A folder named by KS_SAVE_DIR may hold the user's own files: it is emptied only when it
// is empty already or carries the marker of an earlier playtest run.
void empty_playtest_folder(const fs::path& save, bool user_named) {
  std::error_code ec;
  if (user_named && !folder_is_empty_or_missing(save) && !fs::exists(save / kPlaytestMarker, ec)) {
    log::fatal(
        "playtest: {} is not empty and was not made by playtest mode; refusing to delete it. "
        "Set KS_SAVE_DIR to an empty folder or leave it unset.",
        platform::path_utf8(save));
  }
  fs::remove_all(save, ec);
}
}  // namespace

bool parse_arguments(int argc, char** argv) {
  Paths& p = paths();
  fs::path folder;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i] ? argv[i] : "";
    if (a == "--game") {
      if (i + 1 < argc) folder = platform::utf8_path(argv[++i]);
    } else if (a == "--playtest") {
      playtest::enable();
    } else if (a.empty() || a[0] != '-') {
      if (folder.empty()) folder = platform::utf8_path(a);
    }
  }
  if (folder.empty()) {
    if (auto dir = platform::get_env("KS_GAME_DIR")) folder = platform::utf8_path(*dir);
  }
  folder = absolute_user_path(folder);

  p.app_data = app_data_dir();
  // Without a user folder every relative fallback would land in the working folder, where
  // later steps write and delete.
  if (p.app_data.empty() || local_app_data_dir().empty())
    log::fatal("No user folder: neither HOME nor XDG_DATA_HOME and XDG_CACHE_HOME name one. Set "
               "HOME to the folder Kestrel may keep its settings, saves and game module in.");
  p.save = p.app_data / "save";
  auto save_dir = platform::get_env("KS_SAVE_DIR");
  if (save_dir) p.save = absolute_user_path(platform::utf8_path(*save_dir));

  if (playtest::enabled()) {
    if (!save_dir) p.save = p.app_data / "playtest_save";
    empty_playtest_folder(p.save, save_dir.has_value());
    log::info("playtest: new game in {}, going to the first island", platform::path_utf8(p.save));
  }

  std::error_code ec;
  fs::create_directories(p.save, ec);
  if (ec) log::fatal("Cannot create the save folder {}: {}", platform::path_utf8(p.save), ec.message());
  if (playtest::enabled()) {
    std::FILE* marker = platform::open_stream(p.save / kPlaytestMarker, "w");
    if (marker) std::fclose(marker);
  }

  settings::load();
  RefusedFolder refused;
  p.game = resolve_game_folder(folder, &refused);
  p.dump = p.game;
  if (p.game.empty()) {
    // A user who named a folder is told why that one was refused, not to name one.
    if (!refused.why.empty())
      log::error("No usable game folder: {} was refused. {}", platform::path_utf8(refused.folder), refused.why);
    else
      log::error(
          "No usable game folder. Run Kestrel and choose your Starfold HD dump (the folder with "
          "code/, content/, meta/), or pass --game <folder>.");
    return false;
  }
  return true;
}
}  // namespace ks
