/*
 * Checks how a game folder is chosen from a command-line folder, a remembered one and the setup
 * window, using small dumps in a temporary directory. Each test lays out folders with make_dump,
 * passes them to resolve and reads the outcome from a Run: the chosen path, the captured log and
 * what the two callbacks received. KS_NO_MSGBOX belongs to the whole process, so resolve sets or
 * clears it before the call and clears it again afterwards.
 */
#include "shell/game_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;
using ks::test::TempDir;

// The dumps that pass hold exactly these bytes; other text in the same file gets a dump refused.
const char* kRpx = "not really an rpx, but bytes to hash";

// The default title passes. A test gives another title to get a dump that is refused for its title
// alone, since the main module stays the same.
void make_dump(const fs::path& dir, const std::string& title = "000500004B535431") {
  ks::test::write_text(dir / "code/ostra.rpx", kRpx);
  ks::test::write_text(dir / "meta/meta.xml", "<menu><title_id>" + title + "</title_id></menu>");
}

// What one call produced. An empty setup_initial can mean that the window stayed closed or that it
// opened on no folder; setup_calls tells the two apart.
struct Run {
  fs::path result;
  std::string err;
  int setup_calls = 0;
  fs::path setup_initial;
  fs::path remembered;
  ks::RefusedFolder refused;
};

// The default empty pick stands for a setup window that yields no folder. The callbacks refer to r
// and pick, so they are valid only until this function returns.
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

// Overlapping matches count too, as the search resumes one character after the last hit: "aa" is
// found twice in "aaa".
size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

TEST(GameFolder, CommandLineFolderWinsOverRemembered) {
  TempDir d;
  make_dump(d / "a");
  make_dump(d / "b");
  // Both folders hold a dump that passes, so precedence alone decides the result.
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
  // The remembered folder would pass, so the empty result shows that it is no fallback when the
  // box is turned off.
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
  // Equal folders are not merged: the folder is tried and logged once as the named one and once as
  // the remembered one. No pick is given, so the result stays empty after setup.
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
  // A folder picked in setup is handed to remember, unlike one from the command line.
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
  // Replaces the accepted bytes, so that games holds a dump which fails its check.
  ks::test::write_text(d / "games/dump/code/ostra.rpx", "another revision");
  struct Row {
    const char* what;
    fs::path named, remembered;
    bool no_box;
    fs::path setup_initial, refused;
  };
  // In the third row the folder reported is games, as named, not the games/dump inside it. In the
  // last row setup opens on the refused remembered folder, yet nothing is reported, because no
  // folder was named for the run.
  const Row rows[] = {
      {"a typo, nothing remembered", d / "gmaes", {}, false, d / "gmaes", d / "gmaes"},
      {"a typo, another folder remembered and refused", d / "gmaes", d / "old", false, d / "gmaes", d / "gmaes"},
      {"the parent of a refused dump", d / "games", {}, false, d / "games", d / "games"},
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
      // The caller gets the same reason text that the warning line carries after the folder.
      EXPECT_NE(r.err.find("W game folder " + row.refused.string() + ": " + r.refused.why), std::string::npos) << r.err;
    }
  }
}

// A folder that holds the dump beside a randomized copy or another game: the first sub-folder
// (by name) that passes is played; when none does, the folder the user named is refused with
// each sub-folder that has a main module and its reason.
TEST(GameFolder, ANamedFolderOfSeveralGamesPlaysTheFirstThatPasses) {
  const std::string update =
      "This is an update or DLC package, not the game. Choose the game's own folder (title 000500004B535431).";
  const std::string other =
      "This is a different title (000500004B5354FF). Kestrel runs The Starfold HD, USA (000500004B535431).";
  struct Row {
    const char* what;
    std::vector<std::pair<std::string, std::string>> games;  // sub-folder, its title
    std::string played;                                      // empty when refused
    std::string why;
  };
  // Names decide the order: copy comes before dump, and its refusal does not end the search. A
  // title starting 0005000E gets the update text; one that differs only in its last digits gets
  // the other-title text.
  const Row rows[] = {
      {"a refused copy before the dump", {{"copy", "000500004B5354FF"}, {"dump", "000500004B535431"}}, "dump", ""},
      {"the dump before a refused game", {{"a dump", "000500004B535431"}, {"b", "0005000E4B535431"}}, "a dump", ""},
      {"none passes",
       {{"copy", "000500004B5354FF"}, {"dump", "0005000E4B535431"}},
       "",
       "None of the dumps in this folder can be played. In \"copy\": " + other + " In \"dump\": " + update},
#ifndef _WIN32  // Windows names hold no control characters
      {"a name with a line feed is shown escaped",
       {{"new\nline", "0005000E4B535431"}},
       "",
       "None of the dumps in this folder can be played. In \"new\\x0aline\": " + update},
#endif
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir d;
    const fs::path games = d / "games";
    fs::create_directories(games / "saves");  // no main module: no candidate
    for (const auto& [name, title] : row.games) make_dump(games / name, title);
    // With the window off and nothing remembered, a result can come only from the named folder.
    auto r = resolve(games, {}, true);
    if (!row.played.empty()) {
      EXPECT_EQ(r.result, games / row.played);
      // A refused neighbour leaves no log line once another sub-folder passes.
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.refused.folder, fs::path());
    } else {
      EXPECT_EQ(r.result, fs::path());
      EXPECT_EQ(r.refused.folder, games);
      EXPECT_EQ(r.refused.why, row.why);
      EXPECT_NE(r.err.find("W game folder " + games.string() + ": " + row.why + "\n"), std::string::npos) << r.err;
    }
  }
}
}  // namespace
