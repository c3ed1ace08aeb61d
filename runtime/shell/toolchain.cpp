#include "shell/toolchain.h"

#include <fstream>
#include <system_error>

namespace ks::game_module {
std::filesystem::path exe_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

std::filesystem::path toolchain_dir() { return exe_dir() / "toolchain"; }

bool toolchain_available() {
  const auto dir = toolchain_dir();
  for (const char* tool : {kToolchainPython, kToolchainClang, kToolchainLinker,
                           kToolchainTranslator}) {
    std::error_code ec;
    if (!std::filesystem::exists(dir / tool, ec)) return false;
  }
  return true;
}

std::string toolchain_build_id() {
  std::ifstream in(toolchain_dir() / "BUILD_ID");
  std::string word;
  if (in) in >> word;
  return word;
}
}  // namespace ks::game_module
