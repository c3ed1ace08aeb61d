/*
 * Holds the one shared Paths object and works out the per-user folders and the absolute form of
 * user-given paths.
 */
#include "core/paths.h"

#include <system_error>

#include "platform/folders.h"

namespace ks {
Paths& paths() {
  static Paths* p = new Paths;  // never destroyed; the process ends through _Exit
  return *p;
}

std::filesystem::path app_data_dir() {
  auto base = platform::roaming_app_data_folder();
  // An empty base stays empty; appending to it would give a folder relative to the working folder.
  return base.empty() ? base : base / "SFHDRecomp";
}

std::filesystem::path local_app_data_dir() {
  auto base = platform::local_app_data_folder();
  return base.empty() ? base : base / "SFHDRecomp";
}

std::filesystem::path absolute_user_path(const std::filesystem::path& p) {
  if (p.empty() || p.is_absolute()) return p;
  std::error_code ec;
  auto a = std::filesystem::absolute(p, ec);
  return ec ? p : a;
}
}  // namespace ks
