// The launcher's configuration files read by the randomizer's own strict reader.
#include <gtest/gtest.h>

#include "seedgen/config.h"
#include "seedgen/fixture.h"
#include "settings/rando_launcher.h"
#include "settings/settings.h"
#include "support/temp_dir.h"
#include "ui/menu_pages.h"
#include "utility/error_log.h"

namespace {
namespace fs = std::filesystem;
namespace rando = ks::rando;
namespace menu = ks::menu;

// The three excluded locations are deliberately few and unsorted; the defaults test counts exactly
// three of them after the round trip, so adding one here means changing that number.
constexpr const char* kGameData =
    "vocabulary:\n  items:\n    0x38: Progressive Sword\n    0x3B: Item 3B\n    0x6E: Item 6E\n"
    "    0x72: Item 72\n    0xB2: Item B2\n    0x78: Item 78\n    0xAA: Sword Technique\n"
    "default_excluded_locations:\n  - Gamma\n  - Alpha\n  - Beta\n";

std::string emit(const YAML::Node& n) {
  YAML::Emitter out;
  out << n;
  return out.c_str();
}

class WrittenConfig : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    dir = fixture::prepare();
    ks::test::write_text(dir / "data/game_data.yaml", kGameData);
    // The error log is one instance shared by the whole process, so it is emptied here; otherwise
    // messages from an earlier test would show up in this test's failure output.
    ErrorLog::getInstance().clearLastErrors();
  }
  // Writes both YAML files into the test directory, then loads them into out. The write is checked
  // with EXPECT because ASSERT needs a void function, so a failed write is reported and the read
  // still runs.
  ConfigError write_and_read(const std::string& seed, const rando::Options& options, Config& out) {
    std::string failure;
    EXPECT_TRUE(rando::write_inputs_to(dir, "C:\\Games\\Dump", dir / "game", seed, options, failure)) << failure;
    return out.loadFromFile(dir / "config.yaml", dir / "preferences.yaml", false);
  }
};

// A value other than the descriptor's default, of the descriptor's kind.
std::string other_value(const menu::RandoOption& o) {
  if (o.kind == 'b') return std::string(o.default_text) == "true" ? "false" : "true";
  // Takes the maximum unless that is already the default, then the minimum: with range 0 to 50 and
  // default "50" the result is "0". The result differs from the default only if the range or
  // choice list holds two distinct values.
  if (o.kind == 'i') return std::to_string(std::to_string(o.max) == o.default_text ? o.min : o.max);
  return std::string(o.choices.back()) == o.default_text ? o.choices.front() : o.choices.back();
}

TEST_F(WrittenConfig, DefaultsPassTheStrictReader) {
  Config c;
  EXPECT_EQ(write_and_read("", {}, c), ConfigError::NONE) << ErrorLog::getInstance().getLastErrors();
  EXPECT_EQ(c.seed, "Kestrel");
  // On POSIX hosts a backslash is an ordinary file name character, so this equality needs the
  // separators turned into forward slashes on the way.
  EXPECT_EQ(c.gameBaseDir, fs::path("C:/Games/Dump"));
  EXPECT_EQ(c.settings.starting_gear.size(), 6u);
  EXPECT_EQ(c.settings.excluded_locations.size(), 3u);
}

TEST_F(WrittenConfig, EveryMenuOptionReachesItsField) {
  rando::Options options;
  std::size_t count = 0;
  // The count runs on across the tables and is not reset, so 56 is the total over all of them and
  // must change when an option is added or removed.
  for (const auto& t : menu::option_tables)
    for (std::size_t i = 0; i < t.count; ++i, ++count) options[t.options[i].key] = other_value(t.options[i]);
  EXPECT_EQ(count, 56u);
  Config c;
  ASSERT_EQ(write_and_read("abc", options, c), ConfigError::NONE) << ErrorLog::getInstance().getLastErrors();
  const YAML::Node config = c.toYaml(), prefs = c.preferencesToYaml();
  for (const auto& [key, value] : options) {
    // An option may live in either file, so the main configuration is tried first and the
    // preferences second. The validity check must precede Scalar(), which throws on a missing
    // node.
    const YAML::Node n = config[key] ? config[key] : prefs[key];
    ASSERT_TRUE(n) << key;
    EXPECT_EQ(n.Scalar(), value) << key;
  }
  // The preference key sits in preferences.yaml only.
  const std::string prefs_text = ks::test::read_text(dir / "preferences.yaml");
  // The expected "true" comes from other_value flipping a default of "false"; the newline in the
  // search text pins the end of the value.
  EXPECT_NE(prefs_text.find("quiet_fast_sail: true\n"), std::string::npos);
  EXPECT_EQ(ks::test::read_text(dir / "config.yaml").find("quiet_fast_sail"), std::string::npos);
}

TEST_F(WrittenConfig, SwordlessIsAccepted) {
  Config c;
  EXPECT_EQ(write_and_read("s", {{"remove_swords", "true"}}, c), ConfigError::NONE)
      << ErrorLog::getInstance().getLastErrors();
  EXPECT_TRUE(c.settings.remove_swords);
  // One entry fewer than the six that the default options give.
  EXPECT_EQ(c.settings.starting_gear.size(), 5u);
}

TEST_F(WrittenConfig, AwkwardSeedsReadBackUnchanged) {
  // Unquoted, many of these would change meaning in YAML: "~" and "null" become null, "#hash" a
  // comment, and " lead" loses its space. In double quotes without escaping, the \t in C:\temp
  // would become a tab.
  for (const std::string seed :
       {"C:\\temp", "- x", "~", "null", "a\"b", " lead", "trail ", "a: b", "[x]", "#hash", "x\ty", "true", "0x10",
        "? q", "---", "back\\slash\\", "%percent", "it's", "@at", "*star", "&anchor", "!tag", "|bar", ">gt"}) {
    Config c;
    ASSERT_EQ(write_and_read(seed, {}, c), ConfigError::NONE) << seed << ErrorLog::getInstance().getLastErrors();
    EXPECT_EQ(c.seed, seed);
  }
}

TEST_F(WrittenConfig, AnotherPlayersOptionsStayScalars) {
  // A world text from the room: values that try to add keys or lists stay one text each.
  const rando::WorldSpec w = rando::parse_world("seed=x\nprogression_dungeons=Standard\nfix_rng: true\n"
                                                "dungeon_small_keys=Vanilla\\nremove_swords: true\n");
  Config c;
  const ConfigError e = write_and_read(w.seed, w.options, c);
  EXPECT_NE(e, ConfigError::NONE);  // the reader refuses the odd choice name, nothing else changed
  EXPECT_FALSE(c.settings.remove_swords);
  EXPECT_FALSE(c.settings.fix_rng);
  // Keys that are no plain option names, or the list keys, are left out; the rest reads.
  Config d;
  // Written out verbatim, the first key would set fix_rng and its "#" would turn the rest of the
  // line into a comment.
  EXPECT_EQ(write_and_read("x", {{"fix_rng: true #", "1"}, {"starting_gear", "Item 3B"}, {"a b", "c"},
                                 {"remove_music", "true"}},
                           d),
            ConfigError::NONE)
      << ErrorLog::getInstance().getLastErrors();
  EXPECT_FALSE(d.settings.fix_rng);
  EXPECT_TRUE(d.settings.remove_music);
  EXPECT_EQ(d.settings.starting_gear.size(), 6u);
}
}  // namespace
