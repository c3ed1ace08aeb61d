// The output folder's commit under faults: a rename that fails at any point of the commit
// leaves the old copy as it was, and a kill at any step of it leaves, after the next run's
// recovery, the old copy or the new one, file for file, never a mix. The copy's record makes
// a later run copy again what changed and take the rest as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <fstream>
#include <functional>
#include <string_view>

#include "command/CopyRecord.h"
#include "command/FolderRelation.h"
#include "command/OutputCommit.h"
#include "command/OutputFolder.h"
#include "command/RandoSession.h"
#include "command/ThreadPool.h"
#include "command/commit_fixture.h"
#include "platform/file_identity.h"
#include "platform/file_replace.h"
#include "platform/folder_walk.h"
#include "platform/utf8_path.h"
#include "support/child_process.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "support/unix_shell.h"
#include "utility/error_log.h"
#include "utility/paths.h"

namespace fs = std::filesystem;
using commit_test::copyOf;
using commit_test::leftovers;
using commit_test::runSession;
using commit_test::runSessionOn;
using commit_test::writeDump;

namespace {
std::map<std::string, std::string> newCopy() {
  static const auto copy = [] {
    ks::test::TempDir dir;
    writeDump(dir.path());
    EXPECT_TRUE(runSession(dir.path(), dir / "out", 'A'));
    EXPECT_TRUE(runSession(dir.path(), dir / "out", 'B'));
    return copyOf(dir / "out");
  }();
  return copy;
}

std::atomic<int> g_renames{0}, g_failAt{0};
int failKthRename(ks::platform::FileOp op, const fs::path&) {
  if (op != ks::platform::FileOp::rename) return 0;
  return ++g_renames == g_failAt.load() ? EIO : 0;
}

// The old copy of a row: made from the dump, which then loses a file when the row says so (the
// new copy takes that file out).
constexpr const char* kGoneFile = "content/Old/gone.bin";
void makeOldCopy(const fs::path& folder, bool dumpLosesAFile) {
  writeDump(folder);
  if (dumpLosesAFile) fixtures::writeAll(folder / "dump" / kGoneFile, "a file of the old dump");
  ASSERT_TRUE(runSession(folder, folder / "out", 'A')) << ks::test::read_log(Utility::getAppPath() / "Error Log.txt");
  if (dumpLosesAFile) {
    ASSERT_TRUE(fs::exists(folder / "out" / kGoneFile));
    fs::remove(folder / "dump" / kGoneFile);
  }
}

TEST(Commit, ARenameThatFailsAnywhereLeavesTheOldCopyAndTheNextRunWritesTheNewOne) {
  const auto fresh = newCopy();
  for (const bool dumpLosesAFile : {false, true}) {
    int k = 1;
    for (;; ++k) {
      SCOPED_TRACE(std::string(dumpLosesAFile ? "the dump lost a file; " : "") + "failing rename " + std::to_string(k));
      ks::test::TempDir dir;
      ASSERT_NO_FATAL_FAILURE(makeOldCopy(dir.path(), dumpLosesAFile));
      const auto old = copyOf(dir / "out");
      ASSERT_NE(old, fresh);
      g_renames = 0;
      g_failAt = k;
      ks::platform::set_file_fault_hook(failKthRename);
      const bool ok = runSession(dir.path(), dir / "out", 'B');
      ks::platform::set_file_fault_hook(nullptr);
      if (ok) {
        EXPECT_EQ(copyOf(dir / "out"), fresh);
        break;
      }
      EXPECT_EQ(copyOf(dir / "out"), old) << "a failed commit changed the copy";
      EXPECT_EQ(leftovers(dir / "out"), std::vector<std::string>());
      EXPECT_TRUE(readCopyRecord(dir / "out").has_value());
      ASSERT_TRUE(runSession(dir.path(), dir / "out", 'B'));
      EXPECT_EQ(copyOf(dir / "out"), fresh);
      EXPECT_EQ(leftovers(dir / "out"), std::vector<std::string>());
    }
    // The record, every file moved aside and in, and the done mark were each failed once.
    EXPECT_GT(k, 10);
  }
}

// The child: the new run, killed at the step KS_COMMIT_KILL_AT counts to.
std::atomic<int> g_steps{0};
int g_killAt = 0;
void killAtStep(const char*, const fs::path&) {
  if (++g_steps == g_killAt) std::_Exit(42);
}

TEST(CommitChild, DISABLED_RunKilledAtAStep) {
  const char* at = std::getenv("KS_COMMIT_KILL_AT");
  const char* folder = std::getenv("KS_COMMIT_FOLDER");
  ASSERT_TRUE(at && folder);
  g_killAt = std::atoi(at);
  setCommitStepHook(killAtStep);
  ASSERT_TRUE(runSession(folder, fs::path(folder) / "out", 'B'));
}

TEST(Commit, AKillAtEveryStepLeavesTheOldOrTheNewCopyAfterTheNextRun) {
  const auto fresh = newCopy();
  for (const bool dumpLosesAFile : {false, true}) {
    int k = 1, sawOld = 0, sawNew = 0;
    for (;; ++k) {
      SCOPED_TRACE(std::string(dumpLosesAFile ? "the dump lost a file; " : "") + "killed at step " + std::to_string(k));
      ks::test::TempDir dir;
      // The run says why it failed in the error log of the folder it runs in.
      ASSERT_NO_FATAL_FAILURE(makeOldCopy(dir.path(), dumpLosesAFile));
      const auto old = copyOf(dir / "out");
      ks::test::ChildOptions options;
      options.args = {"--gtest_filter=CommitChild.DISABLED_RunKilledAtAStep", "--gtest_also_run_disabled_tests"};
      options.env = {{"KS_COMMIT_KILL_AT", std::to_string(k)}, {"KS_COMMIT_FOLDER", dir.path().string()}};
      options.cwd = dir.path();
      const auto child = ks::test::run_child(ks::test::self_executable(), options);
      if (child.exit_code == 0) {
        EXPECT_EQ(copyOf(dir / "out"), fresh);
        break;
      }
      ASSERT_EQ(child.exit_code, 42) << child.out << child.err;
      // The next run's start finishes or undoes the commit before anything else.
      {
        ThreadPool pool{1};
        RandoSession recovery{&pool};
        ASSERT_TRUE(recovery.init(dir / "dump", dir / "out")) << ErrorLog::getInstance().getLastErrors();
      }
      const auto after = copyOf(dir / "out");
      EXPECT_TRUE(after == old || after == fresh) << "a mix of the two copies";
      sawOld += after == old;
      sawNew += after == fresh;
      EXPECT_EQ(leftovers(dir / "out"), std::vector<std::string>());
      // The record belongs to whichever copy is there.
      const auto record = readCopyRecord(dir / "out");
      ASSERT_TRUE(record.has_value());
      for (const auto& [name, bytes] : after) {
        ASSERT_EQ(record->count(name), 1u) << name;
        EXPECT_EQ(record->at(name).size, bytes.size()) << name;
        EXPECT_EQ(record->at(name).crc, crcOf(bytes)) << name;
      }
      ASSERT_TRUE(runSession(dir.path(), dir / "out", 'B'));
      EXPECT_EQ(copyOf(dir / "out"), fresh);
    }
    EXPECT_GT(k, 20);
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
  }
}

// The record decides what is copied again: a file whose size or time changed (a user's edit
// of one byte among them), one missing, one the record lacks; without a record the dump's
// bytes decide. Nothing else is rewritten.
// A system that loses a copied file while reporting every step done (as one did with long
// paths) fails the run: the copy is read back after the commit.
fs::path g_lost;
int loseACopiedFileBeforeTheRecord(ks::platform::FileOp op, const fs::path& path) {
  if (op == ks::platform::FileOp::rename && path.filename() == ".sfhd_copy_record") fs::remove(g_lost);
  return 0;
}

TEST(Commit, ACopyThatLostADumpFileFailsTheRun) {
  ks::test::TempDir dir;
  writeDump(dir.path());
  g_lost = dir / "out/content/Movie/big.bin";
  ErrorLog::getInstance().clearLastErrors();
  ks::platform::set_file_fault_hook(loseACopiedFileBeforeTheRecord);
  const bool ok = runSession(dir.path(), dir / "out", 'A');
  ks::platform::set_file_fault_hook(nullptr);
  EXPECT_FALSE(ok);
  EXPECT_EQ(ErrorLog::getInstance().firstCause(), "The output folder holds 6 of the dump's 7 files")
      << ErrorLog::getInstance().getLastErrors();
  EXPECT_FALSE(fs::exists(g_lost)) << "the hook never ran";
  // Without its record the runtime does not play the copy that lacks a file.
  EXPECT_FALSE(fs::exists(dir / "out" / kCopyRecordName));
  // With the system mended, the next run copies the file again.
  ASSERT_TRUE(runSession(dir.path(), dir / "out", 'A'));
  EXPECT_EQ(fixtures::readAll(g_lost), std::string(5000, 'm'));
}

TEST(Commit, TheCopysRecordDecidesWhatIsCopiedAgain) {
  ks::test::TempDir dir;
  writeDump(dir.path());
  const fs::path out = dir / "out";
  ASSERT_TRUE(runSession(dir.path(), out, 'A'));
  const auto copy = copyOf(out);
  const auto record = readCopyRecord(out);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->size(), copy.size());
  for (const auto& [name, bytes] : copy) EXPECT_EQ(record->at(name).crc, crcOf(bytes)) << name;

