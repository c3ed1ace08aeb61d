/*
 * Checks the settings record in memory: its defaults, the string map behind the pack accessors,
 * the test for a needed restart and the clamping of ranges. Three cases work on local records. The
 * restart case goes through the process-wide paths, load() and live() instead, so it has to point
 * app_data at its own folder before loading, and it edits the live record under the settings
 * mutex.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include "core/paths.h"
#include "settings/settings_file.h"
#include "support/temp_dir.h"

namespace {
using ks::Settings;
using ks::input::Binding;

TEST(Settings, DefaultRecordIsUnboundDefaultsAreBound) {
  Settings s;
  for (const Binding& b : s.bindings) EXPECT_EQ(b, (Binding{0, -1}));
  EXPECT_EQ(s.multiplayer.server, ks::settings::kDefaultServer);
  EXPECT_EQ(s.multiplayer.server.size(), 26u);
  EXPECT_EQ(s.multiplayer.server.rfind("wss://", 0), 0u);

  Settings d = ks::settings::make_defaults();
  EXPECT_EQ(d.bindings[0], (Binding{44, 201}));
  EXPECT_EQ(d.bindings[2], (Binding{8, 204}));
  EXPECT_EQ(d.bindings[6], (Binding{224, 109}));
  EXPECT_EQ(d.bindings[16], (Binding{26, 102}));
  EXPECT_EQ(d.bindings[24], (Binding{53, -1}));
  // Copying the unbound array over the bound one removes the one permitted difference, so the
  // whole-record comparison can then show up a difference elsewhere.
  d.bindings = s.bindings;
  EXPECT_EQ(d, s) << "make_defaults differs from the constructor only in the bindings";
}

TEST(Settings, PackAccessors) {
  Settings s;
  EXPECT_FALSE(s.pack_enabled("Mods/Fast"));
  s.set_pack_enabled("Mods/Fast", true);
  EXPECT_EQ(s.packs.at("pack[Mods/Fast].enabled"), "true");
  EXPECT_TRUE(s.pack_enabled("Mods/Fast"));
  s.set_pack_enabled("Mods/Fast", false);
  EXPECT_EQ(s.packs.at("pack[Mods/Fast].enabled"), "false");
  EXPECT_FALSE(s.pack_enabled("Mods/Fast"));
  // Near misses in the stored text: another case, a number or a leading space reads as disabled,
  // not as an error.
  for (const char* almost : {"True", "1", " true"}) {
    s.packs["pack[P].enabled"] = almost;
    EXPECT_FALSE(s.pack_enabled("P")) << almost;
  }

  EXPECT_EQ(s.pack_preset("Res", "Size"), "");
  s.set_pack_preset("Res", "Size", "4K");
  EXPECT_EQ(s.packs.at("pack[Res].preset[Size]"), "4K");
  EXPECT_EQ(s.pack_preset("Res", "Size"), "4K");
  // Pack name and preset name both have to match; a miss on either gives an empty string.
  EXPECT_EQ(s.pack_preset("Res", "Other"), "");
  EXPECT_EQ(s.pack_preset("Other", "Size"), "");
}

TEST(Settings, RestartNeededForRandomizerAndResolutionPacks) {
  ks::test::TempDir dir;
  // An inherited value would send load() to another file than the one written below.
  unsetenv("KS_SETTINGS_FILE");
  ks::paths().app_data = dir.path();
  ks::test::write_text(dir / "settings.ini",
                       "pack[Game/Graphics/Resolution].enabled = true\n"
                       "pack[Game/Mods/Fast].enabled = true\n");
  // Loading also fixes the state that restart_needed() compares the live record with.
  ks::settings::load();
  EXPECT_FALSE(ks::settings::restart_needed());

  // The lock lasts for one change and is released on return, so restart_needed() is called with
  // the mutex free.
  auto edit = [](auto change) {
    std::lock_guard lock(ks::settings::mutex());
    change(ks::settings::live());
  };
  // This pack was loaded as enabled, so the edit is a real difference. It is never undone, and the
  // later false results show that it stays ignored.
  edit([](Settings& s) { s.set_pack_enabled("Game/Mods/Fast", false); });
  EXPECT_FALSE(ks::settings::restart_needed()) << "not a resolution pack";
  edit([](Settings& s) { s.set_pack_preset("Game/Mods/Fast", "Speed", "2x"); });
  EXPECT_FALSE(ks::settings::restart_needed());

  edit([](Settings& s) { s.set_pack_preset("Game/Graphics/Resolution", "Size", "1440p"); });
  EXPECT_TRUE(ks::settings::restart_needed()) << "a new resolution entry";
  // The loaded file held no preset for this pack, so erasing the key brings back exactly the
  // entries it started with.
  edit([](Settings& s) { s.packs.erase("pack[Game/Graphics/Resolution].preset[Size]"); });
  EXPECT_FALSE(ks::settings::restart_needed()) << "back to the loaded state";
  edit([](Settings& s) { s.set_pack_enabled("Game/Graphics/Resolution", false); });
  EXPECT_TRUE(ks::settings::restart_needed());
  // Restored first, so that the next result depends on the randomizer alone.
  edit([](Settings& s) { s.set_pack_enabled("Game/Graphics/Resolution", true); });

  edit([](Settings& s) { s.randomizer.enabled = !s.randomizer.enabled; });
  EXPECT_TRUE(ks::settings::restart_needed());
  edit([](Settings& s) { s.randomizer.enabled = !s.randomizer.enabled; });
  EXPECT_FALSE(ks::settings::restart_needed());
}

TEST(Settings, NormalizeClampsEveryRange) {
  Settings s;
  s.graphics.sharpening = 101;
  // The exception in this list: 999 comes back unchanged, while the other fields move to the
  // nearest bound, such as 361 to 360 for fps.
  s.graphics.anisotropy = 999;
  s.graphics.texture_filter = -1;
  s.graphics.upscale_filter = 4;
  s.graphics.downscale_filter = -7;
  s.video.aspect = 9;
  s.video.vsync = 3;
  s.video.frame_rate = -4;
  s.video.fps = 361;
  s.video.brightness = -0.6f;
  s.video.contrast = 1.6f;
  s.video.saturation = -1.0f;
  s.video.gamma = 0.1f;
  s.video.overlay_position = 7;
  s.input.deadzone = 0.95f;
  s.audio.volume = -1;
  s.game.field_of_view = 39;
  s.menu.scale = 2.5f;
  s.multiplayer.chat_seconds = 61;
  ks::settings::normalize(s);
  EXPECT_EQ(s.graphics.sharpening, 100);
  EXPECT_EQ(s.graphics.anisotropy, 999);
  EXPECT_EQ(s.graphics.texture_filter, 0);
  EXPECT_EQ(s.graphics.upscale_filter, 3);
  EXPECT_EQ(s.graphics.downscale_filter, 0);
  EXPECT_EQ(s.video.aspect, 1);
  EXPECT_EQ(s.video.vsync, 2);
  EXPECT_EQ(s.video.frame_rate, 0);
  EXPECT_EQ(s.video.fps, 360);
  // Exact float equality means a clamped value has to be the bound itself, not something computed
  // near it.
  EXPECT_EQ(s.video.brightness, -0.5f);
  EXPECT_EQ(s.video.contrast, 1.5f);
  EXPECT_EQ(s.video.saturation, 0.0f);
  EXPECT_EQ(s.video.gamma, 0.5f);
  EXPECT_EQ(s.video.overlay_position, 6);
  EXPECT_EQ(s.input.deadzone, 0.9f);
  EXPECT_EQ(s.audio.volume, 0);
  EXPECT_EQ(s.game.field_of_view, 40);
  EXPECT_EQ(s.menu.scale, 2.0f);
  EXPECT_EQ(s.multiplayer.chat_seconds, 60);
}
}  // namespace
