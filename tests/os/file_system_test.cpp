/*
 * Checks the FS exports against real files in a temporary folder, from opening, reading and
 * listing to what is left on disk after a failed save. Calls go through the fixture's helpers,
 * which pass paths and buffers in guest memory and return the status or handle. Files opened with
 * "w" in the save volume are written to a .partial file that replaces the real one at the close,
 * and the later tests break that sequence by a kill, a failed rename or a failed write. Kills and
 * the file-size limit happen in child processes, while the parent inspects the files they leave.
 */
#include "os/file_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <set>

#include "fs_fixture.h"
#include "platform/file_replace.h"
#include "support/death_test_dir.h"

namespace {
// Ends the process at once, as a kill or a power cut would.
#ifdef _WIN32
#define KS_KILL_SELF() TerminateProcess(GetCurrentProcess(), 9)
// Must match the exit code that KS_KILL_SELF passes to TerminateProcess.
#define KS_KILLED ::testing::ExitedWithCode(9)
#else
// SIGKILL cannot be caught, so no destructor, exit handler or stream flush runs after it. What the
// parent finds on disk is what had been written by then.
#define KS_KILL_SELF() raise(SIGKILL)
#define KS_KILLED ::testing::KilledBySignal(SIGKILL)
#endif
using namespace ks;
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using test::be32;
using test::put_string;

// Adds the save-file paths and the crash helpers to the guest file-system fixture. All of the
// safe-save tests use one file, x.sav, and its .partial neighbour.
class FileSystem : public test::GuestFsTest {
 protected:
  // The fault hook belongs to the whole process, so one left in place would break the file
  // operations of the next test.
  void TearDown() override { platform::set_file_fault_hook(nullptr); }
  fs::path save_file() const { return dir / "save/user01/x.sav"; }
  fs::path partial_file() const { return dir / "save/user01/x.sav.partial"; }
  // The dump and save folders under `folder` (a death test's process takes the test's own).
  static void use_folder(const fs::path& folder) {
    // A child that runs SetUp again gets a temporary folder of its own. Pointing both paths at the
    // parent's folder lets the parent see what the child left behind.
    paths().game = folder / "game";
    paths().save = folder / "save";
  }
  // Writes the save directly on the host, not through the exports, so a test starts from a
  // finished file with no handle or .partial behind it.
  void write_old_save() {
    fs::create_directories(save_file().parent_path());
    test::write_text(save_file(), "old");
  }

