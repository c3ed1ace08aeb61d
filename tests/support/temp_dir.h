// A fresh folder under the system's temporary folder, removed with its contents at the end
// unless the test that made it failed: then it stays and its path is printed. A folder made
// in a child process (a death test, a fork) that ends without destructors is removed by the
// parent process when that one ends.
#pragma once
#include <filesystem>
#include <string>

namespace ks::test {
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& s) const { return path_ / s; }

 private:
  std::filesystem::path path_;
  int owner_;  // the process that made it; a forked copy never removes it
};

void write_text(const std::filesystem::path& p, const std::string& text);
std::string read_text(const std::filesystem::path& p);
// A log the programs write as text: on Windows its lines end in CR LF, read back as LF.
std::string read_log(const std::filesystem::path& p);
}  // namespace ks::test
