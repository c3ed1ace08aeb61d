// Runs shell services that log or keep process-wide state, chosen by its arguments, so tests
// can check them from outside:
//   lib <type> <text>   fatal <text>   bench <frames>   bench_idle   companion   parent
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/companion.h"
#include "host/frame_benchmark.h"
#include "host/lib_support.h"
#include "host/platform_utils.h"

namespace {
u64 g_now = 0;
u64 fake_counter() { return g_now; }

// Three timers with fixed costs per frame, counted in nanoseconds.
void run_frames(int frames) {
  FrameBenchmarkHelper::SetCounterSource(fake_counter, 1'000'000'000);
  const std::pair<const char*, u64> costs[] = {
      {"beta", 2'500'000}, {"alpha", 250'000}, {"Alpha", 1'000'000}};
  for (int f = 0; f < frames; ++f) {
    for (const auto& [name, cost] : costs) {
      auto& timer = FrameBenchmarkHelper::StartTimer(name);
      g_now += cost;
      FrameBenchmarkHelper::StopTimer(timer);
    }
    g_now += 7;  // time outside the timers is not counted
    FrameBenchmarkHelper::FrameEnd();
  }
}
}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* cmd = argv[i];
    if (!std::strcmp(cmd, "lib") && i + 2 < argc) {
      bool written = lib_bridge::log_formatted(std::atoi(argv[i + 1]), "{}", argv[i + 2]);
      std::printf("%d\n", written ? 1 : 0);
      i += 2;
    } else if (!std::strcmp(cmd, "fatal") && i + 1 < argc) {
      lib_bridge::fatal(argv[i + 1]);
    } else if (!std::strcmp(cmd, "bench") && i + 1 < argc) {
      run_frames(std::atoi(argv[++i]));
    } else if (!std::strcmp(cmd, "bench_idle")) {
      for (int f = 0; f < 1000; ++f) FrameBenchmarkHelper::FrameEnd();
    } else if (!std::strcmp(cmd, "companion")) {
      for (int k = 0; k < 2; ++k) {
        auto found = ks::find_companion_installation();
        std::printf("%s\n", found ? found->c_str() : "none");
      }
    } else if (!std::strcmp(cmd, "parent")) {
      std::printf("%s\n", ParentProcessImagePath().c_str());
    }
    std::fflush(stdout);
  }
  return 0;
}
