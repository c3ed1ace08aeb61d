#include "platform/desktop.h"

#include "platform/child_process.h"

namespace ks::platform {
std::optional<std::filesystem::path> choose_folder(const std::string& title) {
  auto run = run_and_capture({"zenity", "--file-selection", "--directory", "--title=" + title});
  if (!run.started) return std::nullopt;
  if (run.exit_code != 0) return std::filesystem::path();
  while (!run.out.empty() && (run.out.back() == '\n' || run.out.back() == '\r')) run.out.pop_back();
  return std::filesystem::path(run.out);
}

std::string open_with_desktop(const std::filesystem::path& file) {
  if (start_detached({"xdg-open", file.string()})) return {};
  return "couldn't start xdg-open, the desktop's opener (it comes with the package xdg-utils)";
}
}  // namespace ks::platform