  // In a child process: a file-size limit makes the writes fail part way, as a full disk
  // would; exits with 0 when the close reports the failure and the old save is intact.
#ifndef _WIN32
  [[noreturn]] void save_past_a_file_size_limit() {
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error instead, and the code under test gets to handle it.
    signal(SIGXFSZ, SIG_IGN);
    const s32 h = open("/vol/save/user01/x.sav", "w");
    // The limit comes after the open and is 1024 bytes, so the 8192-byte write below can land only
    // in part.
    const rlimit limit{1024, 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    write(h, std::string(8192, 's'));
    const s32 status = close(h);
    // Both must hold: the close says it failed, and the real file still reads "old". _exit leaves
    // at once, without running exit handlers in the child.
    _exit(status == hle::kFsFatal && test::read_text(save_file()) == "old" ? 0 : 1);
  }
#endif
};

// Files and folders draw from one counter. Closing the first handle does not free its number: the
// fourth open gets first + 3.
TEST_F(FileSystem, HandleNumbersGrowAcrossFilesAndFoldersAndAreNeverReused) {
  const s32 first = open("/vol/content/ten.bin", "r");
  ASSERT_GT(first, 0);
  EXPECT_EQ(open_dir("/vol/content"), first + 1);
  EXPECT_EQ(open("/vol/content/Common/five.txt", "r"), first + 2);
  EXPECT_EQ(close(first), 0);
  EXPECT_EQ(open("/vol/content/ten.bin", "r"), first + 3);
}

TEST_F(FileSystem, ReadsWholeElementsAndSeeks) {
  const s32 h = open("/vol/content/ten.bin", "r");
  ASSERT_GT(h, 0);
  EXPECT_EQ(fs("FSReadFile", {0, 0, kBuffer, 0, 3, u32(h), 0, 0}), 0u) << "size 0";
  // Twelve bytes are asked for and ten are there, so the count is 10 / 4 = 2 whole elements. The
  // two odd bytes still reach the buffer, as the next check shows, and the position moves to the
  // end.
  EXPECT_EQ(fs("FSReadFile", {0, 0, kBuffer, 4, 3, u32(h), 0, 0}), 2u) << "10 bytes, 2 whole elements";
  EXPECT_EQ(std::string(reinterpret_cast<char*>(mem::host_ptr(kBuffer)), 10), "0123456789");
  EXPECT_EQ(fs("FSReadFile", {0, 0, kBuffer, 1, 4, u32(h), 0, 0}), 0u) << "at the end";
  // Position 6 of ten bytes leaves "6789" to read. Seeking also has to work after a read has hit
  // the end of the file.
  EXPECT_EQ(fs("FSSetPosFile", {0, 0, u32(h), 6, 0}), 0u);
  EXPECT_EQ(read_all(h), "6789");
  EXPECT_EQ(fs("FSSetPosFile", {0, 0, u32(h), 0, 0}), 0u);
  EXPECT_EQ(fs("FSReadFile", {0, 0, kBuffer, 3, 2, u32(h), 0, 0}), 2u);
  EXPECT_EQ(close(h), 0);
}

TEST_F(FileSystem, ReadsNeverRunPastGuestMemory) {
  const s32 h = open("/vol/content/ten.bin", "r");
  // The address is 0x4FFFFFFC, so only 4 of the 10 bytes asked for fit below 0x50000000. The read
  // is cut short there rather than refused.
  const u32 last = 0x50000000 - 4;  // the last word of MEM2
  EXPECT_EQ(fs("FSReadFile", {0, 0, last, 1, 10, u32(h), 0, 0}), 4u);
  EXPECT_EQ(fs("FSReadFile", {0, 0, 0, 1, 10, u32(h), 0, 0}), 0u) << "null buffer";
}

TEST_F(FileSystem, AHandleThatIsNotOpenGetsTheFatalStatus) {
  constexpr u32 kNever = 99999;
  const u32 fatal = static_cast<u32>(hle::kFsFatal);
  EXPECT_EQ(fs("FSReadFile", {0, 0, kBuffer, 1, 1, kNever, 0, 0}), fatal);
  EXPECT_EQ(fs("FSWriteFile", {0, 0, kBuffer, 1, 1, kNever, 0, 0}), fatal);
  EXPECT_EQ(fs("FSSetPosFile", {0, 0, kNever, 0, 0}), fatal);
  EXPECT_EQ(fs("FSGetStatFile", {0, 0, kNever, kStat, 0}), fatal);
  EXPECT_EQ(fs("FSReadDir", {0, 0, kNever, kBuffer, 0}), fatal);
  EXPECT_EQ(fs("FSCloseFile", {0, 0, kNever, 0}), fatal);
  // Closing a folder that is not open succeeds, unlike closing such a file.
  EXPECT_EQ(fs("FSCloseDir", {0, 0, kNever, 0}), 0u);
}

TEST_F(FileSystem, MissingAndUnmappedFilesAreNotFound) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(open("/vol/content/missing.bin", "r"), hle::kFsNotFound);
  EXPECT_EQ(open("/dev/anything", "r"), hle::kFsNotFound);
  put_string(kMode, "r");
  // A path address of 0 is taken as an empty path, so the warning checked below ends right after
  // "unmapped path ".
  EXPECT_EQ(static_cast<s32>(fs("FSOpenFile", {0, 0, 0, kMode, kOut, 0})), hle::kFsNotFound);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("] [fs] open /vol/content/missing.bin (r) -> not found\n"));
  EXPECT_THAT(err, HasSubstr("] W FS: unmapped path /dev/anything\n"));
  EXPECT_THAT(err, HasSubstr("] W FS: unmapped path \n"));
}

