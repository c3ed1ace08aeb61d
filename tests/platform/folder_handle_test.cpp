// Held folders: every entry is reached through its folder's handle, a new file is made new
// (never an existing name opened), a link or another mount is never opened as a folder, and a
// folder swapped for a link after its handle was opened leaves the handle on the folder that was
// there, so a write or a move through it never reaches the link's target.
#include <gtest/gtest.h>

#include <cerrno>
#include <iostream>
#include <optional>
#include <string>

#include "platform/file_identity.h"
#include "platform/file_lock.h"
#include "platform/file_replace.h"
#include "platform/folder_handle.h"
#include "support/temp_dir.h"
#include "support/unix_shell.h"

namespace fs = std::filesystem;
using ks::platform::FolderHandle;

namespace {
void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  ks::test::write_text(path, text);
}

std::span<const u8> bytesOf(const std::string& text) {
  return {reinterpret_cast<const u8*>(text.data()), text.size()};
}

TEST(FolderHandle, ChangesGoThroughTheHandlesAndNeverThroughALink) {
  ks::test::TempDir dir;
  fs::create_directories(dir / "out");
  writeFile(dir / "dump/file.bin", "the dump's");
  FolderHandle out, sub;
  ASSERT_EQ(out.open(dir / "out"), 0);
  ASSERT_EQ(out.open_child("sub", true, sub), 0);
  ks::platform::HeldEntry written;
  ASSERT_EQ(sub.write_new("a.bin", bytesOf("new bytes"), &written, dir / "out/sub/a.bin"), 0);
  EXPECT_TRUE(written.file);
  EXPECT_EQ(written.size, 9u);
  EXPECT_EQ(written.names, 1u);
  EXPECT_EQ(ks::test::read_text(dir / "out/sub/a.bin"), "new bytes");
  // An existing name is never opened for writing.
  EXPECT_NE(sub.write_new("a.bin", bytesOf("again"), nullptr, dir / "out/sub/a.bin"), 0);
  EXPECT_EQ(ks::test::read_text(dir / "out/sub/a.bin"), "new bytes");
  std::string text;
  ASSERT_EQ(sub.read("a.bin", text), 0);
  EXPECT_EQ(text, "new bytes");
  ASSERT_EQ(sub.rename("a.bin", out, "b.bin", dir / "out/b.bin"), 0);
  EXPECT_EQ(ks::test::read_text(dir / "out/b.bin"), "new bytes");
  EXPECT_FALSE(sub.entry("a.bin").has_value());
  const auto entry = out.entry("b.bin");
  ASSERT_TRUE(entry.has_value());
  EXPECT_TRUE(entry->file);
  EXPECT_FALSE(entry->link);
  std::error_code ec;
  const auto entries = out.entries(ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, fs::path("b.bin"));
  EXPECT_EQ(entries[1].name, fs::path("sub"));
  EXPECT_TRUE(entries[1].folder);
  EXPECT_EQ(out.remove("b.bin", true), 0);
  EXPECT_FALSE(fs::exists(dir / "out/b.bin"));
  EXPECT_EQ(out.remove("b.bin"), 0) << "a missing file is no error";
  FolderHandle none;
  EXPECT_EQ(out.open_child("missing", false, none), ENOENT);
  EXPECT_FALSE(fs::exists(dir / "out/missing"));

  fs::create_directory_symlink(dir / "dump", dir / "out/link", ec);
  if (ec) GTEST_SKIP() << "this system makes no links";
  FolderHandle through;
  EXPECT_EQ(out.open_child("link", false, through), ks::platform::kHeldLinkRefused);
  EXPECT_TRUE(out.entry("link")->link);
  FolderHandle top;
  EXPECT_NE(top.open(dir / "out/link"), 0);
  // The held folder swapped for a link to the dump: the handle still names the folder that was there.
  fs::rename(dir / "out/sub", dir / "moved");
  fs::create_directory_symlink(dir / "dump", dir / "out/sub");
  ASSERT_EQ(sub.write_new("file.bin", bytesOf("written"), nullptr, dir / "out/sub/file.bin"), 0);
  EXPECT_EQ(ks::test::read_text(dir / "moved/file.bin"), "written");
  EXPECT_EQ(ks::test::read_text(dir / "dump/file.bin"), "the dump's");
  EXPECT_EQ(sub.remove("file.bin"), 0);
  EXPECT_TRUE(fs::exists(dir / "dump/file.bin"));
}

