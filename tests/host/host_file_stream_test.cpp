/*
 * Exercises HostFileStream on real files in temporary folders, mostly by writing through the
 * stream and comparing the bytes on disk, or the reverse. The second half tests
 * WriteFileAtomically through a fault hook: fault_hook logs each file operation in g_hook and
 * makes chosen ones fail. The AtomicWrite fixture resets that shared state and captures the log,
 * so a test sets the failures, calls write() and then looks at the files, the recorded calls and
 * log_.
 */
#include "host/host_file_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <set>

#include "platform/file_replace.h"
#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;
using ks::platform::FileOp;
using ks::test::read_text;
using ks::test::TempDir;
using ks::test::write_text;

TEST(HostFileStream, OpenNeedsAnExistingFileThatIsNotAFolder) {
  TempDir dir;
  EXPECT_EQ(HostFileStream::Open(dir / "missing", false), nullptr);
  // Neither value of the flag makes Open create a missing file; that is left to Create.
  EXPECT_EQ(HostFileStream::Open(dir / "missing", true), nullptr);
  EXPECT_EQ(HostFileStream::Open(dir.path(), false), nullptr);
  write_text(dir / "f", "x");
  EXPECT_NE(HostFileStream::Open(dir / "f", false), nullptr);
}

TEST(HostFileStream, CreateTruncatesAnExistingFile) {
  TempDir dir;
  write_text(dir / "f", "old contents");
  auto s = HostFileStream::Create(dir / "f");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Size(), 0u);
  // Closes the stream so that the file is read back in its final state.
  s.reset();
  EXPECT_EQ(read_text(dir / "f"), "");
}

TEST(HostFileStream, PathObjectsUseForwardSlashesTextPathsStayUnchanged) {
  TempDir dir;
  write_text(dir / "sub/f", "x");
  // On Linux a backslash is an ordinary name character, so this names a file called "sub\f" unless
  // the path is converted first. Only the fs::path overload converts, which is why the same text
  // opens there and fails as plain text.
  const std::string backslashed = (dir.path() / "sub").string() + "\\f";
  EXPECT_NE(HostFileStream::Open(fs::path(backslashed), false), nullptr);
  EXPECT_EQ(HostFileStream::Open(backslashed.c_str(), false), nullptr);
  EXPECT_EQ(HostFileStream::Open(backslashed.c_str(), backslashed.size()), nullptr);
  const std::string plain = (dir / "sub/f").string();
  EXPECT_NE(HostFileStream::Open(plain.c_str(), plain.size()), nullptr);
}

TEST(HostFileStream, WritesRawLittleEndianValuesAndLines) {
  TempDir dir;
  {
    auto s = HostFileStream::Create(dir / "f");
    ASSERT_NE(s, nullptr);
    s->WriteU32(0x11223344);
    s->WriteU8(0xAB);
    s->WriteU64(0x0102030405060708ull);
    s->WriteText("hi");
    s->WriteLine("line");
    s->WriteFormatted("%d-%s", 7, "x");
    // A zero or negative length writes nothing and returns 0, so neither call adds to the 24 bytes
    // expected below.
    EXPECT_EQ(s->Write("abc", 0), 0);
    EXPECT_EQ(s->Write("abc", -5), 0);
  }
  // The bytes are 4 + 1 + 8 from the integers, lowest byte first, then "hi", "line" with CR LF,
  // and "7-x": 13 + 2 + 6 + 3 = 24. WriteLine alone adds a line end.
  const std::string expected("\x44\x33\x22\x11\xAB\x08\x07\x06\x05\x04\x03\x02\x01hiline\r\n7-x",
                             24);
  EXPECT_EQ(read_text(dir / "f"), expected);

  auto s = HostFileStream::Open(dir / "f", false);
  u32 a = 0;
  u8 b = 0;
  u64 c = 0;
  ASSERT_TRUE(s->ReadU32(a) && s->ReadU8(b) && s->ReadU64(c));
  EXPECT_EQ(a, 0x11223344u);
  EXPECT_EQ(b, 0xABu);
  EXPECT_EQ(c, 0x0102030405060708ull);
}

