// Folder trees whose paths pass Windows' 260 characters: walked, copied and measured whole.
#include "platform/folder_walk.h"

#include "platform/file_identity.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/temp_dir.h"

namespace fs = std::filesystem;
namespace platform = ks::platform;

namespace {
// A folder below `base` whose path is at least `length` characters long.
fs::path deep_folder(const fs::path& base, size_t length) {
  fs::path p = base;
  // Each round adds a name of 48 characters ("folder " is 7, the digit 1, the filling 40) and a
  // separator. A base of 60 characters passes 300 after five folders: 60 + 5 * 49 = 305. So the
  // whole path grows long while each single name stays short. A base that is long enough already
  // comes back unchanged.
  for (int i = 0; p.string().size() < length; ++i) p /= "folder " + std::to_string(i) + std::string(40, 'x');
  return p;
}

TEST(PlatformFolderWalk, LongPathsAreWalkedAndCopiedWhole) {
  ks::test::TempDir dir;
  for (size_t length : {size_t(40), size_t(250), size_t(300), size_t(600)}) {
    SCOPED_TRACE(length);
    const fs::path src = deep_folder(dir / ("src" + std::to_string(length)), length);
    // Nothing below the temporary folder exists yet, so this one call has to make the whole chain
    // of parents, top folder included.
    ASSERT_EQ(platform::create_folders(src / "sub"), 0);
    ASSERT_EQ(platform::create_folders(src / "sub"), 0) << "an existing folder is no failure";
    const fs::path top = dir / ("src" + std::to_string(length));
    // Files at the top, deep down and in an empty folder's sibling.
    ASSERT_EQ(platform::create_folders(top / "empty"), 0);
    // The bytes are written under a short path first, so only copy_file_over has to cope with the
    // long target. The source is rewritten before each copy.
    for (const fs::path& f : {top / "a.bin", src / "b.bin", src / "sub" / "c.bin"}) {
      const fs::path staged = dir / "staged.bin";
      ks::test::write_text(staged, f.filename().string() + " bytes");
      ASSERT_EQ(platform::copy_file_over(staged, f), 0) << f;
    }
    std::error_code ec;
    const auto files = platform::regular_files_below(top, ec);
    ASSERT_FALSE(ec) << ec.message();
    // Three files and no more: the folders, the empty one among them, are not in the list.
    ASSERT_EQ(files.size(), 3u);
    // Paths come back relative to the folder that was walked. The check also needs a fixed order,
    // which a plain directory iterator does not promise.
    EXPECT_EQ(files[0], fs::path("a.bin"));
    for (const auto& f : files) {
      // The content is the file's own name plus " bytes", which is 6 characters: "a.bin bytes" has
      // 5 + 6 = 11.
      ASSERT_EQ(platform::regular_file_size(top / f), std::optional<u64>(f.filename().string().size() + 6)) << f;
      const fs::path copy = dir / ("copy" + std::to_string(length)) / f;
      ASSERT_EQ(platform::create_folders(copy.parent_path()), 0);
      ASSERT_EQ(platform::copy_file_over(top / f, copy), 0);
      EXPECT_EQ(platform::regular_file_size(copy), platform::regular_file_size(top / f));
    }
    EXPECT_EQ(platform::regular_files_below(dir / ("copy" + std::to_string(length)), ec).size(), 3u);
    platform::remove_file(src / "b.bin");
    EXPECT_EQ(platform::regular_file_size(src / "b.bin"), std::nullopt);
    // Of a.bin, b.bin and sub/c.bin only the middle one was removed; the walk must not fail over
    // the gap.
    EXPECT_EQ(platform::regular_files_below(top, ec).size(), 2u);
  }
}

TEST(PlatformFolderWalk, MissingFoldersAndFilesAreErrors) {
  ks::test::TempDir dir;
  std::error_code ec;
  // The list is empty for a missing folder just as for one without files; the error code is what
  // tells the two apart.
  EXPECT_TRUE(platform::regular_files_below(dir / "missing", ec).empty());
  EXPECT_TRUE(ec);
  EXPECT_EQ(platform::regular_file_size(dir / "missing"), std::nullopt);
  EXPECT_EQ(platform::regular_file_size(dir.path()), std::nullopt) << "a folder has no file size";
  EXPECT_NE(platform::copy_file_over(dir / "missing", dir / "target"), 0);
  ks::test::write_text(dir / "file", "x");
  // "file" is a regular file, so no folder can exist below it. This must not pass as the case of a
  // folder that is there already.
  EXPECT_NE(platform::create_folders(dir / "file" / "below"), 0);
}

// Every entry by what it is itself: a link is reported as a link and never walked into, at
// any depth and whatever it reaches (a folder, a file, nothing); a long path's too.
TEST(PlatformFolderWalk, EntriesAreToldByWhatTheyAreAndLinksAreNotFollowed) {
  ks::test::TempDir dir;
  const fs::path top = dir / "top";
  const fs::path deep = deep_folder(top / "deep", 300);
  // Also makes `top`, which the files and links written directly into it below rely on.
  ASSERT_EQ(platform::create_folders(deep), 0);
  // This folder lies outside `top`. Its "inner" can turn up in the listing only if the walk went
  // through the link.
  ASSERT_EQ(platform::create_folders(dir / "elsewhere" / "inner"), 0);
  ks::test::write_text(dir / "elsewhere" / "inner" / "x.bin", "x");
  ks::test::write_text(top / "a.bin", "a");
  const fs::path staged = dir / "staged.bin";
  ks::test::write_text(staged, "b");
  ASSERT_EQ(platform::copy_file_over(staged, deep / "b.bin"), 0);
  std::error_code ec;
  fs::create_directory_symlink(dir / "elsewhere", top / "to folder", ec);
  // Making links can need a right the user lacks. The first link decides that for the whole test;
  // once it works, a failure of the later ones is a real one.
  if (ec) GTEST_SKIP() << "no links on this system";
  fs::create_symlink(top / "a.bin", top / "deep" / "to file", ec);
  ASSERT_FALSE(ec);
  // The target is never created, so this link leads nowhere and still has to be listed as a link.
  fs::create_directory_symlink(dir / "nowhere", top / "to nothing", ec);
  ASSERT_FALSE(ec);
  const auto entries = platform::entries_below(top, ec);
  ASSERT_FALSE(ec) << ec.message();
  std::map<fs::path, platform::EntryKind> kinds;
  for (const auto& e : entries) kinds[e.relative] = e.kind;
  // Equal sizes mean that no path was listed twice, since the map would merge duplicates. This
  // must come before the lookups below, because operator[] adds an entry for a path that is
  // missing.
  EXPECT_EQ(kinds.size(), entries.size());
  EXPECT_EQ(kinds[fs::path("a.bin")], platform::EntryKind::file);
  EXPECT_EQ(kinds[fs::path("to folder")], platform::EntryKind::link);
  EXPECT_EQ(kinds[fs::path("to nothing")], platform::EntryKind::link);
  EXPECT_EQ(kinds[fs::path("deep") / "to file"], platform::EntryKind::link);
  EXPECT_EQ(kinds[fs::path("deep")], platform::EntryKind::folder);
  EXPECT_EQ(kinds[(deep / "b.bin").lexically_relative(top)], platform::EntryKind::file);
  for (const auto& [path, kind] : kinds)
    EXPECT_EQ(path.string().find("inner"), std::string::npos) << "walked into a link: " << path;
  // The resolved form of a path through the link reaches the same folder.
  const auto through = platform::final_path(top / "to folder" / "inner");
  ASSERT_TRUE(through.has_value());
  // Compares the folders themselves and not their spelling, as the temporary folder may be reached
  // through a link of its own.
  EXPECT_EQ(platform::file_identity(*through), platform::file_identity(dir / "elsewhere" / "inner"));
  EXPECT_FALSE(platform::final_path(top / "to nothing").has_value());
}
}  // namespace
