// The GPU thread's top: an error the renderer throws there ends the process through the
// log's fatal path, with the error's text and status 1.
#include "latte/gpu_thread.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "recording_renderer.h"

namespace {
class ThrowingRenderer : public ks::test::RecordingRenderer {
 public:
  void Initialize() override { throw std::runtime_error("the device was lost"); }
};

TEST(GpuThread, AnErrorThrownOnTheGpuThreadEndsThroughTheFatalPath) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("KS_NO_MSGBOX", "1", 1);
        g_renderer = new ThrowingRenderer;
        LatteThread_Start();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "E \\[fatal\\] GPU thread: the device was lost");
}
}  // namespace
