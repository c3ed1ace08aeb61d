// Host-visible ring buffers whose space comes back only once the command buffers that wrote
// into it have finished: the staging ring (uploads) and the vertex ring.
#pragma once
#include <deque>
#include <vector>

#include "base/types.h"
#include "vulkan/loader.h"

class VulkanRenderer;
class VkMemoryManager;

// Buffer kinds shared by the rings and the buffer heaps.
enum : u32 { kBufferKindStaging = 0, kBufferKindIndex = 1, kBufferKindVertex = 2 };
u32 BufferKindUsage(u32 kind);
u32 BufferKindMemoryProperties(u32 kind);

struct VkRingBuffer {
  struct Start {
    u64 commandBuffer;
    u32 offset;
  };
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  u8* mapped = nullptr;
  u32 size = 0;
  u32 writeOffset = 0;
  std::deque<Start> starts;
  u64 lastCommandBuffer = ~0ull;
  u32 index = 0;
  u32 idleRounds = 0;
  bool needsFlush = false;
};

struct VkRingAllocation {
  VkBuffer buffer;
  VkDeviceMemory memory;
  u8* mapped;
  u32 offset;
  u32 size;
  u32 bufferIndex;
};

class VkRingAllocator {
 public:
  VkRingAllocator(VulkanRenderer* renderer, VkMemoryManager* manager, u32 kind, u32 minimumBufferSize)
      : renderer(renderer), manager(manager), kind(kind), minimumBufferSize(minimumBufferSize) {}
  VkRingAllocator(const VkRingAllocator&) = delete;

  VkRingAllocation Allocate(u32 size, u32 alignment);
  // Makes the written bytes visible to the GPU; nothing for coherent memory.
  void FlushAllocation(const VkRingAllocation& allocation);
  // n has just finished; ranges of n - 1 and n stay held until later rounds.
  void ReleaseFinished(u64 n);
  void GetStats(u32& bufferCount, u64& totalBytes, u64& freeBytes) const;
  void Destroy();

  std::vector<VkRingBuffer> buffers;

 private:
  void RecordUse(VkRingBuffer& b, u32 offset);
  void AddBuffer(u32 neededSize);
  VkRingAllocation Take(VkRingBuffer& b, u32 useOffset, u32 start, u32 size);

  VulkanRenderer* renderer;
  VkMemoryManager* manager;
  u32 kind;
  u32 minimumBufferSize;
};
