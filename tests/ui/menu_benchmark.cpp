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
#include "ui/menu_window.h"
#include "ui/overlay.h"
#include "ui/overlay_host.h"
#include "ui/widgets.h"

namespace {
namespace menu = ks::menu;

bool g_switches[36];
int g_sliders[10];
int g_combos[10];
const char* const kItems[] = {"Off", "Low", "Medium", "High"};

void test_page(ks::Settings&, bool& changed) {
  for (int i = 0; i < 36; ++i) {
    changed |= menu::checkbox(("Switch " + std::to_string(i)).c_str(), &g_switches[i]);
    menu::help_marker("What this switch does.");
  }
  for (int i = 0; i < 10; ++i)
    changed |= menu::slider_int(("Slider " + std::to_string(i)).c_str(), &g_sliders[i], 0, 100, "%d");
  for (int i = 0; i < 10; ++i) changed |= menu::combo(("Combo " + std::to_string(i)).c_str(), &g_combos[i], kItems, kItems + 4);
}

void menu_frame(benchmark::State& state, bool styled) {
  ks::test::TempDir dir;
  ks::menu_art::reset_for_test(dir.path());
  {
    std::lock_guard lock(ks::settings::mutex());
    ks::settings::live().menu.styled = styled;
  }
  ks::test::ImGuiHarness imgui(1920, 1080);
  for (auto& p : menu::pages) p = test_page;
  menu::set_open(true);
  for (int i = 0; i < 5; ++i) imgui.frame([] { menu::draw(); });
  for (auto _ : state) {
    imgui.frame([] { menu::draw(); });
    ks::test::take_sounds();
  }
  menu::set_open(false);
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
  for (int i = 0; i < 3; ++i) imgui.frame([] { Overlay_Draw(false); });
  for (auto _ : state) imgui.frame([] { Overlay_Draw(false); });
  state.SetLabel("target: at most 50 us");
}

BENCHMARK(BM_MenuFramePlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MenuFrameStyled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OverlayFrame)->Unit(benchmark::kMicrosecond);
}  // namespace
