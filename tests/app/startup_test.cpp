#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {
using ks::test::ChildOptions;
using ks::test::run_child;
using ks::test::TempDir;
namespace fs = std::filesystem;

const char* kNoFolder =
    "E No usable game folder. Run Kestrel and choose your Starfold HD dump (the folder with "
    "code/, content/, meta/), or pass --game <folder>.";

struct Kestrel {
  TempDir dir;
  ks::test::ChildResult result;
  fs::path home() const { return dir / "home"; }
  fs::path app_data() const { return dir / "home/.local/share/SFHDRecomp"; }
  std::string log() const { return ks::test::read_text(dir / "work/kestrel.log"); }
};

std::unique_ptr<Kestrel> run_kestrel(std::vector<std::string> args,
                                     std::map<std::string, std::string> env = {},
                                     std::function<void(const fs::path&)> prepare = {}) {
  auto k = std::make_unique<Kestrel>();
  fs::create_directories(k->dir / "work");
  if (prepare) prepare(k->dir.path());
  ChildOptions o;
  o.args = std::move(args);
  o.cwd = k->dir / "work";
  o.home = k->home();
  o.env = std::move(env);
  o.env["KS_NO_MSGBOX"] = "1";
  k->result = run_child(KS_KESTREL, o);
  return k;
}

TEST(Startup, NoGameFolderEndsWithOneAfterBanner) {
  auto k = run_kestrel({});
  EXPECT_EQ(k->result.exit_code, 1);
  auto first_line = k->result.err.substr(0, k->result.err.find('\n'));
  EXPECT_NE(first_line.find("] Kestrel 0.2.1"), std::string::npos) << first_line;
  EXPECT_NE(k->result.err.find(kNoFolder), std::string::npos) << k->result.err;
  EXPECT_EQ(k->result.err.find("[fatal]"), std::string::npos) << "no fatal path, no message box";
  EXPECT_EQ(k->log(), k->result.err);
}

// The chosen folder shows in the validation warning.
struct ArgCase {
  std::vector<std::string> args;
  const char* game_dir_env;  // nullptr: unset
  const char* expected;      // folder named in the message, nullptr: no folder
};

TEST(Startup, ArgumentRulesChooseTheGameFolder) {
  const ArgCase cases[] = {
      {{"--game", "A", "B"}, nullptr, "A"},
      {{"B", "--game", "A"}, nullptr, "A"},
      {{"A", "B"}, nullptr, "A"},
      {{"--game"}, nullptr, nullptr},
      {{"--game"}, "E", "E"},
      {{}, "E", "E"},
      {{"A"}, "E", "A"},
      {{"--GAME", "A"}, nullptr, "A"},
      {{"-game", "A"}, nullptr, "A"},
      {{"--unknown", "--game", "C"}, nullptr, "C"},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> env;
    if (c.game_dir_env) env["KS_GAME_DIR"] = c.game_dir_env;
    auto k = run_kestrel(c.args, env);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(k->result.exit_code, 1);
    if (!c.expected) {
      EXPECT_NE(k->result.err.find(kNoFolder), std::string::npos) << k->result.err;
      continue;
    }
    // The named folder is validated; a refused one is reported and ends the start-up.
    // A relative name is made absolute against the working folder.
    const std::string folder = (k->dir / "work" / c.expected).string();
    std::string msg = "W game folder " + folder + ": This isn't a Starfold HD dump";
    EXPECT_NE(k->result.err.find(msg), std::string::npos) << k->result.err;
    // The last line names the refused folder and why, never "or pass --game" to a user who did.
    EXPECT_NE(k->result.err.find("E No usable game folder: " + folder + " was refused. This isn't a Starfold HD dump"),
              std::string::npos)
        << k->result.err;
    EXPECT_EQ(k->result.err.find("or pass --game"), std::string::npos) << k->result.err;
  }
}

// With no HOME and no XDG folders nothing may fall back to the working folder.
TEST(Startup, WithoutAUserFolderEndsWithAFatalMessage) {
  TempDir d;
  ks::test::write_text(d / "work/save/keep.sav", "precious");
  ChildOptions o;
  o.cwd = d / "work";
  o.env["KS_NO_MSGBOX"] = "1";
  auto r = run_child(KS_KESTREL, o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("E [fatal] No user folder: "), std::string::npos) << r.err;
  EXPECT_EQ(ks::test::read_text(d / "work/save/keep.sav"), "precious");
}

