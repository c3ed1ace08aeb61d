/*
 * Checks how a Config is written as two YAML texts, settings and preferences, read back from
 * files, created with defaults and summarised. The fixture holds both texts in memory; a test
 * edits single lines with setLine, and load writes the pair to disk and reads it into a Config.
 * Failures are checked three ways: by the returned ConfigError, by the log's text and by its first
 * cause, which names the file and often the line. The error log and the global configuration are
 * shared between tests, so they are cleared or reset around their use.
 */
#include <cctype>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "fixture.h"
#include "seedgen/config.h"
#include "seedgen/global_config.h"
#include "utility/error_log.h"

namespace fs = std::filesystem;

namespace {
// The text is copied into the returned string before the emitter that owns the buffer is
// destroyed.
std::string emit(const YAML::Node& node) {
  YAML::Emitter out;
  out << node;
  return out.c_str();
}

// The members are public because the table in MalformedFiles holds lambdas that call setLine
// through a ConfigFiles reference, which protected access would not allow from a derived test
// class.
class ConfigFiles : public ::testing::Test {
 public:
  // Also called by hand in MalformedFiles to get unedited texts back. It sets only three fields of
  // base, so other changes a test makes to base survive a second call.
  void SetUp() override {
    fixture::prepare();
    ErrorLog::getInstance().clearLastErrors();
    base.seed = "Some Seed";
    base.gameBaseDir = "/games/dump";
    base.outputDir = "/games/out";
    config = emit(base.toYaml());
    preferences = emit(base.preferencesToYaml());
  }

  // Writes both texts and reads them into a fresh Config.
  ConfigError load(Config& into) {
    // Both files are rewritten on each call, so edits to the two strings take effect at the next
    // load and nothing on disk carries over.
    ks::test::write_text(dir / "config.yaml", config);
    ks::test::write_text(dir / "preferences.yaml", preferences);
    return into.loadFromFile(dir / "config.yaml", dir / "preferences.yaml", false);
  }

  // Replaces the line of key (in whichever text holds it) by the given line.
  void setLine(const std::string& key, const std::string& line) {
    for (std::string* text : {&config, &preferences}) {
      // The added line breaks let the first and last lines match like the others. Searching for a
      // break, the key and a colon finds top-level keys only, and not a longer key that merely
      // ends in the same word.
      std::string padded = "\n" + *text + "\n";
      const auto at = padded.find("\n" + key + ":");
      if (at == std::string::npos) continue;
      // The value may go on in indented lines (a block list or map): they go too.
      auto end = padded.find('\n', at + 1);
      // Each pass moves end to the break after one more continuation line. The break added at the
      // end of padded guarantees that there is one to find.
      while (end + 1 < padded.size() && (padded[end + 1] == ' ' || padded[end + 1] == '-'))
        end = padded.find('\n', end + 1);
      // Both surrounding breaks stay. In "\na: 1\nb: 2\n" the key a gives at 0 and end 5, so the
      // four characters "a: 1" are replaced.
      padded.replace(at + 1, end - at - 1, line);
      *text = padded.substr(1, padded.size() - 2);
      return;
    }
    // Reached when neither text has the key. FAIL marks the test as failed but returns only from
    // setLine, so the caller goes on.
    FAIL() << key;
  }
  std::string lastErrors() { return ErrorLog::getInstance().getLastErrors(); }

