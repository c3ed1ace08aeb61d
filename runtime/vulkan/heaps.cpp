/*
 * Gets Vulkan memory for the chunked heaps and hands out index-data ranges from it. The heap base
 * calls AllocateNewChunk when it needs more room: the texture heap then searches the memory types
 * with shrinking sizes, while the buffer heap makes one mapped buffer per chunk. VkIndexAllocator
 * reserves ranges from a buffer heap and describes them in pooled records. A released range waits
 * under the id of the current command buffer until ReleaseFinished is told that this id is done,
 * and only then returns to the heap.
 */
#include "vulkan/heaps.h"

#include <algorithm>

#include "vulkan/memory_manager.h"
#include "vulkan/vulkan_renderer.h"

u32 TextureChunkSearch(u32 chunkIndex, u32 minimumSize, std::span<const u32> deviceLocal,
                       std::span<const u32> others, const std::function<bool(u32, u32)>& tryAllocate) {
  // Rounds up to a multiple of 32 KiB, so 0x9000 becomes 0x10000. The 64-bit sum cannot wrap for
  // sizes near the 32-bit limit.
  const u64 want = (u64(minimumSize) + 0x7FFF) & ~u64(0x7FFF);
  // Chunk 0 asks for at least 16 MiB and later chunks for at least 128 MiB, so a heap that stays
  // small takes little memory.
  u64 size = std::max<u64>(want, chunkIndex == 0 ? 0x1000000 : 0x8000000);
  if (size > 0xFFFF8000u) size = 0xFFFF8000u;  // chunk sizes are 32-bit
  // Each round tries all types at one size before the size is halved. With chunk 1 and a need of
  // 40 MiB the sizes are 128 and 64 MiB; 32 MiB would be too small, so the search ends. A need
  // above the 32-bit cap skips the loop and returns 0.
  for (int round = 0; round < 3 && size >= want; ++round) {
    for (u32 type : deviceLocal)
      if (tryAllocate(type, static_cast<u32>(size))) return static_cast<u32>(size);
    for (u32 type : others)
      if (tryAllocate(type, static_cast<u32>(size))) return static_cast<u32>(size);
    size /= 2;
    if (size < want) break;
    lib_bridge::log_formatted(
        0, "Failed to allocate texture memory chunk with size {}MB. Trying again with smaller allocation size",
        size >> 20);
  }
  lib_bridge::log_formatted(0, "Unable to allocate image memory chunk ({} heaps)", deviceLocal.size());
  return 0;
}

