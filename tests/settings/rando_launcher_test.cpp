// The randomizer launcher: world text, spoiler-log lookups, the configuration writer's forms,
// and whole generations run against a stand-in randomizer program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <thread>
#ifdef _WIN32
#include "support/posix_env_win32.h"
#else
#include <sys/resource.h>
#endif

#include "core/paths.h"
#include "platform/env.h"
#include "platform/file_replace.h"
#include "platform/utf8_path.h"
#include "settings/rando_game.h"
#include "settings/menu_state.h"
#include "settings/rando_launcher.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;
namespace rando = ks::rando;
using ks::test::read_text;
using ks::test::write_text;

constexpr const char* kGameData =
    "vocabulary:\n  items:\n    0x38: Progressive Sword\n    0x3B: Item 3B\n    0x6E: Item 6E\n"
    "    0x72: Item 72\n    0xB2: Item B2\n    0x78: Item 78\n    0xAA: Sword Technique\n"
    "default_excluded_locations:\n  - Gamma\n  - Alpha\n  - Beta\n";

TEST(RandoWorld, ParseTable) {
  struct Case {
    const char* text;
    std::string seed;
    rando::Options options;
  } cases[] = {
      {"seed=abc\r\nx=1\r\n", "abc\r", {{"x", "1\r"}}},
      {"a=b=c\n=v\nnoequals\n", "", {{"a", "b=c"}, {"", "v"}}},
      {"seed=1\nseed=2\nk=a\nk=b", "2", {{"k", "b"}}},
      {"", "", {}},
  };
  for (const auto& c : cases) {
    const auto w = rando::parse_world(c.text);
    EXPECT_EQ(w.seed, c.seed) << c.text;
    EXPECT_EQ(w.options, c.options) << c.text;
  }
  EXPECT_EQ(rando::format_world({"s", {{"b", "2"}, {"a", "1"}}}), "seed=s\na=1\nb=2\n");
}

