#include "vulkan/vulkan_env.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/paths.h"
#include "shell/window.h"
#include "vulkan/loader.h"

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
  namespace fs = std::filesystem;
  use_process_cache_dir();
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
  const fs::path runtime = dir_ / "runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
  write_text(dir_ / "vk_layer_settings.txt",
             "khronos_validation.report_flags = error\n"
             "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
             "khronos_validation.log_filename = " + (dir_ / "validation.txt").string() + "\n");
  setenv("VK_LAYER_SETTINGS_PATH", (dir_ / "vk_layer_settings.txt").c_str(), 1);
  paths().app_data = dir_.path();
  window::create("Kestrel renderer test");
  if (!VulkanLoader_Initialize()) ADD_FAILURE() << "the Vulkan loader did not load";
}

std::string VulkanEnv::validation_errors() const {
  std::error_code ec;
  if (!std::filesystem::exists(dir_ / "validation.txt", ec)) return {};
  return read_text(dir_ / "validation.txt");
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
  VkAttachmentDescription attachment{};
  attachment.format = format;
  attachment.samples = VK_SAMPLE_COUNT_1_BIT;
  attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
  attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  attachment.initialLayout = attachment.finalLayout = layout;
  VkAttachmentReference ref{0, layout};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &ref;
  VkRenderPassCreateInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
  info.attachmentCount = 1;
  info.pAttachments = &attachment;
  info.subpassCount = 1;
  info.pSubpasses = &subpass;
  VkRenderPass pass = VK_NULL_HANDLE;
  EXPECT_EQ(vkCreateRenderPass(device, &info, nullptr, &pass), VK_SUCCESS);
  return pass;
}
}  // namespace ks::test
