// The open menu's input: what the main loop keeps from the game, the key maps and the feed.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>

#include "highfps/frame_state.h"
#include "settings/menu_state.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "shell/input.h"
#include "shell/window.h"
#include "support/temp_dir.h"
#include "ui/font_cache.h"
#include "ui/imgui_harness.h"
#include "ui/menu_art.h"
#include "ui/menu_input.h"
#include "ui/menu_window.h"
#include "ui/overlay_host.h"
#include "ui/widgets.h"

namespace {
namespace menu = ks::menu;
namespace sdl = ks::platform::sdl;
using ks::test::take_sounds;

// Checks how input is split between the open menu and the game, and how queued events reach ImGui.
// Tests build sdl::Event values and hand them to the window's handler or straight to the menu's;
// the menu holds them in a queue until feed_events turns them into key state inside a harness
// frame. The tab tests draw the whole menu and steer it with the mouse. The open flag, queue,
// current tab, live settings and mouse button outlive a test, so the fixtures reset the parts they
// depend on.
sdl::Event key(u32 type, s32 k) {
  sdl::Event e;
  e.type = type;
  e.key = k;
  return e;
}

// Closes the menu and empties its queue before and after each test, so neither an open menu nor a
// leftover event changes the next test's counts.
class MainLoopWithMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    menu::set_open(false);
    menu::take_events();
  }
  void TearDown() override { SetUp(); }
};

TEST_F(MainLoopWithMenu, KeysAndTextStayWithTheOpenMenu) {
  ks::window::handle_event(key(sdl::kKeyDown, sdl::kKeyF1));
  ASSERT_TRUE(menu::is_open());
  EXPECT_TRUE(menu::take_events().empty()) << "the F1 press itself is not queued";
  ks::window::handle_event(key(sdl::kKeyDown, 'q'));
  EXPECT_FALSE(ks::window::key_down('q'));
  EXPECT_EQ(menu::take_events().size(), 1u);
  ks::window::handle_event(key(sdl::kKeyUp, 'q'));
  EXPECT_FALSE(ks::window::key_down('q'));
  // This second F1 closes the menu, so the same 'q' that was withheld above now reaches the
  // window's key state.
  ks::window::handle_event(key(sdl::kKeyDown, sdl::kKeyF1));
  ks::window::handle_event(key(sdl::kKeyDown, 'q'));
  EXPECT_TRUE(ks::window::key_down('q'));
  // The key state outlives the test, so the key is let go again.
  ks::window::handle_event(key(sdl::kKeyUp, 'q'));
}

TEST_F(MainLoopWithMenu, TheGameSeesNoInputWhileTheMenuIsOpen) {
  {
    std::lock_guard lock(ks::settings::mutex());
    auto& s = ks::settings::live();
    // Every row is reset first, so a binding left by another test cannot answer for rows 0 and 24.
    for (auto& b : s.bindings) b = {};
    s.bindings[0] = {SDL_SCANCODE_J, -1};
    s.bindings[24] = {SDL_SCANCODE_K, -1};
  }
  std::array<u8, 512> keys{};
  keys[SDL_SCANCODE_J] = keys[SDL_SCANCODE_K] = 1;
  ks::input::HostInputs in;
  in.keys = keys.data();
  in.key_count = int(keys.size());
  // With the menu closed the held keys do count, which shows that the zeros below come from
  // opening the menu and not from a missing binding.
  EXPECT_NE(ks::input::sample_from(in).buttons, 0u);
  EXPECT_TRUE(ks::input::fast_forward());
  menu::set_open(true);
  const auto s = ks::input::sample_from(in);
  EXPECT_EQ(s.buttons, 0u);
  EXPECT_EQ(s.left_x, 0.0f);
  EXPECT_FALSE(ks::input::fast_forward());
  EXPECT_EQ(ks::input::binding_value(0), 1.0f) << "the Input tab still sees the key";
}

TEST(MenuTestMode, CyclingPostsTheModeAsAToast) {
  ks::gpu::cycle_test_mode();
  // Taken after the call that posts the toast, so that the post does not run with this mutex
  // already held.
  std::lock_guard lock(menu::toast_mutex());
  // The expected name is looked up from the mode after cycling, so the test holds whatever mode it
  // started from.
  EXPECT_EQ(menu::toast_state().text, ks::gpu::test_mode_names[ks::gpu::test_mode.load()]);
}

