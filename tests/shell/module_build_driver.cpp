// Runs the game module build from the toolchain beside this program and prints the outcome:
//   module_build_driver <game folder> [cancel after ms]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "shell/module_build.h"

// The game folder may hold any character: Windows hands it over in UTF-16.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
  if (argc < 2) return 2;
  auto* p = new ks::game_module::BuildProgress;
  const auto start = std::chrono::steady_clock::now();
  const int cancel_ms = argc > 2 ? std::stoi(std::filesystem::path(argv[2]).string()) : -1;
  ks::game_module::start_build_thread(std::filesystem::path(argv[1]), p);
  while (!p->done.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (cancel_ms >= 0 && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(cancel_ms))
      p->cancel.store(true);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("stage=%d failed=%d total=%d done_parts=%d seconds=%.2f\n", p->stage.load(), p->failed.load() ? 1 : 0,
              p->parts_total.load(), p->parts_done.load(), seconds);
  std::printf("%s", p->error.c_str());
  delete p;  // the worker no longer touches it once done is set
  return 0;
}
