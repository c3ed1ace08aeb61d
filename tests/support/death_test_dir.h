// The folder a death test's statement works in: the test's own folder, in the test and in the
// process that runs the statement. On Linux that process is a fork and shares the folder; on
// Windows it is this program run afresh, whose fixture makes a folder of its own, so the test
// names its folder to it through the environment.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#ifdef _WIN32
#include <windows.h>
#include <wchar.h>
#endif

#include "platform/env.h"

namespace ks::test {
class DeathTestDir {
 public:
  explicit DeathTestDir(const std::filesystem::path& own) : path_(own) {
#ifdef _WIN32
    const std::optional<std::string> parent = platform::get_env(kName);
    if (parent && wcsstr(GetCommandLineW(), L"--gtest_internal_run_death_test")) {
      // The child's own folder is never used; it ends without the fixture's clean-up.
      std::error_code ec;
      std::filesystem::remove_all(own, ec);
      path_ = std::filesystem::path(std::u8string(parent->begin(), parent->end()));
      return;
    }
    named_ = SetEnvironmentVariableW(kWideName, own.c_str());
#endif
  }
  ~DeathTestDir() {
#ifdef _WIN32
    if (named_) SetEnvironmentVariableW(kWideName, nullptr);
#endif
  }
  DeathTestDir(const DeathTestDir&) = delete;
  DeathTestDir& operator=(const DeathTestDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  static constexpr const char* kName = "KS_TEST_DEATH_TEST_DIR";
#ifdef _WIN32
  static constexpr const wchar_t* kWideName = L"KS_TEST_DEATH_TEST_DIR";
#endif
  std::filesystem::path path_;
  bool named_ = false;
};
}  // namespace ks::test
