#include "settings/settings_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#endif
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "core/paths.h"
#include "platform/env.h"
#include "platform/file_replace.h"
#include "platform/process.h"
#include "platform/system_error.h"
#include "platform/utf8_path.h"
#include "support/as_a_user.h"
#include "support/child_process.h"
#include "support/death_test_dir.h"
#include "settings/menu_state.h"
#include "settings/settings.h"
#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;
using ks::Settings;
using ks::input::Binding;

Settings live_copy() {
  std::lock_guard lock(ks::settings::mutex());
  return ks::settings::live();
}

void set_live(const Settings& s) {
  std::lock_guard lock(ks::settings::mutex());
  ks::settings::live() = s;
}

Settings normalized_defaults() {
  Settings s = ks::settings::make_defaults();
  ks::settings::normalize(s);
  return s;
}

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("KS_SETTINGS_FILE");
    ks::paths().app_data = dir.path();
    ks::platform::set_file_fault_hook(nullptr);
  }
  void TearDown() override {
    ks::platform::set_file_fault_hook(nullptr);
    unsetenv("KS_SETTINGS_FILE");
  }
  fs::path ini() const { return dir / "settings.ini"; }
  // Temporary files a save left in the settings folder.
  int temporaries() const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().find(".tmp") != std::string::npos) ++n;
    return n;
  }
  Settings load_text(const std::string& text) {
    ks::test::write_text(ini(), text);
    ks::settings::load();
    return live_copy();
  }
  // The log line of one call, taken from standard error.
  static std::string stderr_of(const std::function<void()>& f) {
    ::testing::internal::CaptureStderr();
    f();
    return ::testing::internal::GetCapturedStderr();
  }

  ks::test::TempDir dir;
};

struct LoadCase {
  const char* text;
  std::function<void(const Settings&)> check;
};

TEST_F(SettingsFile, LoadedValues) {
  const LoadCase cases[] = {
      {"graphics.fxaa=1", [](const Settings& s) { EXPECT_TRUE(s.graphics.fxaa); }},
      {"graphics.fxaa = true", [](const Settings& s) { EXPECT_TRUE(s.graphics.fxaa); }},
      {"graphics.fxaa = yes", [](const Settings& s) { EXPECT_FALSE(s.graphics.fxaa); }},
      {"graphics.wait_for_shaders = TRUE",
       [](const Settings& s) { EXPECT_FALSE(s.graphics.wait_for_shaders); }},
      {"video.vsync = 7", [](const Settings& s) { EXPECT_EQ(s.video.vsync, 2); }},
      {"video.vsync = -3", [](const Settings& s) { EXPECT_EQ(s.video.vsync, 0); }},
      {"", [](const Settings& s) { EXPECT_EQ(s.video.fps, 60); }},
      {"video.fps = 10", [](const Settings& s) { EXPECT_EQ(s.video.fps, 30); }},
      {"video.fps = -5\nvideo.frame_rate = 0", [](const Settings& s) { EXPECT_EQ(s.video.fps, 30); }},
      {"video.fps = -5\nvideo.frame_rate = 9", [](const Settings& s) {
         EXPECT_EQ(s.video.fps, 60);
         EXPECT_EQ(s.video.frame_rate, 1);
       }},
      {"video.fps = 0", [](const Settings& s) { EXPECT_EQ(s.video.fps, 0); }},
      {"video.fps = 144", [](const Settings& s) { EXPECT_EQ(s.video.fps, 144); }},
      {"video.fps = 1000", [](const Settings& s) { EXPECT_EQ(s.video.fps, 360); }},
      {"video.fps = fast", [](const Settings& s) { EXPECT_EQ(s.video.fps, 0); }},
      {"graphics.sharpening = 55abc", [](const Settings& s) { EXPECT_EQ(s.graphics.sharpening, 55); }},
      {"audio.volume = 99999999999999999999", [](const Settings& s) { EXPECT_EQ(s.audio.volume, 100); }},
      {"audio.volume = -99999999999999999999", [](const Settings& s) { EXPECT_EQ(s.audio.volume, 0); }},
      {"graphics.anisotropy = 64", [](const Settings& s) { EXPECT_EQ(s.graphics.anisotropy, 64); }},
      {"video.aspect = 5\nvideo.frame_rate = -2", [](const Settings& s) {
         EXPECT_EQ(s.video.aspect, 1);
         EXPECT_EQ(s.video.frame_rate, 0);
       }},
      {"video.brightness = 0.9", [](const Settings& s) { EXPECT_EQ(s.video.brightness, 0.5f); }},
      {"video.contrast = 1.25", [](const Settings& s) { EXPECT_EQ(s.video.contrast, 1.25f); }},
      {"video.gamma = nan", [](const Settings& s) { EXPECT_EQ(s.video.gamma, 0.5f); }},
      {"video.saturation = 1e999", [](const Settings& s) { EXPECT_EQ(s.video.saturation, 2.0f); }},
      {"input.deadzone = 0.1234", [](const Settings& s) { EXPECT_FLOAT_EQ(s.input.deadzone, 0.1234f); }},
      {"menu.scale = 0.1", [](const Settings& s) { EXPECT_EQ(s.menu.scale, 0.75f); }},
      {"menu.scale = x", [](const Settings& s) { EXPECT_EQ(s.menu.scale, 0.75f); }},
      {"game.field_of_view = 200", [](const Settings& s) { EXPECT_EQ(s.game.field_of_view, 100); }},
      {"multiplayer.chat_seconds = 1", [](const Settings& s) { EXPECT_EQ(s.multiplayer.chat_seconds, 3); }},
      {"audio.volume = 10\naudio.volume = 20", [](const Settings& s) { EXPECT_EQ(s.audio.volume, 20); }},
      {"#audio.volume = 5\n;audio.volume = 6", [](const Settings& s) { EXPECT_EQ(s.audio.volume, 100); }},
      {"audio.volume 5\n=\n\n", [](const Settings& s) { EXPECT_EQ(s, normalized_defaults()); }},
      {"  # note = 1", [](const Settings& s) { EXPECT_EQ(s, normalized_defaults()); }},
      {"foo.bar = 1\nvideo = 2\nkey.jump = Q", [](const Settings& s) { EXPECT_EQ(s, normalized_defaults()); }},
      {"Audio.Volume = 5", [](const Settings& s) { EXPECT_EQ(s.audio.volume, 100); }},
      {"audio.volume = 42\r\n\t audio.mute_in_background\t=\t1 \r\n", [](const Settings& s) {
         EXPECT_EQ(s.audio.volume, 42);
         EXPECT_TRUE(s.audio.mute_in_background);
       }},
      {"multiplayer.name =  Zed  \npaths.game = /a=b", [](const Settings& s) {
         EXPECT_EQ(s.multiplayer.name, "Zed");
         EXPECT_EQ(s.paths.game, "/a=b");
       }},
      {"multiplayer.room =", [](const Settings& s) { EXPECT_EQ(s.multiplayer.room, ""); }},
      {"randomizer.seed = 4000000000", [](const Settings& s) { EXPECT_EQ(s.randomizer.seed, 4000000000u); }},
      {"randomizer.seed = 99999999999", [](const Settings& s) { EXPECT_EQ(s.randomizer.seed, 4294967295u); }},
      {"randomizer.seed = seven", [](const Settings& s) { EXPECT_EQ(s.randomizer.seed, 0u); }},
      {"cheat[Speed] = 1", [](const Settings& s) { EXPECT_FALSE(s.cheats.at("Speed")); }},
      {"cheat[Speed] = true", [](const Settings& s) { EXPECT_TRUE(s.cheats.at("Speed")); }},
      {"cheat[] = true", [](const Settings& s) { EXPECT_TRUE(s.cheats.at("")); }},
      {"cheat[Open = true", [](const Settings& s) { EXPECT_TRUE(s.cheats.empty()); }},
      {"pack[x = true", [](const Settings& s) { EXPECT_EQ(s.packs.at("pack[x"), "true"); }},
      {"pack[A/B].preset[Size] =  4K ", [](const Settings& s) { EXPECT_EQ(s.pack_preset("A/B", "Size"), "4K"); }},
      {"mod[abc] = true\nmod[def] = 1\nmod[open = true", [](const Settings& s) {
         EXPECT_EQ(s.mods, (std::map<std::string, bool>{{"abc", true}, {"def", false}}));
         EXPECT_TRUE(s.packs.empty());
       }},
      {"rando[Key Shuffle] = Anywhere\nrando[x = 1", [](const Settings& s) {
         EXPECT_EQ(s.rando_options, (std::map<std::string, std::string>{{"Key Shuffle", "Anywhere"}}));
       }},
      {"key.a = Q\npad.a = axis:leftx+\nkey.b = none\npad.b = none\nkey.x = NoSuchKey", [](const Settings& s) {
         EXPECT_EQ(s.bindings[0], (Binding{20, 101}));
         EXPECT_EQ(s.bindings[1], (Binding{0, -1}));
         EXPECT_EQ(s.bindings[2], (Binding{0, 204}));
         EXPECT_EQ(s.bindings[3], (Binding{20, 203})) << "absent lines keep the default";
       }},
      {"key.fast_forward = `\npad.fast_forward = label:y", [](const Settings& s) {
         EXPECT_EQ(s.bindings[24], (Binding{53, 204}));
       }},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.text);
    Settings s = load_text(c.text);
    c.check(s);
    std::lock_guard lock(ks::settings::mutex());
    EXPECT_EQ(ks::settings::startup(), ks::settings::live());
  }
}

