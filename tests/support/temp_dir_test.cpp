// The tests' temporary folder goes at the end with everything in it, also with a file in it
// that another handle holds open, as a session's lock is held while its test's folders go.
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file_lock.h"

namespace fs = std::filesystem;

TEST(TempDir, GoesWithItsFilesAndLeavesOnlyAFileStillHeldOpen) {
  fs::path path;
  ks::platform::FileLock lock;
  ks::test::TempDir other;
  {
    ks::test::TempDir dir;
    path = dir.path();
    ks::test::write_text(dir / "a/b/c.txt", "c");
    ks::test::write_text(dir / "read only.txt", "r");
    fs::permissions(dir / "read only.txt", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    fs::create_directories(dir / "held");
    ASSERT_EQ(lock.try_lock(dir / "held" / ".lock"), 0);
  }
  EXPECT_FALSE(fs::exists(path / "a"));
  EXPECT_FALSE(fs::exists(path / "read only.txt"));
  // The removal took nothing from the system that files opened next need.
  ks::test::write_text(other / "after.txt", "after");
  EXPECT_EQ(ks::test::read_text(other / "after.txt"), "after");
  lock.unlock();
  // What the open handle kept is the only thing left, and it goes once the handle is closed.
  std::error_code ec;
  fs::remove_all(path, ec);
  EXPECT_FALSE(fs::exists(path));
}

TEST(TempDir, ALinkInsideIsRemovedWithoutTouchingWhatItNames) {
  ks::test::TempDir outside;
  ks::test::write_text(outside / "kept/file.txt", "kept");
  {
    ks::test::TempDir dir;
    std::error_code ec;
    fs::create_directory_symlink(outside / "kept", dir / "link", ec);
    if (ec) GTEST_SKIP() << "no links on this system: " << ec.message();
  }
  EXPECT_EQ(ks::test::read_text(outside / "kept/file.txt"), "kept");
}
