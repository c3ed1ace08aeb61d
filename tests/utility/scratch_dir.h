// The randomizer's helpers work relative to the working directory (the error log lies there),
// so each test process moves into a fresh folder before the log is first used.
#pragma once
#include <filesystem>

#include "support/temp_dir.h"

inline const std::filesystem::path& enterScratchDir() {
  static ks::test::TempDir dir;
  static const bool entered = [] {
    std::filesystem::current_path(dir.path());
    return true;
  }();
  (void)entered;
  return dir.path();
}
