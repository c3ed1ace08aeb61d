// Test helpers around the program's one game-file session: a fresh session per test, and a
// working folder of the test's own so that "./data/" is a folder the test fills.
#pragma once
#include <filesystem>
#include <string>

#include "command/RandoSession.h"
#include "fill/fill_support.hpp"
#include "support/temp_dir.h"

namespace tweaks_test {
// Empties the global session's cache (init clears it) for the lifetime of the object.
class FreshSession {
 public:
  FreshSession() { globalSession().init(in_.path(), out_.path()); }
  // The folders go next; the session lets go of the output folder first.
  ~FreshSession() { globalSession().endRun(); }
  RandoSession::CacheEntry& entry(const std::filesystem::path& path) { return globalSession().openEntry(path); }

 private:
  ks::test::TempDir in_;
  ks::test::TempDir out_;
};

// The tests run in fill_test's working folder (the data folder is "./data/" there).
using fill_test::WorkingFolder;
inline void writeData(const WorkingFolder& folder, const std::string& relative, const std::string& text) {
  ks::test::write_text(folder.path() / "data" / relative, text);
}
}  // namespace tweaks_test
