// The settings window, its widgets, style and toast, driven headless.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdlib>

#include "settings/menu_state.h"
#include "settings/settings.h"
#include "shell/window.h"
#include "support/temp_dir.h"
#include "ui/imgui_harness.h"
#include "ui/menu_art.h"
#include "ui/menu_input.h"
#include "ui/menu_style.h"
#include "ui/menu_window.h"
#include "ui/overlay_host.h"
#include "ui/widgets.h"

namespace {
namespace menu = ks::menu;
namespace sdl = ks::platform::sdl;
using ks::test::take_sounds;

// The frame number the overlay host reports to the menu in these tests. It is a global so that the
// captureless frame_number lambdas can read it; the fixture's SetUp puts it back to 0 and frame()
// raises it.
u32 g_frame = 0;

// Not owned. mark_item dereferences it without a check, so a test points it at a live harness
// before it installs menu::item_hook.
ks::test::ImGuiHarness* g_marks = nullptr;
void mark_item(const char* label) { g_marks->mark(label); }

// The mask drops the top byte, the alpha, so 0xFF3C1C0A and 0x003C1C0A count as the same colour.
bool colour_in(ImU32 col, std::initializer_list<ImU32> colours) {
  for (ImU32 c : colours)
    if ((col & 0x00FFFFFF) == (c & 0x00FFFFFF)) return true;
  return false;
}
// What a draw list drew in colours (matched on red, green and blue, so anti-aliased fringes
// count) between two heights: the bounds of each run of such vertices, in drawing order.
std::vector<ImRect> runs_of(const ImDrawList& dl, std::initializer_list<ImU32> colours, float top = -FLT_MAX,
                            float bottom = FLT_MAX) {
  // A run ends at the first vertex that does not match. The pattern match, match, other, match
  // gives two rectangles, while two shapes in listed colours drawn back to back come out as one.
  std::vector<ImRect> runs;
  bool in_run = false;
  for (const ImDrawVert& v : dl.VtxBuffer) {
    const bool match = colour_in(v.col, colours) && v.pos.y >= top && v.pos.y <= bottom;
    // A new run starts as a rectangle of a single point; the Add below widens it with each further
    // vertex.
    if (match && !in_run) runs.emplace_back(v.pos, v.pos);
    if (match) runs.back().Add(v.pos);
    in_run = match;
  }
  return runs;
}
// The index of the first vertex in one of the colours (the buffer's size for none).
int first_vertex_of(const ImDrawList& dl, std::initializer_list<ImU32> colours) {
  for (int i = 0; i < dl.VtxBuffer.Size; ++i)
    if (colour_in(dl.VtxBuffer[i].col, colours)) return i;
  // The size as the answer for "none" lets a caller loop up to the result and so scan the whole
  // buffer.
  return dl.VtxBuffer.Size;
}
ImRect bounds_of(const std::vector<ImRect>& runs) {
  // Starts inverted, so the first Add sets both corners. With no runs the inverted rectangle
  // itself comes back, its Min above its Max.
  ImRect all(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
  for (const ImRect& r : runs) all.Add(r);
  return all;
}

// The harness is not built in SetUp: the screen size differs between tests, and the hook tests set
// environment variables before their first frame. Tests without such needs call open().
class MenuWindow : public ::testing::Test {
 protected:
  std::unique_ptr<ks::test::ImGuiHarness> imgui;
  ks::test::TempDir dir;
  // The menu's state and the live settings are process-wide, so whatever an earlier test changed
  // is put back here before anything is drawn.
  void SetUp() override {
    ks::menu_art::reset_for_test(dir.path());  // no art
    menu::reset_window_for_test();
    // A null entry is a tab without a page. Most of the tests here draw the window that way and
    // install a page only where its content matters.
    for (auto& p : menu::pages) p = nullptr;
    menu::set_open(false);
    menu::take_events();
    menu::current_tab.store(0);
    g_frame = 0;
    {
      // The inner block ends the lock as soon as the settings are replaced, so it is not held
      // while a test draws.
      std::lock_guard lock(ks::settings::mutex());
      ks::settings::live() = ks::Settings{};
    }
  }
  void TearDown() override {
    imgui.reset();
    for (auto& p : menu::pages) p = nullptr;
    menu::set_open(false);
  }
  // May be called repeatedly in one test, as the size test does: each call starts a new harness at
  // the new screen size, while g_frame goes on counting.
  void open(int w, int h, float menu_scale = 1.0f, bool styled = false) {
    {
      std::lock_guard lock(ks::settings::mutex());
      // Written before the first frame, so that the window is laid out with this scale and look
      // from the start.
      ks::settings::live().menu.scale = menu_scale;
      ks::settings::live().menu.styled = styled;
    }
    // Destroys the old harness first. With the assignment below alone, the new one would be
    // constructed while the old one was still alive, and the old destructor would run after the
    // new set-up.
    imgui.reset();
    imgui = std::make_unique<ks::test::ImGuiHarness>(w, h);
    ks::overlay::host().frame_number = [] { return g_frame; };
    menu::set_open(true);
    for (int i = 0; i < 3; ++i) frame();
    // Drops the sound of opening, so that a test's own take_sounds() holds just what it caused,
    // such as {4} for a tab change.
    take_sounds();
  }
  void frame(float dt = 1.0f / 60.0f) {
    imgui->frame([] { menu::draw(); }, dt);
    // Raised after the draw, so the first call draws frame 0 and the seventh draws frame 6. The
    // hook tests count on this numbering.
    ++g_frame;
  }
  // Null until the menu has drawn its window once in the current harness.
  ImGuiWindow* window() { return ImGui::FindWindowByName("##kestrel_settings"); }
};

// Covers both size rules: the window's own size scaled with the screen's height, and the limit a
// small screen sets.
TEST_F(MenuWindow, SizeAt1080pAnd720pTimesTwo) {
  open(1920, 1080);
  ASSERT_NE(window(), nullptr);
  EXPECT_FLOAT_EQ(window()->Size.x, 1180);
  EXPECT_FLOAT_EQ(window()->Size.y, 860);
  // Centred: (1920 - 1180) / 2 = 370.
  EXPECT_FLOAT_EQ(window()->Pos.x, 370);
  open(1280, 720, 2.0f);
  // The scale is 720 / 1080 * 2 = 1.333. The full width would be 1180 * 1.333 = 1573, more than
  // the 1280 there is, so the window takes the screen less 40 * 1.333 = 53.3: about 1226.7 by
  // 666.7.
  const float s = 720.0f / 1080 * 2;
  EXPECT_NEAR(window()->Size.x, 1280 - 40 * s, 1.0);  // ImGui keeps whole pixels
  EXPECT_NEAR(window()->Size.y, 720 - 40 * s, 1.0);
}

// Every tab's label lies inside its own button, and the buttons inside the window, whatever
// the window's size and the menu's scale.
TEST_F(MenuWindow, EachStyledTabLabelFitsItsButton) {
  struct Case {
    int w, h;
    float scale;
  } cases[] = {{1280, 720, 1.0f}, {1920, 1080, 1.0f}, {1280, 720, 2.0f}, {1920, 1080, 0.75f}, {800, 600, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.scale));
    open(c.w, c.h, c.scale, true);
    // Set before the hook, since the hook uses it at once. Each case has a new harness, so the
    // pointer has to be renewed every time round.
    g_marks = imgui.get();
    menu::item_hook = &mark_item;
    // With a tab in the middle selected, the strip shows labels in both of its colours, and the
    // selected one has neighbours on either side.
    menu::current_tab.store(4);
    frame();
    // Removed before the next case: open() destroys the harness g_marks points at and then draws
    // frames of its own.
    menu::item_hook = nullptr;
    ImGuiWindow* win = window();
    ASSERT_NE(win, nullptr);
    // The labels' glyphs in the strip's row, in both label colours: one run per tab, in the
    // tabs' order.
    ASSERT_TRUE(imgui->has(menu::kTabLabels[0]));
    // The first tab's top and bottom limit the search to the strip's row, so text in the same
    // colours elsewhere in the window is not counted.
    const auto row = imgui->rect(menu::kTabLabels[0]);
    const auto labels = runs_of(*win->DrawList, {0xFF061A28, 0xFFE4F2F6}, row.first.y, row.second.y);
    // Must hold before labels[i] is read below. A count other than seven would mean that the runs
    // no longer stand for one tab each.
    ASSERT_EQ(labels.size(), 7u);
    const float right = win->Pos.x + win->Size.x - ImGui::GetStyle().WindowPadding.x;
    // Begins at the window's left edge, so the first button is checked against the window and the
    // later ones against the button before them.
    float previous = win->Pos.x;
    for (int i = 0; i < 7; ++i) {
      SCOPED_TRACE(menu::kTabLabels[i]);
      ASSERT_TRUE(imgui->has(menu::kTabLabels[i]));
      const auto [min, max] = imgui->rect(menu::kTabLabels[i]);
      const ImRect& text = labels[i];
      EXPECT_GE(min.x, previous) << "after the previous button";
      // Strict on all four sides: a label that merely touches its button's edge fails, whereas
      // neighbouring buttons may touch each other.
      EXPECT_GT(text.Min.x, min.x);
      EXPECT_LT(text.Max.x, max.x);
      EXPECT_GT(text.Min.y, min.y);
      EXPECT_LT(text.Max.y, max.y);
      previous = max.x;
    }
    // After the loop this is the last button's right edge. Half a pixel is allowed for rounding.
    EXPECT_LE(previous, right + 0.5f);
  }
}

// Builds its harness by hand because open() would swallow the opening sound. The sounds come from
// draw() noticing that the open state changed, so each set_open() is followed by a frame before
// the check.
TEST_F(MenuWindow, OpenAndCloseSoundsAndTheSaveOnClose) {
  imgui = std::make_unique<ks::test::ImGuiHarness>(1280, 720);
  ks::overlay::host().frame_number = [] { return g_frame; };
  menu::set_open(true);
  frame();
  EXPECT_EQ(take_sounds(), std::vector<u32>{5});
  // A second frame while open. The {6} expected below also proves that this one added no sound.
  frame();
  menu::set_open(false);
  frame();
  EXPECT_EQ(take_sounds(), std::vector<u32>{6});
  frame();
  EXPECT_TRUE(take_sounds().empty());
}

// Changes a binding and an ordinary value together. The volume proves that the page ran and its
// edits were kept, so an unchanged key can only mean that the binding was held back.
void edit_binding(ks::Settings& s, bool& changed) {
  s.bindings[0].key = 42;
  s.audio.volume = 7;
  changed = true;
}

TEST_F(MenuWindow, BindingRowsChangeOnlyFromTheInputTab) {
  for (auto& p : menu::pages) p = edit_binding;
  // The volume arrives from both tabs, but the key becomes 42 from tab 2 alone; from tab 0 it
  // stays at 5.
  for (int tab : {0, 2}) {
    {
      // Released before open() is called, which locks the same mutex itself.
      std::lock_guard lock(ks::settings::mutex());
      ks::settings::live().bindings[0].key = 5;
    }
    // Chosen before open(), whose three frames already run the page.
    menu::current_tab.store(tab);
    open(1280, 720);
    std::lock_guard lock(ks::settings::mutex());
    EXPECT_EQ(ks::settings::live().audio.volume, 7) << tab;
    EXPECT_EQ(ks::settings::live().bindings[0].key, tab == 2 ? 42u : 5u) << tab;
  }
}

// Sends the press and the release with no frame between them, so the menu has to remember a key
// that is already up when it next draws.
void press(s32 keycode) {
  sdl::Event e;
  e.type = sdl::kKeyDown;
  e.key = keycode;
  menu::handle_event(e);
  e.type = sdl::kKeyUp;
  menu::handle_event(e);
}

// Calls OpenPopup in every frame, so the list is there again even after an Escape has closed it.
void popup_page(ks::Settings&, bool&) {
  ImGui::OpenPopup("list");
  if (ImGui::BeginPopup("list")) {
    ImGui::TextUnformatted("item");
    ImGui::EndPopup();
  }
}

TEST_F(MenuWindow, EscapeClosesUnlessAPopupOrACaptureHasIt) {
  open(1280, 720);
  menu::capture_mode.store(1);
  press(sdl::kKeyEscape);
  // Two frames are enough to show that nothing closes: the last part of this test does close
  // within the same two.
  frame();
  frame();
  EXPECT_TRUE(menu::is_open());
  // Ends the capture, so that in the next part the popup is the sole reason for the menu to stay
  // open.
  menu::capture_mode.store(0);
  menu::pages[0] = popup_page;
  // The popup has to be open before the key arrives.
  frame();
  press(sdl::kKeyEscape);
  frame();
  frame();
  EXPECT_TRUE(menu::is_open());
  menu::pages[0] = nullptr;
  // One frame without the page, so that the next Escape meets neither a popup nor a capture.
  frame();
  press(sdl::kKeyEscape);  // down and up in one batch: still seen as a press
  frame();
  frame();
  EXPECT_FALSE(menu::is_open());
}

TEST_F(MenuWindow, CancelButtonAndShouldersOfTheGamepad) {
  open(1280, 720);
  sdl::Event e;
  e.type = sdl::kGamepadButtonDown;
  e.button = menu::kPadLeftShoulder;
  menu::handle_event(e);
  frame();
  // There are seven tabs, 0 to 6, so one step left of tab 0 is tab 6, and the step right below
  // leads back to 0.
  EXPECT_EQ(menu::current_tab.load(), 6);
  EXPECT_EQ(take_sounds(), std::vector<u32>{4});
  e.button = menu::kPadRightShoulder;
  menu::handle_event(e);
  frame();
  EXPECT_EQ(menu::current_tab.load(), 0);
  e.button = 1;  // east, no gamepad known: cancel
  menu::handle_event(e);
  frame();
  EXPECT_FALSE(menu::is_open());
}

TEST_F(MenuWindow, TestHooksOpenTabAndSettingsAt) {
  const auto file = dir / "test.ini";
  ks::test::write_text(file, "audio.volume = 33\n");
  // The form is "frame:path": the file is applied at frame 4.
  const std::string at = "4:" + file.string();
  setenv("KS_SETTINGS_AT", at.c_str(), 1);
  setenv("KS_MENU_OPEN", "3", 1);
  // Past the last tab on purpose. The test expects 6, so the number is limited to the last tab and
  // does not wrap round to 1.
  setenv("KS_MENU_TAB", "8", 1);
  // A key at frame 3 and a gamepad button at frame 4. Each entry posts a press and a release,
  // which makes the four events checked at the end.
  setenv("KS_MENU_KEYS", "3:F1,4:pad:south", 1);
  imgui = std::make_unique<ks::test::ImGuiHarness>(1280, 720);
  ks::overlay::host().frame_number = [] { return g_frame; };
  testing::internal::CaptureStderr();
  std::vector<sdl::Event> posted;
  // Draws frames 0 to 6, past frame 4, the highest that the variables name.
  for (int i = 0; i < 7; ++i) {
    frame();
    // The posted events are collected after every frame and not passed to menu::handle_event, so
    // the scripted F1 does not reach the menu, which is still open at the end.
    sdl::Event e;
    while (sdl::poll_event(e)) posted.push_back(e);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  // The environment belongs to the whole process. It is cleared before the checks because a
  // failing ASSERT would return from the test early.
  unsetenv("KS_SETTINGS_AT");
  unsetenv("KS_MENU_OPEN");
  unsetenv("KS_MENU_TAB");
  unsetenv("KS_MENU_KEYS");
  EXPECT_TRUE(menu::is_open());
  EXPECT_EQ(menu::current_tab.load(), 6);
  EXPECT_NE(err.find("settings: test settings " + at + " applied"), std::string::npos) << err;
  {
    std::lock_guard lock(ks::settings::mutex());
    EXPECT_EQ(ks::settings::live().audio.volume, 33);
  }
  ASSERT_EQ(posted.size(), 4u);
  EXPECT_EQ(posted[0].type, sdl::kKeyDown);
  EXPECT_EQ(posted[0].key, sdl::kKeyF1);
  EXPECT_EQ(posted[1].type, sdl::kKeyUp);
  EXPECT_EQ(posted[2].type, sdl::kGamepadButtonDown);
  EXPECT_EQ(posted[2].button, 0);
  EXPECT_EQ(posted[3].type, sdl::kGamepadButtonUp);
}

TEST_F(MenuWindow, StyleIsRebuiltEachFrame) {
  open(1280, 720, 1.0f, true);
  EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_WindowBg].w, 0.0f);
  // 70 * 720 / 1080 = 46.7 pixels.
  EXPECT_FLOAT_EQ(ImGui::GetStyle().WindowPadding.x, 70 * 720.0f / 1080);
  {
    std::lock_guard lock(ks::settings::mutex());
    // Only the setting changes; the harness and the window stay. A single further frame must bring
    // back the plain style with nothing left over from the styled one.
    ks::settings::live().menu.styled = false;
  }
  frame();
  ImGuiStyle plain;
  // The expected value goes through ScaleAllSizes as well, because that rounds down: ImGui's
  // default padding of 8 becomes 5, not 5.33.
  plain.ScaleAllSizes(720.0f / 1080);
  EXPECT_FLOAT_EQ(ImGui::GetStyle().WindowPadding.x, plain.WindowPadding.x);
  EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_WindowBg].w, 1.0f);
}

