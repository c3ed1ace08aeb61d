// The randomizer program: reads config.yaml and preferences.yaml from the working folder.
#include "app/randomizer.h"
#include "logic/game_item.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {
int run() {
  // The configuration reads item names through the world model's tables.
  installLogicNeighbourServices();
  return randomizerMain();
}
}  // namespace

#ifdef _WIN32
// The Windows entry point takes its arguments as UTF-16; the randomizer reads none. Its text is
// UTF-8, so a console shows it as such.
int wmain(int, wchar_t**) {
  SetConsoleOutputCP(CP_UTF8);
  return run();
}
#else
int main() { return run(); }
#endif
