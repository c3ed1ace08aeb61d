#include "shell/toolchain.h"

#include <sstream>
#include <system_error>

#include "core/log.h"
#include "platform/process.h"
#include "platform/utf8_path.h"
#include "platform/whole_file.h"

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
    if (!std::filesystem::exists(dir / platform::utf8_path(tool), ec)) return false;
  }
  return true;
}

std::string toolchain_build_id() {
  const auto dir = toolchain_dir();
  if (dir.empty()) return {};
  std::string text;
  // Never the front of a file a read error cut short.
  if (const int error = platform::read_whole_file(dir / "BUILD_ID", text); error != 0) {
    if (!platform::is_missing_file(error))
      log::warn("game module: {} cannot be read: {}", platform::path_utf8(dir / "BUILD_ID"), platform::read_error_text(error));
    return {};
  }
  std::istringstream in(text);
  std::string word;
  in >> word;
  return word;
}
}  // namespace ks::game_module