TEST(MenuKeys, KeycodesAndButtons) {
  // Letters and digits map by offset, so 'z' is kKeyA + 25. Keys without a character carry their
  // scancode with bit 30 set, as 0x40000050 does for scancode 0x50. SDL reports letter keys in
  // lower case, so 'A' has no mapping, and F1 has none because it toggles the menu.
  const std::pair<s32, int> keys[] = {{8, menu::kKeyBackspace},       {27, menu::kKeyEscape},
                                      {'0', menu::kKey0},             {'9', menu::kKey0 + 9},
                                      {'a', menu::kKeyA},             {'z', menu::kKeyA + 25},
                                      {0x40000050, menu::kKeyLeftArrow}, {0x400000E6, menu::kKeyRightAlt},
                                      {'A', menu::kKeyNone},          {sdl::kKeyF1, menu::kKeyNone}};
  for (const auto& [code, want] : keys) EXPECT_EQ(menu::imgui_key_for_keycode(code), want) << code;
  const std::pair<int, int> buttons[] = {{0, menu::kKeyGamepadFaceDown}, {1, menu::kKeyGamepadFaceRight},
                                         {2, menu::kKeyNone},            {3, menu::kKeyNone},
                                         {11, menu::kKeyGamepadDpadUp},  {14, menu::kKeyGamepadDpadRight},
                                         {4, menu::kKeyNone},            {9, menu::kKeyNone}};
  for (const auto& [b, want] : buttons) EXPECT_EQ(menu::imgui_key_for_button(nullptr, b), want) << b;
  // These values index ImGui's KeysDown array directly, as the held-key test does with kKeyA + 1,
  // so their count has to stay within that array.
  EXPECT_LT(menu::kKeyCount, 512);
}

// Opens the menu first, because key events are queued only while it is open, then clears the queue
// and any capture and runs one empty frame before the test's own input.
class MenuFeed : public ::testing::Test {
 protected:
  ks::test::ImGuiHarness imgui{1280, 720};
  void SetUp() override {
    menu::set_open(true);
    menu::take_events();
    menu::capture_mode.store(0);
    imgui.frame([] {});
  }
  void TearDown() override { menu::set_open(false); }
  // One call is one ImGui frame with one feed in it, so the tests count frames by counting calls.
  void feed() {
    imgui.frame([] { menu::feed_events(); });
  }
};

// A press and release arriving together would cancel out before ImGui saw the key. The feed
// therefore holds the release back: 'a' is down after the first feed and up after the second.
TEST_F(MenuFeed, DownAndUpInOneBatchStaysDownForOneFrame) {
  menu::handle_event(key(sdl::kKeyDown, 'a'));
  menu::handle_event(key(sdl::kKeyUp, 'a'));
  feed();
  EXPECT_TRUE(menu::input_state().down[menu::kKeyA]);
  feed();
  EXPECT_FALSE(menu::input_state().down[menu::kKeyA]);
  menu::handle_event(key(sdl::kKeyDown, 'b'));
  feed();
  feed();
  EXPECT_TRUE(menu::input_state().down[menu::kKeyA + 1]) << "a held key stays down";
  EXPECT_TRUE(ImGui::GetIO().KeysDown[menu::kKeyA + 1]);
}

TEST_F(MenuFeed, TextWheelModifiersAndStickNavigation) {
  sdl::Event text;
  text.type = sdl::kTextInput;
  std::strcpy(text.text, "hé");
  menu::handle_event(text);
  sdl::Event wheel;
  wheel.type = sdl::kMouseWheel;
  wheel.y = 2;
  menu::handle_event(wheel);
  sdl::Event ctrl = key(sdl::kKeyDown, 0x400000E0);
  ctrl.mod = 0x0040;
  menu::handle_event(ctrl);
  sdl::Event stick;
  stick.type = sdl::kGamepadAxisMotion;
  stick.axis = 1;
  // SDL's vertical axis is negative upwards, so -30000 must appear as about 0.916 (30000 / 32767)
  // on LStickUp and as zero on LStickDown.
  stick.axis_value = -30000;
  menu::handle_event(stick);
  imgui.frame([] { menu::feed_events(); });
  // ImGui clears the wheel, typed characters and navigation inputs when a frame ends, so this call
  // is made outside the frame and its result is read before another one starts.
  Overlay_FeedImguiInput(true);
  const ImGuiIO& io = ImGui::GetIO();
  EXPECT_EQ(io.MouseWheel, 2.0f);
  EXPECT_TRUE(io.KeyCtrl);
  // The text is three bytes of UTF-8 but two characters, so a size of 2 shows that it was decoded
  // and not queued byte by byte.
  EXPECT_EQ(io.InputQueueCharacters.Size, 2);
  EXPECT_NEAR(io.NavInputs[ImGuiNavInput_LStickUp], 30000 / 32767.0, 1e-5);
  EXPECT_EQ(io.NavInputs[ImGuiNavInput_LStickDown], 0.0f);
}

