// The styled Randomizer tab beside a plain page of 56 test controls in one run, and the tab
// with 200 files in the logs folder beside an empty one (the per-frame installation check
// and spoiler-log lookup); headless.
#include <benchmark/benchmark.h>

#include <string>

#include "settings/menu_state.h"
#include "settings/rando_launcher.h"
#include "settings/settings.h"
#include "support/temp_dir.h"
#include "ui/imgui_harness.h"
#include "ui/menu_art.h"
#include "ui/menu_frames_benchmark.h"
#include "ui/menu_pages.h"
#include "ui/menu_window.h"
#include "ui/widgets.h"

namespace {
namespace menu = ks::menu;
namespace fs = std::filesystem;

// Sets up a make-believe randomizer installation in a temporary folder, so that the tab's checks
// in each frame find the files they look for. Only the number of log files differs between the two
// tab benchmarks.
void run(benchmark::State& state, menu::Page page, bool styled, int log_files) {
  ks::test::TempDir dir;
  ks::menu_art::reset_for_test(dir.path());
  ks::rando::set_dirs_for_test(dir / "work", dir / "install");
  // Empty files will do, since the tab only has to find them and nothing is run.
  ks::test::write_text(dir / "install/sfhd_rando", "");
  ks::test::write_text(dir / "install/data/logic/world.yaml", "");
  fs::create_directories(dir / "work/logs");
  // Even numbers make non-spoiler logs and odd ones spoiler logs, so 200 files are 100 of each
  // kind.
  for (int i = 0; i < log_files; ++i)
    ks::test::write_text(dir / "work/logs" / (std::to_string(i) + (i % 2 ? " Spoiler Log.txt" : " Non-Spoiler Log.txt")),
                         "seed: s\n");
  ks::test::time_menu_frames(state, page, styled);
  // The folders are forgotten before dir is destroyed at the end of this function.
  ks::rando::set_dirs_for_test({}, {});
}

void BM_PlainTestPage(benchmark::State& state) {
  run(state, ks::test::fifty_six_control_page, false, 0);
  state.SetLabel("anchor of the next: the plain 56-control page");
}
void BM_StyledRandomizerTab(benchmark::State& state) {
  run(state, menu::randomizer_tab, true, 0);
  state.SetLabel("target: at most 4x the plain page and at most 1 ms");
}
void BM_StyledRandomizerTab200Logs(benchmark::State& state) {
  run(state, menu::randomizer_tab, true, 200);
  state.SetLabel("target: at most 0.3 ms above the empty logs folder");
}

// Registered in this order so that the plain page's time is printed before the tab's, whose target
// is stated relative to it.
BENCHMARK(BM_PlainTestPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StyledRandomizerTab)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StyledRandomizerTab200Logs)->Unit(benchmark::kMicrosecond);
}  // namespace