TEST(RandoWorld, YamlLineValueTable) {
  struct Case {
    const char* text;
    const char* key;
    const char* value;
  } cases[] = {
      {"seed: X\n", "seed", "X"},         {"a: 1\nseed: Y\r\nz: 2", "seed", "Y"}, {"Seed: X\n", "seed", ""},
      {"xseed: no\n", "seed", ""},        {"a: 1\nseed: last", "seed", "last"},  {"seed: ", "seed", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(rando::yaml_line_value(c.text, c.key), c.value) << c.text;
}

// A log's seed is the value of its YAML scalar, as the randomizer's writer quotes it.
TEST(RandoWorld, ALogsSeedIsItsValueNotItsQuotedText) {
  struct Case {
    const char* text;
    const char* seed;
  } cases[] = {
      {"seed: Plain Seed\n", "Plain Seed"},
      {"a: 1\nseed: \"Kestrel: one\"\r\n", "Kestrel: one"},
      {"seed: \"say \\\"hi\\\" \\\\ x\"\n", "say \"hi\" \\ x"},
      {"seed: 'it''s'\n", "it's"},
      {"seed: \"- x\"\n", "- x"},
      {"seed: null\n", "null"},
      {"seed: [a, b]\n", ""},
      {"seed: \"open\n", ""},
      {"no seed\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(rando::log_seed(c.text), c.seed) << c.text;
}

TEST(RandoWorld, NewestSpoilerLogWins) {
  ks::test::TempDir dir;
  rando::set_dirs_for_test(dir.path(), dir / "install");
  const auto logs = dir / "logs";
  const auto now = fs::file_time_type::clock::now();
  write_text(logs / "1 Spoiler Log.txt", "seed: one\n");
  write_text(logs / "2 Spoiler Log.txt", "seed: two\n");
  write_text(logs / "3 Non-Spoiler Log.txt", "seed: three\n");
  write_text(logs / "notes.txt", "seed: four\n");
  fs::last_write_time(logs / "1 Spoiler Log.txt", now - std::chrono::hours(3));
  fs::last_write_time(logs / "2 Spoiler Log.txt", now - std::chrono::hours(2));
  fs::last_write_time(logs / "3 Non-Spoiler Log.txt", now - std::chrono::hours(1));
  EXPECT_EQ(rando::latest_spoiler_log(), logs / "2 Spoiler Log.txt");
  EXPECT_EQ(rando::latest_seed(), "two");
  EXPECT_TRUE(rando::has_spoiler_log());
  fs::remove(logs / "1 Spoiler Log.txt");
  fs::remove(logs / "2 Spoiler Log.txt");
  EXPECT_FALSE(rando::has_spoiler_log());  // a non-spoiler log does not count
  fs::remove_all(logs);
  EXPECT_TRUE(rando::latest_spoiler_log().empty());
  EXPECT_EQ(rando::latest_seed(), "");
  rando::set_dirs_for_test({}, {});
}

// A copy is played only when the randomizer completed it: not while its commit record is
// there, not without the record of the whole copy (unless KS_RANDO_GAME names it), and the
// refusal is told as a missing copy is: nothing to play, the game runs without randomization.
TEST(RandoWorld, ACopyWithACommitRecordOrNeverCompletedIsNotPlayed) {
  ks::test::TempDir dir;
  rando::set_dirs_for_test(dir.path(), dir / "install");
  const fs::path game = dir / "game";
  write_text(game / "code/ostra.rpx", "x");
  {
    std::lock_guard lock(ks::settings::mutex());
    ks::settings::live().randomizer.enabled = true;
  }
  EXPECT_NE(rando::randomized_copy_problem(game).find(
                " has no copy record (an unfinished run, or one made by an earlier randomizer); generate a seed again."),
            std::string::npos);
  EXPECT_TRUE(rando::randomized_game_dir().empty());
  EXPECT_EQ(rando::randomized_copy_notice(), rando::randomized_copy_problem(game));
  write_text(game / ".sfhd_copy_record", "sfhd_rando copy record 1\nend\n");
  EXPECT_EQ(rando::randomized_copy_problem(game), "");
  EXPECT_EQ(rando::randomized_game_dir(), game);
  EXPECT_EQ(rando::randomized_copy_notice(), "");
  write_text(game / ".sfhd_commit", "sfhd_rando commit record 1\nmoving\nend\n");
  EXPECT_NE(rando::randomized_copy_problem(game).find("left half written"), std::string::npos);
  EXPECT_NE(rando::randomized_copy_problem(game, true).find("left half written"), std::string::npos);
  EXPECT_TRUE(rando::randomized_game_dir().empty());
  EXPECT_NE(rando::randomized_copy_notice().find("Playing the game without randomization."), std::string::npos);
  // A folder KS_RANDO_GAME names needs no record of its own, only no unfinished commit.
  fs::remove(game / ".sfhd_commit");
  fs::remove(game / ".sfhd_copy_record");
  EXPECT_EQ(rando::randomized_copy_problem(game, true), "");
  {
    std::lock_guard lock(ks::settings::mutex());
    ks::settings::live().randomizer.enabled = false;
  }
  EXPECT_TRUE(rando::randomized_game_dir().empty());
  EXPECT_EQ(rando::randomized_copy_notice(), "");
  rando::set_dirs_for_test({}, {});
}

// The seed a start names for the copy it plays is that copy's: a copy whose record names no run
// (KS_RANDO_GAME naming one without a record, as scripts/run.sh starts the sample, or an earlier
// randomizer's) names none, never the last seed the launcher made (world.txt, the newest log).
TEST(RandoWorld, ACopyWhoseRunCannotBeToldNamesNoSeed) {
  ks::test::TempDir dir;
  const fs::path work = dir / "work";
  rando::set_dirs_for_test(work, dir / "install");
  write_text(work / "world.txt", "seed=Last\nitem_pool=plentiful\n");
  write_text(work / "logs/Last Spoiler Log.txt", "seed: Last\n");
  constexpr const char* kOldRecord = "sfhd_rando copy record 1\nend\n";
  struct Row {
    const char* name;
    fs::path copy;
    bool named;          // by KS_RANDO_GAME, else by randomizer.enabled
    const char* record;  // none: no record
    std::string seed;    // named for the copy played
    std::string world;
  } rows[] = {
      {"named, no record", dir / "sample" / "copy", true, nullptr, "", "seed=\n"},
      {"named, an earlier randomizer's record", dir / "old copy", true, kOldRecord, "", "seed=\n"},
      {"enabled, an earlier randomizer's record", work / "game", false, kOldRecord, "", "seed=\n"},
      {"named, a record naming its run", dir / "made copy", true,
       "sfhd_rando copy record 4\nrun 0a1b\nseed Made\nend\n", "Made", "seed=Made\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write_text(row.copy / "code/ostra.rpx", "x");
    if (row.record) write_text(row.copy / ".sfhd_copy_record", row.record);
    if (row.named) setenv("KS_RANDO_GAME", ks::platform::path_utf8(row.copy).c_str(), 1);
    {
      std::lock_guard lock(ks::settings::mutex());
      ks::settings::live().randomizer.enabled = !row.named;
    }
    testing::internal::CaptureStderr();
    rando::load_world();
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("KS_RANDO_GAME");
    EXPECT_TRUE(rando::playing_randomized());
    EXPECT_EQ(rando::playing_seed(), row.seed);
    EXPECT_EQ(rando::status().seed, row.seed);
    EXPECT_EQ(rando::world_text(), row.world);
    const std::string copy = ks::platform::path_utf8(row.copy);
    const std::string line = row.seed.empty()
                                 ? "randomizer: playing the copy in " + copy + ", whose seed cannot be told\n"
                                 : "randomizer: playing seed " + row.seed + " from " + copy + "\n";
    EXPECT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(err.find("Last"), std::string::npos) << err;
    fs::remove_all(row.copy);
  }
  {
    std::lock_guard lock(ks::settings::mutex());
    ks::settings::live().randomizer.enabled = false;
  }
  rando::set_world_text({});
  rando::set_dirs_for_test({}, {});
}

TEST(RandoConfig, ScalarForms) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", "\"\""},
      {"C:/Games/Dump", "\"C:/Games/Dump\""},
      {"dump", "dump"},
      {"true", "true"},
      {"Own Dungeon", "Own Dungeon"},
      {" lead", "\" lead\""},
      {"a\"b", "\"a\\\"b\""},
      // A reader would turn these into something else unless quoted and escaped.
      {"C:\\temp", "\"C:\\\\temp\""},
      {"back\\slash", "back\\slash"},
      {"- x", "\"- x\""},
      {"-x", "-x"},
      {"~", "\"~\""},
      {"null", "\"null\""},
      {"? q", "\"? q\""},
      {"x\ty", "\"x\\ty\""},
  };
  for (const auto& c : cases) EXPECT_EQ(rando::yaml_scalar(c.in), c.out) << c.in;
  EXPECT_EQ(rando::yaml_path(fs::path("C:\\Games\\Dump")), "C:/Games/Dump");
}

TEST(RandoConfig, FillTemplateReplacesFirstColumnLinesAndAppendsTheRest) {
  const std::string t = "a: 1\nb: 2\n  c: 3\nlist:\n  - x\n";
  EXPECT_EQ(rando::fill_template(t, {{"a", "9"}, {"c", "7"}, {"x", "y"}}),
            "a: 9\nb: 2\n  c: 3\nlist:\n  - x\nc: 7\nx: y\n");
  EXPECT_EQ(rando::fill_template("k: v", {{"k", "w"}}), "k: w");
}

TEST(RandoConfig, WriterSplitsPreferencesAndWritesDefaults) {
  ks::test::TempDir dir;
  write_text(dir / "data/game_data.yaml", kGameData);
  std::string failure;
  ASSERT_TRUE(rando::write_inputs_to(dir.path(), fs::path("C:\\Games\\Dump"), fs::path("dump"), "",
                                     {{"pig_color", "Black"}, {"custom_player_model", "X"}, {"x", "a\"b"}}, failure))
      << failure;
  const std::string prefs = read_text(dir / "preferences.yaml");
  const std::string config = read_text(dir / "config.yaml");
  EXPECT_EQ(prefs.rfind("pig_color: Black\n", 0), 0u);
  EXPECT_EQ(config.find("pig_color"), std::string::npos);
  EXPECT_NE(prefs.find("gameBaseDir: \"C:/Games/Dump\"\noutputDir: dump\nplandomizerFile: \"\"\n"), std::string::npos);
  EXPECT_NE(prefs.find("custom_player_model: Pell\n"), std::string::npos);
  EXPECT_NE(config.find("seed: Kestrel\n"), std::string::npos);
  EXPECT_NE(config.find("program_version: cb7b1c9\n"), std::string::npos);
  EXPECT_NE(config.find("starting_gear:\n  - Progressive Sword\n  - Item 3B\n"), std::string::npos);
  EXPECT_NE(config.find("excluded_locations:\n  - Alpha\n  - Beta\n  - Gamma\n"), std::string::npos);
  // Keys the template does not hold come last, quoted where needed.
  EXPECT_NE(config.find("  - Gamma\ncustom_player_model: X\nx: \"a\\\"b\"\n"), std::string::npos);

  // Swordless leaves the two sword items out of the starting gear.
  ASSERT_TRUE(rando::write_inputs_to(dir.path(), "g", "o", "s", {{"remove_swords", "true"}}, failure));
  EXPECT_EQ(read_text(dir / "config.yaml").find("Progressive Sword"), std::string::npos);
}

TEST(RandoConfig, MissingGameDataNamesFileAndKey) {
  ks::test::TempDir dir;
  std::string failure;
  EXPECT_FALSE(rando::write_inputs_to(dir.path(), "g", "o", "s", {}, failure));
  EXPECT_NE(failure.find("game_data.yaml"), std::string::npos) << failure;
  EXPECT_FALSE(fs::exists(dir / "config.yaml"));
  write_text(dir / "data/game_data.yaml", "vocabulary:\n  items:\n    0x38: Sword\n");
  EXPECT_FALSE(rando::write_inputs_to(dir.path(), "g", "o", "s", {}, failure));
  EXPECT_NE(failure.find("\"vocabulary.items\""), std::string::npos) << failure;
  EXPECT_NE(failure.find("0x3B"), std::string::npos) << failure;
}

// A work folder and an installed randomizer whose program is the stand-in, run by steps.
class Generation : public ::testing::Test {
 protected:
  ks::test::TempDir dir;
  fs::path work, install;

  void SetUp() override {
    work = dir / "work";
    install = dir / "install";
    rando::set_dirs_for_test(work, install);
    write_text(install / "data/logic/world.yaml", "world: 1\n");
    write_text(install / "data/game_data.yaml", kGameData);
    rando::set_status(false, false, "");
    std::lock_guard lock(ks::settings::mutex());
    ks::settings::live().paths.game = "dump";
  }
  void TearDown() override { rando::set_dirs_for_test({}, {}); }

  fs::path program() const {
#ifdef _WIN32
    return install / "sfhd_rando.exe";
#else
    return install / "sfhd_rando";
#endif
  }
  void set_game(const fs::path& game) {
    std::lock_guard lock(ks::settings::mutex());
    ks::settings::live().paths.game = ks::platform::path_utf8(game);
  }
  // The program as the installed randomizer.
  void install_program(const fs::path& source) {
    fs::remove(program());
    fs::copy_file(source, program());
    fs::permissions(program(), fs::perms::owner_all);
  }
  // The real randomizer installed as the launcher runs it, with the data of the project's
  // miniature game, whose dump the settings name; the folder of that game.
  fs::path install_real_randomizer() {
    const fs::path demo = dir / "demo";
    ks::test::ChildOptions o;
    o.args = {demo.string()};
    o.timeout_seconds = 300;
    const auto made = ks::test::run_child(KS_RANDO_DEMO_DATA, o);
    EXPECT_EQ(made.exit_code, 0) << made.err;
    fs::remove_all(install / "data");
    fs::copy(demo / "data", install / "data", fs::copy_options::recursive);
    install_program(KS_SFHD_RANDO);
    set_game(demo / "dump");
    return demo;
  }
  // The launcher's record of a whole data copy, for a copy a test writes by hand: each file
  // below data/ and its size.
  void record_data_copy() {
    std::string record;
    for (const auto& e : fs::recursive_directory_iterator(work / "data"))
      if (e.is_regular_file() && e.path().filename() != ".kestrel_data_copy")
        record += std::to_string(e.file_size()) + " " +
                  ks::platform::path_utf8(fs::relative(e.path(), work / "data").generic_u8string()) + "\n";
    write_text(work / "data/.kestrel_data_copy", record);
  }
  // What the randomizer left to read when a run did not go as a test expects.
  std::string randomizer_logs() const { return read_text(work / "generator.log") + read_text(work / "Error Log.txt"); }
  // The run a copy's record names.
  static std::string token_of(const std::string& record) {
    const std::size_t at = record.find("\nrun ") + 5;
    return record.substr(at, record.find('\n', at) - at);
  }
  // The spoiler log in the work folder's logs whose head names the run; none when no log does.
  fs::path log_of_run(const std::string& token) const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(work / "logs", ec)) {
      const std::string name = ks::platform::path_utf8(e.path().filename());
      if (name.ends_with(" Spoiler Log.txt") && name.find("Non-Spoiler") == std::string::npos &&
          read_text(e.path()).find("\n# Run " + token + "\n") != std::string::npos)
        return e.path();
    }
    return {};
  }
  static std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      names.insert(ks::platform::path_utf8(it->path().filename()));
    return names;
  }

  // The stand-in as the installed randomizer, to run these steps (see rando_stand_in.cpp).
  void steps(const std::string& text) {
    if (!fs::exists(program())) {
      fs::copy_file(KS_RANDO_STAND_IN, program());
      fs::permissions(program(), fs::perms::owner_all);
    }
    write_text(install / "steps", text);
  }

  // Polls the status as the tab does, until the run ends; the texts seen, in order.
  // Each (text, file) pair: when the status shows the text, the file is made for the script.
  std::vector<std::string> wait_end(const std::vector<std::pair<std::string, std::string>>& releases = {}) {
    std::vector<std::string> seen;
    const bool ended = ks::test::eventually([&] {
      const rando::Status st = rando::status();
      if (seen.empty() || seen.back() != st.text) seen.push_back(st.text);
      for (const auto& [text, file] : releases)
        if (st.text == text) write_text(work / file, "");
      return !st.running;
    });
    if (!ended) ADD_FAILURE() << "the run did not end; its status: " << seen.back();
    return seen;
  }
};

constexpr const char* kWaitForGo = "wait go\n";
// The head of every run's error log: its banner, then the settings.
const std::string kBanner =
    "Program opened Mon, Dec 28, 2026, 08:14:10 AM\nStarfold HD Randomizer Version cb7b1c9\n\nSeed: new\n"
    "Selected options:\n\tProgress Dungeons, Starting HC, \n\n";
constexpr const char* kWriteModule = "module\n";

