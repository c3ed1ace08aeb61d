// A process set up for the renderer tests: lavapipe as the only driver, the validation layer
// writing its errors to a file, a private runtime folder and the main window under Xvfb.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/temp_dir.h"

namespace ks::test {
class VulkanEnv {
 public:
  // Must run before the first Vulkan call of the process; opens the window and the loader.
  VulkanEnv();
  // Everything the validation layer reported, empty when it stayed silent.
  std::string validation_errors() const;

 private:
  TempDir dir_;
};

bool have_display();

// Skips the test without a display; otherwise sets the process up (once).
#define KS_VULKAN_TEST_SETUP(env)                                                          \
  if (!::ks::test::have_display()) GTEST_SKIP() << "needs a display (the test command runs under Xvfb)"; \
  env = std::make_unique<::ks::test::VulkanEnv>()
}  // namespace ks::test