  // One byte of a copied file changed, one removed: both come back from the dump. The big
  // file is left alone (its time in the record stays its own).
  fixtures::writeAll(out / "code/app.xml", "<app!>");
  fs::remove(out / "content/Misc/c.bin");
  const auto bigTime = modificationTime(out / "content/Movie/big.bin");
  ASSERT_TRUE(runSession(dir.path(), out, 'A'));
  EXPECT_EQ(copyOf(out), copy);
  EXPECT_EQ(modificationTime(out / "content/Movie/big.bin"), bigTime);

  // Without the record (an older program's copy, a first run that failed) the bytes decide.
  fs::remove(out / kCopyRecordName);
  fixtures::writeAll(out / "content/Movie/big.bin", std::string(4999, 'm') + "M");
  ASSERT_TRUE(runSession(dir.path(), out, 'A'));
  EXPECT_EQ(copyOf(out), copy);
  EXPECT_TRUE(readCopyRecord(out).has_value());

  // A damaged record is no record.
  fixtures::writeAll(out / kCopyRecordName, "sfhd_rando copy record 2\n5 1 0 5 1 code/app.xml\n");
  EXPECT_FALSE(readCopyRecord(out).has_value());
  ASSERT_TRUE(runSession(dir.path(), out, 'A'));
  EXPECT_EQ(copyOf(out), copy);
}

// A file a run rebuilt to the dump file's size (c.bin, which only run B edits) is never kept by
// a run that only copies it: the copy would hold the earlier seed's bytes. An older record,
// which does not say what is a plain copy, has its files checked against the dump's bytes.
TEST(Commit, AFileAnEarlierRunRebuiltIsCopiedAgainByARunThatDoesNotRebuildIt) {
  ks::test::TempDir dir;
  writeDump(dir.path());
  const fs::path out = dir / "out";
  const std::string dumpFile = fixtures::readAll(dir / "dump/content/Misc/c.bin");
  for (const bool olderRecord : {false, true}) {
    SCOPED_TRACE(olderRecord ? "a version 2 record" : "this version's record");
    ASSERT_TRUE(runSession(dir.path(), out, 'B'));
    ASSERT_NE(fixtures::readAll(out / "content/Misc/c.bin"), dumpFile);
    ASSERT_EQ(fs::file_size(out / "content/Misc/c.bin"), dumpFile.size());
    auto record = readCopyRecord(out);
    ASSERT_TRUE(record.has_value());
    EXPECT_FALSE(record->at("content/Misc/c.bin").plainCopy());
    EXPECT_EQ(record->at("content/Misc/c.bin").dumpCrc, crcOf(dumpFile));
    EXPECT_TRUE(record->at("content/Movie/big.bin").plainCopy());
    if (olderRecord) {
      // The same record as the program before wrote it: no dump CRC.
      std::string text = "sfhd_rando copy record 2\n";
      for (const auto& [name, file] : *record) {
        char crc[9];
        std::snprintf(crc, sizeof crc, "%08x", file.crc);
        text += std::to_string(file.size) + ' ' + std::to_string(file.time) + ' ' + crc + ' ' +
                std::to_string(file.dumpSize) + ' ' + std::to_string(file.dumpTime) + ' ' + name + '\n';
      }
      fixtures::writeAll(out / kCopyRecordName, text + "end\n");
      record = readCopyRecord(out);
      ASSERT_TRUE(record.has_value());
      EXPECT_FALSE(record->at("content/Movie/big.bin").dumpCrc.has_value());
    }
    const auto bigTime = modificationTime(out / "content/Movie/big.bin");
    ASSERT_TRUE(runSession(dir.path(), out, 'A'));
    EXPECT_EQ(fixtures::readAll(out / "content/Misc/c.bin"), dumpFile);
    // A plain copy stays as it is (an older record's once its bytes are found the dump's).
    EXPECT_EQ(modificationTime(out / "content/Movie/big.bin"), bigTime);
    record = readCopyRecord(out);
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(record->at("content/Misc/c.bin").plainCopy());
    EXPECT_TRUE(record->at("content/Movie/big.bin").plainCopy());
    EXPECT_FALSE(record->at("content/Misc/b.bin").plainCopy()) << "run A rebuilds it";
  }
}

// A file the copy's record lists whose dump file is gone leaves the copy with the commit; the
// user's own files, which no record lists, stay, and so does whatever a record names outside
// the copy's folders.
TEST(Commit, AFileGoneFromTheDumpLeavesTheCopyAndTheUsersFilesStay) {
  ks::test::TempDir dir;
  writeDump(dir.path());
  const fs::path out = dir / "out";
  fixtures::writeAll(dir / "dump/content/Old/gone.bin", "gone from the dump");
  fixtures::writeAll(dir / "dump/content/Old/kept.bin", "still in the dump");
  ASSERT_TRUE(runSession(dir.path(), out, 'A'));
  fixtures::writeAll(out / "content/Old/mine.txt", "the user's");
  fixtures::writeAll(out / "notes.txt", "the user's too");
  fixtures::writeAll(dir / "outside.txt", "not the copy's");
  // A record that names a file outside the copy's folders (made by hand).
  auto record = readCopyRecord(out);
  ASSERT_TRUE(record.has_value());
  (*record)["notes.txt"] = {14, 1, 0, 14, 1, std::nullopt};
  fixtures::writeAll(out / kCopyRecordName, formatCopyRecord(*record));
  fs::remove(dir / "dump/content/Old/gone.bin");
  ASSERT_TRUE(runSession(dir.path(), out, 'A')) << ErrorLog::getInstance().getLastErrors();
  EXPECT_FALSE(fs::exists(out / "content/Old/gone.bin"));
  EXPECT_EQ(fixtures::readAll(out / "content/Old/kept.bin"), "still in the dump");
  EXPECT_EQ(fixtures::readAll(out / "content/Old/mine.txt"), "the user's");
  EXPECT_EQ(fixtures::readAll(out / "notes.txt"), "the user's too");
  EXPECT_EQ(fixtures::readAll(dir / "outside.txt"), "not the copy's");
  EXPECT_EQ(leftovers(out), std::vector<std::string>());
  record = readCopyRecord(out);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->count("content/Old/gone.bin"), 0u);
  EXPECT_EQ(record->count("notes.txt"), 0u);
  EXPECT_EQ(record->count("content/Old/kept.bin"), 1u);
  // A clean copy of the same dump holds the same files, the user's aside.
  ks::test::TempDir clean;
  writeDump(clean.path());
  fixtures::writeAll(clean / "dump/content/Old/kept.bin", "still in the dump");
  ASSERT_TRUE(runSession(clean.path(), clean / "out", 'A'));
  auto files = copyOf(out);
  files.erase("content/Old/mine.txt");
  files.erase("notes.txt");
  files.erase(kCopyRecordName);
  auto cleanFiles = copyOf(clean / "out");
  cleanFiles.erase(kCopyRecordName);
  EXPECT_EQ(files, cleanFiles);

  // A dump file renamed in case is in the copy under its new name, also where the file system
  // folds case and the record's old name is that very file.
  fs::remove(dir / "dump/content/Old/kept.bin");
  fixtures::writeAll(dir / "dump/content/Old/KEPT.bin", "still in the dump");
  ASSERT_TRUE(runSession(dir.path(), out, 'A')) << ErrorLog::getInstance().getLastErrors();
  EXPECT_EQ(fixtures::readAll(out / "content/Old/KEPT.bin"), "still in the dump");
  EXPECT_EQ(leftovers(out), std::vector<std::string>());
  record = readCopyRecord(out);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->count("content/Old/KEPT.bin"), 1u);
  EXPECT_EQ(record->count("content/Old/kept.bin"), 0u);
}

// The removal of a file gone from the dump takes out only the file the record describes: a file
// the user put in its place stays; a name the record holds that is no plain name of the output
// folder (a NUL, an empty step, "..", an absolute or drive form) makes the record damaged, and
// the copy is checked against the dump as without one; a dump file renamed in case, beyond ASCII
// too, is in the copy under its new name alone, whether or not the file system folds it.
struct GoneFileRow {
  const char* name;
  // What befalls the copy between its two runs: the user's file put where the file the dump loses
  // was, or a name added to the record with the entry of a dump file's copy.
  enum Change { NOTHING, USERS_FILE, USERS_FILE_OF_THE_SAME_SIZE, RECORD_NAME } change;
  std::string recordName = {};
  bool absolute = false;       // recordName below the temporary folder, as an absolute name
  bool renamedInCase = false;  // the dump renames its file in case, beyond ASCII, instead of losing it
};

const GoneFileRow kGoneFileRows[] = {
    {"TheUsersFileInItsPlaceOfAnotherSize", GoneFileRow::USERS_FILE},
    {"TheUsersFileInItsPlaceOfTheSameSizeAndAnotherTime", GoneFileRow::USERS_FILE_OF_THE_SAME_SIZE},
    {"ANulThatCutsTheNameShortToADumpFilesCopy", GoneFileRow::RECORD_NAME,
     std::string("content/Misc/b.bin") + '\0' + ".old"},
    {"AnEmptyStep", GoneFileRow::RECORD_NAME, "content//Misc/x.bin"},
    {"AStepOut", GoneFileRow::RECORD_NAME, "content/../../outside.txt"},
    {"AStepOutBetweenBackslashes", GoneFileRow::RECORD_NAME, "content\\..\\..\\outside.txt"},
    {"AnAbsoluteName", GoneFileRow::RECORD_NAME, "content/Misc/b.bin", true},
    {"ADrive", GoneFileRow::RECORD_NAME, "C:content/Misc/b.bin"},
    // No file can have it: a look there could never tell what is there.
    {"ANameLongerThanTheSystemAllows", GoneFileRow::RECORD_NAME, "content/Misc/" + std::string(300, 'x') + ".bin"},
    {"ADumpFileRenamedInCaseBeyondAscii", GoneFileRow::NOTHING, "", false, true},
};

