// What a ThreadSanitizer tree lets through on lavapipe (tests/support/tsan_report_filter.cpp and
// scripts/tsan.supp): the driver handing a block of its own from the calling thread to its queue
// thread stays silent, and a race of the project's own still fails, on the heap and on memory the
// driver mapped, as does one of two driver calls on memory the project mapped. Each case runs in
// a child; built in a ThreadSanitizer tree only.
#include <gtest/gtest.h>
#include <sys/mman.h>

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

  explicit Lavapipe(const char* extension = nullptr) {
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
    deviceInfo.enabledExtensionCount = extension ? 1 : 0;
    deviceInfo.ppEnabledExtensionNames = &extension;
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

// Two command buffers, a fence and two events the host and the queue thread hand each other:
// lavapipe's events are plain memory, so this thread takes no lock the queue thread takes
// between a submit that waits for `go` and the `done` it sets.
struct Gate {
  const Lavapipe& l;
  VkEvent go = VK_NULL_HANDLE, done = VK_NULL_HANDLE;
  VkCommandPool pool = VK_NULL_HANDLE;
  VkCommandBuffer buffers[2] = {};
  VkFence fence = VK_NULL_HANDLE;
  const PFN_vkSetEvent setEvent;

  explicit Gate(const Lavapipe& lavapipe)
      : l(lavapipe), setEvent(device_function<PFN_vkSetEvent>(l.device, "vkSetEvent")) {
    VkEventCreateInfo eventInfo{VK_STRUCTURE_TYPE_EVENT_CREATE_INFO};
    check(vkCreateEvent(l.device, &eventInfo, nullptr, &go), "vkCreateEvent");
    check(vkCreateEvent(l.device, &eventInfo, nullptr, &done), "vkCreateEvent");
    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    check(vkCreateCommandPool(l.device, &poolInfo, nullptr, &pool), "vkCreateCommandPool");
    VkCommandBufferAllocateInfo bufferInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    bufferInfo.commandPool = pool;
    bufferInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    bufferInfo.commandBufferCount = 2;
    check(vkAllocateCommandBuffers(l.device, &bufferInfo, buffers), "vkAllocateCommandBuffers");
    VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    check(vkCreateFence(l.device, &fenceInfo, nullptr, &fence), "vkCreateFence");
  }
  ~Gate() {
    vkDestroyFence(l.device, fence, nullptr);
    vkDestroyCommandPool(l.device, pool, nullptr);
    vkDestroyEvent(l.device, done, nullptr);
    vkDestroyEvent(l.device, go, nullptr);
  }
  // Records buffer i: what `record` puts in it, behind a wait for `go` and before setting
  // `done` where asked.
  template <class F>
  void record(uint32_t i, bool waitForGo, VkPipelineStageFlags stage, F&& commands, bool setDone) {
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    check(vkBeginCommandBuffer(buffers[i], &begin), "vkBeginCommandBuffer");
    if (waitForGo)
      vkCmdWaitEvents(buffers[i], 1, &go, VK_PIPELINE_STAGE_HOST_BIT, stage, 0, nullptr, 0, nullptr, 0, nullptr);
    commands(buffers[i]);
    if (setDone) vkCmdSetEvent(buffers[i], done, stage);
    check(vkEndCommandBuffer(buffers[i]), "vkEndCommandBuffer");
  }
  void submit(uint32_t i, VkFence signalled) {
    VkSubmitInfo info{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    info.commandBufferCount = 1;
    info.pCommandBuffers = &buffers[i];
    check(vkQueueSubmit(l.queue, 1, &info, signalled), "vkQueueSubmit");
  }
  // Sets `go`, waits for `done` and then for the fence.
  void open() {
    check(setEvent(l.device, go), "vkSetEvent");
    while (vkGetEventStatus(l.device, done) != VK_EVENT_SET) std::this_thread::yield();
    check(vkWaitForFences(l.device, 1, &fence, VK_TRUE, UINT64_MAX), "vkWaitForFences");
  }
};

// lavapipe frees a destroyed pipeline on its queue thread when the submit running there ends,
// told through a lock of its own that ThreadSanitizer cannot see: the block, allocated on this
// thread, is written by a free whose order against the allocation ThreadSanitizer cannot tell.
void hand_a_pipeline_to_the_queue_thread() {
  Lavapipe l;
  const auto createComputePipelines =
      device_function<PFN_vkCreateComputePipelines>(l.device, "vkCreateComputePipelines");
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

  {
    // The first waits for the host's event, the second sets one the host waits for.
    Gate gate(l);
    const auto nothing = [](VkCommandBuffer) {};
    gate.record(0, true, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, nothing, false);
    gate.record(1, false, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, nothing, true);
    gate.submit(0, VK_NULL_HANDLE);
    gate.submit(1, gate.fence);
    // Made and destroyed while the first submit waits on the queue thread.
    VkPipeline pipeline = VK_NULL_HANDLE;
    check(createComputePipelines(l.device, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &pipeline),
          "vkCreateComputePipelines");
    vkDestroyPipeline(l.device, pipeline, nullptr);
    // The second submit runs, the pipeline freed before it, with no lock between.
    gate.open();
  }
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

// A page the project mapped (as it maps guest memory and fiber stacks), imported as a buffer's
// memory: this thread's vkCmdUpdateBuffer reads it, then the queue thread's copy writes it, told
// to go by an event (plain memory in lavapipe), so nothing orders the two for ThreadSanitizer.
// Both accesses are the driver's calls, on memory it did not allocate.
void race_through_the_driver_on_memory_the_project_mapped() {
  Lavapipe l(VK_EXT_EXTERNAL_MEMORY_HOST_EXTENSION_NAME);
  const auto hostPointerProperties =
      device_function<PFN_vkGetMemoryHostPointerPropertiesEXT>(l.device, "vkGetMemoryHostPointerPropertiesEXT");
  const auto updateBuffer = device_function<PFN_vkCmdUpdateBuffer>(l.device, "vkCmdUpdateBuffer");
  constexpr VkDeviceSize kSize = 4096;
  constexpr auto kHost = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
  void* page = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) std::exit(3);
  VkMemoryHostPointerPropertiesEXT pointerProperties{VK_STRUCTURE_TYPE_MEMORY_HOST_POINTER_PROPERTIES_EXT};
  check(hostPointerProperties(l.device, kHost, page, &pointerProperties), "vkGetMemoryHostPointerPropertiesEXT");
  // The buffers: one on the project's page, one on the driver's memory.
  VkBuffer buffers[2] = {};
  VkDeviceMemory memories[2] = {};
  for (uint32_t i = 0; i < 2; ++i) {
    VkExternalMemoryBufferCreateInfo external{VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_BUFFER_CREATE_INFO};
    external.handleTypes = kHost;
    VkBufferCreateInfo bufferInfo{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bufferInfo.pNext = i == 0 ? &external : nullptr;
    bufferInfo.size = kSize;
    bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    check(vkCreateBuffer(l.device, &bufferInfo, nullptr, &buffers[i]), "vkCreateBuffer");
    VkImportMemoryHostPointerInfoEXT import{VK_STRUCTURE_TYPE_IMPORT_MEMORY_HOST_POINTER_INFO_EXT};
    import.handleType = kHost;
    import.pHostPointer = page;
    VkMemoryAllocateInfo allocation{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocation.pNext = i == 0 ? &import : nullptr;
    allocation.allocationSize = kSize;
    allocation.memoryTypeIndex = i == 0 ? static_cast<uint32_t>(__builtin_ctz(pointerProperties.memoryTypeBits))
                                        : l.host_visible_type();
    check(vkAllocateMemory(l.device, &allocation, nullptr, &memories[i]), "vkAllocateMemory");
    check(vkBindBufferMemory(l.device, buffers[i], memories[i], 0), "vkBindBufferMemory");
  }
  {
    Gate gate(l);
    gate.record(0, true, VK_PIPELINE_STAGE_TRANSFER_BIT, [&](VkCommandBuffer cb) {
      const VkBufferCopy region{0, 0, kSize};
      vkCmdCopyBuffer(cb, buffers[1], buffers[0], 1, &region);
    }, true);
    gate.submit(0, gate.fence);
    gate.record(1, false, VK_PIPELINE_STAGE_TRANSFER_BIT,
                [&](VkCommandBuffer cb) { updateBuffer(cb, buffers[1], 0, kSize, page); }, false);
    gate.open();
  }
  for (uint32_t i = 0; i < 2; ++i) {
    vkDestroyBuffer(l.device, buffers[i], nullptr);
    vkFreeMemory(l.device, memories[i], nullptr);
  }
  munmap(page, kSize);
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
    {"ARaceThroughTheDriverOnMemoryTheProjectMappedFails", race_through_the_driver_on_memory_the_project_mapped, 66,
     "data race.*libvulkan_lvp\\.so.*libvulkan_lvp\\.so"},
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