TEST_F(Generation, SucceedsWithTheModuleAndStatusZero) {
  steps(std::string("say Working on it\n") + kWaitForGo + "raw abc\\r\\n\\r\\n\n" + "wait go2\n" + kWriteModule +
        "exit 0\n");
  rando::start_generation("abc", {});
  const auto seen = wait_end({{"Working on it", "go"}, {"abc", "go2"}});
  EXPECT_NE(std::find(seen.begin(), seen.end(), "abc"), seen.end());
  EXPECT_EQ(seen.back(), "Seed ready. Restart Kestrel to play it.");
  EXPECT_NE(std::find(seen.begin(), seen.end(), "Working on it"), seen.end());
  const rando::Status st = rando::status();
  EXPECT_TRUE(st.succeeded);
  EXPECT_EQ(st.seed, "abc");
  EXPECT_EQ(read_text(work / "world.txt"), "seed=abc\n");
  EXPECT_NE(read_text(work / "config.yaml").find("seed: abc\n"), std::string::npos);
  EXPECT_NE(read_text(work / "preferences.yaml").find("gameBaseDir: dump\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(work / "data/logic/world.yaml"));
}

TEST_F(Generation, ASecondRequestChangesNothing) {
  steps(std::string("say Busy\n") + kWaitForGo + kWriteModule);
  rando::start_generation("one", {});
  ks::test::eventually([] { return rando::status().text == "Busy"; });
  rando::start_generation("two", {{"x", "1"}});
  EXPECT_EQ(rando::status().text, "Busy");
  write_text(work / "go", "");
  wait_end();
  EXPECT_EQ(read_text(work / "world.txt"), "seed=one\n");
}

TEST_F(Generation, EmptySeedUsesTheDefault) {
  steps(kWriteModule);
  rando::start_generation("", {{"k", "v"}});
  wait_end();
  EXPECT_EQ(read_text(work / "world.txt"), "seed=Kestrel\nk=v\n");
  EXPECT_NE(read_text(work / "config.yaml").find("seed: Kestrel\n"), std::string::npos);
}

// Text for a step's line: line ends as the stand-in reads them.
std::string as_step(const std::string& text) {
  std::string out;
  for (const char c : text) out += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
  return out;
}

// How a kill ends the randomizer as the launcher tells it. Windows has no signals; a kill there
// is an end with the status the killer gave.
#ifdef _WIN32
const std::string kKilled = "the randomizer ended with status 9";
#else
const std::string kKilled = "the randomizer was ended by signal 9";
#endif

TEST_F(Generation, FailuresKeepTheRecordedWorld) {
  struct Case {
    std::string body;
    std::string error_log;  // there before the run: an earlier run's
    std::string status;
    std::string world = "seed=old\n";
  } cases[] = {
      // The failure text fails the run even when its copy is whole; the copy is the run's own,
      // so world.txt follows it.
      {std::string(kWriteModule) + "say An error has occured\n", "", "Generation failed: see ", "seed=new\n"},
      // No module: the first line the run logged, after the banner and settings every run
      // writes first, without its time stamp.
      {"log " + as_step(kBanner + "[00:00:01.250] " + std::string(500, 'e') + "\n") + "\nsay no module\n", "",
       "Generation failed: the randomizer ended before it finished: " + std::string(240, 'e')},
      {"", "\r\n\r\n", "Generation failed: the randomizer ended before it finished (see "},
      // Killed with its commit open: no success.
      {"stage\nkill\n", "", "Generation failed: " + kKilled + " (see "},
      // A failed run's status, with a copy it left half moved in: the cause from the console.
      {"stage\nsay An error has occured! See the error log for details.\nsay Could not parse SARC of a.pack\nexit 2\n",
       "Program opened at some time\n", "Generation failed: Could not parse SARC of a.pack"},
      {"stage\nexit 1\n", "", "Generation failed: the randomizer ended with status 1 (see "},
      // A run killed before it logged anything: how it ended, never the log's banner; killed
      // after a line: that line, its control characters shown escaped.
      {"log " + as_step(kBanner) + "\nkill\n", "", "Generation failed: " + kKilled + " (see "},
      {"log " + as_step(kBanner + "[00:00:02.000] Cannot read \x1b[31mthe dump\r\n[00:00:03.000] later\n") + "\nkill\n",
       "", "Generation failed: " + kKilled + ": Cannot read \\x1B[31mthe dump"},
      {"log " + as_step(kBanner + "[00:00:02.000] Cannot read the dump\n") + "\nexit 2\n", "",
       "Generation failed: the randomizer ended with status 2: Cannot read the dump"},
      // Killed before it held its working folder, after a run that failed: the log is that
      // run's, and its line is never given as this run's reason.
      {"kill\n", "Run 0123abcd\n" + kBanner + "[00:00:02.000] Encountered RPXError::NOT_RPX\n",
       "Generation failed: " + kKilled + " (see "},
      {"kill\n", kBanner + "[00:00:02.000] Encountered RPXError::NOT_RPX\n",
       "Generation failed: " + kKilled + " (see "},
      // A randomizer that names no run in its log: a log it rewrote is its own.
      {"oldlog " + as_step(kBanner + "[00:00:02.000] Cannot read the dump\n") + "\nexit 2\n",
       "Program opened at some time\n", "Generation failed: the randomizer ended with status 2: Cannot read the dump"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    fs::remove_all(work / "game");
    write_text(work / "world.txt", "seed=old\n");
    fs::remove(work / "Error Log.txt");
    if (!c.error_log.empty()) write_text(work / "Error Log.txt", c.error_log);
    steps(c.body);
    testing::internal::CaptureStderr();
    rando::start_generation("new", {});
    wait_end();
    const std::string err = testing::internal::GetCapturedStderr();
    const rando::Status st = rando::status();
    EXPECT_FALSE(st.succeeded);
    EXPECT_EQ(st.text.substr(0, c.status.size()), c.status) << st.text;
    // The log gives the same reason as the tab.
    const std::string reason = c.status.substr(std::string("Generation failed: ").size());
    EXPECT_NE(err.find("E randomizer: generation failed: " + reason), std::string::npos) << err;
    if (c.error_log == "\r\n\r\n") {
      EXPECT_EQ(st.text, "Generation failed: the randomizer ended before it finished (see " +
                             (work / "generator.log").string() + ")");
    }
    EXPECT_EQ(st.text.find("Program opened"), std::string::npos) << st.text;
    EXPECT_EQ(st.text.find("later"), std::string::npos) << st.text;
    EXPECT_EQ(st.text.find("NOT_RPX"), std::string::npos) << st.text;
    EXPECT_EQ(read_text(work / "world.txt"), c.world);
  }
}

// Under Wine a killed run ends with status 0 (kill -9, taskkill /F) and the copy an earlier
// seed made still holds the module: only a run that completed its commit is made. After a
// finished run of SeedA, each run of SeedB below ends before it finished: the copy, world.txt
// and the seed shown stay SeedA's.
TEST_F(Generation, ARunThatEndedBeforeItFinishedIsNeverShownAsMade) {
  struct Case {
    const char* name;
    std::string body;
    bool copy_kept;  // the run wrote none of the copy's files
  } cases[] = {
      {"killed at once", "end 0\n", true},
      {"killed after writing its seed's logs", "file logs/2 Spoiler Log.txt seed: SeedB\\n\nend 0\n", true},
      {"killed with its commit open", "file game/.sfhd_commit moving\\n\n" + std::string(kWriteModule) + "end 0\n",
       false},
      {"ended on its own with status 0 before it finished", "say Randomizing...\nexit 0\n", true},
  };
  const std::string not_finished =
      "Generation failed: the randomizer ended before it finished (see " + (work / "generator.log").string() + ")";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work / "game");
    fs::remove_all(work / "logs");
    steps(std::string(kWriteModule) + "file game/code/ostra.rpx SeedA's copy\n");
    rando::start_generation("SeedA", {});
    wait_end();
    ASSERT_TRUE(rando::status().succeeded) << rando::status().text;
    ASSERT_EQ(read_text(work / "world.txt"), "seed=SeedA\n");
    const std::string seed_shown = rando::status().seed;
    const std::string record = read_text(work / "game/.sfhd_copy_record");

    steps(c.body);
    testing::internal::CaptureStderr();
    rando::start_generation("SeedB", {{"k", "v"}});
    wait_end();
    const std::string err = testing::internal::GetCapturedStderr();
    const rando::Status st = rando::status();
    EXPECT_FALSE(st.succeeded);
    EXPECT_EQ(st.text, not_finished);
    const std::string reason = not_finished.substr(std::string("Generation failed: ").size());
    EXPECT_NE(err.find("E randomizer: generation failed: " + reason), std::string::npos) << err;
    EXPECT_EQ(err.find("generated seed"), std::string::npos) << err;
    EXPECT_EQ(read_text(work / "world.txt"), "seed=SeedA\n");
    EXPECT_EQ(st.seed, seed_shown);
    if (c.copy_kept) {
      EXPECT_EQ(read_text(work / "game/code/ostra.rpx"), "SeedA's copy");
      EXPECT_EQ(read_text(work / "game/.sfhd_copy_record"), record);
    }
    // The next start shows the seed that was made, and its log, whatever logs came after.
    rando::load_world();
    EXPECT_EQ(rando::status().seed, "SeedA");
    EXPECT_EQ(rando::latest_spoiler_log("SeedA"), work / "logs/SeedA Spoiler Log.txt");
  }
  // Killed once its commit completed, the copy is the run's own: it was made.
  steps(std::string(kWriteModule) + "end 0\n");
  rando::start_generation("SeedC", {});
  wait_end();
  EXPECT_TRUE(rando::status().succeeded) << rando::status().text;
  EXPECT_EQ(read_text(work / "world.txt"), "seed=SeedC\n");
}

// The copy's record names the run that made it: a run is made when the copy is its own, however
// it ended, and world.txt, the seed shown and its spoiler log follow the copy, also when a later
// run's recovery finished or undid an earlier run's commit. After a finished SeedA, a run of
// SeedB, then (where given) one of SeedC.
TEST_F(Generation, TheCopysRecordNamesTheRunThatMadeIt) {
  struct Case {
    const char* name;
    std::string b, c;  // the runs' steps
    bool b_made, c_made;
    std::string seed;   // of the copy, shown after the last run and at the next start
    std::string world;  // world.txt after the last run
  } cases[] = {
      {"killed once its commit completed", std::string(kWriteModule) + "kill\n", "", true, false, "SeedB",
       "seed=SeedB\nk=v\n"},
      {"ended with status 0 once its commit completed", std::string(kWriteModule) + "end 0\n", "", true, false,
       "SeedB", "seed=SeedB\nk=v\n"},
      {"ended with status 0 before its commit, then a run whose recovery undid it", "stage\nend 0\n", "undo\nend 0\n",
       false, false, "SeedA", "seed=SeedA\n"},
      {"ended with status 0 once its commit was done, then a run whose recovery finished it", "stage\nend 0\n",
       "finish\nend 0\n", false, false, "SeedB", "seed=SeedB\nk=v\n"},
      {"as before, and the recovering run made its own", "stage\nend 0\n",
       std::string("finish\n") + kWriteModule + "end 0\n", false, true, "SeedC", "seed=SeedC\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work / "game");
    fs::remove_all(work / "logs");
    steps(kWriteModule);
    rando::start_generation("SeedA", {});
    wait_end();
    ASSERT_TRUE(rando::status().succeeded) << rando::status().text;

    steps(c.b);
    rando::start_generation("SeedB", {{"k", "v"}});
    wait_end();
    EXPECT_EQ(rando::status().succeeded, c.b_made) << rando::status().text;
    if (!c.c.empty()) {
      steps(c.c);
      rando::start_generation("SeedC", {});
      wait_end();
      EXPECT_EQ(rando::status().succeeded, c.c_made) << rando::status().text;
    }
    const bool made = c.c.empty() ? c.b_made : c.c_made;
    EXPECT_EQ(rando::status().text == "Seed ready. Restart Kestrel to play it.", made) << rando::status().text;
    EXPECT_EQ(read_text(work / "world.txt"), c.world);
    EXPECT_EQ(rando::status().seed, c.seed);
    EXPECT_NE(read_text(work / "game/.sfhd_copy_record").find("\nseed " + c.seed + "\n"), std::string::npos);
    rando::load_world();
    EXPECT_EQ(rando::status().seed, c.seed);
    EXPECT_EQ(rando::latest_spoiler_log(rando::status().seed), work / "logs" / (c.seed + " Spoiler Log.txt"));
  }
}

// The second Kestrel window of the next test: run as a child process, it generates in the
// folders the environment names and prints how its generation ended.
constexpr const char* kSecondWindowWork = "KS_TEST_SECOND_WINDOW_WORK";
constexpr const char* kSecondWindowInstall = "KS_TEST_SECOND_WINDOW_INSTALL";

TEST(RandoSecondWindow, GeneratesInTheFoldersItIsGiven) {
  const auto work = ks::platform::get_env(kSecondWindowWork);
  const auto install = ks::platform::get_env(kSecondWindowInstall);
  if (!work || !install)
    GTEST_SKIP() << "runs as a child of Generation.ASecondKestrelInTheWorkFolderIsRefusedAndTheFirstIsMade";
  rando::set_dirs_for_test(*work, *install);
  {
    std::lock_guard lock(ks::settings::mutex());
    ks::settings::live().paths.game = "dump";
  }
  rando::start_generation("Two", {{"x", "1"}});
  ks::test::eventually([] { return !rando::status().running; });
  const rando::Status st = rando::status();
  std::printf("status: %s\nsucceeded: %d\n", st.text.c_str(), int(st.succeeded));
  std::fflush(stdout);
  rando::set_dirs_for_test({}, {});
}

// Two windows of one user generate at once: the second, another process, is refused before it
// writes anything in the work folder, and the first is judged by its own run: made, with its seed.
TEST_F(Generation, ASecondKestrelInTheWorkFolderIsRefusedAndTheFirstIsMade) {
  steps(std::string("say Busy\n") + kWaitForGo + kWriteModule);
  rando::start_generation("One", {});
  ASSERT_TRUE(ks::test::eventually([] { return rando::status().text == "Busy"; })) << rando::status().text;
  const std::vector<std::string> names = {"config.yaml", "preferences.yaml", "generator.log", "run worlds.txt"};
  std::vector<std::string> before;
  for (const auto& name : names) before.push_back(read_text(work / name));

  ks::test::ChildOptions o;
  o.args = {"--gtest_filter=RandoSecondWindow.GeneratesInTheFoldersItIsGiven"};
  o.cwd = dir.path();
  o.env = {{kSecondWindowWork, work.string()}, {kSecondWindowInstall, install.string()}};
  const auto second = ks::test::run_child(ks::test::self_executable(), o);
  EXPECT_EQ(second.exit_code, 0) << second.out << second.err;
  EXPECT_NE(second.out.find("status: Generation failed: another Kestrel is generating a seed in " + work.string() +
                            "; this one changed nothing there\nsucceeded: 0\n"),
            std::string::npos)
      << second.out;
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(read_text(work / names[i]), before[i]) << names[i];

  write_text(work / "go", "");
  wait_end();
  const rando::Status st = rando::status();
  EXPECT_TRUE(st.succeeded) << st.text;
  EXPECT_EQ(st.text, "Seed ready. Restart Kestrel to play it.");
  EXPECT_EQ(st.seed, "One");
  EXPECT_EQ(read_text(work / "world.txt"), "seed=One\n");
}

// "Open spoiler log" opens the log of the copy on disk: after seed "Same" is made, a run of the
// same seed text with one more option, killed before its commit, wrote a newer log of that seed.
TEST_F(Generation, TheSpoilerLogOpenedIsTheOneOfTheCopyOnDisk) {
  steps(kWriteModule);
  rando::start_generation("Same", {});
  wait_end();
  ASSERT_TRUE(rando::status().succeeded) << rando::status().text;
  const fs::path made = work / "logs/Same Spoiler Log.txt";
  steps("spoiler Other\nkill\n");
  rando::start_generation("Same", {{"k", "v"}});
  wait_end();
  ASSERT_FALSE(rando::status().succeeded);
  const fs::path killed = work / "logs/Other Spoiler Log.txt";
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(made, now - std::chrono::hours(2));
  fs::last_write_time(killed, now - std::chrono::hours(1));
  ASSERT_EQ(rando::latest_spoiler_log("Same"), killed);  // the newest log of the seed is the killed run's
  EXPECT_EQ(rando::copy_spoiler_log(), made);

  // The launcher kept the copy's log: it is opened once the logs folder no more holds it.
  const std::string made_text = read_text(made);
  fs::remove(made);
  ASSERT_EQ(rando::copy_spoiler_log(), work / "copy spoiler log.txt");
  EXPECT_EQ(read_text(work / "copy spoiler log.txt"), made_text);
  // Without the copy's own log: none, never another run's.
  fs::remove(work / "copy spoiler log.txt");
  EXPECT_TRUE(rando::copy_spoiler_log().empty()) << rando::copy_spoiler_log();
  testing::internal::CaptureStderr();
  rando::open_spoiler_log();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("W randomizer: no spoiler log of the copy in " + (work / "game").string() +
                     ": no spoiler log in " + (work / "logs").string() + " names the run that made it"),
            std::string::npos)
      << err;
  // A log of a randomizer that names no run is not taken by the copy's seed: the seed alone does
  // not tell the world (another option gives the same seed another world).
  write_text(work / "logs/Older Spoiler Log.txt", "# Starfold HD Randomizer Version 1\nseed: Another\n");
  write_text(work / "logs/Old Spoiler Log.txt", "# Starfold HD Randomizer Version 1\nseed: Same\n");
  EXPECT_TRUE(rando::copy_spoiler_log().empty()) << rando::copy_spoiler_log();
  // No copy whose commit closed: none.
  write_text(work / "game/.sfhd_commit", "moving\n");
  EXPECT_TRUE(rando::copy_spoiler_log().empty()) << rando::copy_spoiler_log();
}

// A spoiler log that cannot be read (a link to /proc/self/mem, whose read fails with EIO) may be
// the copy's: "Open spoiler log" says the read failed, and the next generation, a run of the
// same world that would write that log's name again, is refused before the randomizer starts.
// Once the log reads again it is the one opened.
TEST_F(Generation, ASpoilerLogThatCannotBeReadIsSaidAndNoRunWritesOverIt) {
#ifdef _WIN32
  GTEST_SKIP() << "no file here whose read fails";
#else
  steps(kWriteModule);
  rando::start_generation("Same", {});
  wait_end();
  ASSERT_TRUE(rando::status().succeeded) << rando::status().text;
  const fs::path made = work / "logs/Same Spoiler Log.txt";
  const std::string made_text = read_text(made);
  fs::remove(made);
  fs::create_symlink("/proc/self/mem", made);
  fs::remove(work / "copy spoiler log.txt");  // as when keeping it failed after the run
  const std::string said = "couldn't read " + ks::platform::path_utf8(made) + ": Input/output error";
  std::string why;
  EXPECT_TRUE(rando::copy_spoiler_log(&why).empty());
  EXPECT_EQ(why, said);

  steps("spoiler Same\nexit 1\n");
  rando::start_generation("Same", {});
  wait_end();
  EXPECT_EQ(rando::status().text, "Generation failed: couldn't keep the spoiler log of the copy: " + said);
  EXPECT_TRUE(fs::is_symlink(made));
  EXPECT_FALSE(fs::exists(work / "copy spoiler log.txt"));

  fs::remove(made);
  write_text(made, made_text);
  EXPECT_EQ(rando::copy_spoiler_log(&why), made) << why;
#endif
}

// "Open spoiler log" with the real randomizer, which writes both logs before it checks the dump
// and names them by a hash of seed and settings. After seed Same is made, each rerun of Same
// below leaves the copy as it was, and the log opened is the copy's, byte for byte, though a
// newer log of the seed names the rerun; or it makes a copy without a spoiler log, and none is
// opened, with a line that says why; or (Kestrel closed while the randomizer cleaned up after its
// commit) the killed run's copy is on disk once a failed rerun of the same world, which wrote its
// log again under that name, finished its commit, and the log opened is the killed run's.
TEST_F(Generation, OpenSpoilerLogOpensALogOfTheWorldOnDiskOrNone) {
  const fs::path demo = install_real_randomizer();
  rando::start_generation("Same", {});
  wait_end();
  ASSERT_TRUE(rando::status().succeeded) << rando::status().text << "\n" << randomizer_logs();
  const std::string record = read_text(work / "game/.sfhd_copy_record");
  const fs::path made = rando::copy_spoiler_log();
  ASSERT_EQ(made.parent_path(), work / "logs");
  const std::string made_text = read_text(made);
  // The randomizer's head: an empty line (its date's own line break), then the run's line.
  ASSERT_NE(made_text.substr(0, 200).find("\n\n# Run " + token_of(record) + "\n"), std::string::npos)
      << made_text.substr(0, 200);
  const auto logs_made = names_in(work / "logs");
  const fs::path start = dir / "start";
  fs::copy(work, start, fs::copy_options::recursive);

  const rando::Options other = {{"instant_text_boxes", "false"}};
  struct Case {
    const char* name;
    rando::Options options;
    bool dump;            // the dump is there
    const char* kill_at;  // the randomizer is killed at this step of its commit
    bool made;
    bool rerun_log_left;  // a newer log of the seed, a later run's, is left
    bool then_fails = false;  // then a rerun of the same seed and options fails (the dump folder gone)
  } cases[] = {
      {"killed with another option after it wrote its logs", other, true, "write commit record", false, true},
      {"failed with another option (the dump folder gone): it leaves no log", other, false, nullptr, false, false},
      {"failed with the same options: the copy's log rewritten under its name", {}, false, nullptr, false, true},
      {"made with the spoiler log turned off", {{"do_not_generate_spoiler_log", "true"}}, true, nullptr, true, false},
      {"killed before it removed its run record, then a failed rerun", other, true, "remove run record", false, true,
       true},
      {"killed before it removed an old file, then a failed rerun", other, true, "remove old file", false, true, true},
      {"killed before it removed its commit record, then a failed rerun", other, true, "remove commit record", false,
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work);
    fs::copy(start, work, fs::copy_options::recursive);
    set_game(c.dump ? demo / "dump" : dir / "gone");
    if (c.kill_at) {
      install_program(KS_RANDO_KILLED_AT_STEP);
      write_text(install / "kill at", c.kill_at);
    } else {
      install_program(KS_SFHD_RANDO);
    }
    rando::start_generation("Same", c.options);
    wait_end();
    EXPECT_EQ(rando::status().succeeded, c.made) << rando::status().text << "\n" << randomizer_logs();
    std::string copy_record = record, copy_log = made_text;
    if (c.then_fails) {
      // The killed run's files are in place, its commit done: the copy is its own.
      copy_record = read_text(work / "game/.sfhd_copy_record");
      ASSERT_NE(copy_record, record);
      copy_log = read_text(log_of_run(token_of(copy_record)));
      ASSERT_FALSE(copy_log.empty()) << "no log names the killed run";
      set_game(dir / "gone");
      install_program(KS_SFHD_RANDO);
      rando::start_generation("Same", c.options);
      wait_end();
      EXPECT_FALSE(rando::status().succeeded) << rando::status().text;
    }
    const rando::Status st = rando::status();
    std::string why;
    const fs::path opened = rando::spoiler_log_path(&why);
    EXPECT_EQ(rando::copy_spoiler_log(), opened);
    if (!c.made) {
      EXPECT_EQ(read_text(work / "game/.sfhd_copy_record"), copy_record);
      // The newest log of the seed is a later run's; or the failed run took its logs away.
      if (c.rerun_log_left)
        EXPECT_NE(read_text(rando::latest_spoiler_log("Same")), copy_log);
      else
        EXPECT_EQ(names_in(work / "logs"), logs_made);
      EXPECT_FALSE(opened.empty()) << why;
      if (!opened.empty()) EXPECT_EQ(read_text(opened), copy_log) << opened;
      continue;
    }
    EXPECT_TRUE(opened.empty()) << opened;
    const std::string said = "seed Same was generated with do_not_generate_spoiler_log, so it has none";
    EXPECT_EQ(why, said);
    EXPECT_FALSE(fs::exists(work / "copy spoiler log.txt"));
    testing::internal::CaptureStderr();
    rando::open_spoiler_log();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("W randomizer: no spoiler log of the copy in " + ks::platform::path_utf8(work / "game") + ": " +
                       said),
              std::string::npos)
        << err;
  }
}