void PrintTo(const GoneFileRow& row, std::ostream* out) { *out << row.name; }

// The shared set-up: the dump with one more file (the one it loses, or the one it renames in
// case), the user's file beside the copy, and the copy made from that dump.
class TheRemovalOfAFileGoneFromTheDump : public ::testing::TestWithParam<GoneFileRow> {
 protected:
  const fs::path gone = "content/Old/gone.bin";
  const fs::path oldSpelling = fs::path(u8"content/Old/\u00c4rger.bin");
  const fs::path newSpelling = fs::path(u8"content/Old/\u00e4rger.bin");
  ks::test::TempDir dir;
  fs::path out;

  void SetUp() override {
    writeDump(dir.path());
    out = dir / "out";
    if (GetParam().renamedInCase)
      fixtures::writeAll(dir / "dump" / oldSpelling, "renamed in case");
    else
      fixtures::writeAll(dir / "dump" / gone, "gone from the dump");
    fixtures::writeAll(dir / "outside.txt", "not the copy's");
    ASSERT_TRUE(runSession(dir.path(), out, 'A')) << ErrorLog::getInstance().getLastErrors();
  }

  void change(const GoneFileRow& row) {
    if (row.change == GoneFileRow::USERS_FILE) fixtures::writeAll(out / gone, "mine");
    if (row.change == GoneFileRow::USERS_FILE_OF_THE_SAME_SIZE) {
      const fs::path file = out / gone;
      const auto time = fs::last_write_time(file);
      fixtures::writeAll(file, std::string(fixtures::readAll(file).size(), 'u'));
      fs::last_write_time(file, time + std::chrono::seconds(3));
    }
    if (row.change == GoneFileRow::RECORD_NAME) {
      auto record = readCopyRecord(out);
      ASSERT_TRUE(record.has_value());
      const std::string name =
          row.absolute ? (fs::temp_directory_path() / row.recordName).generic_string() : row.recordName;
      (*record)[name] = record->at("content/Misc/b.bin");
      fixtures::writeAll(out / kCopyRecordName, formatCopyRecord(*record));
    }
  }
};

TEST_P(TheRemovalOfAFileGoneFromTheDump, TakesOutOnlyTheFileTheRecordDescribes) {
  const GoneFileRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(change(row));
  if (row.change == GoneFileRow::RECORD_NAME) EXPECT_FALSE(readCopyRecord(out).has_value());
  const std::string placed = row.renamedInCase ? std::string() : fixtures::readAll(out / gone);
  if (row.renamedInCase) {
    fs::rename(dir / "dump" / oldSpelling, dir / "dump/content/Old/moving");
    fs::rename(dir / "dump/content/Old/moving", dir / "dump" / newSpelling);
  } else {
    fs::remove(dir / "dump" / gone);
  }
  ErrorLog::getInstance().clearLastErrors();
  ASSERT_TRUE(runSession(dir.path(), out, 'A')) << ErrorLog::getInstance().getLastErrors();
  if (!row.renamedInCase) {
    // The user's file stays; without a record nothing says the file is the copy's, and it stays
    // as the user's files do.
    EXPECT_EQ(fixtures::readAll(out / gone), placed);
  }
  EXPECT_EQ(fixtures::readAll(dir / "outside.txt"), "not the copy's");
  // Each name as UTF-8, which the Windows standard library's narrow paths do not read.
  for (const auto& [file, bytes] : fixtures::filesBelow(dir / "dump"))
    EXPECT_TRUE(fs::exists(out / ks::platform::utf8_path(file))) << file;
  EXPECT_EQ(fixtures::readAll(out / "content/Misc/b.bin"), "AAbbbbbb");
  const auto record = readCopyRecord(out);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->count(gone.generic_string()), 0u);
  EXPECT_EQ(leftovers(out), std::vector<std::string>());
  if (row.renamedInCase) {
    // Where the file system folds the two spellings (Windows) the new file takes the old one's
    // place, elsewhere the old one leaves; either way the folder lists the new spelling alone.
    std::vector<fs::path> listed;
    for (const auto& entry : fs::directory_iterator(out / "content/Old")) listed.push_back(entry.path().filename());
    EXPECT_EQ(listed, std::vector<fs::path>{newSpelling.filename()});
    EXPECT_EQ(fixtures::readAll(out / newSpelling), "renamed in case");
    // The record's names as the copy's walk spells them.
    EXPECT_EQ(record->count(newSpelling.generic_string()), 1u);
    EXPECT_EQ(record->count(oldSpelling.generic_string()), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Commit, TheRemovalOfAFileGoneFromTheDump, ::testing::ValuesIn(kGoneFileRows),
                         [](const ::testing::TestParamInfo<GoneFileRow>& info) {
                           return std::string(info.param.name);
                         });

// A FAT volume through FUSE (fusefat), gone with the object: its names fold (ASCII) and each
// spelling of a name has an identity of its own. `why` says what this system lacks for one.
struct FatVolume {
  fs::path at;
  bool ok = false;
  std::string why;
  FatVolume(const fs::path& image, const fs::path& mountPoint) : at(mountPoint) {
#ifdef _WIN32
    (void)image;
    why = "a FUSE file system is a Linux one";
#else
    const fs::path mkfs = fs::exists("/usr/sbin/mkfs.vfat") ? "/usr/sbin/mkfs.vfat" : "/sbin/mkfs.vfat";
    if (!fs::exists(mkfs) || !fs::exists("/usr/bin/fusefat") || !fs::exists("/dev/fuse")) {
      why = "this system has no FAT volume through FUSE (dosfstools, fusefat and /dev/fuse)";
      return;
    }
    {
      std::ofstream(image, std::ios::binary).close();
      fs::resize_file(image, 32u << 20);
    }
    ks::test::ChildOptions options;
    options.args = {image.string()};
    if (ks::test::run_child(mkfs, options).exit_code != 0) {
      why = "mkfs.vfat could not make a volume";
      return;
    }
    fs::create_directories(at);
    options.args = {"-o", "rw+", image.string(), at.string()};
    ok = ks::test::run_child("/usr/bin/fusefat", options).exit_code == 0;
    if (!ok) why = "this system lets no test mount a FUSE file system (fusefat)";
#endif
  }
  ~FatVolume() {
    if (!ok) return;
    ks::test::ChildOptions options;
    options.args = {"-u", at.string()};
    ks::test::run_child("/usr/bin/fusermount", options);
  }
  FatVolume(const FatVolume&) = delete;
  FatVolume& operator=(const FatVolume&) = delete;
};

// On a FAT volume a dump file renamed in case is the old spelling's file: the copy holds it under
// the new name, whole, and the removal of the old spelling never takes it out (decided by the
// folder's listing, as identities differ by spelling there).
TEST(Commit, ADumpFileRenamedInCaseStaysInACopyOnAFatVolume) {
  ks::test::TempDir dir;
  FatVolume fat(dir / "fat.img", dir / "fat");
  if (!fat.ok) GTEST_SKIP() << fat.why;
  writeDump(dir.path());
  const fs::path out = fat.at / "out";
  fixtures::writeAll(dir / "dump/content/Old/Qse_Room10.bin", "renamed in case");
  ASSERT_TRUE(runSession(dir.path(), out, 'A')) << ErrorLog::getInstance().getLastErrors();
  fs::rename(dir / "dump/content/Old/Qse_Room10.bin", dir / "dump/content/Old/qse_room10.bin");
  ErrorLog::getInstance().clearLastErrors();
  ASSERT_TRUE(runSession(dir.path(), out, 'A')) << ErrorLog::getInstance().getLastErrors();
  std::vector<std::string> listed;
  for (const auto& entry : fs::directory_iterator(out / "content/Old"))
    listed.push_back(entry.path().filename().string());
  EXPECT_EQ(listed, std::vector<std::string>{"qse_room10.bin"});
  EXPECT_EQ(fixtures::readAll(out / "content/Old/qse_room10.bin"), "renamed in case");
  for (const auto& [file, bytes] : fixtures::filesBelow(dir / "dump")) EXPECT_TRUE(fs::exists(out / file)) << file;
  const auto record = readCopyRecord(out);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->count("content/Old/qse_room10.bin"), 1u);
  EXPECT_EQ(record->count("content/Old/Qse_Room10.bin"), 0u);
  EXPECT_EQ(leftovers(out), std::vector<std::string>());
}

