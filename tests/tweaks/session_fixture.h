// Test helpers around the program's one game-file session: a fresh session per test, and a
// working folder of the test's own so that "./data/" is a folder the test fills.
#pragma once
#include <filesystem>
#include <string>

#include "command/RandoSession.h"
#include "support/temp_dir.h"

namespace tweaks_test {
// Empties the global session's cache (init clears it) for the lifetime of the object.
class FreshSession {
 public:
  FreshSession() { globalSession().init(in_.path(), out_.path()); }
  RandoSession::CacheEntry& entry(const std::filesystem::path& path) { return globalSession().openEntry(path); }

 private:
  ks::test::TempDir in_;
  ks::test::TempDir out_;
};

// Runs the test in a temporary working folder (the data folder is "./data/").
class WorkingFolder {
 public:
  WorkingFolder() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.path()); }
  ~WorkingFolder() { std::filesystem::current_path(previous_); }
  void writeData(const std::string& relative, const std::string& text) {
    const auto p = dir_.path() / "data" / relative;
    std::filesystem::create_directories(p.parent_path());
    ks::test::write_text(p, text);
  }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  ks::test::TempDir dir_;
  std::filesystem::path previous_;
};
}  // namespace tweaks_test
