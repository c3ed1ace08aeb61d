#include "vulkan/vulkan_env.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/paths.h"
#include "shell/window.h"
#ifndef _WIN32
#include "support/lavapipe_env.h"
#endif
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
#ifdef _WIN32
    static TempDir dir;
    setenv("KS_CACHE_DIR", dir.path().string().c_str(), 1);
    return true;
#else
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
#endif
  }();
  (void)done;
}
#ifdef _WIN32
// Under Wine the host's loader reads the environment the process started with, so
// wine_vulkan_run.sh sets lavapipe and the validation layer up and names the layer's log.
std::filesystem::path validation_log() {
  const char* log = std::getenv("KS_VALIDATION_LOG");
  return log ? std::filesystem::path(log) : std::filesystem::path();
}

size_t log_size() {
  std::error_code ec;
  const auto size = std::filesystem::file_size(validation_log(), ec);
  return ec ? 0 : size_t(size);
}
#endif
}  // namespace

VulkanEnv::VulkanEnv() {
  use_process_cache_dir();
#ifdef _WIN32
  if (validation_log().empty()) ADD_FAILURE() << "KS_VALIDATION_LOG is not set: run the program through ctest";
  log_start_ = log_size();
#else
  configure_lavapipe_process(dir_.path());
#endif
  paths().app_data = dir_.path();
  window::create("Kestrel renderer test");
  if (!VulkanLoader_Initialize()) ADD_FAILURE() << "the Vulkan loader did not load";
}

std::string VulkanEnv::validation_errors() const {
#ifdef _WIN32
  // The log is the process's: what this set-up's tests added to it. The layer makes it with
  // the first instance; a test that makes none has none.
  std::error_code ec;
  if (validation_log().empty() || !std::filesystem::exists(validation_log(), ec)) return {};
  return read_text(validation_log()).substr(std::min(log_start_, log_size()));
#else
  return lavapipe_validation_log(dir_.path());
#endif
}

void RendererTest::SetUp() {
  KS_VULKAN_TEST_SETUP(env);
  g_renderer = new VulkanRenderer();
  r = VulkanRenderer::Current();
  try {
    r->Initialize();
  } catch (const std::exception& e) {
    // A renderer that failed half-way cannot be shut down, nor the set-up it holds: the case
    // fails with the cause, and the tear-down, which would use them, is left out.
    g_renderer = nullptr;
    r = nullptr;
    (void)env.release();
    FAIL() << "the renderer failed to initialise: " << e.what();
  }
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