// What a killed first run leaves (empty folders, half-written files) never blocks the next.
TEST(Commit, APartialOrEmptyCopyIsCompleted) {
  ks::test::TempDir dir;
  writeDump(dir.path());
  const fs::path out = dir / "out";
  for (const char* folder : {"code", "content/Pack", "meta"}) fs::create_directories(out / folder);
  fixtures::writeAll(RandoSession::partialName(out / "content/Movie/big.bin"), "mmm");
  fixtures::writeAll(oldName(out / "content/Misc/b.bin"), "old");
  fixtures::writeAll(out / "content/Misc/b.bin", "bb");
  fixtures::writeAll(out / ".sfhd_commit.tmp.1.0", "half a record");
  ASSERT_TRUE(runSession(dir.path(), out, 'A'));
  EXPECT_EQ(leftovers(out), std::vector<std::string>());
  ks::test::TempDir clean;
  writeDump(clean.path());
  ASSERT_TRUE(runSession(clean.path(), clean / "out", 'A'));
  EXPECT_EQ(copyOf(out), copyOf(clean / "out"));
}

// A folder where a file of the copy belongs stops the commit before anything moves.
TEST(Commit, AFolderInTheWayChangesNothing) {
  ks::test::TempDir dir;
  writeDump(dir.path());
  const fs::path out = dir / "out";
  ASSERT_TRUE(runSession(dir.path(), out, 'A'));
  fs::remove(out / "content/Misc/c.bin");
  fs::create_directories(out / "content/Misc/c.bin/inside");
  const auto before = copyOf(out);
  ErrorLog::getInstance().clearLastErrors();
  EXPECT_FALSE(runSession(dir.path(), out, 'B'));
  EXPECT_NE(ErrorLog::getInstance().firstCause().find("is not a file"), std::string::npos)
      << ErrorLog::getInstance().getLastErrors();
  EXPECT_NE(ErrorLog::getInstance().getLastErrors().find("No file of the output folder was changed"), std::string::npos);
  EXPECT_EQ(copyOf(out), before);
  EXPECT_TRUE(fs::is_directory(out / "content/Misc/c.bin/inside"));
  EXPECT_EQ(leftovers(out), std::vector<std::string>());
}

// A commit record that cannot be read is never guessed at: the run stops and says so.
TEST(Commit, AnUnreadableCommitRecordStopsTheRun) {
  ks::test::TempDir dir;
  writeDump(dir.path());
  const fs::path out = dir / "out";
  ASSERT_TRUE(runSession(dir.path(), out, 'A'));
  const auto before = copyOf(out);
  for (const char* text : {"", "sfhd_rando commit record 1\nmoving\n0 ../../outside\nend\n",
                           "sfhd_rando commit record 1\nmoving\n1 code/app.xml\n",
                           // A target named twice, and one that a NUL cuts short to a file of the copy.
                           "sfhd_rando commit record 2\nmoving\n0 code/app.xml\n0 code/app.xml\nend\n",
                           "sfhd_rando commit record 2\nmoving\n0 code/app.xml%00.new\nend\n",
                           "sfhd_rando commit record 2\nmoving\n0 code//app.xml\nend\n"}) {
    fixtures::writeAll(out / kCommitRecordName, text);
    ThreadPool pool{1};
    RandoSession session{&pool};
    ErrorLog::getInstance().clearLastErrors();
    EXPECT_FALSE(session.init(dir / "dump", out)) << text;
    EXPECT_NE(ErrorLog::getInstance().firstCause().find("cannot be read"), std::string::npos) << text;
    // What the user can do about it.
    EXPECT_NE(ErrorLog::getInstance().firstCause().find("delete the output folder"), std::string::npos) << text;
    auto after = copyOf(out);
    EXPECT_EQ(after.erase(kCommitRecordName), 1u) << "the record stays for the user to look at";
    EXPECT_EQ(after, before) << text;
  }
}

// A commit that names a target twice would move the new file aside over the old one's: it is
// refused before anything moves, and the copy stays as it was.
TEST(Commit, ATargetNamedTwiceIsRefusedBeforeAnythingMoves) {
  ks::test::TempDir dir;
  writeDump(dir.path());
  const fs::path out = dir / "out";
  ASSERT_TRUE(runSession(dir.path(), out, 'A'));
  const auto before = copyOf(out);
  fixtures::writeAll(stagedName(out / "code/app.xml"), "new");
  fixtures::writeAll(stagedName(out / "meta/meta.xml"), "new");
  const struct {
    const char* what;
    std::vector<std::string> targets, removals;
  } cases[] = {
      {"a target twice", {"meta/meta.xml", "code/app.xml", "code/app.xml"}, {}},
      {"a target also taken out", {"meta/meta.xml", "code/app.xml"}, {"code/app.xml"}},
      {"a removal twice", {"meta/meta.xml"}, {"code/app.xml", "code/app.xml"}},
  };
  OutputFolder folder;
  ASSERT_TRUE(folder.open(dir / "dump", out));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string failure;
    EXPECT_EQ(commitFiles(folder, c.targets, {}, failure, c.removals), CommitResult::UNDONE);
    EXPECT_NE(failure.find("app.xml twice; nothing was moved"), std::string::npos) << failure;
    auto after = copyOf(out);
    EXPECT_EQ(after.erase("code/app.xml.sfhd_partial"), 1u);
    EXPECT_EQ(after.erase("meta/meta.xml.sfhd_partial"), 1u);
    EXPECT_EQ(after, before);
    EXPECT_FALSE(fs::exists(out / kCommitRecordName));
  }
}

// The logs a run announced and a kill kept from belonging to a copy are removed by the next
// run; a log of the same name from before stays.
TEST(Commit, TheLogsOfAKilledRunAreRemovedByTheNext) {
  ks::test::TempDir dir;
  writeDump(dir.path());
  const fs::path out = dir / "out";
  ASSERT_TRUE(runSession(dir.path(), out, 'A'));
  fixtures::writeAll(dir / "logs/kept.txt", "from before");
  {
    ThreadPool pool{1};
    RandoSession killed{&pool};
    killed.logsFolder = dir / "logs";
    ASSERT_TRUE(killed.init(dir / "dump", out));
    ASSERT_TRUE(killed.noteRunLogs({dir / "logs/new.txt", dir / "logs/kept.txt"}));
    ASSERT_EQ(killed.writeRunLog(dir / "logs/new.txt", "of a run that never finished"), 0);
    ASSERT_EQ(killed.writeRunLog(dir / "logs/kept.txt", "the same seed again"), 0);
    // No endRun and no commit: the process is gone.
  }
  ASSERT_TRUE(runSession(dir.path(), out, 'A'));
  EXPECT_FALSE(fs::exists(dir / "logs/new.txt"));
  EXPECT_TRUE(fs::exists(dir / "logs/kept.txt"));
  EXPECT_FALSE(fs::exists(out / RandoSession::kRunRecordName));
  // A run that ends in order keeps its logs.
  {
    ThreadPool pool{1};
    RandoSession failed{&pool};
    failed.logsFolder = dir / "logs";
    ASSERT_TRUE(failed.init(dir / "dump", out));
    ASSERT_TRUE(failed.noteRunLogs({dir / "logs/new.txt"}));
    ASSERT_EQ(failed.writeRunLog(dir / "logs/new.txt", "of a run that failed in order"), 0);
    failed.endRun();
  }
  ASSERT_TRUE(runSession(dir.path(), out, 'A'));
  EXPECT_TRUE(fs::exists(dir / "logs/new.txt"));
}

namespace {
std::string identityText(const fs::path& path) {
  const auto id = ks::platform::file_identity(path);
  return id ? std::to_string(id->volume) + ' ' + std::to_string(id->index) : std::string("0 0");
}
// A log line of the run record: the file as it is, under the name given.
std::string describedAs(const fs::path& file, const std::string& name) {
  return std::to_string(fs::file_size(file)) + ' ' + std::to_string(ks::platform::modification_time(file).value_or(0)) +
         ' ' + identityText(file) + ' ' + name + '\n';
}
std::string absoluteName(const fs::path& path) {
  const auto text = fs::absolute(path).u8string();
  return escapeRecordPath(std::string(text.begin(), text.end()));
}
}  // namespace

