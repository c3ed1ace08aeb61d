// The real randomizer as the launcher's tests install it to stop it at a chosen moment: sfhd_rando's
// own start, killed at the first step of its commit (or of a recovery) named in the file
// "kill at" beside it, as Kestrel closed at that moment leaves the folder. Without the file, or
// when no such step comes, it runs as sfhd_rando does.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

#include "app/randomizer.h"
#include "command/OutputCommit.h"
#include "logic/game_item.hpp"
#include "platform/process.h"

namespace {
std::string g_step;

void killAt(const char* step, const std::filesystem::path&) {
  if (g_step != step) return;
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), 9);
#else
  std::raise(SIGKILL);
#endif
}
}  // namespace

int main(int argc, char** argv) {
  std::ifstream file(ks::platform::executable_path().parent_path() / "kill at", std::ios::binary);
  std::getline(file, g_step);
  if (!g_step.empty()) setCommitStepHook(killAt);
  installLogicNeighbourServices();
  return randomizerMain(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
