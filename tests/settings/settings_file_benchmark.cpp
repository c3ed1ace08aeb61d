// A change saved from the thread that draws, with a settings file of 10 MB (a user's notes in
// it): the drawing thread's own CPU time for the change and its save, asked of the background
// saver (measured) against the whole save written on the same thread (anchor). Each pair runs
// both in turn, the background save waited for before the next side starts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/paths.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "support/paired_timing.h"
#include "support/temp_dir.h"

namespace {
void change_volume(int v) {
  std::lock_guard lock(ks::settings::mutex());
  ks::settings::live().audio.volume = v;
}

void BM_PairedSaveFromTheDrawingThread(benchmark::State& state) {
  ks::test::TempDir dir;
  ks::paths().app_data = dir.path();
  std::string text = "audio.volume = 40\n";
  while (text.size() < (10u << 20)) text += "# a line of the user's own notes, kept by every save of the file\n";
  ks::test::write_text(dir / "settings.ini", text);
  ks::settings::load();
  ks::bench::Pairs pairs;
  int v = 0;
  for (auto _ : state)
    for (int pair = 0; pair < 7; ++pair) {
      double t0 = ks::bench::thread_cpu_seconds();
      change_volume(10 + v++ % 80);
      ks::settings::save_soon();
      const double background = ks::bench::thread_cpu_seconds() - t0;
      ks::settings::wait_for_saves();
      t0 = ks::bench::thread_cpu_seconds();
      change_volume(10 + v++ % 80);
      ks::settings::save();
      const double here = ks::bench::thread_cpu_seconds() - t0;
      pairs.add(background, here);
    }
  const ks::bench::Spread cost = pairs.cost();
  state.counters["vs_save_here_median"] = cost.median;
  std::printf("%s\n", ks::bench::describe("a change with a 10 MB settings file", "background / on this thread", cost,
                                          pairs, "ms on the drawing thread", 1000)
                          .c_str());
}
BENCHMARK(BM_PairedSaveFromTheDrawingThread)->Iterations(1)->Unit(benchmark::kMillisecond);
}  // namespace
