#include <gtest/gtest.h>

#include <algorithm>

#include <iterator>
#include <vector>

#include "support/child_process.h"
#include "support/rando_child.h"
#include "support/rando_demo.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* kFailure = "An error has occured! See the error log for details.";
// The exit statuses: the configuration or input cannot be used; the run itself failed.
constexpr int kInputError = 1;
constexpr int kRunError = 2;

ks::test::ChildResult run(const fs::path& folder) {
  ks::test::ChildOptions options;
  options.cwd = folder;
  options.home = folder / "home";
  return ks::test::run_child(TSFHDR_RANDO, options);
}

// The user's game-data file, with invented names.
void writeGameData(const fs::path& folder) {
  ks::test::write_text(folder / "data/game_data.yaml",
                       "required_boss_names: [Boss E, Boss A, Boss B, Boss C, Boss F, Boss D]\n"
                       "default_excluded_locations: [Place One, Place Two, Place Three]\n"
                       "default_starting_gear: [0x38, 0x3B]\n"
                       "title_ids: {us: 0005000010AAAA00, jp: 0005000010AAAB00, eu: 0005000010AAAC00}\n"
                       "long_name_en: \"Invented Series\\nThe Invented Title HD\"\n"
                       "player_model:\n"
                       "  archive: Hero\n"
                       "  hero_masks: [{color: Hair, prefixes: [herotex]}]\n"
                       "  casual_masks: [{color: Shirt, prefixes: [casualtex]}]\n"
                       "kestrel: {sea_places: []}\n");
}

TEST(RandoProgram, FolderWithoutGameDataFailsNamingTheFile) {
  ks::test::TempDir dir;
  const auto result = run(dir.path());
  EXPECT_EQ(result.exit_code, kInputError);
  const auto line = result.out.find("data/game_data.yaml is missing: it must hold the game's own names");
  EXPECT_NE(line, std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("data/game_data.yaml is missing", line + 1), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\"Game data you supply\""), std::string::npos) << result.out;
  EXPECT_NE(result.out.find(kFailure), std::string::npos) << result.out;
  EXPECT_FALSE(fs::exists(dir / "config.yaml"));
  EXPECT_NE(ks::test::read_log(dir / "Error Log.txt").find("data/game_data.yaml"), std::string::npos);
}

TEST(RandoProgram, ABrokenSectionOfTheGameDataIsNamedAndNothingIsWritten) {
  ks::test::TempDir dir;
  writeGameData(dir.path());
  std::string data = ks::test::read_text(dir / "data/game_data.yaml");
  data += "hints: {final_dungeon_region: Keep}\n";
  ks::test::write_text(dir / "data/game_data.yaml", data);
  const auto result = run(dir.path());
  EXPECT_EQ(result.exit_code, kInputError);
  // Once: the failure report prints the cause, nothing prints it before.
  const auto first = result.out.find("has a bad or missing key hints.");
  EXPECT_NE(first, std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("has a bad or missing key hints.", first + 1), std::string::npos) << result.out;
  EXPECT_NE(result.out.find(kFailure), std::string::npos) << result.out;
  EXPECT_FALSE(fs::exists(dir / "config.yaml"));
}

