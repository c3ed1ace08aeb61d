// The buffer behind the buffer cache: its creation, uploads through the staging ring, copies
// inside it and from the stream-out ring, and the per-draw binding state the draw path reads.
// Offsets and sizes come from the guest's buffers: a range outside a buffer is refused with a
// log line, never recorded.
#include <cstring>

#include "host/lib_support.h"
#include "vulkan/memory_manager.h"
#include "vulkan/vulkan_renderer.h"

namespace {
// The ways a draw reads the cache buffer. Barriers here use it as the side to wait for before a
// copy overwrites bytes that earlier draws still need.
constexpr VkAccessFlags kShaderReads =
    VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_UNIFORM_READ_BIT | VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT;
// The transfer stage is included so that a barrier starting from these stages also waits for
// copies recorded earlier, not just for draws.
constexpr VkPipelineStageFlags kUseStages = VK_PIPELINE_STAGE_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT |
                                            VK_PIPELINE_STAGE_GEOMETRY_SHADER_BIT |
                                            VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;

// Makes what earlier copies wrote visible to whatever follows in the queue. Its source is the
// transfer stage alone, so a wait for draws or for host writes needs a barrier of its own, as
// UploadToCacheBuffer records.
void global_transfer_barrier(VkCommandBuffer cmd) {
  VkMemoryBarrier b{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  b.srcAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT |
                    VK_ACCESS_TRANSFER_WRITE_BIT;
  b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &b, 0, nullptr,
                       0, nullptr);
}

VkBufferMemoryBarrier buffer_barrier(VkBuffer buffer, u64 offset, u64 size, VkAccessFlags from, VkAccessFlags to) {
  VkBufferMemoryBarrier b{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
  b.srcAccessMask = from;
  b.dstAccessMask = to;
  // Ignored on both sides: the buffer stays with its queue family, and the barrier only orders
  // accesses.
  b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.buffer = buffer;
  b.offset = offset;
  b.size = size;
  return b;
}

// Subtracts instead of adding, so no sum can wrap, and tests the offset first, so the subtraction
// can't wrap either. With a limit of 0x100 and an offset of 0xC0, size 0x40 passes and 0x41 fails.
// An empty range is refused too, as Vulkan doesn't allow a copy of zero bytes.
bool range_inside(u64 offset, u64 size, u64 limit) { return size != 0 && offset <= limit && size <= limit - offset; }
}  // namespace

bool VulkanRenderer::CreateCacheBuffer(u32 size) {
  cacheBufferBase = 0x10000000;
  if (cacheBuffer.buffer) {
    // The buffer cache made its heap again: recorded work may still read the old buffer.
    WaitCommandBufferFinished(GetCurrentCommandBufferId());
    // The wait has submitted the open command buffer as well, because its id was the current one,
    // so no unfinished command still names the buffer deleted here.
    memoryManager->DeleteBuffer(cacheBuffer.buffer, cacheBuffer.memory);
    cacheBuffer = {};
  }
  constexpr u32 kUsage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                         VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
  // The sum is made in 64 bits, so a size near the 32-bit limit doesn't wrap.
  if (!memoryManager->CreateBuffer(u64(size) + kCacheBufferSlack, kUsage, 0, cacheBuffer.buffer, cacheBuffer.memory))
    return false;
  // The slack is left out of the recorded size, so the range checks below refuse an upload or copy
  // that would reach into it.
  cacheBuffer.size = size;
  // Forgets the offsets bound from the old buffer; otherwise a slot asking for the same offset
  // would be skipped and stay on the deleted buffer. 0xFFFFFFFF can't match a real request:
  // BindVertexBuffers refuses offsets at or past the 32-bit size.
  boundVertexBufferOffsets.fill(0xFFFFFFFF);
  return true;
}

// The bytes are copied into the staging ring before this returns, so the caller may change or free
// its data at once. The copy into the cache buffer takes effect at its place among the recorded
// commands.
void VulkanRenderer::UploadToCacheBuffer(const void* data, u32 offset, u32 size) {
  // Vulkan doesn't allow buffer copies inside a render pass, so the running one ends first, even
  // when the upload is then refused.
  EndActiveRenderPass();
  if (!cacheBuffer.buffer || !data || !range_inside(offset, size, cacheBuffer.size)) {
    lib_bridge::log_formatted(0, "Cache buffer upload of {} bytes at 0x{:x} refused", size, offset);
    return;
  }
  VkRingAllocation staging = memoryManager->stagingRing.Allocate(size, 256);
  std::memcpy(staging.mapped, data, size);
  // Staging memory that isn't host coherent needs its writes flushed before the device reads them.
  memoryManager->stagingRing.FlushAllocation(staging);
  const VkCommandBuffer cmd = currentCommandBuffer;
  // The first barrier shows the host's write to the copy. The second holds the copy back until
  // earlier draws have read the old bytes in this range.
  const VkBufferMemoryBarrier barriers[2] = {
      buffer_barrier(staging.buffer, staging.offset, size,
                     VK_ACCESS_HOST_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT,
                     VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT),
      buffer_barrier(cacheBuffer.buffer, offset, size, kShaderReads, VK_ACCESS_TRANSFER_WRITE_BIT)};
  vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_HOST_BIT | kUseStages, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 2,
                       barriers, 0, nullptr);
  const VkBufferCopy region{staging.offset, offset, size};
  vkCmdCopyBuffer(cmd, staging.buffer, cacheBuffer.buffer, 1, &region);
  global_transfer_barrier(cmd);
}

