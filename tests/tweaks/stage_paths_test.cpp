/*
 * Pins the exact path strings built for stage and room archives and for the files inside them. The
 * sea stage's name is global state, so the fixture installs a made-up one before each test and
 * restores the previous names afterwards. Expected strings read from left to right as nested
 * steps: a file on disk, then an @ for each unpacking or entry below it.
 */
#include "tweaks/stage_paths.h"

#include <gtest/gtest.h>

#include "tweaks/game_names.h"

namespace {
class StagePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = patchingNames();
    PatchingNames names;
    names.seaStage = "Qzz";
    setPatchingNames(names);
  }
  void TearDown() override { setPatchingNames(saved); }
  PatchingNames saved;
};

TEST_F(StagePaths, RoomArchivesOfTheSeaStageLieInThePacks) {
  struct Case {
    std::string stage;
    uint8_t room;
    std::string expected;
  };
  // The room number picks the pack: 11, 0 and 23 expect the first, 9 and 44 the second. Room 2 is
  // in neither, so even a sea room can be a loose file under Stage.
  const Case cases[] = {
      {"Qzz", 11, "content/Common/Pack/szs_permanent1.pack@SARC@Qzz_Room11.szs"},
      {"Qzz", 0, "content/Common/Pack/szs_permanent1.pack@SARC@Qzz_Room0.szs"},
      {"Qzz", 23, "content/Common/Pack/szs_permanent1.pack@SARC@Qzz_Room23.szs"},
      {"Qzz", 9, "content/Common/Pack/szs_permanent2.pack@SARC@Qzz_Room9.szs"},
      {"Qzz", 44, "content/Common/Pack/szs_permanent2.pack@SARC@Qzz_Room44.szs"},
      {"Qzz", 2, "content/Common/Stage/Qzz_Room2.szs"},
      {"Inland01", 11, "content/Common/Stage/Inland01_Room11.szs"},
      {"Qzzz", 11, "content/Common/Stage/Qzzz_Room11.szs"},  // only begins with the sea stage's name
  };
  for (const Case& c : cases) EXPECT_EQ(getRoomFilePath(c.stage, c.room).string(), c.expected);
}

TEST_F(StagePaths, StageArchivesAndInnerFiles) {
  EXPECT_EQ(getStageFilePath("Qzz").string(), "content/Common/Pack/first_szs_permanent.pack@SARC@Qzz_Stage.szs");
  EXPECT_EQ(getStageFilePath("Qzzz").string(), "content/Common/Stage/Qzzz_Stage.szs");
  EXPECT_EQ(getStageDzsPath("Inland01").string(),
            "content/Common/Stage/Inland01_Stage.szs@YAZ0@SARC@Stage.bfres@BFRES@stage.dzs@DZX");
  EXPECT_EQ(getEventListPath("Inland01").string(),
            "content/Common/Stage/Inland01_Stage.szs@YAZ0@SARC@Stage.bfres@BFRES@event_list.dat@EVENTS");
  EXPECT_EQ(getRoomDzrPath("Inland01", 7).string(),
            "content/Common/Stage/Inland01_Room7.szs@YAZ0@SARC@Room7.bfres@BFRES@room.dzr@DZX");
  // A sea room adds the pack steps in front, while the part from @YAZ0 on has the same form as for
  // an inland room.
  EXPECT_EQ(getRoomDzrPath("Qzz", 41).string(),
            "content/Common/Pack/szs_permanent2.pack@SARC@Qzz_Room41.szs@YAZ0@SARC@Room41.bfres@BFRES@room.dzr@DZX");
  EXPECT_EQ(getRoomDzrPath("Inland01", 0).string(),
            "content/Common/Stage/Inland01_Room0.szs@YAZ0@SARC@Room0.bfres@BFRES@room.dzr@DZX");
}

TEST_F(StagePaths, WithoutASeaStageNameNoStageIsTheSea) {
  // An empty stage name must not match an unset sea name, so "" still gives a loose path.
  setPatchingNames(PatchingNames{});
  EXPECT_EQ(getStageFilePath("").string(), "content/Common/Stage/_Stage.szs");
  EXPECT_EQ(getRoomFilePath("Qzz", 11).string(), "content/Common/Stage/Qzz_Room11.szs");
}
}  // namespace