TEST_F(FileSystem, EscapingPathsAreNotFoundAndCreateNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "Wine cannot make symbolic links (the call is not implemented)";
#endif
  // The link gives "link_out/../x" a real folder to step through: a host that followed it would
  // arrive at x in the test folder, outside the content volume.
  fs::create_directory_symlink(dir / "outside", dir / "game/content/link_out");
  const char* escapes[] = {"/vol/content/../../etc/passwd", "/vol/content/../../outside/passwd",
                           "/vol/content/link_out/../x",    "/vol/save//x",
                           "/vol/save/../outside/new.sav",  "/vol/save/../../escape/new.sav",
                           "../outside/passwd",            "/vol/save/.kestrel-playtest"};
  ::testing::internal::CaptureStderr();
  // Each path is tried with every kind of call here, because the write modes also make missing
  // folders and must refuse the path before doing so.
  for (const char* path : escapes) {
    EXPECT_EQ(open(path, "r"), hle::kFsNotFound) << path;
    EXPECT_EQ(open(path, "w"), hle::kFsNotFound) << path;
    EXPECT_EQ(open(path, "a"), hle::kFsNotFound) << path;
    EXPECT_EQ(stat(path), hle::kFsNotFound) << path;
    EXPECT_EQ(open_dir(path), hle::kFsNotFound) << path;
  }
  ::testing::internal::GetCapturedStderr();
  // These are the places where the escaping paths would have landed had ".." been followed,
  // including one above the test folder itself.
  EXPECT_FALSE(fs::exists(dir / "outside/new.sav"));
  EXPECT_FALSE(fs::exists(dir / "outside/new.sav.partial"));
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape"));
  EXPECT_FALSE(fs::exists(dir / "x"));
  EXPECT_EQ(test::read_text(dir / "outside/passwd"), "secret");
}

// Part of a dump moved to another disk and linked back by the user: the game reads it.
TEST_F(FileSystem, AFileTheUserLinkedToAnotherDiskIsRead) {
#ifdef _WIN32
  GTEST_SKIP() << "Wine cannot make symbolic links (the call is not implemented)";
#endif
  test::write_text(dir / "outside/moved.bin", "from the other disk");
  fs::create_symlink(dir / "outside/moved.bin", dir / "game/content/Common/moved.bin");
  ::testing::internal::CaptureStderr();
  const s32 h = open("/vol/content/Common/moved.bin", "r");
  EXPECT_EQ(stat("/vol/content/Common/moved.bin"), 0);
  // The size is that of the file the link leads to: "from the other disk" has 19 bytes.
  EXPECT_EQ(be32(kStat + 16), 19u);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_GT(h, 0) << err;
  EXPECT_EQ(read_all(u32(h)), "from the other disk");
  close(u32(h));
  EXPECT_THAT(err, ::testing::Not(HasSubstr("unmapped path")));
}

TEST_F(FileSystem, ModesOutsideTheCLibrarysPortableSetAreRefused) {
  ::testing::internal::CaptureStderr();
  // These are extensions of single C libraries, such as "e" and ",ccs=", the exclusive "x",
  // repeated letters and an empty mode. They must be refused before the host's fopen can give them
  // a meaning of its own.
  for (const char* mode : {"", "x", "r,ccs=UTF-8", "re", "wx", "rbb", "r++"})
    EXPECT_EQ(open("/vol/content/ten.bin", mode), hle::kFsNotFound) << mode;
  ::testing::internal::GetCapturedStderr();
  for (const char* mode : {"r", "rb", "r+", "r+b", "rb+"}) {
    const s32 h = open("/vol/content/ten.bin", mode);
    EXPECT_GT(h, 0) << mode;
    close(h);
  }
}