// The run record names the logs its run made, by name in the logs folder, as the files they
// were: the next run removes a log only while it is that file. A record that names anything else
// is damaged and removes nothing, and one of another folder removes nothing; an earlier version's
// record is honoured for the logs it names in the logs folder alone.
TEST(Commit, TheRunRecordRemovesOnlyTheLogsItsRunMadeInTheLogsFolder) {
  const std::string v2 = "sfhd_rando run record 2\n", v1 = "sfhd_rando run record 1\n";
  const std::string log = "x Spoiler Log.txt";
  const auto ofLogs = [](const fs::path& d) { return "folder " + identityText(d / "logs") + '\n'; };
  struct Case {
    const char* what;
    std::function<std::string(const fs::path& dir)> record;
    const char* file;  // below the folder: the file the record aims at
    bool removed;
    const char* logged;  // in the error log, when not empty
  };
  const Case cases[] = {
      {"a log of the logs folder as it was written",
       [&](const fs::path& d) { return v2 + ofLogs(d) + describedAs(d / "logs" / log, log) + "end\n"; },
       "logs/x Spoiler Log.txt", true, "Removed "},
      {"another file of the same size and time in the log's place",
       [&](const fs::path& d) {
         const std::string line = describedAs(d / "logs" / log, log);
         const auto time = fs::last_write_time(d / "logs" / log);
         fixtures::writeAll(d / "logs/other", fixtures::readAll(d / "logs" / log));
         fs::last_write_time(d / "logs/other", time);
         fs::rename(d / "logs/other", d / "logs" / log);
         return v2 + ofLogs(d) + line + "end\n";
       },
       "logs/x Spoiler Log.txt", false, ""},
      {"a step out to another file",
       [&](const fs::path& d) { return v2 + ofLogs(d) + describedAs(d / "outside.txt", "../outside.txt") + "end\n"; },
       "outside.txt", false, "is damaged"},
      {"a step out between backslashes",
       [&](const fs::path& d) { return v2 + ofLogs(d) + describedAs(d / "outside.txt", "..\\outside.txt") + "end\n"; },
       "outside.txt", false, "is damaged"},
      {"a dump file by its absolute name",
       [&](const fs::path& d) {
         return v2 + ofLogs(d) + describedAs(d / "dump/meta/meta.xml", absoluteName(d / "dump/meta/meta.xml")) +
                "end\n";
       },
       "dump/meta/meta.xml", false, "is damaged"},
      {"a NUL that cuts the name short to a log's",
       [&](const fs::path& d) { return v2 + ofLogs(d) + describedAs(d / "logs" / log, log + "%00.old") + "end\n"; },
       "logs/x Spoiler Log.txt", false, "is damaged"},
      {"a name of a folder below",
       [&](const fs::path& d) {
         return v2 + ofLogs(d) + describedAs(d / "logs/sub" / log, "sub/" + log) + "end\n";
       },
       "logs/sub/x Spoiler Log.txt", false, "is damaged"},
      {"an empty name", [&](const fs::path& d) { return v2 + ofLogs(d) + describedAs(d / "logs" / log, "") + "end\n"; },
       "logs/x Spoiler Log.txt", false, "is damaged"},
      {"a drive", [&](const fs::path& d) { return v2 + ofLogs(d) + describedAs(d / "logs" / log, "C:" + log) + "end\n"; },
       "logs/x Spoiler Log.txt", false, "is damaged"},
      {"cut short", [&](const fs::path& d) { return v2 + ofLogs(d) + describedAs(d / "logs" / log, log); },
       "logs/x Spoiler Log.txt", false, "is damaged"},
      {"a later version",
       [&](const fs::path& d) {
         return "sfhd_rando run record 3\n" + ofLogs(d) + describedAs(d / "logs" / log, log) + "end\n";
       },
       "logs/x Spoiler Log.txt", false, "is damaged"},
      {"a dump folder, with its file as it is",
       [&](const fs::path& d) {
         return v2 + "folder " + identityText(d / "dump/meta") + '\n' + describedAs(d / "dump/meta/meta.xml", "meta.xml") +
                "end\n";
       },
       "dump/meta/meta.xml", false, "another folder"},
      {"an earlier version's log in the logs folder",
       [&](const fs::path& d) { return v1 + absoluteName(d / "logs" / log) + '\n'; }, "logs/x Spoiler Log.txt", true,
       "Removed "},
      {"an earlier version naming a dump file",
       [&](const fs::path& d) { return v1 + absoluteName(d / "dump/meta/meta.xml") + '\n'; }, "dump/meta/meta.xml",
       false, ""},
      {"an earlier version naming a file outside every folder of the run",
       [&](const fs::path& d) { return v1 + absoluteName(d / "outside.txt") + '\n'; }, "outside.txt", false, ""},
      {"an earlier version with a NUL that cuts the name to a dump file's",
       [&](const fs::path& d) { return v1 + absoluteName(d / "dump/code/main.rpx") + "%00.txt\n"; },
       "dump/code/main.rpx", false, "is damaged"},
      {"an earlier version naming a log by a relative name",
       [&](const fs::path&) { return v1 + "logs/" + log + '\n'; }, "logs/x Spoiler Log.txt", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ks::test::TempDir dir;
    writeDump(dir.path());
    const fs::path out = dir / "out";
    fixtures::writeAll(dir / "logs" / log, "spoilers of a seed never put in place");
    fixtures::writeAll(dir / "logs/sub" / log, "in a folder below");
    fixtures::writeAll(dir / "outside.txt", "no file of the run");
    ASSERT_TRUE(runSession(dir.path(), out, 'A')) << ErrorLog::getInstance().getLastErrors();
    const auto dump = fixtures::filesBelow(dir / "dump");
    fixtures::writeAll(out / RandoSession::kRunRecordName, c.record(dir.path()));
    ErrorLog::getInstance().clearLastErrors();
    ASSERT_TRUE(runSession(dir.path(), out, 'A')) << ErrorLog::getInstance().getLastErrors();
    const std::string logged = ErrorLog::getInstance().getLastErrors();
    EXPECT_EQ(fs::exists(dir / c.file), !c.removed) << logged;
    if (*c.logged) {
      EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    }
    if (!c.removed) {
      EXPECT_EQ(logged.find("Removed "), std::string::npos) << logged;
    }
    EXPECT_TRUE(fixtures::filesBelow(dir / "dump") == dump) << "the dump changed";
    EXPECT_EQ(fixtures::readAll(dir / "outside.txt"), "no file of the run");
    EXPECT_FALSE(fs::exists(out / RandoSession::kRunRecordName));
  }
}

// A log goes in place whole through the held logs folder, named in the run record before it
// takes its name: a write that fails at any step leaves neither the log nor its temporary file,
// and the record names no file that is there.
TEST(Commit, ALogWhoseWriteFailsAtAnyStepLeavesNothing) {
  for (const ks::platform::FileOp failing :
       {ks::platform::FileOp::create, ks::platform::FileOp::write, ks::platform::FileOp::rename}) {
    SCOPED_TRACE(int(failing));
    ks::test::TempDir dir;
    writeDump(dir.path());
    const fs::path out = dir / "out";
    ASSERT_TRUE(runSession(dir.path(), out, 'A'));
    {
      ThreadPool pool{1};
      RandoSession killed{&pool};
      killed.logsFolder = dir / "logs";
      ASSERT_TRUE(killed.init(dir / "dump", out));
      ASSERT_TRUE(killed.noteRunLogs({dir / "logs/seed B.txt"}));
      static ks::platform::FileOp g_failing;
      g_failing = failing;
      // The log's own steps: its temporary file's, then its rename.
      ks::platform::set_file_fault_hook([](ks::platform::FileOp op, const fs::path& path) {
        return op == g_failing && path.filename().string().rfind("seed B.txt", 0) == 0 ? EIO : 0;
      });
      EXPECT_NE(killed.writeRunLog(dir / "logs/seed B.txt", "spoilers"), 0);
      ks::platform::set_file_fault_hook(nullptr);
      EXPECT_FALSE(fs::exists(dir / "logs/seed B.txt"));
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(dir / "logs")) names.push_back(e.path().filename().string());
      EXPECT_EQ(names, std::vector<std::string>()) << "a temporary file stayed";
    }
    ASSERT_TRUE(runSession(dir.path(), out, 'A'));
    EXPECT_FALSE(fs::exists(dir / "logs/seed B.txt"));
  }
}

// A dump file under a name the run gives its own files while it writes them could never be in a
// copy: such a dump is refused before anything is made, naming the file, in any case of the name.
TEST(Commit, ADumpFileUnderANameOfTheRunsOwnFilesIsRefusedBeforeAnythingIsMade) {
  for (const char* name : {"content/Misc/b.bin.sfhd_partial", "content/Misc/b.bin.sfhd_old", "code/main.rpx.SFHD_Partial",
                           "content/Misc/alone.sfhd_old", "meta/.sfhd_copy_record.tmp.1.2"}) {
    SCOPED_TRACE(name);
    ks::test::TempDir dir;
    writeDump(dir.path());
    fixtures::writeAll(dir / "dump" / name, "a file of the dump");
    const auto dump = fixtures::filesBelow(dir / "dump");
    const fs::path out = dir / "out";
    ErrorLog::getInstance().clearLastErrors();
    {
      ThreadPool pool{1};
      RandoSession session{&pool};
      EXPECT_FALSE(session.init(dir / "dump", out));
    }
    const std::string cause = ErrorLog::getInstance().firstCause();
    EXPECT_NE(cause.find((fs::path(name).filename()).string()), std::string::npos) << cause;
    EXPECT_FALSE(fs::exists(out)) << "the refused run made the output folder";
    EXPECT_TRUE(fixtures::filesBelow(dir / "dump") == dump);
    // Without it the dump is copied whole, into the same folder.
    fs::remove(dir / "dump" / name);
    ASSERT_TRUE(runSession(dir.path(), out, 'A')) << ErrorLog::getInstance().getLastErrors();
    for (const auto& [file, bytes] : fixtures::filesBelow(dir / "dump")) EXPECT_TRUE(fs::exists(out / file)) << file;
    EXPECT_EQ(leftovers(out), std::vector<std::string>());
  }
}

// A second run started while the first one commits (here from inside the first's commit) is
// refused at once and touches nothing; the first one puts its whole copy in place.
std::atomic<bool> g_secondTried{false};
bool g_secondStarted = true;
std::string g_secondCause;
fs::path g_folder;
void startASecondRun(const char* step, const fs::path&) {
  if (std::string(step) != "move new file in" || g_secondTried.exchange(true)) return;
  ThreadPool pool{1};
  RandoSession second{&pool};
  ErrorLog::getInstance().clearLastErrors();
  g_secondStarted = second.init(g_folder / "dump", g_folder / "out");
  g_secondCause = ErrorLog::getInstance().firstCause();
  ErrorLog::getInstance().clearLastErrors();
}