TEST_F(MenuFeed, TheGamePadViewNeverSeesAPressedButton) {
  ks::window::mouse_left_down.store(true);
  Overlay_FeedImguiInput(false);
  EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
  Overlay_FeedImguiInput(true);
  EXPECT_TRUE(ImGui::GetIO().MouseDown[0]);
  // The flag is shared by the whole process; left set, it would hold the button down in later
  // tests.
  ks::window::mouse_left_down.store(false);
}

// The frame number the host reports once start() has installed its hook. It is not reset between
// tests, so a new test continues from the last count.
u32 g_frame = 0;

// Draws the whole menu in either look. Each test has to call start() before frame() or tab_bar(),
// as the harness does not exist until then.
class MenuTabs : public ::testing::Test {
 protected:
  ks::test::TempDir dir;
  std::unique_ptr<ks::test::ImGuiHarness> imgui;
  void start(bool styled) {
    ks::menu_art::reset_for_test(dir.path());
    menu::reset_window_for_test();
    {
      std::lock_guard lock(ks::settings::mutex());
      ks::settings::live() = ks::Settings{};
      ks::settings::live().menu.styled = styled;
    }
    imgui = std::make_unique<ks::test::ImGuiHarness>(1920, 1080);
    // The hook reads a global and captures nothing, so it stays valid after the fixture is gone.
    ks::overlay::host().frame_number = [] { return g_frame; };
    menu::current_tab.store(0);
    menu::set_open(true);
    for (int i = 0; i < 4; ++i) frame();
    // Sounds made while the menu opens and settles are dropped, so that a test sees only those it
    // causes.
    take_sounds();
  }
  void TearDown() override {
    imgui.reset();
    menu::set_open(false);
  }
  void frame() {
    imgui->frame([] { menu::draw(); });
    ++g_frame;
  }
  // Finds the bar by the names the menu draws it with, so renaming the window or the bar breaks
  // the lookup. The window must have been drawn at least once, since its pointer is used
  // unchecked.
  ImGuiTabBar* tab_bar() {
    ImGuiWindow* w = ImGui::FindWindowByName("##kestrel_settings");
    return ImGui::GetCurrentContext()->TabBars.GetByKey(w->GetID("##tabs"));
  }
};

TEST_F(MenuTabs, PlainBarFollowsTheCodeAndTheMouseQuietly) {
  start(false);
  menu::open_at(4);
  // ImGui switches to a requested tab at a later layout of the bar, so one frame is not enough.
  frame();
  frame();
  ImGuiTabBar* bar = tab_bar();
  ASSERT_NE(bar, nullptr);
  ImGuiTabItem* tab = ImGui::TabBarFindTabByID(bar, bar->SelectedTabId);
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(std::string(bar->GetTabName(tab)), "Enhancements");
  EXPECT_EQ(menu::current_tab.load(), 4);
  // Click the "Audio" tab.
  for (int i = 0; i < bar->Tabs.Size; ++i) {
    if (std::string(bar->GetTabName(&bar->Tabs[i])) != "Audio") continue;
    // Tab offsets count from the bar's left edge, so this is the middle of the tab on screen.
    const float x = bar->BarRect.Min.x + bar->Tabs[i].Offset + bar->Tabs[i].Width / 2;
    imgui->move_mouse(ImVec2(x, bar->BarRect.GetCenter().y));
  }
  // The pointer rests on the tab for a frame before the press, and press and release get a frame
  // each, because ImGui sees a click only as a change between frames.
  frame();
  ks::window::mouse_left_down.store(true);
  frame();
  ks::window::mouse_left_down.store(false);
  frame();
  frame();
  EXPECT_EQ(menu::current_tab.load(), 3);
  // Sound 4 is the one the styled strip must play for a tab change; the plain bar must not.
  for (u32 id : take_sounds()) EXPECT_NE(id, 4u);
}