// The width less the two ends of c is divided by t and rounded to the nearest whole number, at
// least 1. Here 610 - 260 = 350 is 2.5 tiles, giving 3; 2.4 gives 2; and no room at all still
// gives 1.
TEST(MenuStyle, WaveRepeats) {
  const float c = 130, t = 140;
  EXPECT_EQ(menu::wave_repeats(2 * c + 2.5f * t, c, t), 3);
  EXPECT_EQ(menu::wave_repeats(2 * c + 2.4f * t, c, t), 2);
  EXPECT_EQ(menu::wave_repeats(2 * c, c, t), 1);
}

// The same id and second argument must give the same offset, or a widget would shake from frame to
// frame.
TEST(MenuWidgets, JitterIsFixedPerIdAndInRange) {
  EXPECT_EQ(menu::jitter(77, 1), menu::jitter(77, 1));
  EXPECT_NE(menu::jitter(77, 1), menu::jitter(77, 2));
  for (u32 i = 0; i < 200; ++i) {
    const float j = menu::jitter(i * 7919, i);
    EXPECT_GE(j, -0.5f);
    EXPECT_LE(j, 0.5f);
  }
}

// Draws single widgets in a bare window of its own, without the settings window around them. The
// harness is a member, so it exists before SetUp runs.
class MenuWidgetFrames : public ::testing::Test {
 protected:
  ks::test::TempDir dir;
  ks::test::ImGuiHarness imgui{1280, 720};
  void SetUp() override {
    ks::menu_art::reset_for_test(dir.path());
    menu::set_open(true);  // keeps the menu's held keys
    take_sounds();
  }
  void TearDown() override {
    // The look is a global that the widgets read directly, so a styled test must not leave it on
    // for the next one.
    menu::styled = false;
    menu::set_open(false);
  }
  template <typename F>
  static std::function<void()> wrap(F body) {
    // Copies body, so the returned function can outlive this call. What body itself captured by
    // reference still has to live as long as the frames that run it.
    return [body] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1200, 700));
      ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoSavedSettings);
      body();
      ImGui::End();
    };
  }
  template <typename F>
  void in_window(F&& body) {
    // Capturing body by reference is enough here, since the frame is over before this returns.
    imgui.frame(wrap([&] { body(); }));
  }
};

