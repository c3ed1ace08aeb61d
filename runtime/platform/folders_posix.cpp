/*
 * Finds the user's folders from environment variables, with defaults below the home folder. An
 * absolute XDG variable wins for the two data folders; pictures come from the user-dirs.dirs
 * settings instead. The environment and the settings are read anew on each call.
 */
#include "platform/folders.h"

#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/whole_file.h"

namespace ks::platform {
namespace {
std::filesystem::path absolute_env(const char* name) {
  const char* v = std::getenv(name);
  // XDG: relative values are invalid and must be ignored.
  if (v && v[0] == '/') return std::filesystem::path(v);
  return {};
}

// XDG_PICTURES_DIR from user-dirs.dirs: a line XDG_PICTURES_DIR="$HOME/Pictures".
std::filesystem::path user_dirs_pictures(const std::filesystem::path& home) {
  std::filesystem::path config = absolute_env("XDG_CONFIG_HOME");
  if (config.empty()) config = home / ".config";
  std::string text;
  // A read error is not the file's end: no line of it is taken then.
  if (read_whole_file(config / "user-dirs.dirs", text) != 0) return {};
  std::istringstream in(text);
  std::string line;
  // The first usable line wins; one whose value is neither absolute nor based on $HOME is passed
  // over and the search continues.
  while (std::getline(in, line)) {
    const std::string key = "XDG_PICTURES_DIR=";
    if (line.rfind(key, 0) != 0) continue;
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // With home /home/u, $HOME/Pictures loses its first 5 characters and becomes /home/u/Pictures.
    if (v.rfind("$HOME", 0) == 0) return home.string() + v.substr(5);
    if (!v.empty() && v[0] == '/') return v;
  }
  return {};
}
}  // namespace

std::filesystem::path home_folder() { return absolute_env("HOME"); }

std::filesystem::path roaming_app_data_folder() {
  auto p = absolute_env("XDG_DATA_HOME");
  if (!p.empty()) return p;
  auto home = home_folder();
  // An empty home is returned as it is, since appending to it would give a path relative to the
  // working directory.
  return home.empty() ? home : home / ".local" / "share";
}

std::filesystem::path local_app_data_folder() {
  auto p = absolute_env("XDG_CACHE_HOME");
  if (!p.empty()) return p;
  auto home = home_folder();
  return home.empty() ? home : home / ".cache";
}

std::filesystem::path pictures_folder() {
  auto home = home_folder();
  // Without HOME the settings are not consulted.
  if (home.empty()) return {};
  auto p = user_dirs_pictures(home);
  return p.empty() ? home / "Pictures" : p;
}
}  // namespace ks::platform
