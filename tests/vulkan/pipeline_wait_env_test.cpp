// KS_PIPELINE_WAIT_MS is read once per process, so its test runs in a process of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "draw_fixture.h"
#include "latte/frame_counter.h"
#include "settings/apply_settings.h"
#include "vulkan/pipeline_info.h"

namespace {
using namespace ks::test::draw;

class PipelineWaitEnv : public DrawPath {
 protected:
  void SetUp() override {
    setenv("KS_PIPELINE_WAIT_MS", "0", 1);
    DrawPath::SetUp();
  }
};

// Set to 0 it turns waiting off even with graphics.wait_for_shaders on: the draw is skipped at
// once and drawn once the workers have built its pipeline.
TEST_F(PipelineWaitEnv, ZeroSkipsAtOnceWhateverTheSettingSays) {
  if (!env) return;
  auto& settings = ks::settings::render_settings();
  const bool wait = settings.wait_for_shaders.load();
  settings.wait_for_shaders = true;
  r->pipelineWaitBudgetOverride = -1;
  set_colour(1, 1, 1);
  std::vector<std::array<float, 2>> corners = quad(-1, -1, 1, 1);
  const auto again = corners;
  corners.insert(corners.end(), again.begin(), again.end());
  place_vertices(kVertexAddress, corners);
  {
    WorkerCompileHold hold;
    g_finished_frames = 900;
    draw(12, first());
    ASSERT_NE(r->currentPipelineInfo, nullptr);
    EXPECT_FALSE(r->currentPipelineInfo->IsReady());
    EXPECT_EQ(r->drawStats.drawsWithoutPipeline, 1u);
    EXPECT_EQ(r->drawStats.draws, 0u);
    EXPECT_EQ(r->frameWaitTotal, 0.0);
  }
  PipelineInfo* info = r->currentPipelineInfo;
  while (!info->IsReady()) std::this_thread::yield();
  draw(12, first());
  EXPECT_EQ(r->drawStats.draws, 1u);
  const std::vector<u32> pixels = read_back();
  EXPECT_EQ(pixels[0], 0xFFFFFFFFu);
  EXPECT_EQ(pixels[kSize * kSize - 1], 0xFFFFFFFFu);
  settings.wait_for_shaders = wait;
}
}  // namespace
