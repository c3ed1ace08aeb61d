// KS_LOG_SKIPS is read once per process, so its test runs in a process of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "latte/frame_counter.h"
#include "latte/gpu_registers.h"
#include "vulkan/vulkan_env.h"

namespace {
using ::testing::HasSubstr;
using ::testing::Not;

class DrawSkips : public ks::test::RendererTest {
 protected:
  void SetUp() override {
    setenv("KS_LOG_SKIPS", "1", 1);
    RendererTest::SetUp();
  }
};

TEST_F(DrawSkips, TheFirstDrawOfAFrameReportsThePreviousFramesSkips) {
  if (!env) return;
  LatteGpuRegisters_Clear();
  const LatteDrawSequenceState first{1, 1, 0, 0, 0, 0, 0, 0};
  g_finished_frames = 40;
  r->skipDrawSequence = true;
  r->ExecuteDraw(0, 0, 1, 3, 0, 0xFFFF, first);
  r->ExecuteDraw(0, 0, 1, 3, 0, 0xFFFF, first);
  g_finished_frames = 41;
  testing::internal::CaptureStderr();
  r->ExecuteDraw(0, 0, 1, 3, 0, 0xFFFF, first);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("frame 40: 2 of 2 draws skipped"));
  // A frame without skips says nothing.
  g_finished_frames = 42;
  r->skipDrawSequence = false;
  testing::internal::CaptureStderr();
  r->CountSkippedDraws(false);
  g_finished_frames = 43;
  r->CountSkippedDraws(false);
  const std::string quiet = testing::internal::GetCapturedStderr();
  EXPECT_THAT(quiet, HasSubstr("frame 41: 1 of 1 draws skipped"));
  EXPECT_THAT(quiet, Not(HasSubstr("frame 42")));
}
}  // namespace
