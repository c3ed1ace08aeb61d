/*
 * Leaves both jobs to other programs: zenity shows the folder picker and prints the choice,
 * xdg-open opens the file. choose_folder needs its program's exit status and output, while
 * open_with_desktop returns once the opener has started and hears of a later failure through a
 * callback.
 */
#include "platform/desktop.h"

#include "platform/child_process.h"

namespace ks::platform {
std::optional<std::filesystem::path> choose_folder(const std::string& title) {
  auto run = run_and_capture({"zenity", "--file-selection", "--directory", "--title=" + title});
  if (!run.started) return std::nullopt;
  // Any status but 0 is taken as a cancel and gives the empty path.
  if (run.exit_code != 0) return std::filesystem::path();
  while (!run.out.empty() && (run.out.back() == '\n' || run.out.back() == '\r')) run.out.pop_back();
  return std::filesystem::path(run.out);
}

namespace {
// xdg-open's own exit statuses.
std::string opener_failure(int status) {
  const std::string opener = "xdg-open, the desktop's opener, ";
  switch (status) {
    case 1:
      return opener + "refused its command line (status 1)";
    case 2:
      return opener + "found no such file (status 2)";
    case 3:
      return opener + "lacks a program it needs (status 3)";
    case 4:
      return opener + "could not open it (status 4): the desktop may have no program set for this kind of file";
    default:
      return opener + "ended with status " + std::to_string(status);
  }
}
}  // namespace

std::string open_with_desktop(const std::filesystem::path& file, std::function<void(std::string why)> failed) {
  // The callback moves into the closure because the opener can end after this function has
  // returned.
  auto ended = [failed = std::move(failed)](int status) {
    if (status != 0 && failed) failed(opener_failure(status));
  };
  if (start_detached({"xdg-open", file.string()}, std::move(ended))) return {};
  return "couldn't start xdg-open, the desktop's opener (it comes with the package xdg-utils)";
}
}  // namespace ks::platform