TEST_F(SettingsFile, NoFileLoadsDefaultsAndSaysSo) {
  set_live(Settings{});
  std::string err = stderr_of([] { ks::settings::load(); });
  EXPECT_NE(err.find("settings: " + ini().string() + " (defaults)"), std::string::npos) << err;
  EXPECT_EQ(live_copy(), normalized_defaults());
  EXPECT_EQ(live_copy().video.fps, 60);

  ks::test::write_text(ini(), "audio.volume = 1\n");
  err = stderr_of([] { ks::settings::load(); });
  EXPECT_NE(err.find("settings: " + ini().string() + " (loaded)"), std::string::npos) << err;
}

TEST_F(SettingsFile, LoadingStartsFromDefaultsNotTheOldRecord) {
  load_text("audio.volume = 5\ncheat[A] = true\nkey.a = Q\n");
  Settings s = load_text("video.vsync = 0\n");
  EXPECT_EQ(s.audio.volume, 100);
  EXPECT_TRUE(s.cheats.empty());
  EXPECT_EQ(s.bindings[0], (Binding{44, 201}));
}

Settings every_field_changed() {
  Settings s = ks::settings::make_defaults();
  s.graphics = {true, false, 55, 16, 2, 3, 2};
  s.video.smooth_ui = true;
  s.video.fullscreen = true;
  s.video.aspect = 1;
  s.video.vsync = 2;
  s.video.frame_rate = 0;
  s.video.fps = 144;
  s.video.brightness = -0.25f;
  s.video.contrast = 1.125f;
  s.video.saturation = 0.5f;
  s.video.gamma = 1.75f;
  s.video.overlay_position = 5;
  s.video.overlay_fps = false;
  s.video.overlay_drawcalls = s.video.overlay_cpu = s.video.overlay_ram = s.video.overlay_vram = true;
  s.video.gamepad_overlay = true;
  s.input = {0.375f, true, true};
  s.audio = {37, true};
  s.game = {90, true, false, false};
  s.menu = {1.5f, true};
  s.paths.game = "/home/user/Starfold HD (dump) ü";
  s.randomizer = {true, 4000000000u, "my seed text"};
  s.multiplayer = {"ws://127.0.0.1:9000", "ROOM42", "Zed", true, false, false, false, false, false, 30};
  for (size_t i = 0; i < s.bindings.size(); ++i) {
    // Letters A to Y; pad codes cycling through buttons, axis directions and labels.
    const ks::s32 pads[] = {0, 3, 14, 100, 105, 111, 201, 204, -1};
    s.bindings[i] = {ks::u32(4 + i), pads[i % 9]};
  }
  s.set_pack_enabled("Game/Graphics/Resolution", true);
  s.set_pack_preset("Game/Graphics/Resolution", "Size", "2560x1440");
  s.packs["pack[odd key"] = "kept as is";
  s.cheats = {{"Infinite Health", true}, {"Moon Jump", false}};
  s.mods = {{"com.example.fast", true}, {"com.example.slow", false}};
  s.rando_options = {{"Key Shuffle", "Anywhere"}, {"Start Island", "2"}};
  return s;
}

TEST_F(SettingsFile, SaveThenLoadReproducesEveryField) {
  const Settings original = every_field_changed();
  Settings check = original;
  ks::settings::normalize(check);
  ASSERT_EQ(check, original) << "the fixture must already be normalised";

  set_live(original);
  ks::settings::save();
  set_live(Settings{});
  ks::settings::load();
  EXPECT_EQ(live_copy(), original);
  std::lock_guard lock(ks::settings::mutex());
  EXPECT_EQ(ks::settings::startup(), original);
}

TEST_F(SettingsFile, WrittenTextHasTheFileLayout) {
  set_live(ks::settings::make_defaults());
  ks::settings::save();
  std::istringstream in(ks::test::read_text(ini()));
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 1u + 49u + 50u);
  EXPECT_EQ(lines[0], "# Kestrel settings (written by the settings menu, F1)");

  const char* keys[] = {
      "graphics.fxaa", "graphics.wait_for_shaders", "video.smooth_ui", "graphics.sharpening",
      "graphics.anisotropy", "graphics.texture_filter", "graphics.upscale_filter",
      "graphics.downscale_filter", "video.fullscreen", "video.aspect", "video.vsync",
      "video.frame_rate", "video.fps", "video.brightness", "video.contrast", "video.saturation",
      "video.gamma", "video.overlay_position", "video.overlay_fps", "video.overlay_drawcalls",
      "video.overlay_cpu", "video.overlay_ram", "video.overlay_vram", "video.gamepad_overlay",
      "input.deadzone", "input.invert_camera_x", "input.invert_camera_y", "audio.volume",
      "audio.mute_in_background", "game.field_of_view", "game.pause_in_background",
      "game.discord_presence", "game.screenshot_key", "menu.scale", "menu.styled", "paths.game",
      "randomizer.enabled", "randomizer.seed", "randomizer.seed_text", "multiplayer.server",
      "multiplayer.room", "multiplayer.name", "multiplayer.auto_connect", "multiplayer.show_names",
      "multiplayer.share_items", "multiplayer.share_story", "multiplayer.share_enemies",
      "multiplayer.share_cutscenes", "multiplayer.chat_seconds"};
  for (size_t i = 0; i < std::size(keys); ++i) {
    EXPECT_EQ(lines[1 + i].substr(0, lines[1 + i].find(" = ")), keys[i]) << i;
  }
  auto has = [&lines](const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  };
  for (const char* l : {"graphics.fxaa = false", "video.fps = -1", "video.brightness = 0.000",
                        "input.deadzone = 0.120", "menu.scale = 1.000", "paths.game = ",
                        "randomizer.seed = 1", "multiplayer.room = PUBLIC"}) {
    EXPECT_TRUE(has(l)) << l;
  }
  EXPECT_EQ(lines[50], "key.a = Space");
  EXPECT_EQ(lines[51], "pad.a = label:a");
  EXPECT_EQ(lines[52], "key.b = Left Shift");
  EXPECT_EQ(lines[63], "pad.zl = axis:lefttrigger+");
  EXPECT_EQ(lines[98], "key.fast_forward = `");
  EXPECT_EQ(lines[99], "pad.fast_forward = none");

  Settings s = ks::settings::make_defaults();
  s.packs = {{"pack[B].enabled", "true"}, {"pack[A].enabled", "false"}};
  s.cheats = {{"C", true}};
  s.mods = {{"M", false}};
  s.rando_options = {{"R", "v"}};
  s.input.deadzone = 0.1234f;
  set_live(s);
  ks::settings::save();
  std::string text = ks::test::read_text(ini());
  EXPECT_NE(text.find("input.deadzone = 0.123\n"), std::string::npos);
  EXPECT_NE(text.find("pad.fast_forward = none\npack[A].enabled = false\npack[B].enabled = true\n"
                      "cheat[C] = true\nmod[M] = false\nrando[R] = v\n"),
            std::string::npos)
      << text;
  ks::settings::load();
  EXPECT_EQ(live_copy().input.deadzone, 0.123f);
}