TEST_F(MenuTabs, StyledStripPlaysTheTabSound) {
  start(true);
  ImGuiWindow* w = ImGui::FindWindowByName("##kestrel_settings");
  ASSERT_NE(w, nullptr);
  // Aim at the third button, where the strip's item hook saw it.
  static ks::test::ImGuiHarness* marks;
  marks = imgui.get();
  // The lambda captures nothing and reaches the harness through the static pointer. The hook is
  // set for a single frame, so it cannot mark into a harness that is gone.
  menu::item_hook = [](const char* label) { marks->mark(label); };
  frame();
  menu::item_hook = nullptr;
  ASSERT_TRUE(imgui->has("Input"));
  const int index = 2;  // PushID(2) then GetID("tab") inside the window
  // The window's ID seeds the hash of the index, and that result seeds the hash of the label. The
  // value matches the button only while the strip keeps this nesting.
  const ImGuiID id = ImHashStr("tab", 0, ImHashData(&index, sizeof index, w->ID));
  float y = 0;
  // The mark supplies x; y is searched in steps of 4 pixels, at most 100 of them. The mouse stays
  // where the loop breaks and the click lands there, while a y still at 0 means that the button
  // was not found.
  for (float probe = w->Pos.y; probe < w->Pos.y + 400; probe += 4) {
    imgui->move_mouse(ImVec2(imgui->centre("Input").x, probe));
    frame();
    if (ImGui::GetCurrentContext()->HoveredIdPreviousFrame == id) {
      y = probe;
      break;
    }
  }
  ASSERT_GT(y, 0);
  // The sweep may have made sounds of its own, so they are dropped before the click.
  take_sounds();
  ks::window::mouse_left_down.store(true);
  frame();
  ks::window::mouse_left_down.store(false);
  frame();
  EXPECT_EQ(menu::current_tab.load(), 2);
  const auto sounds = take_sounds();
  EXPECT_NE(std::find(sounds.begin(), sounds.end(), 4u), sounds.end());
}

TEST_F(MenuTabs, AFinishedCaptureIsSavedOnce) {
  const auto own = dir / "own_settings.ini";  // other tests save to the shared file meanwhile
  setenv("KS_SETTINGS_FILE", own.c_str(), 1);
  const auto file = ks::settings::file_path();
  // Guards the removals below: were the variable not honoured, they would delete some other
  // settings file.
  ASSERT_EQ(file, own);
  start(false);
  // start() has already drawn frames, so any file they saved is removed; one found later must come
  // from the changed binding.
  std::filesystem::remove(file);
  {
    std::lock_guard lock(ks::settings::mutex());
    ks::settings::live().bindings[3] = {SDL_SCANCODE_H, 7};
  }
  frame();
  ks::settings::wait_for_saves();  // the menu saves on the settings file's own thread
  EXPECT_TRUE(std::filesystem::exists(file));
  std::filesystem::remove(file);
  // The rows are unchanged now, so the missing file acts as a detector: another save would bring
  // it back.
  frame();
  ks::settings::wait_for_saves();
  EXPECT_FALSE(std::filesystem::exists(file)) << "no second save for the same rows";
}
}  // namespace

namespace {
TEST(MenuGamepadLabels, AVirtualPadGoesByItsPrintedLabels) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
  const int id = sdl::attach_virtual_gamepad();
  ASSERT_GE(id, 0);
  sdl::Gamepad* pad = sdl::open_gamepad(u32(id));
  ASSERT_NE(pad, nullptr);
  sdl::Gamepad* seen = sdl::gamepad_from_id(u32(id));
  ASSERT_NE(seen, nullptr);
  // A virtual pad reports no type, so its labels are the usual A, B, X, Y.
  EXPECT_EQ(menu::imgui_key_for_button(seen, 0), menu::kKeyGamepadFaceDown);
  EXPECT_EQ(menu::imgui_key_for_button(seen, 1), menu::kKeyGamepadFaceRight);
  EXPECT_EQ(menu::imgui_key_for_button(seen, 2), menu::kKeyNone);
  // An ID that belongs to no pad gives null, which imgui_key_for_button accepts, as the MenuKeys
  // test shows.
  EXPECT_EQ(sdl::gamepad_from_id(u32(id) + 1000), nullptr);
  sdl::close_gamepad(pad);
  SDL_Quit();  // also lets SDL release what its D-Bus connection holds
}
}  // namespace