// A main module that is a named pipe is refused with a message instead of blocking the start.
TEST(Startup, APipeAsTheMainModuleIsRefused) {
  auto k = run_kestrel({"--game", "../dump"}, {}, [](const fs::path& root) {
    fs::create_directories(root / "dump/code");
    ASSERT_EQ(mkfifo((root / "dump/code/ostra.rpx").c_str(), 0600), 0);
  });
  EXPECT_EQ(k->result.exit_code, 1);
  EXPECT_FALSE(k->result.timed_out);
  EXPECT_NE(k->result.err.find(": code/ostra.rpx is a named pipe, not the game's executable."), std::string::npos)
      << k->result.err;
}

TEST(Startup, SaveFolderDefaultsUnderAppData) {
  auto k = run_kestrel({});
  EXPECT_TRUE(fs::is_directory(k->app_data() / "save"));
}

TEST(Startup, SaveDirVariableNamesTheSaveFolder) {
  TempDir saves;
  auto k = run_kestrel({}, {{"KS_SAVE_DIR", (saves / "mine").string()}});
  EXPECT_TRUE(fs::is_directory(saves / "mine"));
  EXPECT_FALSE(fs::exists(k->app_data() / "save"));
}

TEST(Startup, RelativeSaveDirIsTakenFromTheWorkingFolder) {
  auto k = run_kestrel({}, {{"KS_SAVE_DIR", "mine"}});
  EXPECT_TRUE(fs::is_directory(k->dir / "work/mine"));
}

TEST(Startup, PlaytestEmptiesItsOwnFolder) {
  auto k = run_kestrel({"--playtest"}, {}, [](const fs::path& root) {
    ks::test::write_text(root / "home/.local/share/SFHDRecomp/playtest_save/old.sav", "x");
  });
  auto folder = k->app_data() / "playtest_save";
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(fs::exists(folder / "old.sav"));
  EXPECT_NE(k->result.err.find("playtest: new game in " + folder.string() + ", going to "),
            std::string::npos)
      << k->result.err;
}

TEST(Startup, PlaytestViaEnvironmentCounts) {
  auto k = run_kestrel({}, {{"KS_PLAYTEST", ""}});
  EXPECT_TRUE(fs::is_directory(k->app_data() / "playtest_save"));
}

TEST(Startup, PlaytestRefusesToEmptyAUserFolder) {
  TempDir user;
  ks::test::write_text(user / "precious.txt", "keep me");
  auto k = run_kestrel({"--playtest"}, {{"KS_SAVE_DIR", user.path().string()}});
  EXPECT_EQ(k->result.exit_code, 1);
  EXPECT_NE(k->result.err.find("E [fatal] playtest: "), std::string::npos) << k->result.err;
  EXPECT_EQ(ks::test::read_text(user / "precious.txt"), "keep me");
}

TEST(Startup, PlaytestEmptiesAUserFolderItMadeBefore) {
  TempDir user;
  auto folder = user / "pt";
  run_kestrel({"--playtest"}, {{"KS_SAVE_DIR", folder.string()}});
  ks::test::write_text(folder / "slot0.sav", "from the last run");
  auto k = run_kestrel({"--playtest"}, {{"KS_SAVE_DIR", folder.string()}});
  EXPECT_EQ(k->result.err.find("[fatal]"), std::string::npos) << k->result.err;
  EXPECT_FALSE(fs::exists(folder / "slot0.sav"));
  EXPECT_TRUE(fs::is_directory(folder));
}
}  // namespace

namespace {
TEST(Startup, RememberedFolderFromTheSettingsIsTried) {
  auto k = run_kestrel({}, {}, [](const fs::path& root) {
    ks::test::write_text(root / "home/.local/share/SFHDRecomp/settings.ini",
                         "paths.game = " + (root / "remembered").string() + "\n");
  });
  EXPECT_NE(k->result.err.find("W game folder " + (k->dir / "remembered").string() + ": "),
            std::string::npos)
      << k->result.err;
  EXPECT_NE(k->result.err.find(kNoFolder), std::string::npos);
}
}  // namespace

