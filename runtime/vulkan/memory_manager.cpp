/*
 * Hands out Vulkan memory for the renderer: dedicated allocations for single buffers, and shared
 * chunks for images, grouped in one heap per set of allowed memory types. Image allocation tries
 * its heap first and, when that fails, evicts unused textures in batches until the request fits or
 * nothing is left to evict. The staging ring, vertex ring and index allocator live here too and
 * take back space as command buffers finish.
 */
#include "vulkan/memory_manager.h"

#include <imgui.h>

#include <algorithm>
#include <bit>

#include "host/lib_support.h"
#include "vulkan/vulkan_renderer.h"

// The member initializers run before memoryProperties is filled, so a constructor that receives
// this must not search for memory types yet.
VkMemoryManager::VkMemoryManager(VulkanRenderer* renderer)
    : renderer(renderer),
      stagingRing(renderer, this, kBufferKindStaging, 0x2000000),
      indexAllocator(this),
      vertexRing(renderer, this, kBufferKindVertex, 0x400000) {
  vkGetPhysicalDeviceMemoryProperties(renderer->physicalDevice, &memoryProperties);
  textureHeaps.max_load_factor(1.0f);
  textureHeaps.reserve(8);
}

VkMemoryManager::~VkMemoryManager() {
  vertexRing.Destroy();
  indexAllocator.Destroy();
  stagingRing.Destroy();
  textureHeaps.clear();
}

// Bit i of typeBits permits memory type i: 0b1010 leaves types 1 and 3 as candidates. The lowest
// permitted type that has all the requested flags wins, extra flags being acceptable. On failure
// index is left untouched.
bool VkMemoryManager::FindMemoryType(u32 typeBits, u32 properties, u32& index) const {
  for (u32 i = 0; i < memoryProperties.memoryTypeCount; ++i) {
    if ((typeBits & (1u << i)) && (memoryProperties.memoryTypes[i].propertyFlags & properties) == properties) {
      index = i;
      return true;
    }
  }
  return false;
}

std::vector<u32> VkMemoryManager::ListMemoryTypes(u32 typeBits, u32 properties) const {
  std::vector<u32> list;
  for (u32 i = 0; i < memoryProperties.memoryTypeCount; ++i)
    if ((typeBits & (1u << i)) && (memoryProperties.memoryTypes[i].propertyFlags & properties) == properties)
      list.push_back(i);
  if (list.empty())
    VulkanRenderer::UnrecoverableError(
        fmt::format("Failed to find suitable memory type ({0:#08x} {1:#08x})", typeBits, properties));
  return list;
}

// An index out of range counts as not coherent.
bool VkMemoryManager::IsCoherent(u32 typeIndex) const {
  return typeIndex < memoryProperties.memoryTypeCount &&
         (memoryProperties.memoryTypes[typeIndex].propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
}

// Gives the buffer a memory allocation of its own, bound at offset 0. On every failure both
// handles come back null and memoryType is not written, so the caller has nothing to release.
bool VkMemoryManager::CreateBuffer(u64 size, u32 usage, u32 properties, VkBuffer& buffer,
                                   VkDeviceMemory& memory, u32* memoryType) {
  const VkDevice device = renderer->device;
  buffer = VK_NULL_HANDLE;
  memory = VK_NULL_HANDLE;
  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (vkCreateBuffer(device, &info, nullptr, &buffer) != VK_SUCCESS) {
    lib_bridge::log_typed(0, "Failed to create buffer (CreateBuffer)");
    buffer = VK_NULL_HANDLE;
    return false;
  }
  VkMemoryRequirements requirements;
  vkGetBufferMemoryRequirements(device, buffer, &requirements);
  VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  // The driver may require more bytes than the buffer's own size, so the allocation follows the
  // requirements.
  alloc.allocationSize = requirements.size;
  if (!FindMemoryType(requirements.memoryTypeBits, properties, alloc.memoryTypeIndex) ||
      vkAllocateMemory(device, &alloc, nullptr, &memory) != VK_SUCCESS) {
    vkDestroyBuffer(device, buffer, nullptr);
    buffer = VK_NULL_HANDLE;
    memory = VK_NULL_HANDLE;
    return false;
  }
  if (vkBindBufferMemory(device, buffer, memory, 0) != VK_SUCCESS) {
    vkDestroyBuffer(device, buffer, nullptr);
    // The memory is ours alone: leaving it allocated would leak it for the process's life.
    vkFreeMemory(device, memory, nullptr);
    buffer = VK_NULL_HANDLE;
    memory = VK_NULL_HANDLE;
    lib_bridge::log_typed(0, "Failed to bind buffer (CreateBuffer)");
    return false;
  }
  if (memoryType) *memoryType = alloc.memoryTypeIndex;
  return true;
}

void VkMemoryManager::DeleteBuffer(VkBuffer buffer, VkDeviceMemory memory) {
  if (buffer) vkDestroyBuffer(renderer->device, buffer, nullptr);
  if (memory) vkFreeMemory(renderer->device, memory, nullptr);
}

// Ranges must start and end on the atom size or at the end of the memory; index ranges keep
// the unrounded size they were asked for, so widen here.
void VkMemoryManager::FlushMappedRange(VkDeviceMemory memory, u64 offset, u64 size, u64 memorySize) const {
  // With an atom of 64, offset 100 and size 30, begin drops to 64 and end rises from 130 to 192,
  // so 128 bytes are flushed. In a memory of 150 bytes the end would be cut to 150, as a range may
  // not pass the end of the allocation.
  const u64 atom = std::max<u64>(renderer->features.nonCoherentAtomSize, 1);
  const u64 begin = offset / atom * atom;
  u64 end = (offset + size + atom - 1) / atom * atom;
  if (end > memorySize) end = memorySize;
  VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE};
  range.memory = memory;
  range.offset = begin;
  range.size = end - begin;
  // Vulkan does not accept an empty range, which arises when size is 0 and offset already lies on
  // an atom boundary.
  if (range.size == 0) return;
  vkFlushMappedMemoryRanges(renderer->device, 1, &range);
}

