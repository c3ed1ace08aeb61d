// The menu's pages drawn headless: value mappings, the resolution choice on a fake pack, the
// binding capture, conflicts, the title-button rules, the Randomizer tab and Enhancements.
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <gmock/gmock.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "core/game_data.h"
#include "core/guest_memory.h"
#include "core/paths.h"
#include "mods/graphic_packs.h"
#include "online/mp.h"
#include "platform/input_names.h"
#include "settings/menu_state.h"
#include "settings/rando_game.h"
#include "settings/rando_launcher.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "ui/imgui_harness.h"
#include "ui/menu_pages.h"
#include "ui/menu_window.h"
#include "ui/overlay_host.h"
#include "ui/widgets.h"

namespace {
namespace fs = std::filesystem;
namespace menu = ks::menu;
namespace sdl = ks::platform::sdl;
using ks::test::write_text;

// Not owned: the fixture points it at its harness and clears it again. A test that replaces the
// harness has to set it anew.
ks::test::ImGuiHarness* g_harness = nullptr;
// Marks the item under its full label and under the part the player sees, so a test can ask for
// "MSAA" as well as for "Fairies##progression_fairies".
void mark_item(const char* label) {
  g_harness->mark(label);
  g_harness->mark(menu::visible_label(label));
}

// Writes one pack folder. The patches file is made only when there is text for it, and its
// presence is what makes a pack one with code patches.
void pack(const fs::path& root, const std::string& folder, const std::string& rules, const std::string& patches = "") {
  write_text(root / folder / "rules.txt", "[Definition]\ntitleIds = 000500004B535431\n" + rules);
  if (!patches.empty()) write_text(root / folder / "patches.txt", patches);
}

// The application-data folder with three packs, read once by the pack discovery.
class PackFolder : public ::testing::Environment {
 public:
  ks::test::TempDir* dir = nullptr;
  void SetUp() override {
    dir = new ks::test::TempDir;
    // Set before the first test runs, because the packs are read just once and a later change of
    // folder would not be noticed.
    ks::paths().app_data = dir->path();
    const fs::path root = dir->path() / "graphicPacks";
    // Four presets with the second as the default, and one of them a heading-like "---- more",
    // which the choice list keeps in its place.
    pack(root, "res",
         "name = Resolution\npath = \"Game/Graphics/Resolution\"\n"
         "[Preset]\ncategory = Resolution\nname = 1280x720\n[Preset]\ncategory = Resolution\nname = 1920x1080\n"
         "default = 1\n[Preset]\ncategory = Resolution\nname = ---- more\n[Preset]\ncategory = Resolution\n"
         "name = 2560x1440\n");
    // One category with two presets and one with a single preset, for the test of which combos the
    // page shows.
    pack(root, "bloom",
         "name = Bloom\npath = \"Game/Graphics/Bloom\"\ndescription = Glow\n"
         "[Preset]\ncategory = Strength\nname = Low\n[Preset]\ncategory = Strength\nname = High\ndefault = 1\n"
         "[Preset]\ncategory = Solo\nname = Only\n");
    pack(root, "code", "name = Code\npath = \"Game/Mods/Code\"\n",
         "[A]\nmoduleMatches = 7E570001\n0x10000000 = li r3, 0\n");
  }
  void TearDown() override { delete dir; }
};
// Runs before main(), so the environment is registered in time. Google Test owns the object and
// deletes it itself.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new PackFolder);

class Pages : public ::testing::Test {
 protected:
  std::unique_ptr<ks::test::ImGuiHarness> imgui;
  // The pages edit this copy. Code that works on ks::settings::live(), such as the binding
  // capture, does not touch it, so a test has to look at the right one of the two.
  ks::Settings s;
  bool changed = false;
  void SetUp() override {
    // Tall enough for a whole page to fit without scrolling, so that items low on the page can be
    // found and clicked.
    imgui = std::make_unique<ks::test::ImGuiHarness>(1280, 2400);
    g_harness = imgui.get();
    menu::item_hook = &mark_item;
    menu::styled = false;
    menu::capture_mode.store(0);
    menu::capture_action.store(-1);
    {
      std::lock_guard lock(ks::settings::mutex());
      ks::settings::live() = ks::settings::make_defaults();
      ks::settings::live().reset_bindings();
    }
    s = ks::settings::make_defaults();
  }
  void TearDown() override {
    // The hook goes first, since mark_item would dereference the cleared pointer.
    menu::item_hook = nullptr;
    g_harness = nullptr;
  }
  // The function keeps a pointer to this fixture, so the edits of successive frames add up in s,
  // and changed stays set until a test clears it.
  std::function<void()> page(menu::Page p) {
    return [this, p] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1280, 2400));
      ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoSavedSettings);
      p(s, changed);
      ImGui::End();
    };
  }
  // The text one frame of the page shows, labels included, as ImGui's log takes it.
  std::string page_text(menu::Page p) {
    std::string text;
    imgui->frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1280, 2400));
      ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoSavedSettings);
      ImGui::LogToBuffer();
      p(s, changed);
      // Copied before LogFinish, which empties ImGui's log buffer.
      text = ImGui::GetCurrentContext()->LogBuffer.c_str();
      ImGui::LogFinish();
      ImGui::End();
    });
    return text;
  }
};