// The tab names a seed only while a copy of it is on disk, and a seed read from a log is its
// value: the real randomizer writes both logs before it checks the dump, and quotes a seed its
// YAML would read otherwise.
TEST_F(Generation, ASeedIsNamedOnlyWithItsCopyOnDiskAndAsItsValue) {
  const fs::path demo = install_real_randomizer();
  const std::string seed = "Kestrel: one";
  // A first generation that fails (a wrong dump folder), then a restart: no seed was made.
  set_game(dir / "gone");
  rando::start_generation(seed, {});
  wait_end();
  ASSERT_FALSE(rando::status().succeeded) << rando::status().text;
  EXPECT_TRUE(rando::latest_spoiler_log().empty()) << rando::latest_spoiler_log();
  rando::load_world();
  EXPECT_EQ(rando::status().seed, "");
  // A log of a world never made that an older randomizer left names no seed either.
  write_text(work / "logs/Left Spoiler Log.txt", "# Starfold HD Randomizer Version 1\nseed: Left\n");
  rando::load_world();
  EXPECT_EQ(rando::status().seed, "");
  fs::remove(work / "logs/Left Spoiler Log.txt");

  set_game(demo / "dump");
  rando::start_generation(seed, {});
  wait_end();
  ASSERT_TRUE(rando::status().succeeded) << rando::status().text << "\n" << randomizer_logs();
  EXPECT_EQ(rando::status().seed, seed);
  const fs::path log = rando::copy_spoiler_log();
  ASSERT_NE(read_text(log).find("\nseed: \"Kestrel: one\"\n"), std::string::npos) << log;
  EXPECT_EQ(rando::latest_seed(), seed);
  EXPECT_EQ(rando::latest_spoiler_log(seed), log);
  // A copy an earlier randomizer made, whose record names no run, with no world.txt: the seed is
  // the newest log's.
  write_text(work / "game/.sfhd_copy_record", "sfhd_rando copy record 1\nend\n");
  fs::remove(work / "world.txt");
  rando::load_world();
  EXPECT_EQ(rando::status().seed, seed);
}