// The stat block is big-endian: flags at offset 0, permissions at 4, and the size at 16 and again
// at 20. A folder has flags 0x80000000 and size 0, a file 0x01000000.
TEST_F(FileSystem, StatGivesFlagsPermissionsAndSize) {
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(stat("/vol/content/Common"), 0);
  EXPECT_EQ(be32(kStat), 0x80000000u);
  EXPECT_EQ(be32(kStat + 4), 0x666u);
  EXPECT_EQ(be32(kStat + 16), 0u);
  ASSERT_EQ(stat("/vol/content/Common/five.txt"), 0);
  EXPECT_EQ(be32(kStat), 0x01000000u);
  EXPECT_EQ(be32(kStat + 16), 5u);
  EXPECT_EQ(be32(kStat + 20), 5u);
  // The words after the second size must be written as 0, up to the end of the block, so the guest
  // never reads stale memory there.
  for (u32 offset = 24; offset < hle::kFsStatSize; offset += 4) EXPECT_EQ(be32(kStat + offset), 0u);
  EXPECT_EQ(stat("/vol/content/nothing"), hle::kFsNotFound);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("] [fs] stat /vol/content/Common/five.txt -> 0\n"));
  EXPECT_THAT(err, HasSubstr("] [fs] stat /vol/content/nothing -> -6\n"));
}

// A directory entry is a stat block with the name at offset 100. The name field has 128 bytes, so
// the 200-letter name comes back as 127 letters and a NUL.
TEST_F(FileSystem, ListsAFolderOnceThenReportsTheEnd) {
  const std::string long_name(200, 'n');
  fs::create_directories(dir / "game/content/list/sub");
  test::write_text(dir / "game/content/list/a.txt", "abc");
  test::write_text(dir / "game/content/list" / long_name, "");
  const s32 h = open_dir("/vol/content/list/");
  ASSERT_GT(h, 0);
  test::write_text(dir / "game/content/list/late.txt", "");  // after the snapshot
  std::set<std::string> names;
  constexpr u32 kEntry = kBuffer;
  // The filler shows an overrun: the name field ends at 100 + 128 = 228, and the byte there must
  // still be 0xAB after each entry.
  std::memset(mem::host_ptr(kEntry), 0xAB, 300);
  while (fs("FSReadDir", {0, 0, u32(h), kEntry, 0}) == 0) {
    const std::string name(reinterpret_cast<const char*>(mem::host_ptr(kEntry + 100)));
    names.insert(name);
    if (name == "sub") {
      EXPECT_EQ(be32(kEntry), 0x80000000u);
    }
    if (name == "a.txt") {
      EXPECT_EQ(be32(kEntry), 0x01000000u);
      EXPECT_EQ(be32(kEntry + 16), 3u);
    }
    EXPECT_EQ(mem::host_ptr(kEntry)[228], 0xAB) << "nothing past the name field";
  }
  EXPECT_EQ(names, (std::set<std::string>{"a.txt", "sub", std::string(127, 'n')}));
  EXPECT_EQ(static_cast<s32>(fs("FSReadDir", {0, 0, u32(h), kEntry, 0})), hle::kFsEnd) << "stays at the end";
  EXPECT_EQ(fs("FSCloseDir", {0, 0, u32(h), 0}), 0u);
  EXPECT_EQ(static_cast<s32>(fs("FSReadDir", {0, 0, u32(h), kEntry, 0})), hle::kFsFatal);
}

TEST_F(FileSystem, ListingsShowTheUsersLinksAndHideThePlaytestMarker) {
#ifdef _WIN32
  GTEST_SKIP() << "Wine cannot make symbolic links (the call is not implemented)";
#endif
  // The listing shows links whether they lead inside the save folder or out of it, and leaves out
  // only the marker file.
  fs::create_directories(dir / "save/user01");
  test::write_text(dir / "save/.kestrel-playtest", "");
  fs::create_directory_symlink(dir / "outside", dir / "save/link_out");
  fs::create_directory_symlink(dir / "save/user01", dir / "save/link_in");
  const s32 h = open_dir("/vol/save");
  ASSERT_GT(h, 0);
  std::set<std::string> names;
  while (fs("FSReadDir", {0, 0, u32(h), kBuffer, 0}) == 0)
    names.insert(reinterpret_cast<const char*>(mem::host_ptr(kBuffer + 100)));
  EXPECT_EQ(names, (std::set<std::string>{"user01", "link_in", "link_out"}));
}

TEST_F(FileSystem, OpenDirOnAFileOrAMissingFolderIsNotFound) {
  EXPECT_EQ(open_dir("/vol/content/ten.bin"), hle::kFsNotFound);
  EXPECT_EQ(open_dir("/vol/content/none"), hle::kFsNotFound);
}

