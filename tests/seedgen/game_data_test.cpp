// The user's game-data file: what it installs and the line each bad file gives.
#include "seedgen/game_data.h"

#include <gtest/gtest.h>

#include "seedgen/settings.h"
#include "support/temp_dir.h"
#include "tweaks/edit_names_fixture.h"

namespace {
// A file the reader accepts, and the base from which most of the bad cases are made by changing
// one line. The doubled backslash in the long name leaves a YAML escape in the file, which the
// double quotes turn into a single newline character: 15 + 1 + 21 = 37, the exact length the
// reader demands. The starting gear mixes notations on purpose of the check below: 0x38 is
// hexadecimal and 59 is decimal.
const std::string kGood =
    "sea_stage: sea\n"
    "required_boss_names: [B1, B2, B3, B4, B5, B6]\n"
    "default_excluded_locations: [Spot One, Spot Two, Spot Three]\n"
    "default_starting_gear: [0x38, 59]\n"
    "title_ids: {us: 0005000010ABCD00, jp: 0005000010ABCE00, eu: 0005000010ABCF00}\n"
    "long_name_en: \"Invented Series\\nThe Invented Title HD\"\n"
    "player_model:\n"
    "  archive: Hero\n"
    "  hero_masks: [{color: Hair, prefixes: [hairtex]}, {color: Skin, prefixes: [hairtex, handtex]}]\n"
    "  casual_masks: [{color: Shirt, prefixes: [shirttex]}]\n"
    "vocabulary:\n"
    "  items: {7: Heart Bit}\n"
    "kestrel: {sea_places: [whatever]}\n";
const std::string kEditNames = tweaks_test::kInventedStageEditNamesYaml;

// Swaps everything from the first occurrence of key to the end of that line and keeps the newline,
// so the new text may itself contain a newline and add a row, as the arena_suffix case does. The
// search is not tied to a line start: a nested key is passed with its two leading spaces, and the
// replacement has to bring them back. The key must occur in the text, since replace throws
// std::out_of_range for npos.
std::string replaceLine(std::string text, const std::string& key, const std::string& line) {
  const size_t at = text.find(key);
  const size_t end = text.find('\n', at);
  return text.replace(at, end - at, line);
}
}  // namespace

TEST(GameData, ReadsEveryKeyAndIgnoresTheRuntimeSection) {
  ks::test::TempDir dir;
  ks::test::write_text(dir / "game_data.yaml", kGood);
  RandomizerGameData data;
  std::string failure;
  ASSERT_TRUE(readRandomizerGameData(dir / "game_data.yaml", data, failure)) << failure;
  EXPECT_EQ(data.bossNames[5], "B6");
  EXPECT_EQ(data.defaultExcludedLocations.count("Spot Two"), 1u);
  EXPECT_EQ(data.defaultStartingGear, (std::vector<uint8_t>{0x38, 59}));
  EXPECT_EQ(data.usTitleId, "0005000010ABCD00");
  EXPECT_EQ(data.longNameEn.size(), 37u);
  EXPECT_EQ(data.playerModel.archive, "Hero");
  // Stops the test here on a wrong size, because the next lines index the second mask.
  ASSERT_EQ(data.playerModel.heroMasks.size(), 2u);
  EXPECT_EQ(data.playerModel.heroMasks[1].first, "Skin");
  EXPECT_EQ(data.playerModel.heroMasks[1].second, (std::vector<std::string>{"hairtex", "handtex"}));
  EXPECT_EQ(data.itemNames.at(7), "Heart Bit");
  // kGood has no stage_edit_names section. The read still succeeds and leaves these names empty;
  // reporting the absent section is left to missingGameDataSection.
  EXPECT_TRUE(data.stageEditNames.chestActor.empty());
}

TEST(GameData, ReadsTheStageEditNames) {
  ks::test::TempDir dir;
  // kGood ends in a newline, so the appended text starts as a top-level key of its own.
  ks::test::write_text(dir / "game_data.yaml", kGood + kEditNames);
  RandomizerGameData data;
  std::string failure;
  ASSERT_TRUE(readRandomizerGameData(dir / "game_data.yaml", data, failure)) << failure;
  EXPECT_EQ(data.stageEditNames.chestActor, "Qchestx");
  EXPECT_EQ(data.stageEditNames.hintTagActor, "Qhint");
  EXPECT_EQ(data.stageEditNames.explosivePlantActor, "Qplantx");
  EXPECT_EQ(data.stageEditNames.oceanStage, "sea");
  EXPECT_EQ(data.stageEditNames.antagonistStage, "Qantag");
  EXPECT_EQ(data.stageEditNames.appearingEvent, "Qappearing_ev");
  EXPECT_EQ(data.stageEditNames.guardianEvents[2], "Qg3_done");
  // The comparison is in UTF-16 units: the accented letter is two bytes in the file but one unit
  // here, which makes 7 units, the length required of this noun.
  EXPECT_EQ(data.stageEditNames.ammunitionNounFr, u"Qf\u00E8chex");
  EXPECT_EQ(data.stageEditNames.englishTextFix[5], u"and the ends.");
}