TEST(Commit, ASecondRunOnAFolderAFirstRunHoldsIsRefusedAndChangesNothing) {
  const auto fresh = newCopy();
  ks::test::TempDir dir;
  writeDump(dir.path());
  const fs::path out = dir / "out";
  ASSERT_TRUE(runSession(dir.path(), out, 'A'));
  g_folder = dir.path();
  g_secondTried = false;
  setCommitStepHook(startASecondRun);
  const bool ok = runSession(dir.path(), out, 'B');
  setCommitStepHook(nullptr);
  ASSERT_TRUE(g_secondTried) << "the commit never moved a file";
  EXPECT_FALSE(g_secondStarted);
  EXPECT_EQ(g_secondCause, "Another run of the randomizer is writing " + quotedPath(fs::canonical(out)));
  EXPECT_TRUE(ok) << ErrorLog::getInstance().getLastErrors();
  EXPECT_EQ(copyOf(out), fresh);
  EXPECT_EQ(leftovers(out), std::vector<std::string>());
  // A run that ended lets the folder go.
  ASSERT_TRUE(runSession(dir.path(), out, 'B'));
  EXPECT_EQ(copyOf(out), fresh);
}

// A file moved aside by the commit that is gone when the commit is undone cannot be put back:
// the undo names it, never says nothing changed, and keeps the record, so the copy is not
// played; the next run says the same and what to do.
fs::path g_vanishing;
std::atomic<bool> g_vanished{false};
int loseAnOldFileAndFailTheLastMove(ks::platform::FileOp op, const fs::path& path) {
  if (op != ks::platform::FileOp::rename || path.filename() != kCopyRecordName || g_vanished.exchange(true)) return 0;
  fs::remove(oldName(g_vanishing));
  return EIO;
}

TEST(Commit, AnOldFileThatVanishedBeforeTheUndoIsNamedAndTheCopyStaysRefused) {
  ks::test::TempDir dir;
  writeDump(dir.path());
  const fs::path out = dir / "out";
  ASSERT_TRUE(runSession(dir.path(), out, 'A'));
  auto old = copyOf(out);
  g_vanishing = out / "content/Misc/b.bin";
  g_vanished = false;
  ErrorLog::getInstance().clearLastErrors();
  ks::platform::set_file_fault_hook(loseAnOldFileAndFailTheLastMove);
  const bool ok = runSession(dir.path(), out, 'B');
  ks::platform::set_file_fault_hook(nullptr);
  EXPECT_FALSE(ok);
  const std::string cause = ErrorLog::getInstance().firstCause();
  const std::string lost = (fs::canonical(out) / "content" / "Misc" / "b.bin").string();
  EXPECT_NE(cause.find("Could not put " + lost + " back: " + lost + ".sfhd_old is gone"), std::string::npos) << cause;
  EXPECT_EQ(ErrorLog::getInstance().getLastErrors().find("No file of the output folder was changed"), std::string::npos);
  EXPECT_TRUE(fs::exists(out / kCommitRecordName)) << "the copy would be played";
  // Every other file is the old copy's again.
  auto after = copyOf(out);
  EXPECT_EQ(after.erase(kCommitRecordName), 1u);
  after.erase("content/Misc/b.bin");
  old.erase("content/Misc/b.bin");
  EXPECT_EQ(after, old);

  ThreadPool pool{1};
  RandoSession next{&pool};
  ErrorLog::getInstance().clearLastErrors();
  EXPECT_FALSE(next.init(dir / "dump", out));
  const std::string again = ErrorLog::getInstance().firstCause();
  EXPECT_NE(again.find("Could not put " + lost + " back"), std::string::npos) << again;
  EXPECT_NE(again.find("Delete the output folder"), std::string::npos) << again;
  EXPECT_TRUE(fs::exists(out / kCommitRecordName));
}

// The copy follows the dump: a dump file replaced by another of the same size (a re-dumped
// file, its time another) is copied again, while the rest stays as it is.
TEST(Commit, ADumpFileReplacedByOneOfTheSameSizeIsCopiedAgain) {
  ks::test::TempDir dir;
  writeDump(dir.path());
  const fs::path out = dir / "out";
  ASSERT_TRUE(runSession(dir.path(), out, 'A'));
  const auto keptTime = modificationTime(out / "code/app.xml");
  struct Case {
    const char* file;
    std::string bytes;
  } cases[] = {
      {"content/Misc/c.bin", "CCCCCCCC"},
      {"content/Movie/big.bin", std::string(2500, 'm') + std::string(2500, 'M')},
  };
  for (const Case& c : cases) {
    const fs::path file = dir / "dump" / c.file;
    ASSERT_EQ(fs::file_size(file), c.bytes.size());
    const auto time = fs::last_write_time(file);
    fixtures::writeAll(file, c.bytes);
    // A time of its own, whatever the step of the file system's clock.
    fs::last_write_time(file, time + std::chrono::seconds(5));
  }
  ASSERT_TRUE(runSession(dir.path(), out, 'A'));
  for (const Case& c : cases) EXPECT_EQ(fixtures::readAll(out / c.file), c.bytes) << c.file;
  EXPECT_EQ(modificationTime(out / "code/app.xml"), keptTime) << "a file the dump kept was copied again";
  const auto record = readCopyRecord(out);
  ASSERT_TRUE(record.has_value());
  for (const Case& c : cases) {
    EXPECT_EQ(record->at(c.file).dumpTime, modificationTime(dir / "dump" / c.file)) << c.file;
    EXPECT_EQ(record->at(c.file).crc, crcOf(c.bytes)) << c.file;
  }
}

// A file of the dump the run neither kept nor wrote (an entry that waits for one that never
// comes) fails the run before its commit: a first run leaves no copy to be played.
TEST(Commit, ACopyThatWouldLackADumpFileIsNotCommitted) {
  ks::test::TempDir dir;
  writeDump(dir.path());
  const fs::path out = dir / "out";
  ThreadPool pool{2};
  RandoSession session{&pool};
  ASSERT_TRUE(session.init(dir / "dump", out));
  session.copyDumpFirst = true;
  session.openEntry("content/Misc/b.bin").queueEdit(commit_test::patchAt(0, "ZZ"));
  session.openEntry("content/Misc/c.bin").queueEdit(commit_test::patchAt(0, "Z"));
  auto never = std::make_shared<RandoSession::CacheEntry>(nullptr, "never", EntryType::STREAM);
  never->addDependent(session.root->children.at("content/Misc/c.bin"));
  ErrorLog::getInstance().clearLastErrors();
  EXPECT_FALSE(session.repackAll());
  EXPECT_EQ(ErrorLog::getInstance().firstCause(), "The copy would hold 6 of the dump's 7 files");
  EXPECT_EQ(copyOf(out), (std::map<std::string, std::string>{}));
  EXPECT_FALSE(fs::exists(out / kCopyRecordName));
  EXPECT_EQ(leftovers(out), std::vector<std::string>());
}

// A commit that fails leaves the old copy, and the logs of the seed it would have put in place
// go: they would be taken for the copy's.
TEST(Commit, ACommitThatFailsRemovesTheLogsOfItsSeed) {
  for (const int failAt : {1, 3}) {
    SCOPED_TRACE("failing rename " + std::to_string(failAt));
    ks::test::TempDir dir;
    writeDump(dir.path());
    const fs::path out = dir / "out";
    ASSERT_TRUE(runSession(dir.path(), out, 'A'));
    const auto old = copyOf(out);
    fixtures::writeAll(dir / "logs/seed A.txt", "the copy's seed");
    {
      ThreadPool pool{2};
      RandoSession session{&pool};
      session.logsFolder = dir / "logs";
      ASSERT_TRUE(session.init(dir / "dump", out));
      ASSERT_TRUE(session.noteRunLogs({dir / "logs/seed B.txt"}));
      ASSERT_EQ(session.writeRunLog(dir / "logs/seed B.txt", "spoilers of a seed the copy does not hold"), 0);
      session.copyDumpFirst = true;
      session.openEntry("content/Misc/c.bin").queueEdit(commit_test::patchAt(4, "B"));
      g_renames = 0;
      g_failAt = failAt;
      ks::platform::set_file_fault_hook(failKthRename);
      EXPECT_FALSE(session.repackAll());
      ks::platform::set_file_fault_hook(nullptr);
      session.endRun();
    }
    EXPECT_FALSE(fs::exists(dir / "logs/seed B.txt"));
    EXPECT_TRUE(fs::exists(dir / "logs/seed A.txt"));
    EXPECT_EQ(copyOf(out), old);
  }
}

// The run record stays when its removal fails after the done mark: the run fails and the copy is
// not played until the next run finishes the commit, which keeps the logs of the seed the copy
// then holds (a commit reported done would let the next run take them for a killed run's).
void putAFolderInTheRunRecordsPlace(const char* step, const fs::path& path) {
  if (std::string_view(step) != "remove run record") return;
  std::error_code ec;
  fs::remove(path, ec);
  fs::create_directories(path / "in the way", ec);
}