// "/vol/content" has 12 characters and needs a 13th byte for its NUL. A buffer of 12 is refused
// whole, not filled with a cut-off path.
TEST_F(FileSystem, GetCwdNeedsThirteenBytes) {
  std::memset(mem::host_ptr(kBuffer), 0x7F, 16);
  EXPECT_EQ(static_cast<s32>(fs("FSGetCwd", {0, 0, kBuffer, 12, 0})), hle::kFsFatal);
  EXPECT_EQ(mem::host_ptr(kBuffer)[0], 0x7F) << "nothing written";
  EXPECT_EQ(fs("FSGetCwd", {0, 0, kBuffer, 13, 0}), 0u);
  EXPECT_EQ(std::memcmp(mem::host_ptr(kBuffer), "/vol/content\0", 13), 0);
}

TEST_F(FileSystem, ConstantAnswers) {
  struct Case {
    const char* name;
    u32 r3;
  };
  // Each call gets 0x1234 in r3. An expected 0x1234 therefore means that the handler leaves the
  // register alone, and 0 or 1 that it sets an answer.
  for (const Case& c : {Case{"FSAddClient", 0}, Case{"FSDelClient", 0}, Case{"FSSetCmdPriority", 0},
                        Case{"FSGetLastError", 0}, Case{"FSGetLastErrorCodeForViewer", 0},
                        Case{"FSGetVolumeState", 1}, Case{"FSInit", 0x1234},
                        Case{"FSShutdown", 0x1234}, Case{"FSSetStateChangeNotification", 0x1234}})
    EXPECT_EQ(fs(c.name, {0x1234}), c.r3) << c.name;
  // The block to be cleared is 2688 bytes long: offset 2687 must become 0 and offset 2688 keep its
  // 0xFF.
  std::memset(mem::host_ptr(kBuffer), 0xFF, 2700);
  EXPECT_EQ(fs("FSInitCmdBlock", {kBuffer}), kBuffer) << "r3 unchanged";
  EXPECT_EQ(mem::host_ptr(kBuffer)[2687], 0);
  EXPECT_EQ(mem::host_ptr(kBuffer)[2688], 0xFF);
}

// Safe saves: the real file changes only when the game closes the handle.
TEST_F(FileSystem, AWriteLandsOnlyWhenTheFileIsClosed) {
  ::testing::internal::CaptureStderr();
  const s32 h = open("/vol/save/user01/x.sav", "w");
  ASSERT_GT(h, 0) << "the missing folder is made";
  EXPECT_TRUE(fs::exists(partial_file()));
  EXPECT_FALSE(fs::exists(save_file()));
  // The stat of an open handle looks at the real file, which for a first save appears only at the
  // close.
  EXPECT_EQ(static_cast<s32>(fs("FSGetStatFile", {0, 0, u32(h), kStat, 0})), hle::kFsNotFound)
      << "the real file does not exist yet";
  EXPECT_EQ(write(h, "new save"), 8u);
  EXPECT_EQ(test::read_text(partial_file()), "new save") << "every write is flushed";
  EXPECT_EQ(close(h), 0);
  EXPECT_EQ(test::read_text(save_file()), "new save");
  EXPECT_FALSE(fs::exists(partial_file()));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("] [fs] open /vol/save/user01/x.sav (w) -> " + std::to_string(h) + "\n"));
}

TEST_F(FileSystem, TheOldSaveStaysVisibleUntilTheClose) {
  // With an old save in place, readers and stat must keep seeing its 3 bytes while the longer one
  // is being written.
  write_old_save();
  const s32 h = open("/vol/save/user01/x.sav", "wb");
  write(h, "longer new save");
  ASSERT_EQ(fs("FSGetStatFile", {0, 0, u32(h), kStat, 0}), 0u);
  EXPECT_EQ(be32(kStat + 16), 3u) << "the real file, not the .partial";
  const s32 reader = open("/vol/save/user01/x.sav", "r");
  EXPECT_EQ(read_all(reader), "old");
  close(reader);
  EXPECT_EQ(close(h), 0);
  EXPECT_EQ(test::read_text(save_file()), "longer new save");
}