// An exhausted texture heap reports no chunk, so the caller's eviction can run.
u32 VkTextureChunkedHeap::AllocateNewChunk(u32 chunkIndex, u32 minimumSize) {
  // The slot is added before the search so that the callback can store the memory at chunkIndex.
  // This relies on chunkIndex being the vector's size before the push.
  chunkMemory.push_back(VK_NULL_HANDLE);
  const std::vector<u32> deviceLocal = manager->ListMemoryTypes(memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  std::vector<u32> others = manager->ListMemoryTypes(memoryTypeBits, 0);
  // Removes the types already in the first list, so that no type is tried twice at the same size.
  std::erase_if(others, [&](u32 t) { return std::find(deviceLocal.begin(), deviceLocal.end(), t) != deviceLocal.end(); });
  const VkDevice device = manager->renderer->device;
  return TextureChunkSearch(chunkIndex, minimumSize, deviceLocal, others, [&](u32 type, u32 size) {
    VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    info.allocationSize = size;
    info.memoryTypeIndex = type;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    // Returning false is not an error here; it sends the search on to the next type or to a
    // smaller size.
    if (vkAllocateMemory(device, &info, nullptr, &memory) != VK_SUCCESS) return false;
    chunkMemory[chunkIndex] = memory;
    return true;
  });
}

VkTextureChunkedHeap::~VkTextureChunkedHeap() {
  for (VkDeviceMemory memory : chunkMemory)
    if (memory) vkFreeMemory(manager->renderer->device, memory, nullptr);
}

// The chunk index is not used: the new chunk goes to the end of the vector, and Reserve later
// finds it there by the heap's chunk index. The order of chunks must therefore never change.
u32 VkBufferChunkedHeap::AllocateNewChunk(u32, u32 minimumSize) {
  const u64 size = std::max<u64>(minimumSize, minimumChunkSize);
  auto chunk = CreateChunkBuffer(kind, size, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  // Memory that is only host-visible is the second choice, because writes to it may need the flush
  // that needsFlush asks for.
  if (!chunk) chunk = CreateChunkBuffer(kind, size, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
  if (!chunk) VulkanRenderer::UnrecoverableError("Failed to allocate buffer memory for VkBufferChunkedHeap");
  chunks.push_back(std::move(chunk));
  return static_cast<u32>(size);
}

// Returns null with nothing left allocated if the buffer or its mapping fails, so the caller can
// try other properties.
std::unique_ptr<VkBufferChunk> VkBufferChunkedHeap::CreateChunkBuffer(u32 chunkKind, u64 size, u32 properties) {
  auto chunk = std::make_unique<VkBufferChunk>();
  u32 type = 0;
  if (!manager->CreateBuffer(size, BufferKindUsage(chunkKind), properties, chunk->buffer, chunk->memory, &type))
    return nullptr;
  chunk->size = size;
  if (properties & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) {
    void* p = nullptr;
    if (vkMapMemory(manager->renderer->device, chunk->memory, 0, size, 0, &p) != VK_SUCCESS || !p) {
      manager->DeleteBuffer(chunk->buffer, chunk->memory);
      return nullptr;
    }
    chunk->mapped = static_cast<u8*>(p);
    // The flags of the type actually chosen decide, not only those that were asked for.
    chunk->needsFlush = !manager->IsCoherent(type);
  }
  return chunk;
}

// Clearing the list makes a second call harmless, which matters because the destructor calls this
// again after an explicit Destroy.
void VkBufferChunkedHeap::Destroy() {
  for (auto& chunk : chunks) {
    if (!chunk) continue;
    if (chunk->mapped) vkUnmapMemory(manager->renderer->device, chunk->memory);
    manager->DeleteBuffer(chunk->buffer, chunk->memory);
  }
  chunks.clear();
}

VkBufferChunkedHeap::~VkBufferChunkedHeap() { Destroy(); }

VkIndexAllocator::VkIndexAllocator(VkMemoryManager* manager)
    : manager(manager), heap(manager, kBufferKindIndex, 0x400000) {
  pendingRelease.max_load_factor(1.0f);
  pendingRelease.reserve(8);
}

VkIndexAllocator::~VkIndexAllocator() = default;

// Returns a record whose address stays valid while the allocator lives, since records sit in
// blocks of 32 that are never moved. Running out of buffer memory is raised as an unrecoverable
// error.
VkIndexAllocation* VkIndexAllocator::Reserve(u32 size, u32 alignment) {
  const ChunkedHeapAllocation a = heap.Alloc(size, alignment);
  if (a.failed()) VulkanRenderer::UnrecoverableError("Failed to allocate buffer memory for VkBufferChunkedHeap");
  // Keeps the heap's own description of the range, which Release needs to give it back later.
  live.push_back(a);
  if (recordPool.empty()) {
    auto block = std::make_unique<VkIndexAllocation[]>(32);
    // Pushed from last to first, so that popping from the back hands out element 0 first.
    for (int i = 31; i >= 0; --i) recordPool.push_back(&block[i]);
    recordBlocks.push_back(std::move(block));
  }
  VkIndexAllocation* record = recordPool.back();
  recordPool.pop_back();
  const VkBufferChunk& chunk = *heap.chunks[a.chunkIndex];
  *record = {chunk.buffer, chunk.memory, chunk.mapped + a.offset, a.offset, size, a.chunkIndex};
  return record;
}

// The GPU may still read the range, so it is parked under the current command buffer id and not
// freed here. The record itself is reused at once, so the caller must drop its pointer.
void VkIndexAllocator::Release(VkIndexAllocation* record) {
  const u64 n = manager->renderer->GetCurrentCommandBufferId();
  const auto it = std::find_if(live.begin(), live.end(), [&](const ChunkedHeapAllocation& a) {
    return a.chunkIndex == record->chunkIndex && a.offset == record->offset;
  });
  if (it != live.end()) {
    pendingRelease[n].push_back(*it);
    live.erase(it);
  }
  recordPool.push_back(record);
}

// Does nothing for chunks in coherent memory, where the CPU's writes need no flush.
void VkIndexAllocator::Flush(const VkIndexAllocation* record) {
  const VkBufferChunk& chunk = *heap.chunks[record->chunkIndex];
  if (chunk.needsFlush) manager->FlushMappedRange(chunk.memory, record->offset, record->size, chunk.size);
}

// Frees all ranges whose id is at most n: with ids 5, 6 and 7 waiting and n = 6, those of 5 and 6
// go back. The map is unordered, so every entry has to be looked at.
void VkIndexAllocator::ReleaseFinished(u64 n) {
  for (auto it = pendingRelease.begin(); it != pendingRelease.end();) {
    if (it->first <= n) {
      for (const auto& a : it->second) heap.Free(a);
      it = pendingRelease.erase(it);
    } else {
      ++it;
    }
  }
}

// Ranges still waiting in pendingRelease have not gone back to the heap, so they do not count as
// free.
void VkIndexAllocator::GetStats(u32& chunkCount, u64& totalBytes, u64& freeBytes) const {
  chunkCount = heap.chunkCount();
  totalBytes = heap.totalBytes;
  freeBytes = u64(heap.totalBytes) - heap.allocatedBytes;
}
