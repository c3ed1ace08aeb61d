// Runs support_driver in a fresh temporary folder (working folder and HOME inside it).
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace ks::test {
inline ChildResult run_support_driver(const TempDir& dir, std::vector<std::string> args,
                                      std::map<std::string, std::string> env = {}) {
  std::filesystem::create_directories(dir / "work");
  ChildOptions o;
  o.args = std::move(args);
  o.cwd = dir / "work";
  o.home = dir / "home";
  o.env = std::move(env);
  // Set after the caller's variables are moved in, so it wins over an entry of the same name.
  o.env["KS_NO_MSGBOX"] = "1";
  return run_child(KS_SUPPORT_DRIVER, o);
}

inline size_t count_of(const std::string& text, const std::string& piece) {
  size_t n = 0;
  // The search resumes one character on, so overlapping matches count: "aa" is found twice in
  // "aaa".
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}
}  // namespace ks::test

namespace ks::test {
// The log lines without their time stamps.
inline std::vector<std::string> log_texts(const std::string& log) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < log.size()) {
    size_t end = log.find('\n', pos);
    // A last line without a line feed still counts; end + 1 then lies past the end and stops the
    // loop.
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(pos, end - pos);
    // Only the first "] " ends the stamp, so a tag such as "[lib] " after it stays in the text.
    size_t stamp_end = line.find("] ");
    lines.push_back(stamp_end == std::string::npos ? line : line.substr(stamp_end + 2));
    pos = end + 1;
  }
  return lines;
}
}  // namespace ks::test
