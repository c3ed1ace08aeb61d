#include "vulkan/vulkan_env.h"

#include <cstdlib>
#include <filesystem>

#include "core/paths.h"
#include "shell/window.h"
#include "support/lavapipe_env.h"
#include "vulkan/loader.h"

namespace ks::test {
bool have_display() { return std::getenv("DISPLAY") != nullptr; }

VulkanEnv::VulkanEnv() {
  configure_lavapipe_process(dir_.path());
  paths().app_data = dir_.path();
  window::create("Kestrel renderer test");
  if (!VulkanLoader_Initialize()) ADD_FAILURE() << "the Vulkan loader did not load";
}

std::string VulkanEnv::validation_errors() const {
  return lavapipe_validation_log(dir_.path());
}
}  // namespace ks::test
