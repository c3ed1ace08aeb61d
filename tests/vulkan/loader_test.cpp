// The loader's three stages, in this process and in children that see no loader or a
// stand-in library without vkEnumerateInstanceVersion.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/child_process.h"
#include "vulkan/loader.h"

namespace {
using ::testing::HasSubstr;
using namespace ks::test;

TEST(VulkanLoader, LaterStagesNeedTheLoader) {
  // Each test runs in a process of its own, so nothing is loaded yet.
  EXPECT_FALSE(VulkanLoader_LoadInstanceFunctions(VK_NULL_HANDLE));
  EXPECT_FALSE(VulkanLoader_LoadDeviceFunctions(VK_NULL_HANDLE));
  EXPECT_EQ(vkDestroyInstance, nullptr);
  EXPECT_EQ(vkGetDeviceQueue, nullptr);
}

TEST(VulkanLoader, GlobalStageRunsOnce) {
  ASSERT_TRUE(VulkanLoader_Initialize());
  EXPECT_NE(vkCreateInstance, nullptr);
  EXPECT_NE(vkEnumerateInstanceVersion, nullptr);
  EXPECT_EQ(vkDestroyInstance, nullptr);  // instance functions wait for an instance
  // Cleared pointers stay cleared: a second call does not fetch again.
  auto saved = vkCreateInstance;
  vkCreateInstance = nullptr;
  EXPECT_TRUE(VulkanLoader_Initialize());
  EXPECT_EQ(vkCreateInstance, nullptr);
  vkCreateInstance = saved;
}

ChildResult run_driver(std::map<std::string, std::string> env) {
  ChildOptions o;
  o.env = std::move(env);
  o.env["LD_PRELOAD"] = KS_HIDE_VULKAN_LOADER;
  // A sanitizer build wants its runtime first; the preloaded library comes before it. The
  // suite's own options stay.
  const char* asan = std::getenv("ASAN_OPTIONS");
  o.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
  return run_child(KS_LOADER_DRIVER, o);
}

TEST(VulkanLoader, MissingLoaderIsReportedOnce) {
  const auto r = run_driver({});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "false\n");
  EXPECT_THAT(r.err, HasSubstr("] [lib] Vulkan loader not available. Outdated graphics driver or Vulkan "
                               "runtime not installed?\n"));
}

TEST(VulkanLoader, LoaderOlderThanVulkan11IsRefused) {
  const auto r = run_driver({{"KS_TEST_VULKAN_STANDIN", KS_VULKAN_10_STANDIN}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "false\n");
  EXPECT_THAT(r.err, HasSubstr("] [lib] vkEnumerateInstanceVersion not available. Outdated graphics driver "
                               "or Vulkan runtime?\n"));
}
}  // namespace