TEST_F(MenuWidgetFrames, StyledSlidersStepWithTheArrows) {
  menu::styled = true;
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  struct Case {
    int min, max, start, want;
  };
  int n = 0;
  // One press moves a twentieth of the range: 100 / 20 = 5 and 60 / 20 = 3. The range of 10 would
  // give half a unit and moves by 1. At the maximum the value stays at 100, yet the slider still
  // reports a change.
  for (const Case c : {Case{0, 100, 50, 55}, Case{40, 100, 50, 53}, Case{0, 10, 5, 6}, Case{0, 100, 100, 100}}) {
    // A label of its own gives each case its own ImGui id, so no focus or active state carries
    // over from the slider before.
    const std::string label = "v" + std::to_string(n++);
    int v = c.start;
    bool changed = false;
    bool focus = true;
    const auto body = [&] {
      // Done inside the window and before the slider, because GetID depends on the current window
      // and the focus has to name the slider about to be drawn.
      if (focus) ImGui::SetFocusID(ImGui::GetID(label.c_str()), ImGui::GetCurrentWindow());
      changed = menu::slider_int(label.c_str(), &v, c.min, c.max, "%d");
    };
    in_window(body);
    focus = false;
    // A frame without the focus request, so that the key meets a slider that already has the
    // focus.
    in_window(body);
    auto& s = menu::input_state();
    // Held for exactly one frame, which makes one step. The frame after the checks runs with the
    // key up, so the next case starts with a fresh press.
    s.down[menu::kKeyRightArrow] = true;
    in_window(body);
    s.down[menu::kKeyRightArrow] = false;
    EXPECT_EQ(v, c.want) << c.min << ".." << c.max;
    EXPECT_TRUE(changed) << c.min << ".." << c.max;
    in_window(body);
  }
  float f = 1.0f;
  bool focus = true;
  const auto body = [&] {
    if (focus) ImGui::SetFocusID(ImGui::GetID("f"), ImGui::GetCurrentWindow());
    menu::slider_float("f", &f, 0.5f, 1.5f, "%.3f");
  };
  in_window(body);
  focus = false;
  in_window(body);
  menu::input_state().down[menu::kKeyLeftArrow] = true;
  in_window(body);
  menu::input_state().down[menu::kKeyLeftArrow] = false;
  // A range of 1.0 moves by 0.025, a fortieth: 1.0 - 0.025 = 0.975.
  EXPECT_FLOAT_EQ(f, 0.975f);
  EXPECT_FALSE(take_sounds().empty());
}