TEST(RandoProgram, EmptyFolderWritesTheDefaultConfigAndFailsWithoutModelData) {
  ks::test::TempDir dir;
  writeGameData(dir.path());
  const auto result = run(dir.path());
  EXPECT_EQ(result.exit_code, kInputError);
  EXPECT_NE(result.out.find("Creating default config\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find(kFailure), std::string::npos) << result.out;
  EXPECT_TRUE(fs::is_regular_file(dir / "config.yaml"));
  // A new configuration starts from a readable seed name of three capitalised words.
  const std::string config = ks::test::read_text(dir / "config.yaml");
  const auto seedAt = config.find("\nseed: ");
  ASSERT_NE(seedAt, std::string::npos) << config;
  const std::string seed = config.substr(seedAt + 7, config.find('\n', seedAt + 1) - seedAt - 7);
  EXPECT_GE(seed.size(), 8u) << seed;
  EXPECT_TRUE(seed[0] >= 'A' && seed[0] <= 'Z') << seed;
  EXPECT_EQ(seed.find(' '), std::string::npos) << seed;
  EXPECT_TRUE(fs::is_directory(dir / "logs"));
  // The default colours come from the model's data, which this folder lacks.
  EXPECT_FALSE(fs::exists(dir / "preferences.yaml"));
  const std::string log = ks::test::read_log(dir / "Error Log.txt");
  EXPECT_EQ(log.rfind("Program opened ", 0), 0u);
  EXPECT_NE(log.find("Failed to create config, error MODEL_ERROR\n"), std::string::npos) << log;
  // The cause on the console names the file that is missing.
  EXPECT_NE(result.out.find(std::string(kFailure) + "\nThe model metadata file \""), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("metadata.yaml\" cannot be read: "), std::string::npos) << result.out;
}

TEST(RandoProgram, FolderWithModelDataWritesBothFilesAndFailsWithoutADump) {
  ks::test::TempDir dir;
  writeGameData(dir.path());
  ks::test::write_text(dir / "data/customizer/Pell/metadata.yaml",
                       "default_hero_colors:\n  Hair: FF0000\ndefault_casual_colors:\n  Shirt: 00FF00\n");
  const auto result = run(dir.path());
  EXPECT_EQ(result.exit_code, kInputError);
  EXPECT_TRUE(fs::is_regular_file(dir / "config.yaml"));
  EXPECT_TRUE(fs::is_regular_file(dir / "preferences.yaml"));
  EXPECT_NE(result.out.find("Creating default preferences\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find(kFailure), std::string::npos) << result.out;
  EXPECT_NE(ks::test::read_text(dir / "preferences.yaml").find("Hair: FF0000"), std::string::npos);
}

// Replaces the block of one top-level key (its line and the indented lines below it).
std::string replaceKey(std::string text, const std::string& key, const std::string& line) {
  const auto at = text.find(key + ":");
  auto end = text.find('\n', at);
  while (end + 1 < text.size() && (text[end + 1] == ' ' || text[end + 1] == '-')) end = text.find('\n', end + 1);
  return text.replace(at, end - at, line);
}

TEST(RandoProgram, ConfigurationWithoutADumpNamesTheKeyAndTheFileToSet) {
  ks::test::TempDir dir;
  // Every section a run needs, so the run gets as far as the folders.
  rando_demo::writeGameData(dir.path());
  ks::test::write_text(dir / "data/customizer/Pell/metadata.yaml",
                       "default_hero_colors:\n  Hair: FF0000\ndefault_casual_colors:\n  Shirt: 00FF00\n");
  run(dir.path());
  // Item names belong to the world model; an empty starting list needs none. The file comes
  // from another program version, which is only a warning.
  std::string config = ks::test::read_text(dir / "config.yaml");
  config = replaceKey(config, "starting_gear", "starting_gear: None");
  config = replaceKey(config, "program_version", "program_version: 0000000");
  ks::test::write_text(dir / "config.yaml", config);

  const auto result = run(dir.path());
  EXPECT_EQ(result.exit_code, kInputError);
  EXPECT_EQ(result.out.find("Creating default"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Reading config\nWarning: config was made using a different randomizer version\n"
                            "Item placement may be different than expected\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find(std::string(kFailure) + "\n"), std::string::npos) << result.out;
  // The reason names the key and the file, and the form in which a Windows path reads as written.
  const std::string preferences = (dir / "preferences.yaml").string();
  EXPECT_NE(result.out.find("No input path specified! Set gameBaseDir in " + preferences +
                            " to the folder of your game dump, between single quotes: gameBaseDir: "
                            "'D:\\Games\\dump'\n"),
            std::string::npos)
      << result.out;
  const std::string log = ks::test::read_log(dir / "Error Log.txt");
  EXPECT_NE(log.find("Encountered ConfigError::DIFFERENT_RANDO_VERSION on line"), std::string::npos) << log;

  // With the dump named, the output folder is asked for the same way.
  const std::string prefs = ks::test::read_text(dir / "preferences.yaml");
  ks::test::write_text(dir / "preferences.yaml", replaceKey(prefs, "gameBaseDir", "gameBaseDir: 'dump'"));
  const auto second = run(dir.path());
  EXPECT_EQ(second.exit_code, kInputError);
  EXPECT_NE(second.out.find("No output path specified! Set outputDir in " + preferences +
                            " to the folder the randomized copy goes in, between single quotes: outputDir: "
                            "'D:\\Games\\randomized'\n"),
            std::string::npos)
      << second.out;
}

// A settings file that opened but cannot be used is named on the console with what is wrong.
TEST(RandoProgram, DamagedSettingsFilesAreNamedOnTheConsole) {
  ks::test::TempDir dir;
  writeGameData(dir.path());
  ks::test::write_text(dir / "data/customizer/Pell/metadata.yaml",
                       "default_hero_colors:\n  Hair: FF0000\ndefault_casual_colors:\n  Shirt: 00FF00\n");
  run(dir.path());
  const std::string config = ks::test::read_text(dir / "config.yaml");
  const std::string preferences = ks::test::read_text(dir / "preferences.yaml");
  const std::string junk("\x7f" "ELF\x02\x01\x01\0\0\0\xff\xfe\x01{[: ]]\x02", 19);
  struct Case {
    const char* what;
    std::string config, preferences;
    std::string line;
  } cases[] = {
      {"junk config", junk, preferences, "Could not parse ./config.yaml"},
      {"junk preferences", config, junk, "Could not parse ./preferences.yaml"},
      {"unclosed list", "seed: a\nstarting_gear: [x\n", preferences, "Could not parse ./config.yaml on line "},
      {"config without a key", replaceKey(config, "progression_mail", "other_key: true"), preferences,
       "./config.yaml has no key \"progression_mail\""},
      {"preferences without a key", config, replaceKey(preferences, "camera", "other_key: x"),
       "./preferences.yaml has no key \"camera\""},
  };
  for (const Case& c : cases) {
    ks::test::write_text(dir / "config.yaml", c.config);
    ks::test::write_text(dir / "preferences.yaml", c.preferences);
    const auto result = run(dir.path());
    EXPECT_EQ(result.exit_code, kInputError) << c.what;
    EXPECT_NE(result.out.find(std::string(kFailure) + "\n" + c.line), std::string::npos) << c.what << "\n" << result.out;
    EXPECT_EQ(result.out.find("COULD_NOT_OPEN"), std::string::npos) << c.what << "\n" << result.out;
    // The user's file is never replaced by defaults.
    EXPECT_EQ(ks::test::read_text(dir / "config.yaml"), c.config) << c.what;
  }
}

// The error log holds each line as it happens: a run killed after a line was logged leaves it
// in the file, and the next run starts the file afresh.
TEST(RandoProgram, TheErrorLogKeepsTheLinesOfAKilledRunAndTheNextRunStartsItAfresh) {
  ks::test::TempDir dir;
  std::string error;
  ASSERT_TRUE(rando_demo::writeDemo(dir.path(), error)) << error;
  ASSERT_TRUE(rando_demo::configure(dir.path(), dir / "out", {"seed: LogSeed"}, error)) << error;
  const std::string config = ks::test::read_text(dir / "config.yaml");
  // A file of another program version: a line in the log, and the run goes on.
  ks::test::write_text(dir / "config.yaml", replaceKey(config, "program_version", "program_version: 0000000"));
  // Killed while it copies the dump, long after those lines.
  bool killedInCopy = false;
  ks::test::ChildOptions options = rando_child::pausedAt(dir / "out/code/cos.xml.sfhd_partial");
  options.cwd = dir.path();
  options.home = dir / "home";
  options.on_out = {{rando_child::kPaused, [&](int pid) {
                       killedInCopy = true;
                       ks::test::kill_child(pid);
                     }}};
  const auto killed = ks::test::run_child(ks::test::self_executable(), options);
  EXPECT_TRUE(killedInCopy) << killed.out << killed.err;
  EXPECT_NE(killed.exit_code, 0) << killed.out;
  const std::string log = ks::test::read_log(dir / "Error Log.txt");
  EXPECT_EQ(log.rfind("Program opened ", 0), 0u) << log;
  EXPECT_NE(log.find("Encountered ConfigError::DIFFERENT_RANDO_VERSION"), std::string::npos) << log;
  ks::test::write_text(dir / "config.yaml", config);
  const auto clean = run(dir.path());
  ASSERT_EQ(clean.exit_code, 0) << clean.out;
  const std::string fresh = ks::test::read_log(dir / "Error Log.txt");
  EXPECT_EQ(fresh.find("DIFFERENT_RANDO_VERSION"), std::string::npos) << fresh;
  EXPECT_EQ(fresh.find("Program opened "), fresh.rfind("Program opened ")) << fresh;
  EXPECT_NE(fresh.find("Seed: LogSeed\n"), std::string::npos) << fresh;
}

// Two runs in one working folder: the second, refused at once by the working folder's lock
// while the first works, says so on standard error and leaves the error log alone, also when it
// could not read its configuration or names another output folder; the first run's log, once it
// succeeded, holds its own seed and nothing of the second.
TEST(RandoProgram, ARunRefusedByTheLockLeavesTheErrorLogOfTheRunAtWork) {
  ks::test::TempDir dir;
  std::string error;
  ASSERT_TRUE(rando_demo::writeDemo(dir.path(), error)) << error;
  ASSERT_TRUE(rando_demo::configure(dir.path(), dir / "out", {"seed: FirstRunsLog"}, error)) << error;
  const std::string config = ks::test::read_text(dir / "config.yaml");
  const std::string preferences = ks::test::read_text(dir / "preferences.yaml");
  struct Case {
    const char* what;
    std::string config, preferences;
  } cases[] = {
      {"the same configuration", config, preferences},
      {"a configuration it cannot read", std::string("\x7f" "ELF\x02\x01{[: ]]", 11), preferences},
      {"another output folder", config,
       rando_demo::replaceKey(preferences, "outputDir", "outputDir: " + rando_demo::yamlPath(dir / "other"))},
  };
  ks::test::ChildOptions options = rando_child::pausedAt(dir / "out/code/cos.xml.sfhd_partial", dir / "release");
  options.cwd = dir.path();
  options.home = dir / "home";
  bool held = false;
  std::vector<ks::test::ChildResult> second;
  std::string logBefore;
  std::vector<std::string> logAfter;
  options.on_out = {{rando_child::kPaused, [&](int) {
                       held = true;
                       logBefore = ks::test::read_log(dir / "Error Log.txt");
                       for (const Case& c : cases) {
                         ks::test::write_text(dir / "config.yaml", c.config);
                         ks::test::write_text(dir / "preferences.yaml", c.preferences);
                         second.push_back(run(dir.path()));
                         logAfter.push_back(ks::test::read_log(dir / "Error Log.txt"));
                       }
                       ks::test::write_text(dir / "config.yaml", config);
                       ks::test::write_text(dir / "preferences.yaml", preferences);
                       ks::test::write_text(dir / "release", "");
                     }}};
  const auto first = ks::test::run_child(ks::test::self_executable(), options);
  ASSERT_TRUE(held) << first.out << first.err;
  EXPECT_EQ(first.exit_code, 0) << first.out << first.err;
  EXPECT_NE(logBefore.find("Seed: FirstRunsLog\n"), std::string::npos) << logBefore;
  ASSERT_EQ(second.size(), std::size(cases));
  for (size_t i = 0; i < second.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(second[i].exit_code, kInputError) << second[i].out << second[i].err;
    const std::string refusal = "Another run of the randomizer is writing in the working folder ";
    EXPECT_NE(second[i].out.find(std::string(kFailure) + "\n" + refusal), std::string::npos) << second[i].out;
    EXPECT_NE(second[i].err.find(refusal), std::string::npos) << second[i].err;
    // Refused before it read anything: nothing of the configuration or the output folder.
    EXPECT_EQ(second[i].out.find("Reading config"), std::string::npos) << second[i].out;
    // The log is the first run's: the refused run wrote none of it (the first run's other
    // workers may add lines of their own meanwhile).
    EXPECT_EQ(logAfter[i].rfind(logBefore, 0), 0u) << logAfter[i];
    const std::string added = logAfter[i].substr(std::min(logBefore.size(), logAfter[i].size()));
    for (const char* line : {"Program opened ", "Another run", "Reading config", "Failed to initialize session"})
      EXPECT_EQ(added.find(line), std::string::npos) << added;
  }
  EXPECT_FALSE(fs::exists(dir / "other"));
  const std::string log = ks::test::read_log(dir / "Error Log.txt");
  EXPECT_EQ(log.rfind("Program opened ", 0), 0u) << log;
  EXPECT_EQ(log.find("Program opened "), log.rfind("Program opened ")) << log;
  EXPECT_NE(log.find("Seed: FirstRunsLog\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Another run"), std::string::npos) << log;
  EXPECT_EQ(log.find("Failed to initialize session"), std::string::npos) << log;
  // The run names itself in its log and in the copy's record.
  const size_t named = log.find("\nRun ");
  ASSERT_NE(named, std::string::npos) << log;
  const std::string token = log.substr(named + 5, log.find('\n', named + 1) - named - 5);
  EXPECT_EQ(token.size(), 32u) << log;
  EXPECT_EQ(ks::test::read_text(dir / "out/.sfhd_copy_record").rfind("sfhd_rando copy record 4\nrun " + token +
                                                                     "\nseed FirstRunsLog\n", 0),
            0u);
  // A run that fails once it holds the working folder writes its log.
  ks::test::write_text(dir / "data/game_data.yaml", "not: [the game's names\n");
  const auto broken = run(dir.path());
  EXPECT_EQ(broken.exit_code, kInputError) << broken.out;
  EXPECT_EQ(ks::test::read_log(dir / "Error Log.txt").find("Seed: FirstRunsLog"), std::string::npos);
}

// The token the launcher gives names the run in its log and in the copy's record; a malformed
// one is refused before anything is read or written.
TEST(RandoProgram, TheRunTokenGivenNamesTheRunInItsLogAndItsCopy) {
  ks::test::TempDir dir;
  std::string error;
  ASSERT_TRUE(rando_demo::writeDemo(dir.path(), error)) << error;
  ASSERT_TRUE(rando_demo::configure(dir.path(), dir / "out", {"seed: Named Seed"}, error)) << error;
  ks::test::ChildOptions options;
  options.cwd = dir.path();
  options.home = dir / "home";
  ks::test::write_text(dir / "Error Log.txt", "an earlier run's log\n");
  for (const char* token : {"", "ab-c", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdefX"}) {
    SCOPED_TRACE(token);
    options.args = {"--run-token", token};
    const auto refused = ks::test::run_child(TSFHDR_RANDO, options);
    EXPECT_EQ(refused.exit_code, kInputError) << refused.out;
    EXPECT_NE(refused.out.find("The argument --run-token needs a token of at most 64 letters and digits"),
              std::string::npos)
        << refused.out;
    EXPECT_EQ(ks::test::read_text(dir / "Error Log.txt"), "an earlier run's log\n");
    EXPECT_EQ(refused.out.find("Reading config"), std::string::npos) << refused.out;
    EXPECT_TRUE(fs::is_empty(dir / "out"));
  }
  options.args = {"--run-token", "Kestrel0123"};
  const auto made = ks::test::run_child(TSFHDR_RANDO, options);
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  EXPECT_NE(ks::test::read_log(dir / "Error Log.txt").find("\nRun Kestrel0123\n"), std::string::npos);
  EXPECT_EQ(ks::test::read_text(dir / "out/.sfhd_copy_record")
                .rfind("sfhd_rando copy record 4\nrun Kestrel0123\nseed Named Seed\n", 0),
            0u);
}

// A file where a folder of the run belongs is named, with the status of an input that cannot
// be used, never met as an unexpected error.
TEST(RandoProgram, AFileWhereAFolderBelongsIsNamed) {
  {
    ks::test::TempDir dir;
    ks::test::write_text(dir / "logs", "a file where the folder belongs");
    const auto result = run(dir.path());
    EXPECT_EQ(result.exit_code, kInputError);
    EXPECT_EQ(result.signal, 0);
    EXPECT_NE(result.out.find(std::string(kFailure) + "\nThe logs folder ./logs is a file, not a folder"), std::string::npos)
        << result.out;
    EXPECT_EQ(ks::test::read_log(dir / "Error Log.txt").find("Unexpected error: "), std::string::npos);
  }
  ks::test::TempDir dir;
  std::string error;
  ASSERT_TRUE(rando_demo::writeDemo(dir.path(), error)) << error;
  ASSERT_TRUE(rando_demo::configure(dir.path(), dir / "out", {}, error)) << error;
  for (const char* output : {"out", "parent/out"}) {
    SCOPED_TRACE(output);
    fs::remove_all(dir / "out");
    fs::remove_all(dir / "parent");
    ks::test::write_text(dir / (std::string(output) == "out" ? "out" : "parent"), "a file");
    std::string p = ks::test::read_text(dir / "preferences.yaml");
    p = rando_demo::replaceKey(p, "outputDir", "outputDir: " + rando_demo::yamlPath(dir / output));
    ks::test::write_text(dir / "preferences.yaml", p);
    const auto result = run(dir.path());
    EXPECT_EQ(result.exit_code, kInputError) << result.out;
    // Named in the system's own spelling, as the run resolves it.
    const auto name = (dir / output).make_preferred().u8string();
    EXPECT_NE(result.out.find(std::string(kFailure) + "\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(std::string(name.begin(), name.end())), std::string::npos) << result.out;
    EXPECT_EQ(ks::test::read_log(dir / "Error Log.txt").find("Unexpected error: "), std::string::npos);
  }
}
}  // namespace
