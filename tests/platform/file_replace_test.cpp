#include "platform/file_replace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {
std::span<const u8> bytes(const std::string& s) { return {reinterpret_cast<const u8*>(s.data()), s.size()}; }

size_t entries(const fs::path& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST(FileReplace, ReplacesTheContentsAndLeavesNoTemporaryFile) {
  ks::test::TempDir dir;
  const auto target = dir / "settings.yaml";
  ks::test::write_text(target, "old contents that are longer\n");
  ASSERT_EQ(ks::platform::replace_file_contents(target, bytes("new\n")), 0);
  EXPECT_EQ(ks::test::read_text(target), "new\n");
  EXPECT_EQ(entries(dir.path()), 1u);
  // A target that does not exist yet is created.
  ASSERT_EQ(ks::platform::replace_file_contents(dir / "fresh.txt", bytes("x")), 0);
  EXPECT_EQ(ks::test::read_text(dir / "fresh.txt"), "x");
}

TEST(FileReplace, ReplaceFileMovesTheSourceOverTheTarget) {
  ks::test::TempDir dir;
  ks::test::write_text(dir / "a", "A");
  ks::test::write_text(dir / "b", "B");
  ASSERT_EQ(ks::platform::replace_file(dir / "a", dir / "b"), 0);
  EXPECT_FALSE(fs::exists(dir / "a"));
  EXPECT_EQ(ks::test::read_text(dir / "b"), "A");
  // A missing source fails and leaves the target as it was.
  EXPECT_NE(ks::platform::replace_file(dir / "missing", dir / "b"), 0);
  EXPECT_EQ(ks::test::read_text(dir / "b"), "A");
}

TEST(FileReplace, MoveWithoutReplaceRefusesATakenName) {
  ks::test::TempDir dir;
  ks::test::write_text(dir / "a", "A");
  ks::test::write_text(dir / "b", "B");
  EXPECT_EQ(ks::platform::move_file_no_replace(dir / "a", dir / "b"), EEXIST);
  EXPECT_EQ(ks::test::read_text(dir / "b"), "B");
  EXPECT_EQ(ks::test::read_text(dir / "a"), "A");
  ASSERT_EQ(ks::platform::move_file_no_replace(dir / "a", dir / "c"), 0);
  EXPECT_EQ(ks::test::read_text(dir / "c"), "A");
  EXPECT_FALSE(fs::exists(dir / "a"));
}

// A failure at any step keeps the old contents and removes the temporary file.
TEST(FileReplace, AFailedStepLeavesTheTargetAndNoTemporaryFile) {
  for (auto op : {ks::platform::FileOp::create, ks::platform::FileOp::write, ks::platform::FileOp::sync,
                  ks::platform::FileOp::rename}) {
    static ks::platform::FileOp failing;
    failing = op;
    ks::test::TempDir dir;
    const auto target = dir / "save.dat";
    ks::test::write_text(target, "kept");
    ks::platform::set_file_fault_hook([](ks::platform::FileOp o, const fs::path&) { return o == failing ? ENOSPC : 0; });
    EXPECT_EQ(ks::platform::replace_file_contents(target, bytes("lost")), ENOSPC) << int(op);
    ks::platform::set_file_fault_hook(nullptr);
    EXPECT_EQ(ks::test::read_text(target), "kept") << int(op);
    EXPECT_EQ(entries(dir.path()), 1u) << int(op);
  }
}

// A user's file without write permission (on Windows the read-only mark, which the standard
// library sets for it) is refused as it is, where the rename alone would pass over it; once
// writable again it is replaced.
TEST(FileReplace, AReadOnlyUserFileIsRefusedAndNamed) {
  ks::test::TempDir dir;
  const auto target = dir / "settings.ini";
  ks::test::write_text(target, "kept");
  const auto writes = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  fs::permissions(target, writes, fs::perm_options::remove);
  fs::path refused;
  EXPECT_NE(ks::platform::replace_user_file(target, bytes("lost"), &refused), 0);
  EXPECT_EQ(refused, target);
  EXPECT_EQ(ks::test::read_text(target), "kept");
  EXPECT_EQ(fs::status(target).permissions() & writes, fs::perms::none);
  EXPECT_EQ(entries(dir.path()), 1u);
  fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(ks::platform::replace_user_file(target, bytes("new"), &refused), 0);
  EXPECT_EQ(ks::test::read_text(target), "new");
  EXPECT_EQ(entries(dir.path()), 1u);
}

// The point of the UTF-16 boundary on Windows: names outside ASCII, in both directions.
TEST(FileReplace, NamesOutsideAsciiWork) {
  ks::test::TempDir dir;
  const fs::path folder = dir.path() / fs::path(u8"ゲーム フォルダ");
  fs::create_directories(folder);
  const fs::path target = folder / fs::path(u8"Zoë.yaml");
  ASSERT_EQ(ks::platform::replace_file_contents(target, bytes("ü\n")), 0);
  EXPECT_EQ(ks::test::read_text(target), "ü\n");
  bool found = false;
  for (const auto& e : fs::directory_iterator(folder)) found = found || e.path().filename().u8string() == u8"Zoë.yaml";
  EXPECT_TRUE(found);
}
}  // namespace