// A styled slider's value text sits between its track (with the knob) and its label, never
// over either, at every value; the label stays where it was.
TEST_F(MenuWidgetFrames, StyledSliderValueTextLiesBesideItsTrack) {
  menu::styled = true;
  g_marks = &imgui;
  menu::item_hook = &mark_item;
  struct Case {
    int value;
    const char* format;
  } cases[] = {{55, "%d%%"}, {0, "%d%%"}, {100, "%d%%"}, {7, "Level %d of 100"}};
  // Negative means that no label has been measured yet. The first case sets it and the others
  // compare with it, although their value texts differ in width.
  float label_x = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    int v = c.value;
    in_window([&] {
      ImGui::PushItemWidth(ImGui::GetContentRegionAvail().x / 2);
      menu::slider_int("Master volume", &v, 0, 100, c.format);
      ImGui::PopItemWidth();
    });
    const ImDrawList& dl = *ImGui::FindWindowByName("page")->DrawList;
    // The colours of the track and the knob together, so the box covers the knob wherever the
    // value puts it.
    const ImRect track = bounds_of(runs_of(dl, {0x96ECD6C8, 0xFF54C8F4, 0xFFEBFAFF, 0xFF186896}));
    // The value is found by the colour of its outline, which surrounds the glyphs and so gives the
    // text's full extent.
    const ImRect value = bounds_of(runs_of(dl, {0xFF3C1C0A}));
    // White text in the slider's row: the label ImGui draws first, then the value over its
    // outline.
    const auto [min, max] = imgui.rect("Master volume");
    const int outline = first_vertex_of(dl, {0xFF3C1C0A});
    ImRect label(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
    // Stops at the first outline vertex: the white text before it is the label, and the white text
    // after it belongs to the value.
    for (int i = 0; i < outline; ++i) {
      const ImDrawVert& p = dl.VtxBuffer[i];
      if (colour_in(p.col, {ImGui::GetColorU32(ImGuiCol_Text)}) && p.pos.y >= min.y && p.pos.y <= max.y) label.Add(p.pos);
    }
    // With no matching vertex the rectangle is still inverted, and this check fails first instead
    // of letting the comparisons below run on it.
    ASSERT_LT(label.Min.x, label.Max.x) << "no label drawn";
    EXPECT_GT(value.Min.x, track.Max.x) << "value over the track";
    EXPECT_LT(value.Max.x, label.Min.x) << "value over the label";
    EXPECT_GE(track.Min.x, min.x);
    EXPECT_LE(label.Max.x, max.x);
    if (label_x < 0) label_x = label.Min.x;
    EXPECT_FLOAT_EQ(label.Min.x, label_x) << "the label moved";
  }
  menu::item_hook = nullptr;
}

