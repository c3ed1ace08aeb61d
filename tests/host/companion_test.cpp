/*
 * Checks how a companion installation is recognised and found: by marker entries inside a folder,
 * by a search a limited depth below a list of candidates, and by the list built from the
 * environment. These tests lay out small trees in temporary folders and call the functions
 * directly. The last two start the support driver as a separate process instead, because they
 * check what one process prints and logs when it asks twice.
 */
#include "host/companion.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "driver_run.h"

namespace {
namespace fs = std::filesystem;
using ks::test::count_of;
using ks::test::run_support_driver;
using ks::test::TempDir;

// Parent folders are created along the way, so one entry can describe a whole nested layout.
void make_dirs(const fs::path& base, const std::vector<std::string>& dirs) {
  for (const auto& d : dirs) fs::create_directories(base / d);
}

TEST(Companion, MarkerFolders) {
  // The fonts folder counts only inside resources; either name by itself is not a marker.
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"graphicPacks"}, true},
      {{"resources/sharedFonts"}, true},
      {{"resources"}, false},
      {{"sharedFonts"}, false},
      {{}, false},
  };
  for (const auto& [dirs, expected] : cases) {
    // A new folder per case keeps the markers of earlier cases out of the later ones.
    TempDir dir;
    make_dirs(dir.path(), dirs);
    EXPECT_EQ(ks::is_companion_folder(dir.path()), expected) << (dirs.empty() ? "" : dirs[0]);
  }
  TempDir dir;
  ks::test::write_text(dir / "graphicPacks", "a file counts too");
  EXPECT_TRUE(ks::is_companion_folder(dir.path()));
}

TEST(Companion, SearchesChildrenAndGrandchildrenOnly) {
  struct Case {
    const char* layout;    // created below the candidate "Downloads"
    const char* expected;  // relative to the candidate; null: none
  };
  // The candidate, its children and its grandchildren are searched. In "a/b/companion" the
  // installation lies three levels down, one too deep.
  const Case cases[] = {
      {"graphicPacks", ""},
      {"companion_2.0/graphicPacks", "companion_2.0"},
      {"tools/companion/graphicPacks", "tools/companion"},
      {"tools/companion/resources/sharedFonts", "tools/companion"},
      {"a/b/companion/graphicPacks", nullptr},
      {"a/b/c/companion/graphicPacks", nullptr},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto candidate = dir / "Downloads";
    make_dirs(candidate, {c.layout});
    // A candidate that does not exist comes first and must be passed over without ending the
    // search.
    const std::vector<fs::path> list = {dir / "missing", candidate};
    auto found = ks::search_companion_installation(list);
    if (!c.expected) {
      // The message is only built when the expectation fails, that is, when found holds a value,
      // so the dereference is valid.
      EXPECT_FALSE(found) << c.layout << " found " << *found;
      continue;
    }
    ASSERT_TRUE(found) << c.layout;
    // Appending an empty path would add a trailing separator and make the paths unequal, so the
    // candidate itself is compared as it is.
    EXPECT_EQ(*found, c.expected[0] ? candidate / c.expected : candidate) << c.layout;
  }
}

TEST(Companion, EarlierCandidatesWin) {
  TempDir dir;
  // The first candidate holds its installation one level down, while the second is one itself.
  // List order must win over depth.
  make_dirs(dir.path(), {"first/deep/graphicPacks", "second/graphicPacks"});
  const std::vector<fs::path> list = {dir / "first", dir / "second"};
  EXPECT_EQ(ks::search_companion_installation(list), dir / "first/deep");
}

TEST(Companion, UnreadableFoldersAreSkipped) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  TempDir dir;
  make_dirs(dir.path(), {"c/locked/inner/graphicPacks", "c/open/graphicPacks"});
  // If it could be read, locked/inner would be a grandchild with a marker and so a valid match.
  fs::permissions(dir / "c/locked", fs::perms::none);
  const std::vector<fs::path> list = {dir / "c"};
  EXPECT_EQ(ks::search_companion_installation(list), dir / "c/open");
}

TEST(Companion, CandidateList) {
  // The last argument overwrites existing values, so the expected list does not depend on the user
  // running the tests.
  setenv("HOME", "/home/player", 1);
  setenv("XDG_DATA_HOME", "/home/player/.data", 1);
  setenv("KS_COMPANION_DIR", "/somewhere/else", 1);
  // Order is part of the contract: the explicit setting first, then the system folder, the data
  // folder and the folders below HOME.
  const std::vector<fs::path> expected = {
      "/somewhere/else",        "/opt/Companion",         "/home/player/.data/Companion",
      "/home/player/Downloads", "/home/player/Desktop",   "/home/player/Documents",
      "/home/player/Games"};
  EXPECT_EQ(ks::companion_candidates(), expected);
  unsetenv("KS_COMPANION_DIR");
  // Without the variable its entry disappears entirely; no empty path takes its place.
  EXPECT_EQ(ks::companion_candidates(),
            std::vector<fs::path>(expected.begin() + 1, expected.end()));
}

TEST(Companion, FoundOncePerProcessAndLogged) {
  TempDir dir;
  make_dirs(dir / "home", {"Downloads/companion_2.0/graphicPacks"});
  make_dirs(dir.path(), {"chosen/graphicPacks"});
  auto r = run_support_driver(dir, {"companion"}, {{"KS_COMPANION_DIR", (dir / "chosen").string()}});
  ASSERT_EQ(r.exit_code, 0);
  const std::string chosen = (dir / "chosen").string();
  // The driver prints the result of two lookups, but the log below holds a single line, so the
  // second lookup does not log again.
  EXPECT_EQ(r.out, chosen + "\n" + chosen + "\n");
  EXPECT_EQ(ks::test::log_texts(r.err), std::vector<std::string>{"Companion installation: " + chosen});

  // Without the variable the chosen folder is no candidate, and the search reaches Downloads below
  // the run's own home folder.
  auto from_home = run_support_driver(dir, {"companion"});
  const std::string downloads = (dir / "home/Downloads/companion_2.0").string();
  EXPECT_EQ(from_home.out, downloads + "\n" + downloads + "\n");
  EXPECT_EQ(count_of(from_home.err, "Companion installation: "), 1u);
}

TEST(Companion, NothingFoundLogsNothing) {
  // That folder is on the fixed candidate list, so an installation there would be found whatever
  // the temporary home contains.
  if (fs::exists("/opt/Companion")) GTEST_SKIP() << "this machine has a companion installation";
  TempDir dir;
  // The marker's folder is three levels below Downloads, beyond the depth of the search.
  make_dirs(dir / "home", {"Downloads/a/b/companion/graphicPacks"});
  auto r = run_support_driver(dir, {"companion"});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "none\nnone\n");
  EXPECT_EQ(r.err, "");
}
}  // namespace
