// The run's writing steps on a prepared world: what they print, log and open on the session,
// and where a failure stops them.
#include <gtest/gtest.h>

#include "app/randomizer.h"
#include "command/WriteCharts.h"
#include "command/writers_fixture.h"
#include "logic/game_item.hpp"
#include "logic/vocabulary.hpp"
#include "tweaks/item_edits.h"
#include "tweaks/tweak_data.h"
#include "tweaks/tweak_drivers.h"

namespace {
using namespace writers_test;


class RunSteps : public WritersTest {
 protected:
  void SetUp() override {
    WritersTest::SetUp();
    tweaks_test::writeTweakData(folder.path());
    setWorldTweakNames(tweaks_test::inventedWorldTweakNames());
    // The new game starts on the first island.
    Area& spawn = area(std::string(Vocabulary::playerSpawnArea));
    Area& island = area(std::string(Vocabulary::islandNames()[0]));
    spawn.exits.emplace_back(&spawn, &island, &world());
    // The pond's passage, which the shortcut warps into the dungeons need.
    Area& pond = area(tweaks_test::inventedWorldTweakNames().pondPassageFrom);
    Area& hall = area(tweaks_test::inventedWorldTweakNames().pondPassageTo);
    pond.exits.emplace_back(&pond, &hall, &world());
    // The dungeon items whose messages the pass after the writers rewrites.
    for (const DungeonItemRow& row : dungeonItemRows()) {
      const auto id = static_cast<GameItem>(row.id);
      world().itemTable.emplace(gameItemToName(id), Item(id, &world()));
    }
  }
  void TearDown() override {
    setWorldTweakNames({});
    WritersTest::TearDown();
  }
  Area& area(const std::string& name) {
    auto& slot = world().areaTable[name];
    if (!slot) {
      slot = std::make_unique<Area>();
      slot->name = name;
      slot->world = &world();
    }
    return *slot;
  }
  int run() {
    logic_test::clearLog();
    ::testing::internal::CaptureStdout();
    const int result = Randomizer(config, 1).queueGameChanges(worlds);
    out = ::testing::internal::GetCapturedStdout();
    return result;
  }
  bool opened(const std::string& topLevel) { return globalSession().root->children.count(topLevel) != 0; }

  tweaks_test::WorkingFolder folder;
  Config config;
  std::string out;
};

TEST_F(RunSteps, QueuesTheWritersAndRestoresAndNamesWhatIsMissing) {
  addLocation(world(), "A chest", stageMod<ModifyChest>("content/Common/Stage/Room_Room0.szs", {0}), 0x2A);
  config.settings.randomize_charts = false;
  ASSERT_FALSE(config.settings.shufflesAnyEntrances());
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(out, "Modifying game code...\n"
                     "Saving items...\nApplying final patches...\nRestoring outdated files...\n");
  // Both tweak passes queued their work: the main module's and the chart messages' edits.
  EXPECT_FALSE(actionsOf("code/ostra.rpx@RPX@ELF").empty());
  EXPECT_EQ(actionsOf("content/Common/Pack/permanent_2d_UsEnglish.pack@SARC@message_msbt.szs@YAZ0@SARC@message.msbt@MSBT")
                .size(),
            49u + 22u + 2u + 2u + 2u);  // the magic meter, instant text, the dungeon items, the charts,
                                         // the warp button's message, the dynamic item texts, the gate and sign
  for (const char* file : {"content/Common/Stage/Room_Room0.szs", "content/Common/Misc/Misc.szs",
                           "content/Common/Particle/Particle.szs", "content/Common/Pack/permanent_3d.pack"})
    EXPECT_TRUE(opened(file)) << file;
  // Only the second quest's shift: the charts stay.
  EXPECT_EQ(actionsOf(kChartListPath).size(), 1u);
}

TEST_F(RunSteps, ChartsAndEntrancesFollowTheirOptions) {
  config.settings.randomize_charts = true;
  config.settings.randomize_door_entrances = true;
  ASSERT_TRUE(config.settings.shufflesAnyEntrances());
  EXPECT_EQ(run(), 0);
  EXPECT_NE(out.find("Saving items...\nSaving randomized charts...\nSaving entrances...\nApplying final patches...\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(actionsOf(kChartListPath).size(), 49u + 1u);
}

TEST_F(RunSteps, AFailingWriterEndsTheStepsBeforeTheRestores) {
  auto symbol = std::make_unique<ModifySymbol>();
  symbol->symbolNames = {"@0"};
  addLocation(world(), "Bad", std::move(symbol), 1);
  config.settings.randomize_charts = true;
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(logic_test::lastLogLine(), "Failed to save items!");
  EXPECT_EQ(out.find("Saving randomized charts..."), std::string::npos);
  EXPECT_FALSE(opened("content/Common/Misc/Misc.szs"));
}

TEST_F(RunSteps, FailingTweakPassesEndTheStepsWithTheirLines) {
  tweaks_test::writeTweakData(folder.path(), "swordless");
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(logic_test::lastLogLine(), "Encountered MISSING_SYMBOL in pre-randomization tweaks!");
  EXPECT_EQ(out.find("Saving items..."), std::string::npos) << out;

  tweaks_test::writeTweakData(folder.path());
  world().areaTable.at(std::string(Vocabulary::playerSpawnArea))->exits.clear();
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(logic_test::lastLogLine(), "Encountered UNEXPECTED_VALUE in post-randomization tweaks!");
  EXPECT_EQ(out.find("Restoring outdated files..."), std::string::npos) << out;
}

TEST_F(RunSteps, AnUninitialisedSessionEndsTheStepsBeforeTheRestores) {
  // A session that is not initialised refuses the title's icon copy, before the restores.
  globalSession().initialized = false;
  const int result = run();
  globalSession().initialized = true;
  EXPECT_EQ(result, 1);
  EXPECT_EQ(logic_test::lastLogLine(), "Encountered FILE_COPY_FAILED in pre-randomization tweaks!");
  EXPECT_EQ(out.find("Restoring outdated files..."), std::string::npos) << out;
}
}  // namespace