// Another name of a file (a hard link) is seen on the entry.
TEST(FolderHandle, AnEntryTellsHowManyNamesItsFileHas) {
  ks::test::TempDir dir;
  writeFile(dir / "out/a.bin", "a");
  std::error_code ec;
  fs::create_hard_link(dir / "out/a.bin", dir / "out/b.bin", ec);
  if (ec) GTEST_SKIP() << "this file system makes no hard links";
  FolderHandle out;
  ASSERT_EQ(out.open(dir / "out"), 0);
  EXPECT_EQ(out.entry("a.bin")->names, 2u);
}
// A move or a removal asks its Allowed with the identity of what it would act on, and one it
// refuses changes nothing; the lock file is made or opened through the folder's handle and
// removed through it only while its name is still the held file. A Unix link (under Wine one
// that shows no reparse tag) is opened as what it reaches there, which the identity tells.
TEST(FolderHandle, AChangeItsAllowedRefusesTouchesNothingAndTheLockIsMadeThroughTheHandle) {
  ks::test::TempDir dir;
  writeFile(dir / "out/a.bin", "a");
  writeFile(dir / "dump/file.bin", "the dump's");
  FolderHandle out;
  ASSERT_EQ(out.open(dir / "out"), 0);
  const auto a = ks::platform::file_identity(dir / "out/a.bin");
  ASSERT_TRUE(a.has_value());
  std::optional<ks::platform::FileIdentity> asked;
  const FolderHandle::Allowed refuse = [&](const ks::platform::FileIdentity& id) {
    asked = id;
    return false;
  };
  EXPECT_EQ(out.rename("a.bin", out, "b.bin", dir / "out/b.bin", refuse), ks::platform::kHeldEntryRefused);
  EXPECT_EQ(asked, a);
  EXPECT_EQ(out.remove("a.bin", false, refuse), ks::platform::kHeldEntryRefused);
  EXPECT_EQ(ks::test::read_text(dir / "out/a.bin"), "a");
  EXPECT_FALSE(fs::exists(dir / "out/b.bin"));
  EXPECT_EQ(out.rename("a.bin", out, "b.bin", dir / "out/b.bin", [](const auto&) { return true; }), 0);
  EXPECT_EQ(ks::test::read_text(dir / "out/b.bin"), "a");

  ks::platform::FileLock lock, second;
  ASSERT_EQ(lock.try_lock_in(out, ".lock"), 0);
  EXPECT_TRUE(lock.created());
  EXPECT_EQ(lock.identity(), ks::platform::file_identity(dir / "out/.lock"));
  EXPECT_EQ(second.try_lock_in(out, ".lock"), EWOULDBLOCK);
  // Its name now another file's: the lock goes, that file stays.
  fs::rename(dir / "out/.lock", dir / "out/moved.lock");
  writeFile(dir / "out/.lock", "another");
  lock.unlock_and_remove_in(out, ".lock");
  EXPECT_FALSE(lock.held());
  EXPECT_EQ(ks::test::read_text(dir / "out/.lock"), "another");
  fs::remove(dir / "out/.lock");
  ASSERT_EQ(lock.try_lock_in(out, ".lock"), 0);
  lock.unlock_and_remove_in(out, ".lock");
  EXPECT_FALSE(fs::exists(dir / "out/.lock"));

  if (!ks::test::unix_link(dir / "dump/file.bin", dir / "out/.lock")) GTEST_SKIP() << "this system makes no links";
  const int locked = lock.try_lock_in(out, ".lock");
  // Refused where the link shows; where it does not, the held file is the dump's, as its identity says.
  if (locked == 0) EXPECT_EQ(lock.identity(), ks::platform::file_identity(dir / "dump/file.bin"));
  lock.unlock();
  asked.reset();
  EXPECT_EQ(out.remove(".lock", false, refuse), ks::platform::kHeldEntryRefused);
  EXPECT_TRUE(asked.has_value());
  EXPECT_EQ(ks::test::read_text(dir / "dump/file.bin"), "the dump's");
}
// A file begun afresh under a name replaces what was there as a name: a link to another file or
// another name of it (a Unix link under Wine shows as a file) is never written through, and the
// file made is the one written after; where the name cannot be replaced (a folder), nothing of the
// new file is left.
TEST(FolderHandle, AFileBegunAfreshNeverWritesWhatItsNameReached) {
  struct Row {
    const char* what;
    const char* make;  // a shell script: $1 the other file, $2 the name
    bool begun;
  } rows[] = {
      {"a link to another file", "ln -s \"$1\" \"$2\"", true},
      {"another name of a file", "ln \"$1\" \"$2\"", true},
      {"an older file", "echo older > \"$2\"", true},
      {"a folder", "mkdir \"$2\"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ks::test::TempDir dir;
    writeFile(dir / "other/file.txt", "not the log's");
    fs::create_directories(dir / "work");
    if (!ks::test::unix_shell(row.make, {dir / "other/file.txt", dir / "work/log.txt"})) {
      std::cout << "[ SKIPPED ROW ] " << row.what << ": this system makes no Unix links\n";
      continue;
    }
    FolderHandle work;
    ASSERT_EQ(work.open(dir / "work"), 0);
    ks::platform::HeldFile log;
    const int error = work.begin_file("log.txt", "first\n", log);
    EXPECT_EQ(error == 0, row.begun) << error;
    EXPECT_EQ(log.is_open(), row.begun);
    if (row.begun) {
      EXPECT_EQ(log.append("second\n"), 0);
      EXPECT_EQ(ks::test::read_text(dir / "work/log.txt"), "first\nsecond\n");
      EXPECT_EQ(work.entry("log.txt")->names, 1u);
      EXPECT_FALSE(work.entry("log.txt")->link);
    } else {
      EXPECT_TRUE(fs::is_directory(dir / "work/log.txt"));
    }
    EXPECT_EQ(ks::test::read_text(dir / "other/file.txt"), "not the log's");
    std::error_code ec;
    EXPECT_EQ(work.entries(ec).size(), 1u) << "a temporary file was left";
  }
}

// The temporary files of processes that have ended go, through the folder's handle; this
// process's own, a folder of such a name, a name of another shape and a file the caller's check
// refuses (here what a link of such a name reaches, which Wine shows as that file) stay.
TEST(FolderHandle, StaleTemporariesAreRemovedThroughTheHandle) {
  ks::test::TempDir dir;
  // A process number no process has: beyond what either system gives out.
  const std::string gone = "2147483646";
  const fs::path own = ks::platform::temporary_name("log.txt");
  writeFile(dir / "work" / ("log.txt.tmp." + gone + ".3"), "stale");
  writeFile(dir / "work" / own, "this process's");
  writeFile(dir / "work" / ("log.txt.tmp." + gone + ".3.4"), "another shape");
  writeFile(dir / "work" / ("log.txt.tmp." + gone + "."), "another shape");
  fs::create_directories(dir / "work" / ("folder.tmp." + gone + ".1"));
  writeFile(dir / "kept.txt", "not the folder's");
  const fs::path link = dir / "work" / ("link.tmp." + gone + ".1");
  const bool linked = ks::test::unix_link(dir / "kept.txt", link);
  const auto kept = ks::platform::file_identity(dir / "kept.txt");
  ASSERT_TRUE(kept.has_value());
  FolderHandle work;
  ASSERT_EQ(work.open(dir / "work"), 0);
  EXPECT_EQ(ks::platform::remove_stale_temporaries_in(work, [&](const auto& id) { return id != *kept; }), 1);
  EXPECT_FALSE(fs::exists(dir / "work" / ("log.txt.tmp." + gone + ".3")));
  EXPECT_TRUE(fs::exists(dir / "work" / own));
  EXPECT_TRUE(fs::exists(dir / "work" / ("log.txt.tmp." + gone + ".3.4")));
  EXPECT_TRUE(fs::exists(dir / "work" / ("log.txt.tmp." + gone + ".")));
  EXPECT_TRUE(fs::is_directory(dir / "work" / ("folder.tmp." + gone + ".1")));
  EXPECT_EQ(ks::test::read_text(dir / "kept.txt"), "not the folder's");
  if (linked) EXPECT_TRUE(ks::test::unix_shell("[ -L \"$1\" ]", {link}));
}

// Under Wine a Unix link shows as the file it reaches and opens as that file, which a removal or
// a move through that handle would then act on in its own place. Asked of the link's name with
// no check of the caller's, neither ever reaches that file, whether it lies in another folder or
// in this one under another name, nor does the removal of stale temporary files.
TEST(FolderHandle, ARemovalOrAMoveOfALinksNameNeverActsOnTheFileItReaches) {
  const char* const targets[] = {"other/file.txt", "work/file.txt"};
  enum Op { REMOVE, STALE_TEMPORARIES, MOVE };
  const std::pair<Op, const char*> ops[] = {
      {REMOVE, "a removal"}, {STALE_TEMPORARIES, "the removal of stale temporary files"}, {MOVE, "a move"}};
  for (const char* target : targets) {
    for (const auto& [op, what] : ops) {
      SCOPED_TRACE(std::string(what) + " of a link to " + target);
      ks::test::TempDir dir;
      writeFile(dir / target, "not the link's");
      fs::create_directories(dir / "work");
      // The name of a temporary file of a process no process has.
      const fs::path name = "log.txt.tmp.2147483646.1";
      if (!ks::test::unix_link(dir / target, dir / "work" / name)) {
        std::cout << "[ SKIPPED ROW ] " << what << ": this system makes no Unix links\n";
        continue;
      }
      FolderHandle work;
      ASSERT_EQ(work.open(dir / "work"), 0);
      if (op == REMOVE) work.remove(name);
      if (op == STALE_TEMPORARIES) {
        EXPECT_EQ(ks::platform::remove_stale_temporaries_in(work), 0);
      }
      if (op == MOVE) work.rename(name, work, "moved.txt", dir / "work/moved.txt");
      // Where it was, with its bytes.
      EXPECT_EQ(ks::test::read_text(dir / target), "not the link's");
    }
  }
}
}  // namespace