// A folder or mod name with a line break must not plant lines of its own in the file.
TEST_F(SettingsFile, LineBreaksInValuesCannotAddSettings) {
  Settings s = ks::settings::make_defaults();
  s.multiplayer.name = "Zed\nvideo.vsync = 0";
  s.mods["evil\r\nvideo.fullscreen"] = true;
  set_live(s);
  ks::settings::save();
  ks::settings::load();
  Settings back = live_copy();
  EXPECT_EQ(back.video.vsync, 1);
  EXPECT_FALSE(back.video.fullscreen);
  EXPECT_EQ(back.multiplayer.name, "Zed video.vsync = 0");
  EXPECT_EQ(back.mods, (std::map<std::string, bool>{{"evil  video.fullscreen", true}}));
}

// The reader trims the blanks around '=': a value saved with blanks at its ends (a seed typed
// so) reads back as it was saved, as does one that looks like such a value in quotes. A file
// written by hand reads as before.
TEST_F(SettingsFile, AValueWithBlanksAtItsEndsReadsBackAsItWasSaved) {
  for (const std::string value : {"  Blank ends ", " lead", "trail ", "\t tab", "mid dle", "\"  q \"", "\"\" x \"\"",
                                  "\"plain\"", "\"", "\"\"", ""}) {
    SCOPED_TRACE("[" + value + "]");
    Settings s = ks::settings::make_defaults();
    s.randomizer.seed_text = value;
    s.multiplayer.name = value;
    s.rando_options["k"] = value;
    set_live(s);
    ks::settings::save();
    set_live(Settings{});
    ks::settings::load();
    const Settings back = live_copy();
    EXPECT_EQ(back.randomizer.seed_text, value);
    EXPECT_EQ(back.multiplayer.name, value);
    EXPECT_EQ(back.rando_options.at("k"), value);
  }
  const Settings by_hand = load_text("randomizer.seed_text =   spaced  \nmultiplayer.name = \"plain\"\n");
  EXPECT_EQ(by_hand.randomizer.seed_text, "spaced");
  EXPECT_EQ(by_hand.multiplayer.name, "\"plain\"");
}

TEST_F(SettingsFile, FirstSaveCreatesTheFileAndItsFolders) {
  ks::paths().app_data = dir / "a/b";
  ks::settings::load();
  EXPECT_FALSE(fs::exists(dir / "a/b/settings.ini"));
  ks::settings::save();
  EXPECT_EQ(ks::test::read_text(dir / "a/b/settings.ini").rfind("# Kestrel settings", 0), 0u);
  EXPECT_FALSE(fs::exists(dir / "a/b/settings.ini.tmp"));
}

TEST_F(SettingsFile, EnvironmentVariableNamesTheFile) {
  EXPECT_EQ(ks::settings::file_path(), ini());
  const fs::path custom = dir / "elsewhere/custom.ini";
  setenv("KS_SETTINGS_FILE", custom.string().c_str(), 1);
  EXPECT_EQ(ks::settings::file_path(), custom);
  ks::test::write_text(custom, "audio.volume = 33\n");
  ks::test::write_text(ini(), "audio.volume = 44\n");
  ks::settings::load();
  EXPECT_EQ(live_copy().audio.volume, 33);

  Settings s = live_copy();
  s.audio.volume = 55;
  set_live(s);
  ks::settings::save();
  EXPECT_NE(ks::test::read_text(custom).find("audio.volume = 55\n"), std::string::npos);
  EXPECT_EQ(ks::test::read_text(ini()), "audio.volume = 44\n");

  setenv("KS_SETTINGS_FILE", "", 1);
  EXPECT_EQ(ks::settings::file_path(), ini()) << "an empty value names no file";
  ks::paths().app_data.clear();
  EXPECT_EQ(ks::settings::file_path(), fs::path("settings.ini"));
}

std::atomic<ks::platform::FileOp> g_failing_op;
int fail_one_op(ks::platform::FileOp op, const fs::path&) { return op == g_failing_op ? EIO : 0; }

TEST_F(SettingsFile, FailedSaveLeavesTheOldFileWhole) {
  using ks::platform::FileOp;
  set_live(every_field_changed());
  ks::settings::save();
  const std::string old_text = ks::test::read_text(ini());

  for (FileOp op : {FileOp::create, FileOp::write, FileOp::sync, FileOp::rename}) {
    SCOPED_TRACE(int(op));
    set_live(ks::settings::make_defaults());
    g_failing_op = op;
    ks::platform::set_file_fault_hook(fail_one_op);
    std::string err = stderr_of([] { ks::settings::save(); });
    ks::platform::set_file_fault_hook(nullptr);
    // The hook's number is taken as the system's error number; Windows names its own. There
    // it is access denied, which at the temporary file's creation is the folder's refusal.
#ifdef _WIN32
    const std::string folder = op == FileOp::create ? dir.path().string() + ": " : "";
#else
    const std::string folder;
#endif
    const std::string expected = "W settings: could not write " + ini().string() + ": " + folder +
                                 ks::platform::system_error_message(EIO);
    EXPECT_NE(err.find(expected + "\n"), std::string::npos) << err;
    EXPECT_EQ(ks::test::read_text(ini()), old_text);
    EXPECT_EQ(temporaries(), 0);
    EXPECT_EQ(live_copy(), ks::settings::make_defaults()) << "the user's changes stay";
  }
}