TEST_F(MenuWidgetFrames, SwitchesPlaySoundsOnlyStyledAndComboPreview) {
  for (bool look : {false, true}) {
    menu::styled = look;
    bool on = false, clicked = false;
    const auto body = [&] {
      in_window([&] {
        clicked = menu::checkbox(look ? "Fancy" : "Plain", &on);
        imgui.mark("switch");
      });
    };
    // A frame before the click, so that the harness has a rectangle for "switch" to aim at.
    body();
    imgui.click("switch", wrap([&] {
      clicked |= menu::checkbox(look ? "Fancy" : "Plain", &on);
      imgui.mark("switch");
    }));
    EXPECT_TRUE(on) << look;
    EXPECT_EQ(take_sounds(), look ? std::vector<u32>{1} : std::vector<u32>{}) << look;
  }
  // A preview outside the list is empty: as few vertices as an empty item text.
  const char* items[] = {"One", "Two", ""};
  int counts[4] = {};
  // Below the list, past its end, a real item, and the empty item. The last pass hands over three
  // items instead of two, which makes index 2 valid.
  const int indexes[4] = {-1, 3, 0, 2};
  for (int k = 0; k < 4; ++k) {
    int i = indexes[k];
    in_window([&] {
      ImDrawList* dl = ImGui::GetWindowDrawList();
      const int before = dl->VtxBuffer.Size;
      menu::combo("##c", &i, items, items + (k == 3 ? 3 : 2));
      counts[k] = dl->VtxBuffer.Size - before;
    });
    // Drawing the combo must not correct an index that lies outside the list.
    EXPECT_EQ(i, indexes[k]);
  }
  EXPECT_EQ(counts[0], counts[1]);
  EXPECT_EQ(counts[0], counts[3]);
  EXPECT_GT(counts[2], counts[0]);
}

