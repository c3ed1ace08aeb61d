// What a ThreadSanitizer tree lets through on lavapipe (tests/support/tsan_report_filter.cpp and
// scripts/tsan.supp): the driver handing a block of its own from the calling thread to its queue
// thread stays silent, and a race of the project's own still fails, on the heap and on memory the
// driver mapped. Each case runs in a child; built in a ThreadSanitizer tree only.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "idle_comp.h"
#include "vulkan/loader.h"

namespace {
void check(VkResult result, const char* what) {
  if (result == VK_SUCCESS) return;
  std::fprintf(stderr, "%s failed: %d\n", what, static_cast<int>(result));
  std::exit(3);
}

template <class F>
F device_function(VkDevice device, const char* name) {
  auto f = reinterpret_cast<F>(vkGetDeviceProcAddr(device, name));
  if (!f) {
    std::fprintf(stderr, "%s is missing\n", name);
    std::exit(3);
  }
  return f;
}

// lavapipe's device and queue, without the validation layer.
struct Lavapipe {
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice gpu = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;

  Lavapipe() {
    if (!VulkanLoader_Initialize()) {
      std::fprintf(stderr, "the Vulkan loader did not load\n");
      std::exit(3);
    }
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo instanceInfo{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    instanceInfo.pApplicationInfo = &app;
    check(vkCreateInstance(&instanceInfo, nullptr, &instance), "vkCreateInstance");
    VulkanLoader_LoadInstanceFunctions(instance);
    uint32_t count = 1;
    check(vkEnumeratePhysicalDevices(instance, &count, &gpu), "vkEnumeratePhysicalDevices");
    const float priority = 1;
    VkDeviceQueueCreateInfo queueInfo{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;
    VkDeviceCreateInfo deviceInfo{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    deviceInfo.queueCreateInfoCount = 1;
    deviceInfo.pQueueCreateInfos = &queueInfo;
    check(vkCreateDevice(gpu, &deviceInfo, nullptr, &device), "vkCreateDevice");
    VulkanLoader_LoadDeviceFunctions(device);
    vkGetDeviceQueue(device, 0, 0, &queue);
  }
  ~Lavapipe() {
    vkDeviceWaitIdle(device);
    vkDestroyDevice(device, nullptr);
    vkDestroyInstance(instance, nullptr);
  }
  uint32_t host_visible_type() const {
    VkPhysicalDeviceMemoryProperties properties{};
    vkGetPhysicalDeviceMemoryProperties(gpu, &properties);
    for (uint32_t i = 0; i < properties.memoryTypeCount; ++i)
      if (properties.memoryTypes[i].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) return i;
    std::fprintf(stderr, "no host-visible memory\n");
    std::exit(3);
  }
};

// lavapipe frees a destroyed pipeline on its queue thread when the submit running there ends,
// told through a lock of its own that ThreadSanitizer cannot see: the block, allocated on this
// thread, is written by a free whose order against the allocation ThreadSanitizer cannot tell.
void hand_a_pipeline_to_the_queue_thread() {
  Lavapipe l;
  const auto createComputePipelines =
      device_function<PFN_vkCreateComputePipelines>(l.device, "vkCreateComputePipelines");
  const auto setEvent = device_function<PFN_vkSetEvent>(l.device, "vkSetEvent");
  VkShaderModuleCreateInfo moduleInfo{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  moduleInfo.codeSize = sizeof kIdleCompSpv;
  moduleInfo.pCode = kIdleCompSpv;
  VkShaderModule module = VK_NULL_HANDLE;
  check(vkCreateShaderModule(l.device, &moduleInfo, nullptr, &module), "vkCreateShaderModule");
  VkPipelineLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  VkPipelineLayout layout = VK_NULL_HANDLE;
  check(vkCreatePipelineLayout(l.device, &layoutInfo, nullptr, &layout), "vkCreatePipelineLayout");
  VkComputePipelineCreateInfo pipelineInfo{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
  pipelineInfo.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0,
                        VK_SHADER_STAGE_COMPUTE_BIT, module, "main", nullptr};
  pipelineInfo.layout = layout;

  VkEventCreateInfo eventInfo{VK_STRUCTURE_TYPE_EVENT_CREATE_INFO};
  VkEvent go = VK_NULL_HANDLE, done = VK_NULL_HANDLE;
  check(vkCreateEvent(l.device, &eventInfo, nullptr, &go), "vkCreateEvent");
  check(vkCreateEvent(l.device, &eventInfo, nullptr, &done), "vkCreateEvent");
  VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  VkCommandPool pool = VK_NULL_HANDLE;
  check(vkCreateCommandPool(l.device, &poolInfo, nullptr, &pool), "vkCreateCommandPool");
  VkCommandBufferAllocateInfo bufferInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  bufferInfo.commandPool = pool;
  bufferInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  bufferInfo.commandBufferCount = 2;
  // The first waits for the host's event, the second sets one the host waits for.
  VkCommandBuffer buffers[2] = {};
  check(vkAllocateCommandBuffers(l.device, &bufferInfo, buffers), "vkAllocateCommandBuffers");
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  check(vkBeginCommandBuffer(buffers[0], &begin), "vkBeginCommandBuffer");
  vkCmdWaitEvents(buffers[0], 1, &go, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, nullptr, 0,
                  nullptr, 0, nullptr);
  check(vkEndCommandBuffer(buffers[0]), "vkEndCommandBuffer");
  check(vkBeginCommandBuffer(buffers[1], &begin), "vkBeginCommandBuffer");
  vkCmdSetEvent(buffers[1], done, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
  check(vkEndCommandBuffer(buffers[1]), "vkEndCommandBuffer");
  VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  VkFence fence = VK_NULL_HANDLE;
  check(vkCreateFence(l.device, &fenceInfo, nullptr, &fence), "vkCreateFence");

  VkSubmitInfo first{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  first.commandBufferCount = 1;
  first.pCommandBuffers = &buffers[0];
  VkSubmitInfo second{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  second.commandBufferCount = 1;
  second.pCommandBuffers = &buffers[1];
  check(vkQueueSubmit(l.queue, 1, &first, VK_NULL_HANDLE), "vkQueueSubmit");
  check(vkQueueSubmit(l.queue, 1, &second, fence), "vkQueueSubmit");
  // Made and destroyed while the first submit waits on the queue thread.
  VkPipeline pipeline = VK_NULL_HANDLE;
  check(createComputePipelines(l.device, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &pipeline),
        "vkCreateComputePipelines");
  vkDestroyPipeline(l.device, pipeline, nullptr);
  // lavapipe's events are plain memory: this thread takes no lock the queue thread takes until
  // the second submit has run, the pipeline freed before it.
  check(setEvent(l.device, go), "vkSetEvent");
  while (vkGetEventStatus(l.device, done) != VK_EVENT_SET) std::this_thread::yield();
  check(vkWaitForFences(l.device, 1, &fence, VK_TRUE, UINT64_MAX), "vkWaitForFences");

  vkDestroyFence(l.device, fence, nullptr);
  vkDestroyCommandPool(l.device, pool, nullptr);
  vkDestroyEvent(l.device, done, nullptr);
  vkDestroyEvent(l.device, go, nullptr);
  vkDestroyPipelineLayout(l.device, layout, nullptr);
  vkDestroyShaderModule(l.device, module, nullptr);
}

[[gnu::noinline]] void write_mapped_word(volatile uint32_t* word, uint32_t value) { *word = value; }
[[gnu::noinline]] void write_heap_word(volatile uint32_t* word, uint32_t value) { *word = value; }

// Two threads write one word of a block lavapipe allocated and mapped, in no order.
void race_on_mapped_memory() {
  Lavapipe l;
  VkMemoryAllocateInfo allocation{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  allocation.allocationSize = 4096;
  allocation.memoryTypeIndex = l.host_visible_type();
  VkDeviceMemory memory = VK_NULL_HANDLE;
  check(vkAllocateMemory(l.device, &allocation, nullptr, &memory), "vkAllocateMemory");
  void* mapped = nullptr;
  check(vkMapMemory(l.device, memory, 0, VK_WHOLE_SIZE, 0, &mapped), "vkMapMemory");
  volatile uint32_t* word = static_cast<volatile uint32_t*>(mapped) + 3;
  std::thread a(write_mapped_word, word, 1u), b(write_mapped_word, word, 2u);
  a.join();
  b.join();
  vkUnmapMemory(l.device, memory);
  vkFreeMemory(l.device, memory, nullptr);
}

// The same on a block of the project's own, with the driver loaded and its device open.
void race_on_the_heap() {
  Lavapipe l;
  const auto block = std::make_unique<uint32_t[]>(4);
  std::thread a(write_heap_word, &block[3], 1u), b(write_heap_word, &block[3], 2u);
  a.join();
  b.join();
}

// The children run with the step's suppressions (scripts/tsan.supp) beside this process's own
// options, on lavapipe alone.
void use_the_steps_suppressions() {
  const char* options = std::getenv("TSAN_OPTIONS");
  setenv("TSAN_OPTIONS", ((options ? std::string(options) + " " : "") + "suppressions=" KS_TSAN_SUPPRESSIONS).c_str(),
         1);
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
}

// A report ends the child with ThreadSanitizer's status, 66, the report on its standard error.
struct Case {
  const char* name;
  void (*run)();
  int status;
  const char* report;
};
const Case kCases[] = {
    {"TheDriversOwnBlockFreedOnItsQueueThreadPasses", hand_a_pipeline_to_the_queue_thread, 0, ""},
    {"AProjectRaceOnMemoryTheDriverMappedFails", race_on_mapped_memory, 66,
     "data race.*write_mapped_word.*heap block.*libvulkan_lvp\\.so"},
    {"AProjectRaceOnTheHeapFails", race_on_the_heap, 66, "data race.*write_heap_word"},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ThreadSanitizerScope : public ::testing::TestWithParam<Case> {};

TEST_P(ThreadSanitizerScope, EndsWithItsStatus) {
  use_the_steps_suppressions();
  const Case& c = GetParam();
  EXPECT_EXIT(
      {
        c.run();
        std::exit(0);
      },
      ::testing::ExitedWithCode(c.status), c.report);
}

INSTANTIATE_TEST_SUITE_P(OnLavapipe, ThreadSanitizerScope, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
}  // namespace