// The cause shown is the failure's own: after the randomizer was killed during a generation (as
// Kestrel closed then leaves it), its line is never a note of what the run skipped, and the next
// run, which fails for a plain reason (the dump folder gone), shows that reason, never a note of
// its clean-up (an earlier run's commit finished or undone, the logs of a killed run removed).
TEST_F(Generation, TheCauseShownIsNeverANoteOfCleanUpOrOfASkippedEdit) {
  const fs::path demo = install_real_randomizer();
  rando::start_generation("Same", {});
  wait_end();
  ASSERT_TRUE(rando::status().succeeded) << rando::status().text << "\n" << randomizer_logs();
  // As the randomizer was given it, with '/' separators.
  const std::string gone = rando::yaml_path(dir / "gone");
  const rando::Options other = {{"instant_text_boxes", "false"}};
  for (const char* step : {"move new file in", "remove commit record"}) {
    SCOPED_TRACE(step);
    set_game(demo / "dump");
    install_program(KS_RANDO_KILLED_AT_STEP);
    write_text(install / "kill at", step);
    rando::start_generation("Same", other);
    wait_end();
    std::string text = rando::status().text;
    EXPECT_EQ(text.rfind("Generation failed: " + kKilled, 0), 0u) << text;
    EXPECT_EQ(text.find("Skipped"), std::string::npos) << text;
    ASSERT_NE(read_text(work / "Error Log.txt").find("Skipped an optional edit of "), std::string::npos)
        << "the killed run skipped no edit";

    set_game(dir / "gone");
    install_program(KS_SFHD_RANDO);
    rando::start_generation("Same", other);
    wait_end();
    const std::string console = read_text(work / "generator.log");
    ASSERT_NE(console.find("An earlier run was stopped"), std::string::npos) << console;
    text = rando::status().text;
    EXPECT_EQ(text, "Generation failed: Invalid base path: could not find code/content/meta folders at " + gone + "!")
        << console;
  }
}

