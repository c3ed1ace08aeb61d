// The output folder against the dump by what the paths reach: every spelling of the dump, a
// folder inside it (there or not yet), a folder around it, through links where the system
// makes them, and folders beside it.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string_view>

#include "command/CopyRecord.h"
#include "command/FolderRelation.h"
#include "command/OutputFolder.h"
#include "platform/file_identity.h"
#include "platform/file_lock.h"
#include "platform/utf8_path.h"
#include "support/child_passed.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "support/unix_shell.h"
#include "utility/error_log.h"
#include "utility/string.h"

namespace fs = std::filesystem;

namespace {
TEST(FolderRelation, SpellingsOfTheDumpInsideAndAround) {
  ks::test::TempDir dir;
  const fs::path dump = dir / "dump";
  fs::create_directories(dump / "content/Stage");
  fs::create_directories(dir / "out");
  const fs::path here = fs::current_path();
  fs::current_path(dir.path());
  struct Case {
    fs::path output;
    FolderRelation relation;
  } cases[] = {
      {dump, FolderRelation::SAME},
      {dump / "", FolderRelation::SAME},
      {dump / ".", FolderRelation::SAME},
      {fs::path("dump"), FolderRelation::SAME},
      {fs::path(".") / "dump", FolderRelation::SAME},
      {dir / "out" / ".." / "dump", FolderRelation::SAME},
      {dump / "content" / "rando out", FolderRelation::INSIDE},
      {dump / "content" / "Stage", FolderRelation::INSIDE},
      {dump / "not yet" / ".." / "content" / "new", FolderRelation::INSIDE},
      {dir.path(), FolderRelation::HOLDS},
      {dump / "..", FolderRelation::HOLDS},
      {dir / "out", FolderRelation::APART},
      {dir / "dump2", FolderRelation::APART},
      {dir / "du", FolderRelation::APART},
  };
  for (const Case& c : cases)
    EXPECT_EQ(relateFolders(dump, c.output), c.relation) << c.output.string();
  // The dump spelled another way is still the dump.
  EXPECT_EQ(relateFolders(fs::path("dump") / "", dir / "dump" / "content"), FolderRelation::INSIDE);
  EXPECT_EQ(relateFolders(dir / "out" / ".." / "dump", fs::path("dump")), FolderRelation::SAME);
  fs::current_path(here);

  // A link to the dump or into it (where links can be made).
  std::error_code ec;
  fs::create_directory_symlink(dump, dir / "link", ec);
  if (!ec) {
    EXPECT_EQ(relateFolders(dump, dir / "link"), FolderRelation::SAME);
    EXPECT_EQ(relateFolders(dump, dir / "link" / "content" / "out"), FolderRelation::INSIDE);
    EXPECT_EQ(relateFolders(dir / "link", dir.path()), FolderRelation::HOLDS);
  }
  const std::string line = folderRelationLine(FolderRelation::INSIDE, dump, dump / "content");
  EXPECT_NE(line.find(dump.string()), std::string::npos) << line;
  EXPECT_NE(line.find("lies inside the game dump"), std::string::npos) << line;
  EXPECT_EQ(folderRelationLine(FolderRelation::APART, dump, dir / "out"), "");
}

// The path a run writes through: the folders that exist as the system resolves them, links and
// ".." included, and the folders still to be made, which never go up.
TEST(WritePath, TheSystemResolvesTheExistingPartAndTheMissingPartNeverGoesUp) {
  ks::test::TempDir dir;
  const fs::path base = fs::canonical(dir.path());
  const fs::path dump = base / "dump";
  fs::create_directories(dump / "code");
  fs::create_directories(base / "x");
  std::error_code ec;
  fs::create_directory_symlink(dump / "code", base / "x" / "L", ec);
  const bool links = !ec;
  const fs::path here = fs::current_path();
  fs::current_path(base);
  struct Case {
    fs::path output;
    fs::path written;  // empty: refused
    FolderRelation relation;
    bool link;
  } cases[] = {
      {base / "x" / "new" / ".." / "L" / "..", {}, FolderRelation::APART, true},
      {base / "x" / "new" / ".." / "L" / ".." / "out", {}, FolderRelation::APART, true},
      {base / "x" / "new" / ".." / "out", {}, FolderRelation::APART, false},
      {base / "x" / "new" / "deeper" / "..", {}, FolderRelation::APART, false},
      {base / "x" / ".." / "out", base / "out", FolderRelation::APART, false},
      {base / "x" / "." / "new" / "." / "deeper", base / "x" / "new" / "deeper", FolderRelation::APART, false},
      {base / "x" / "new" / "", base / "x" / "new", FolderRelation::APART, false},
      {fs::path("x") / "new", base / "x" / "new", FolderRelation::APART, false},
      // Through the link, as the system reaches it: the dump and a folder inside it.
      {base / "x" / "L" / "..", dump, FolderRelation::SAME, true},
      {base / "x" / "L" / "new", dump / "code" / "new", FolderRelation::INSIDE, true},
  };
  for (const Case& c : cases) {
    if (c.link && !links) continue;
    SCOPED_TRACE(c.output.string());
    std::string failure;
    const fs::path written = writePath(c.output, failure);
    EXPECT_EQ(written, c.written);
    if (c.written.empty()) {
      EXPECT_NE(failure.find("goes up with \"..\""), std::string::npos) << failure;
      EXPECT_NE(failure.find(c.output.string()), std::string::npos) << failure;
    } else {
      EXPECT_EQ(relateFolders(dump, written), c.relation);
    }
  }
  fs::current_path(here);
  EXPECT_FALSE(fs::exists(base / "x" / "new")) << "nothing is made";
}

TEST(FileIdentity, OneObjectWhateverTheSpelling) {
  ks::test::TempDir dir;
  fixtures::writeAll(dir / "a/file.bin", "x");
  fixtures::writeAll(dir / "b/file.bin", "x");
  const auto a = ks::platform::file_identity(dir / "a");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(ks::platform::file_identity(dir / "b" / ".." / "a"), a);
  EXPECT_NE(ks::platform::file_identity(dir / "b"), a);
  EXPECT_NE(ks::platform::file_identity(dir / "a/file.bin"), ks::platform::file_identity(dir / "b/file.bin"));
  EXPECT_FALSE(ks::platform::file_identity(dir / "missing").has_value());
  std::error_code ec;
  fs::create_hard_link(dir / "a/file.bin", dir / "b/linked.bin", ec);
  if (!ec) EXPECT_EQ(ks::platform::file_identity(dir / "b/linked.bin"), ks::platform::file_identity(dir / "a/file.bin"));
}
// The dump as the system reads it: a folder that is a link is walked into, a folder met twice is
// a loop and named.
TEST(FolderTree, LinksToFoldersAreFollowedAndALoopIsNamed) {
  ks::test::TempDir dir;
  fixtures::writeAll(dir / "dump/content/a.bin", "a");
  fixtures::writeAll(dir / "elsewhere/Common/b.bin", "b");
  fixtures::writeAll(dir / "elsewhere/Common/deep/c.bin", "c");
  std::error_code ec;
  fs::create_directory_symlink(dir / "elsewhere/Common", dir / "dump/content/Common", ec);
  if (ec) GTEST_SKIP() << "this system makes no links";
  fs::create_symlink(dir / "dump/content/a.bin", dir / "dump/content/to a.bin");
  fs::create_directory_symlink(dir / "gone", dir / "dump/content/dangling");
  FolderTree tree;
  ASSERT_TRUE(walkFolderTree(dir / "dump", tree, ec)) << ec.message();
  const std::vector<fs::path> files = {"content/Common/b.bin", "content/Common/deep/c.bin", "content/a.bin",
                                       "content/to a.bin"};
  EXPECT_EQ(tree.files, files);
  EXPECT_EQ(tree.folders.count(*ks::platform::file_identity(dir / "elsewhere/Common/deep")), 1u);
  EXPECT_EQ(tree.folders.count(*ks::platform::file_identity(dir / "dump")), 1u);
  // The folder the link reaches is the dump's: an output there lies inside it.
  EXPECT_EQ(relateFolders(dir / "dump", dir / "elsewhere/Common/deep/out"), FolderRelation::INSIDE);
  fs::create_directory_symlink(dir / "dump/content", dir / "elsewhere/Common/back");
  EXPECT_FALSE(walkFolderTree(dir / "dump", tree, ec));
  EXPECT_EQ(ec, std::errc::too_many_symbolic_link_levels);
  EXPECT_EQ(tree.loop, fs::path("content/Common/back"));
  filesFollowingLinks(dir / "dump", ec);
  EXPECT_TRUE(ec);
}

// Every change of the output folder goes through the folders it holds, each after they are
// checked again: a folder swapped for a link is refused with the line naming it, a link at the
// file's own name too, a swap right after the check moves and writes only in the folder that was
// there (never through the link), and the check of the whole folder names the swap; the output
// folder replaced is named.
fs::path g_out, g_moved, g_target;
std::atomic<bool> g_swapped{false};
void swapCodeRightAfterTheCheck(std::string_view relative) {
  if (relative != "code/x.bin" || g_swapped.exchange(true)) return;
  fs::rename(g_out / "code", g_moved);
  fs::create_directory_symlink(g_target, g_out / "code");
}

TEST(OutputFolder, ChangesGoThroughTheHeldFoldersAndASwapNeverReachesTheDump) {
  ks::test::TempDir dir;
  const fs::path base = fs::canonical(dir.path());
  fixtures::writeAll(base / "dump/code/x.bin", "x");
  fixtures::writeAll(base / "dump/meta/meta.xml", "<meta/>");
  fixtures::writeAll(base / "out/code/x.bin", "old");
  const auto dump = fixtures::filesBelow(base / "dump");
  OutputFolder output;
  ASSERT_TRUE(output.open(base / "dump", base / "out")) << ErrorLog::getInstance().getLastErrors();
  std::string refused;
  ASSERT_EQ(output.writeNew("code/x.bin.sfhd_partial", "new", nullptr, refused), 0) << refused;
  ASSERT_EQ(output.writeNew("new/deeper/y.bin", "y", nullptr, refused), 0) << refused;
  EXPECT_EQ(fixtures::readAll(base / "out/new/deeper/y.bin"), "y");
  EXPECT_TRUE(output.stillInPlace(refused)) << refused;
  std::error_code ec;
  fs::create_directory_symlink(base / "dump/meta", base / "out/meta", ec);
  if (ec) GTEST_SKIP() << "this system makes no links";
  // A folder of the copy the run never opened, a link now: refused when first reached.
  EXPECT_EQ(output.writeNew("meta/meta.xml.sfhd_partial", "new", nullptr, refused), OutputFolder::kRefused);
  EXPECT_EQ(refused.rfind(quotedPath(base / "out/meta") + " in the output folder became a link", 0), 0u) << refused;
  fs::remove(base / "out/meta");
  // A link at the file's own name.
  fs::create_symlink(base / "dump/code/x.bin", base / "out/code/x.bin.sfhd_old");
  EXPECT_EQ(output.move("code/x.bin", "code/x.bin.sfhd_old", refused), OutputFolder::kRefused);
  EXPECT_EQ(refused.rfind(quotedPath(base / "out/code/x.bin.sfhd_old") + " in the output folder became a link", 0), 0u)
      << refused;
  fs::remove(base / "out/code/x.bin.sfhd_old");
  // Swapped right after the check of a move: the held folder takes it, wherever it is now.
  g_out = base / "out";
  g_moved = base / "moved code";
  g_target = base / "dump/code";
  g_swapped = false;
  OutputFolder::setCheckedHook(swapCodeRightAfterTheCheck);
  const int moved = output.move("code/x.bin.sfhd_partial", "code/x.bin", refused);
  OutputFolder::setCheckedHook(nullptr);
  ASSERT_TRUE(g_swapped.load());
  EXPECT_EQ(moved, 0) << refused;
  EXPECT_EQ(fixtures::readAll(base / "moved code/x.bin"), "new");
  EXPECT_EQ(fixtures::filesBelow(base / "dump"), dump) << "the dump changed";
  // Every change after it is refused, and the whole folder's check names the swap.
  EXPECT_EQ(output.remove("code/x.bin", false, refused), OutputFolder::kRefused);
  EXPECT_EQ(refused.rfind(quotedPath(base / "out/code") + " in the output folder became a link", 0), 0u) << refused;
  EXPECT_FALSE(output.stillInPlace(refused));
  EXPECT_EQ(refused.rfind(quotedPath(base / "out/code") + " in the output folder became a link", 0), 0u) << refused;
  EXPECT_EQ(fixtures::filesBelow(base / "dump"), dump) << "the dump changed";
  fs::remove(base / "out/code");
  fs::rename(base / "moved code", base / "out/code");
  EXPECT_TRUE(output.stillInPlace(refused)) << refused;
  // The output folder replaced.
  fs::rename(base / "out", base / "old out");
  fs::create_directories(base / "out");
  EXPECT_EQ(output.writeNew("code/z.bin", "z", nullptr, refused), OutputFolder::kRefused);
  EXPECT_NE(refused.find("is no longer the folder the run checked"), std::string::npos) << refused;
  EXPECT_FALSE(fs::exists(base / "out/code/z.bin"));
  EXPECT_FALSE(fs::exists(base / "old out/code/z.bin"));
}

// The output folder is held before its lock file is made, and the lock file is made through
// that handle: a swap of the output's way right after the lock file is made, or for its create
// alone, puts nothing in the dump; a path that no longer shows the held folder refuses the run,
// which removes what it made through the handles it made it by. The links are made on the Unix
// side, so under Wine they are links it does not show.
std::function<void(std::string_view)> g_atLock;
void atLock(std::string_view step, const fs::path&) {
  if (g_atLock) g_atLock(step);
}

// A refused open leaves its cause for the rest of the test program: each row takes it away again.
struct ForgetTheCause {
  ~ForgetTheCause() { ErrorLog::getInstance().clearLastErrors(); }
};

// The dump the held-folder tests below guard.
fs::path heldFolderDump(const fs::path& base) {
  fixtures::writeAll(base / "dump/code/x.bin", "x");
  fixtures::writeAll(base / "dump/meta/meta.xml", "<meta/>");
  fixtures::writeAll(base / "dump/content/Common/a.bin", "a");
  return base / "dump";
}

TEST(OutputFolder, ASwapAtTheLockFilePutsNothingInTheDump) {
  struct Row {
    const char* what;
    const char* output;  // below the test's folder
    // The swap at each step of the lock; false when the system could not make it.
    std::function<bool(const fs::path& base, std::string_view step)> swap;
    bool opens;  // the held folder is where the path shows once open ends
  };
  const Row rows[] = {
      {"the output's parent swapped for a link to a dump folder right after the lock file is made", "p/Common",
       [](const fs::path& base, std::string_view step) {
         return step != "locked" || ks::test::unix_shell("mv \"$1\" \"$2\" && ln -s \"$3\" \"$1\"",
                                                         {base / "p", base / "p.real", base / "dump/content"});
       },
       false},
      {"the output itself swapped for a link to the dump right after the lock file is made", "out",
       [](const fs::path& base, std::string_view step) {
         return step != "locked" ||
                ks::test::unix_shell("mv \"$1\" \"$2\" && ln -s \"$3\" \"$1\"", {base / "out", base / "out.real", base / "dump"});
       },
       false},
      {"a link to the dump in the output's place for the lock's create alone", "out",
       [](const fs::path& base, std::string_view step) {
         if (step == "locking")
           return ks::test::unix_shell("mv \"$1\" \"$2\" && ln -s \"$3\" \"$1\"", {base / "out", base / "out.real", base / "dump"});
         return ks::test::unix_shell("rm \"$1\" && mv \"$2\" \"$1\"", {base / "out", base / "out.real"});
       },
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const ForgetTheCause forget;
    ks::test::TempDir dir;
    const fs::path base = fs::canonical(dir.path());
    const fs::path dump = heldFolderDump(base);
    fs::create_directories(base / "p");
    fixtures::writeAll(base / "out/code/x.bin", "old");
    const auto before = fixtures::filesBelow(dump);
    bool swapped = true;
    g_atLock = [&](std::string_view step) { swapped = row.swap(base, step) && swapped; };
    OutputFolder::setLockHook(atLock);
    ErrorLog::getInstance().clearLastErrors();
    OutputFolder output;
    const bool opened = output.open(dump, base / row.output);
    OutputFolder::setLockHook(nullptr);
    g_atLock = nullptr;
    if (!swapped) {
      std::cout << "[ SKIPPED ROW ] " << row.what << ": this system makes no links\n";
      continue;
    }
    EXPECT_EQ(fixtures::filesBelow(dump), before) << "the dump changed";
    const fs::path outputPath = base / fs::path(row.output).make_preferred();
#ifdef _WIN32
    // Wine names a file by the path its folder's handle was opened by: the lock made through the
    // handle while that path is a link cannot be told a file of its own, and the run is refused.
    if (row.opens && !opened) {
      EXPECT_EQ(ErrorLog::getInstance().firstCause().rfind("The lock file " + quotedPath(outputPath / OutputFolder::kLockName), 0),
                0u)
          << ErrorLog::getInstance().firstCause();
      continue;
    }
#endif
    EXPECT_EQ(opened, row.opens) << ErrorLog::getInstance().getLastErrors();
    if (row.opens) {
      EXPECT_TRUE(fs::is_regular_file(base / row.output / OutputFolder::kLockName));
      std::string refused;
      EXPECT_EQ(output.writeNew("code/y.bin", "y", nullptr, refused), 0) << refused;
      EXPECT_EQ(fixtures::readAll(base / row.output / "code/y.bin"), "y");
      EXPECT_EQ(fixtures::filesBelow(dump), before) << "the dump changed";
      continue;
    }
    EXPECT_EQ(ErrorLog::getInstance().firstCause().rfind(
                  "The output folder " + quotedPath(outputPath) + " was replaced while the run checked it", 0),
              0u)
        << ErrorLog::getInstance().firstCause();
#ifndef _WIN32
    // What the run made is gone from the folder it made it in; under Wine a removal goes by the
    // path the handle was opened by, which now reaches the dump, so it leaves it.
    const fs::path real = row.output == std::string("out") ? base / "out.real" : base / "p.real";
    if (row.output == std::string("out")) {
      EXPECT_FALSE(fs::exists(real / OutputFolder::kLockName));
      EXPECT_EQ(fixtures::readAll(real / "code/x.bin"), "old");
    } else {
      EXPECT_FALSE(fs::exists(real / "Common"));
    }
#endif
  }
}

#ifndef _WIN32
// The child of the test below, in a mount namespace of its own: 0 when a dump folder bound over
// the output right after its lock file is made refuses the run.
int bindOverTheOutputAtTheLock(const fs::path& base) {
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 3;
  g_atLock = [&](std::string_view step) {
    if (step == "locked") ::mount((base / "dump/content/Common").c_str(), (base / "out").c_str(), nullptr, MS_BIND, nullptr);
  };
  OutputFolder::setLockHook(atLock);
  ErrorLog::getInstance().clearLastErrors();
  OutputFolder output;
  if (output.open(base / "dump", base / "out")) return 1;
  const std::string line = ErrorLog::getInstance().firstCause();
  if (line.rfind("The output folder " + quotedPath(base / "out") + " was replaced while the run checked it", 0) != 0) {
    std::fprintf(stderr, "refused: %s\n", line.c_str());
    return 2;
  }
  return 0;
}
#endif

// A dump folder bind-mounted over the output right after the lock file is made: the run is
// refused, and the lock file, made in the folder held, is gone from there.
TEST(OutputFolder, ADumpFolderBoundOverTheOutputAtTheLockFileRefusesTheRun) {
#ifdef _WIN32
  GTEST_SKIP() << "a bind mount is a matter of Linux";
#else
  ks::test::TempDir dir;
  const fs::path base = fs::canonical(dir.path());
  const fs::path dump = heldFolderDump(base);
  fixtures::writeAll(base / "out/code/x.bin", "old");
  fs::create_directories(base / "probe/a");
  fs::create_directories(base / "probe/b");
  if (::geteuid() != 0 || !ks::test::unix_shell("unshare -m sh -c 'mount --bind \"$1\" \"$2\"' sh \"$1\" \"$2\"",
                                                  {base / "probe/a", base / "probe/b"}))
    GTEST_SKIP() << "this system lets no test bind a folder";
  const auto before = fixtures::filesBelow(dump);
  EXPECT_EXIT(std::_Exit(bindOverTheOutputAtTheLock(base)), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(fixtures::filesBelow(dump), before) << "the dump changed";
  EXPECT_FALSE(fs::exists(base / "out" / OutputFolder::kLockName));
  EXPECT_EQ(fixtures::readAll(base / "out/code/x.bin"), "old");
#endif
}

// A file of the copy that is a link to the dump's same file, made on the Unix side (under Wine
// a link that shows no reparse tag, so its handle reaches the dump's file): no move, removal or
// write over it, before the check or swapped in right after it, touches the dump's file; where
// the system shows the link, the link check refuses it first.
fs::path g_linkAt, g_linkTo;
std::atomic<bool> g_linked{false};
void linkRightAfterTheCheck(std::string_view) {
  if (g_linked.exchange(true)) return;
  fs::remove(g_linkAt);
  ks::test::unix_link(g_linkTo, g_linkAt);
}

TEST(OutputFolder, AFileOfTheCopyThatReachesADumpFileIsNeverMovedRemovedOrWrittenOver) {
  enum Op { MOVE_ASIDE, MOVE_OVER, REMOVE, WRITE_NEW };
  struct Row {
    const char* what;
    Op op;
    bool afterTheCheck;
  };
  const Row rows[] = {
      {"moved aside", MOVE_ASIDE, false},         {"moved over", MOVE_OVER, false},
      {"removed", REMOVE, false},                 {"written over", WRITE_NEW, false},
      {"moved aside, linked right after the check", MOVE_ASIDE, true},
      {"removed, linked right after the check", REMOVE, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const ForgetTheCause forget;
    ks::test::TempDir dir;
    const fs::path base = fs::canonical(dir.path());
    const fs::path dump = heldFolderDump(base);
    fixtures::writeAll(base / "out/code/x.bin", "old");
    fixtures::writeAll(base / "out/code/x.bin.sfhd_partial", "new");
    const auto before = fixtures::filesBelow(dump);
    ErrorLog::getInstance().clearLastErrors();
    OutputFolder output;
    ASSERT_TRUE(output.open(dump, base / "out")) << ErrorLog::getInstance().getLastErrors();
    g_linkAt = base / "out/code/x.bin";
    g_linkTo = dump / "code/x.bin";
    g_linked = false;
    if (!row.afterTheCheck) {
      fs::remove(g_linkAt);
      if (!ks::test::unix_link(g_linkTo, g_linkAt)) {
        std::cout << "[ SKIPPED ROW ] " << row.what << ": this system makes no links\n";
        continue;
      }
    } else {
      OutputFolder::setCheckedHook(linkRightAfterTheCheck);
    }
    std::string refused;
    int error = 0;
    switch (row.op) {
      case MOVE_ASIDE: error = output.move("code/x.bin", "code/x.bin.sfhd_old", refused); break;
      case MOVE_OVER: error = output.move("code/x.bin.sfhd_partial", "code/x.bin", refused); break;
      case REMOVE: error = output.remove("code/x.bin", false, refused); break;
      case WRITE_NEW: error = output.writeNew("code/x.bin", "new", nullptr, refused); break;
    }
    OutputFolder::setCheckedHook(nullptr);
    EXPECT_EQ(fixtures::filesBelow(dump), before) << "the dump changed";
    EXPECT_EQ(fixtures::readAll(dump / "code/x.bin"), "x");
    const fs::path shownPath = base / fs::path("out/code/x.bin").make_preferred();
    if (row.afterTheCheck) {
      // Where the system shows the link, the change took the link itself; where it does not, the
      // handle the change goes through is checked.
      EXPECT_TRUE(error == 0 || error == OutputFolder::kRefused) << error << " " << refused;
      if (error == OutputFolder::kRefused) {
        EXPECT_EQ(refused.rfind(quotedPath(shownPath) + " in the output folder is a file of the game dump", 0),
                  0u)
            << refused;
      }
      continue;
    }
    EXPECT_EQ(error, OutputFolder::kRefused) << refused;
    const bool shown = ks::platform::entry_status(shownPath).value_or(ks::platform::EntryStatus{}).link;
    EXPECT_EQ(refused.rfind(quotedPath(shownPath) +
                                (shown ? " in the output folder became a link" : " in the output folder is a file of the game dump"),
                            0),
              0u)
        << refused;
  }
}

#ifndef _WIN32
// Root reads any folder: the checks below run in a child as a user who is not root.
constexpr unsigned kUser = 65534;

// The test's folder and everything in it given to that user (when this is root).
bool giveToTheUser(const fs::path& base) {
  if (::geteuid() != 0) return true;
  bool owned = ::lchown(base.c_str(), kUser, kUser) == 0;
  for (const auto& e : fs::recursive_directory_iterator(base))
    owned = owned && ::lchown(e.path().c_str(), kUser, kUser) == 0;
  return owned;
}

// In the child: root, its groups and its rights given up.
bool becomeTheUser() {
  return ::geteuid() != 0 ||
         (::setgroups(0, nullptr) == 0 && ::setresgid(kUser, kUser, kUser) == 0 && ::setresuid(kUser, kUser, kUser) == 0);
}

int childFailed(const char* what, const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", what, line.c_str());
  return 1;
}

// The child of the test below: 0 when every change after a look that could not decide is refused.
int lookThatCannotDecide(const fs::path& base) {
  if (!becomeTheUser()) return 3;
  const auto fail = childFailed;
  OutputFolder output;
  if (!output.open(base / "dump", base / "out")) return fail("open", ErrorLog::getInstance().getLastErrors());
  if (!output.entry("code/x.bin")) return fail("the file of the copy is not seen", "");
  std::string refused, later, checked;
  ::chmod((base / "out/code").c_str(), 0600);
  const int removed = output.remove("code/x.bin", false, refused);
  ::chmod((base / "out/code").c_str(), 0755);
  if (removed != OutputFolder::kRefused) return fail("the removal was not refused", refused);
  if (refused.rfind("Could not look at " + quotedPath(base / "out/code/x.bin"), 0) != 0) return fail("refused", refused);
  if (output.writeNew("y.bin", "y", nullptr, later) != OutputFolder::kRefused || later != refused)
    return fail("a later change was not refused so", later);
  if (output.stillInPlace(checked) || checked != refused) return fail("the folder's check passed", checked);
  if (fs::exists(base / "out/y.bin") || fixtures::readAll(base / "out/code/x.bin") != "old")
    return fail("the output folder changed", "");
  return 0;
}
#endif

// A look that fails with an error other than "nothing there" (a held folder whose search right
// is taken away) leaves the run unable to tell what is there: the removal is refused, never
// reported done, every later change is refused with the same line, and the folder's check fails.
TEST(OutputFolder, ALookThatCannotDecideRefusesEveryLaterChange) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder's search right is a matter of POSIX systems";
#else
  ks::test::TempDir dir;
  const fs::path base = fs::canonical(dir.path());
  fixtures::writeAll(base / "dump/code/x.bin", "x");
  fixtures::writeAll(base / "dump/meta/meta.xml", "<meta/>");
  fixtures::writeAll(base / "out/code/x.bin", "old");
  if (!giveToTheUser(base)) GTEST_SKIP() << "the test's folder cannot be given to a user who is not root";
  EXPECT_EXIT(std::_Exit(ks::test::say_passed(lookThatCannotDecide(base))), ::testing::ExitedWithCode(0),
              ks::test::kChildPassed);
#endif
}

#ifndef _WIN32
// The child of the test below: 0 when the folder is refused, naming what could not be read.
int holderThatCannotBeAskedAfter(const fs::path& base) {
  if (!becomeTheUser()) return 3;
  OutputFolder output;
  if (output.open(base / "dump", base / "out")) return childFailed("the folder was taken", "");
  const std::string line = ErrorLog::getInstance().firstCause();
  if (line.rfind("Could not tell whether another run of the randomizer is writing " + quotedPath(base / "out"), 0) != 0)
    return childFailed("refused", line);
  if (fixtures::readAll(base / "out" / OutputFolder::kLockName) != fixtures::readAll(base / "held by"))
    return childFailed("the lock file's text changed", "");
  return 0;
}
#endif

// A lock file that names another folder as its holder's way in (a second mount of this one)
// whose own lock file cannot be read: whether a run holds the folder cannot be told, so the run
// is refused and the lock file keeps its text.
TEST(OutputFolder, AHolderThatCannotBeAskedAfterRefusesTheRun) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder closed to a user is a matter of POSIX systems";
#else
  ks::test::TempDir dir;
  const fs::path base = fs::canonical(dir.path());
  fixtures::writeAll(base / "dump/code/x.bin", "x");
  fixtures::writeAll(base / "dump/meta/meta.xml", "<meta/>");
  fixtures::writeAll(base / "closed" / OutputFolder::kLockName, "");
  const std::string text = "sfhd_rando lock 1\n0123456789abcdef0123456789abcdef\n" +
                           escapeRecordPath(ks::platform::path_utf8(base / "closed")) + "\n";
  fixtures::writeAll(base / "out" / OutputFolder::kLockName, text);
  fixtures::writeAll(base / "held by", text);
  if (!giveToTheUser(base)) GTEST_SKIP() << "the test's folder cannot be given to a user who is not root";
  ::chmod((base / "closed").c_str(), 0);
  EXPECT_EXIT(std::_Exit(ks::test::say_passed(holderThatCannotBeAskedAfter(base))), ::testing::ExitedWithCode(0),
              ks::test::kChildPassed);
  ::chmod((base / "closed").c_str(), 0755);
#endif
}

#ifndef _WIN32
// The child of the test below: 0 when a lock file that takes no token refuses the run and leaves
// nothing behind.
int tokenThatCannotBeWritten(const fs::path& base) {
  // A file may grow to 8 bytes: the token's write fails part way, as on a full disk. The limit
  // is lifted after the open, so the child's own lines reach its standard error (a file) whole.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  if (::getrlimit(RLIMIT_FSIZE, &old) != 0) return 3;
  const rlimit small{8, old.rlim_max};
  if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return 3;
  OutputFolder output;
  const bool opened = output.open(base / "dump", base / "out");
  if (::setrlimit(RLIMIT_FSIZE, &old) != 0) return 3;
  if (opened) return childFailed("the folder was taken", "");
  const std::string line = ErrorLog::getInstance().firstCause();
  if (line.rfind("Could not write the lock file " + quotedPath(base / "out" / OutputFolder::kLockName), 0) != 0)
    return childFailed("refused", line);
  if (fs::exists(base / "out")) return childFailed("the output folder the run made is left", "");
  return 0;
}
#endif

// The token in the lock file is how the walk of the dump sees a second mount of it: a run whose
// token cannot be written cannot tell, so it is refused.
TEST(OutputFolder, ALockFileThatTakesNoTokenRefusesTheRun) {
#ifdef _WIN32
  GTEST_SKIP() << "a file size limit is a matter of POSIX systems";
#else
  ks::test::TempDir dir;
  const fs::path base = fs::canonical(dir.path());
  fixtures::writeAll(base / "dump/code/x.bin", "x");
  fixtures::writeAll(base / "dump/meta/meta.xml", "<meta/>");
  EXPECT_EXIT(std::_Exit(ks::test::say_passed(tokenThatCannotBeWritten(base))), ::testing::ExitedWithCode(0),
              ks::test::kChildPassed);
#endif
}

// The output folder's lock: opened without following a link, made or found, removed by its
// holder, and asked after through a second path while held.
TEST(FileLock, NoLinkIsFollowedAndTheHolderIsSeenFromAnotherPath) {
  ks::test::TempDir dir;
  const fs::path lock = dir / "lock";
  {
    ks::platform::FileLock held;
    ASSERT_EQ(held.try_lock(lock, false), 0);
    EXPECT_TRUE(held.created());
    held.write("holder text\n");
    std::string text;
    EXPECT_EQ(ks::platform::probe_lock(lock, text), EWOULDBLOCK);
    EXPECT_EQ(text, "holder text\n");
    ks::platform::FileLock second;
    EXPECT_EQ(second.try_lock(lock, false), EWOULDBLOCK);
    held.unlock_and_remove(lock);
    EXPECT_FALSE(fs::exists(lock));
  }
  fixtures::writeAll(lock, "left by a run that was killed");
  {
    std::string text;
    EXPECT_EQ(ks::platform::probe_lock(lock, text), 0);
    EXPECT_EQ(text, "left by a run that was killed");
    ks::platform::FileLock held;
    ASSERT_EQ(held.try_lock(lock, false), 0);
    EXPECT_FALSE(held.created());
    std::string text_held;
    EXPECT_EQ(held.read(text_held), 0);
    EXPECT_EQ(text_held, "left by a run that was killed");
  }
  {
    // Another name of a file (any user can make one of a dump file): never opened for writing.
    fixtures::writeAll(dir / "dump file", "the dump's bytes");
    std::error_code ec;
    fs::remove(lock);
    fs::create_hard_link(dir / "dump file", lock, ec);
    if (!ec) {
      ks::platform::FileLock held;
      EXPECT_EQ(held.try_lock(lock, false), ks::platform::kLockFileShared);
      EXPECT_FALSE(held.held());
      EXPECT_EQ(fixtures::readAll(dir / "dump file"), "the dump's bytes");
      fs::remove(lock);
    }
  }
  std::string text;
  EXPECT_NE(ks::platform::probe_lock(dir / "missing", text), 0);
  EXPECT_FALSE(fs::exists(dir / "missing")) << "a probe makes nothing";
  std::error_code ec;
  fs::create_symlink(dir / "target", dir / "link", ec);
  if (ec) return;  // no links on this system
  ks::platform::FileLock through;
  EXPECT_NE(through.try_lock(dir / "link", false), 0);
  EXPECT_FALSE(fs::exists(dir / "target")) << "the link was followed";
  EXPECT_NE(ks::platform::probe_lock(dir / "link", text), 0);
  const auto status = ks::platform::entry_status(dir / "link");
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->link);
  EXPECT_FALSE(status->folder);
  EXPECT_TRUE(ks::platform::entry_status(dir.path())->folder);
}
}  // namespace
