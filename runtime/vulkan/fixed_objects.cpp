// The objects that live as long as the renderer (command pool and ring objects, descriptor
// pool, output descriptor-set layout, the fixed buffers) and the teardown in its fixed order.
#include <stdexcept>

#include "host/lib_support.h"
#include "vulkan/imgui_backend.h"
#include "vulkan/pipeline_compiler.h"
#include "vulkan/shader_vk.h"
#include "vulkan/throw_error.h"
#include "vulkan/vulkan_renderer.h"

namespace {
struct ExpectedFormat {
  VkFormat format;
  const char* name;
};
// Stringizes the enumerator beside its value, so the logged name is spelled exactly as the format
// it stands for. It is undefined right after the table.
#define KS_FORMAT(f) {f, #f}
// Only for the log: R16G16B16A16_SNORM and R32_SFLOAT are listed twice.
constexpr ExpectedFormat kExpectedFormats[] = {
    KS_FORMAT(VK_FORMAT_D32_SFLOAT_S8_UINT), KS_FORMAT(VK_FORMAT_D24_UNORM_S8_UINT),
    KS_FORMAT(VK_FORMAT_D32_SFLOAT), KS_FORMAT(VK_FORMAT_D16_UNORM),
    KS_FORMAT(VK_FORMAT_R32G32B32A32_SFLOAT), KS_FORMAT(VK_FORMAT_R32G32B32A32_UINT),
    KS_FORMAT(VK_FORMAT_R16G16B16A16_SFLOAT), KS_FORMAT(VK_FORMAT_R16G16B16A16_UINT),
    KS_FORMAT(VK_FORMAT_R16G16B16A16_UNORM), KS_FORMAT(VK_FORMAT_R16G16B16A16_SNORM),
    KS_FORMAT(VK_FORMAT_R8G8B8A8_UNORM), KS_FORMAT(VK_FORMAT_R8G8B8A8_SNORM),
    KS_FORMAT(VK_FORMAT_R8G8B8A8_SRGB), KS_FORMAT(VK_FORMAT_R8G8B8A8_UINT),
    KS_FORMAT(VK_FORMAT_R8G8B8A8_SINT), KS_FORMAT(VK_FORMAT_R4G4B4A4_UNORM_PACK16),
    KS_FORMAT(VK_FORMAT_R32G32_SFLOAT), KS_FORMAT(VK_FORMAT_R32G32_UINT),
    KS_FORMAT(VK_FORMAT_R16G16_UNORM), KS_FORMAT(VK_FORMAT_R16G16_SFLOAT),
    KS_FORMAT(VK_FORMAT_R8G8_UNORM), KS_FORMAT(VK_FORMAT_R8G8_SNORM),
    KS_FORMAT(VK_FORMAT_R4G4_UNORM_PACK8), KS_FORMAT(VK_FORMAT_R32_SFLOAT),
    KS_FORMAT(VK_FORMAT_R32_UINT), KS_FORMAT(VK_FORMAT_R16_SFLOAT),
    KS_FORMAT(VK_FORMAT_R16_UNORM), KS_FORMAT(VK_FORMAT_R16_SNORM),
    KS_FORMAT(VK_FORMAT_R8_UNORM), KS_FORMAT(VK_FORMAT_R8_SNORM),
    KS_FORMAT(VK_FORMAT_R5G6B5_UNORM_PACK16), KS_FORMAT(VK_FORMAT_R5G5B5A1_UNORM_PACK16),
    KS_FORMAT(VK_FORMAT_B10G11R11_UFLOAT_PACK32), KS_FORMAT(VK_FORMAT_R16G16B16A16_SNORM),
    KS_FORMAT(VK_FORMAT_BC1_RGBA_SRGB_BLOCK), KS_FORMAT(VK_FORMAT_BC1_RGBA_UNORM_BLOCK),
    KS_FORMAT(VK_FORMAT_BC2_UNORM_BLOCK), KS_FORMAT(VK_FORMAT_BC2_SRGB_BLOCK),
    KS_FORMAT(VK_FORMAT_BC3_UNORM_BLOCK), KS_FORMAT(VK_FORMAT_BC3_SRGB_BLOCK),
    KS_FORMAT(VK_FORMAT_BC4_UNORM_BLOCK), KS_FORMAT(VK_FORMAT_BC4_SNORM_BLOCK),
    KS_FORMAT(VK_FORMAT_BC5_UNORM_BLOCK), KS_FORMAT(VK_FORMAT_BC5_SNORM_BLOCK),
    KS_FORMAT(VK_FORMAT_A2B10G10R10_UNORM_PACK32), KS_FORMAT(VK_FORMAT_R32_SFLOAT),
};
#undef KS_FORMAT
// The count includes the two repeated rows: 44 distinct formats and 2 repeats make 46. Adding or
// dropping a row fails the build until this number is changed with it.
static_assert(std::size(kExpectedFormats) == 46);

}  // namespace