// Another program reading the file while it is saved (on Windows its handle lets no one
// replace the file): the save lands or is reported, the file stays whole and nothing else is
// left beside it; once the reader is gone the save lands.
TEST_F(SettingsFile, ASaveWhileAnotherProgramReadsTheFileLeavesNothingBeside) {
  load_text("audio.volume = 40\n");
  set_live([] {
    Settings s = live_copy();
    s.audio.volume = 77;
    return s;
  }());
  {
    std::ifstream reader(ini(), std::ios::binary);
    ASSERT_TRUE(reader.is_open());
    const std::string err = stderr_of([] { ks::settings::save(); });
    const bool refused = err.find("could not write") != std::string::npos;
    EXPECT_NE(ks::test::read_text(ini()).find(refused ? "audio.volume = 40\n" : "audio.volume = 77\n"),
              std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << err;
  }
  ks::settings::save();
  EXPECT_NE(ks::test::read_text(ini()).find("audio.volume = 77\n"), std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(SettingsFile, UnwritableFolderIsOnlyAWarning) {
  ks::test::write_text(dir / "blocker", "a file where a folder should be");
  ks::paths().app_data = dir / "blocker" / "sub";
  std::string err = stderr_of([] { ks::settings::save(); });
  EXPECT_NE(err.find("W settings: could not write " + (dir / "blocker" / "sub" / "settings.ini").string()),
            std::string::npos)
      << err;
}

// Counts saves between creating the temporary file and moving it into place.
std::atomic<int> g_in_flight{0};
std::atomic<int> g_overlaps{0};
int count_overlaps(ks::platform::FileOp op, const fs::path&) {
  if (op == ks::platform::FileOp::create) {
    if (g_in_flight.fetch_add(1) != 0) g_overlaps.fetch_add(1);
    std::this_thread::yield();
  } else if (op == ks::platform::FileOp::rename) {
    g_in_flight.fetch_sub(1);
  }
  return 0;
}

TEST_F(SettingsFile, ConcurrentSavesLeaveTheLatestCompleteFile) {
  set_live(normalized_defaults());
  ks::platform::set_file_fault_hook(count_overlaps);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 20; ++i) {
        {
          std::lock_guard lock(ks::settings::mutex());
          ks::settings::live().multiplayer.name = "thread " + std::to_string(t) + " save " + std::to_string(i);
          ks::settings::live().audio.volume = t * 20 + i;
        }
        ks::settings::save();
      }
    });
  }
  for (auto& th : threads) th.join();
  ks::platform::set_file_fault_hook(nullptr);
  EXPECT_EQ(g_overlaps.load(), 0);

  const Settings last = live_copy();
  ks::settings::load();
  EXPECT_EQ(live_copy(), last) << "the file holds the last change";
  EXPECT_EQ(temporaries(), 0);
}

// Two processes saving at once each write a temporary file of their own: no save fails and
// the file stays whole.
#ifdef _WIN32
// Windows has no fork: the other process is this program again, named to run this test's
// other half in the same folder.
constexpr const char* kOtherSaver = "KS_TEST_OTHER_SAVER_DIR";
int save_sixty_times(const char* who);

TEST_F(SettingsFile, SavesFromTwoProcessesNeverShareATemporaryFile) {
  if (const auto other = ks::platform::get_env(kOtherSaver)) {
    ks::paths().app_data = *other;
    std::_Exit(save_sixty_times("child "));
  }
  set_live(normalized_defaults());
  ks::test::ChildResult other;
  std::thread runner([&] {
    ks::test::ChildOptions o;
    o.args = {"--gtest_filter=SettingsFile.SavesFromTwoProcessesNeverShareATemporaryFile"};
    o.cwd = dir.path();
    o.env[kOtherSaver] = dir.path().string();
    o.timeout_seconds = 120;
    other = ks::test::run_child(ks::test::self_executable(), o);
  });
  const int failed = save_sixty_times("parent ");
  runner.join();
  EXPECT_EQ(other.exit_code, 0) << "saves of the other process failed\n" << other.err;
  EXPECT_EQ(failed, 0);
  ks::settings::load();
  const std::string name = live_copy().multiplayer.name;
  EXPECT_TRUE(name == "parent 59" || name == "child 59") << name;
  EXPECT_EQ(temporaries(), 0);
}

int save_sixty_times(const char* who) {
  int failed = 0;
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 60; ++i) {
    {
      std::lock_guard lock(ks::settings::mutex());
      ks::settings::live().multiplayer.name = who + std::to_string(i);
    }
    ks::settings::save();
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  for (size_t at = err.find("could not write"); at != std::string::npos; at = err.find("could not write", at + 1))
    ++failed;
  return failed > 100 ? 100 : failed;
}
#else
TEST_F(SettingsFile, SavesFromTwoProcessesNeverShareATemporaryFile) {
  set_live(normalized_defaults());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  const bool in_child = child == 0;
  int failed = 0;
  const std::string err = stderr_of([&] {
    for (int i = 0; i < 60; ++i) {
      {
        std::lock_guard lock(ks::settings::mutex());
        ks::settings::live().multiplayer.name = std::string(in_child ? "child " : "parent ") + std::to_string(i);
      }
      ks::settings::save();
    }
  });
  for (size_t at = err.find("could not write"); at != std::string::npos; at = err.find("could not write", at + 1))
    ++failed;
  if (in_child) std::_Exit(failed > 100 ? 100 : failed);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "saves of the other process failed";
  EXPECT_EQ(failed, 0) << err;
  ks::settings::load();
  const std::string name = live_copy().multiplayer.name;
  EXPECT_TRUE(name == "parent 59" || name == "child 59") << name;
  EXPECT_EQ(temporaries(), 0);
}
#endif

// A folder on the way that is missing, or a file in its place: the warning names it.
TEST_F(SettingsFile, AMissingFolderIsNamed) {
  ks::test::write_text(dir / "blocker", "a file where a folder should be");
  setenv("KS_SETTINGS_FILE", (dir / "blocker" / "sub" / "settings.ini").string().c_str(), 1);
  const std::string err = stderr_of([] { ks::settings::save(); });
  EXPECT_NE(err.find("W settings: could not write " + (dir / "blocker" / "sub" / "settings.ini").string() + ": " +
                     (dir / "blocker").string() + ": "),
            std::string::npos)
      << err;
  EXPECT_EQ(ks::test::read_text(dir / "blocker"), "a file where a folder should be");
}

// The first writer that comes is held inside until the test opens the gate.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false;
  bool open = false;
  void hold_first() {
    std::unique_lock lock(mutex);
    if (inside) return;
    inside = true;
    changed.notify_all();
    changed.wait(lock, [this] { return open; });
  }
  template <typename Also>
  void wait_inside(Also also) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return inside || also(); });
  }
  void let_go() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    changed.notify_all();
  }
};
// Saves started while an earlier one is still writing: the file ends with the last change,
// whichever waiting save gets to write first.
Gate g_write_gate;
int hold_first_write(ks::platform::FileOp op, const fs::path&) {
  if (op == ks::platform::FileOp::write) g_write_gate.hold_first();
  return 0;
}