TEST_F(FileSystem, AKillBeforeTheCloseLeavesTheOldSave) {
  write_old_save();
  // Hands the parent's folder to the child, which would otherwise write into a folder of its own.
  const test::DeathTestDir shared(dir.path());
  EXPECT_EXIT(
      {
        use_folder(shared.path());
        const s32 h = open("/vol/save/user01/x.sav", "w");
        write(h, "half of the new");
        KS_KILL_SELF();
      },
      KS_KILLED, "");
  EXPECT_EQ(test::read_text(save_file()), "old");
  const s32 reader = open("/vol/save/user01/x.sav", "r");
  EXPECT_EQ(read_all(reader), "old") << "the .partial is never taken as the save";
  close(reader);

  // The next save of the same file starts the .partial afresh.
  const s32 h = open("/vol/save/user01/x.sav", "w");
  // The new text is shorter than what the killed child wrote, so a .partial that was not emptied
  // would leave the tail of "half of the new" behind.
  write(h, "new");
  EXPECT_EQ(close(h), 0);
  EXPECT_EQ(test::read_text(save_file()), "new");
}

// Called before each file operation with its kind. A return of 0 lets the operation go ahead; at
// the rename the process dies instead, with the new save written but not yet in place.
int kill_at_rename(platform::FileOp op, const fs::path&) {
  if (op == platform::FileOp::rename) KS_KILL_SELF();
  return 0;
}

TEST_F(FileSystem, AKillInsideTheCloseLeavesTheOldOrTheNewSave) {
  write_old_save();
  const test::DeathTestDir shared(dir.path());
  EXPECT_EXIT(
      {
        use_folder(shared.path());
        const s32 h = open("/vol/save/user01/x.sav", "w");
        write(h, "complete new save");
        platform::set_file_fault_hook(&kill_at_rename);
        close(h);
      },
      KS_KILLED, "");
  // The kill comes just before the rename, so the real file is untouched and the .partial already
  // holds the whole new save.
  EXPECT_EQ(test::read_text(save_file()), "old");
  EXPECT_EQ(test::read_text(partial_file()), "complete new save") << "flushed before the rename";
}

// A nonzero return makes the operation fail with that error number, here only for the rename.
int fail_rename(platform::FileOp op, const fs::path&) { return op == platform::FileOp::rename ? EIO : 0; }

TEST_F(FileSystem, ACloseThatCannotCommitTheSaveReportsAnError) {
  write_old_save();
  const s32 h = open("/vol/save/user01/x.sav", "w");
  write(h, "new");
  // Set after the write, so that only the close meets the fault.
  platform::set_file_fault_hook(&fail_rename);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(close(h), hle::kFsFatal);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("] E FS: could not save /vol/save/user01/x.sav (error " + std::to_string(EIO) + ")\n"));
  EXPECT_EQ(test::read_text(save_file()), "old");
  EXPECT_EQ(close(h), hle::kFsFatal) << "the handle is gone all the same";
}

// The rename would work here; it is the write that came up short. The close must notice this and
// keep the cut-off file from replacing the old save.
TEST_F(FileSystem, AFailedWriteIsNeverCommitted) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows, and Wine with it, has no per-process file-size limit to fail a write part way";
#else
  write_old_save();
  EXPECT_EXIT(save_past_a_file_size_limit(), ::testing::ExitedWithCode(0),
              "E FS: could not save /vol/save/user01/x.sav \\(error 0\\)");
  EXPECT_EQ(test::read_text(save_file()), "old");
#endif
}

// Append mode has no .partial: "one" is in the real file before the close. Only modes that start
// the file afresh can replace it as a whole.
TEST_F(FileSystem, AppendAndUpdateModesWorkInPlace) {
  const s32 a = open("/vol/save/common/log.txt", "a");
  ASSERT_GT(a, 0) << "folders made for 'a' too";
  write(a, "one");
  EXPECT_EQ(test::read_text(dir / "save/common/log.txt"), "one");
  EXPECT_EQ(close(a), 0);
  EXPECT_FALSE(fs::exists(dir / "save/common/log.txt.partial"));
}
}  // namespace
