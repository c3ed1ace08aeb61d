/*
 * Copies one slice and mip of a texture into a reserved range of the readback buffer and lets the
 * host read it once the GPU is done. The constructor works out the size, the renderer assigns
 * buffer and offset, and StartTransfer records the copy and remembers the command buffer's id.
 * IsFinished and ForceFinish ask about that id, and GetData is meant to follow only when the
 * command buffer has finished. StartTransfer drops the view, so it runs once per job and CopyBytes
 * gives 0 afterwards.
 */
#include "vulkan/texture_readback.h"

#include <algorithm>

#include "host/lib_support.h"
#include "vulkan/textures.h"
#include "vulkan/vkr_objects.h"
#include "vulkan/vulkan_renderer.h"

namespace {
// Bytes per texel of an image's aspect as a copy writes them into a buffer.
u32 copied_texel_bytes(VkFormat format, u32 aspect) {
  // A result of 0 means the format is not listed, and CopyBytes then derives the texel size from
  // rowBytes.
  switch (format) {
    case VK_FORMAT_D16_UNORM: return 2;
    case VK_FORMAT_D24_UNORM_S8_UINT:
    case VK_FORMAT_D32_SFLOAT:
    case VK_FORMAT_D32_SFLOAT_S8_UINT: return (aspect & VK_IMAGE_ASPECT_DEPTH_BIT) ? 4 : 1;
    default: return 0;
  }
}
}  // namespace

LatteTextureReadbackInfoVk::LatteTextureReadbackInfoVk(VkDevice device_, LatteTextureView* v)
    : LatteTextureReadbackInfo(v), device(device_) {
  imageSize = ComputeSize(v);
  // The row size is derived from the total: 8192 bytes at a mip height of 32 give 256 bytes a row.
  // Small mips count as one row, which also avoids a division by zero.
  rowBytes = imageSize / std::max(height >> mip, 1u);
}

LatteTextureReadbackInfoVk::~LatteTextureReadbackInfoVk() {
  // Only a placed job has an entry in the renderer's list; jobs that CreateTextureReadback rejects
  // are deleted before they get one.
  if (placed)
    if (VulkanRenderer* r = VulkanRenderer::Current()) r->ForgetReadbackPlacement(this);
}

namespace {
u32 copy_aspect(u32 imageAspect) {
  // One aspect per region: a depth-and-stencil image gives its depth.
  return (imageAspect & VK_IMAGE_ASPECT_DEPTH_BIT) ? u32{VK_IMAGE_ASPECT_DEPTH_BIT} : imageAspect;
}
}  // namespace

// May differ from imageSize, which follows the guest format, while this follows the Vulkan image.
// For a 64x32 mip of D32_SFLOAT_S8_UINT only depth is copied: 4 * 64 * 32 = 8192 bytes.
u64 LatteTextureReadbackInfoVk::CopyBytes() const {
  if (!view) return 0;
  const auto* t = static_cast<const LatteTextureVk*>(view->baseTexture);
  const u32 w = std::max(width >> mip, 1u), h = std::max(height >> mip, 1u);
  u32 texelBytes = copied_texel_bytes(t->imageObject->format, copy_aspect(t->imageObject->aspect));
  if (texelBytes == 0) texelBytes = rowBytes / std::max(w, 1u);
  return u64(texelBytes) * w * h;
}

// The 0 for an unsupported format travels through imageSize to CreateTextureReadback, which then
// deletes the job and returns null.
u32 LatteTextureReadbackInfoVk::ComputeSize(LatteTextureView* view) {
  const auto* t = static_cast<const LatteTextureVk*>(view->baseTexture);
  if (t->formatUnsupported || LatteTexture_IsCompressedFormat(t->format)) {
    lib_bridge::log_formatted(0, "Vulkan does not support readback of texture format 0x{:x}", t->format);
    return 0;
  }
  return LatteTextureView_GetImageSize(view, LatteTextureView_GetRowPitch(view, 1));
}

