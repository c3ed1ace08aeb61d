// The process's folders: the game folder (the dump or a randomized copy), the dump, the
// application-data folder and the save folder. Filled at start-up; read without a lock afterwards.
#pragma once
#include <filesystem>

namespace ks {
struct Paths {
  std::filesystem::path game;
  // The user's dump, also while a randomized copy is played from `game`.
  std::filesystem::path dump;
  std::filesystem::path app_data;
  std::filesystem::path save;
};

Paths& paths();
// The user's roaming application-data folder followed by "SFHDRecomp"; empty when the
// system has none. Does not create it.
std::filesystem::path app_data_dir();
// The local application-data folder followed by "SFHDRecomp" (the game module lives there).
std::filesystem::path local_app_data_dir();
// A folder or file the user named (an argument, a variable, a setting), made absolute against
// the working folder where it is read, so no later step depends on the working folder (the
// toolchain runs in its own). Empty stays empty.
std::filesystem::path absolute_user_path(const std::filesystem::path& p);
}  // namespace ks