void VulkanRenderer::LogDeviceMemoryInfo() {
  VkPhysicalDeviceMemoryProperties memory;
  vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memory);
  lib_bridge::log_typed(0, "Vulkan device memory info:");
  // Sizes come in bytes, and the shift by 20 turns them into units of 1048576 bytes: a heap of
  // 8589934592 bytes is logged as 8192MB.
  for (u32 i = 0; i < memory.memoryHeapCount; ++i)
    lib_bridge::log_formatted(0, "Heap {} - Size {}MB Flags 0x{:08x}", i, memory.memoryHeaps[i].size >> 20,
                              memory.memoryHeaps[i].flags);
  // The type number logged here is the one an allocation names as its memoryTypeIndex, and
  // HeapIndex points back to one of the heap lines above.
  for (u32 i = 0; i < memory.memoryTypeCount; ++i)
    lib_bridge::log_formatted(0, "Memory {} - HeapIndex {} Flags 0x{:08x}", i, memory.memoryTypes[i].heapIndex,
                              memory.memoryTypes[i].propertyFlags);
}

// Fills formatSupport, which GetFormatInfo passes on to LookupFormat, so it has to run before the
// first format lookup. The second half only writes to the log and changes no state.
void VulkanRenderer::CheckFormatSupport() {
  // LookupFormat indexes these flags by kFormatD24S8, kFormatR4G4 and the related constants, so
  // the order of this list must agree with those constants. A swap would make it pick a fallback
  // for the wrong format.
  const VkFormat tracked[5] = {VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_R4G4_UNORM_PACK8, VK_FORMAT_R5G6B5_UNORM_PACK16,
                               VK_FORMAT_R4G4B4A4_UNORM_PACK16, VK_FORMAT_A1R5G5B5_UNORM_PACK16};
  for (int i = 0; i < 5; ++i) {
    VkFormatProperties p;
    vkGetPhysicalDeviceFormatProperties(physicalDevice, tracked[i], &p);
    // One optimal-tiling feature bit of whatever kind is enough to count as supported. Linear
    // tiling and buffer features play no part in the answer.
    formatSupport[i] = p.optimalTilingFeatures != 0;
  }
  for (const auto& entry : kExpectedFormats) {
    VkFormatProperties p;
    vkGetPhysicalDeviceFormatProperties(physicalDevice, entry.format, &p);
    if (p.optimalTilingFeatures == 0) lib_bridge::log_formatted(0, "{} not supported", entry.name);
  }
}

void VulkanRenderer::CreateCommandPool() {
  VkCommandPoolCreateInfo info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  // Lets a command buffer be reset on its own, including the implicit reset when recording begins
  // again. Without the flag, buffers could be recycled only by resetting the whole pool.
  info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  // Command buffers from this pool may be submitted only to queues of this family.
  info.queueFamilyIndex = graphicsQueueFamily;
  const VkResult r = vkCreateCommandPool(device, &info, nullptr, &commandPool);
  if (r != VK_SUCCESS) {
    // The handle is cleared before the throw because DestroyDevice destroys whatever is not null,
    // and it also cleans up after a construction that stopped half-way.
    commandPool = VK_NULL_HANDLE;
    ThrowVkError("Failed to create command pool: {}", static_cast<int>(r));
  }
}