TEST_F(MenuWidgetFrames, ButtonArtFallsBackToARoundedFill) {
  menu::styled = true;
  in_window([&] {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const int before = dl->VtxBuffer.Size;
    menu::draw_button_art(dl, ImVec2(10, 10), ImVec2(110, 50), 0xFF7C421C, 0xFFF5E6DC);
    EXPECT_GT(dl->VtxBuffer.Size, before + 4);  // rounded corners, not one quad
    bool filled = false;
    // Compares the whole value, alpha included, so the transparent outer vertices of the
    // anti-aliased edge do not count as fill.
    for (int i = before; i < dl->VtxBuffer.Size; ++i) filled |= dl->VtxBuffer[i].col == 0xFF7C421Cu;
    EXPECT_TRUE(filled);
  });
  // The art folder is empty, so the fallback has to manage without making a texture.
  EXPECT_EQ(imgui.textures_made, 0);
}

TEST_F(MenuWidgetFrames, ToastAt720pFadesAndIsReplaced) {
  menu::show_toast("first");
  menu::show_toast("Saved");
  imgui.frame([] {});
  // The toast is looked for in the last list of the draw data, the one drawn on top of the others.
  const auto toast_list = [&]() -> const ImDrawList* {
    ImDrawData* d = ImGui::GetDrawData();
    return d->CmdLists[d->CmdListsCount - 1];
  };
  imgui.frame([] { menu::draw_toast(); });
  const ImDrawList* dl = toast_list();
  ASSERT_GT(dl->VtxBuffer.Size, 0);
  float top = 1e9f;
  for (const auto& v : dl->VtxBuffer) top = std::min(top, v.pos.y);
  EXPECT_NEAR(top, 26.667f - 8.0f, 1.0f);
  const ImFont* font = ImGui::GetFont();
  const ImVec2 ts = font->CalcTextSizeA(28 * 720.0f / 1080, FLT_MAX, 0, "Saved");
  float left = 1e9f;
  for (const auto& v : dl->VtxBuffer) left = std::min(left, v.pos.x);
  // The text is centred and the box reaches 22 * 720 / 1080 = 14.7 pixels further left.
  EXPECT_NEAR(left, (1280 - ts.x) / 2 - 22 * 720.0f / 1080, 1.0f);
  {
    std::lock_guard lock(menu::toast_mutex());
    EXPECT_EQ(menu::toast_state().text, "Saved");
  }
  // Half the full alpha of 230 is expected: 127 * 230 / 255 = 114 in whole numbers. The maximum is
  // taken because the fill's edge vertices share its colour at a lower alpha.
  imgui.frame([] { menu::draw_toast(); }, 2.8f);  // 0.2 s left: half faded
  u32 fill_alpha = 0;
  for (const auto& v : toast_list()->VtxBuffer)
    if ((v.col & 0xFFFFFF) == 0x562A10) fill_alpha = std::max(fill_alpha, v.col >> 24);
  EXPECT_NEAR(double(fill_alpha), 127 * 230 / 255, 1);
  // 0.3 s is more than the 0.2 s left, so this frame ends the toast and clears its text.
  imgui.frame([] { menu::draw_toast(); }, 0.3f);
  std::lock_guard lock(menu::toast_mutex());
  EXPECT_TRUE(menu::toast_state().text.empty());
}
}  // namespace

