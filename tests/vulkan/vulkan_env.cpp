#include "vulkan/vulkan_env.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/paths.h"
#include "shell/window.h"
#include "support/lavapipe_env.h"
#include "vulkan/loader.h"
#include "vulkan/plain_objects.h"

namespace ks::test {
bool have_display() { return std::getenv("DISPLAY") != nullptr; }

namespace {
// The runtime fixes its cache folder at first use, so the process gets one of its own (the
// renderer's pipeline-cache saver makes its folder there), removed at exit.
void use_process_cache_dir() {
  static const bool done = [] {
    if (std::getenv("KS_CACHE_DIR")) return true;
    char pattern[] = "/tmp/ks_vulkan_cache_XXXXXX";
    static std::string dir;
    if (!mkdtemp(pattern)) return false;
    dir = pattern;
    setenv("KS_CACHE_DIR", dir.c_str(), 1);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
    return true;
  }();
  (void)done;
}
}  // namespace

VulkanEnv::VulkanEnv() {
  use_process_cache_dir();
  configure_lavapipe_process(dir_.path());
  paths().app_data = dir_.path();
  window::create("Kestrel renderer test");
  if (!VulkanLoader_Initialize()) ADD_FAILURE() << "the Vulkan loader did not load";
}

std::string VulkanEnv::validation_errors() const {
  return lavapipe_validation_log(dir_.path());
}

void RendererTest::SetUp() {
  KS_VULKAN_TEST_SETUP(env);
  g_renderer = new VulkanRenderer();
  r = VulkanRenderer::Current();
  r->Initialize();
}

void RendererTest::TearDown() {
  if (!env) return;
  BeforeTeardown();
  r->Shutdown();
  delete g_renderer;
  g_renderer = nullptr;
  EXPECT_EQ(env->validation_errors(), "");
}

VkRenderPass make_color_render_pass(VkDevice device, VkFormat format, VkImageLayout layout) {
  VkRenderPass pass = VK_NULL_HANDLE;
  EXPECT_EQ(CreateColorRenderPass(device, format, layout, &pass), VK_SUCCESS);
  return pass;
}
}  // namespace ks::test
