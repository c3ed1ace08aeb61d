/*
 * Checks the two folder tests that come before a run: verifyDump accepts or refuses a game folder
 * by its layout and meta.xml, and verifyOutput also reports through a flag whether the copy has to
 * be filled from the dump. The tests build small folder trees in a temporary directory, with
 * metaXml supplying the text and makeCopy the folders. Results are compared with the text held in
 * the shared ErrorLog, so the log is cleared before a step whose exact messages matter.
 */
#include <gtest/gtest.h>

#include "app/verify.h"
#include "utility/error_log.h"
#include "utility/scratch_dir.h"

namespace fs = std::filesystem;

namespace {
RandomizerGameData sampleGame() {
  RandomizerGameData game;
  game.usTitleId = "000500004B535431";
  game.jpTitleId = "000500004B53544A";
  game.euTitleId = "000500004B535450";
  game.longNameEn = "Sample Series Line\nSample Title Here!";
  return game;
}

std::string metaXml(const std::string& titleId, const std::string& longName, const std::string& region) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<menu type=\"complex\" access=\"777\">\n"
         "  <title_id type=\"hexBinary\" length=\"8\">" + titleId + "</title_id>\n"
         "  <longname_en type=\"string\" length=\"512\">" + longName + "</longname_en>\n"
         "  <region type=\"hexBinary\" length=\"4\">" + region + "</region>\n</menu>\n";
}

// An empty meta leaves the meta folder without a meta.xml, which is how the "nometa" copy is made.
void makeCopy(const fs::path& root, const std::string& meta) {
  fs::create_directories(root / "code");
  fs::create_directories(root / "content");
  fs::create_directories(root / "meta");
  if (!meta.empty()) ks::test::write_text(root / "meta/meta.xml", meta);
}

class Verify : public ::testing::Test {
 protected:
  void SetUp() override {
    enterScratchDir();
    ErrorLog::getInstance().clearLastErrors();
    // 18 characters, one line break and 18 more make 37; the break belongs to the name that
    // meta.xml has to match.
    ASSERT_EQ(sampleGame().longNameEn.size(), 37u);
  }
  std::string lastErrors() { return ErrorLog::getInstance().getLastErrors(); }
  ks::test::TempDir dir;
};

TEST_F(Verify, DumpCases) {
  const auto game = sampleGame();
  const std::string us = game.usTitleId, name = game.longNameEn;
  const std::string mismatch = "meta.xml does not match base game - dump is not valid\n";
  const std::string region = "Incorrect region - game must be a NTSC-U / US copy\n";
  struct Case {
    const char* what;
    std::string meta;
    bool passes;
    std::string errors;
  };
  // The expected texts also fix the order of the checks. The European row has a wrong name too,
  // yet only the region is reported, while "<menu/>" lacks a region and is reported as a mismatch
  // with empty values. The rows with blanks show that neither id nor region is trimmed before
  // comparing.
  const Case cases[] = {
      {"US copy", metaXml(us, name, "00000002"), true, ""},
      {"US id, other region", metaXml(us, name, "00000001"), false, region},
      {"region with blanks", metaXml(us, name, " 00000002"), false, region},
      {"Japanese id", metaXml(game.jpTitleId, name, "00000001"), false, region},
      {"European id", metaXml(game.euTitleId, "Other", "00000004"), false, region},
      {"id with a blank", metaXml(us + " ", name, "00000002"), false, mismatch + "ID " + us + " \nName " + name + "\n"},
      {"other long title", metaXml(us, "Another Game", "00000002"), false, mismatch + "ID " + us + "\nName Another Game\n"},
      {"no elements", "<menu/>", false, mismatch + "ID \nName \n"},
      {"no root", "<?xml version=\"1.0\"?>", false, ""},
      {"unparsable", "<menu><title_id>", false, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path root = dir / ("dump" + std::to_string(n++));
    makeCopy(root, c.meta);
    ErrorLog::getInstance().clearLastErrors();
    EXPECT_EQ(verifyDump(root, game), c.passes) << c.what;
    // An empty text means the log is not compared for that row, only the result.
    if (!c.errors.empty()) {
      EXPECT_EQ(lastErrors(), c.errors) << c.what;
    }
  }
  ErrorLog::getInstance().clearLastErrors();
  // The ten rows made dump0 to dump9, so this is the unparsable copy again; only the start of its
  // message is fixed, as the parser's own words follow.
  EXPECT_FALSE(verifyDump(dir / "dump9", game));
  EXPECT_EQ(lastErrors().rfind("Could not parse input's meta.xml, ", 0), 0u) << lastErrors();
}

TEST_F(Verify, IncompleteDumps) {
  const auto game = sampleGame();
  fs::create_directories(dir / "d/code");
  fs::create_directories(dir / "d/content");
  // Only meta is missing here, but the message names all three folders.
  EXPECT_FALSE(verifyDump(dir / "d", game));
  EXPECT_EQ(lastErrors(), "Invalid base path: could not find code/content/meta folders at " + (dir / "d").string() + "!\n");

  fs::create_directories(dir / "d/meta/meta.xml");  // a folder, not a file
  ErrorLog::getInstance().clearLastErrors();
  EXPECT_FALSE(verifyDump(dir / "d", game));
  EXPECT_EQ(lastErrors(), "Failed finding meta.xml\n");

  ErrorLog::getInstance().clearLastErrors();
  EXPECT_FALSE(verifyDump("", game));
  EXPECT_EQ(lastErrors(), "Invalid base path: could not find code/content/meta folders at !\n");
}

TEST_F(Verify, OutputCases) {
  bool copy = false;
  EXPECT_FALSE(verifyOutput("", copy));
  EXPECT_EQ(lastErrors(), "Invalid output path:  is not a valid folder!\n");
  EXPECT_FALSE(verifyOutput(dir / "missing", copy));
  // A refused path leaves the flag as the caller set it.
  EXPECT_FALSE(copy);

  fs::create_directories(dir / "empty");
  EXPECT_TRUE(verifyOutput(dir / "empty", copy));
  EXPECT_TRUE(copy);

  copy = false;
  // One missing folder, here content, is enough to ask for a copy.
  fs::create_directories(dir / "partial/code");
  fs::create_directories(dir / "partial/meta");
  EXPECT_TRUE(verifyOutput(dir / "partial", copy));
  EXPECT_TRUE(copy);

  copy = false;
  // Title id and name are arbitrary: for an output folder only the region has to fit.
  makeCopy(dir / "us", metaXml("anything", "any", "00000002"));
  EXPECT_TRUE(verifyOutput(dir / "us", copy));
  // A copy that looks whole is still checked file by file: a killed run may have cut one short.
  EXPECT_TRUE(copy);

  makeCopy(dir / "eu", metaXml("anything", "any", "00000004"));
  ErrorLog::getInstance().clearLastErrors();
  EXPECT_FALSE(verifyOutput(dir / "eu", copy));
  EXPECT_EQ(lastErrors(), "Incorrect region - game must be a NTSC-U / US copy\n");

  // What a failed or killed run left (no meta.xml, a meta.xml cut short) never blocks the
  // next run: the copy is completed from the dump.
  for (const auto& [name, meta] : {std::pair<const char*, const char*>{"nometa", ""}, {"broken", "<menu>"}}) {
    makeCopy(dir / name, meta);
    ErrorLog::getInstance().clearLastErrors();
    copy = false;
    EXPECT_TRUE(verifyOutput(dir / name, copy)) << name << "\n" << lastErrors();
    EXPECT_TRUE(copy) << name;
  }
}
}  // namespace
