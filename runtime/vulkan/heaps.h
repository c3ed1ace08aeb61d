// The chunked heap's two Vulkan backends (device memory for images of one memory-type-bits
// value; host-visible buffers of one buffer kind) and the index-data allocator on top of a
// buffer heap, whose given-back ranges wait for their command buffer to finish.
#pragma once
#include <functional>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "base/types.h"
#include "vulkan/chunked_heap.h"
#include "vulkan/loader.h"

class VkMemoryManager;

// The size of texture chunk number chunkIndex, trying deviceLocal then others in order for
// at most three halving rounds; 0 (after the log lines) when every attempt failed.
u32 TextureChunkSearch(u32 chunkIndex, u32 minimumSize, std::span<const u32> deviceLocal,
                       std::span<const u32> others, const std::function<bool(u32 type, u32 size)>& tryAllocate);

class VkTextureChunkedHeap final : public ChunkedHeap<32> {
 public:
  VkTextureChunkedHeap(VkMemoryManager* manager, u32 memoryTypeBits)
      : memoryTypeBits(memoryTypeBits), manager(manager) {}
  ~VkTextureChunkedHeap();
  u32 AllocateNewChunk(u32 chunkIndex, u32 minimumSize) override;

  u32 memoryTypeBits;
  VkMemoryManager* manager;
  std::vector<VkDeviceMemory> chunkMemory;
};

struct VkBufferChunk {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  u8* mapped = nullptr;
  bool needsFlush = false;
  u64 size = 0;
};

class VkBufferChunkedHeap final : public ChunkedHeap<32> {
 public:
  VkBufferChunkedHeap(VkMemoryManager* manager, u32 kind, u64 minimumChunkSize)
      : kind(kind), minimumChunkSize(minimumChunkSize), manager(manager) {}
  ~VkBufferChunkedHeap();
  u32 AllocateNewChunk(u32 chunkIndex, u32 minimumSize) override;
  std::unique_ptr<VkBufferChunk> CreateChunkBuffer(u32 kind, u64 size, u32 properties);
  void Destroy();

  u32 kind;
  std::vector<std::unique_ptr<VkBufferChunk>> chunks;
  u64 minimumChunkSize;

 private:
  VkMemoryManager* manager;
};

// The GPU core's IndexAllocation carries a pointer to one of these as its renderer object.
struct VkIndexAllocation {
  VkBuffer buffer;
  VkDeviceMemory memory;
  u8* mapped;
  u32 offset;
  u32 size;
  u32 chunkIndex;
};

class VkIndexAllocator {
 public:
  explicit VkIndexAllocator(VkMemoryManager* manager);
  ~VkIndexAllocator();
  VkIndexAllocation* Reserve(u32 size, u32 alignment);
  // Freed once the command buffer being recorded now has finished.
  void Release(VkIndexAllocation* record);
  void Flush(const VkIndexAllocation* record);
  void ReleaseFinished(u64 n);
  void GetStats(u32& chunkCount, u64& totalBytes, u64& freeBytes) const;
  void Destroy() { heap.Destroy(); }

  VkMemoryManager* manager;
  VkBufferChunkedHeap heap;
  std::vector<ChunkedHeapAllocation> live;
  std::unordered_map<u64, std::vector<ChunkedHeapAllocation>> pendingRelease;

 private:
  std::vector<VkIndexAllocation*> recordPool;
  std::vector<std::unique_ptr<VkIndexAllocation[]>> recordBlocks;
};