// "Open spoiler log" where no program can open the log (no xdg-open on the search path, as on a
// Debian without xdg-utils) says so on screen and in the log, with the log's path; with one,
// the log's path is given to it.
TEST_F(Generation, OpenSpoilerLogWithNoProgramToOpenItSaysSo) {
#ifdef _WIN32
  GTEST_SKIP() << "the shell opens a text file with the program Windows has for it";
#else
  steps(kWriteModule);
  rando::start_generation("Same", {});
  wait_end();
  ASSERT_TRUE(rando::status().succeeded) << rando::status().text;
  const fs::path log = rando::copy_spoiler_log();
  ASSERT_FALSE(log.empty());
  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
  const std::string path = ks::platform::get_env("PATH").value_or("");
  setenv("PATH", bin.c_str(), 1);
  (void)ks::overlay::take_pending_notifications();
  testing::internal::CaptureStderr();
  rando::open_spoiler_log();
  const std::string err = testing::internal::GetCapturedStderr();
  const auto shown = ks::overlay::take_pending_notifications();
  const std::string said = "Couldn't open the spoiler log " + ks::platform::path_utf8(log) +
                           ": couldn't start xdg-open, the desktop's opener (it comes with the package xdg-utils)";
  EXPECT_NE(err.find("E randomizer: " + said), std::string::npos) << err;
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, said);
  EXPECT_GT(shown[0].duration_ms, 0);

  write_text(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.given\"\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  rando::open_spoiler_log();
  const bool opened = ks::test::eventually([&] { return !read_text(bin / "xdg-open.given").empty(); });
  setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(opened);
  EXPECT_EQ(read_text(bin / "xdg-open.given"), ks::platform::path_utf8(log));
  EXPECT_TRUE(ks::overlay::take_pending_notifications().empty());

  // An opener that starts and then fails (xdg-open's status 4: no program for a text file) is
  // said the same way, once it has ended.
  struct Row {
    int status;
    const char* why;
  } rows[] = {
      {4, "xdg-open, the desktop's opener, could not open it (status 4): the desktop may have no program set for "
          "this kind of file"},
      {9, "xdg-open, the desktop's opener, ended with status 9"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    write_text(bin / "xdg-open", "#!/bin/sh\nexit " + std::to_string(row.status) + "\n");
    setenv("PATH", bin.c_str(), 1);
    testing::internal::CaptureStderr();
    rando::open_spoiler_log();
    std::vector<ks::overlay::PendingNotification> late;
    ks::test::eventually([&] {
      for (auto& n : ks::overlay::take_pending_notifications()) late.push_back(std::move(n));
      return !late.empty();
    });
    const std::string late_err = testing::internal::GetCapturedStderr();
    setenv("PATH", path.c_str(), 1);
    const std::string late_said = "Couldn't open the spoiler log " + ks::platform::path_utf8(log) + ": " + row.why;
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].text, late_said);
    EXPECT_NE(late_err.find("E randomizer: " + late_said), std::string::npos) << late_err;
  }
#endif
}

// Writes past `limit` bytes fail, as on a full disk: a file-size limit, its signal ignored. On
// Windows, which has none, the writes of the file named `large` fail through the file hook.
class DiskFullPast {
 public:
  DiskFullPast(std::uintmax_t limit, const fs::path& large) {
#ifdef _WIN32
    (void)limit;
    large_name() = large.filename();
    ks::platform::set_file_fault_hook([](ks::platform::FileOp op, const fs::path& path) {
      return op == ks::platform::FileOp::write && path.filename() == large_name() ? 112 : 0;  // ERROR_DISK_FULL
    });
#else
    (void)large;
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    const rlimit small{rlim_t(limit), old_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
#endif
  }
  ~DiskFullPast() {
#ifdef _WIN32
    ks::platform::set_file_fault_hook(nullptr);
#else
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_handler_);
#endif
  }

 private:
#ifdef _WIN32
  static fs::path& large_name() {
    static fs::path name;
    return name;
  }
#else
  rlimit old_{};
  void (*old_handler_)(int) = SIG_DFL;
#endif
};

// A copy of the randomizer's data that stops part way (the disk full at its largest file) fails
// its generation and is never taken for the data: the next generation, with room, copies it
// again whole, and the real randomizer makes the seed from it.
TEST_F(Generation, ADataCopyStoppedPartWayIsMadeAgainWhole) {
  install_real_randomizer();
  // world.yaml the largest file, its logic after a long comment: a copy cut short in it holds
  // none of the logic.
  const fs::path world = install / "data/logic/world.yaml";
  std::string padding;
  while (padding.size() < 192 * 1024) padding += "# padding before the logic, so a copy cut short holds none of it\n";
  write_text(world, padding + read_text(world));
  std::vector<fs::path> files;
  std::uintmax_t others = 0;
  for (const auto& e : fs::recursive_directory_iterator(install / "data")) {
    if (!e.is_regular_file()) continue;
    files.push_back(fs::relative(e.path(), install / "data"));
    if (e.path() != world) others = std::max(others, e.file_size());
  }
  ASSERT_LT(others, fs::file_size(world));
  {
    const DiskFullPast full(others + 1, world);
    rando::start_generation("Full", {});
    wait_end();
  }
  const rando::Status stopped = rando::status();
  EXPECT_FALSE(stopped.succeeded);
  EXPECT_EQ(stopped.text.rfind("Couldn't copy the randomizer's data: ", 0), 0u) << stopped.text;

  rando::start_generation("Room", {});
  wait_end();
  const rando::Status st = rando::status();
  ASSERT_TRUE(st.succeeded) << st.text << "\n" << randomizer_logs();
  EXPECT_EQ(read_text(work / "world.txt"), "seed=Room\n");
  // The copy read back: every file of the installed data, byte for byte, and no other but the
  // record of the copy.
  std::size_t copied = 0;
  for (const auto& e : fs::recursive_directory_iterator(work / "data"))
    copied += e.is_regular_file() && e.path().filename() != ".kestrel_data_copy" ? 1 : 0;
  EXPECT_TRUE(fs::is_regular_file(work / "data/.kestrel_data_copy"));
  EXPECT_EQ(copied, files.size());
  for (const fs::path& file : files)
    EXPECT_EQ(read_text(work / "data" / file), read_text(install / "data" / file)) << file;
}