TEST(HostFileStream, ShortTypedReadFailsAndKeepsTheBytesItGot) {
  TempDir dir;
  write_text(dir / "f", std::string("\x01\x02\x03\x04\x05\x06", 6));
  auto s = HostFileStream::Open(dir / "f", false);
  s->SeekTo(4);
  u32 value = 0xAAAAAAAA;
  EXPECT_FALSE(s->ReadU32(value));
  // Two bytes are left after offset 4. They land in the low half, 05 then 06, and the upper half
  // keeps its old 0xAAAA. The failed read has used them up, so the one-byte read below fails as
  // well.
  EXPECT_EQ(value, 0xAAAA0605u);
  u8 byte = 0;
  EXPECT_FALSE(s->ReadU8(byte));
}

TEST(HostFileStream, ReadLineSplitsAtLineFeedsAndDropsCarriageReturns) {
  struct Case {
    std::string contents;
    std::vector<std::string> lines;
  };
  // A carriage return is dropped anywhere in a line, not just before the line feed, so "a\rb"
  // reads as "ab". A last line without a line feed is still returned, but a final line feed does
  // not start another, empty line.
  const Case cases[] = {
      {"ab\r\ncd", {"ab", "cd"}},
      {"", {}},
      {"x\n\ny\n", {"x", "", "y"}},
      {"a\rb\r\n", {"ab"}},
      {"\n", {""}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_text(dir / "f", c.contents);
    auto s = HostFileStream::Open(dir / "f", false);
    std::vector<std::string> got;
    // With an empty file the very first read fails, so this text shows that a failure clears the
    // string.
    std::string line = "stale";
    while (s->ReadLine(line)) got.push_back(line);
    EXPECT_EQ(got, c.lines) << c.contents;
    EXPECT_EQ(line, "") << "a failed read leaves the line empty";
  }
}

TEST(HostFileStream, SizeSetEndAndReadAll) {
  TempDir dir;
  auto s = HostFileStream::Create(dir / "f");
  s->WriteText("0123456789");
  EXPECT_EQ(s->Size(), 10u);
  s->SeekTo(4);
  // SetEnd cuts the file at the current position, here 4.
  EXPECT_TRUE(s->SetEnd());
  EXPECT_EQ(s->Size(), 4u);
  // Larger than the file on purpose: ReadAll has to shrink the vector to 4 bytes. It also has to
  // read from the start, although the position was last set to 4.
  std::vector<u8> all(100, 0xFF);
  s->ReadAll(all);
  EXPECT_EQ(std::string(all.begin(), all.end()), "0123");
}

TEST(HostFileStream, WriteFormattedCutsAt2047Bytes) {
  TempDir dir;
  const std::string long_text(3000, 'x');
  {
    auto s = HostFileStream::Create(dir / "f");
    s->WriteFormatted("%s", long_text.c_str());
    // Exactly 2047 bytes pass uncut, so the two calls leave 2 * 2047 = 4094 bytes.
    s->WriteFormatted("%s", long_text.substr(0, 2047).c_str());
  }
  EXPECT_EQ(read_text(dir / "f"), std::string(2047 * 2, 'x'));
}

TEST(HostFileStream, ReadWholeFile) {
  TempDir dir;
  // A missing file gives no value, while an empty file gives a value that holds no bytes; callers
  // can tell the two apart.
  EXPECT_FALSE(HostFileStream::ReadWholeFile(dir / "missing"));
  write_text(dir / "empty", "");
  auto empty = HostFileStream::ReadWholeFile(dir / "empty");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  write_text(dir / "f", "contents");
  auto full = HostFileStream::ReadWholeFile(dir / "f");
  ASSERT_TRUE(full);
  EXPECT_EQ(std::string(full->begin(), full->end()), "contents");
}

TEST(HostFileStream, ReadWholeFileRefusesFourGibibytes) {
  TempDir dir;
  {
    // Sparse: no data blocks are written.
    auto s = HostFileStream::Create(dir / "big");
    // 2^32 is the first length that no longer fits in 32 bits. Seeking alone does not lengthen the
    // file; SetEnd does.
    s->SeekTo(u64(1) << 32);
    EXPECT_TRUE(s->SetEnd());
  }
  EXPECT_FALSE(HostFileStream::ReadWholeFile(dir / "big"));
}

// Atomic replacement, with the platform's fault hook standing in for a failing system.
struct HookState {
  // Holds failed operations too, because the hook records before it decides.
  std::vector<std::pair<FileOp, fs::path>> calls;
  std::optional<FileOp> fail_op;   // every call of this kind fails with EIO
  std::set<int> failing_renames;   // by call index, from 0
  int renames = 0;
};
HookState g_hook;

// Returns the errno value the operation should fail with, or 0 to let it go ahead. For a rename
// the path is the destination.
int fault_hook(FileOp op, const fs::path& p) {
  g_hook.calls.emplace_back(op, p);
  // The index advances inside the condition, so it counts renames only, whether they fail or not.
  // An empty fail_op compares unequal to every operation in the next check.
  if (op == FileOp::rename && g_hook.failing_renames.count(g_hook.renames++)) return EIO;
  if (g_hook.fail_op == op) return EIO;
  return 0;
}

class AtomicWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    // g_hook is global, so what an earlier test recorded or set to fail must be cleared before the
    // hook is installed.
    g_hook = HookState{};
    ks::platform::set_file_fault_hook(fault_hook);
    // The failure messages go to the log, which opens kestrel.log in the working folder.
    old_cwd_ = fs::current_path();
    fs::current_path(dir_.path());
  }
  void TearDown() override {
    ks::platform::set_file_fault_hook(nullptr);
    // The working folder has to leave dir_ before the fixture's members are destroyed and the
    // folder goes away.
    fs::current_path(old_cwd_);
  }
  // Captures stderr around the one call, so log_ holds just the messages of the latest write.
  bool write(const fs::path& target, const std::string& text, bool backup) {
    ::testing::internal::CaptureStderr();
    bool ok = WriteFileAtomically(target, reinterpret_cast<const u8*>(text.data()), text.size(),
                                  backup);
    log_ = ::testing::internal::GetCapturedStderr();
    return ok;
  }
  std::vector<fs::path> paths_of(FileOp op) const {
    std::vector<fs::path> out;
    for (const auto& [o, p] : g_hook.calls)
      if (o == op) out.push_back(p);
    return out;
  }

  TempDir dir_;
  fs::path old_cwd_;
  std::string log_;
};