TEST(PageMappings, AnisotropyAndFrameRate) {
  // A stored value between two choices goes up to the next: 3 shows as 4x at index 2, and 9 and 12
  // show as 16x at index 4. The table below is the way back, from index to stored value.
  const std::pair<int, int> aniso[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {8, 3}, {9, 4}, {12, 4}, {16, 4}};
  for (const auto& [stored, index] : aniso) EXPECT_EQ(menu::anisotropy_index(stored), index) << stored;
  const std::pair<int, int> values[] = {{0, 0}, {1, 2}, {2, 4}, {3, 8}, {4, 16}};
  for (const auto& [index, stored] : values) EXPECT_EQ(menu::anisotropy_value(index), stored);
  // Rates that are not in the list, here -1 and 50, fall back to index 1, which is 60.
  const std::pair<int, int> fps[] = {{30, 0}, {60, 1}, {-1, 1}, {50, 1}, {144, 6}, {240, 9}, {0, 10}};
  for (const auto& [stored, index] : fps) EXPECT_EQ(menu::frame_rate_index(stored), index) << stored;
  EXPECT_EQ(menu::kFrameRates[10], 0);
}

TEST_F(Pages, ResolutionChoiceOnAPack) {
  const auto* res = ks::graphic_packs::resolution_pack();
  ASSERT_NE(res, nullptr);
  // The list is the pack's presets in file order with "Match window" added at the end. With
  // nothing chosen, the pack's default is both the fallback and the current entry.
  auto c = menu::resolution_choices(*res, s);
  EXPECT_EQ(c.list, (std::vector<std::string>{"1280x720", "1920x1080", "---- more", "2560x1440", "Match window"}));
  EXPECT_EQ(c.fallback, "1920x1080");
  EXPECT_EQ(c.current, "1920x1080");
  menu::choose_resolution(s, *res, c, "Match window");
  EXPECT_TRUE(s.pack_enabled(res->path));
  EXPECT_EQ(menu::resolution_choices(*res, s).current, "Match window");
  menu::choose_resolution(s, *res, c, "1920x1080");
  // The default resolution needs no pack, so choosing it turns the pack off, yet the preset is
  // still recorded.
  EXPECT_FALSE(s.pack_enabled(res->path));
  EXPECT_EQ(s.pack_preset(res->path, "Resolution"), "1920x1080");
  imgui->frame(page(&menu::rendering_tab));
  EXPECT_TRUE(imgui->has("Internal resolution"));
  EXPECT_TRUE(imgui->has("MSAA"));
}

TEST_F(Pages, OverlaySwitchesShowInTheFrameOfTheChange) {
  // With the overlay's position at its default, the switches for its lines are not drawn at all.
  imgui->frame(page(&menu::display_tab));
  EXPECT_FALSE(imgui->has("RAM"));
  s.video.overlay_position = 3;
  // The position was changed outside the page, and the very next frame must already show the
  // switches.
  imgui->frame(page(&menu::display_tab));
  EXPECT_TRUE(imgui->has("RAM"));
  imgui->click("Reset color", page(&menu::display_tab));
  EXPECT_TRUE(changed);
}

// Keycode and scancode are separate because the capture stores the scancode.
sdl::Event key(s32 keycode, u32 scancode, bool repeat = false) {
  sdl::Event e;
  e.type = sdl::kKeyDown;
  e.key = keycode;
  e.scancode = scancode;
  e.repeat = repeat;
  return e;
}
sdl::Event axis(u8 a, s16 v) {
  sdl::Event e;
  e.type = sdl::kGamepadAxisMotion;
  e.axis = a;
  e.axis_value = v;
  return e;
}
sdl::Event pad_button(u8 b) {
  sdl::Event e;
  e.type = sdl::kGamepadButtonDown;
  e.button = b;
  return e;
}

