// Folder trees whose paths pass Windows' 260 characters: walked, copied and measured whole.
#include "platform/folder_walk.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace fs = std::filesystem;
namespace platform = ks::platform;

namespace {
// A folder below `base` whose path is at least `length` characters long.
fs::path deep_folder(const fs::path& base, size_t length) {
  fs::path p = base;
  for (int i = 0; p.string().size() < length; ++i) p /= "folder " + std::to_string(i) + std::string(40, 'x');
  return p;
}

TEST(PlatformFolderWalk, LongPathsAreWalkedAndCopiedWhole) {
  ks::test::TempDir dir;
  for (size_t length : {size_t(40), size_t(250), size_t(300), size_t(600)}) {
    SCOPED_TRACE(length);
    const fs::path src = deep_folder(dir / ("src" + std::to_string(length)), length);
    ASSERT_EQ(platform::create_folders(src / "sub"), 0);
    ASSERT_EQ(platform::create_folders(src / "sub"), 0) << "an existing folder is no failure";
    const fs::path top = dir / ("src" + std::to_string(length));
    // Files at the top, deep down and in an empty folder's sibling.
    ASSERT_EQ(platform::create_folders(top / "empty"), 0);
    for (const fs::path& f : {top / "a.bin", src / "b.bin", src / "sub" / "c.bin"}) {
      const fs::path staged = dir / "staged.bin";
      ks::test::write_text(staged, f.filename().string() + " bytes");
      ASSERT_EQ(platform::copy_file_over(staged, f), 0) << f;
    }
    std::error_code ec;
    const auto files = platform::regular_files_below(top, ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0], fs::path("a.bin"));
    for (const auto& f : files) {
      ASSERT_EQ(platform::regular_file_size(top / f), std::optional<u64>(f.filename().string().size() + 6)) << f;
      const fs::path copy = dir / ("copy" + std::to_string(length)) / f;
      ASSERT_EQ(platform::create_folders(copy.parent_path()), 0);
      ASSERT_EQ(platform::copy_file_over(top / f, copy), 0);
      EXPECT_EQ(platform::regular_file_size(copy), platform::regular_file_size(top / f));
    }
    EXPECT_EQ(platform::regular_files_below(dir / ("copy" + std::to_string(length)), ec).size(), 3u);
    platform::remove_file(src / "b.bin");
    EXPECT_EQ(platform::regular_file_size(src / "b.bin"), std::nullopt);
    EXPECT_EQ(platform::regular_files_below(top, ec).size(), 2u);
  }
}

TEST(PlatformFolderWalk, MissingFoldersAndFilesAreErrors) {
  ks::test::TempDir dir;
  std::error_code ec;
  EXPECT_TRUE(platform::regular_files_below(dir / "missing", ec).empty());
  EXPECT_TRUE(ec);
  EXPECT_EQ(platform::regular_file_size(dir / "missing"), std::nullopt);
  EXPECT_EQ(platform::regular_file_size(dir.path()), std::nullopt) << "a folder has no file size";
  EXPECT_NE(platform::copy_file_over(dir / "missing", dir / "target"), 0);
  ks::test::write_text(dir / "file", "x");
  EXPECT_NE(platform::create_folders(dir / "file" / "below"), 0);
}
}  // namespace
