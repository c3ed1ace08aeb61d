// Writes log lines chosen by its arguments, so tests can check the log from outside:
//   line <level> <tag> <text>   info <tag> <text>   enabled <tag>   fatal <text>
//   threads <n>   (n lines from each of two threads)
//   buffered      (standard error fully buffered, as a redirected stream can be)
//   kill          (ends at once with SIGKILL, flushing nothing)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/log.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* cmd = argv[i];
    if (!std::strcmp(cmd, "line") && i + 3 < argc) {
      ks::log::write(std::atoi(argv[i + 1]), argv[i + 2], argv[i + 3]);
      i += 3;
    } else if (!std::strcmp(cmd, "info") && i + 2 < argc) {
      ks::log::info_tagged(argv[i + 1], "{}", argv[i + 2]);
      i += 2;
    } else if (!std::strcmp(cmd, "enabled") && i + 1 < argc) {
      std::printf("%d\n", ks::log::enabled(argv[i + 1]) ? 1 : 0);
      std::fflush(stdout);
      ++i;
    } else if (!std::strcmp(cmd, "fatal") && i + 1 < argc) {
      ks::log::fatal("{}", argv[i + 1]);
    } else if (!std::strcmp(cmd, "buffered")) {
      static char buffer[1 << 16];
      std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
    } else if (!std::strcmp(cmd, "kill")) {
      std::raise(SIGKILL);
    } else if (!std::strcmp(cmd, "threads") && i + 1 < argc) {
      int n = std::atoi(argv[++i]);
      auto body = [n](char c) {
        for (int k = 0; k < n; ++k) ks::log::info("{}", std::string(200, c));
      };
      std::thread a(body, 'a'), b(body, 'b');
      a.join();
      b.join();
    }
  }
  return 0;
}
