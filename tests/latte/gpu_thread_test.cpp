// The GPU thread's top: an error the renderer throws there ends the process through the
// log's fatal path, with the error's text and status 1.
#include "shell/gpu_thread.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "recording_renderer.h"
#include "shaders/registry.h"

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
// The thread's end deletes every shader, and with it the back-end shaders, before the renderer
// that made them.
TEST(GpuThread, StoppingUnloadsTheShadersBeforeTheRenderer) {
  auto* renderer = new ks::test::RecordingRenderer;
  const auto stats = renderer->shader_stats;
  g_renderer = renderer;
  LatteThread_Start();
  // The thread waits for the game to start GX2 and touches no shader meanwhile.
  auto* shader = new LatteTranslatedShader();
  shader->shaderType = 1;
  LatteShader_CreateRendererShader(shader);
  LatteShader_AddToRegistry(shader, 0x77, 0);
  ASSERT_EQ(stats->live.load(), 1u);
  LatteThread_Stop();
  EXPECT_EQ(g_renderer, nullptr);
  EXPECT_EQ(stats->destroyed.load(), 1u);
  EXPECT_EQ(LatteShader_FindPixelShader(0x77, 0), nullptr);
}
}  // namespace
