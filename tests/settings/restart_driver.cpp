// Restarts itself once through the launcher; the second instance records its arguments and
// KS_RANDO_GAME in the file named by its first argument. With KS_TEST_WORK set, each instance
// first starts as Kestrel does: the folder after --game is its dump, the work folder is
// KS_TEST_WORK with the randomizer in KS_TEST_INSTALL, and the generation KS_RANDO_GENERATE asks
// for is started and waited for; the second instance then also records KS_RANDO_GENERATE.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/paths.h"
#include "platform/utf8_path.h"
#include "settings/rando_launcher.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string out = argv[1];
  const char* work = std::getenv("KS_TEST_WORK");
  if (work) {
    for (int i = 2; i + 1 < argc; ++i)
      if (std::string(argv[i]) == "--game") ks::paths().game = ks::paths().dump = ks::platform::utf8_path(argv[i + 1]);
    const char* install = std::getenv("KS_TEST_INSTALL");
    ks::rando::set_dirs_for_test(ks::platform::utf8_path(work), ks::platform::utf8_path(install ? install : ""));
    ks::rando::start_requested_generation();
    // The generation runs on its own thread; this program has nothing else to do meanwhile.
    while (ks::rando::status().running) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!std::filesystem::exists(out + ".first")) {
    std::ofstream(out + ".first") << "1\n";
    ks::rando::restart();
    return 3;
  }
  std::string line;
  for (int i = 2; i < argc; ++i) line += std::string(argv[i]) + "|";
  const char* v = std::getenv("KS_RANDO_GAME");
  line += v ? v : "(unset)";
  if (work) {
    const char* g = std::getenv("KS_RANDO_GENERATE");
    line += std::string("|") + (g ? g : "(unset)");
  }
  {
    std::ofstream f(out + ".tmp", std::ios::binary);
    f << line << "\n";
  }
  std::filesystem::rename(out + ".tmp", out);
  return 0;
}
