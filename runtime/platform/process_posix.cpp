#include "platform/process.h"

#include <cstdlib>

#include <spawn.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "platform/whole_file.h"

extern char** environ;

namespace ks::platform {
void end_process_now(int code) { std::_Exit(code); }

std::filesystem::path executable_path() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe;
}

bool start_new_instance() {
  const std::filesystem::path exe = executable_path();
  if (exe.empty()) return false;
  // Whole or not at all: a read error gives no arguments, not the first few.
  std::string cmdline;
  read_whole_file("/proc/self/cmdline", cmdline);
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < cmdline.size()) {
    std::size_t end = cmdline.find('\0', start);
    if (end == std::string::npos) end = cmdline.size();
    args.push_back(cmdline.substr(start, end - start));
    start = end + 1;
  }
  if (args.empty()) args.push_back(exe.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0;
}

std::string parent_process_image_path() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(::getppid()) + "/exe", ec);
  return ec ? std::string() : exe.string();
}
}  // namespace ks::platform
