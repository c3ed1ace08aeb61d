// One menu frame over a page of 56 test controls (36 switches with help markers, 10 sliders,
// 10 combos), styled and plain, and one overlay frame with every statistics line and three
// notifications; headless.
#include <benchmark/benchmark.h>

#include <string>

#include "settings/apply_settings.h"
#include "settings/menu_state.h"
#include "settings/settings.h"
#include "support/temp_dir.h"
#include "ui/imgui_harness.h"
#include "ui/menu_art.h"
#include "ui/menu_frames_benchmark.h"
#include "ui/menu_window.h"
#include "ui/overlay.h"
#include "ui/overlay_host.h"
#include "ui/widgets.h"

namespace {
namespace menu = ks::menu;

// Times one headless menu frame over the same control page in the plain and the styled look, plus
// one overlay frame. Both menu runs go through menu_frame, which first points the menu art at a
// fresh temporary folder and then leaves opening, settling and closing the menu to
// time_menu_frames. The overlay run drives Overlay_Draw in a harness of its own. The labels only
// print goals beside the figures; missing one fails nothing.
void menu_frame(benchmark::State& state, bool styled) {
  ks::test::TempDir dir;
  ks::menu_art::reset_for_test(dir.path());
  ks::test::time_menu_frames(state, ks::test::fifty_six_control_page, styled);
}

void BM_MenuFramePlain(benchmark::State& state) {
  menu_frame(state, false);
  state.SetLabel("reference: about 33 us");
}
void BM_MenuFrameStyled(benchmark::State& state) {
  menu_frame(state, true);
  state.SetLabel("target: at most 500 us and 4x the plain frame");
}

void BM_OverlayFrame(benchmark::State& state) {
  ks::test::ImGuiHarness imgui(1920, 1080);
  ks::video::overlay_position = 1;
  ks::video::overlay_fps = ks::video::overlay_drawcalls = ks::video::overlay_cpu = ks::video::overlay_ram =
      ks::video::overlay_vram = true;
  for (int i = 0; i < 3; ++i) Overlay_PushNotification("Notification " + std::to_string(i), 1'000'000'000);
  // Three untimed frames come first, so that one-time work of the first draws stays out of the
  // measured loop.
  for (int i = 0; i < 3; ++i) imgui.frame([] { Overlay_Draw(false); });
  for (auto _ : state) imgui.frame([] { Overlay_Draw(false); });
  state.SetLabel("target: at most 50 us");
}

BENCHMARK(BM_MenuFramePlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MenuFrameStyled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OverlayFrame)->Unit(benchmark::kMicrosecond);
}  // namespace
