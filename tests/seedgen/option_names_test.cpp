/*
 * Checks the conversions between settings values and their display texts, and the loading of the
 * location names from the YAML file in the scratch folder. The conversions are pure lookups, so
 * their tests can run in any order. The location names are state shared by the whole process: once
 * a load succeeds, later calls return the kept set, which is why that test goes through its
 * failures first.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "seedgen/option_names.h"
#include "platform/utf8_path.h"
#include "utility/error_log.h"
#include "utility/paths.h"

namespace {
TEST(OptionNames, BothWays) {
  EXPECT_EQ(nameToOption("Progress Dungeons"), Option::PROGRESSION_DUNGEONS);
  // Matching is exact, including upper and lower case.
  EXPECT_EQ(nameToOption("progress dungeons"), Option::INVALID);
  EXPECT_EQ(nameToOption(""), Option::INVALID);
  EXPECT_EQ(nameToOption("Boss D Required"), Option::BOSS_D_REQUIRED);
  EXPECT_EQ(optionToName(Option::PATH_HINTS), "Path Hints");
  EXPECT_EQ(optionToName(Option::RANDOMIZE_CHARTS), "Random Charts");
  EXPECT_EQ(optionToName(Option::PIG_COLOR), "PigColor");
  EXPECT_EQ(optionToName(Option::CHEST_TYPE_MATCHES_CONTENTS), "CTMC");
  EXPECT_EQ(optionToName(Option::REQUIRED_BOSS_ITEMS), "Required Boss Items");
  // These three values share one text, so they cannot be turned back from it; 102 lies just past
  // the range looped over below.
  for (const auto option : {Option::INVALID, Option::GAME_VERSION, static_cast<Option>(102)})
    EXPECT_EQ(optionToName(option), "Invalid Option");
  // Every display name leads back to its option.
  for (uint32_t n = 2; n <= 101; ++n) {
    const auto option = static_cast<Option>(n);
    // The round trip also proves the names distinct: if two options shared a text, it would lead
    // back to one of them and fail for the other.
    EXPECT_EQ(nameToOption(optionToName(option)), option) << n;
  }
}

TEST(OptionNames, ValueNames) {
  EXPECT_EQ(nameToDungeonItemPlacement("Keysanity"), DungeonItemPlacement::Keysanity);
  EXPECT_EQ(nameToDungeonItemPlacement("keysanity"), DungeonItemPlacement::INVALID);
  EXPECT_EQ(dungeonItemPlacementToName(static_cast<DungeonItemPlacement>(7)), "INVALID");
  EXPECT_EQ(shuffleCaveEntrancesToName(ShuffleCaveEntrances::CavesAndFairies), "Caves and Fairies");
  EXPECT_EQ(nameToPigColor("Spotted"), PigColor::Spotted);
  EXPECT_EQ(nameToPigColor("Purple"), PigColor::INVALID);
  EXPECT_EQ(nameToUIDisplay("On"), UIDisplay::On);
  EXPECT_EQ(nameToGyroscope("On"), Gyroscope::On);
  // Off is 1 in this enumeration, while the search over all values below gives 0 for the same
  // text.
  EXPECT_EQ(static_cast<int>(nameToUIDisplay("Off")), 1);
  EXPECT_EQ(nameToCameraPreference("Reverse Up/Down"), CameraPreference::INVALID);
  EXPECT_EQ(firstPersonCameraToName(FirstPersonCamera::ReverseUpDown), "Reverse Up/Down");
  EXPECT_EQ(gameVersionToName(GameVersion::SD), "SD");
  EXPECT_EQ(progressionDungeonsToName(ProgressionDungeons::RaceMode), "Race Mode");
  EXPECT_EQ(targetTypeToName(TargetType::Switch), "Switch");
}

// The same text can belong to several enumerations, so the result depends on which one answers
// first: "Off" gives 0, which is not UIDisplay's value. Not every enumeration takes part, as "Race
// Mode" is a valid dungeon value and still gives -1, the answer for no match.
TEST(OptionNames, OptionValueSearchOrder) {
  const std::pair<const char*, int> cases[] = {
      {"Random", 3}, {"Switch", 1}, {"Reverse Up/Down", 1}, {"On", 1}, {"Off", 0}, {"Standard", 0},
      {"Race Mode", -1}, {"Own Dungeon", -1}, {"Caves", -1}, {"true", -1}};
  for (const auto& [name, value] : cases) EXPECT_EQ(nameToOptionValue(name), value) << name;
}

// One test, since the loaded set is kept for the whole process.
TEST(LocationNames, LoadsSortedOnceAndRetriesAfterFailure) {
  const auto& dir = enterScratchDir();
  auto& log = ErrorLog::getInstance();
  const auto file = dir / "data/logic/location_data.yaml";
  // The file as the program names it, with this system's separator.
  const std::string named =
      "The logic file \"" + ks::platform::path_utf8(Utility::getDataPath() / "logic" / "location_data.yaml") + "\"";

  // The missing file must be tried before any successful load in this process, or the kept set
  // would be returned instead of an empty one.
  std::filesystem::remove(file);
  log.clearLastErrors();
  EXPECT_TRUE(getAllLocationNames().empty());
  EXPECT_EQ(log.firstCause().rfind(named + " cannot be read: ", 0), 0u)
      << log.firstCause();

  ks::test::write_text(file, "- Names:\n    English: A\n- Names:\n    Spanish: B\n- Names:\n    English: C\n");
  // Cleared before each attempt, since an earlier cause left in the log could be taken for the new
  // one.
  log.clearLastErrors();
  // One bad entry discards the whole list, the valid A and C included. The message counts
  // locations from 1, so B is location 2.
  EXPECT_TRUE(getAllLocationNames().empty());
  EXPECT_EQ(log.firstCause(),
            named + ": its location 2 has no key \"Names\" with an \"English\" name");

  for (const char* empty : {"[]", "just text", ""}) {
    ks::test::write_text(file, empty);
    log.clearLastErrors();
    EXPECT_TRUE(getAllLocationNames().empty()) << empty;
    // Without locations the permalink has nothing to write: the cause names the file.
    EXPECT_EQ(log.firstCause(), named + " holds no list of locations")
        << empty;
  }

  ks::test::write_text(file, "- Names:\n    English: Beta\n- Names:\n    English: Al\n"
                             "- Names:\n    English: Alpha\n- Names:\n    English: Beta\n");
  // Four entries give three names, because the set drops the second Beta.
  EXPECT_EQ(getAllLocationNames(), (std::set<std::string>{"Al", "Alpha", "Beta"}));
  std::filesystem::remove(file);
  EXPECT_EQ(getAllLocationNames().size(), 3u);  // kept once loaded
}
}  // namespace
