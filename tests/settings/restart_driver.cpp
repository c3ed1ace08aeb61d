// Restarts itself once through the launcher; the second instance records its arguments and
// KS_RANDO_GAME in the file named by its first argument.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "settings/rando_launcher.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string out = argv[1];
  if (!std::filesystem::exists(out + ".first")) {
    std::ofstream(out + ".first") << "1\n";
    ks::rando::restart();
    return 3;
  }
  std::string line;
  for (int i = 2; i < argc; ++i) line += std::string(argv[i]) + "|";
  const char* v = std::getenv("KS_RANDO_GAME");
  line += v ? v : "(unset)";
  {
    std::ofstream f(out + ".tmp", std::ios::binary);
    f << line << "\n";
  }
  std::filesystem::rename(out + ".tmp", out);
  return 0;
}
