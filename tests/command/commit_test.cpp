// The output folder's commit under faults: a rename that fails at any point of the commit
// leaves the old copy as it was, and a kill at any step of it leaves, after the next run's
// recovery, the old copy or the new one, file for file, never a mix. The copy's record makes
// a later run copy again what changed and take the rest as it is.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "command/CopyRecord.h"
#include "command/OutputCommit.h"
#include "command/RandoSession.h"
#include "command/ThreadPool.h"
#include "command/commit_fixture.h"
#include "platform/file_replace.h"
#include "support/child_process.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "utility/error_log.h"

namespace fs = std::filesystem;
using commit_test::copyOf;
using commit_test::leftovers;
using commit_test::runSession;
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

TEST(Commit, ARenameThatFailsAnywhereLeavesTheOldCopyAndTheNextRunWritesTheNewOne) {
  const auto fresh = newCopy();
  int k = 1;
  for (;; ++k) {
    SCOPED_TRACE("failing rename " + std::to_string(k));
    ks::test::TempDir dir;
    writeDump(dir.path());
    ASSERT_TRUE(runSession(dir.path(), dir / "out", 'A'));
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
  int k = 1, sawOld = 0, sawNew = 0;
  for (;; ++k) {
    SCOPED_TRACE("killed at step " + std::to_string(k));
    ks::test::TempDir dir;
    writeDump(dir.path());
    ASSERT_TRUE(runSession(dir.path(), dir / "out", 'A'));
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
                           "sfhd_rando commit record 1\nmoving\n1 code/app.xml\n"}) {
    fixtures::writeAll(out / kCommitRecordName, text);
    ThreadPool pool{1};
    RandoSession session{&pool};
    ErrorLog::getInstance().clearLastErrors();
    EXPECT_FALSE(session.init(dir / "dump", out)) << text;
    EXPECT_NE(ErrorLog::getInstance().firstCause().find("cannot be read"), std::string::npos) << text;
    auto after = copyOf(out);
    EXPECT_EQ(after.erase(kCommitRecordName), 1u) << "the record stays for the user to look at";
    EXPECT_EQ(after, before) << text;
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
    ASSERT_TRUE(killed.init(dir / "dump", out));
    ASSERT_TRUE(killed.noteRunLogs({dir / "logs/new.txt", dir / "logs/kept.txt"}));
    fixtures::writeAll(dir / "logs/new.txt", "of a run that never finished");
    fixtures::writeAll(dir / "logs/kept.txt", "the same seed again");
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
    ASSERT_TRUE(failed.init(dir / "dump", out));
    ASSERT_TRUE(failed.noteRunLogs({dir / "logs/new.txt"}));
    fixtures::writeAll(dir / "logs/new.txt", "of a run that failed in order");
    failed.endRun();
  }
  ASSERT_TRUE(runSession(dir.path(), out, 'A'));
  EXPECT_TRUE(fs::exists(dir / "logs/new.txt"));
}
}  // namespace
