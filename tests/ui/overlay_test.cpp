// The overlay's font cache, statistics window and notifications.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "settings/apply_settings.h"
#include "settings/menu_state.h"
#include "settings/overlay_stats.h"
#include "ui/font_cache.h"
#include "ui/imgui_harness.h"
#include "ui/overlay.h"

namespace {
namespace ov = ks::overlay;
namespace video = ks::video;

// A size that is not cached yields null in the frame that asks for it and is ready in the next, so
// callers have to cope with a frame without the font.
TEST(OverlayFonts, WholePixelKeysMissThenHit) {
  ks::test::ImGuiHarness imgui(640, 480);
  ImFont* a = nullptr;
  imgui.frame([&] { a = FontCache_GetFont(14.0f); });
  EXPECT_EQ(a, nullptr);
  const int resets = imgui.font_resets;
  imgui.frame([&] { a = FontCache_GetFont(14.0f); });
  ASSERT_NE(a, nullptr);
  // The size is cut to whole pixels, not rounded: 14.9 finds the font made for 14.
  EXPECT_EQ(FontCache_GetFont(14.9f), a);
  // One rebuild for the one missing size, and the hit above adds none. The equal count of flushes
  // shows one wait per rebuild.
  EXPECT_EQ(imgui.font_resets, resets + 1);
  EXPECT_EQ(imgui.flushes_waiting, resets + 1);
  EXPECT_FLOAT_EQ(a->FontSize, 14.0f);
}

TEST(OverlayPlacement, CornersAndEdges) {
  struct Case {
    int position;
    ImVec2 at, pivot;
    float direction;
  };
  // Positions 1 to 3 run along the top and 4 to 6 along the bottom, 10 pixels from the edges: 640
  // / 2 = 320, 480 - 10 = 470. The pivot is the window's own matching corner or edge, and the
  // direction is the way further windows stack: 1 down, -1 up.
  const Case cases[] = {{1, {10, 10}, {0, 0}, 1},       {2, {320, 10}, {0.5f, 0}, 1},
                        {3, {630, 10}, {1, 0}, 1},      {4, {10, 470}, {0, 1}, -1},
                        {5, {320, 470}, {0.5f, 1}, -1}, {6, {630, 470}, {1, 1}, -1}};
  for (const auto& c : cases) {
    const auto p = ov::place(c.position, 640, 480);
    EXPECT_EQ(p.position.x, c.at.x) << c.position;
    EXPECT_EQ(p.position.y, c.at.y) << c.position;
    EXPECT_EQ(p.pivot.x, c.pivot.x) << c.position;
    EXPECT_EQ(p.pivot.y, c.pivot.y) << c.position;
    EXPECT_EQ(p.direction, c.direction) << c.position;
  }
}

class OverlayDraw : public ::testing::Test {
 protected:
  ks::test::ImGuiHarness imgui{800, 600};
  // Nanoseconds. Tests advance it by hand, so no notification runs out by real time.
  s64 now = 1'000'000'000;
  void SetUp() override {
    ov::clear_notifications_for_test();
    // The clock holds a pointer to this fixture, which is why TearDown has to remove it before the
    // object goes.
    ov::set_clock([this] { return now; });
    video::overlay_position = 1;
    video::overlay_fps = true;
    video::overlay_drawcalls = video::overlay_cpu = video::overlay_ram = video::overlay_vram = false;
    // Several frames, because a font is null in the first frame that asks for it.
    for (int i = 0; i < 3; ++i) imgui.frame([] { Overlay_Draw(false); });
  }
  void TearDown() override {
    ov::set_clock(nullptr);
    ov::clear_notifications_for_test();
    video::overlay_position = 0;
  }
  ImGuiWindow* window(const char* name) { return ImGui::FindWindowByName(name); }
  // ImGui remembers a window after it stops being drawn, so finding it by name is not enough.
  bool shown(const char* name) {
    ImGuiWindow* w = window(name);
    return w && w->Active;
  }
  void draw() { imgui.frame([] { Overlay_Draw(false); }); }
};

TEST_F(OverlayDraw, NotificationsStackUnderTheStatistics) {
  Overlay_PushNotification("first", 5000);
  Overlay_PushNotification("two\nlines", 5000);
  draw();
  // A window that fits its content knows its size only after a first frame, and the notifications'
  // place depends on the size of the statistics.
  draw();
  ASSERT_TRUE(shown("Stats overlay"));
  ASSERT_TRUE(shown("Misc notifications"));
  ImGuiWindow* stats = window("Stats overlay");
  EXPECT_FLOAT_EQ(window("Misc notifications")->Pos.y, stats->Pos.y + stats->Size.y + 10);
  // With the statistics moved to the right corner, the notifications go back up to the corner at
  // (10, 10).
  video::overlay_position = 3;
  draw();
  draw();
  EXPECT_FLOAT_EQ(window("Misc notifications")->Pos.y, 10);
  EXPECT_FLOAT_EQ(window("Misc notifications")->Pos.x, 10);
  ASSERT_EQ(ov::active_notifications().size(), 2u);
  EXPECT_EQ(ov::active_notifications()[1].text, "two\nlines");
}

TEST_F(OverlayDraw, ZeroDurationIsDrawnInOneFrame) {
  Overlay_PushNotification("gone", 0);
  draw();
  EXPECT_TRUE(shown("Misc notifications"));
  // Expired ones are removed after the drawing in the same call, so even a duration of 0 is seen
  // for one frame.
  EXPECT_TRUE(ov::active_notifications().empty());
  draw();
  EXPECT_FALSE(shown("Misc notifications"));
  Overlay_PushNotification("kept", 100);
  draw();
  // 99 of the 100 ms have passed, so it stays. The further 1 ms below makes exactly 100, which
  // already counts as expired.
  now += 99'000'000;
  draw();
  EXPECT_EQ(ov::active_notifications().size(), 1u);
  now += 1'000'000;
  draw();
  EXPECT_TRUE(ov::active_notifications().empty());
}

TEST_F(OverlayDraw, OnlyVramOpensNothingAndMinusOneHidesIt) {
  video::overlay_fps = false;
  video::overlay_vram = true;
  draw();
  draw();
  EXPECT_FALSE(shown("Stats overlay"));
  auto& sampler = Overlay_Sampler();
  // The sampler is shared by the process; the copy puts the real functions back at the end.
  const auto saved = sampler;
  sampler.video_memory = [](int& u, int& b) { u = -1, b = 4000; };
  Overlay_UpdateStats(60, 1, 0);
  video::overlay_ram = true;
  draw();
  draw();
  // The height with the memory line alone, as a used amount of -1 leaves the video line out. With
  // 300 the extra line must make the window taller.
  const float one_line = window("Stats overlay")->Size.y;
  sampler.video_memory = [](int& u, int& b) { u = 300, b = 4000; };
  Overlay_UpdateStats(60, 1, 0);
  draw();
  draw();
  EXPECT_GT(window("Stats overlay")->Size.y, one_line);
  sampler = saved;
}

TEST(OverlayStatsSampling, CpuShareFromFakeSamplesAndNothingWhileOff) {
  auto& sampler = Overlay_Sampler();
  const auto saved = sampler;
  CpuTimes next;
  // Reads next by reference, so the test can change the sample between updates. The saved sampler
  // has to return before next goes out of scope.
  sampler.process_times = [&] { return next; };
  sampler.working_set = [] { return u64(2'500'000'000); };
  sampler.video_memory = [](int& u, int& b) { u = b = -1; };
  video::overlay_position = 2;
  next = {0, 0, 0};
  // The first update sets the starting point that the second is measured against.
  Overlay_UpdateStats(1, 1, 1);
  next = {1000, 500, 500};  // busy 1000 of 2000 over the period
  Overlay_UpdateStats(59.5, 12, 3);
  const auto& s = Overlay_GetStats();
  // Half of one processor's time, shared among all of them: with 8 processors 0.5 / 8 * 100 = 6.25
  // percent.
  EXPECT_FLOAT_EQ(s.cpu_percent, float(0.5 / s.processor_count * 100));
  // Megabytes are decimal here: 2,500,000,000 / 1,000,000.
  EXPECT_EQ(s.ram_mb, 2500);
  EXPECT_EQ(s.vram_used_mb, -1);
  video::overlay_position = 0;
  Overlay_UpdateStats(1, 99, 99);
  // With the overlay off the update is ignored, so the 12 from before stays and 99 is not taken.
  EXPECT_EQ(s.draw_calls, 12);
  sampler = saved;
}
}  // namespace
