/*
 * Checks the Settings object by itself: its defaults, its two resets, and reading options by
 * number or by name. The resets split the fields between them, so only both together restore a new
 * object. Reading by number gives a single byte and answers 0 for what it cannot express, while
 * reading by name answers -1 for an unknown name. Error text is collected in a log shared by the
 * program, which has to be cleared before a test compares it.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "seedgen/settings.h"
#include "utility/error_log.h"

namespace {
TEST(Settings, DefaultsMatchTheResets) {
  Settings changed;
  changed.progression_mail = true;
  changed.path_hints = 5;
  changed.starting_gear.clear();
  changed.pig_color = PigColor::Black;
  changed.custom_model.modelName = "Other";
  changed.plandomizerFile = "plan.yaml";
  changed.boss_a_required = true;
  changed.quiet_fast_sail = true;
  changed.resetDefaults();
  // The argument true also clears the plandomizer file, which resetPreferences(false) would leave
  // in place and so make the objects differ.
  changed.resetPreferences(true);
  EXPECT_EQ(changed, Settings());

  const Settings s;
  EXPECT_EQ(s.progression_dungeons, ProgressionDungeons::Standard);
  EXPECT_EQ(s.dungeon_small_keys, DungeonItemPlacement::OwnDungeon);
  EXPECT_EQ(s.starting_hcs, 3);
  EXPECT_EQ(s.damage_multiplier, 2.0f);
  EXPECT_EQ(s.starting_gear.size(), 6u);
  EXPECT_EQ(static_cast<uint8_t>(s.starting_gear.front()), 0x38);
  EXPECT_EQ(s.pig_color, PigColor::Random);
  EXPECT_EQ(s.gyroscope, Gyroscope::On);
  EXPECT_EQ(s.ui_display, UIDisplay::On);
  EXPECT_EQ(s.custom_model.modelName, "Pell");
}

// Shows on which side each field falls. Colour, camera and the plandomizer file survive
// resetDefaults, but quiet_fast_sail and the required-boss flags do not, although they are not
// part of the permalink.
TEST(Settings, ResetDefaultsKeepsPreferences) {
  Settings s;
  s.pig_color = PigColor::Spotted;
  s.camera = CameraPreference::ReverseLeftRight;
  s.plandomizerFile = "plan.yaml";
  s.quiet_fast_sail = true;
  s.boss_d_required = true;
  s.classic_mode = true;
  s.resetDefaults();
  EXPECT_EQ(s.pig_color, PigColor::Spotted);
  EXPECT_EQ(s.camera, CameraPreference::ReverseLeftRight);
  EXPECT_EQ(s.plandomizerFile, "plan.yaml");
  EXPECT_FALSE(s.quiet_fast_sail);
  EXPECT_FALSE(s.boss_d_required);
  EXPECT_FALSE(s.classic_mode);

  s.resetPreferences(false);
  EXPECT_EQ(s.pig_color, PigColor::Random);
  EXPECT_EQ(s.plandomizerFile, "plan.yaml");
  s.resetPreferences(true);
  EXPECT_TRUE(s.plandomizerFile.empty());
}

// The result is one byte, so a wider value keeps only its low part: 0x1234 reads as 0x34. Lists,
// the file path and numbers that are not a known option read as 0, which cannot be told apart from
// an option that is off.
TEST(Settings, GetSettingByNumber) {
  Settings s;
  struct Case {
    Option option;
    uint8_t expected;
  };
  s.starting_pohs = 0x1234;
  s.randomize_cave_entrances = ShuffleCaveEntrances::CavesAndFairies;
  for (const auto& c : {Case{Option::STARTING_HCS, 3}, Case{Option::DAMAGE_MULTIPLIER, 2},
                        Case{Option::STARTING_GEAR, 0}, Case{Option::EXCLUDED_LOCATIONS, 0},
                        Case{Option::PLANDOMIZER_FILE, 0}, Case{Option::INVALID, 0},
                        Case{static_cast<Option>(102), 0}, Case{Option::PROGRESSION_FAIRIES, 1},
                        Case{Option::PROGRESSION_MAIL, 0}, Case{Option::PIG_COLOR, 3},
                        Case{Option::STARTING_POHS, 0x34}, Case{Option::RANDOMIZE_CAVE_ENTRANCES, 2},
                        Case{Option::DUNGEON_BIG_KEYS, 1}}) {
    EXPECT_EQ(s.getSetting(c.option), c.expected) << static_cast<int>(c.option);
  }
  // The fraction is cut toward zero before the value is narrowed to a byte: 2.9 gives 2, and -3.5
  // gives -3, which wraps to 256 - 3 = 253.
  for (const auto& [value, expected] : {std::pair{2.9f, 2}, {0.5f, 0}, {80.0f, 80}, {-3.5f, 253}}) {
    s.damage_multiplier = value;
    EXPECT_EQ(s.getSetting(Option::DAMAGE_MULTIPLIER), expected) << value;
  }
  // Infinity has no integer value, so it must be caught before the conversion and read as 0.
  s.damage_multiplier = std::numeric_limits<float>::infinity();
  EXPECT_EQ(s.getSetting(Option::DAMAGE_MULTIPLIER), 0);
}

// Two spellings lead to the same option, and both must keep working. Names are case-sensitive, and
// -1 keeps an unknown name apart from an option whose value is 0.
TEST(Settings, GetSettingByNameAcceptsBothSpellings) {
  Settings s;
  s.path_hints = 4;
  s.randomize_charts = true;
  EXPECT_EQ(s.getSettingByName("Path ints"), 4);
  EXPECT_EQ(s.getSettingByName("Path Hints"), 4);
  EXPECT_EQ(s.getSettingByName("RandomCharts"), 1);
  EXPECT_EQ(s.getSettingByName("Random Charts"), 1);
  EXPECT_EQ(s.getSettingByName("Pig Color"), 3);
  EXPECT_EQ(s.getSettingByName("PigColor"), 3);
  EXPECT_EQ(s.getSettingByName("Progress Mail"), 0);
  EXPECT_EQ(s.getSettingByName("progress mail"), -1);
  EXPECT_EQ(s.getSettingByName(""), -1);
}

TEST(Settings, ShufflesAnyEntrances) {
  Settings s;
  EXPECT_FALSE(s.shufflesAnyEntrances());
  // These options only modify a shuffle or concern something else, so they do not count, even all
  // together.
  s.decouple_entrances = s.mix_caves = s.randomize_charts = s.randomize_starting_island = true;
  EXPECT_FALSE(s.shufflesAnyEntrances());
  s.randomize_cave_entrances = ShuffleCaveEntrances::Caves;
  EXPECT_TRUE(s.shufflesAnyEntrances());
  // Switched off again so that the next check rests on the misc flag alone.
  s.randomize_cave_entrances = ShuffleCaveEntrances::Disabled;
  s.randomize_misc_entrances = true;
  EXPECT_TRUE(s.shufflesAnyEntrances());
}

TEST(Settings, UnknownBossChangesNothing) {
  enterScratchDir();
  ErrorLog::getInstance().clearLastErrors();
  Settings s;
  s.setRequiredBoss("Nobody's Lair", true);
  EXPECT_FALSE(s.isRequiredBoss("Nobody's Lair"));
  EXPECT_EQ(s, Settings());
  // Setting and asking each log the unknown name once, hence the same line twice.
  EXPECT_EQ(ErrorLog::getInstance().getLastErrors(),
            "Unknown Boss Location \"Nobody's Lair\"\nUnknown Boss Location \"Nobody's Lair\"\n");
}
}  // namespace