TEST(GameData, BadFilesNameTheFileAndTheKey) {
  struct Case {
    const char* what;
    std::string text;
    std::string expected;  // the part of the line after the file's name
  };
  // Each text breaks one rule, so the expected line can come from that rule alone. The title id
  // with a G still has 16 characters, which gets it past the length check to the digit check. List
  // positions in a key count from 0, so the map in second place is required_boss_names[1], whereas
  // text-fix runs count from 1: "ab" stands where 3 characters belong and is run 4. The French
  // literal is split after \xA8 because the following c would otherwise be read as another
  // hexadecimal digit.
  const std::vector<Case> cases = {
      {"not a map", "- a\n- b\n", "the key \"(top level)\" is not a map"},
      {"not YAML", "a: [b\n", "the key \"(file)\" is not valid YAML"},
      {"five bosses", replaceLine(kGood, "required_boss_names", "required_boss_names: [a, b, c, d, e]"),
       "the key \"required_boss_names\" must list 6 names"},
      {"missing bosses", replaceLine(kGood, "required_boss_names", "other: 1"),
       "the key \"required_boss_names\" is missing"},
      {"boss that is a map", replaceLine(kGood, "required_boss_names", "required_boss_names: [a, {b: c}, c, d, e, f]"),
       "the key \"required_boss_names[1]\" is not a text"},
      {"short title id", replaceLine(kGood, "title_ids", "title_ids: {us: 0005, jp: 0005000010ABCE00, eu: 0005000010ABCF00}"),
       "the key \"title_ids.us\" must hold 16 characters"},
      {"title id not hex", replaceLine(kGood, "title_ids", "title_ids: {us: 000500001GABCD00, jp: 0005000010ABCE00, eu: 0005000010ABCF00}"),
       "the key \"title_ids.us\" must hold 16 hexadecimal digits"},
      {"long name of 36", replaceLine(kGood, "long_name_en", "long_name_en: \"Invented Serie\\nThe Invented Title HD\""),
       "the key \"long_name_en\" must hold 37 characters"},
      {"gear id 300", replaceLine(kGood, "default_starting_gear", "default_starting_gear: [300]"),
       "the key \"default_starting_gear[0]\" must be an item id from 0 to 255"},
      {"no archive", replaceLine(kGood, "  archive", "  other: x"), "the key \"player_model.archive\" is missing"},
      {"mask without prefixes", replaceLine(kGood, "  casual_masks", "  casual_masks: [{color: Shirt, prefixes: []}]"),
       "the key \"player_model.casual_masks[0].prefixes\" must list at least one texture-name prefix"},
      {"arena suffix of 5", replaceLine(kGood, "  items", "  items: {7: x}\n  arena_suffix: Arena"),
       "the key \"vocabulary.arena_suffix\" must hold 12 characters"},
      {"chest actor of 6", kGood + replaceLine(kEditNames, "stage_edit_names", "stage_edit_names: {chest_actor: Qchest,"),
       "the key \"stage_edit_names.chest_actor\" must hold 7 characters"},
      {"no hint-tag actor", kGood + replaceLine(kEditNames, "  hint_tag_actor", "  warp_pot_stem: Qwarpp, scene_trigger_actor: Qtrigsw,"),
       "the key \"stage_edit_names.hint_tag_actor\" is missing"},
      {"antagonist stage of 9", kGood + replaceLine(kEditNames, "  leaf_pickup_actor", "  leaf_pickup_actor: Qleaf, item_pickup_actor: Qitem, antagonist_stage: Qantagoni,"),
       "the key \"stage_edit_names.antagonist_stage\" has a length outside 1 to 8"},
      {"French noun of 8 units", kGood + replaceLine(kEditNames, "  ammunition_noun_es", "  ammunition_noun_es: Qflecha, ammunition_noun_fr: \"Qf\xC3\xA8" "chexx\", explosive_noun_es: Qbomba,"),
       "the key \"stage_edit_names.ammunition_noun_fr\" must hold 7 characters"},
      {"short text-fix run", kGood + replaceLine(kEditNames, "    abc", "    ab, Qfiv, and the ends.]}"),
       "the key \"stage_edit_names.english_text_fix\" must hold runs of 41, 33, 4, 3, 4 and 13 characters (run 4)"},
      {"islands of 3", replaceLine(kGood, "  items", "  items: {7: x}\n  islands: [a, b, c]"), "the key \"vocabulary.islands\" must list 49 names"},
  };
  ks::test::TempDir dir;
  // The same path is rewritten for each case, while data and failure are fresh, so no message can
  // carry over from the case before.
  for (const Case& c : cases) {
    ks::test::write_text(dir / "game_data.yaml", c.text);
    RandomizerGameData data;
    std::string failure;
    EXPECT_FALSE(readRandomizerGameData(dir / "game_data.yaml", data, failure)) << c.what;
    // rfind with position 0 can match only at the start, so this is a prefix test: the message may
    // go on after the expected part, for instance with details from the YAML parser.
    EXPECT_EQ(failure.rfind("Game data file " + (dir / "game_data.yaml").string() + ": " + c.expected, 0), 0u)
        << c.what << ": " << failure;
  }
  RandomizerGameData data;
  std::string failure;
  // A file that does not exist is a plain failure with a message too, not an exception.
  EXPECT_FALSE(readRandomizerGameData(dir / "absent.yaml", data, failure));
  EXPECT_NE(failure.find("absent.yaml"), std::string::npos);
}