// Needs the command pool to exist. The fences, the command buffers and the semaphores are made in
// that order, and a failed object is nulled before the error is raised so that teardown skips it.
void VulkanRenderer::CreateCommandBuffers() {
  // No signaled flag is set, so a fence starts unsignaled and becomes signaled only through a
  // submission. A wait on a fence that was never submitted would not return by itself.
  VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  for (auto& fence : commandBufferFences)
    if (vkCreateFence(device, &fenceInfo, nullptr, &fence) != VK_SUCCESS) {
      fence = VK_NULL_HANDLE;
      UnrecoverableError("Failed to create fence for command buffer");
    }
  VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  alloc.commandPool = commandPool;
  alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  alloc.commandBufferCount = kCommandBufferCount;
  // One call writes kCommandBufferCount handles straight into the array, so the array must hold at
  // least that many.
  const VkResult r = vkAllocateCommandBuffers(device, &alloc, commandBuffers.data());
  if (r != VK_SUCCESS) {
    // The allocation succeeds or fails as a whole, so on failure the entire array is cleared.
    commandBuffers.fill(VK_NULL_HANDLE);
    lib_bridge::log_formatted(0, "Failed to allocate command buffers: {}", static_cast<int>(r));
    ThrowVkError("Failed to allocate command buffers: {}", static_cast<int>(r));
  }
  VkSemaphoreCreateInfo semaphoreInfo{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  for (auto& semaphore : commandBufferSemaphores)
    if (vkCreateSemaphore(device, &semaphoreInfo, nullptr, &semaphore) != VK_SUCCESS) {
      semaphore = VK_NULL_HANDLE;
      UnrecoverableError("Failed to create semaphore for command buffer");
    }
}

// The pool has two separate limits, the number of sets and the number of descriptors of each type.
// An allocation fails when either one runs out.
void VulkanRenderer::CreateDescriptorPool() {
  // These are totals over all sets, not amounts per set. A set with the swapchain layout below,
  // for example, uses up one combined image sampler and one dynamic uniform buffer.
  const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 131072},
                                        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1024},
                                        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 131072},
                                        {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 4096}};
  VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  // Allows sets to be freed one at a time with vkFreeDescriptorSets. Without it they could be
  // given back only by resetting or destroying the pool.
  info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
  info.maxSets = 262144;
  info.poolSizeCount = static_cast<u32>(std::size(sizes));
  info.pPoolSizes = sizes;
  if (vkCreateDescriptorPool(device, &info, nullptr, &descriptorPool) != VK_SUCCESS) {
    descriptorPool = VK_NULL_HANDLE;
    UnrecoverableError("Failed to create descriptor pool!");
  }
}

// Describes what the output fragment shader sees: a sampled image at binding 0 and a uniform block
// at binding 1. A pipeline layout or descriptor set meant to go with it must use the same binding
// numbers and types.
void VulkanRenderer::CreateSwapchainDescriptorSetLayout() {
  VkDescriptorSetLayoutBinding bindings[2]{};
  bindings[0].binding = 0;
  bindings[0].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  bindings[0].descriptorCount = 1;
  bindings[0].stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
  bindings[1].binding = 1;
  // The dynamic type takes its offset when the set is bound, so one set can serve uniform data at
  // different places in a buffer without being rewritten.
  bindings[1].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
  bindings[1].descriptorCount = 1;
  bindings[1].stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
  VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  info.bindingCount = 2;
  info.pBindings = bindings;
  if (vkCreateDescriptorSetLayout(device, &info, nullptr, &swapchainDescriptorSetLayout) != VK_SUCCESS) {
    swapchainDescriptorSetLayout = VK_NULL_HANDLE;
    UnrecoverableError("failed to create descriptor set layout for swapchain");
  }
}