  ks::test::TempDir dir;
  Config base;
  std::string config, preferences;
};

TEST_F(ConfigFiles, DefaultRoundTrip) {
  Config read;
  ASSERT_EQ(load(read), ConfigError::NONE) << lastErrors();
  EXPECT_TRUE(read.loaded);
  // The comparison covers the whole Config, so the state that reading adds, the loaded flag and
  // the model's metadata, has to be added to the expected side first.
  Config expected = base;
  expected.loaded = true;
  // Reading loads the model's metadata; the defaults hold none yet.
  ASSERT_EQ(expected.settings.custom_model.loadMetadata(), ModelError::NONE);
  EXPECT_EQ(read, expected);
  EXPECT_EQ(read.settings.starting_gear.size(), 6u);

  const YAML::Node written = base.toYaml();
  // The key counts catch an option that is added or dropped on the writing side; a new option
  // means raising the number here.
  EXPECT_EQ(written.size(), 90u);
  EXPECT_EQ(written["starting_gear"].size(), 6u);
  EXPECT_EQ(written["damage_multiplier"].Scalar(), "2");
  // The scalar must be the digit 0 as text; a small integer type emitted as a character would fail
  // here.
  EXPECT_EQ(written["path_hints"].Scalar(), "0");
  EXPECT_EQ(base.preferencesToYaml().size(), 13u);
}

TEST_F(ConfigFiles, ChangedValuesRoundTrip) {
  // The numbers lie inside the limits the reader applies (path hints up to 7, starting_hcs 1 to 9,
  // damage up to 80), so they come back unchanged. 12.5 is exact in binary, which allows the plain
  // float comparison below.
  base.settings.progression_dungeons = ProgressionDungeons::RaceMode;
  base.settings.randomize_cave_entrances = ShuffleCaveEntrances::CavesAndFairies;
  base.settings.dungeon_big_keys = DungeonItemPlacement::Keysanity;
  base.settings.path_hints = 6;
  base.settings.starting_hcs = 7;
  base.settings.damage_multiplier = 12.5f;
  // The same item twice is valid for this id and both entries must survive; MalformedFiles has an
  // item that may be chosen only once.
  base.settings.starting_gear = {static_cast<GameItem>(0x27), static_cast<GameItem>(0x27)};
  base.settings.excluded_locations = {"Zeta", "Alpha"};
  base.settings.pig_color = PigColor::Pink;
  base.settings.ui_display = UIDisplay::Off;
  base.settings.quiet_fast_sail = true;
  base.settings.plandomizerFile = "plans/my plan.yaml";
  config = emit(base.toYaml());
  preferences = emit(base.preferencesToYaml());
  Config read;
  ASSERT_EQ(load(read), ConfigError::NONE) << lastErrors();
  EXPECT_EQ(read.settings.progression_dungeons, ProgressionDungeons::RaceMode);
  EXPECT_EQ(read.settings.randomize_cave_entrances, ShuffleCaveEntrances::CavesAndFairies);
  EXPECT_EQ(read.settings.dungeon_big_keys, DungeonItemPlacement::Keysanity);
  EXPECT_EQ(read.settings.path_hints, 6);
  EXPECT_EQ(read.settings.starting_hcs, 7);
  EXPECT_EQ(read.settings.damage_multiplier, 12.5f);
  EXPECT_EQ(read.settings.starting_gear, base.settings.starting_gear);
  EXPECT_EQ(read.settings.excluded_locations, base.settings.excluded_locations);
  EXPECT_EQ(read.settings.pig_color, PigColor::Pink);
  EXPECT_EQ(read.settings.ui_display, UIDisplay::Off);
  EXPECT_TRUE(read.settings.quiet_fast_sail);
  EXPECT_EQ(read.settings.plandomizerFile, "plans/my plan.yaml");
  EXPECT_EQ(read.gameBaseDir, "/games/dump");

  base.settings.starting_gear.clear();
  base.settings.excluded_locations.clear();
  config = emit(base.toYaml());
  // An empty list is written as the word None, and the reader has to turn that word back into an
  // empty list.
  EXPECT_NE(config.find("starting_gear: None"), std::string::npos);
  Config empty;
  ASSERT_EQ(load(empty), ConfigError::NONE) << lastErrors();
  EXPECT_TRUE(empty.settings.starting_gear.empty());
  EXPECT_TRUE(empty.settings.excluded_locations.empty());
}

TEST_F(ConfigFiles, MalformedFiles) {
  struct Case {
    const char* what;
    std::function<void(ConfigFiles&)> change;
    ConfigError expected;
    std::string firstLine;  // the first line the reader logs ("" for none to check)
    // The run's cause: the file and line of the value, then this text ("" for none to check).
    std::string cause = "";
    bool inPreferences = false;
  };
  // Renames the key instead of deleting the line, so the text stays valid YAML and the reader
  // meets an unknown key as well as a missing one.
  const auto missing = [](std::string key) {
    return [key](ConfigFiles& f) { f.setLine(key, "unrelated_" + key + ": 1"); };
  };
  // The value is pasted in as raw YAML, so a row can supply a list, a map, a quoted string or
  // nothing at all, which reads as null.
  const auto set = [](std::string key, std::string value) {
    return [key, value](ConfigFiles& f) { f.setLine(key, key + ": " + value); };
  };
  // Each row breaks one line of otherwise valid texts. A missing flag or count logs its key first,
  // while a missing name or preference starts with the general error line. In the sword row the
  // edited key is remove_swords, but the error concerns the default starting gear, which still
  // holds a sword.
  const Case cases[] = {
      {"missing flag", missing("fix_rng"), ConfigError::MISSING_KEY, "\"fix_rng\" not found in yaml"},
      {"missing count", missing("starting_hcs"), ConfigError::MISSING_KEY, "\"starting_hcs\" not found in yaml"},
      {"missing name", missing("game_version"), ConfigError::MISSING_KEY, "Encountered ConfigError::MISSING_KEY"},
      {"missing preference", missing("gyroscope"), ConfigError::MISSING_KEY, "Encountered ConfigError::MISSING_KEY"},
      {"missing model", missing("custom_player_model"), ConfigError::MISSING_KEY,
       "\"custom_player_model\" not found in yaml"},
      {"lower-case name", set("dungeon_small_keys", "own dungeon"), ConfigError::INVALID_VALUE, "",
       "\"dungeon_small_keys\" has the value \"own dungeon\", which is not one of its values"},
      {"empty name", set("progression_dungeons", ""), ConfigError::INVALID_VALUE, "",
       "\"progression_dungeons\" has the value \"null\", which is not one of its values"},
      {"control characters in a name", set("progression_dungeons", "\"No\\tpe\""), ConfigError::INVALID_VALUE, "",
       "\"progression_dungeons\" has the value \"No\\x09pe\", which is not one of its values"},
      {"camera name of the other camera", set("camera", "Reverse Up/Down"), ConfigError::INVALID_VALUE, "",
       "\"camera\" has the value \"Reverse Up/Down\"", true},
      {"file version", set("file_version", "1.1"), ConfigError::DIFFERENT_FILE_VERSION,
       "Encountered ConfigError::DIFFERENT_FILE_VERSION"},
      {"unknown item", set("starting_gear", "[Nothing Real]"), ConfigError::INVALID_VALUE, "",
       "Nothing Real cannot be added to starting inventory"},
      {"item twice, one choice", set("starting_gear", "[Item 3B, Item 3B]"), ConfigError::INVALID_VALUE, "",
       "Item 3B cannot be added to starting inventory"},
      {"sword without swords", set("remove_swords", "true"), ConfigError::INVALID_VALUE, "",
       "Progressive Sword cannot be added to starting inventory"},
      // There but not a list: the wrong type, not a missing key.
      {"gear as a scalar", set("starting_gear", "Item 3B"), ConfigError::INVALID_VALUE, "",
       "\"starting_gear\" has the wrong type: it must be a list or None, not \"Item 3B\""},
      {"gear as a map", set("starting_gear", "{a: b}"), ConfigError::INVALID_VALUE, "",
       "\"starting_gear\" has the wrong type: it must be a list or None"},
      {"nested list entry", set("excluded_locations", "[[x]]"), ConfigError::INVALID_VALUE, "",
       "\"excluded_locations\" holds an entry that is not a name"},
      {"bad colour", set("custom_colors", "{Hair: \"#12345\"}"), ConfigError::INVALID_VALUE, "",
       "#12345 is not a valid hex color", true},
      {"colour as a list", set("custom_colors", "{Hair: [1, 2]}"), ConfigError::INVALID_VALUE, "",
       "\"custom_colors\" holds an entry that is not a name and a colour", true},
      {"unknown model", set("custom_player_model", "Nobody"), ConfigError::MODEL_ERROR, ""},
  };
  for (const auto& c : cases) {
    // The previous row edited the texts, so they are built anew; otherwise its error would be met
    // again.
    SetUp();
    ErrorLog::getInstance().clearLastErrors();
    c.change(*this);
    Config read;
    EXPECT_EQ(load(read), c.expected) << c.what << "\n" << lastErrors();
    // With any of these errors the Config must not count as loaded.
    EXPECT_FALSE(read.loaded) << c.what;
    if (!c.firstLine.empty()) {
      EXPECT_EQ(lastErrors().rfind(c.firstLine, 0), 0u) << c.what << "\n" << lastErrors();
    }
    if (!c.cause.empty()) {
      const std::string cause = ErrorLog::getInstance().firstCause();
      // The cause starts with the path of the file that holds the value, then the line number, so
      // a row about a preference has to set inPreferences.
      const std::string file = (dir / (c.inPreferences ? "preferences.yaml" : "config.yaml")).string() + ", line ";
      EXPECT_EQ(cause.rfind(file, 0), 0u) << c.what << "\n" << cause;
      EXPECT_NE(cause.find(c.cause), std::string::npos) << c.what << "\n" << cause;
      // The line is the value's own.
      const size_t line = std::stoul(cause.substr(file.size()));
      const std::string text = c.inPreferences ? preferences : config;
      size_t at = 0;
      for (size_t n = 1; n < line && at != std::string::npos; ++n) at = text.find('\n', at) + 1;
      ASSERT_NE(at, std::string::npos) << c.what;
      const std::string own = text.substr(at, text.find('\n', at) - at);
      // Only causes that open with a quoted key can be matched to their line. For "\"camera\" has
      // ..." the closing quote is at 7, so six characters from 1 give camera. Causes about an item
      // or a colour start with other text and skip this check.
      if (c.cause[0] == '"') {
        const std::string key = c.cause.substr(1, c.cause.find('"', 1) - 1);
        EXPECT_EQ(own.rfind(key + ":", 0), 0u) << c.what << ": line " << line << " is " << own;
      }
    }
  }
}

TEST_F(ConfigFiles, WrongDocumentsEndInOrder) {
  Config read;
  // Empty files parse as documents without content, so they end as a missing key rather than a
  // parse error; program_version is the first key looked up.
  preferences = "";
  config = "";
  EXPECT_EQ(load(read), ConfigError::MISSING_KEY);
  EXPECT_EQ(lastErrors().rfind("\"program_version\" not found in yaml\n", 0), 0u);
  // The missing key is named with the file it belongs to.
  EXPECT_EQ(ErrorLog::getInstance().firstCause(), (dir / "config.yaml").string() + " has no key \"program_version\"");
  // Both texts are valid YAML but not maps, so no key can be looked up and the error is about the
  // document itself.
  for (const char* text : {"just a scalar", "[1, 2]"}) {
    config = text;
    ErrorLog::getInstance().clearLastErrors();
    EXPECT_EQ(load(read), ConfigError::INVALID_VALUE) << text;
    EXPECT_EQ(ErrorLog::getInstance().firstCause(),
              "Could not parse " + (dir / "config.yaml").string() + ": it holds no keys and values");
  }
  // A file that opened but does not parse is a parse error of that file, with the line.
  config = "seed: a\nkey: [unclosed";
  ErrorLog::getInstance().clearLastErrors();
  EXPECT_EQ(load(read), ConfigError::INVALID_VALUE);
  EXPECT_EQ(ErrorLog::getInstance().firstCause().rfind("Could not parse " + (dir / "config.yaml").string() + " on line 2: ", 0),
            0u)
      << ErrorLog::getInstance().firstCause();
  // An empty config alone gave MISSING_KEY above. Getting the preferences' parse error here shows
  // that both files are parsed before any key is looked up.
  config = "";
  const char junk[] = "\x7f\x45\x4c\x46\x02\x01\x01\0\0\xff\xfe{[\x01\x02: ]]";
  // The bytes include zeros, so the length is passed explicitly, less the literal's closing zero;
  // a plain C string would end at the first one.
  preferences = std::string(junk, sizeof junk - 1);
  ErrorLog::getInstance().clearLastErrors();
  EXPECT_EQ(load(read), ConfigError::INVALID_VALUE);
  EXPECT_EQ(ErrorLog::getInstance().firstCause().rfind("Could not parse " + (dir / "preferences.yaml").string(), 0), 0u)
      << ErrorLog::getInstance().firstCause();
  fs::remove(dir / "preferences.yaml");
  // The config is still empty, so a file that cannot be opened is also reported ahead of missing
  // keys.
  EXPECT_EQ(read.loadFromFile(dir / "config.yaml", dir / "preferences.yaml"), ConfigError::COULD_NOT_OPEN);
}

TEST_F(ConfigFiles, ValuesThatDoNotConvertKeepTheirDefaults) {
  // Three outcomes are mixed here. Text that does not convert leaves the default, as with 1 or
  // maybe for a flag; Yes and TRUE do convert; and a number that converts but exceeds its limit is
  // moved to it, as path_hints 9 becomes 7 and starting_hcs 0 becomes 1.
  setLine("progression_mail", "progression_mail: 1");
  setLine("progression_trading", "progression_trading: Yes");
  setLine("progression_minigames", "progression_minigames: TRUE");
  setLine("progression_fairies", "progression_fairies: maybe");
  setLine("path_hints", "path_hints: 9");
  setLine("barren_hints", "barren_hints: 300");
  setLine("item_hints", "item_hints: 010");
  setLine("location_hints", "location_hints: -1");
  setLine("starting_pohs", "starting_pohs: 300");
  setLine("starting_hcs", "starting_hcs: 0");
  setLine("starting_crests", "starting_crests: 0x5");
  setLine("damage_multiplier", "damage_multiplier: 100");
  setLine("seed", "seed:");
  setLine("quiet_fast_sail", "quiet_fast_sail: maybe");
  setLine("outputDir", "outputDir: [a]");
  Config read;
  ASSERT_EQ(load(read), ConfigError::NONE) << lastErrors();
  const Settings& s = read.settings;
  EXPECT_FALSE(s.progression_mail);
  EXPECT_TRUE(s.progression_trading);
  EXPECT_TRUE(s.progression_minigames);
  EXPECT_TRUE(s.progression_fairies);
  EXPECT_EQ(s.path_hints, 7);
  EXPECT_EQ(s.barren_hints, 0);
  EXPECT_EQ(s.item_hints, 7);  // decimal 10, lowered; never octal 8
  EXPECT_EQ(s.location_hints, 0);
  // The same 300 that sends barren_hints back to 0 with a log line ends as 44 here, and the exact
  // log below shows that it does so silently.
  EXPECT_EQ(s.starting_pohs, 44);
  EXPECT_EQ(s.starting_hcs, 1);
  EXPECT_EQ(s.starting_crests, 0);
  EXPECT_EQ(s.damage_multiplier, 80.0f);
  // A key without a value is a YAML null, and its text form becomes the seed.
  EXPECT_EQ(read.seed, "null");
  EXPECT_FALSE(s.quiet_fast_sail);
  // A list is no path, so the result is the empty default and not the folder set in SetUp.
  EXPECT_TRUE(read.outputDir.empty());
  // A number that falls back to its default names its key.
  EXPECT_EQ(lastErrors(),
            "\"barren_hints\" is not a number in range (300); using 0\n"
            "\"location_hints\" is not a number in range (-1); using 0\n"
            "\"starting_crests\" is not a number in range (0x5); using 0\n");

  setLine("damage_multiplier", "damage_multiplier: -1");
  setLine("starting_hcs", "starting_hcs: 20");
  setLine("item_hints", "item_hints: 005");
  setLine("damage_multiplier", "damage_multiplier: .nan");
  Config again;
  ASSERT_EQ(load(again), ConfigError::NONE) << lastErrors();
  EXPECT_EQ(again.settings.starting_hcs, 9);
  // Leading zeros are dropped: 005 is 5.
  EXPECT_EQ(again.settings.item_hints, 5);
  // Not-a-number passes no range comparison, so it has to end at the default of 2 rather than at a
  // limit.
  EXPECT_EQ(again.settings.damage_multiplier, 2.0f);
}

TEST_F(ConfigFiles, OtherProgramVersionIsReadCompletely) {
  setLine("program_version", "program_version: abcdef0");
  setLine("path_hints", "path_hints: 3");
  Config read;
  // An error is returned although everything was read: loaded is true and the edited value
  // arrived. A different file_version, in contrast, leaves the Config unloaded.
  EXPECT_EQ(load(read), ConfigError::DIFFERENT_RANDO_VERSION);
  EXPECT_TRUE(read.loaded);
  EXPECT_EQ(read.settings.path_hints, 3);
}

TEST_F(ConfigFiles, ColoursGoIntoTheActiveOutfit) {
  // The colours carry no leading # and must keep their letter case.
  setLine("custom_colors", "custom_colors: {Hair: 12ab5F, Shirt: 00ff00}");
  Config read;
  ASSERT_EQ(load(read), ConfigError::NONE) << lastErrors();
  EXPECT_EQ(read.settings.custom_model.currentPreset.heroColors.at("Hair"), "12ab5F");
  EXPECT_TRUE(read.settings.custom_model.currentPreset.casualColors.empty());

  // The colours from the first edit are still in the text; only the outfit switch changes, and the
  // same map must now land in the casual set alone.
  setLine("player_in_casual_clothes", "player_in_casual_clothes: true");
  Config casual;
  ASSERT_EQ(load(casual), ConfigError::NONE) << lastErrors();
  EXPECT_EQ(casual.settings.custom_model.currentPreset.casualColors.at("Shirt"), "00ff00");
  EXPECT_TRUE(casual.settings.custom_model.currentPreset.heroColors.empty());

  setLine("custom_colors", "custom_colors: [not, a, map]");
  Config ignored;
  // A list in place of the colour map is passed over without an error, unlike a map with a bad
  // entry, which MalformedFiles expects to fail.
  EXPECT_EQ(load(ignored), ConfigError::NONE);
}

TEST_F(ConfigFiles, DefaultFilesAreCreatedWhenMissing) {
  const auto c = dir / "config.yaml", p = dir / "preferences.yaml";
  ASSERT_EQ(createDefaultFiles(c, p), ConfigError::NONE) << lastErrors();
  YAML::Node written = YAML::LoadFile(c.string());
  // A fresh configuration starts with a readable three-word seed name.
  const std::string seed = written["seed"].Scalar();
  EXPECT_GE(seed.size(), 8u);
  EXPECT_EQ(seed.find(' '), std::string::npos);
  // The cast keeps a negative char from reaching isupper, whose argument must fit an unsigned
  // char.
  EXPECT_TRUE(std::isupper(static_cast<unsigned char>(seed[0]))) << seed;
  YAML::Node prefs = YAML::LoadFile(p.string());
  EXPECT_EQ(prefs["pig_color"].Scalar(), "Random");
  EXPECT_EQ(prefs["custom_player_model"].Scalar(), "Pell");
  EXPECT_EQ(prefs["custom_colors"]["Hair"].Scalar(), "FF0000");
  EXPECT_EQ(prefs["gameBaseDir"].Scalar(), "");
  Config read;
  // The files just created must pass the reader without any edit.
  EXPECT_EQ(read.loadFromFile(c, p), ConfigError::NONE) << lastErrors();

  // Existing files are left alone; only the missing one is written.
  ks::test::write_text(c, "kept: 1\n");
  fs::remove(p);
  ASSERT_EQ(createDefaultFiles(c, p), ConfigError::NONE);
  // The kept text is no usable configuration, which shows that an existing file is not judged by
  // its content here.
  EXPECT_EQ(ks::test::read_text(c), "kept: 1\n");
  EXPECT_TRUE(fs::exists(p));
  // No temporary file may stay next to the finished one.
  EXPECT_FALSE(fs::exists(dir / "config.yaml.tmp"));
}

TEST_F(ConfigFiles, DefaultFileFailures) {
  const auto c = dir / "config.yaml", p = dir / "preferences.yaml";
  EXPECT_EQ(createDefaultFiles(dir / "no/such/folder/config.yaml", p), ConfigError::COULD_NOT_OPEN);
  EXPECT_EQ(lastErrors().rfind("Could not open config at " + (dir / "no/such/folder/config.yaml").string(), 0), 0u)
      << lastErrors();
  EXPECT_NE(lastErrors().find("Encountered error on line"), std::string::npos);
  // The config is handled first, and its failure ends the call before the preferences are written.
  EXPECT_FALSE(fs::exists(p));

  ks::test::write_text(c, "kept: 1\n");
  // The config exists and needs no work, so this error can come only from the preferences.
  EXPECT_EQ(createDefaultFiles(c, dir / "no/such/folder/preferences.yaml"), ConfigError::COULD_NOT_OPEN);
}

// A file that exists but cannot be read or parsed is the user's: no defaults replace it and
// the error names it.
TEST_F(ConfigFiles, DamagedFilesAreNeverReplacedByDefaults) {
  const std::string damaged = "seed: [unclosed\n\x01\x02";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    ConfigError from_defaults;  // createDefaultFiles
  };
  // The expected result depends on whether the file can be opened. If it can, as with the
  // unparsable text and the failing read, createDefaultFiles leaves it and reports success, and
  // the damage shows only on loading. A pipe without a writer would block a plain open for
  // reading, so that row would hang if the kind of file were not noticed first.
  const Case cases[] = {
      {"unparsable", [&](const fs::path& f) { ks::test::write_text(f, damaged); }, ConfigError::NONE},
      {"folder", [](const fs::path& f) { fs::create_directories(f / "inside"); }, ConfigError::COULD_NOT_OPEN},
#ifndef _WIN32  // Windows has no named pipes among the files of a folder.
      {"named pipe", [](const fs::path& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }, ConfigError::COULD_NOT_OPEN},
#endif
#ifndef _WIN32  // Wine makes no symbolic links.
      {"broken link", [&](const fs::path& f) { fs::create_symlink(dir / "nowhere", f); }, ConfigError::COULD_NOT_OPEN},
      // A file whose read fails with EIO, as a failing disk's does: it opens, so it is the user's.
      {"read error", [](const fs::path& f) { fs::create_symlink("/proc/self/mem", f); }, ConfigError::NONE},
#endif
  };
  for (const Case& c : cases) {
    // Each kind of damage is tried in both places, since the two files are handled in separate
    // steps.
    for (const char* which : {"config.yaml", "preferences.yaml"}) {
      SCOPED_TRACE(std::string(c.name) + " " + which);
      ks::test::TempDir here;
      const fs::path cfg = here / "config.yaml", prefs = here / "preferences.yaml";
      const fs::path bad = here / which;
      // The other file gets valid text, so the errors that follow can come only from the damaged
      // one.
      ks::test::write_text(bad == cfg ? prefs : cfg, bad == cfg ? preferences : config);
      c.make(bad);
      // symlink_status looks at the link itself. Following it would report the broken link as not
      // found and could not tell an untouched link from a replaced one.
      const auto before = fs::symlink_status(bad).type();
      ErrorLog::getInstance().clearLastErrors();
      EXPECT_EQ(createDefaultFiles(cfg, prefs), c.from_defaults) << lastErrors();
      if (c.from_defaults != ConfigError::NONE)
        EXPECT_NE(lastErrors().find("Could not read " + bad.string() + "; it is left as it is"), std::string::npos)
            << lastErrors();
      Config read;
      // A file that opened is a parse error of that file, not one that could not be opened.
      const bool opens = std::string(c.name) == "unparsable";
      // Only the unparsable file gives a parse error. The read error also counts as not opened
      // here, although createDefaultFiles accepted it.
      EXPECT_EQ(read.loadFromFile(cfg, prefs), opens ? ConfigError::INVALID_VALUE : ConfigError::COULD_NOT_OPEN);
      EXPECT_NE(lastErrors().find(bad.string()), std::string::npos) << lastErrors();
      EXPECT_EQ(ErrorLog::getInstance().firstCause().rfind((opens ? "Could not parse " : "Could not read ") + bad.string(), 0),
                0u)
          << ErrorLog::getInstance().firstCause();
      if (std::string(c.name) == "read error") {
        EXPECT_EQ(ErrorLog::getInstance().firstCause(), "Could not read " + bad.string() + ": Input/output error");
      }
      // A default written over the path would change its type, for example from a link or pipe to
      // a regular file. For the unparsable file the type would stay the same, so its bytes are
      // compared as well.
      EXPECT_EQ(fs::symlink_status(bad).type(), before);
      if (std::string(c.name) == "unparsable") EXPECT_EQ(ks::test::read_text(bad), damaged);
      for (const auto& e : fs::directory_iterator(here.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
  }
}

TEST_F(ConfigFiles, ErrorNames) {
  EXPECT_EQ(configErrorName(ConfigError::NONE), "NONE");
  EXPECT_EQ(configErrorName(ConfigError::MODEL_ERROR), "MODEL_ERROR");
  EXPECT_EQ(configErrorName(ConfigError::DIFFERENT_RANDO_VERSION), "DIFFERENT_RANDO_VERSION");
  // A value without a name must give a fixed text.
  EXPECT_EQ(configErrorName(static_cast<ConfigError>(8)), "UNKNOWN");
}

TEST_F(ConfigFiles, SummaryListsTheSelectedOptions) {
  std::ostringstream none;
  // Nothing is printed while the global configuration is not loaded, so this relies on no earlier
  // test leaving a loaded one behind.
  writeConfigSummary(none);
  EXPECT_EQ(none.str(), "");

  Config loaded;
  loaded.loaded = true;
  loaded.seed = "Abc";
  Settings& s = loaded.settings;
  // Everything off: only the three always-listed options remain.
  s = fixture::allOff();
  // Black prints as its number, 0, not as a name. The gyroscope is off and so does not appear,
  // while the one switched-on flag is listed by name.
  s.pig_color = PigColor::Black;
  s.gyroscope = Gyroscope::Off;
  s.required_boss_items = true;
  getGlobalConfig() = loaded;
  std::ostringstream out;
  writeConfigSummary(out);
  EXPECT_EQ(out.str(),
            "Seed: Abc\nSelected options:\n\tNum Required Dungeons: 0, Required Boss Items, PigColor: 0, "
            "Damage Multiplier: 0, \n");
  // Puts back an unloaded configuration, because the object outlives this test.
  getGlobalConfig() = Config();
}
}  // namespace