TEST_F(AtomicWrite, ReplacesThroughTheTemporaryName) {
  // The suffix "_tmp" is added to the extension, and a name without one first gets a dot: "data"
  // becomes "data._tmp". ".hidden" counts as having no extension, and of "archive.tar.gz" only
  // ".gz" does.
  const std::pair<const char*, const char*> names[] = {{"settings.ini", "settings.ini_tmp"},
                                                       {"data", "data._tmp"},
                                                       {"archive.tar.gz", "archive.tar.gz_tmp"},
                                                       {".hidden", ".hidden._tmp"}};
  for (const auto& [target_name, temp_name] : names) {
    g_hook = HookState{};
    const auto target = dir_ / target_name;
    write_text(target, "old");
    ASSERT_TRUE(write(target, "new contents", false)) << target_name;
    EXPECT_EQ(read_text(target), "new contents");
    // The temporary is the only file created; the target itself changes just by the rename.
    EXPECT_EQ(paths_of(FileOp::create), std::vector<fs::path>{dir_ / temp_name});
    EXPECT_FALSE(fs::exists(dir_ / temp_name));
    EXPECT_EQ(log_, "");
  }
}

TEST_F(AtomicWrite, CreatesAMissingTarget) {
  ASSERT_TRUE(write(dir_ / "fresh.bin", "abc", false));
  EXPECT_EQ(read_text(dir_ / "fresh.bin"), "abc");
}

