// The randomizer program: reads config.yaml and preferences.yaml from the working folder.
#include "app/randomizer.h"
#include "logic/game_item.hpp"

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {
int run(const std::vector<std::string>& args) {
  // The configuration reads item names through the world model's tables.
  installLogicNeighbourServices();
  return randomizerMain(args);
}
}  // namespace

#ifdef _WIN32
// The Windows entry point takes its arguments as UTF-16, read as UTF-8. Its text is UTF-8, so a
// console shows it as such.
int wmain(int argc, wchar_t** argv) {
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(size > 0 ? size_t(size) : 1u, '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, arg.data(), size, nullptr, nullptr);
    arg.pop_back();
    args.push_back(std::move(arg));
  }
  return run(args);
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc)); }
#endif
