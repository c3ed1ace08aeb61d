// A process set up for the renderer tests: lavapipe as the only driver, the validation layer
// writing its errors to a file, a private runtime folder and the main window under Xvfb.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/temp_dir.h"
#include "vulkan/vulkan_renderer.h"

namespace ks::test {
class VulkanEnv {
 public:
  // Must run before the first Vulkan call of the process; opens the window and the loader.
  VulkanEnv();
  // Everything the validation layer reported, empty when it stayed silent.
  std::string validation_errors() const;

 private:
  TempDir dir_;
  size_t log_start_ = 0;  // Windows: where the process's layer log stood at the set-up
};

bool have_display();

// Skips the test without a display; otherwise sets the process up (once).
#define KS_VULKAN_TEST_SETUP(env)                                                          \
  if (!::ks::test::have_display()) GTEST_SKIP() << "needs a display (the test command runs under Xvfb)"; \
  env = std::make_unique<::ks::test::VulkanEnv>()

// A renderer made and initialised for each test and deleted after it, with the layer's
// report checked. Derived set-ups return at once when `env` is null (no display).
class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Runs before the renderer is shut down and deleted.
  virtual void BeforeTeardown() {}
  // Submits the buffer being recorded and waits until everything submitted has finished.
  void finish_all() { r->WaitCommandBufferFinished(r->GetCurrentCommandBufferId()); }
  std::unique_ptr<VulkanEnv> env;
  VulkanRenderer* r = nullptr;
};

// One colour attachment of that format, loaded and stored, in that layout throughout.
VkRenderPass make_color_render_pass(VkDevice device, VkFormat format, VkImageLayout layout);
}  // namespace ks::test
