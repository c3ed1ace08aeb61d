// The run's writing steps on a prepared world: what they print, log and open on the session,
// and where a failure stops them.
#include <gtest/gtest.h>

#include "app/randomizer.h"
#include "command/WriteCharts.h"
#include "command/writers_fixture.h"

namespace {
using namespace writers_test;

constexpr const char* kNotApplied =
    "Not applied yet: the pre- and post-randomization tweaks (code patches, stage, event, text and image changes)";

class RunSteps : public WritersTest {
 protected:
  int run() {
    logic_test::clearLog();
    ::testing::internal::CaptureStdout();
    const int result = Randomizer(config, 1).queueGameChanges(worlds);
    out = ::testing::internal::GetCapturedStdout();
    return result;
  }
  bool opened(const std::string& topLevel) { return globalSession().root->children.count(topLevel) != 0; }

  Config config;
  std::string out;
};

TEST_F(RunSteps, QueuesTheWritersAndRestoresAndNamesWhatIsMissing) {
  addLocation(world(), "A chest", stageMod<ModifyChest>("content/Common/Stage/Room_Room0.szs", {0}), 0x2A);
  config.settings.randomize_charts = false;
  ASSERT_FALSE(config.settings.shufflesAnyEntrances());
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(out, std::string("Modifying game code...\n") + kNotApplied +
                     "\nSaving items...\nApplying final patches...\nRestoring outdated files...\n");
  EXPECT_EQ(logic_test::lastLogLine(), kNotApplied);
  for (const char* file : {"content/Common/Stage/Room_Room0.szs", "content/Common/Misc/Misc.szs",
                           "content/Common/Particle/Particle.szs", "content/Common/Pack/permanent_3d.pack"})
    EXPECT_TRUE(opened(file)) << file;
  EXPECT_TRUE(actionsOf(kChartListPath).empty());
}

TEST_F(RunSteps, ChartsAndEntrancesFollowTheirOptions) {
  config.settings.randomize_charts = true;
  config.settings.randomize_door_entrances = true;
  ASSERT_TRUE(config.settings.shufflesAnyEntrances());
  EXPECT_EQ(run(), 0);
  EXPECT_NE(out.find("Saving items...\nSaving randomized charts...\nSaving entrances...\nApplying final patches...\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(actionsOf(kChartListPath).size(), 49u);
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

TEST_F(RunSteps, AFailedRestoreEndsTheSteps) {
  globalSession().initialized = false;
  const int result = run();
  globalSession().initialized = true;
  EXPECT_EQ(result, 1);
  EXPECT_EQ(logic_test::lastLogLine(), "Failed to restore Misc.szs!");
}
}  // namespace
