#include "platform/process.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace ks::platform {
void immediate_exit(int code) { std::_Exit(code); }

std::string parent_process_image_path() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(::getppid()) + "/exe", ec);
  return ec ? std::string() : exe.string();
}
}  // namespace ks::platform
