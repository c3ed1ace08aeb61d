// The randomizer's stand-in for the launcher's tests: runs the steps of the file "steps" beside
// it, one a line, in its working folder, and exits 0 after the last.
//   say <text>    prints the text and a line end
//   raw <text>    prints the text as it is, \r and \n read as line ends
//   wait <file>   waits until the file exists
//   module        writes the game module, the spoiler log of the configuration's seed and the
//                 copy's record (a new file moved over the old one), as a finished run does
//   file <path> <text>  writes the text into the file, as a run does on its way
//   kill          ends itself at once, as a kill does
//   end <n>       ends itself at once with status n, as a kill under Wine does (TerminateProcess)
//   exit <n>      exits with status n
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <signal.h>
#endif

namespace fs = std::filesystem;

namespace {
void put(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::string unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'r' || text[i + 1] == 'n')) {
      out += text[++i] == 'r' ? '\r' : '\n';
      continue;
    }
    out += text[i];
  }
  return out;
}

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}
}  // namespace

int main(int, char** argv) {
#ifdef _WIN32
  // Bytes as the steps give them; text mode would add a CR before every LF.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::ifstream steps(fs::path(argv[0]).parent_path() / "steps", std::ios::binary);
  if (!steps) {
    std::fprintf(stderr, "rando_stand_in: no steps beside %s\n", argv[0]);
    return 70;
  }
  std::string line;
  while (std::getline(steps, line)) {
    const size_t space = line.find(' ');
    const std::string step = line.substr(0, space);
    const std::string arg = space == std::string::npos ? "" : line.substr(space + 1);
    if (step == "say") {
      put(arg + "\n");
    } else if (step == "raw") {
      put(unescaped(arg));
    } else if (step == "wait") {
      // The test makes the file once it has seen what came before; its own bound ends a hang.
      while (!fs::exists(arg)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } else if (step == "module") {
      // The seed the launcher's configuration names.
      std::ifstream config("config.yaml", std::ios::binary);
      std::string seed = "abc";
      for (std::string l; std::getline(config, l);)
        if (l.rfind("seed: ", 0) == 0) seed = l.substr(6);
      write("game/code/ostra.rpx", "x\n");
      write("logs/" + seed + " Spoiler Log.txt", "seed: " + seed + "\n");
      write("game/.sfhd_copy_record.new", "sfhd_rando copy record 1\nend\n");
      fs::rename("game/.sfhd_copy_record.new", "game/.sfhd_copy_record");
    } else if (step == "file") {
      const size_t gap = arg.find(' ');
      write(arg.substr(0, gap), gap == std::string::npos ? "" : unescaped(arg.substr(gap + 1)));
    } else if (step == "end") {
#ifdef _WIN32
      TerminateProcess(GetCurrentProcess(), UINT(std::atoi(arg.c_str())));
#else
      std::_Exit(std::atoi(arg.c_str()));
#endif
    } else if (step == "kill") {
#ifdef _WIN32
      TerminateProcess(GetCurrentProcess(), 9);
#else
      raise(SIGKILL);
#endif
    } else if (step == "exit") {
      return std::atoi(arg.c_str());
    } else if (!step.empty()) {
      std::fprintf(stderr, "rando_stand_in: unknown step %s\n", step.c_str());
      return 70;
    }
  }
  return 0;
}
