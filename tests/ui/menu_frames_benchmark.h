// What the menu benchmarks share: a page of 56 test controls (36 switches with help markers,
// 10 sliders, 10 combos) and the timed run of menu frames over one page.
#pragma once
#include <benchmark/benchmark.h>

#include <string>

#include "settings/menu_state.h"
#include "settings/settings.h"
#include "ui/imgui_harness.h"
#include "ui/menu_window.h"
#include "ui/widgets.h"

namespace ks::test {
inline void fifty_six_control_page(ks::Settings&, bool& changed) {
  static bool switches[36];
  static int sliders[10];
  static int combos[10];
  static const char* const items[] = {"Off", "Low", "Medium", "High"};
  for (int i = 0; i < 36; ++i) {
    changed |= ks::menu::checkbox(("Switch " + std::to_string(i)).c_str(), &switches[i]);
    ks::menu::help_marker("What this switch does.");
  }
  for (int i = 0; i < 10; ++i)
    changed |= ks::menu::slider_int(("Slider " + std::to_string(i)).c_str(), &sliders[i], 0, 100, "%d");
  for (int i = 0; i < 10; ++i)
    changed |= ks::menu::combo(("Combo " + std::to_string(i)).c_str(), &combos[i], items, items + 4);
}

// Every menu page set to `page`, five frames to settle, then one menu frame per iteration.
inline void time_menu_frames(benchmark::State& state, ks::menu::Page page, bool styled) {
  {
    std::lock_guard lock(ks::settings::mutex());
    ks::settings::live().menu.styled = styled;
  }
  ImGuiHarness imgui(1920, 1080);
  for (auto& p : ks::menu::pages) p = page;
  ks::menu::set_open(true);
  for (int i = 0; i < 5; ++i) imgui.frame([] { ks::menu::draw(); });
  for (auto _ : state) {
    imgui.frame([] { ks::menu::draw(); });
    take_sounds();
  }
  ks::menu::set_open(false);
}
}  // namespace ks::test