TEST(Commit, ARunRecordThatCannotBeRemovedAfterTheDoneMarkFailsTheRunAndTheNextKeepsItsLogs) {
  ks::test::TempDir dir;
  writeDump(dir.path());
  const fs::path out = dir / "out";
  ASSERT_TRUE(runSession(dir.path(), out, 'A'));
  {
    ThreadPool pool{2};
    RandoSession session{&pool};
    session.logsFolder = dir / "logs";
    ASSERT_TRUE(session.init(dir / "dump", out));
    ASSERT_TRUE(session.noteRunLogs({dir / "logs/seed B.txt"}));
    ASSERT_EQ(session.writeRunLog(dir / "logs/seed B.txt", "the seed the copy comes to hold"), 0);
    session.copyDumpFirst = true;
    session.openEntry("content/Misc/c.bin").queueEdit(commit_test::patchAt(4, "B"));
    ErrorLog::getInstance().clearLastErrors();
    setCommitStepHook(putAFolderInTheRunRecordsPlace);
    EXPECT_FALSE(session.repackAll());
    setCommitStepHook(nullptr);
    const std::string cause = ErrorLog::getInstance().firstCause();
    EXPECT_NE(cause.find("clean-up was refused"), std::string::npos) << cause;
    session.endRun();
  }
  EXPECT_TRUE(fs::exists(out / kCommitRecordName)) << "the copy would be played";
  EXPECT_TRUE(fs::exists(dir / "logs/seed B.txt"));
  std::error_code ec;
  fs::remove_all(out / RandoSession::kRunRecordName, ec);
  {
    ThreadPool pool{1};
    RandoSession next{&pool};
    next.logsFolder = dir / "logs";
    ASSERT_TRUE(next.init(dir / "dump", out)) << ErrorLog::getInstance().firstCause();
    next.endRun();
  }
  EXPECT_FALSE(fs::exists(out / kCommitRecordName));
  EXPECT_TRUE(fs::exists(dir / "logs/seed B.txt")) << "the logs of the seed the copy holds were removed";
  EXPECT_EQ(fixtures::readAll(out / "content/Misc/c.bin").substr(4, 1), "B");
}