TEST_F(SettingsFile, LaterSavesWinOverASlowEarlierOne) {
  auto named = [](const char* name) {
    Settings s = ks::settings::make_defaults();
    s.multiplayer.name = name;
    return s;
  };
  set_live(named("first"));
  ks::platform::set_file_fault_hook(hold_first_write);
  std::thread a([] { ks::settings::save(); });
  g_write_gate.wait_inside([] { return false; });
  std::vector<std::thread> later;
  for (const char* name : {"second", "third", "fourth"}) {
    set_live(named(name));
    later.emplace_back([] { ks::settings::save(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  g_write_gate.let_go();
  a.join();
  for (auto& t : later) t.join();
  ks::platform::set_file_fault_hook(nullptr);

  set_live(Settings{});
  ks::settings::load();
  EXPECT_EQ(live_copy().multiplayer.name, "fourth");
}
// What the user wrote in the file: a save without a change writes nothing, a change
// rewrites only its own line.
std::atomic<int> g_creates{0};
int count_creates(ks::platform::FileOp op, const fs::path&) {
  if (op == ks::platform::FileOp::create) g_creates.fetch_add(1);
  return 0;
}

const std::string kUserFile =
    "# my notes\n"
    "my.custom.key = 42\n"
    "graphics.fxaa=1\n"
    "audio.volume = 40\r\n"
    "\n"
    "; another note\n"
    "mod[keep] = true\n"
    "mod[gone] = true\n";

TEST_F(SettingsFile, ASaveWithoutAChangeLeavesTheFileAlone) {
  load_text(kUserFile);
  g_creates = 0;
  ks::platform::set_file_fault_hook(count_creates);
  ks::settings::save();
  ks::settings::save();
  ks::platform::set_file_fault_hook(nullptr);
  EXPECT_EQ(g_creates.load(), 0);
  EXPECT_EQ(ks::test::read_text(ini()), kUserFile);
}

TEST_F(SettingsFile, AChangeKeepsCommentsAndUnknownKeysWhereTheyAre) {
  Settings s = load_text(kUserFile);
  s.audio.volume = 55;
  s.mods.erase("gone");
  set_live(s);
  ks::settings::save();
  const std::string text = ks::test::read_text(ini());
  EXPECT_EQ(text.rfind(
                "# my notes\n"
                "my.custom.key = 42\n"
                "graphics.fxaa=1\n"
                "audio.volume = 55\n"
                "\n"
                "; another note\n"
                "mod[keep] = true\n"
                "graphics.wait_for_shaders = ",
                0),
            0u)
      << text;
  EXPECT_EQ(text.find("mod[gone]"), std::string::npos) << "a removed entry loses its line";
  EXPECT_EQ(text.find("graphics.fxaa = "), std::string::npos) << "an unchanged value keeps the user's form";
  EXPECT_EQ(temporaries(), 0);
  ks::settings::load();
  EXPECT_EQ(live_copy(), s);
}

// Lines the reader does not take, whatever they hold, stay where they are at a save.
TEST_F(SettingsFile, LinesTheReaderCannotReadStayInPlace) {
  std::string old_text = "# my notes\nmy.custom.key = 42\nthis line has no equals sign\n";
  ks::u32 x = 12345;
  for (int i = 0; i < 300; ++i) {
    x = x * 1103515245u + 12345u;
    old_text += static_cast<char>(x >> 24);
  }
  old_text += "\naudio.volume = 40\n";
  Settings s = load_text(old_text);
  EXPECT_EQ(s.audio.volume, 40);
  s.audio.volume = 60;
  set_live(s);
  const std::string err = stderr_of([] { ks::settings::save(); });
  EXPECT_FALSE(fs::exists(dir / "settings.ini.bak")) << err;
  const std::string text = ks::test::read_text(ini());
  const size_t volume = old_text.find("audio.volume = 40\n");
  EXPECT_EQ(text.substr(0, volume), old_text.substr(0, volume));
  EXPECT_EQ(text.substr(volume, 18), "audio.volume = 60\n");
}

// What Notepad and other editors leave in the file: a byte-order mark, indented comments,
// section lines and CR LF line ends. The mark does not hide the first key, every line stays
// in place, and lines the writer changes or adds end as the file's lines do.
TEST_F(SettingsFile, TheFilesOwnFormSurvivesASave) {
  const std::string bom = "\xEF\xBB\xBF";
  const struct {
    const char* name;
    std::string text;     // audio.volume is 33 in it
    std::string changed;  // the same file with the volume at 55
    std::string added;    // a line the writer appends, as it must end
  } cases[] = {
      {"byte-order mark", bom + "audio.volume = 33\n# end\n", bom + "audio.volume = 55\n# end\n", "\n"},
      {"indented comment", "  # about the sound\naudio.volume = 33\n\t; more\n",
       "  # about the sound\naudio.volume = 55\n\t; more\n", "\n"},
      {"section line", "[audio]\naudio.volume = 33\n[video]\n", "[audio]\naudio.volume = 55\n[video]\n", "\n"},
      {"CR LF", "# notes\r\naudio.volume = 33\r\n\r\n[x]\r\n", "# notes\r\naudio.volume = 55\r\n\r\n[x]\r\n",
       "\r\n"},
      {"all of them", bom + "[main]\r\n  # hi\r\naudio.volume = 33\r\n",
       bom + "[main]\r\n  # hi\r\naudio.volume = 55\r\n", "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s = load_text(c.text);
    EXPECT_EQ(s.audio.volume, 33);
    // Another value changed first: the save appends every key the file lacks.
    s.graphics.fxaa = !s.graphics.fxaa;
    set_live(s);
    ks::settings::save();
    const std::string first = ks::test::read_text(ini());
    // Keys the file lacks are added after its own lines, which stay as they were.
    ASSERT_EQ(first.rfind(c.text, 0), 0u) << first;
    EXPECT_EQ(first.find("audio.volume = 100"), std::string::npos) << first;
    const std::string added = first.substr(c.text.size());
    ASSERT_FALSE(added.empty());
    size_t lines = 0, ends = 0;
    for (size_t at = added.find('\n'); at != std::string::npos; at = added.find('\n', at + 1)) ++lines;
    for (size_t at = added.find(c.added); at != std::string::npos; at = added.find(c.added, at + c.added.size())) ++ends;
    EXPECT_EQ(ends, lines) << added;
    s.audio.volume = 55;
    set_live(s);
    ks::settings::save();
    EXPECT_EQ(ks::test::read_text(ini()), c.changed + added);
    ks::settings::load();
    EXPECT_EQ(live_copy().audio.volume, 55);
  }
}

// A settings file that cannot be read for a while. On Linux a link to /proc/self/mem (a
// regular file whose read fails with EIO, as a failing disk's does) stands in its place; on
// Windows another program holds it open without read sharing.
class UnreadableFile {
 public:
  explicit UnreadableFile(fs::path file) : file_(std::move(file)) {
#ifdef _WIN32
    held_ = CreateFileW(file_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(held_, INVALID_HANDLE_VALUE);
#else
    fs::rename(file_, aside());
    fs::create_symlink("/proc/self/mem", file_);
#endif
  }
  ~UnreadableFile() { end(); }
  UnreadableFile(const UnreadableFile&) = delete;
  UnreadableFile& operator=(const UnreadableFile&) = delete;
  // Readable again, as it was.
  void end() {
#ifdef _WIN32
    if (held_ != INVALID_HANDLE_VALUE) CloseHandle(held_);
    held_ = INVALID_HANDLE_VALUE;
#else
    if (!fs::is_symlink(file_)) return;
    fs::remove(file_);
    fs::rename(aside(), file_);
#endif
  }

 private:
  fs::path aside() const { return file_.parent_path() / "aside.ini"; }
  fs::path file_;
#ifdef _WIN32
  HANDLE held_ = INVALID_HANDLE_VALUE;
#endif
};

// `text` with its one line `from` replaced by `to`.
std::string with_line(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class SettingsFileUnreadable : public SettingsFile {
 protected:
  // A whole file of the user's own values, with a note and a key of another version: any
  // default written over it shows.
  std::string user_file() {
    Settings u = normalized_defaults();
    u.audio.volume = 33;
    u.video.fps = 45;
    u.multiplayer.name = "Wren";
    u.input.deadzone = 0.25f;
    u.bindings[0].key = u.bindings[1].key;
    u.mods["keep"] = true;
    set_live(u);
    ks::settings::save();
    const std::string text = "# my notes\nmy.custom.key = 42\n" + ks::test::read_text(ini());
    ks::test::write_text(ini(), text);
    return text;
  }
  std::string fxaa_line(bool on) const { return std::string("graphics.fxaa = ") + (on ? "true" : "false") + "\n"; }
};

// A read that failed at start (a passing error on a network or FUSE home; on Windows a program
// holding the file): the run goes on the defaults, and its first save puts only what the user
// changed over the file as it is then.
TEST_F(SettingsFileUnreadable, AFirstReadThatFailedPutsOnlyTheChangedKeyOverTheFile) {
  const std::string user = user_file();
  {
    UnreadableFile unreadable(ini());
    EXPECT_NE(stderr_of([] { ks::settings::load(); }).find("(defaults)"), std::string::npos);
  }
  Settings s = live_copy();
  EXPECT_EQ(s, normalized_defaults());
  s.graphics.fxaa = !s.graphics.fxaa;
  set_live(s);
  ks::settings::save();
  EXPECT_EQ(ks::test::read_text(ini()), with_line(user, fxaa_line(!s.graphics.fxaa), fxaa_line(s.graphics.fxaa)));
  EXPECT_EQ(temporaries(), 0);
}

// A save while the file still cannot be read leaves it as it is and says so on screen; the
// change lands at the first save once the file can be read.
TEST_F(SettingsFileUnreadable, ASaveOverAFileThatCannotBeReadLeavesItAndSaysSo) {
  const std::string user = user_file();
  UnreadableFile unreadable(ini());
  ks::settings::load();
  Settings s = live_copy();
  s.audio.volume = 70;
  set_live(s);
  ks::overlay::take_pending_notifications();
  const std::string err = stderr_of([] { ks::settings::save(); });
  EXPECT_NE(err.find("W settings: could not read " + ks::platform::path_utf8(ini()) + ": "), std::string::npos) << err;
  EXPECT_EQ(err.find("could not write"), std::string::npos) << err;
  const auto shown = ks::overlay::take_pending_notifications();
  ASSERT_EQ(shown.size(), 1u);
#ifdef _WIN32
  EXPECT_EQ(shown[0].text,
            "Settings not saved: the settings file can't be read (" +
                ks::platform::system_error_message(ERROR_SHARING_VIOLATION) + ")");
#else
  EXPECT_EQ(shown[0].text, "Settings not saved: the settings file can't be read (Input/output error)");
  EXPECT_TRUE(fs::is_symlink(ini()));
#endif
  EXPECT_GT(shown[0].duration_ms, 0);
  unreadable.end();
  EXPECT_EQ(ks::test::read_text(ini()), user);
  EXPECT_EQ(temporaries(), 0);
  ks::settings::save();
  EXPECT_EQ(ks::test::read_text(ini()), with_line(user, "audio.volume = 33\n", "audio.volume = 70\n"));
}

TEST_F(SettingsFile, TemporaryFilesOfAKilledRunAreRemovedAtTheNextLoad) {
#ifdef _WIN32
  // A process that has ended: this program listing its tests.
  int gone = 0;
  ks::test::ChildOptions o;
  o.args = {"--gtest_list_tests"};
  o.on_out = {{"SettingsFile.", [&gone](int pid) { gone = pid; }}};
  ASSERT_EQ(ks::test::run_child(ks::test::self_executable(), o).exit_code, 0);
  ASSERT_NE(gone, 0);
#else
  const pid_t gone = fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) std::_Exit(0);
  waitpid(gone, nullptr, 0);
#endif
  const fs::path stale = dir / ("settings.ini.tmp." + std::to_string(gone) + ".3");
  const fs::path own = dir / ("settings.ini.tmp." + std::to_string(getpid()) + ".9");
  const fs::path other = dir / ("other.ini.tmp." + std::to_string(gone) + ".1");
  for (const auto& p : {stale, own, other}) ks::test::write_text(p, "audio.volume = 1\n");
  const std::string err = stderr_of([] { ks::settings::load(); });
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(own)) << "a running process's save is left alone";
  EXPECT_TRUE(fs::exists(other));
  EXPECT_NE(err.find("settings: removed 1 temporary file(s)"), std::string::npos) << err;
  fs::remove(own);
  fs::remove(other);
}

// The guest's exit while a save is being written: the save lands before the process ends.
std::atomic<bool> g_writing{false};
int slow_write(ks::platform::FileOp op, const fs::path&) {
  if (op == ks::platform::FileOp::write) {
    g_writing = true;
    // Long enough that an exit which did not wait would cut the save.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  return 0;
}

TEST_F(SettingsFile, AnOrderlyExitFinishesTheSaveInProgress) {
  load_text("audio.volume = 40\n");
  // In the child: a save held in its write while the process exits.
  const auto save_then_exit = [] {
    ks::platform::set_file_fault_hook(slow_write);
    std::thread saver([] {
      {
        std::lock_guard lock(ks::settings::mutex());
        ks::settings::live().audio.volume = 77;
      }
      ks::settings::save();
    });
    while (!g_writing.load()) std::this_thread::yield();
    ks::platform::orderly_exit(3);
  };
#ifdef _WIN32
  // Windows has no fork: the exit runs in a death test's process, named to this folder.
  const ks::test::DeathTestDir shared(dir.path());
  EXPECT_EXIT(
      {
        ks::paths().app_data = shared.path();
        save_then_exit();
      },
      ::testing::ExitedWithCode(3), "");
#else
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) save_then_exit();
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
#endif
  EXPECT_NE(ks::test::read_text(ini()).find("audio.volume = 77\n"), std::string::npos);
  EXPECT_EQ(temporaries(), 0);
}
}  // namespace

namespace {
#ifndef _WIN32
// A user's settings.ini that is not a plain file of the usual mode: after a change is saved,
// every link is still the same link, the file at its end holds the change with its mode kept,
// and nothing is left beside it.
struct KeptFileCase {
  const char* name;
  // Makes settings.ini in `dir` (holding "audio.volume = 40") and returns the file a save
  // must change.
  std::function<fs::path(const fs::path& dir)> make;
  mode_t mode;  // the changed file's mode after the save
};

void PrintTo(const KeptFileCase& c, std::ostream* os) { *os << c.name; }

fs::path with_mode(const fs::path& p, mode_t mode) {
  fs::permissions(p, fs::perms(mode), fs::perm_options::replace);
  return p;
}

const KeptFileCase kKeptFiles[] = {
    {"a link to a file in a dotfiles folder",
     [](const fs::path& dir) {
       ks::test::write_text(dir / "dotfiles/kestrel.ini", "audio.volume = 40\n");
       fs::create_symlink(dir / "dotfiles/kestrel.ini", dir / "settings.ini");
       return with_mode(dir / "dotfiles/kestrel.ini", 0644);
     },
     0644},
    {"a relative link to a relative link",
     [](const fs::path& dir) {
       ks::test::write_text(dir / "dotfiles/real.ini", "audio.volume = 40\n");
       fs::create_symlink("real.ini", dir / "dotfiles/alias.ini");
       fs::create_symlink("dotfiles/alias.ini", dir / "settings.ini");
       return with_mode(dir / "dotfiles/real.ini", 0644);
     },
     0644},
    {"a link to a file not written yet",
     [](const fs::path& dir) {
       fs::create_directories(dir / "dotfiles");
       fs::create_symlink(dir / "dotfiles/new.ini", dir / "settings.ini");
       return dir / "dotfiles/new.ini";
     },
     0644 & ~[] {
       const mode_t mask = ::umask(0);
       ::umask(mask);
       return mask;
     }()},
    {"a file only its owner reads",
     [](const fs::path& dir) {
       ks::test::write_text(dir / "settings.ini", "audio.volume = 40\n");
       return with_mode(dir / "settings.ini", 0600);
     },
     0600},
    {"a linked file of mode 0640",
     [](const fs::path& dir) {
       ks::test::write_text(dir / "dotfiles/kestrel.ini", "audio.volume = 40\n");
       fs::create_symlink(dir / "dotfiles/kestrel.ini", dir / "settings.ini");
       return with_mode(dir / "dotfiles/kestrel.ini", 0640);
     },
     0640},
};

class SettingsFileKept : public SettingsFile, public ::testing::WithParamInterface<KeptFileCase> {};

// Every link from settings.ini to the file at the end, as (link, what it holds).
std::vector<std::pair<fs::path, fs::path>> links_from(fs::path p) {
  std::vector<std::pair<fs::path, fs::path>> out;
  while (fs::is_symlink(p)) {
    const fs::path to = fs::read_symlink(p);
    out.emplace_back(p, to);
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  return out;
}

int temporaries_in(const fs::path& folder) {
  int n = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.path().filename().string().find(".tmp") != std::string::npos) ++n;
  return n;
}

TEST_P(SettingsFileKept, ASaveChangesTheFileAndKeepsItsLinksAndMode) {
  const KeptFileCase& c = GetParam();
  const fs::path changed = c.make(dir.path());
  const auto links = links_from(ini());
  ks::settings::load();
  set_live([] {
    Settings s = live_copy();
    s.audio.volume = 77;
    return s;
  }());
  const std::string err = stderr_of([] { ks::settings::save(); });
  EXPECT_EQ(err.find("could not write"), std::string::npos) << err;

  EXPECT_EQ(links_from(ini()), links) << "every link stays as it was";
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(changed)));
  EXPECT_NE(ks::test::read_text(changed).find("audio.volume = 77\n"), std::string::npos);
  EXPECT_EQ(fs::status(changed).permissions() & fs::perms::mask, fs::perms(c.mode));
  EXPECT_EQ(temporaries_in(dir.path()), 0);
  set_live(Settings{});
  ks::settings::load();
  EXPECT_EQ(live_copy().audio.volume, 77) << "read back through the link";
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsFileKept, ::testing::ValuesIn(kKeptFiles),
                         [](const ::testing::TestParamInfo<KeptFileCase>& i) {
                           std::string n;
                           for (const char* p = i.param.name; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
                           return n;
                         });

// A chain of links that never ends names no file: the save says so and changes nothing.
TEST_F(SettingsFile, ALinkLoopIsReportedAndLeftAlone) {
  fs::create_symlink("other.ini", ini());
  fs::create_symlink("settings.ini", dir / "other.ini");
  const std::string err = stderr_of([] { ks::settings::save(); });
  EXPECT_NE(err.find("W settings: could not write " + ini().string()), std::string::npos) << err;
  EXPECT_EQ(fs::read_symlink(ini()), fs::path("other.ini"));
  EXPECT_EQ(fs::read_symlink(dir / "other.ini"), fs::path("settings.ini"));
}

// A stopped run's temporary file lies beside the file the link names: the next load removes it.
TEST_F(SettingsFile, TemporaryFilesBesideALinkedFileAreRemovedAtTheNextLoad) {
  const pid_t gone = fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) std::_Exit(0);
  waitpid(gone, nullptr, 0);
  ks::test::write_text(dir / "dotfiles/kestrel.ini", "audio.volume = 40\n");
  fs::create_symlink(dir / "dotfiles/kestrel.ini", ini());
  const fs::path stale = dir / ("dotfiles/kestrel.ini.tmp." + std::to_string(gone) + ".3");
  ks::test::write_text(stale, "audio.volume = 1\n");
  ks::settings::load();
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_EQ(live_copy().audio.volume, 40);
}

// A settings.ini whose save must be refused: the warning names the file or folder that refused
// with the system's reason, and nothing in the folder changes.
struct RefusedCase {
  const char* name;
  // Makes settings.ini (holding "audio.volume = 40" where it can) below `dir`; returns the file
  // or folder the warning must name.
  std::function<fs::path(const fs::path& dir)> make;
  int error;
  // The refusal is the system's own, which an administrator's rights pass over: as root the
  // save runs in a child process that has given them up.
  bool as_a_user = false;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

const RefusedCase kRefused[] = {
    {"a file of mode 0444",
     [](const fs::path& dir) {
       ks::test::write_text(dir / "settings.ini", "audio.volume = 40\n");
       return with_mode(dir / "settings.ini", 0444);
     },
     EACCES},
    {"a link to a file of mode 0444",
     [](const fs::path& dir) {
       ks::test::write_text(dir / "dotfiles/kestrel.ini", "audio.volume = 40\n");
       fs::create_symlink("dotfiles/kestrel.ini", dir / "settings.ini");
       return with_mode(dir / "dotfiles/kestrel.ini", 0444);
     },
     EACCES},
    {"a file in a read-only folder",
     [](const fs::path& dir) {
       ks::test::write_text(dir / "app/settings.ini", "audio.volume = 40\n");
       ks::paths().app_data = dir / "app";
       return with_mode(dir / "app", 0555);
     },
     EACCES, true},
    {"a link to a file in a read-only folder",
     [](const fs::path& dir) {
       ks::test::write_text(dir / "dotfiles/kestrel.ini", "audio.volume = 40\n");
       fs::create_symlink(dir / "dotfiles/kestrel.ini", dir / "settings.ini");
       return with_mode(dir / "dotfiles", 0555);
     },
     EACCES, true},
    {"a link into a missing folder",
     [](const fs::path& dir) {
       fs::create_symlink(dir / "gone/deeper/kestrel.ini", dir / "settings.ini");
       return dir / "gone";
     },
     ENOENT},
    {"a link through a file where a folder should be",
     [](const fs::path& dir) {
       ks::test::write_text(dir / "blocker", "a file\n");
       fs::create_symlink("blocker/kestrel.ini", dir / "settings.ini");
       return dir / "blocker";
     },
     ENOTDIR},
    {"a link that never ends",
     [](const fs::path& dir) {
       fs::create_symlink("other.ini", dir / "settings.ini");
       fs::create_symlink("settings.ini", dir / "other.ini");
       return dir / "other.ini";
     },
     ELOOP},
    {"a chain of links that turns back further on",
     [](const fs::path& dir) {
       fs::create_symlink("a.ini", dir / "settings.ini");
       fs::create_symlink("b.ini", dir / "a.ini");
       fs::create_symlink("a.ini", dir / "b.ini");
       return dir / "b.ini";
     },
     ELOOP},
};

// Every entry below the folder: a link's target, else the file's mode and bytes.
std::map<fs::path, std::string> snapshot(const fs::path& folder) {
  std::map<fs::path, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const auto st = fs::symlink_status(e.path());
    std::string& what = out[e.path()];
    if (fs::is_symlink(st))
      what = "-> " + fs::read_symlink(e.path()).string();
    else
      what = std::to_string(int(st.permissions())) + (fs::is_regular_file(st) ? " " + ks::test::read_text(e.path()) : "");
  }
  return out;
}

class SettingsFileRefused : public SettingsFile, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(SettingsFileRefused, ASaveIsRefusedNamingTheOneThatRefusedAndChangesNothing) {
  const RefusedCase& c = GetParam();
  const fs::path refuser = c.make(dir.path());
  const fs::path file = ks::settings::file_path();
  ks::settings::load();
  const auto before = snapshot(dir.path());
  set_live([] {
    Settings s = live_copy();
    s.audio.volume = 77;
    return s;
  }());
  const auto save = [] { ks::settings::save(); };
  const std::string err = c.as_a_user ? ks::test::stderr_as_a_user(dir.path(), save) : stderr_of(save);
  const std::string named = refuser == file ? "" : refuser.string() + ": ";
  EXPECT_NE(err.find("W settings: could not write " + file.string() + ": " + named +
                     ks::platform::system_error_message(c.error) + "\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(snapshot(dir.path()), before) << "links, modes and bytes as they were, nothing beside";
  EXPECT_EQ(live_copy().audio.volume, 77) << "the user's change stays";
  // Writable again, the file takes the change.
  if (c.error == EACCES && !c.as_a_user) {
    fs::permissions(refuser, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(stderr_of(save).find("could not write"), std::string::npos);
    EXPECT_NE(ks::test::read_text(refuser).find("audio.volume = 77\n"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsFileRefused, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<RefusedCase>& i) {
                           std::string n;
                           for (const char* p = i.param.name; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
                           return n;
                         });
#else
// Windows keeps a file's hidden and system marks in its attributes: a save keeps them.
TEST_F(SettingsFile, ASaveKeepsTheFilesAttributes) {
  ks::test::write_text(ini(), "audio.volume = 40\n");
  const DWORD marks = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
  ASSERT_TRUE(SetFileAttributesW(ini().c_str(), marks));
  ASSERT_EQ(GetFileAttributesW(ini().c_str()) & marks, marks);
  ks::settings::load();
  set_live([] {
    Settings s = live_copy();
    s.audio.volume = 77;
    return s;
  }());
  const std::string err = stderr_of([] { ks::settings::save(); });
  EXPECT_EQ(err.find("could not write"), std::string::npos) << err;
  EXPECT_NE(ks::test::read_text(ini()).find("audio.volume = 77\n"), std::string::npos);
  EXPECT_EQ(GetFileAttributesW(ini().c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE),
            marks);
  EXPECT_EQ(temporaries(), 0);
}

// A file the user marked read-only is refused at once, as the rename over it would be, and
// stays as it was; the warning names it.
TEST_F(SettingsFile, AReadOnlyFileIsRefusedAndLeftAlone) {
  ks::test::write_text(ini(), "audio.volume = 40\n");
  ASSERT_TRUE(SetFileAttributesW(ini().c_str(), FILE_ATTRIBUTE_READONLY));
  ks::settings::load();
  set_live([] {
    Settings s = live_copy();
    s.audio.volume = 77;
    return s;
  }());
  const std::string err = stderr_of([] { ks::settings::save(); });
  EXPECT_NE(err.find("W settings: could not write " + ini().string() + ": " +
                     ks::platform::system_error_message(ERROR_ACCESS_DENIED) + "\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(ks::test::read_text(ini()), "audio.volume = 40\n");
  EXPECT_EQ(GetFileAttributesW(ini().c_str()) & FILE_ATTRIBUTE_READONLY, DWORD(FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(temporaries(), 0);
  ASSERT_TRUE(SetFileAttributesW(ini().c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(stderr_of([] { ks::settings::save(); }).find("could not write"), std::string::npos);
  EXPECT_NE(ks::test::read_text(ini()).find("audio.volume = 77\n"), std::string::npos);
}
#endif

// Saves asked for from a thread that draws frames: the asking thread never writes, and
// however many changes come while a save runs, they land in one more whole save.
Gate g_soon_gate;
std::thread::id g_asking_thread;
std::atomic<int> g_soon_creates{0};
std::atomic<bool> g_written_by_asker{false};
int hold_first_background_write(ks::platform::FileOp op, const fs::path&) {
  if (op != ks::platform::FileOp::create) return 0;
  g_soon_creates.fetch_add(1);
  // Were the save on the asking thread, holding it here would hold the test; it only notes it.
  if (std::this_thread::get_id() == g_asking_thread) {
    g_written_by_asker = true;
    return 0;
  }
  g_soon_gate.hold_first();
  return 0;
}

TEST_F(SettingsFile, ChangesWhileABackgroundSaveRunsLandInOneMoreSave) {
  load_text("# mine\naudio.volume = 40\n");
  g_asking_thread = std::this_thread::get_id();
  g_soon_creates = 0;
  ks::platform::set_file_fault_hook(hold_first_background_write);
  set_live([] {
    Settings s = live_copy();
    s.audio.volume = 41;
    return s;
  }());
  ks::settings::save_soon();
  g_soon_gate.wait_inside([] { return g_written_by_asker.load(); });
  // A slider dragged while the first save is held in its write.
  for (int v = 42; v <= 60; ++v) {
    set_live([v] {
      Settings s = live_copy();
      s.audio.volume = v;
      return s;
    }());
    ks::settings::save_soon();
  }
  g_soon_gate.let_go();
  ks::settings::wait_for_saves();
  ks::platform::set_file_fault_hook(nullptr);

  EXPECT_FALSE(g_written_by_asker.load()) << "the asking thread wrote the file itself";
  EXPECT_EQ(g_soon_creates.load(), 2) << "the held save and one more";
  EXPECT_EQ(ks::test::read_text(ini()).rfind("# mine\naudio.volume = 60\n", 0), 0u) << ks::test::read_text(ini());
  EXPECT_EQ(temporaries(), 0);
}

// The window closed (or the guest ended) right after a change: the save asked for lands
// before the process ends, even while an earlier one is still being written.
std::atomic<bool> g_exit_writing{false};
std::atomic<bool> g_exit_begun{false};
int hold_write_until_exit(ks::platform::FileOp op, const fs::path&) {
  if (op == ks::platform::FileOp::write && !g_exit_writing.exchange(true))
    while (!g_exit_begun.load()) std::this_thread::yield();
  return 0;
}

TEST_F(SettingsFile, AnOrderlyExitWritesTheSaveAskedForInTheBackground) {
  load_text("audio.volume = 40\n");
  // Run afresh (not forked), so the child starts its own saver thread as the program does.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static constexpr const char* kFolder = "KS_TEST_BACKGROUND_EXIT_DIR";
  // The child runs this test again from the start: the first value set stays.
  if (!ks::platform::get_env(kFolder)) setenv(kFolder, dir.path().string().c_str(), 1);
  EXPECT_EXIT(
      {
        const fs::path parent = *ks::platform::get_env(kFolder);
        // The child's own folder is never used; it ends without the fixture's clean-up.
        if (dir.path() != parent) fs::remove_all(dir.path());
        ks::paths().app_data = parent;
        ks::settings::load();
        ks::platform::set_before_exit([] { ks::settings::finish_saves_before_exit(60000); });
        ks::platform::set_file_fault_hook(hold_write_until_exit);
        for (int v : {66, 77}) {
          {
            std::lock_guard lock(ks::settings::mutex());
            ks::settings::live().audio.volume = v;
          }
          ks::settings::save_soon();
          while (!g_exit_writing.load()) std::this_thread::yield();
        }
        g_exit_begun = true;
        ks::platform::orderly_exit(3);
      },
      ::testing::ExitedWithCode(3), "");
  unsetenv(kFolder);
  EXPECT_NE(ks::test::read_text(ini()).find("audio.volume = 77\n"), std::string::npos) << ks::test::read_text(ini());
  EXPECT_EQ(temporaries(), 0);
}
}  // namespace