struct FailureCase {
  const char* name;
  std::optional<FileOp> fail_op;
  // Indexes follow the order of the renames: 0 moves the temporary to the target, 1 the target to
  // the backup, 2 the temporary to the target again, and 3 the backup back to the target. Renames
  // 1 to 3 happen only when a backup is allowed and the one before made them necessary.
  std::set<int> failing_renames;
  bool backup;
  bool result;
  const char* target_after;
  const char* backup_after;  // null: no backup file
  const char* message;       // null: nothing logged
};

TEST_F(AtomicWrite, FailuresKeepTheOldContentsAndRemoveTheTemporary) {
  const std::string replace_msg = "Failed to atomically replace file ";
  // For example, {0, 2} fails both moves onto the target, so rename 3 brings the old file back and
  // no backup is left. With {0, 2, 3} that fails too: the target is gone and the old contents
  // survive only as the backup.
  const FailureCase cases[] = {
      {"create fails", FileOp::create, {}, true, false, "old", nullptr, nullptr},
      {"write fails", FileOp::write, {}, true, false, "old", nullptr, nullptr},
      {"flush fails", FileOp::sync, {}, true, false, "old", nullptr, nullptr},
      {"move fails, no backup", std::nullopt, {0}, false, false, "old", nullptr, "replace"},
      {"move fails, backup helps", std::nullopt, {0}, true, true, "new", "old", nullptr},
      {"backup move fails", std::nullopt, {0, 1}, true, false, "old", nullptr, "replace"},
      {"second move fails, restored", std::nullopt, {0, 2}, true, false, "old", nullptr, "replace"},
      {"restore fails too", std::nullopt, {0, 2, 3}, true, false, nullptr, "old", "restore"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_hook = HookState{};
    g_hook.fail_op = c.fail_op;
    g_hook.failing_renames = c.failing_renames;
    const auto target = dir_ / "settings.ini";
    const auto backup = dir_ / "settings.ini.backup";
    // The cases share one folder, and an earlier one may have left a backup that would spoil the
    // check below.
    fs::remove(backup);
    write_text(target, "old");
    EXPECT_EQ(write(target, "new", c.backup), c.result);
    if (c.target_after)
      EXPECT_EQ(read_text(target), c.target_after);
    else
      EXPECT_FALSE(fs::exists(target));
    if (c.backup_after)
      EXPECT_EQ(read_text(backup), c.backup_after);
    else
      EXPECT_FALSE(fs::exists(backup));
    EXPECT_FALSE(fs::exists(dir_ / "settings.ini_tmp"));
    if (!c.message) {
      EXPECT_EQ(log_, "");
      continue;
    }
    EXPECT_NE(log_.find("[lib] " + replace_msg + target.string() + ", error "),
              std::string::npos)
        << log_;
    // The restore message must appear in the "restore" case and be absent in the "replace" cases;
    // the replace message above is expected in both.
    EXPECT_EQ(log_.find("Failed to restore original file " + target.string() + ", error ") !=
                  std::string::npos,
              std::string(c.message) == "restore")
        << log_;
  }
}

TEST_F(AtomicWrite, BackupMovesUseTheBackupName) {
  g_hook.failing_renames = {0};
  const auto target = dir_ / "settings.ini";
  write_text(target, "old");
  ASSERT_TRUE(write(target, "new", true));
  EXPECT_EQ(paths_of(FileOp::rename),
            (std::vector<fs::path>{target, dir_ / "settings.ini.backup", target}));
}

TEST_F(AtomicWrite, RangesOfTwoGibibytesNeverStart) {
  const auto target = dir_ / "settings.ini";
  write_text(target, "old");
  u8 byte = 0;
  // Never read: the length alone decides.
  EXPECT_FALSE(WriteFileAtomically(target, &byte, size_t(1) << 31, true));
  EXPECT_EQ(read_text(target), "old");
  // No recorded call means the length was refused before even the temporary was created.
  EXPECT_TRUE(g_hook.calls.empty());
}
}  // namespace