void VkMemoryManager::ReleaseFinished(u64 commandBufferNumber) {
  stagingRing.ReleaseFinished(commandBufferNumber);
  vertexRing.ReleaseFinished(commandBufferNumber);
  indexAllocator.ReleaseFinished(commandBufferNumber);
}

// Places the image in a chunk of the heap for its memory type mask and binds it there. The
// returned record is heap-allocated and is what FreeImageMemory needs to give the space back.
TextureMemoryAllocation* VkMemoryManager::AllocateImageMemory(VkImage image) {
  VkMemoryRequirements requirements;
  vkGetImageMemoryRequirements(renderer->device, image, &requirements);
  // The first image with a given mask inserts an empty slot, which the next line fills with a new
  // heap.
  auto& slot = textureHeaps[requirements.memoryTypeBits];
  if (!slot) slot = std::make_unique<VkTextureChunkedHeap>(this, requirements.memoryTypeBits);
  VkTextureChunkedHeap& heap = *slot;
  const u32 alignment = static_cast<u32>(std::max<u64>(requirements.alignment, 4));
  if (!std::has_single_bit(alignment))
    lib_bridge::log_formatted(0, "VkTextureChunkedHeap: Invalid alignment {}", alignment);
  // Chunks are 32-bit sized; an image beyond that cannot be placed in any heap.
  if (requirements.size > 0xFFFFFFE0u) VulkanRenderer::UnrecoverableError("Ran out of VRAM for textures");
  // Lossless, since larger sizes were caught by the check above.
  const u32 size = static_cast<u32>(requirements.size);

  ChunkedHeapAllocation a = heap.Alloc(size, alignment);
  if (a.failed()) {
    // The list is collected once and consumed from the front. With 45 unused textures the passes
    // delete 20, 20 and 5, each followed by processing finished command buffers and a new attempt;
    // a failure after the third pass is fatal. Small batches keep textures that need not go.
    std::vector<void*> unused;
    if (textureEviction.collectUnused) unused = textureEviction.collectUnused();
    size_t next = 0;
    while (a.failed()) {
      if (next >= unused.size() || !textureEviction.deleteTexture)
        VulkanRenderer::UnrecoverableError("Ran out of VRAM for textures");
      const size_t end = next + std::min<size_t>(20, unused.size() - next);
      for (; next < end; ++next) textureEviction.deleteTexture(unused[next]);
      renderer->ProcessFinishedCommandBuffers();
      a = heap.Alloc(size, alignment);
    }
  }
  // Images share a chunk's memory object, so the binding needs the offset inside the chunk.
  vkBindImageMemory(renderer->device, image, heap.chunkMemory[a.chunkIndex], a.offset);
  return new TextureMemoryAllocation{requirements.memoryTypeBits, a, size};
}

// The stored mask leads back to the heap that made the allocation. The record is deleted once its
// space is returned, so the pointer must not be used again.
void VkMemoryManager::FreeImageMemory(TextureMemoryAllocation* record) {
  const auto it = textureHeaps.find(record->memoryTypeBits);
  if (it == textureHeaps.end()) {
    lib_bridge::log_typed(0, "Internal texture heap error");
    return;
  }
  it->second->Free(record->allocation);
  delete record;
}

// The shift by 20 rounds down to whole megabytes: 1.5 MB in use is shown as 1MB.
std::vector<std::string> VkMemoryManager::HeapReportLines() const {
  std::vector<std::string> lines;
  for (const auto& [bits, heap] : textureHeaps)
    lines.push_back(fmt::format("{0:#08x} Size: {1}MB/{2}MB", bits, heap->allocatedBytes >> 20, heap->totalBytes >> 20));
  return lines;
}

void VkMemoryManager::AppendHeapReport() {
  for (const auto& line : HeapReportLines()) ImGui::Text("%s", line.c_str());
}
