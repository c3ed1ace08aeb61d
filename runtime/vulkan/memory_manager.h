// The renderer's owner of device memory that is not tied to one object: memory-type search,
// buffers with their own memory, the staging and vertex rings, the texture heaps (one per
// memory-type-bits value of image requirements), the index-data allocator, and the scratch
// buffer the texture loader decodes into.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/types.h"
#include "vulkan/heaps.h"
#include "vulkan/loader.h"
#include "vulkan/ring_allocator.h"

class VulkanRenderer;

// One texture image's memory; owned by the image's texture object.
struct TextureMemoryAllocation {
  u32 memoryTypeBits;
  ChunkedHeapAllocation allocation;
  u32 size;
};

class VkMemoryManager {
 public:
  explicit VkMemoryManager(VulkanRenderer* renderer);
  ~VkMemoryManager();

  // The first memory type, in the device's order, allowed by typeBits with every flag of
  // properties.
  bool FindMemoryType(u32 typeBits, u32 properties, u32& index) const;
  // Every such type in ascending order; none is an unrecoverable renderer error.
  std::vector<u32> ListMemoryTypes(u32 typeBits, u32 properties) const;
  bool IsCoherent(u32 typeIndex) const;
  // An exclusive buffer bound to memory of its own; false (nothing kept) on failure.
  bool CreateBuffer(u64 size, u32 usage, u32 properties, VkBuffer& buffer, VkDeviceMemory& memory,
                    u32* memoryType = nullptr);
  void DeleteBuffer(VkBuffer buffer, VkDeviceMemory memory);
  // Flushes [offset, offset + size) widened to the device's flush granularity.
  void FlushMappedRange(VkDeviceMemory memory, u64 offset, u64 size, u64 memorySize) const;
  // Called once per finished command buffer, in number order.
  void ReleaseFinished(u64 commandBufferNumber);

  // Binds the image to memory from the heap of its memory-type bits. When the heap is full,
  // unused textures are evicted 20 at a time; when none is left, "Ran out of VRAM for textures".
  TextureMemoryAllocation* AllocateImageMemory(VkImage image);
  void FreeImageMemory(TextureMemoryAllocation* record);
  // The heap lines of the renderer's debug overlay.
  void AppendHeapReport();
  std::vector<std::string> HeapReportLines() const;

  // The texture cache's unused textures and their deletion, for the eviction above.
  struct TextureEviction {
    std::function<std::vector<void*>()> collectUnused;
    std::function<void(void*)> deleteTexture;
  } textureEviction;

  // Tests stand in other memory properties here (for paths lavapipe does not have).
  VkPhysicalDeviceMemoryProperties memoryProperties{};

  std::unordered_map<u32, std::unique_ptr<VkTextureChunkedHeap>> textureHeaps;
  VulkanRenderer* renderer;
  VkRingAllocator stagingRing;
  VkIndexAllocator indexAllocator;
  VkRingAllocator vertexRing;
  std::vector<u8> scratchBuffer;
};
