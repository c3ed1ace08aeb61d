#include "shell/toolchain.h"

#include <fstream>
#include <system_error>

#include "platform/process.h"

namespace ks::game_module {
std::filesystem::path exe_dir() {
  const auto exe = platform::executable_path();
  return exe.empty() ? exe : exe.parent_path();
}

// Without the executable's folder there is no toolchain; a bare relative name would look in
// whatever the working folder is.
std::filesystem::path toolchain_dir() {
  auto dir = exe_dir();
  return dir.empty() ? dir : dir / "toolchain";
}

bool toolchain_available() {
  const auto dir = toolchain_dir();
  if (dir.empty()) return false;
  for (const char* tool : {kToolchainPython, kToolchainClang, kToolchainLinker,
                           kToolchainTranslator}) {
    std::error_code ec;
    if (!std::filesystem::exists(dir / tool, ec)) return false;
  }
  return true;
}

std::string toolchain_build_id() {
  const auto dir = toolchain_dir();
  if (dir.empty()) return {};
  std::ifstream in(dir / "BUILD_ID");
  std::string word;
  if (in) in >> word;
  return word;
}
}  // namespace ks::game_module