// The sections a run's settings need are asked for by name before anything is made; one the
// settings leave unused may be absent.
TEST(GameData, ANeededSectionThatIsMissingIsNamedWithTheFile) {
  // Empty maps are enough here, because the check asks whether a section is present and not what
  // it holds. The complete text has to give an empty answer first, so that each later message can
  // be put down to the one section removed.
  const std::string whole = kGood + kEditNames +
                            "patching: {}\ntweak_stages: {}\nworld_tweaks: {}\nhints: {}\ntext_replacements: {}\n"
                            "edits: {}\n";
  ks::test::TempDir dir;
  const auto file = dir / "game_data.yaml";
  Settings settings;
  ks::test::write_text(file, whole);
  EXPECT_EQ(missingGameDataSection(file, settings), "");
  // Removes a top-level key with its whole section. The newline in the search ties the key to a
  // line start. sea_stage is on the very first line and has none before it, so find returns npos,
  // and adding 1 wraps to 0, which is where that line begins. The key must therefore be present in
  // the text. The loop moves end past each following line that starts with a space, and the erase
  // takes the last newline as well.
  const auto without = [&](const std::string& key) {
    std::string text = whole;
    const size_t at = text.find("\n" + key + ":") + 1;
    size_t end = text.find('\n', at);
    while (end + 1 < text.size() && text[end + 1] == ' ') end = text.find('\n', end + 1);
    return text.erase(at, end + 1 - at);
  };
  // "edits" is not in this list because the need for it depends on the two hint switches, which
  // are tried separately below.
  for (const char* section :
       {"sea_stage", "patching", "stage_edit_names", "tweak_stages", "world_tweaks", "hints", "text_replacements"}) {
    ks::test::write_text(file, without(section));
    const std::string line = missingGameDataSection(file, settings);
    EXPECT_EQ(line.rfind("Game data file " + file.string() + ": the ", 0), 0u) << line;
    // The word between "the" and the quoted name is left open here; only the name and what follows
    // it are fixed.
    EXPECT_NE(line.find(std::string(" \"") + section + "\" is missing; "), std::string::npos) << line;
  }
  // The hint givers' names are needed only while they give hints.
  ks::test::write_text(file, without("edits"));
  // Either switch alone makes "edits" necessary: both off gives no message, and each one turned on
  // by itself brings the message back.
  settings.scout_hints = false;
  settings.scout_goal_hints = false;
  EXPECT_EQ(missingGameDataSection(file, settings), "");
  settings.scout_goal_hints = true;
  EXPECT_NE(missingGameDataSection(file, settings).find("the section \"edits\" is missing"), std::string::npos);
  settings.scout_goal_hints = false;
  settings.scout_hints = true;
  EXPECT_NE(missingGameDataSection(file, settings).find("the section \"edits\" is missing"), std::string::npos);
}

// One sea-stage key for every reader: it is checked wherever it is given.
TEST(GameData, TheSeaStageIsOneTopLevelKey) {
  ks::test::TempDir dir;
  ks::test::write_text(dir / "game_data.yaml", kGood + kEditNames);
  RandomizerGameData data;
  std::string failure;
  ASSERT_TRUE(readRandomizerGameData(dir / "game_data.yaml", data, failure)) << failure;
  EXPECT_EQ(data.seaStage, "sea");
  EXPECT_EQ(data.stageEditNames.oceanStage, "sea");
  // This text has no stage_edit_names, yet the two-letter value is still refused, so the length
  // check does not depend on that section being there.
  ks::test::write_text(dir / "game_data.yaml", replaceLine(kGood, "sea_stage", "sea_stage: se"));
  EXPECT_FALSE(readRandomizerGameData(dir / "game_data.yaml", data, failure));
  EXPECT_NE(failure.find("the key \"sea_stage\" must hold 3 characters"), std::string::npos) << failure;
}