namespace {
TEST_F(MenuWidgetFrames, MoveSoundOncePerSeventyMilliseconds) {
  const auto body = wrap([&] {
    ImGui::Button("one");
    imgui.mark("one");
    ImGui::Button("two");
    imgui.mark("two");
  });
  imgui.frame(body);
  // Half a second passes, so that a move sound played earlier can no longer hold back the first
  // one tested.
  imgui.frame(body, 0.5f);
  take_sounds();
  imgui.frame([] {
    ImGui::NewLine();
    menu::play_move_sound();
    menu::play_move_sound();
  });
  EXPECT_EQ(take_sounds(), std::vector<u32>{0});
  // 50 ms after the sound, still inside the 70 ms.
  imgui.frame([] { menu::play_move_sound(); }, 0.05f);
  EXPECT_TRUE(take_sounds().empty());
  // 100 ms after the sound that played, but just 50 ms after the silent call. That it plays shows
  // that a held-back call does not restart the wait.
  imgui.frame([] { menu::play_move_sound(); }, 0.05f);
  EXPECT_EQ(take_sounds(), std::vector<u32>{0});
}

TEST_F(MenuWidgetFrames, ComboPreviewAndPickingTheSelectedItem) {
  menu::styled = true;
  const char* items[] = {"One", "Two"};
  int index = 0;
  bool picked = false;
  const auto body = wrap([&] {
    picked |= menu::combo("Quality", &index, items, items + 2);
    imgui.mark("combo");
  });
  imgui.frame(body);
  imgui.click("combo", body);
  EXPECT_EQ(take_sounds(), std::vector<u32>{2}) << "the list opened";
  // The list's first row, "One", is the item already selected.
  ImGuiWindow* popup = nullptr;
  // ImGui keeps windows it no longer shows in this list, so the popup has to be active as well as
  // flagged.
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) popup = w;
  ASSERT_NE(popup, nullptr);
  const float row = ImGui::GetTextLineHeightWithSpacing();
  // Half a row below the popup's top padding is the middle of its first row.
  imgui.move_mouse(ImVec2(popup->Pos.x + 20, popup->Pos.y + ImGui::GetStyle().WindowPadding.y + 0.5f * row));
  // Forgets anything reported while the list was opened.
  picked = false;
  imgui.frame(body);
  // Press and release get a frame each, with the mouse already over the row from the frame before.
  ks::window::mouse_left_down.store(true);
  imgui.frame(body);
  ks::window::mouse_left_down.store(false);
  imgui.frame(body);
  EXPECT_TRUE(picked) << "choosing the item already selected still counts";
  EXPECT_EQ(index, 0);
}