// Needs the device and the memory manager. Each buffer is tried with a list of memory properties
// in order of preference. Those the CPU touches are also mapped here, once, and keep their
// pointer.
void VulkanRenderer::CreateFixedBuffers() {
  constexpr u32 kHostVisible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
  constexpr u32 kCoherent = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  constexpr u32 kCached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
  constexpr u32 kLocal = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
  auto& mm = *memoryManager;
  // Maps the whole allocation and leaves it mapped, so the pointer stays usable for as long as the
  // memory exists. Freeing the memory ends the mapping.
  auto map = [&](VkDeviceMemory memory, u8*& mapped) {
    void* p = nullptr;
    if (vkMapMemory(device, memory, 0, VK_WHOLE_SIZE, 0, &p) != VK_SUCCESS)
      UnrecoverableError("Failed to map a fixed renderer buffer");
    mapped = static_cast<u8*>(p);
  };
  // The renderer needs all four buffers: without the last memory choice there is no renderer.
  auto create_or_throw = [&](u64 size, u32 usage, std::initializer_list<u32> choices, VkBuffer& buffer,
                             VkDeviceMemory& memory, const char* what) {
    // The first property mask that works wins, so the order of the list is the order of
    // preference. The throw below is reached only when every mask has failed.
    for (u32 properties : choices)
      if (mm.CreateBuffer(size, usage, properties, buffer, memory)) return;
    ThrowVkError("Failed to create the {} buffer", what);
  };

  bool created = false;
  // Every mask in this list contains the coherent bit, so success with any of them is enough to
  // mark the ring as coherent. Masks with cached memory come before those without it.
  for (u32 properties : {kHostVisible | kCoherent | kCached, kLocal | kHostVisible | kCoherent | kCached,
                         kHostVisible | kCoherent, kLocal | kHostVisible | kCoherent}) {
    if (mm.CreateBuffer(kUniformRingSize, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, properties, uniformRing.buffer,
                        uniformRing.memory)) {
      created = true;
      break;
    }
  }
  // Records whether CPU writes become visible to the device without a flush. It stays false for
  // the host-visible fallback below, where written ranges have to be flushed.
  uniformRing.coherent = created;
  if (!created) {
    create_or_throw(kUniformRingSize, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, {kHostVisible}, uniformRing.buffer,
                    uniformRing.memory, "uniform ring");
    lib_bridge::log_typed(0, "[Vulkan-Info] Using non-coherent memory for uniform data");
  }
  map(uniformRing.memory, uniformRing.mapped);
  uniformRing.writeOffset = uniformRing.freeOffset = 0;

  // The CPU reads this buffer, so both choices ask for cached memory: reads from uncached memory
  // are very slow.
  create_or_throw(kReadbackBufferSize, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                  {kHostVisible | kCoherent | kCached, kLocal | kHostVisible | kCached}, readbackBuffer.buffer,
                  readbackBuffer.memory, "readback");
  map(readbackBuffer.memory, readbackBuffer.mapped);

  // A property mask of 0 makes no demand on the memory type. The ring is not mapped: it is used as
  // a storage buffer and as a source for copies, both on the device.
  create_or_throw(kStreamoutRingSize, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, {0u},
                  streamoutRingBuffer.buffer, streamoutRingBuffer.memory, "stream-out ring");

  create_or_throw(kQueryResultBufferSize, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                  {kHostVisible | kCoherent | kCached, kLocal | kHostVisible | kCached}, queryResultBuffer.buffer,
                  queryResultBuffer.memory, "query result");
  map(queryResultBuffer.memory, queryResultBuffer.mapped);
  // Cleared first so that a repeated call cannot list an index twice. Afterwards the indices 0 to
  // 1023 are all free and stand in ascending order.
  queryResultBuffer.freeIndices.clear();
  for (u16 i = 0; i < 1024; ++i) queryResultBuffer.freeIndices.push_back(i);
}

