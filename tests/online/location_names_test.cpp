/*
 * Checks how a stage name and room number become a place name, and how the tables behind that
 * lookup are loaded from YAML. The first test installs invented tables directly and queries
 * mp::location_name; the second writes files to a temporary directory and inspects what
 * game_data::load leaves. The tables are global, so both tests empty them at the end.
 */
#include "online/location_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/game_data.h"
#include "support/temp_dir.h"

namespace ks {
namespace {
game_data::KestrelNames invented() {
  game_data::KestrelNames n;
  n.sea_stage = "Wavesea";
  // Each name carries its own index, so an expected value shows which entry was picked.
  for (int i = 0; i < 50; ++i) n.sea_places.push_back("square " + std::to_string(i));
  n.stage_places = {{"Lab", "the Laboratory"}, {"Grove", "Quiet Grove"}};
  return n;
}

TEST(OnlineLocations, NamesComeFromTheTables) {
  game_data::set_names(invented());
  // On the sea the room indexes sea_places, and a number past the end gives entry 0. It does not
  // wrap: 255 modulo 50 would be square 5. Other stages match by case-sensitive prefix, so "Lab01"
  // finds "Lab" while "La" and "lab01" find nothing.
  const struct {
    const char* stage;
    u8 room;
    const char* expected;
  } cases[] = {
      {"", 3, ""},
      {"Wavesea", 12, "square 12"},
      {"Wavesea", 50, "square 0"},
      {"Wavesea", 255, "square 0"},
      {"WaveseaX", 1, ""},  // longer than the sea's name: the stage table, where nothing matches
      {"Lab01", 0, "the Laboratory"},
      {"GroveXYZ", 9, "Quiet Grove"},  // eight characters, not terminated
      {"La", 0, ""},
      {"lab01", 0, ""},
  };
  for (const auto& c : cases) {
    // Zero-filled, so shorter names end in zeros, while an eight-character name fills the array
    // and has no terminator.
    char stage[8]{};
    std::memcpy(stage, c.stage, std::min<size_t>(8, std::strlen(c.stage)));
    EXPECT_EQ(mp::location_name(stage, c.room), c.expected) << c.stage << " " << int(c.room);
  }
  game_data::set_names({});
}

TEST(OnlineLocations, GameDataFileIsReadAndBadKeysAreRefused) {
  test::TempDir dir;
  std::string sea;
  for (int i = 0; i < 50; ++i) sea += "    - \"Place " + std::to_string(i) + "\"\n";
  test::write_text(dir / "ok.yaml", "sea_stage: Wavesea\nother_key: 1\nkestrel:\n  sea_places:\n" + sea +
                                        "  stage_places:\n    - {prefix: Lab, name: \"the Laboratory\"}\n");
  game_data::load(dir / "ok.yaml");
  EXPECT_EQ(game_data::names().sea_stage, "Wavesea");
  ASSERT_EQ(game_data::names().sea_places.size(), 50u);
  EXPECT_EQ(game_data::names().sea_places[49], "Place 49");
  ASSERT_EQ(game_data::names().stage_places.size(), 1u);

  // The flags say which tables are filled after loading. Keys are refused one by one: the second
  // file keeps its sea stage although its stage place is rejected. A good file was loaded before,
  // so an empty table also shows that old contents do not survive a bad file.
  const struct {
    const char* text;
    bool sea_stage, sea_places, stage_places;
  } bad[] = {
      {"sea_stage: TooLongName\nkestrel:\n  sea_places: [a, b]\n", false, false, false},
      {"sea_stage: Wavesea\nkestrel:\n  stage_places:\n    - {prefix: Ab, name: x}\n", true, false, false},
      {"kestrel: 5\n", false, false, false},
      {"kestrel: [unclosed\n", false, false, false},
      {"\x01\x02\xff", false, false, false},
  };
  for (const auto& b : bad) {
    test::write_text(dir / "bad.yaml", b.text);
    game_data::load(dir / "bad.yaml");
    EXPECT_EQ(!game_data::names().sea_stage.empty(), b.sea_stage) << b.text;
    EXPECT_EQ(!game_data::names().sea_places.empty(), b.sea_places) << b.text;
    EXPECT_EQ(!game_data::names().stage_places.empty(), b.stage_places) << b.text;
  }
  // A file that does not exist must leave load returning normally, since an escaping exception
  // would fail the test.
  game_data::load(dir / "missing.yaml");
  EXPECT_TRUE(game_data::names().sea_stage.empty());
  game_data::set_names({});
}
}  // namespace
}  // namespace ks