void VulkanRenderer::CopyWithinCacheBuffer(u32 srcOffset, u32 dstOffset, u32 size) {
  EndActiveRenderPass();
  // The last test refuses overlapping ranges, which vkCmdCopyBuffer doesn't allow. From 0x100 to
  // 0x140, 0x40 bytes only touch and pass, while 0x80 bytes overlap and are refused. The u64 casts
  // keep the sums from wrapping.
  if (!cacheBuffer.buffer || !range_inside(srcOffset, size, cacheBuffer.size) ||
      !range_inside(dstOffset, size, cacheBuffer.size) ||
      (srcOffset < u64(dstOffset) + size && dstOffset < u64(srcOffset) + size)) {
    lib_bridge::log_formatted(0, "Cache buffer copy of {} bytes from 0x{:x} to 0x{:x} refused", size, srcOffset,
                              dstOffset);
    return;
  }
  const VkCommandBuffer cmd = currentCommandBuffer;
  // The source may have been filled by an upload or copy just before, so those writes have to be
  // visible first.
  global_transfer_barrier(cmd);
  const VkBufferCopy region{srcOffset, dstOffset, size};
  vkCmdCopyBuffer(cmd, cacheBuffer.buffer, cacheBuffer.buffer, 1, &region);
  global_transfer_barrier(cmd);
}

void VulkanRenderer::CopyStreamOutToCacheBuffer(u32 srcOffset, u32 dstOffset, u32 size) {
  EndActiveRenderPass();
  // The source is checked against the ring and the destination against the cache buffer: the two
  // offsets count from different buffers.
  if (!cacheBuffer.buffer || !range_inside(srcOffset, size, kStreamoutRingSize) ||
      !range_inside(dstOffset, size, cacheBuffer.size)) {
    lib_bridge::log_formatted(0, "Stream-out copy of {} bytes from 0x{:x} to 0x{:x} refused", size, srcOffset,
                              dstOffset);
    return;
  }
  const VkCommandBuffer cmd = currentCommandBuffer;
  // The first barrier makes the shaders' stream-out writes readable by the copy; the second
  // protects the destination from earlier readers and copies.
  const VkBufferMemoryBarrier barriers[2] = {
      buffer_barrier(streamoutRingBuffer.buffer, srcOffset, size, VK_ACCESS_SHADER_WRITE_BIT,
                     VK_ACCESS_TRANSFER_READ_BIT),
      buffer_barrier(cacheBuffer.buffer, dstOffset, size,
                     VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT | kShaderReads,
                     VK_ACCESS_TRANSFER_WRITE_BIT)};
  vkCmdPipelineBarrier(cmd, kUseStages, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 2, barriers, 0, nullptr);
  global_transfer_barrier(cmd);
  const VkBufferCopy region{srcOffset, dstOffset, size};
  vkCmdCopyBuffer(cmd, streamoutRingBuffer.buffer, cacheBuffer.buffer, 1, &region);
  global_transfer_barrier(cmd);
}

// Records a bind only for slots whose offset changed. A refused entry leaves its slot as it was,
// and the remaining entries are still handled.
void VulkanRenderer::BindVertexBuffers(std::span<const LatteVertexBufferBinding> entries) {
  for (const LatteVertexBufferBinding& e : entries) {
    if (e.slot >= boundVertexBufferOffsets.size() || !cacheBuffer.buffer || e.offset >= cacheBuffer.size) {
      lib_bridge::log_formatted(0, "Vertex buffer {} at 0x{:x} refused", e.slot, e.offset);
      continue;
    }
    // Valid only within one command buffer and one cache buffer: ResetBindingCaches and
    // CreateCacheBuffer both clear the remembered offsets.
    if (boundVertexBufferOffsets[e.slot] == e.offset) continue;
    boundVertexBufferOffsets[e.slot] = e.offset;
    const VkDeviceSize offset = e.offset;
    vkCmdBindVertexBuffers(currentCommandBuffer, e.slot, 1, &cacheBuffer.buffer, &offset);
  }
}

void VulkanRenderer::SetUniformBuffer(u32 stage, u32 index, u32 offset) {
  if (stage > 2) return;
  if (index >= 16 || (cacheBuffer.buffer && offset > cacheBuffer.size)) {
    lib_bridge::log_formatted(0, "Uniform buffer {} of stage {} at 0x{:x} refused", index, stage, offset);
    return;
  }
  // Only remembered here. The descriptor sets name the cache buffer from offset 0 with dynamic
  // descriptors, so a new offset doesn't call for a new set.
  uniformBufferOffsets[stage][index] = offset;
}

void VulkanRenderer::SetStreamoutBuffer(u32 index, u32 ringOffset, u32, u32) {
  if (index >= streamoutBuffers.size()) {
    lib_bridge::log_formatted(0, "Stream-out buffer {} does not exist", index);
    return;
  }
  streamoutBuffers[index] = {true, ringOffset};
}

void VulkanRenderer::BeginStreamout() {}

void VulkanRenderer::ResetStreamoutBuffers() {
  // Only the flag is cleared; the ring offset stays until SetStreamoutBuffer replaces it.
  for (StreamoutBuffer& b : streamoutBuffers) b.enabled = false;
}
