// Writes log lines chosen by its arguments, so tests can check the log from outside:
//   line <level> <tag> <text>   info <tag> <text>   enabled <tag>   fatal <text>
//   within <level> <tag> <text>   unallocated <level> <tag> <text>   (the crash path's forms)
//   threads <n>   (n lines from each of two threads)
//   crash-threads <n>   (n lines from each of three threads, one per form that takes the lock)
//   buffered      (standard error fully buffered, as a redirected stream can be)
//   kill          (ends at once with SIGKILL, flushing nothing)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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
    } else if (!std::strcmp(cmd, "within") && i + 3 < argc) {
      ks::log::write_within(std::atoi(argv[i + 1]), argv[i + 2], argv[i + 3], 60'000);
      i += 3;
    } else if (!std::strcmp(cmd, "unallocated") && i + 3 < argc) {
      ks::log::write_within_unallocated(std::atoi(argv[i + 1]), argv[i + 2], argv[i + 3], 60'000);
      i += 3;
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
    } else if (!std::strcmp(cmd, "crash-threads") && i + 1 < argc) {
      const int n = std::atoi(argv[++i]);
      // A wait far longer than any holder keeps the lock: every line is written with it.
      std::thread a([n] { for (int k = 0; k < n; ++k) ks::log::info("{}", std::string(200, 'a')); });
      std::thread b([n] { for (int k = 0; k < n; ++k) ks::log::write_within(1, {}, std::string(200, 'b'), 60'000); });
      std::thread c([n] {
        for (int k = 0; k < n; ++k) ks::log::write_within_unallocated(1, {}, std::string(200, 'c'), 60'000);
      });
      a.join();
      b.join();
      c.join();
    }
  }
  return 0;
}