TEST_F(Pages, CaptureTable) {
  const u32 w = ks::platform::scancode_from_name("W"), q = ks::platform::scancode_from_name("Q");
  // Escape (27) leaves the binding alone and Delete (127) clears it, to 0 for a key and -1 for the
  // gamepad, in both modes. An axis has to pass 24000: 24000 is ignored, 24001 taken. Its code is
  // 100 + 2 * axis, plus 1 for the positive side: axis 0 right is 101, axis 1 up is 102. The
  // trigger on axis 4 gives 109 even for a negative value.
  struct Case {
    int mode;
    sdl::Event event;
    bool ends;
    ks::input::Binding after;  // from key 4 / pad 3
    const char* log;
  } cases[] = {
      {1, key(27, 41), true, {4, 3}, "keyboard binding for Move Up: A"},
      {2, key(27, 41), true, {4, 3}, "controller binding for Move Up: North"},
      {1, key(127, 76), true, {0, 3}, "keyboard binding for Move Up: none"},
      {2, key(127, 76), true, {4, -1}, "controller binding for Move Up: -"},
      {1, key('q', q, true), false, {4, 3}, nullptr},
      {1, key('q', q), true, {q, 3}, "keyboard binding for Move Up: Q"},
      {2, key('q', q), false, {4, 3}, nullptr},
      {2, axis(1, 24000), false, {4, 3}, nullptr},
      {2, axis(1, -24001), true, {4, 102}, "controller binding for Move Up: Left Stick Up"},
      {2, axis(0, 24001), true, {4, 101}, "controller binding for Move Up: Left Stick Right"},
      {2, axis(4, -30000), true, {4, 109}, "controller binding for Move Up: Left Trigger"},
      {2, pad_button(5), false, {4, 3}, nullptr},
      {2, pad_button(9), true, {4, 9}, "controller binding for Move Up: Left Shoulder"},
      {1, pad_button(9), false, {4, 3}, nullptr},
  };
  (void)w;
  for (const auto& c : cases) {
    {
      std::lock_guard lock(ks::settings::mutex());
      // Every case starts from the same binding, as the one before may have changed it. The lock
      // ends before capture_event is called.
      ks::settings::live().bindings[16] = {4, 3};
    }
    menu::capture_mode.store(c.mode);
    menu::capture_action.store(16);
    testing::internal::CaptureStderr();
    menu::capture_event(c.event);
    const std::string err = testing::internal::GetCapturedStderr();
    ks::input::Binding b;
    {
      std::lock_guard lock(ks::settings::mutex());
      // The capture writes to the live settings and not to the fixture's copy, so the result is
      // read from there under the lock.
      b = ks::settings::live().bindings[16];
    }
    EXPECT_EQ(b, c.after) << c.log;
    // A capture that ended has put the mode back to 0; an ignored event leaves it waiting for the
    // next.
    EXPECT_EQ(menu::capture_mode.load() == 0, c.ends) << c.log;
    // A case without a text must write no menu line whatever, so ignored events leave no trace in
    // the log.
    if (c.log)
      EXPECT_NE(err.find(std::string("settings menu: ") + c.log), std::string::npos) << err;
    else
      EXPECT_EQ(err.find("settings menu:"), std::string::npos) << err;
  }
  // The last case is an ignored event and leaves its capture waiting.
  menu::capture_mode.store(0);
  menu::capture_action.store(-1);
}

TEST_F(Pages, CaptureTimesOutOnTheInputTab) {
  imgui->frame(page(&menu::controller_tab));
  menu::capture_mode.store(1);
  menu::capture_action.store(0);
  menu::capture_start = ImGui::GetTime();
  imgui->frame(page(&menu::controller_tab));
  // The seconds left are part of the label, so this also checks that the countdown begins at 6.
  EXPECT_TRUE(imgui->has(std::string("Press a key... (6)##key")));
  EXPECT_EQ(menu::capture_mode.load(), 1);
  // Moves the start 6.5 s into the past, beyond the 6 s limit, so that the test need not wait.
  menu::capture_start = ImGui::GetTime() - 6.5;
  imgui->frame(page(&menu::controller_tab));
  EXPECT_EQ(menu::capture_mode.load(), 0);
  EXPECT_EQ(menu::capture_action.load(), -1);
}

TEST_F(Pages, ConflictsAreMarkedBothWays) {
  s.reset_bindings();
  // Two actions on one key: each must name the other and not itself.
  s.bindings[16].key = s.bindings[20].key = 26;
  EXPECT_EQ(menu::binding_conflicts(s, 16, true), "Camera Up");
  EXPECT_EQ(menu::binding_conflicts(s, 20, true), "Move Up");
  // 0 means no key, and two actions without a key are not in conflict.
  s.bindings[16].key = 0;
  s.bindings[20].key = 0;
  EXPECT_EQ(menu::binding_conflicts(s, 16, true), "");
  s.bindings[0].pad = s.bindings[1].pad = s.bindings[2].pad = 50;
  // Asked for the middle one of three, it lists the other two in the order of the actions.
  EXPECT_EQ(menu::binding_conflicts(s, 1, false), "A, X");
  const std::string label = "Button 50  (!)##pad";
  imgui->frame(page(&menu::controller_tab));
  ASSERT_TRUE(imgui->has(label));
  imgui->move_mouse(imgui->centre(label));
  // The tooltip depends on the mouse resting on the button, so the page is drawn twice after the
  // move.
  imgui->frame(page(&menu::controller_tab));
  imgui->frame(page(&menu::controller_tab));
  bool tooltip = false;
  for (ImGuiWindow* w : GImGui->Windows)
    tooltip |= w->Active && (w->Flags & ImGuiWindowFlags_Tooltip);
  EXPECT_TRUE(tooltip);
  // Resets the gamepad half of the bindings alone: the key cleared above must still be 0
  // afterwards.
  imgui->click("Reset controller", page(&menu::controller_tab));
  EXPECT_EQ(s.bindings[16].key, 0u);  // the keys stay
  EXPECT_EQ(s.bindings[0].pad, ks::input::default_bindings[0].pad);
}