// A link below the output folder may reach the dump: the run is refused before it changes
// anything, naming the link, whatever the link is and wherever it lies.
TEST(Commit, ALinkBelowTheOutputFolderIsRefusedBeforeAnythingIsWritten) {
  ks::test::TempDir dir;
  writeDump(dir.path());
  const fs::path out = dir / "out";
  ASSERT_TRUE(runSession(dir.path(), out, 'A'));
  const auto dump = copyOf(dir / "dump");
  const auto old = copyOf(out);
  struct Case {
    const char* what;
    const char* link;
    fs::path target;
    bool folder;
  } cases[] = {
      {"a folder of the copy", "code", dir / "dump/code", true},
      {"a folder deeper in", "content/Misc", dir / "dump/content/Misc", true},
      {"a file of the copy", "meta/meta.xml", dir / "dump/meta/meta.xml", false},
      {"a link that reaches nothing", "content/gone", dir / "nowhere", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path link = out / c.link, saved = dir / "saved";
    const bool had = fs::exists(link);
    if (had) fs::rename(link, saved);
    std::error_code ec;
    if (c.folder)
      fs::create_directory_symlink(c.target, link, ec);
    else
      fs::create_symlink(c.target, link, ec);
    if (ec) GTEST_SKIP() << "no links on this system";
    ErrorLog::getInstance().clearLastErrors();
    EXPECT_FALSE(runSession(dir.path(), out, 'B'));
    const std::string cause = ErrorLog::getInstance().firstCause();
    EXPECT_EQ(cause.find(quotedPath(fs::canonical(out) / fs::path(c.link).make_preferred()) + " in the output folder is a link"),
              0u)
        << cause;
    EXPECT_EQ(copyOf(dir / "dump"), dump);
    EXPECT_EQ(leftovers(out), std::vector<std::string>());
    fs::remove(link);
    if (had) fs::rename(saved, link);
    EXPECT_EQ(copyOf(out), old);
  }
  ASSERT_TRUE(runSession(dir.path(), out, 'B'));
  EXPECT_EQ(copyOf(out), newCopy());
}

// The long form of Windows paths ("\\?\X:\...", what long_path gives there; elsewhere the path
// itself) names the dump and the output folder as well as the plain form: the copy is the
// same, and the dump spelled so is still the dump.
TEST(Commit, TheLongFormOfEitherFolderMakesTheSameCopyAndStillFindsTheDump) {
  const auto fresh = newCopy();
  ks::test::TempDir dir;
  writeDump(dir.path());
  const fs::path dump = dir / "dump";
  const auto dumpBefore = copyOf(dump);
  const fs::path longDump = ks::platform::long_path(dump);
  struct Case {
    const char* what;
    fs::path dump, out;
    fs::path plainOut;  // read back through the plain form, as the test's own walk needs
  } cases[] = {
      {"the dump", longDump, dir / "out1", dir / "out1"},
      {"the output folder", dump, ks::platform::long_path(dir / "out2"), dir / "out2"},
      {"both", longDump, ks::platform::long_path(dir / "out3"), dir / "out3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ErrorLog::getInstance().clearLastErrors();
    ASSERT_TRUE(runSessionOn(c.dump, c.out, 'A')) << ErrorLog::getInstance().getLastErrors();
    ASSERT_TRUE(runSessionOn(c.dump, c.out, 'B')) << ErrorLog::getInstance().getLastErrors();
    EXPECT_EQ(copyOf(c.plainOut), fresh);
    EXPECT_EQ(leftovers(c.plainOut), std::vector<std::string>());
  }
  const struct {
    const char* what;
    fs::path dump, out;
    const char* how;
  } refused[] = {
      {"the output spelled as the dump", dump, longDump, " is the game dump "},
      {"the long dump and a folder in it", longDump, dump / "content" / "new", " lies inside the game dump "},
      {"the dump and a long folder in it", dump, ks::platform::long_path(dump / "content" / "new"),
       " lies inside the game dump "},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    ThreadPool pool{1};
    RandoSession session{&pool};
    ErrorLog::getInstance().clearLastErrors();
    EXPECT_FALSE(session.init(r.dump, r.out));
    EXPECT_NE(ErrorLog::getInstance().firstCause().find(r.how), std::string::npos) << ErrorLog::getInstance().getLastErrors();
  }
  EXPECT_EQ(copyOf(dump), dumpBefore);
  EXPECT_FALSE(fs::exists(dump / "content" / "new"));
  EXPECT_EQ(leftovers(dump), std::vector<std::string>());
}

// What a killed commit left tells the undo which files moved: a staged file still there says
// its target never moved (whatever the target's identity now, as after a FAT volume is mounted
// again); a target whose identity is still its own was put back already; one moved aside
// whose old file is gone is named, and the record stays (so the copy is not played). A record of
// version 1 keeps no identities: there a target whose staged and old files are both gone cannot
// be told from its new file, and the commit counts as one that cannot be undone whole.
TEST(Commit, TheUndoTellsAFileThatNeverMovedFromOneWhoseOldFileIsGone) {
  struct Case {
    const char* what;
    bool staged, target, old, sameIdentity;
    // Undone from a record of version 2, and of version 1 (no identities: a target whose staged
    // file is gone may be the new file as well as the old one put back, so it is not undone).
    bool undone, undoneV1;
    const char* bytes;  // the target's afterwards
  } cases[] = {
      {"never moved, its identity another", true, true, false, false, true, true, "<app/>"},
      {"put back by an undo before", false, true, false, true, true, false, "<app/>"},
      {"moved aside and its new file in", false, true, true, false, true, true, "<app/>"},
      {"new file in, the old one gone", false, true, false, false, false, false, "new"},
      {"moved aside, the old one gone", true, false, false, true, false, false, nullptr},
  };
  std::vector<std::pair<Case, int>> runs;
  for (const Case& c : cases) {
    runs.push_back({c, 2});
    runs.push_back({c, 1});
    runs.back().first.undone = c.undoneV1;
  }
  for (const auto& [c, version] : runs) {
    SCOPED_TRACE(std::string(c.what) + ", version " + std::to_string(version));
    ks::test::TempDir dir;
    writeDump(dir.path());
    const fs::path out = dir / "out", target = out / "code" / "app.xml";
    ASSERT_TRUE(runSession(dir.path(), out, 'A'));
    auto id = ks::platform::file_identity(target);
    ASSERT_TRUE(id.has_value());
    // Another identity than any file's here.
    if (!c.sameIdentity) id->index ^= u64(1) << 62;
    if (c.staged) fixtures::writeAll(stagedName(target), "staged");
    if (c.old) fs::rename(target, oldName(target));
    if (c.target && c.old) fixtures::writeAll(target, "new");
    if (!c.target && !c.old) fs::remove(target);
    if (c.target && !c.old && !c.staged && !c.sameIdentity) {
      fixtures::writeAll(dir / "new", "new");
      fs::rename(dir / "new", target);
    }
    fixtures::writeAll(out / kCommitRecordName,
                       version == 1 ? std::string("sfhd_rando commit record 1\nmoving\n1 code/app.xml\nend\n")
                                    : "sfhd_rando commit record 2\nmoving\n1 " + std::to_string(id->volume) + " " +
                                          std::to_string(id->index) + " code/app.xml\nend\n");
    ThreadPool pool{1};
    RandoSession session{&pool};
    ErrorLog::getInstance().clearLastErrors();
    EXPECT_EQ(session.init(dir / "dump", out), c.undone) << ErrorLog::getInstance().getLastErrors();
    EXPECT_EQ(fs::exists(out / kCommitRecordName), !c.undone);
    if (!c.undone)
      EXPECT_NE(ErrorLog::getInstance().firstCause().find("could not be undone: Could not put " +
                                                          (fs::canonical(out) / "code" / "app.xml").string() + " back"),
                std::string::npos)
          << ErrorLog::getInstance().firstCause();
    if (c.bytes)
      EXPECT_EQ(fixtures::readAll(target), c.bytes);
    else
      EXPECT_FALSE(fs::exists(target));
    if (c.undone) EXPECT_FALSE(fs::exists(stagedName(target)));
  }
}
// Another program swaps a folder of the copy (or the output folder itself) for a link to the
// dump's while the run works: at the run's first staged file, at the commit's first move aside,
// right after the folders of that move were checked again (before its rename), or after the last
// move of a file in the folder. The run fails (never reported as made), the dump keeps every byte
// and every name, and with the folder back the next start finds the old copy, or the new one when
// every file had moved in.
fs::path g_swapOut, g_swapDump;
std::string g_swapName;  // the folder swapped, "" for the output folder itself
std::atomic<bool> g_swapped{false}, g_armed{false};
void swapForALink() {
  if (g_swapped.exchange(true)) return;
  const fs::path at = g_swapName.empty() ? g_swapOut : g_swapOut / g_swapName;
  fs::rename(at, g_swapOut.parent_path() / "moved");
  fs::create_directory_symlink(g_swapName.empty() ? g_swapDump : g_swapDump / g_swapName, at);
}
void swapAtTheFirstStagedFile(const fs::path&) { swapForALink(); }
bool inCode(const fs::path& path) { return path.parent_path().filename() == "code"; }
void swapAtTheFirstMoveInCode(const char* step, const fs::path& path) {
  const std::string name = step;
  if ((name == "move old file aside" || name == "move new file in") && inCode(path)) swapForALink();
}
void armAtTheFirstMoveAsideInCode(const char* step, const fs::path& path) {
  if (std::string(step) == "move old file aside" && inCode(path)) g_armed = true;
}
void swapRightAfterTheCheck(std::string_view relative) {
  if (g_armed.load() && relative.substr(0, 5) == "code/") swapForALink();
}
void swapAfterTheLastMoveInCode(const char* step, const fs::path& path) {
  if (std::string(step) == "remove old file" && inCode(path)) swapForALink();
}

TEST(Commit, AFolderSwappedForALinkWhileTheRunWorksEndsTheRunAndNeverWritesTheDump) {
  std::error_code ec;
  {
    ks::test::TempDir probe;
    fs::create_directory_symlink(probe.path(), probe / "link", ec);
  }
  if (ec) GTEST_SKIP() << "this system makes no links";
  enum When { STAGED, MOVE, CHECKED, LAST_MOVE };
  struct Row {
    const char* when;
    When at;
    const char* folder;
    const char* line;  // the errors hold it
    bool newCopy;      // the next start finds the new copy
  } rows[] = {
      {"at the first staged file", STAGED, "code", "became a link while the run worked", false},
      {"the output folder itself at the first staged file", STAGED, "", "is no longer the folder the run checked",
       false},
      {"at the commit's first move aside in the folder", MOVE, "code", "became a link while the run worked", false},
      {"right after the check of the first move aside", CHECKED, "code", "became a link while the run worked", false},
      {"after the last move in the folder", LAST_MOVE, "code", "its clean-up was refused", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.when);
    ks::test::TempDir dir;
    writeDump(dir.path());
    ASSERT_TRUE(runSession(dir.path(), dir / "out", 'A'));
    const auto old = copyOf(dir / "out");
    const auto dump = fixtures::filesBelow(dir / "dump");
    const auto entriesOfDump = [&] {
      std::vector<std::string> names;
      for (const auto& entry : fs::recursive_directory_iterator(dir / "dump"))
        names.push_back(entry.path().lexically_relative(dir / "dump").generic_string());
      std::sort(names.begin(), names.end());
      return names;
    };
    const auto entries = entriesOfDump();
    g_swapOut = fs::canonical(dir / "out");
    g_swapDump = fs::canonical(dir / "dump");
    g_swapName = row.folder;
    g_swapped = false;
    g_armed = false;
    if (row.at == STAGED) RandoSession::setStagedFileHook(swapAtTheFirstStagedFile);
    if (row.at == MOVE) setCommitStepHook(swapAtTheFirstMoveInCode);
    if (row.at == CHECKED) {
      setCommitStepHook(armAtTheFirstMoveAsideInCode);
      OutputFolder::setCheckedHook(swapRightAfterTheCheck);
    }
    if (row.at == LAST_MOVE) setCommitStepHook(swapAfterTheLastMoveInCode);
    ErrorLog::getInstance().clearLastErrors();
    // One worker: nothing else is half way through a write while the folder is swapped.
    const bool ok = runSessionOn(dir / "dump", dir / "out", 'B', 1);
    RandoSession::setStagedFileHook(nullptr);
    setCommitStepHook(nullptr);
    OutputFolder::setCheckedHook(nullptr);
    ASSERT_TRUE(g_swapped.load());
    EXPECT_FALSE(ok) << "a run whose folder was swapped was reported as made";
    EXPECT_NE(ErrorLog::getInstance().getLastErrors().find(row.line), std::string::npos)
        << ErrorLog::getInstance().getLastErrors();
    EXPECT_EQ(fixtures::filesBelow(dir / "dump"), dump) << "the dump changed";
    EXPECT_EQ(entriesOfDump(), entries) << "a file was added to or removed from the dump";
    const fs::path swapped = row.folder[0] == '\0' ? dir / "out" : dir / "out" / row.folder;
    fs::remove(swapped);
    fs::rename(dir / "moved", swapped);
    {
      ThreadPool pool{1};
      RandoSession next{&pool};
      ASSERT_TRUE(next.init(dir / "dump", dir / "out")) << ErrorLog::getInstance().getLastErrors();
    }
    EXPECT_EQ(copyOf(dir / "out"), row.newCopy ? newCopy() : old);
    EXPECT_EQ(leftovers(dir / "out"), std::vector<std::string>());
  }
}

// Another program swaps a file of the copy for a link to the dump's same file, made on the Unix
// side (under Wine a link that shows no reparse tag), at the commit's first move aside in code/,
// before that move's check or right after it: the move and every later removal is refused where
// it would reach the dump's file, the run fails after its commit began (status 2), and the dump
// keeps every byte and every name.
fs::path g_linkOut, g_linkDump;
std::atomic<bool> g_fileLinked{false}, g_linkArmed{false};
fs::path g_linkedAt;
void linkTheFile(const fs::path& at) {
  if (g_fileLinked.exchange(true)) return;
  g_linkedAt = at;
  ks::test::unix_shell("rm \"$2\" && ln -s \"$1\" \"$2\"", {g_linkDump / at.lexically_relative(g_linkOut), at});
}
void linkAtTheFirstMoveAsideInCode(const char* step, const fs::path& path) {
  if (std::string(step) == "move old file aside" && inCode(path)) linkTheFile(path);
}
void armTheLinkAtTheFirstMoveAsideInCode(const char* step, const fs::path& path) {
  if (std::string(step) == "move old file aside" && inCode(path) && !g_linkArmed.exchange(true)) g_linkedAt = path;
}
void linkRightAfterTheCheck(std::string_view) {
  if (g_linkArmed.load()) linkTheFile(g_linkedAt);
}

TEST(Commit, AFileOfTheCopySwappedForALinkToTheDumpsFileNeverMovesOrRemovesIt) {
  struct Row {
    const char* when;
    bool afterTheCheck;
  } rows[] = {{"at the commit's first move aside", false}, {"right after the check of that move", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.when);
    ks::test::TempDir dir;
    writeDump(dir.path());
    ASSERT_TRUE(runSession(dir.path(), dir / "out", 'A'));
    const auto dump = fixtures::filesBelow(dir / "dump");
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "dump"))
      entries.push_back(entry.path().lexically_relative(dir / "dump").generic_string());
    std::sort(entries.begin(), entries.end());
    {
      ks::test::TempDir probe;
      fixtures::writeAll(probe / "a", "a");
      if (!ks::test::unix_link(probe / "a", probe / "b")) GTEST_SKIP() << "this system makes no links";
    }
    g_linkOut = fs::canonical(dir / "out");
    g_linkDump = fs::canonical(dir / "dump");
    g_fileLinked = false;
    g_linkArmed = false;
    if (row.afterTheCheck) {
      setCommitStepHook(armTheLinkAtTheFirstMoveAsideInCode);
      OutputFolder::setCheckedHook(linkRightAfterTheCheck);
    } else {
      setCommitStepHook(linkAtTheFirstMoveAsideInCode);
    }
    ErrorLog::getInstance().clearLastErrors();
    const bool ok = runSessionOn(dir / "dump", dir / "out", 'B', 1);
    setCommitStepHook(nullptr);
    OutputFolder::setCheckedHook(nullptr);
    ASSERT_TRUE(g_fileLinked.load());
    EXPECT_FALSE(ok) << "a run whose file was swapped for a link to the dump was reported as made";
    const std::string errors = ErrorLog::getInstance().getLastErrors();
    EXPECT_TRUE(errors.find("became a link while the run worked") != std::string::npos ||
                errors.find("in the output folder is a file of the game dump") != std::string::npos)
        << errors;
    EXPECT_EQ(fixtures::filesBelow(dir / "dump"), dump) << "the dump changed";
    std::vector<std::string> after;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "dump"))
      after.push_back(entry.path().lexically_relative(dir / "dump").generic_string());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, entries) << "a file was added to or removed from the dump";
    ErrorLog::getInstance().clearLastErrors();
  }
}
}  // namespace