// Whatever exists is given back, children before the device and the device before the
// instance; used by the destructor and by a construction that failed half-way.
void VulkanRenderer::DestroyDevice() {
  // A child of the device can exist only if the device does, so all of them are handled inside
  // this block. Work on the device must have finished first, which the destructor ensures by
  // waiting for idle.
  if (device) {
    if (pipelineCache) vkDestroyPipelineCache(device, pipelineCache, nullptr);
    if (descriptorPool) vkDestroyDescriptorPool(device, descriptorPool, nullptr);
    if (swapchainDescriptorSetLayout) vkDestroyDescriptorSetLayout(device, swapchainDescriptorSetLayout, nullptr);
    // The manager does the deleting, so the buffers go while it still exists. It is reset itself
    // just before the device is destroyed.
    if (memoryManager) {
      memoryManager->DeleteBuffer(uniformRing.buffer, uniformRing.memory);
      memoryManager->DeleteBuffer(readbackBuffer.buffer, readbackBuffer.memory);
      memoryManager->DeleteBuffer(streamoutRingBuffer.buffer, streamoutRingBuffer.memory);
      memoryManager->DeleteBuffer(queryResultBuffer.buffer, queryResultBuffer.memory);
      if (cacheBuffer.buffer) memoryManager->DeleteBuffer(cacheBuffer.buffer, cacheBuffer.memory);
    }
    // The swapchains are released while the device is still alive. The same resets after the block
    // matter only when there was no device, since resetting an empty pointer does nothing.
    padSwapchain.reset();
    tvSwapchain.reset();
    for (auto& fence : commandBufferFences)
      if (fence) vkDestroyFence(device, fence, nullptr);
    for (auto& semaphore : commandBufferSemaphores)
      if (semaphore) vkDestroySemaphore(device, semaphore, nullptr);
    // Destroying the pool also frees the command buffers allocated from it, which is why their
    // array is only nulled further down.
    if (commandPool) vkDestroyCommandPool(device, commandPool, nullptr);
    memoryManager.reset();
    vkDestroyDevice(device, nullptr);
  }
  padSwapchain.reset();
  tvSwapchain.reset();
  memoryManager.reset();
  // From here on every field goes back to empty, so a second call finds no handle to destroy
  // twice.
  uniformRing = {};
  readbackBuffer = {};
  streamoutRingBuffer = {};
  queryResultBuffer = {};
  cacheBuffer = {};
  commandBufferFences.fill(VK_NULL_HANDLE);
  commandBufferSemaphores.fill(VK_NULL_HANDLE);
  commandBuffers.fill(VK_NULL_HANDLE);
  descriptorPool = VK_NULL_HANDLE;
  pipelineCache = VK_NULL_HANDLE;
  swapchainDescriptorSetLayout = VK_NULL_HANDLE;
  commandPool = VK_NULL_HANDLE;
  device = VK_NULL_HANDLE;
  // Stands outside the device block, so an instance is destroyed even when device creation never
  // succeeded.
  if (instance) vkDestroyInstance(instance, nullptr);
  instance = VK_NULL_HANDLE;
}

// Runs in a strict order: finish the GPU work, stop the threads, release the objects, then destroy
// the device and the instance. Moving a release ahead of the wait could destroy something the GPU
// is still using.
VulkanRenderer::~VulkanRenderer() {
  try {
    if (device) {
      // A command buffer still open is submitted first, so that the wait for idle covers its
      // commands too.
      if (currentCommandBuffer) SubmitCommandBuffer();
      vkDeviceWaitIdle(device);
      if (currentCommandBuffer) WaitCommandBufferFinished(GetCurrentCommandBufferId());
      ImGuiVk_Shutdown();
      // Both sets of compiler threads are stopped while the device still exists, before the
      // objects below are torn down.
      RendererShaderVk::StopCompilerThreads();
      PipelineCompiler::StopCompilerThreads();
      SurfaceCopy_ReleaseAll();
      DestroyQueries();
      overlayBackendUp = false;
      DestroyPresentationObjects();
      DestroyNullTextures();
      // Comes after the releases above, so anything they put in the queue is destroyed while the
      // device is still there.
      DrainDestructionQueue();
    }
    // Runs with or without a device, and before DestroyDevice, which destroys the pipeline cache.
    StopDriverPipelineCacheSaver();
    DestroyDevice();
    ForgetCurrent(this);
  } catch (const std::exception& e) {
    // An exception that leaves a destructor terminates the process without a useful message, so it
    // is caught here and its text is reported.
    lib_bridge::fatal(e.what());
  }
}