TEST_F(MenuWindow, ScrollHookTenFramesAfterTheOpen) {
  setenv("KS_MENU_OPEN", "2", 1);
  setenv("KS_MENU_SCROLL", "120", 1);
  // Two hundred lines make the page far taller than its view; on a short page ImGui would limit
  // the scroll to less than 120.
  menu::pages[0] = [](ks::Settings&, bool&) {
    for (int i = 0; i < 200; ++i) ImGui::Text("line %d", i);
  };
  imgui = std::make_unique<ks::test::ImGuiHarness>(1280, 720);
  ks::overlay::host().frame_number = [] { return g_frame; };
  // The menu opens at frame 2 and the scroll comes ten frames later, at 12. Fourteen calls draw
  // frames 0 to 13.
  for (int i = 0; i < 14; ++i) frame();
  unsetenv("KS_MENU_OPEN");
  unsetenv("KS_MENU_SCROLL");
  ImGuiWindow* page = nullptr;
  // The page scrolls in a child of the settings window, so the position is read there and not from
  // window().
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (w->ParentWindow == window() && (w->Flags & ImGuiWindowFlags_ChildWindow)) page = w;
  ASSERT_NE(page, nullptr);
  EXPECT_FLOAT_EQ(page->Scroll.y, 120);
}
}  // namespace
