// The output folder against the dump by what the paths reach: every spelling of the dump, a
// folder inside it (there or not yet), a folder around it, through links where the system
// makes them, and folders beside it.
#include <gtest/gtest.h>

#include "command/FolderRelation.h"
#include "platform/file_identity.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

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
}  // namespace
