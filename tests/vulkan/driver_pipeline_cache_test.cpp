// The driver pipeline cache file on lavapipe: loaded at start, written once per burst of
// new pipelines, never torn, and the saver stopping cleanly.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/file_replace.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "vulkan/imgui_backend.h"
#include "vulkan/vulkan_env.h"
#include "vulkan/vulkan_renderer.h"

namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// One cache folder for the process: the runtime fixes it at its first use.
const fs::path& cache_root() {
  static const ks::test::TempDir dir;
  static const fs::path root = [] {
    setenv("KS_CACHE_DIR", dir.path().string().c_str(), 1);
    return dir.path();
  }();
  return root;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

bool wait_until(const std::function<bool()>& done) {
  const auto deadline = ks::test::wait_deadline();
  while (!done()) {
    if (deadline && std::chrono::steady_clock::now() > *deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

VkResult refuse_initial_data(VkDevice device, const VkPipelineCacheCreateInfo* info, const VkAllocationCallbacks* a,
                             VkPipelineCache* cache) {
  if (info->initialDataSize > 0) return VK_ERROR_INITIALIZATION_FAILED;
  return vkCreatePipelineCache(device, info, a, cache);
}

// The driver's data as this fake reports it: it grows by one byte per new pipeline.
std::atomic<size_t> g_driverSize{16};
VkResult fake_data(VkDevice, VkPipelineCache, size_t* size, void* data) {
  const size_t have = g_driverSize.load();
  if (data) {
    if (*size < have) return VK_INCOMPLETE;
    std::memset(data, 'p', have);
  }
  *size = have;
  return VK_SUCCESS;
}

int g_failWrites = 0;
int fail_writes(ks::platform::FileOp op, const fs::path&) {
  return op == ks::platform::FileOp::write && g_failWrites ? EIO : 0;
}

class VulkanDriverPipelineCache : public ::testing::Test {
 protected:
  void SetUp() override {
    cache_root();
    KS_VULKAN_TEST_SETUP(env);
    std::error_code ec;
    fs::remove_all(cache_root() / "shaderCache", ec);
  }
  void TearDown() override {
    if (!env) return;
    destroy();
    EXPECT_EQ(env->validation_errors(), "");
  }
  VulkanRenderer* start(PFN_vkCreatePipelineCache hook = nullptr) {
    g_renderer = new VulkanRenderer();
    r = VulkanRenderer::Current();
    r->pipelineCacheSaveStep = std::chrono::milliseconds(1);
    r->createPipelineCacheHook = hook;
    r->pipelineCacheDataHook = &fake_data;
    r->Initialize();
    return r;
  }
  void destroy() {
    if (!g_renderer) return;
    if (imgui) {
      ImGuiVk_Shutdown();
      vkDestroyRenderPass(r->device, renderPass, nullptr);
      imgui = false;
    }
    r->Shutdown();
    delete g_renderer;
    g_renderer = nullptr;
  }
  // A new pipeline in the driver cache: the overlay back end makes one.
  void create_pipeline() {
    ImGui::SetCurrentContext(r->imguiContexts[0]);
    renderPass = ks::test::make_color_render_pass(r->device, VK_FORMAT_R8G8B8A8_UNORM,
                                                   VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    ImGuiVkInitInfo info{r->instance, r->physicalDevice, r->device, r->graphicsQueueFamily, r->graphicsQueue,
                         r->pipelineCache, r->descriptorPool, 2, 2, nullptr, nullptr};
    std::shared_lock lock(r->pipelineCacheLock);
    ImGuiVk_Init(&info, renderPass);
    imgui = true;
    g_driverSize.fetch_add(1);
  }
  std::unique_ptr<ks::test::VulkanEnv> env;
  VulkanRenderer* r = nullptr;
  VkRenderPass renderPass = VK_NULL_HANDLE;
  bool imgui = false;
};

TEST_F(VulkanDriverPipelineCache, FileNameIsTheTitleInHex) {
  EXPECT_EQ(VulkanRenderer::DriverPipelineCacheFile(), cache_root() / "shaderCache/driver/vk/000500004b535431.bin");
}

TEST_F(VulkanDriverPipelineCache, NoNewPipelinesNoWrite) {
  start();
  r->RequestDriverPipelineCacheSave();
  ASSERT_TRUE(wait_until([&] { return r->pipelineCacheSaverCycles.load() >= 1; }));
  EXPECT_EQ(r->pipelineCacheSaves.load(), 0u);
  EXPECT_FALSE(fs::exists(VulkanRenderer::DriverPipelineCacheFile()));
  EXPECT_TRUE(fs::is_directory(VulkanRenderer::DriverPipelineCacheFolder())) << "the saver made the folder again";
}

TEST_F(VulkanDriverPipelineCache, OneWritePerBurstAndNoneAtAnUnchangedSize) {
  start();
  create_pipeline();
  {
    // While a pipeline is being created the saver cannot read the cache: every request of
    // the burst is absorbed into one save.
    std::shared_lock creating(r->pipelineCacheLock);
    for (int i = 0; i < 3; ++i) r->RequestDriverPipelineCacheSave();
  }
  ASSERT_TRUE(wait_until([&] { return r->pipelineCacheSaves.load() == 1; }));
  const std::string saved = read_file(VulkanRenderer::DriverPipelineCacheFile());
  EXPECT_EQ(saved, std::string(g_driverSize.load(), 'p'));
  EXPECT_FALSE(fs::exists(fs::path(VulkanRenderer::DriverPipelineCacheFile()) += ".tmp"));
  const u32 cycles = r->pipelineCacheSaverCycles.load();
  r->RequestDriverPipelineCacheSave();
  ASSERT_TRUE(wait_until([&] { return r->pipelineCacheSaverCycles.load() > cycles; }));
  EXPECT_EQ(r->pipelineCacheSaves.load(), 1u);

  // The next run starts from the saved file.
  destroy();
  std::vector<size_t> offered;
  static std::vector<size_t>* seen;
  seen = &offered;
  start([](VkDevice device, const VkPipelineCacheCreateInfo* info, const VkAllocationCallbacks* a, VkPipelineCache* c) {
    seen->push_back(info->initialDataSize);
    // The fake bytes are no driver's own: start empty after noting what was offered.
    VkPipelineCacheCreateInfo empty = *info;
    empty.initialDataSize = 0;
    return vkCreatePipelineCache(device, &empty, a, c);
  });
  EXPECT_EQ(offered, (std::vector<size_t>{saved.size()}));
}

TEST_F(VulkanDriverPipelineCache, StopWhileWaitingOrDelayingWritesNothing) {
  start();
  destroy();  // the saver waits on the semaphore
  start();
  r->pipelineCacheSaveStep = std::chrono::milliseconds(250);
  create_pipeline();
  r->RequestDriverPipelineCacheSave();
  destroy();  // inside the fifteen seconds
  EXPECT_FALSE(fs::exists(VulkanRenderer::DriverPipelineCacheFile()));
}

TEST_F(VulkanDriverPipelineCache, ARefusedFileStartsAnEmptyCache) {
  write_file(VulkanRenderer::DriverPipelineCacheFile(), "not a pipeline cache");
  testing::internal::CaptureStderr();
  start(&refuse_initial_data);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("] [lib] Failed to open Vulkan pipeline cache: -3\n"));
  EXPECT_NE(r->pipelineCache, VK_NULL_HANDLE);
}

TEST_F(VulkanDriverPipelineCache, AFailedWriteKeepsTheOldFile) {
  write_file(VulkanRenderer::DriverPipelineCacheFile(), "old contents");
  start();
  create_pipeline();
  g_failWrites = 1;
  ks::platform::set_file_fault_hook(&fail_writes);
  testing::internal::CaptureStderr();
  r->RequestDriverPipelineCacheSave();
  ASSERT_TRUE(wait_until([&] { return r->pipelineCacheSaverCycles.load() >= 1; }));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("can't write pipeline cache to disk"));
  ks::platform::set_file_fault_hook(nullptr);
  g_failWrites = 0;
  EXPECT_EQ(read_file(VulkanRenderer::DriverPipelineCacheFile()), "old contents");
  EXPECT_FALSE(fs::exists(fs::path(VulkanRenderer::DriverPipelineCacheFile()) += ".tmp"));
  // The next request tries again.
  r->RequestDriverPipelineCacheSave();
  ASSERT_TRUE(wait_until([&] { return r->pipelineCacheSaves.load() == 1; }));
  EXPECT_NE(read_file(VulkanRenderer::DriverPipelineCacheFile()), "old contents");
}
}  // namespace