void LatteTextureReadbackInfoVk::StartTransfer() {
  lib_assert(view != nullptr);
  auto* t = static_cast<LatteTextureVk*>(view->baseTexture);
  VulkanRenderer* r = t->renderer;
  r->markUsedByCurrentCommandBuffer(t->imageObject);
  // Copies are not allowed inside a render pass, so it is closed before anything is recorded.
  r->EndActiveRenderPass();
  const VkCommandBuffer cmd = r->GetCurrentCommandBuffer();
  const u32 w = std::max(width >> mip, 1u), h = std::max(height >> mip, 1u);
  const u32 imageAspect = t->imageObject->aspect;
  const u32 copyAspect = copy_aspect(imageAspect);
  const bool volume = t->imageType == VK_IMAGE_TYPE_3D;
  // The depth of a volume halves with each mip, while array layers keep their number: 8 slices at
  // mip 2 leave 2 for a volume and 8 for an array.
  const u32 layers = volume ? std::max(t->sliceCount >> mip, 1u) : t->sliceCount;
  const u64 bytes = CopyBytes();
  // The larger of the two sizes must fit, because the copy writes CopyBytes while GetData covers
  // imageSize.
  if (!buffer || mip >= t->mipCount || slice >= layers ||
      u64(bufferOffset) + std::max<u64>(bytes, imageSize) > VulkanRenderer::kReadbackBufferSize) {
    lib_bridge::log_formatted(0, "Readback of texture 0x{:08x} skipped: range outside the image or buffer", physAddress);
  } else {
    VkBufferImageCopy region{};
    region.bufferOffset = bufferOffset;
    region.bufferRowLength = w;
    region.bufferImageHeight = h;
    // A slice of a volume is selected by its z offset with layer 0, a slice of an array by its
    // layer.
    region.imageSubresource = {copyAspect, mip, volume ? 0 : slice, 1};
    region.imageOffset = {0, 0, volume ? static_cast<s32>(slice) : 0};
    region.imageExtent = {w, h, 1};

    u32& layout = t->Layout(volume ? 0 : slice, mip);
    VkImageMemoryBarrier toSource{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    toSource.srcAccessMask = 0x1D00;
    toSource.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    toSource.oldLayout = static_cast<VkImageLayout>(layout);
    toSource.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    toSource.srcQueueFamilyIndex = toSource.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toSource.image = t->imageObject->image;
    // The barrier names all aspects of the image although the copy reads one, since depth and
    // stencil of a combined image change layout together.
    toSource.subresourceRange = {imageAspect, mip, 1, volume ? 0 : slice, 1};
    vkCmdPipelineBarrier(cmd, 0x1700, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &toSource);
    layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;

    VkMemoryBarrier global{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    global.srcAccessMask = 0x19800;
    global.dstAccessMask = 0x18000;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &global, 0,
                         nullptr, 0, nullptr);
    vkCmdCopyImageToBuffer(cmd, t->imageObject->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &region);
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &global, 0,
                         nullptr, 0, nullptr);

    VkImageMemoryBarrier back = toSource;
    back.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    back.dstAccessMask = 0x1D00;
    back.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    // The image returns to its resting layout, and the tracked value is updated with it; the next
    // barrier takes its old layout from there.
    back.newLayout = static_cast<VkImageLayout>(t->attachmentLayout);
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, 0x1700, 0, 0, nullptr, 0, nullptr, 1, &back);
    layout = t->attachmentLayout;

    // Makes the copied bytes available to host reads. A finished command buffer alone does not
    // guarantee that.
    VkBufferMemoryBarrier toHost{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
    toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    toHost.srcQueueFamilyIndex = toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toHost.buffer = buffer;
    toHost.offset = bufferOffset;
    toHost.size = std::max<u64>(imageSize, 1);
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &toHost,
                         0, nullptr);
  }
  // Also reached when the copy was skipped, so the job still finishes in the usual way. The id is
  // read before the early submit is requested, while the copy's command buffer is the current one.
  commandBuffer = r->GetCurrentCommandBufferId();
  view = nullptr;
  r->RequestEarlySubmit();
  r->MarkReadbackPending();
}

bool LatteTextureReadbackInfoVk::IsFinished() { return VulkanRenderer::Current()->HasCommandBufferFinished(commandBuffer); }

void LatteTextureReadbackInfoVk::ForceFinish() { VulkanRenderer::Current()->WaitCommandBufferFinished(commandBuffer); }

u8* LatteTextureReadbackInfoVk::GetData() {
  // Host-cached memory that is not coherent must be invalidated before the host reads it.
  VulkanRenderer* r = VulkanRenderer::Current();
  if (buffer && buffer == r->readbackBuffer.buffer) {
    const u64 atom = std::max<u64>(r->features.nonCoherentAtomSize, 1);
    VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE};
    range.memory = r->readbackBuffer.memory;
    // Vulkan wants ranges in whole atoms, so the start is rounded down and the end up. With an
    // atom of 64, offset 256 and size 100 the end 356 becomes 384 and the range is 128 bytes. An
    // end beyond the buffer is replaced by VK_WHOLE_SIZE.
    range.offset = bufferOffset / atom * atom;
    const u64 end = (u64(bufferOffset) + imageSize + atom - 1) / atom * atom;
    range.size = end > VulkanRenderer::kReadbackBufferSize ? VK_WHOLE_SIZE : end - range.offset;
    if (range.size != 0) vkInvalidateMappedMemoryRanges(device, 1, &range);
  }
  return bufferBase + bufferOffset;
}