TEST(TitleButton, Conditions) {
  ks::game_data::KestrelNames names;
  names.title_stage = "Ttl_Stg0";
  names.name_entry_stage = "Nmnt";
  ks::game_data::set_names(names);
  struct Case {
    // Room for an eight-character stage name and its terminator.
    const char stage[9];
    u32 frame;
    bool open;
    bool wanted;
  } cases[] = {
      {"", 600, false, true},          {"", 599, false, false},         {"", 600, true, false},
      {"Ttl_S", 700, false, true},     {"Ttl_Sxyz", 700, false, true},  {"Ttl_", 700, false, false},
      {"Nmnt", 700, false, true},      {"Nmntx", 700, false, false},    {"Other", 700, false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(menu::title_button_wanted(c.stage, c.frame, c.open), c.wanted) << c.stage;
  ks::game_data::set_names({});
  EXPECT_FALSE(menu::title_button_wanted("Nmnt", 700, false));  // empty names match nothing
  // The rule for an empty stage needs no names, so it holds without them.
  EXPECT_TRUE(menu::title_button_wanted("", 700, false));
}

TEST_F(Pages, RoomCodesAndGameLabels) {
  const std::string code = menu::random_room_code();
  ASSERT_EQ(code.size(), 6u);
  // The alphabet leaves out I, O, 0 and 1, which are easily confused when a code is read out.
  for (char ch : code) EXPECT_NE(std::string("ABCDEFGHJKLMNPQRSTUVWXYZ23456789").find(ch), std::string::npos);
  EXPECT_EQ(menu::game_label(""), "Original game");
  EXPECT_EQ(menu::game_label("seed=abc\nx=1\n"), "Randomizer: abc");
  // A world text without a seed line is still a randomized game, shown with "?" for the seed.
  EXPECT_EQ(menu::game_label("x=1\n"), "Randomizer: ?");
}

TEST_F(Pages, MultiplayerOffline) {
  s.multiplayer.room = "";
  imgui->frame(page(&menu::multiplayer_tab));
  imgui->click("Random", page(&menu::multiplayer_tab));
  EXPECT_TRUE(changed);
  EXPECT_EQ(s.multiplayer.room.size(), 6u);
  EXPECT_FALSE(imgui->has("Address"));  // the public server hides the address
  // Opens the list. The frame after it draws the entries, which gives the next click a rectangle
  // to aim at.
  imgui->click("Server", page(&menu::multiplayer_tab));
  imgui->frame(page(&menu::multiplayer_tab));
  imgui->click("Your own server", page(&menu::multiplayer_tab));
  // Choosing an own server leaves just the start of an address for the player to complete.
  EXPECT_EQ(s.multiplayer.server, "ws://");
  imgui->frame(page(&menu::multiplayer_tab));
  EXPECT_TRUE(imgui->has("Address"));
  imgui->click("Server", page(&menu::multiplayer_tab));
  imgui->frame(page(&menu::multiplayer_tab));
  imgui->click("Kestrel public server", page(&menu::multiplayer_tab));
  EXPECT_EQ(s.multiplayer.server, ks::settings::kDefaultServer);
  imgui = std::make_unique<ks::test::ImGuiHarness>(1280, 2400);  // forget the marks
  // The hook would otherwise go on marking in the harness that was just destroyed.
  g_harness = imgui.get();
  imgui->frame(page(&menu::multiplayer_tab));
  EXPECT_FALSE(imgui->has("Address"));
  // Any other address, even another wss:// one, is an own server.
  s.multiplayer.server = "wss://other.example/relay";
  imgui->frame(page(&menu::multiplayer_tab));
  EXPECT_TRUE(imgui->has("Address"));
}

TEST_F(Pages, RandomizerGenerateWithAnEmptySeed) {
  ks::test::TempDir dir;
  const fs::path work = dir / "work", install = dir / "install";
  ks::rando::set_dirs_for_test(work, install);
  write_text(install / "data/logic/world.yaml", "w\n");
  write_text(install / "data/game_data.yaml",
             "vocabulary:\n  items:\n    0x38: A\n    0x3B: B\n    0x6E: C\n    0x72: D\n    0xB2: E\n    0x78: F\n"
             "default_excluded_locations: []\n");
  // A finished run moves in a copy record naming its seed and the token it was given, as the
  // launcher checks.
  write_text(install / "sfhd_rando",
             "#!/bin/sh\nmkdir -p game/code && echo x > game/code/ostra.rpx && printf 'sfhd_rando copy record "
             "4\\nrun %s\\nseed %s\\nend\\n' \"$2\" \"$(sed -n 's/^seed: //p' config.yaml)\" > "
             "game/.sfhd_copy_record\n");
  // The file was written as plain text; the launcher can run it only with the execute permission.
  fs::permissions(install / "sfhd_rando", fs::perms::owner_all);
  // An empty seed must be filled in by the page, and the seed it picks has to reach the settings
  // and world.txt alike.
  s.randomizer.seed_text.clear();
  imgui->frame(page(&menu::randomizer_tab));
  imgui->click("Generate seed", page(&menu::randomizer_tab));
  EXPECT_TRUE(changed);
  EXPECT_TRUE(s.randomizer.enabled);
  EXPECT_FALSE(s.randomizer.seed_text.empty());
  // The run goes on beside the test, so it is waited for. It has to be over before the folders are
  // reset and the temporary directory is removed.
  EXPECT_TRUE(ks::test::eventually([] { return !ks::rando::status().running; }))
      << "the randomizer run did not end: " << ks::rando::status().text;
  EXPECT_EQ(ks::rando::status().text, "Seed ready. Restart Kestrel to play it.");
  EXPECT_EQ(ks::test::read_text(work / "world.txt"), "seed=" + s.randomizer.seed_text + "\n");
  ks::rando::set_dirs_for_test({}, {});
}

// While a copy is played, "Now playing seed" names that copy's seed; a seed generated meanwhile
// is named as generated, for the next start.
TEST_F(Pages, NowPlayingNamesTheCopyPlayedAndNotASeedMadeMeanwhile) {
  ks::test::TempDir dir;
  const fs::path work = dir / "work", install = dir / "install";
  ks::rando::set_dirs_for_test(work, install);
  write_text(install / "data/logic/world.yaml", "w\n");
  write_text(install / "data/game_data.yaml",
             "vocabulary:\n  items:\n    0x38: A\n    0x3B: B\n    0x6E: C\n    0x72: D\n    0xB2: E\n    0x78: F\n"
             "default_excluded_locations: []\n");
  // A finished run's copy in the folder preferences.yaml names.
  write_text(install / "sfhd_rando",
             "#!/bin/sh\nout=$(sed -n 's/^outputDir: //p' preferences.yaml)\nmkdir -p \"$out/code\" && echo x > "
             "\"$out/code/ostra.rpx\" && printf 'sfhd_rando copy record 4\\nrun %s\\nseed %s\\nend\\n' \"$2\" "
             "\"$(sed -n 's/^seed: //p' config.yaml)\" > \"$out/.sfhd_copy_record\"\n");
  fs::permissions(install / "sfhd_rando", fs::perms::owner_all);
  // Makes one seed from start to end. Waiting here keeps the second run from starting while the
  // first is still going.
  const auto generate = [&](const char* seed) {
    s.randomizer.seed_text = seed;
    imgui->click("Generate seed", page(&menu::randomizer_tab));
    EXPECT_TRUE(ks::test::eventually([] { return !ks::rando::status().running; }));
    EXPECT_EQ(ks::rando::status().text, "Seed ready. Restart Kestrel to play it.");
  };
  // Draws the page once, so that generate() has a button to click.
  imgui->frame(page(&menu::randomizer_tab));
  generate("Played");
  {
    std::lock_guard lock(ks::settings::mutex());
    // The page edits the copy s, so the live settings are switched on separately before
    // load_world() picks up the copy to play.
    ks::settings::live().randomizer.enabled = true;
  }
  ks::rando::load_world();
  EXPECT_THAT(page_text(&menu::randomizer_tab), testing::HasSubstr("Now playing seed: Played"));
  // The seed being played is also the last one generated, so a second line would say nothing new.
  EXPECT_THAT(page_text(&menu::randomizer_tab), testing::Not(testing::HasSubstr("Generated seed")));
  // Replaces the generated seed while "Played" is still the one loaded, so from here on the two
  // lines differ.
  generate("Next");
  const std::string shown = page_text(&menu::randomizer_tab);
  EXPECT_THAT(shown, testing::HasSubstr("Now playing seed: Played"));
  EXPECT_THAT(shown, testing::HasSubstr("Generated seed: Next"));
  {
    std::lock_guard lock(ks::settings::mutex());
    // Put back for the tests that follow, as the live settings are shared.
    ks::settings::live().randomizer.enabled = false;
  }
  ks::rando::set_dirs_for_test({}, {});
}

TEST_F(Pages, RandomizerValuesAreLenientUntilEdited) {
  // Values the page would not write itself: "TRUE" in capitals and a word where a number belongs.
  // Drawing the page must neither tidy them nor report a change.
  s.rando_options = {{"fix_rng", "1"}, {"progression_fairies", "TRUE"}, {"path_hints", "abc"},
                     {"progression_dungeons", "standard"}};
  imgui->frame(page(&menu::randomizer_tab));
  EXPECT_EQ(s.rando_options.at("progression_fairies"), "TRUE");
  EXPECT_EQ(s.rando_options.at("path_hints"), "abc");
  EXPECT_EQ(s.rando_options.at("progression_dungeons"), "standard");
  EXPECT_FALSE(changed);
  // Shown unchecked, so one click turns it on.
  imgui->click("Fairies##progression_fairies", page(&menu::randomizer_tab));
  // The click writes the page's own spelling, "true", over the "TRUE" that was there.
  EXPECT_EQ(s.rando_options.at("progression_fairies"), "true");
  // The option has no entry yet. Two clicks end at "true", so it counts as on by default and the
  // first click turned it off.
  imgui->click("Instant text##instant_text_boxes", page(&menu::randomizer_tab));
  imgui->click("Instant text##instant_text_boxes", page(&menu::randomizer_tab));
  EXPECT_EQ(s.rando_options.at("instant_text_boxes"), "true");
  // Adds up the tables, so an option dropped from one of them or listed twice shows up as a wrong
  // total.
  std::size_t count = 0;
  for (const auto& t : menu::option_tables) count += t.count;
  EXPECT_EQ(count, 56u);
}

TEST_F(Pages, EnhancementsLabelsAndCodePatches) {
  imgui->frame(page(&menu::game_tab));
  // The label is made of the pack's folder and its name: "Game/Graphics/Bloom" becomes "Graphics:
  // Bloom".
  EXPECT_TRUE(imgui->has("Graphics: Bloom"));
  EXPECT_TRUE(imgui->has("Mods: Code"));
  EXPECT_FALSE(imgui->has("Graphics: Resolution"));  // the Graphics tab has it
  // A pack's presets are drawn only while the pack is on, so the combo must appear after the click
  // below.
  EXPECT_FALSE(imgui->has("Strength"));
  imgui->click("Graphics: Bloom", page(&menu::game_tab));
  EXPECT_TRUE(changed);
  EXPECT_TRUE(s.pack_enabled("Game/Graphics/Bloom"));
  imgui->frame(page(&menu::game_tab));
  EXPECT_TRUE(imgui->has("Strength"));
  EXPECT_FALSE(imgui->has("Solo"));  // one preset: no combo
  // A pack with code patches stays off and shows no presets, whatever its entry says.
  s.set_pack_enabled("Game/Mods/Code", false);
  imgui->click("Mods: Code", page(&menu::game_tab));
  EXPECT_FALSE(s.pack_enabled("Game/Mods/Code"));
}
}  // namespace

namespace {
// Counts the frames for the scripted run below, where the loop variable and the number the menu
// sees are one and the same.
u32 g_frame = 0;

TEST_F(Pages, KeyScriptStepsTheVolumeAndTheFileKeepsIt) {
  ks::test::TempDir dir;
  const fs::path file = dir / "styled.ini";
  write_text(file, "menu.styled = true\naudio.volume = 50\n");
  const std::string settings_file = (dir / "settings.ini").string();
  // Sends the save on close to a temporary file, which keeps the test away from the real settings.
  setenv("KS_SETTINGS_FILE", settings_file.c_str(), 1);
  const std::string at = "2:" + file.string();
  setenv("KS_SETTINGS_AT", at.c_str(), 1);
  setenv("KS_MENU_OPEN", "3", 1);
  setenv("KS_MENU_TAB", "3", 1);
  // The order matters: the file is applied at frame 2, the menu opens at 3 on tab 3, Down at 6
  // moves the focus, Right at 9 steps the slider and F1 at 12 closes the menu, which saves.
  setenv("KS_MENU_KEYS", "6:Down,9:Right,12:F1", 1);
  menu::reset_window_for_test();
  // The real pages are needed here, since the script has to reach the actual volume slider.
  menu::install_pages();
  menu::take_events();
  ks::overlay::host().frame_number = [] { return g_frame; };
  // Frames 0 to 15, past the last scripted key at 12, with some left for the menu to close.
  for (g_frame = 0; g_frame < 16; ++g_frame) {
    imgui->frame([] { menu::draw(); });
    // Hands the posted events back to the menu as the program's own loop would, so a key posted in
    // one frame takes effect in a later one.
    sdl::Event e;
    while (sdl::poll_event(e)) menu::handle_event(e);
  }
  unsetenv("KS_SETTINGS_AT");
  unsetenv("KS_MENU_OPEN");
  unsetenv("KS_MENU_TAB");
  unsetenv("KS_MENU_KEYS");
  EXPECT_FALSE(menu::is_open());
  ks::settings::wait_for_saves();  // the menu saves on the settings file's own thread
  const std::string saved = ks::test::read_text(settings_file);
  // Kept until the save has finished, so that it goes to the temporary file.
  unsetenv("KS_SETTINGS_FILE");
  {
    std::lock_guard lock(ks::settings::mutex());
    EXPECT_TRUE(ks::settings::live().menu.styled);
    // The slider runs from 0 to 100 and one press moves it by 5: 50 + 5 = 55.
    EXPECT_EQ(ks::settings::live().audio.volume, 55);
  }
  EXPECT_NE(saved.find("audio.volume = 55"), std::string::npos) << saved;
  // Undoes install_pages(), whose pages and title button are process-wide.
  for (auto& p : menu::pages) p = nullptr;
  menu::title_button = nullptr;
  menu::reset_window_for_test();
}
}  // namespace

namespace {
// A room with two players on one foreign world and one on this runtime's world.
class RoomPages : public Pages {
 protected:
  void SetUp() override {
    // The base has to run first: it builds the harness and resets the settings that the pages draw
    // from.
    Pages::SetUp();
    // An empty world text stands for the original game, so Cy, who has none, shares this runtime's
    // world.
    ks::rando::set_world_text("");
    std::lock_guard lock(ks::mp::state_mutex());
    auto& r = ks::mp::roster();
    r.clear();
    r[1].name = "Ann";
    r[1].world_text = "seed=far\npath_hints=3\n";
    r[2].name = "Bo";
    r[2].world_text = "seed=far\npath_hints=3\n";
    r[3].name = "Cy";
    // Puts the pages into the room view without a connection behind it.
    ks::mp::joined.store(true);
  }
  void TearDown() override {
    // Leaves the room before the roster is emptied, the reverse of the order in SetUp.
    ks::mp::joined.store(false);
    {
      std::lock_guard lock(ks::mp::state_mutex());
      ks::mp::roster().clear();
    }
    Pages::TearDown();
  }
};

TEST_F(RoomPages, MultiplayerShowsTheRoom) {
  imgui->frame(page(&menu::multiplayer_tab));
  EXPECT_TRUE(imgui->has("Leave room"));
  EXPECT_FALSE(imgui->has("Join room"));
  // The three in the roster and the local player.
  EXPECT_EQ(ks::mp::players().size(), 4u);
}

TEST_F(RoomPages, CoOpBoxOffersEachForeignWorldOnce) {
  ks::test::TempDir dir;
  ks::rando::set_dirs_for_test(dir / "work", dir / "install");
  write_text(dir / "install/data/logic/world.yaml", "w\n");
  // A randomizer that fails at once: the test is about the settings the button fills in, not about
  // the copy made.
  write_text(dir / "install/sfhd_rando", "#!/bin/sh\nexit 1\n");
  fs::permissions(dir / "install/sfhd_rando", fs::perms::owner_all);
  // An option the peer's world does not have. It must be gone afterwards, because the peer's
  // options replace the old ones and are not merged into them.
  s.rando_options = {{"old", "1"}};
  imgui->frame(page(&menu::randomizer_tab));
  EXPECT_TRUE(imgui->has("Co-op room"));
  EXPECT_TRUE(imgui->has("Make Ann's seed"));
  // Bo's world text is the same as Ann's, so it gets no second button, and Cy's is this runtime's
  // own.
  EXPECT_FALSE(imgui->has("Make Bo's seed"));
  EXPECT_FALSE(imgui->has("Make Cy's seed"));
  imgui->click("Make Ann's seed", page(&menu::randomizer_tab));
  EXPECT_TRUE(changed);
  EXPECT_EQ(s.randomizer.seed_text, "far");
  EXPECT_EQ(s.rando_options, (ks::rando::Options{{"path_hints", "3"}}));
  EXPECT_TRUE(s.randomizer.enabled);
  // Waits even though the run fails, because it still uses the folders that are reset next.
  EXPECT_TRUE(ks::test::eventually([] { return !ks::rando::status().running; }))
      << "the randomizer run did not end: " << ks::rando::status().text;
  ks::rando::set_dirs_for_test({}, {});
}

// A peer's world text is the peer's: its seed and values arrive escaped, and only the
// options the randomizer knows are taken into the settings (and so into settings.ini).
TEST_F(RoomPages, MakingAPeersSeedTakesOnlyKnownOptionsAndEscapesTheText) {
  ks::test::TempDir dir;
  ks::rando::set_dirs_for_test(dir / "work", dir / "install");
  write_text(dir / "install/data/logic/world.yaml", "w\n");
  write_text(dir / "install/sfhd_rando", "#!/bin/sh\nexit 1\n");
  fs::permissions(dir / "install/sfhd_rando", fs::perms::owner_all);
  {
    std::lock_guard lock(ks::mp::state_mutex());
    // Holds control bytes in the seed and in a value, and three lines whose names are not options;
    // of the rest, path_hints and camera are taken over.
    ks::mp::roster()[1].world_text =
        "seed=far\x1b[2J\x9b\npath_hints=3\x1b]0;x\x07\nrando]x = 1\n[fatal=true\ncamera=Standard\nnot_an_option=1\n";
  }
  // Captures the log around the click alone and returns it, so that err can be const.
  const std::string err = [&] {
    testing::internal::CaptureStderr();
    imgui->frame(page(&menu::randomizer_tab));
    imgui->click("Make Ann's seed", page(&menu::randomizer_tab));
    return testing::internal::GetCapturedStderr();
  }();
  // Each control byte has become four visible characters: the byte 0x1b is now the text \x1b.
  EXPECT_EQ(s.randomizer.seed_text, "far\\x1b[2J\\x9b");
  EXPECT_EQ(s.rando_options,
            (ks::rando::Options{{"path_hints", "3\\x1b]0;x\\x07"}, {"camera", "Standard"}}));
  EXPECT_NE(err.find("W randomizer: Ann's world names 3 option(s) the randomizer does not know; they are left out"),
            std::string::npos)
      << err;
  // The raw escape byte must not reach the log either, where a terminal would act on it.
  EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
  EXPECT_TRUE(ks::test::eventually([] { return !ks::rando::status().running; }))
      << "the randomizer run did not end: " << ks::rando::status().text;
  ks::rando::set_dirs_for_test({}, {});
}

// The connection ends under the page (here the server refuses): the page leaves the room
// view at once and shows the status with its reason.
using ::testing::HasSubstr;
using ::testing::Not;
TEST_F(RoomPages, MultiplayerShowsWhyTheConnectionEnded) {
  const std::string before = page_text(&menu::multiplayer_tab);
  EXPECT_THAT(before, HasSubstr("In room PUBLIC (4 of 8 players)"));
  EXPECT_THAT(before, HasSubstr("Leave room"));
  // Marks a connection as running, so the check after the message shows that the refusal itself
  // ended it.
  ks::mp::running.store(true);
  // The first letter, F, is the kind of message and the rest is the reason shown to the player.
  const std::string refusal = "Fthe room closed";
  // Handed straight to the message handler, as though the server had sent it.
  ks::mp::handle_message(reinterpret_cast<const ks::u8*>(refusal.data()), static_cast<ks::s32>(refusal.size()));
  EXPECT_FALSE(ks::mp::running.load());
  const std::string after = page_text(&menu::multiplayer_tab);
  EXPECT_THAT(after, HasSubstr("Refused: the room closed"));
  EXPECT_THAT(after, Not(HasSubstr("In room")));
  EXPECT_THAT(after, Not(HasSubstr("Leave room")));
  EXPECT_THAT(after, HasSubstr("Join room"));
  EXPECT_THAT(after, HasSubstr("Join a room to see who's playing."));
  EXPECT_THAT(after, Not(HasSubstr("Ann")));
  // Chat sent after the end must be dropped, not kept for the next room.
  ks::mp::send_chat("into the void");
  std::lock_guard lock(ks::mp::state_mutex());
  EXPECT_TRUE(ks::mp::outgoing_chat().empty());
}

// A join still connecting (its name lookup can take long) is shown as such and can only be
// left: a second "Join room" would wait behind the first.
TEST_F(Pages, MultiplayerOffersOnlyLeaveWhileConnecting) {
  ks::mp::set_status("Connecting to slow.example:27015...");
  // Running but not yet joined is the state of a connection still being made.
  ks::mp::running.store(true);
  const std::string text = page_text(&menu::multiplayer_tab);
  EXPECT_THAT(text, HasSubstr("Connecting to slow.example:27015..."));
  imgui->frame(page(&menu::multiplayer_tab));
  EXPECT_TRUE(imgui->has("Leave room"));
  EXPECT_FALSE(imgui->has("Join room"));
  imgui->click("Leave room", page(&menu::multiplayer_tab));
  // Leaving takes effect at once and the status text goes back with it, so the page can offer to
  // join again.
  EXPECT_FALSE(ks::mp::running.load());
  EXPECT_EQ(ks::mp::status_text(), "Not connected");
  const std::string after = page_text(&menu::multiplayer_tab);
  EXPECT_THAT(after, HasSubstr("Join room"));
  EXPECT_THAT(after, Not(HasSubstr("Leave room")));
}

TEST_F(RoomPages, NoCoOpBoxWhenEveryoneSharesTheDumpedGame) {
  {
    std::lock_guard lock(ks::mp::state_mutex());
    // Without Ann and Bo only Cy is left, whose world is the same as this runtime's, so there is
    // no foreign seed to offer.
    ks::mp::roster().erase(1);
    ks::mp::roster().erase(2);
  }
  imgui->frame(page(&menu::randomizer_tab));
  EXPECT_FALSE(imgui->has("Co-op room"));
}
}  // namespace

namespace {
// Set by hand, not counted per frame, so the test can sit exactly on either side of frame 600.
u32 g_title_frame = 0;

TEST_F(Pages, TitleButtonReadsTheStageFromGuestMemoryAndLogsOnce) {
  // host_ptr() needs the guest's memory reserved before the stage name can be written through it.
  ks::mem::reserve_guest_memory();
  ks::game_data::KestrelNames names;
  names.title_stage = "Ttl_Stg0";
  ks::game_data::set_names(names);
  // Eight bytes without a terminator: the name fills the whole field, so the reader has to stop at
  // eight.
  std::memcpy(ks::mem::host_ptr(0x104741E4), "Ttl_Stg0", 8);
  ks::overlay::host().frame_number = [] { return g_title_frame; };
  // The log line is written once, so its flag is cleared in case an earlier test has already shown
  // the button.
  menu::reset_title_button_for_test();
  menu::set_open(false);
  // Draws one frame and reports whether the button's window was part of it. ImGui keeps a hidden
  // window by name, hence the look at Active.
  const auto shown = [&] {
    imgui->frame([] { menu::draw_title_button(); });
    ImGuiWindow* w = ImGui::FindWindowByName("##mp_title_button");
    return w && w->Active;
  };
  // Even on the title stage the button waits for frame 600.
  g_title_frame = 599;
  EXPECT_FALSE(shown());
  g_title_frame = 600;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(shown());
  // Drawn a second time on the same stage to see that the button stays.
  EXPECT_TRUE(shown());
  // Padded with zeros to eight bytes, so nothing of the longer name stays behind.
  std::memcpy(ks::mem::host_ptr(0x104741E4), "Other\0\0\0", 8);
  EXPECT_FALSE(shown());
  // All zeros read as an empty stage, which at frame 600 also shows the button.
  std::memcpy(ks::mem::host_ptr(0x104741E4), "\0\0\0\0\0\0\0\0", 8);
  EXPECT_TRUE(shown());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("menu: Multiplayer button shown on Ttl_Stg0"), std::string::npos) << err;
  EXPECT_EQ(err.find("the title screen"), std::string::npos) << err;  // written once per process
  menu::set_open(true);
  EXPECT_FALSE(shown());
  menu::set_open(false);
  // The names are shared by the process, and the empty set is what other tests start from.
  ks::game_data::set_names({});
}
}  // namespace
