#include "shell/game_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;
using ks::test::TempDir;

const char* kRpx = "not really an rpx, but bytes to hash";

void make_dump(const fs::path& dir) {
  ks::test::write_text(dir / "code/ostra.rpx", kRpx);
  ks::test::write_text(dir / "meta/meta.xml", "<menu><title_id>000500004B535431</title_id></menu>");
}

struct Run {
  fs::path result;
  std::string err;
  int setup_calls = 0;
  fs::path setup_initial;
  fs::path remembered;
  ks::RefusedFolder refused;
};

Run resolve(const fs::path& cmd, const fs::path& remembered, bool no_box, const fs::path& pick = {}) {
  if (no_box)
    setenv("KS_NO_MSGBOX", "1", 1);
  else
    unsetenv("KS_NO_MSGBOX");
  Run r;
  testing::internal::CaptureStderr();
  ks::GameFolderServices services;
  services.setup_screen = [&](const fs::path& initial) {
    ++r.setup_calls;
    r.setup_initial = initial;
    return pick;
  };
  services.remember = [&](const fs::path& chosen) { r.remembered = chosen; };
  r.result = ks::resolve_game_folder(cmd, remembered, services, &r.refused);
  r.err = testing::internal::GetCapturedStderr();
  unsetenv("KS_NO_MSGBOX");
  return r;
}

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

TEST(GameFolder, CommandLineFolderWinsOverRemembered) {
  TempDir d;
  make_dump(d / "a");
  make_dump(d / "b");
  auto r = resolve(d / "a", d / "b", false);
  EXPECT_EQ(r.result, d / "a");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.remembered, fs::path()) << "a command-line folder is never remembered";
  EXPECT_EQ(r.setup_calls, 0);
}

TEST(GameFolder, ParentOfADumpGivesTheDump) {
  TempDir d;
  make_dump(d / "games/dump");
  auto r = resolve(d / "games", {}, true);
  EXPECT_EQ(r.result, d / "games/dump");
  EXPECT_EQ(r.err, "") << "no log line for a found root";
}

TEST(GameFolder, RefusedCommandLineWithoutBoxStopsAtOnce) {
  TempDir d;
  make_dump(d / "good");
  auto r = resolve(d / "bad", d / "good", true);
  EXPECT_EQ(r.result, fs::path());
  EXPECT_EQ(count(r.err, "W game folder "), 1u);
  EXPECT_EQ(r.setup_calls, 0);
}

TEST(GameFolder, RefusedCommandLineFallsBackToRemembered) {
  TempDir d;
  make_dump(d / "good");
  auto r = resolve(d / "bad", d / "good", false);
  EXPECT_EQ(r.result, d / "good");
  EXPECT_EQ(count(r.err, "W game folder "), 1u);
}

TEST(GameFolder, SameRefusedFolderTwiceThenSetup) {
  TempDir d;
  auto r = resolve(d / "bad", d / "bad", false);
  EXPECT_EQ(count(r.err, "W game folder " + (d / "bad").string() + ": "), 2u);
  EXPECT_EQ(r.setup_calls, 1);
  EXPECT_EQ(r.setup_initial, d / "bad");
  EXPECT_EQ(r.result, fs::path());
}

TEST(GameFolder, NothingKnownOpensSetupEmpty) {
  TempDir d;
  make_dump(d / "picked");
  auto r = resolve({}, {}, false, d / "picked");
  EXPECT_EQ(r.setup_calls, 1);
  EXPECT_EQ(r.setup_initial, fs::path());
  EXPECT_EQ(r.result, d / "picked");
  EXPECT_EQ(r.remembered, d / "picked");
  EXPECT_NE(r.err.find("game folder: " + (d / "picked").string() + " (verified)"), std::string::npos);
  EXPECT_EQ(r.err.find("W "), std::string::npos);
}

TEST(GameFolder, NoBoxNeverOpensSetup) {
  auto r = resolve({}, {}, true);
  EXPECT_EQ(r.setup_calls, 0);
  EXPECT_EQ(r.result, fs::path());
}
// A folder named for this run that is refused is what the setup window opens on, so it shows
// why; the caller hears the folder and the reason to end with. The remembered folder is tried
// all the same.
TEST(GameFolder, ARefusedNamedFolderIsShownInSetupAndReported) {
  TempDir d;
  make_dump(d / "games/dump");
  ks::test::write_text(d / "games/dump/code/ostra.rpx", "another revision");
  struct Row {
    const char* what;
    fs::path named, remembered;
    bool no_box;
    fs::path setup_initial, refused;
  };
  const Row rows[] = {
      {"a typo, nothing remembered", d / "gmaes", {}, false, d / "gmaes", d / "gmaes"},
      {"a typo, another folder remembered and refused", d / "gmaes", d / "old", false, d / "gmaes", d / "gmaes"},
      {"the parent of a refused dump", d / "games", {}, false, d / "games", d / "games" / "dump"},
      {"without the window", d / "gmaes", {}, true, {}, d / "gmaes"},
      {"none named", {}, d / "old", false, d / "old", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto r = resolve(row.named, row.remembered, row.no_box);
    EXPECT_EQ(r.result, fs::path());
    EXPECT_EQ(r.setup_calls, row.no_box ? 0 : 1);
    EXPECT_EQ(r.setup_initial, row.setup_initial);
    EXPECT_EQ(r.refused.folder, row.refused);
    if (row.refused.empty()) {
      EXPECT_EQ(r.refused.why, "");
    } else {
      EXPECT_NE(r.refused.why, "");
      EXPECT_NE(r.err.find("W game folder " + row.refused.string() + ": " + r.refused.why), std::string::npos) << r.err;
    }
  }
}
}  // namespace
