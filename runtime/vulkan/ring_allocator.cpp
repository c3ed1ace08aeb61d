/*
 * Hands out pieces of persistently mapped buffers in ring order. An allocation notes where the
 * current command buffer began to write in that buffer; the oldest such note is the tail, and
 * writeOffset is the head. ReleaseFinished moves the tail on by dropping the notes of finished
 * command buffers. When no buffer has room, another is added, and a last buffer that stays unused
 * for long is removed again.
 */
#include "vulkan/ring_allocator.h"

#include <algorithm>

#include "vulkan/memory_manager.h"
#include "vulkan/vulkan_renderer.h"

u32 BufferKindUsage(u32 kind) {
  switch (kind) {
    case kBufferKindStaging: return VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    case kBufferKindIndex: return VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    default: return VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
  }
}

// Staging memory need not be coherent, which is why FlushAllocation exists; the other kinds ask
// for coherent memory outright.
u32 BufferKindMemoryProperties(u32 kind) {
  if (kind == kBufferKindStaging) return VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
  return VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
}

// useOffset is where the held range begins. It lies before start when padding was needed, so the
// padding is held too.
VkRingAllocation VkRingAllocator::Take(VkRingBuffer& b, u32 useOffset, u32 start, u32 size) {
  RecordUse(b, useOffset);
  b.writeOffset = start + size;
  b.idleRounds = 0;
  return {b.buffer, b.memory, b.mapped + start, start, size, b.index};
}

VkRingAllocation VkRingAllocator::Allocate(u32 size, u32 alignment) {
  if (alignment < 129) alignment = 128;
  // 0xFFFFFF80 is the largest size that can be rounded up to a multiple of 128 without overflowing
  // 32 bits.
  if (size > 0xFFFFFF80u)
    VulkanRenderer::UnrecoverableError(fmt::format("Ring buffer request of {} bytes is too large", size));
  size = (size + 127) & ~127u;
  for (;;) {
    for (VkRingBuffer& b : buffers) {
      const u32 head = b.writeOffset;
      // Head 384 with alignment 256 gives a pad of 128 and a start at 512.
      const u32 pad = (alignment - head % alignment) % alignment;
      const u64 end = u64(head) + pad + size;
      // With no use recorded the whole buffer is free, wherever the head stands, so writing
      // restarts at 0.
      if (b.starts.empty()) {
        if (size <= b.size) return Take(b, 0, 0, size);
        continue;
      }
      const u32 tail = b.starts.front().offset;
      if (tail < head) {
        // Back to the start once a quarter of the buffer lies free before the oldest use: the
        // ring then reuses the pages it has touched instead of walking through the whole
        // buffer, which on a host-memory device makes each of its pages resident in turn. The
        // quarter keeps room for a burst (a pack's textures uploaded again) after the wrap.
        if (tail >= b.size / 4 && size <= tail) return Take(b, 0, 0, size);
        if (end <= b.size) return Take(b, head, head + pad, size);
        if (size <= tail) return Take(b, 0, 0, size);
      } else if (u64(pad) + size <= tail - head) {
        return Take(b, head, head + pad, size);
      }
    }
    // The new buffer is empty and large enough, so the next round of the loop succeeds.
    AddBuffer(size);
  }
}

// One note per command buffer is enough: its later pieces follow the first one in ring order.
void VkRingAllocator::RecordUse(VkRingBuffer& b, u32 offset) {
  const u64 n = renderer->GetCurrentCommandBufferId();
  if (n == b.lastCommandBuffer) return;
  b.lastCommandBuffer = n;
  b.starts.push_back({n, offset});
}

void VkRingAllocator::AddBuffer(u32 neededSize) {
  // Rounds up to whole multiples: 1500 bytes with a minimum of 1024 give 2048. The sum is 64-bit
  // so that it cannot wrap.
  const u64 multiples = std::max<u64>(1, (u64(neededSize) + minimumBufferSize - 1) / minimumBufferSize);
  const u64 size = multiples * minimumBufferSize;
  if (size > 0xFFFFFF80u)
    VulkanRenderer::UnrecoverableError(fmt::format("Ring buffer request of {} bytes is too large", neededSize));
  VkRingBuffer b;
  u32 type = 0;
  if (!manager->CreateBuffer(size, BufferKindUsage(kind), BufferKindMemoryProperties(kind), b.buffer, b.memory, &type))
    VulkanRenderer::UnrecoverableError(fmt::format("Failed to create a ring buffer of {} bytes", size));
  void* p = nullptr;
  if (vkMapMemory(renderer->device, b.memory, 0, VK_WHOLE_SIZE, 0, &p) != VK_SUCCESS || !p) {
    manager->DeleteBuffer(b.buffer, b.memory);
    VulkanRenderer::UnrecoverableError(fmt::format("Failed to map a ring buffer of {} bytes", size));
  }
  b.mapped = static_cast<u8*>(p);
  b.size = static_cast<u32>(size);
  // Allocations find their buffer by this position, so buffers may be removed from the end only.
  b.index = static_cast<u32>(buffers.size());
  b.needsFlush = !manager->IsCoherent(type);
  buffers.push_back(std::move(b));
}

void VkRingAllocator::FlushAllocation(const VkRingAllocation& a) {
  const VkRingBuffer& b = buffers[a.bufferIndex];
  if (b.needsFlush) manager->FlushMappedRange(a.memory, a.offset, a.size, b.size);
}

void VkRingAllocator::ReleaseFinished(u64 n) {
  // For n = 10 the threshold is 9, which frees command buffers up to 8. Below 2 nothing is
  // subtracted, so 0 cannot wrap around.
  const u64 threshold = n >= 2 ? n - 1 : n;
  for (VkRingBuffer& b : buffers) {
    if (b.starts.empty()) {
      ++b.idleRounds;
      continue;
    }
    while (!b.starts.empty() && b.starts.front().commandBuffer < threshold) b.starts.pop_front();
    if (b.starts.empty()) ++b.idleRounds;
  }
  // At least one buffer stays, and one call removes at most one. Take resets idleRounds, so the
  // 1000 rounds must be consecutive ones without an allocation.
  if (buffers.size() >= 2 && buffers.back().idleRounds >= 1000) {
    VkRingBuffer& last = buffers.back();
    vkUnmapMemory(renderer->device, last.memory);
    manager->DeleteBuffer(last.buffer, last.memory);
    buffers.pop_back();
  }
}

void VkRingAllocator::GetStats(u32& bufferCount, u64& totalBytes, u64& freeBytes) const {
  bufferCount = static_cast<u32>(buffers.size());
  totalBytes = 0;
  freeBytes = 0;
  for (const VkRingBuffer& b : buffers) {
    totalBytes += b.size;
    // Size 1024, tail 256 and head 512 leave 768 free; tail 512 and head 128 leave 384. A full
    // ring, head equal to tail, gives 0.
    if (b.starts.empty()) freeBytes += b.size;
    else freeBytes += (u64(b.starts.front().offset) + b.size - b.writeOffset) % b.size;
  }
}

// Does not wait for the GPU: the caller must make sure that no command buffer still uses these
// buffers.
void VkRingAllocator::Destroy() {
  for (VkRingBuffer& b : buffers) {
    if (b.mapped) vkUnmapMemory(renderer->device, b.memory);
    manager->DeleteBuffer(b.buffer, b.memory);
  }
  buffers.clear();
}