namespace {
// The default build (no game identity) on the sample title's right dump: the warning and the
// last line say the build has no identity of the game and name its configure options; no "()"
// of a title the build does not know, no "or pass --game".
TEST(Startup, TheDefaultBuildTellsTheSamplesDumpItHasNoIdentity) {
  TempDir d;
  ChildOptions o;
  o.args = {"--game", KS_SAMPLE_DIR "/dump"};
  o.cwd = d.path();
  o.home = d / "home";
  o.env["KS_NO_MSGBOX"] = "1";
  const auto r = run_child(KS_KESTREL_NO_IDENTITY, o);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  const std::string why = "This build of Kestrel has no identity of the game";
  const std::string options = "Configure it with -DKS_GAME_TITLE_ID_USA=<16 hex digits> -DKS_GAME_RPX_SHA1=<40 hex digits>";
  EXPECT_NE(r.err.find("W game folder " KS_SAMPLE_DIR "/dump: " + why), std::string::npos) << r.err;
  const auto last = r.err.find("E No usable game folder: " KS_SAMPLE_DIR "/dump was refused. " + why);
  ASSERT_NE(last, std::string::npos) << r.err;
  EXPECT_NE(r.err.find(options, last), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("()"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("or pass --game"), std::string::npos) << r.err;
}

// The README's run command on a machine without a display: scripts/run.sh starts the program
// through scripts/start-kestrel.sh, under xvfb-run. A folder Kestrel refuses there ends the run
// with status 1 and its reason, where a setup window nobody sees would wait for ever.
TEST(Startup, TheRunCommandWithoutADisplayEndsOnARefusedFolderWithItsReason) {
  struct Row {
    const char* what;
    const char* program;
    std::string folder;  // relative to the test's folder, or absolute
    std::string reason;
  };
  const Row rows[] = {
      {"a missing folder", KS_KESTREL, "no such dump", "This isn't a Starfold HD dump: there is no code/ostra.rpx in it."},
      {"the sample's dump, a build without the identity", KS_KESTREL_NO_IDENTITY, KS_SAMPLE_DIR "/dump",
       "This build of Kestrel has no identity of the game"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir d;
    const fs::path folder = d / "work" / row.folder;
    fs::create_directories(d / "work");
    ChildOptions o;
    o.args = {KS_SOURCE_DIR "/scripts/start-kestrel.sh", row.program, "--game", folder.string()};
    o.cwd = d / "work";
    o.home = d / "home";  // no DISPLAY, no WAYLAND_DISPLAY, no KS_NO_MSGBOX: a headless user's shell
    const auto r = run_child("/bin/bash", o);
    EXPECT_FALSE(r.timed_out) << r.err;
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("E No usable game folder: " + folder.lexically_normal().string() + " was refused. " + row.reason),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("No display"), std::string::npos) << "run under xvfb-run: " << r.err;
  }
}
}  // namespace

// What Kestrel advises without a display leads to a run that ends: followed on a machine
// without one, a refused folder ends it with status 1 and its reason, not a window nobody sees.
TEST(Startup, TheNoDisplayAdviceEndsOnARefusedFolderWithItsReason) {
  TempDir d;
  fs::create_directories(d / "work");
  ChildOptions o;
  o.args = {"--game", "no such dump"};
  o.cwd = d / "work";
  o.home = d / "home";  // no DISPLAY, no WAYLAND_DISPLAY, no KS_NO_MSGBOX
  const auto bare = run_child(KS_KESTREL, o);
  EXPECT_EQ(bare.exit_code, 1) << bare.err;
  EXPECT_NE(bare.err.find("No display"), std::string::npos) << bare.err;
  EXPECT_NE(bare.err.find("scripts/start-kestrel.sh <kestrel> [arguments]"), std::string::npos) << bare.err;
  ASSERT_NE(bare.err.find("KS_NO_MSGBOX=1 xvfb-run -a <kestrel> [arguments]"), std::string::npos) << bare.err;
  // The second form as written (scripts/start-kestrel.sh has its own test above).
  o.args = {"-a", KS_KESTREL, "--game", "no such dump"};
  o.env["KS_NO_MSGBOX"] = "1";
  const auto advised = run_child("/usr/bin/xvfb-run", o);
  EXPECT_FALSE(advised.timed_out) << advised.err;
  EXPECT_EQ(advised.exit_code, 1) << advised.err;
  EXPECT_NE(advised.err.find("E No usable game folder: " + (d / "work/no such dump").string() +
                             " was refused. This isn't a Starfold HD dump"),
            std::string::npos)
      << advised.err;
  EXPECT_EQ(advised.err.find("No display"), std::string::npos) << advised.err;
}