// A data folder that is not known whole is made again, however new its world file: one an
// earlier Kestrel stopped part way (no record of its copy), and a whole copy one of whose files
// was cut short since.
TEST_F(Generation, ADataFolderNotKnownWholeIsMadeAgain) {
  install_real_randomizer();
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(install / "data"))
    if (e.is_regular_file()) files.push_back(fs::relative(e.path(), install / "data"));
  const fs::path world = "logic/world.yaml";
  const fs::path cut = *std::find_if(files.begin(), files.end(), [&](const fs::path& f) { return f != world; });
  struct Case {
    const char* name;
    void (*damage)(const fs::path& data, const fs::path& world, const fs::path& cut);
  } cases[] = {
      {"an earlier copy stopped part way",
       [](const fs::path& data, const fs::path& world, const fs::path&) {
         const std::string text = read_text(data / world);
         fs::remove_all(data);
         write_text(data / world, text);
       }},
      {"a file of a whole copy cut short",
       [](const fs::path& data, const fs::path&, const fs::path& cut) { fs::resize_file(data / cut, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rando::start_generation("Whole", {});
    wait_end();
    ASSERT_TRUE(rando::status().succeeded) << rando::status().text << "\n" << randomizer_logs();
    c.damage(work / "data", world, cut);
    // Newer than the installed data, so its time alone would keep it.
    fs::last_write_time(work / "data" / world, fs::last_write_time(install / "data" / world) + std::chrono::hours(1));
    rando::start_generation("Again", {});
    wait_end();
    ASSERT_TRUE(rando::status().succeeded) << rando::status().text << "\n" << randomizer_logs();
    for (const fs::path& file : files) EXPECT_EQ(read_text(work / "data" / file), read_text(install / "data" / file)) << file;
  }
}

// A file the launcher reads that is there but cannot be read (here a folder at its name) is
// said at start-up, in the log and the status text, never taken as empty: the world text stays
// unknown, not the copy's seed without its options.
TEST_F(Generation, AFileThatCannotBeReadIsSaidNotTakenAsEmpty) {
  {
    std::lock_guard lock(ks::settings::mutex());
    ks::settings::live().randomizer.enabled = true;
  }
  struct Case {
    const char* unreadable;
    bool played;  // the copy is played (its record is a file)
    std::string said;
  } cases[] = {
      {"world.txt", true, "Couldn't tell the world played: couldn't read "},
      {"run worlds.txt", true, "Couldn't tell the world played: couldn't read "},
      {"game/.sfhd_copy_record", false, "Couldn't tell the last seed made: couldn't read "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unreadable);
    fs::remove_all(work);
    write_text(work / "game/code/ostra.rpx", "x\n");
    write_text(work / "game/.sfhd_copy_record", "sfhd_rando copy record 4\nrun 0123abcd\nseed Made\nend\n");
    write_text(work / "world.txt", "seed=Made\nk=v\n");
    write_text(work / "run worlds.txt", "fedc3210 seed=Made%0Ak=v%0A\n");
    const fs::path unreadable = (work / c.unreadable).make_preferred();
    fs::remove(unreadable);
    fs::create_directories(unreadable);
    rando::set_status(false, false, "");
    testing::internal::CaptureStderr();
    rando::load_world();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string said = c.said + ks::platform::path_utf8(unreadable) + ": it is not a regular file";
    EXPECT_EQ(rando::playing_randomized(), c.played);
    EXPECT_EQ(ks::rando::world_text(), "");
    EXPECT_EQ(rando::status().text, said);
    EXPECT_EQ(rando::status().seed, c.played ? "Made" : "");
    EXPECT_NE(err.find("E randomizer: " + said.substr(said.find(": ") + 2)), std::string::npos) << err;
  }
  {
    std::lock_guard lock(ks::settings::mutex());
    ks::settings::live().randomizer.enabled = false;
  }
  ks::rando::set_world_text({});
}

// A seed with a control character is refused where it is given, before anything is written;
// a copy's record whose seed holds one is damaged: its run is not made and world.txt keeps its
// lines.
TEST_F(Generation, ASeedWithAControlCharacterIsRefusedAndNeverMade) {
  struct Case {
    std::string seed;
    std::string record_seed;  // the record's seed field, as the record escapes it
    std::string problem;      // empty: the seed is taken
    bool made;
  } cases[] = {
      {"Seed\nevil=1\r\x1b[2J", "", "\\x0A", false},
      {"Seed\x7f", "", "\\x7F", false},
      {std::string("Se\0ed", 5), "", "\\x00", false},
      {"Tab\tSeed", "", "\\x09", false},
      {"Seed \xc2\x9b" "2J", "", "\\xC2\\x9B", false},
      {"Plain seed", "", "", true},
      {"\xc3\x9cnic\xc3\xb6" "de", "", "", true},
      {"Plain", "Seed%0Aevil=1%0D%1B[2J", "", false},
      {"Plain", "Seed%7F", "", false},
      {"Plain", "Seed%C2%9B2J", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed + " / " + c.record_seed);
    EXPECT_EQ(rando::seed_problem(c.seed).empty(), c.problem.empty()) << rando::seed_problem(c.seed);
    fs::remove_all(work / "game");
    fs::remove(work / "config.yaml");
    write_text(work / "world.txt", "seed=old\n");
    const std::string console = read_text(work / "generator.log");
    steps(std::string("module ") + c.record_seed + "\n");
    rando::start_generation(c.seed, {});
    wait_end();
    const rando::Status st = rando::status();
    EXPECT_EQ(st.succeeded, c.made) << st.text;
    EXPECT_EQ(read_text(work / "world.txt"), c.made ? "seed=" + c.seed + "\n" : "seed=old\n");
    if (!c.problem.empty()) {
      EXPECT_EQ(st.text, "Generation failed: the seed can't hold control characters (it has " + c.problem + ")");
      EXPECT_FALSE(fs::exists(work / "config.yaml"));
      EXPECT_EQ(read_text(work / "generator.log"), console);
    }
    if (!c.record_seed.empty()) {
      EXPECT_NE(st.seed.find("Seed"), 0u) << st.seed;
    }
  }
}

// Bytes that are not text: every line quoted from the console and the error log in the
// "generation failed" log line, the reason and the status texts shown, escaped.
TEST_F(Generation, EveryLineQuotedFromTheRandomizerIsEscaped) {
  const std::string nul("NUL\0here", 8);
  struct Case {
    std::string body;
    std::vector<std::string> logged;  // in the log line, escaped
  } cases[] = {
      {"say Working \x1b[2J\x07\nsay An error has occured! See the error log for details.\n"
       "say Cause \x1b]0;title\x07 here\nexit 0\n",
       {"Working \\x1B[2J\\x07", "Cause \\x1B]0;title\\x07 here"}},
      {"raw Progress 10%\\r\x1b[1A\\n\n" "log " + as_step(kBanner + "[00:00:02.000] Bad \x1b[31mdump\n" + nul + "\n") +
           "\nkill\n",
       {"Bad \\x1B[31mdump", "NUL\\x00here", "Progress 10%\\x0D\\x1B[1A"}},
      {"raw Lone \xc2\x9b" "2J and \xff byte\\r\\n\nexit 3\n", {"Lone \\xC2\\x9B2J and \\xFF byte"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    fs::remove(work / "Error Log.txt");
    steps(c.body);
    testing::internal::CaptureStderr();
    rando::start_generation("new", {});
    const auto seen = wait_end();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(rando::status().succeeded);
    const std::size_t at = err.find("E randomizer: generation failed: ");
    ASSERT_NE(at, std::string::npos) << err;
    const std::string line = err.substr(at);
    for (const std::string& text : c.logged) EXPECT_NE(line.find(text), std::string::npos) << text << "\n" << line;
    const auto raw = [](const std::string& text) {
      for (std::size_t i = 0; i < text.size(); ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        if ((u < 0x20 && u != '\n') || u == 0x7F || u == 0xFF) return true;
        if (u == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x9B) return true;
      }
      return false;
    };
    EXPECT_FALSE(raw(line)) << line;
    for (const std::string& text : seen) EXPECT_FALSE(raw(text) || text.find('\n') != std::string::npos) << text;
  }
}

TEST_F(Generation, CopyAndStartFailures) {
  fs::remove_all(install / "data");
  steps(kWriteModule);
  rando::start_generation("s", {});
  wait_end();
  EXPECT_EQ(rando::status().text.rfind("Couldn't copy the randomizer's data: ", 0), 0u) << rando::status().text;
  EXPECT_FALSE(fs::exists(work / "config.yaml"));

  write_text(work / "data/logic/world.yaml", "world: 1\n");
  write_text(work / "data/game_data.yaml", kGameData);
  record_data_copy();
  fs::remove(program());
  rando::start_generation("s", {});
  wait_end();
  EXPECT_EQ(rando::status().text, "Couldn't start the randomizer (" + program().string() + ")");
  EXPECT_TRUE(fs::exists(work / "config.yaml"));
}

TEST_F(Generation, AnUncreatableLogFailsTheRunWithTheSystemsMessage) {
  steps(kWriteModule);
  fs::create_directories(work / "generator.log");
  write_text(work / "world.txt", "seed=old\n");
  rando::start_generation("s", {});
  wait_end();
  const rando::Status st = rando::status();
  EXPECT_EQ(st.text.rfind("Generation failed: " + (work / "generator.log").string() + ": ", 0), 0u) << st.text;
  EXPECT_FALSE(fs::exists(work / "game/code/ostra.rpx"));
  EXPECT_EQ(read_text(work / "world.txt"), "seed=old\n");
}

// A file the runtime has open as the randomizer starts stays the runtime's: the randomizer
// holds none of its files, so the file can be replaced while the randomizer runs.
TEST_F(Generation, TheRandomizerHoldsNoneOfTheRuntimesFiles) {
  steps(std::string("say Started\n") + kWaitForGo + kWriteModule);
  const fs::path held = dir / "held.txt";
  write_text(held, "old");
  // A C library stream: on Windows its handle is inheritable.
  std::optional<std::ifstream> reader(std::in_place, held, std::ios::binary);
  ASSERT_TRUE(reader->is_open());
  rando::start_generation("s", {});
  ks::test::eventually([] { return rando::status().text == "Started"; });
  ASSERT_EQ(rando::status().text, "Started");
  reader.reset();
  write_text(dir / "new.txt", "new");
  EXPECT_EQ(ks::platform::replace_file(dir / "new.txt", held), 0);
  write_text(work / "go", "");
  wait_end();
  EXPECT_EQ(read_text(held), "new");
}

TEST_F(Generation, NewerInstalledDataRefreshesTheCopy) {
  steps(kWriteModule);
  const auto now = fs::file_time_type::clock::now();
  for (const bool newer : {false, true}) {
    write_text(work / "data/logic/world.yaml", "work copy\n");
    write_text(work / "data/game_data.yaml", kGameData);
    record_data_copy();
    fs::last_write_time(work / "data/logic/world.yaml", now - std::chrono::hours(1));
    fs::last_write_time(install / "data/logic/world.yaml", now - std::chrono::hours(newer ? 0 : 2));
    rando::start_generation("s", {});
    wait_end();
    EXPECT_EQ(read_text(work / "data/logic/world.yaml"), newer ? "world: 1\n" : "work copy\n");
  }
}

TEST_F(Generation, InstalledNeedsProgramAndWorld) {
  steps("");
  EXPECT_TRUE(rando::installed());
  fs::remove(install / "data/logic/world.yaml");
  EXPECT_FALSE(rando::installed());
}

// The whole path from the menu with the real randomizer: the launcher's default settings on
// the project's miniature game make a copy that the randomizer finished, and Kestrel then
// takes that copy as the game it plays.
TEST_F(Generation, TheRealRandomizerWithTheLaunchersDefaultsMakesTheCopyKestrelPlays) {
  const fs::path demo = install_real_randomizer();
  rando::start_generation("", {});
  wait_end();
  const rando::Status st = rando::status();
  ASSERT_TRUE(st.succeeded) << st.text << "\n" << randomizer_logs();
  EXPECT_EQ(st.text, "Seed ready. Restart Kestrel to play it.");
  EXPECT_EQ(st.seed, "Kestrel");
  EXPECT_EQ(read_text(work / "world.txt"), "seed=Kestrel\n");
  // The launcher's defaults reached the randomizer: its starting gear from the game data.
  EXPECT_NE(read_text(work / "config.yaml").find("starting_gear:\n  - Item 56\n"), std::string::npos);
  // A patched copy, with the record of a finished run.
  EXPECT_TRUE(fs::exists(work / "game/.sfhd_copy_record"));
  EXPECT_FALSE(fs::exists(work / "game/.sfhd_commit"));
  EXPECT_NE(read_text(work / "game/code/ostra.rpx"), read_text(demo / "dump/code/ostra.rpx"));
  {
    std::lock_guard lock(ks::settings::mutex());
    ks::settings::live().randomizer.enabled = true;
  }
  EXPECT_EQ(rando::randomized_copy_problem(work / "game"), "");
  EXPECT_EQ(rando::randomized_game_dir(), work / "game");
  // The log "Open spoiler log" opens is the one this run wrote: its head names the run.
  const fs::path spoiler = rando::copy_spoiler_log();
  EXPECT_EQ(spoiler.parent_path(), work / "logs");
  EXPECT_NE(read_text(spoiler).find("\nseed: Kestrel\n"), std::string::npos) << spoiler;
  rando::load_world();
  EXPECT_TRUE(rando::playing_randomized());
  EXPECT_EQ(ks::rando::world_text(), "seed=Kestrel\n");
  {
    std::lock_guard lock(ks::settings::mutex());
    ks::settings::live().randomizer.enabled = false;
  }
}

// Every regular file below the folder and its bytes, by relative path.
std::map<std::string, std::string> folder_bytes(const fs::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec))
    if (e.is_regular_file()) files[ks::platform::path_utf8(fs::relative(e.path(), folder))] = read_text(e.path());
  return files;
}

// Kestrel's start-up as far as the launcher meets it, for an in-process restart: the dump
// named by --game (or a folder the setup window stored) is the run's dump and its game folder,
// settings.ini is read again, a randomized copy then replaces the game folder, and the world is
// loaded. The folders of the process are put back at the end.
class KestrelStarts {
 public:
  KestrelStarts(const fs::path& dump, const fs::path& app_data, const fs::path& named_copy)
      : saved_(ks::paths()), dump_(dump), named_copy_(named_copy) {
    ks::paths().app_data = app_data;
    fs::create_directories(app_data);
    if (!named_copy.empty()) setenv("KS_RANDO_GAME", ks::platform::path_utf8(named_copy).c_str(), 1);
  }
  ~KestrelStarts() {
    ks::paths() = saved_;
    unsetenv("KS_RANDO_GAME");
    std::lock_guard lock(ks::settings::mutex());
    ks::settings::live() = ks::Settings{};
  }
  // "Restart now": the settings saved, then the new instance's start.
  void restart() {
    ks::settings::save();
    start();
  }
  void start() {
    ks::paths().game = ks::paths().dump = dump_;
    ks::settings::load_file(ks::settings::file_path());
    if (const fs::path copy = rando::randomized_game_dir(); !copy.empty()) ks::paths().game = copy;
    rando::load_world();
  }

 private:
  ks::Paths saved_;
  fs::path dump_, named_copy_;
};

// Seeds made from the menu with the real randomizer over restarts: each run is given the dump
// the user named, never the copy played (which the randomizer refuses as its output, or takes
// as a dump); a seed made while a copy is played goes into another folder, so every file of the
// copy the game reads stays as it began to the end of the run, and the restart plays the new
// seed; a seed typed with blanks at its ends reads back so after the restart and makes the same
// world again.
TEST_F(Generation, EverySeedIsMadeFromTheDumpAndNeverOverTheCopyPlayed) {
  const fs::path demo = install_real_randomizer();
  const fs::path named_copy = dir / "named copy";
  struct Case {
    const char* name;
    bool named_copy;  // KS_RANDO_GAME names a copy, as scripts/run.sh starts the sample
    std::vector<std::optional<std::string>> typed;  // the seed typed before each generation; none: as it reads back
    bool same_world;  // each generation makes the world of the one before
  } cases[] = {
      {"--game, three seeds", false, {"SeedOne", "SeedTwo", "SeedThree"}, false},
      {"KS_RANDO_GAME with --game", true, {"SeedOne", "SeedTwo"}, false},
      {"a seed typed with blanks at its ends", false, {"  Blank ends ", std::nullopt}, true},
  };
  const auto run_row = [&](const Case& c) {
    fs::remove_all(work);
    fs::remove_all(dir / "appdata");
    rando::load_world();  // a start with no copy
    if (c.named_copy) {
      // A copy made before, in a folder of its own.
      set_game(demo / "dump");
      rando::start_generation("Named", {});
      wait_end();
      ASSERT_TRUE(rando::status().succeeded) << rando::status().text << "\n" << randomizer_logs();
      fs::remove_all(named_copy);
      fs::copy(work / "game", named_copy, fs::copy_options::recursive);
      fs::remove_all(work / "game");
    }
    set_game({});  // --game stores no folder in the settings
    KestrelStarts kestrel(demo / "dump", dir / "appdata", c.named_copy ? named_copy : fs::path());
    kestrel.start();
    std::string made_seed, made_module;
    for (const std::optional<std::string>& typed : c.typed) {
      SCOPED_TRACE(typed.value_or("(as read back)"));
      std::string seed;
      {
        std::lock_guard lock(ks::settings::mutex());
        if (typed) ks::settings::live().randomizer.seed_text = *typed;
        seed = ks::settings::live().randomizer.seed_text;
      }
      // The seed the restart read back is the one typed.
      if (c.same_world && !made_module.empty()) {
        EXPECT_EQ(seed, made_seed);
      }
      const bool playing = rando::playing_randomized();
      const std::string played_seed = rando::playing_seed();
      const fs::path played = ks::paths().game;
      const auto played_bytes = folder_bytes(played);
      rando::start_generation(seed, {});
      wait_end();
      {
        std::lock_guard lock(ks::settings::mutex());
        ks::settings::live().randomizer.enabled = true;  // as the tab's Generate does
      }
      const rando::Status st = rando::status();
      ASSERT_TRUE(st.succeeded) << st.text << "\n" << randomizer_logs();
      EXPECT_NE(read_text(work / "preferences.yaml").find("gameBaseDir: " + rando::yaml_scalar(rando::yaml_path(demo / "dump")) + "\n"),
                std::string::npos)
          << read_text(work / "preferences.yaml");
      // The game played reads its own copy to the end; the tab names that copy's seed.
      EXPECT_EQ(folder_bytes(played), played_bytes) << played;
      EXPECT_EQ(rando::playing_randomized(), playing);
      EXPECT_EQ(rando::playing_seed(), played_seed);
      EXPECT_EQ(st.seed, seed);
      if (c.same_world && !made_module.empty()) {
        EXPECT_EQ(read_text(rando::newest_copy(work) / "code/ostra.rpx"), made_module);
      }
      made_seed = seed;
      made_module = read_text(rando::newest_copy(work) / "code/ostra.rpx");
      kestrel.restart();
      if (c.named_copy) {
        EXPECT_EQ(ks::paths().game, named_copy);
        continue;
      }
      // The restart plays the seed just made.
      ASSERT_TRUE(rando::playing_randomized());
      EXPECT_EQ(ks::paths().game, rando::newest_copy(work));
      EXPECT_EQ(rando::playing_seed(), seed);
      EXPECT_EQ(rando::parse_world(rando::world_text()).seed, seed);
      EXPECT_EQ(read_text(ks::paths().game / "code/ostra.rpx"), made_module);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run_row(c);
  }
}

// A seed made while a copy is played goes beside it: however that run ends, the copy played is
// left as it was, and the next start plays the newest copy that a run completed.
TEST_F(Generation, ASeedMadeWhileACopyIsPlayedGoesBesideItAndTheNextStartPlaysTheNewestWhole) {
  struct Case {
    const char* name;
    std::string body;
    bool made;
  } cases[] = {
      {"made", kWriteModule, true},
      {"killed in its commit", "stage\nkill\n", false},
      {"killed before its commit", "kill\n", false},
      {"failed", "say An error has occured\nexit 1\n", false},
  };
  {
    std::lock_guard lock(ks::settings::mutex());
    ks::settings::live().randomizer.enabled = true;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work / "game");
    fs::remove_all(work / "game2");
    rando::load_world();  // a start with no copy
    steps(kWriteModule);
    rando::start_generation("Played", {});
    wait_end();
    rando::load_world();
    ASSERT_EQ(rando::randomized_game_dir(), work / "game");
    ASSERT_EQ(rando::playing_seed(), "Played");
    const auto played = folder_bytes(work / "game");
    steps(c.body);
    rando::start_generation("Next", {});
    wait_end();
    EXPECT_EQ(rando::status().succeeded, c.made) << rando::status().text;
    EXPECT_EQ(folder_bytes(work / "game"), played);
    EXPECT_EQ(rando::playing_seed(), "Played");
    // The next start.
    rando::load_world();
    const fs::path next = c.made ? work / "game2" : work / "game";
    EXPECT_EQ(rando::randomized_game_dir(), next);
    EXPECT_EQ(rando::playing_seed(), c.made ? "Next" : "Played");
    EXPECT_EQ(read_text(work / "world.txt"), c.made ? "seed=Next\n" : "seed=Played\n");
    if (!c.made) continue;
    // Played from the second folder, a seed goes into the first again.
    const auto second = folder_bytes(work / "game2");
    steps(kWriteModule);
    rando::start_generation("Third", {});
    wait_end();
    EXPECT_EQ(folder_bytes(work / "game2"), second);
    rando::load_world();
    EXPECT_EQ(rando::randomized_game_dir(), work / "game");
    EXPECT_EQ(rando::playing_seed(), "Third");
  }
  std::lock_guard lock(ks::settings::mutex());
  ks::settings::live().randomizer.enabled = false;
}

// A Kestrel started with KS_RANDO_GENERATE makes that seed once: "Restart now" passes the whole
// environment on, and the new instance makes no seed over the copy just made. The launcher notes
// the world of every run it starts.
TEST_F(Generation, ASeedKestrelWasStartedToMakeIsNotMadeAgainByTheRestart) {
  const fs::path demo = install_real_randomizer();
  ks::test::ChildOptions o;
  const fs::path out = dir / "second.txt";
  o.args = {out.string(), "--game", (demo / "dump").string()};
  o.env = {{"KS_RANDO_GENERATE", "Once"}, {"KS_TEST_WORK", work.string()}, {"KS_TEST_INSTALL", install.string()}};
  o.timeout_seconds = 300;
  const auto r = ks::test::run_child(KS_RESTART_DRIVER, o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(ks::test::eventually([&] { return fs::exists(out); })) << "the second instance wrote no " << out;
  EXPECT_EQ(read_text(out), "--game|" + (demo / "dump").string() + "|(unset)|(unset)\n");
  const std::string runs = read_text(work / "run worlds.txt");
  EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), 1) << runs;
  EXPECT_NE(read_text(work / "game/.sfhd_copy_record").find("\nseed Once\n"), std::string::npos) << randomizer_logs();
}

TEST(RandoRestart, SecondInstanceGetsTheArgumentsAndEnvironment) {
  ks::test::TempDir dir;
  ks::test::ChildOptions o;
  const fs::path out = dir / "second.txt";
  o.args = {out.string(), "--game", "some folder"};
  o.env = {{"KS_RANDO_GAME", "copy"}};
  const auto r = ks::test::run_child(KS_RESTART_DRIVER, o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(ks::test::eventually([&] { return fs::exists(out); })) << "the second instance wrote no " << out;
  // The recording is written to a temporary name first, so a present file is complete.
  EXPECT_EQ(read_text(out), "--game|some folder|copy\n");
  EXPECT_TRUE(fs::exists(dir / "second.txt.first"));
}
}  // namespace
