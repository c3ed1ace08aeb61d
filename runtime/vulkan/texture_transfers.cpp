// Texture clears, uploads and copies recorded into the current command buffer, the null
// textures that stand in for unbound units, the texture-unit table and the placement of
// readback jobs in the readback buffer. Mips, slices and rectangles come from guest surfaces:
// one outside its texture is refused with a log line, never recorded.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/lib_support.h"
#include "latte/readback.h"
#include "vulkan/cached_fbo.h"
#include "vulkan/memory_manager.h"
#include "vulkan/plain_objects.h"
#include "vulkan/texture_readback.h"
#include "vulkan/textures.h"
#include "vulkan/vkr_objects.h"
#include "vulkan/vulkan_renderer.h"

namespace {
// Paired with kFullAccess for the side of a barrier where the earlier or later use of a texture is
// not known: shaders, attachments or transfers. A stage added here needs its access bits there,
// and the reverse.
constexpr VkPipelineStageFlags kFullStages =
    VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_GEOMETRY_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
    VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT |
    VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
constexpr VkAccessFlags kFullAccess =
    VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
    VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT |
    VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
constexpr VkAccessFlags kTransferAccess = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;

// Records only; the caller has to keep the tracked layout in step. The ignored queue families mean
// that no ownership transfer takes place.
void image_barrier(VkCommandBuffer cmd, VkImage image, const VkImageSubresourceRange& range, VkImageLayout from,
                   VkImageLayout to, VkPipelineStageFlags srcStages, VkPipelineStageFlags dstStages,
                   VkAccessFlags srcAccess, VkAccessFlags dstAccess) {
  VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  b.srcAccessMask = srcAccess;
  b.dstAccessMask = dstAccess;
  b.oldLayout = from;
  b.newLayout = to;
  b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = image;
  b.subresourceRange = range;
  vkCmdPipelineBarrier(cmd, srcStages, dstStages, 0, 0, nullptr, 0, nullptr, 1, &b);
}

LatteTextureVk* vk_texture(LatteTexture* t) { return static_cast<LatteTextureVk*>(t); }

// A volume has a single array layer, so barriers and clears address it as layer 0 and copies pick
// a slice by z offset.
bool is_volume(const LatteTextureVk* t) { return t->imageType == VK_IMAGE_TYPE_3D; }

// Moves the covered layers of one mip to `to`, one barrier per tracked layout, and tracks it.
void transition_layers(VkCommandBuffer cmd, LatteTextureVk* t, u32 mip, u32 firstSlice, u32 count, VkImageLayout to,
                       VkPipelineStageFlags srcStages, VkPipelineStageFlags dstStages, VkAccessFlags srcAccess,
                       VkAccessFlags dstAccess) {
  const u32 aspect = t->imageObject->aspect;
  // All depth slices of a mip share one layout, so one barrier covers them and firstSlice and
  // count play no part.
  if (is_volume(t)) {
    u32& layout = t->Layout(0, mip);
    image_barrier(cmd, t->imageObject->image, {aspect, mip, 1, 0, 1}, static_cast<VkImageLayout>(layout), to,
                  srcStages, dstStages, srcAccess, dstAccess);
    layout = to;
    return;
  }
  // Slices can rest in different layouts and a barrier must name the right old one, hence one
  // barrier per slice.
  for (u32 s = firstSlice; s < firstSlice + count; ++s) {
    u32& layout = t->Layout(s, mip);
    image_barrier(cmd, t->imageObject->image, {aspect, mip, 1, s, 1}, static_cast<VkImageLayout>(layout), to,
                  srcStages, dstStages, srcAccess, dstAccess);
    layout = to;
  }
}

// Whether a rectangle lies inside one mip; block images also need whole blocks, or the edge.
bool rectangle_fits(const LatteTextureVk* t, u32 mip, s32 x, s32 y, u32 w, u32 h) {
  if (x < 0 || y < 0 || w == 0 || h == 0) return false;
  // Summed in 64 bits: x = 1 with w = 0xFFFFFFFF would wrap to 0 in 32 bits and pass the test
  // below.
  const u64 endX = u64(x) + w, endY = u64(y) + h;
  const u32 mw = t->MipWidth(mip), mh = t->MipHeight(mip);
  if (endX > mw || endY > mh) return false;
  if (!t->IsBlockCompressed()) return true;
  // Partial blocks are accepted only at the mip's edge. In a mip 10 texels wide, x = 8 with w = 2
  // ends at the edge and passes, while w = 1 ends at 9 and fails.
  return x % 4 == 0 && y % 4 == 0 && (endX % 4 == 0 || endX == mw) && (endY % 4 == 0 || endY == mh);
}

// Bytes a tightly packed upload of w x h texels of one aspect reads.
u64 packed_bytes(VkFormat format, u32 aspect, u32 w, u32 h) {
  switch (format) {
    case VK_FORMAT_D16_UNORM: return u64(w) * h * 2;
    case VK_FORMAT_D32_SFLOAT:
    case VK_FORMAT_D24_UNORM_S8_UINT:
    // Depth and stencil of a combined format are separate planes in a copy: 64x32 texels take 8192
    // bytes for depth and 2048 for stencil.
    case VK_FORMAT_D32_SFLOAT_S8_UINT: return u64(w) * h * (aspect == VK_IMAGE_ASPECT_STENCIL_BIT ? 1 : 4);
    default: break;
  }
  const u32 b = LatteTextureVk_BlockBytes(format);
  const bool blocks = format >= VK_FORMAT_BC1_RGB_UNORM_BLOCK && format <= VK_FORMAT_BC7_SRGB_BLOCK;
  // Partial blocks count as whole ones: 10x10 texels are 3x3 blocks, which makes 72 bytes with
  // 8-byte blocks.
  if (blocks) return u64((w + 3) / 4) * ((h + 3) / 4) * b;
  return u64(w) * h * b;
}
}  // namespace

// Transfers, clears and image barriers in this code call this first, because Vulkan does not allow
// them inside a render pass. The end command must match the way the pass was begun, so
// dynamicRenderingActive is looked at before renderPassFbo. Both are reset, and a repeated call
// records neither end command.
void VulkanRenderer::EndActiveRenderPass() {
  EndRenderPass();
  if (dynamicRenderingActive) {
    vkCmdEndRenderingKHR(currentCommandBuffer);
    dynamicRenderingActive = false;
  } else if (renderPassFbo) {
    vkCmdEndRenderPass(currentCommandBuffer);
  }
  renderPassFbo = nullptr;
}

// Clears one mip of one layer between two barriers. The old layout comes from the caller and the
// new one is not tracked here, so a caller with a tracked texture has to store newLayout itself,
// as ClearTextureSlice does.
void VulkanRenderer::ClearColorImage(VkImage image, u32 layer, u32 mip, const VkClearColorValue& color,
                                     VkImageLayout oldLayout, VkImageLayout newLayout) {
  EndActiveRenderPass();
  const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, mip, 1, layer, 1};
  image_barrier(currentCommandBuffer, image, range, oldLayout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, kFullStages,
                VK_PIPELINE_STAGE_TRANSFER_BIT, kFullAccess, kTransferAccess);
  vkCmdClearColorImage(currentCommandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &color, 1, &range);
  image_barrier(currentCommandBuffer, image, range, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, newLayout,
                VK_PIPELINE_STAGE_TRANSFER_BIT, kFullStages, kTransferAccess, kFullAccess);
}

// Records clears into the current command buffer, so one must be recording and the memory manager
// must exist.
void VulkanRenderer::CreateNullTextures() {
  for (NullTexture* n : {&nullTexture1D, &nullTexture2D}) {
    const bool oneD = n == &nullTexture1D;
    const VkImageCreateInfo info =
        PlainImageInfo(oneD ? VK_IMAGE_TYPE_1D : VK_IMAGE_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, 4, 1,
                       VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);
    if (vkCreateImage(device, &info, nullptr, &n->image) != VK_SUCCESS) {
      // Null before the error is raised, so that DestroyNullTextures does not take an unusable
      // value for an image.
      n->image = VK_NULL_HANDLE;
      UnrecoverableError("Failed to create nullTex image");
    }
    // Vulkan needs memory behind an image before it can be cleared or viewed, so this step stays
    // ahead of both.
    n->allocation = memoryManager->AllocateImageMemory(n->image);
    // The new image has no content to keep, which is why its old layout may be undefined. It stays
    // in the general layout afterwards.
    ClearColorImage(n->image, 0, 0, VkClearColorValue{{0.0f, 0.0f, 0.0f, 0.0f}}, VK_IMAGE_LAYOUT_UNDEFINED,
                    VK_IMAGE_LAYOUT_GENERAL);
    VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view.image = n->image;
    view.viewType = oneD ? VK_IMAGE_VIEW_TYPE_1D : VK_IMAGE_VIEW_TYPE_2D;
    view.format = VK_FORMAT_R8G8B8A8_UNORM;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (vkCreateImageView(device, &view, nullptr, &n->view) != VK_SUCCESS) {
      n->view = VK_NULL_HANDLE;
      UnrecoverableError("Failed to create nullTex image view");
    }
    VkSamplerCreateInfo sampler{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    sampler.magFilter = sampler.minFilter = VK_FILTER_LINEAR;
    sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    sampler.addressModeU = sampler.addressModeV = sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    sampler.maxAnisotropy = 1.0f;
    sampler.minLod = sampler.maxLod = 0.0f;
    sampler.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    // Unlike the image and the view, a sampler that cannot be made is no fatal error; its handle
    // is simply left null.
    if (vkCreateSampler(device, &sampler, nullptr, &n->sampler) != VK_SUCCESS) n->sampler = VK_NULL_HANDLE;
  }
}

// Goes from user to used: the view before its image, the image before its memory. Each entry is
// reset at the end, so a second call finds only nulls. The GPU must have finished with the
// textures by then.
void VulkanRenderer::DestroyNullTextures() {
  for (NullTexture* n : {&nullTexture1D, &nullTexture2D}) {
    if (n->sampler) vkDestroySampler(device, n->sampler, nullptr);
    if (n->view) vkDestroyImageView(device, n->view, nullptr);
    if (n->image) vkDestroyImage(device, n->image, nullptr);
    if (n->allocation) memoryManager->FreeImageMemory(n->allocation);
    *n = {};
  }
}

void VulkanRenderer::ClearTextureSlice(LatteTexture* texture, u32 slice, u32 mip, const VkClearColorValue& color,
                                       VkImageLayout finalLayout) {
  LatteTextureVk* t = vk_texture(texture);
  // Depth textures are left as they are, which also makes ClearTextureSliceColor do nothing for
  // them; ClearTextureSliceDepth is their path.
  if (t->isDepth) return;
  EndActiveRenderPass();
  markUsedByCurrentCommandBuffer(t->imageObject);
  // Comes before the layout lookup, which needs a slice and mip that exist.
  if (!t->HasSubresource(slice, mip, "Texture clear")) return;
  const u32 layer = is_volume(t) ? 0 : slice;
  u32& layout = t->Layout(slice, mip);
  if (!t->IsBlockCompressed()) {
    // A volume's mip is one subresource: its clear covers every depth slice.
    ClearColorImage(t->imageObject->image, layer, mip, color, static_cast<VkImageLayout>(layout), finalLayout);
    layout = finalLayout;
    return;
  }
  // Vulkan's colour clear does not accept block-compressed images, so this branch only moves the
  // slice to finalLayout and its texels stay unchanged.
  constexpr VkAccessFlags kReads = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_READ_BIT |
                                   VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | kTransferAccess;
  image_barrier(currentCommandBuffer, t->imageObject->image, {t->imageObject->aspect, mip, 1, layer, 1},
                static_cast<VkImageLayout>(layout), finalLayout, kFullStages, kFullStages, kReads, kFullAccess);
  layout = finalLayout;
  bool zero = true;
  for (float c : color.float32) zero = zero && c == 0.0f && !std::isnan(c);
  // The flag is exchanged only for a clear to zero, thanks to the short circuit, so clears to
  // other colours do not use up the single warning.
  if (zero && !compressedClearWarned.exchange(true))
    lib_bridge::log_typed(0, "Unsupported compressed texture clear to zero");
}

// Depth textures clear depth to 0.0 and, if they have it, stencil to 0. Other textures go through
// the colour path and end in their resting layout.
void VulkanRenderer::ClearTextureSliceToZero(LatteTexture* texture, u32 slice, u32 mip) {
  EndActiveRenderPass();
  if (texture->isDepth) {
    ClearTextureSliceDepth(texture, slice, mip, true, texture->hasStencil != 0, 0.0f, 0);
    return;
  }
  ClearTextureSlice(texture, slice, mip, VkClearColorValue{{0.0f, 0.0f, 0.0f, 0.0f}},
                    static_cast<VkImageLayout>(vk_texture(texture)->attachmentLayout));
}

void VulkanRenderer::ClearTextureSliceColor(LatteTexture* texture, u32 slice, u32 mip, float r, float g, float b,
                                            float a) {
  ClearTextureSlice(texture, slice, mip, VkClearColorValue{{r, g, b, a}},
                    static_cast<VkImageLayout>(vk_texture(texture)->attachmentLayout));
}

// Works on the aspects that are both requested and present in the image. Asking for stencil on a
// depth-only image therefore clears nothing and is no error.
void VulkanRenderer::ClearTextureSliceDepth(LatteTexture* texture, u32 slice, u32 mip, bool clearDepth,
                                            bool clearStencil, float depth, u32 stencil) {
  LatteTextureVk* t = vk_texture(texture);
  EndActiveRenderPass();
  markUsedByCurrentCommandBuffer(t->imageObject);
  const u32 imageAspect = t->imageObject->aspect;
  if (!(imageAspect & (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT))) {
    lib_bridge::log_formatted(0, "Depth clear of colour texture 0x{:08x} ignored", t->physAddress);
    return;
  }
  if (!t->HasSubresource(slice, mip, "Depth clear")) return;
  u32 aspects = 0;
  if (clearDepth && (imageAspect & VK_IMAGE_ASPECT_DEPTH_BIT)) aspects |= VK_IMAGE_ASPECT_DEPTH_BIT;
  if (clearStencil && (imageAspect & VK_IMAGE_ASPECT_STENCIL_BIT)) aspects |= VK_IMAGE_ASPECT_STENCIL_BIT;
  const u32 layer = is_volume(t) ? 0 : slice;
  u32& layout = t->Layout(slice, mip);
  const VkImage image = t->imageObject->image;
  // The barriers name every aspect of the image even when one is cleared, since both parts of a
  // combined image change layout together.
  image_barrier(currentCommandBuffer, image, {imageAspect, mip, 1, layer, 1}, static_cast<VkImageLayout>(layout),
                VK_IMAGE_LAYOUT_GENERAL, kFullStages, VK_PIPELINE_STAGE_TRANSFER_BIT, kFullAccess, kTransferAccess);
  layout = VK_IMAGE_LAYOUT_GENERAL;
  // Without a matching aspect the clear is left out, as Vulkan does not accept an empty aspect
  // mask, but the image still goes to its resting layout.
  if (aspects) {
    const VkClearDepthStencilValue value{depth, stencil};
    const VkImageSubresourceRange range{aspects, mip, 1, layer, 1};
    vkCmdClearDepthStencilImage(currentCommandBuffer, image, VK_IMAGE_LAYOUT_GENERAL, &value, 1, &range);
  }
  const auto resting = static_cast<VkImageLayout>(t->attachmentLayout);
  image_barrier(currentCommandBuffer, image, {imageAspect, mip, 1, layer, 1}, VK_IMAGE_LAYOUT_GENERAL, resting,
                VK_PIPELINE_STAGE_TRANSFER_BIT, kFullStages, kTransferAccess, kFullAccess);
  layout = resting;
}

// Checks everything first, then packs the pixels into staging memory, and only then records
// barriers and the copy. A refused upload therefore leaves the image and its tracked layout
// untouched. The pixels are copied before the return, so the caller's buffer is no longer needed
// afterwards.
void VulkanRenderer::UploadTextureSlice(LatteTexture* texture, u32 width, u32 height, u32, const void* pixels,
                                        u32 slice, u32 mip, u32 byteCount) {
  LatteTextureVk* t = vk_texture(texture);
  markUsedByCurrentCommandBuffer(t->imageObject);
  EndActiveRenderPass();
  if (!t->HasSubresource(slice, mip, "Texture upload")) return;
  // The upload starts at the mip's corner, so this compares its size with the mip and, for block
  // formats, asks for whole blocks or the edge.
  if (!rectangle_fits(t, mip, 0, 0, width, height)) {
    lib_bridge::log_formatted(0, "Texture upload of {} x {} texels does not fit mip {} of texture 0x{:08x}", width,
                              height, mip, t->physAddress);
    return;
  }
  FormatInfo fi{};
  GetFormatInfo(t->format, t->isDepth, static_cast<u32>(t->width), static_cast<u32>(t->height), fi);
  const u32 aspect = fi.aspect;
  const VkFormat format = t->imageObject->format;
  const bool depthStencil = aspect == (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT);
  // Accepts colour, depth, or depth with stencil; for another combination it returns without a log
  // line.
  if (aspect != VK_IMAGE_ASPECT_COLOR_BIT && aspect != VK_IMAGE_ASPECT_DEPTH_BIT && !depthStencil) return;
  // The decoders give depth and stencil interleaved (4 or 8 bytes a texel); a copy reads each
  // aspect as a plane of its own, so the stencil bytes follow the depth plane.
  const u64 texels = u64(width) * height;
  const u64 depthBytes = packed_bytes(format, depthStencil ? u32{VK_IMAGE_ASPECT_DEPTH_BIT} : aspect, width, height);
  const u64 interleaved = format == VK_FORMAT_D24_UNORM_S8_UINT ? 4 : 8;
  // Counts the source bytes, not the staging bytes. Two texels of D32_SFLOAT_S8_UINT need 16 bytes
  // of input, but take 8 for depth and 2 for stencil in staging.
  const u64 needed = depthStencil ? texels * interleaved : depthBytes;
  // Tested before staging is allocated, because the loops below read exactly this many bytes from
  // pixels.
  if (needed == 0 || byteCount < needed || !pixels) {
    lib_bridge::log_formatted(0, "Texture upload of {} bytes is too small for {} x {} texels of texture 0x{:08x}",
                              byteCount, width, height, t->physAddress);
    return;
  }
  VkMemoryRequirements requirements{};
  vkGetImageMemoryRequirements(device, t->imageObject->image, &requirements);
  const u64 stagingBytes = depthStencil ? depthBytes + texels : needed;
  VkRingAllocation staging = memoryManager->stagingRing.Allocate(static_cast<u32>(stagingBytes),
                                                                 static_cast<u32>(requirements.alignment));
  const u8* src = static_cast<const u8*>(pixels);
  if (!depthStencil) {
    std::memcpy(staging.mapped, src, needed);
  } else if (format == VK_FORMAT_D24_UNORM_S8_UINT) {
    // The words are copied whole with stencil in the top byte, since a depth copy of this format
    // ignores that byte. The loop then gathers the stencil: texel 0 comes from byte 3, texel 1
    // from byte 7.
    std::memcpy(staging.mapped, src, depthBytes);
    for (u64 i = 0; i < texels; ++i) staging.mapped[depthBytes + i] = src[i * 4 + 3];
  } else {
    // Each 8-byte source texel holds 4 bytes of depth, then one of stencil; the other 3 are
    // dropped.
    for (u64 i = 0; i < texels; ++i) {
      std::memcpy(staging.mapped + i * 4, src + i * 8, 4);
      staging.mapped[depthBytes + i] = src[i * 8 + 4];
    }
  }
  // Has to follow the last write to staging.mapped.
  memoryManager->stagingRing.FlushAllocation(staging);

  const bool volume = is_volume(t);
  const u32 layer = volume ? 0 : slice;
  u32& layout = t->Layout(slice, mip);
  const VkImage image = t->imageObject->image;
  image_barrier(currentCommandBuffer, image, {aspect, mip, 1, layer, 1}, static_cast<VkImageLayout>(layout),
                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_HOST_BIT | kFullStages,
                VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_HOST_WRITE_BIT | kFullAccess, kTransferAccess);
  layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  VkBufferImageCopy regions[2]{};
  u32 count = 0;
  // Offsets are relative to the staging allocation. The row length stays 0, which tells Vulkan the
  // rows are tightly packed, as the size calculation assumes.
  auto add = [&](u32 regionAspect, u64 offset) {
    VkBufferImageCopy& c = regions[count++];
    c.bufferOffset = staging.offset + offset;
    c.imageSubresource = {regionAspect, mip, layer, 1};
    c.imageOffset = {0, 0, volume ? static_cast<s32>(slice) : 0};
    c.imageExtent = {width, height, 1};
  };
  if (depthStencil) {
    add(VK_IMAGE_ASPECT_DEPTH_BIT, 0);
    // Vulkan wants depth and stencil offsets in multiples of 4. The depth plane of a combined
    // format takes 4 bytes a texel, so depthBytes keeps to that.
    add(VK_IMAGE_ASPECT_STENCIL_BIT, depthBytes);
  } else {
    add(aspect, 0);
  }
  vkCmdCopyBufferToImage(currentCommandBuffer, staging.buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, count,
                         regions);
  const auto resting = static_cast<VkImageLayout>(t->attachmentLayout);
  image_barrier(currentCommandBuffer, image, {aspect, mip, 1, layer, 1}, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, resting,
                VK_PIPELINE_STAGE_TRANSFER_BIT, kFullStages, kTransferAccess, kFullAccess);
  layout = resting;
}

// An unknown unit leaves the table unchanged.
void VulkanRenderer::SetTextureUnit(LatteTextureView* view, u32 unit) {
  if (unit >= kTextureUnitCount) {
    lib_bridge::log_formatted(0, "Texture unit {} does not exist", unit);
    return;
  }
  textureUnits[unit] = view;
}

// Validates in stages, then copies one mip of one or more slices. A refusal records no barrier and
// no copy, though the render pass has been ended and both images are marked as used by then. Width
// and height are in source texels, also when only one side is block-compressed.
void VulkanRenderer::CopyTexture(LatteTexture* source, u32 sourceMip, s32 sourceX, s32 sourceY, u32 sourceSlice,
                                 LatteTexture* destination, u32 destinationMip, s32 destinationX, s32 destinationY,
                                 u32 destinationSlice, s32 width, s32 height, u32 sliceCount) {
  LatteTextureVk* src = vk_texture(source);
  LatteTextureVk* dst = vk_texture(destination);
  EndActiveRenderPass();
  markUsedByCurrentCommandBuffer(src->imageObject);
  markUsedByCurrentCommandBuffer(dst->imageObject);
  const bool srcBlocks = src->IsBlockCompressed(), dstBlocks = dst->IsBlockCompressed();
  if (!srcBlocks && dstBlocks &&
      (dst->MipWidth(destinationMip) < 4 || dst->MipHeight(destinationMip) < 4)) {
    lib_bridge::log_typed(0,
                          "vkCmdCopyImage - blocked copy for unsupported uncompressed->compressed copy with dst "
                          "smaller than 4x4");
    return;
  }
  // A copy moves texel blocks: both images need blocks of one size and the same aspects.
  const VkFormat sf = src->imageObject->format, df = dst->imageObject->format;
  // Equal formats need no size check. Different ones must have blocks of one known size: an 8-byte
  // block can go to an 8-byte texel, but not to a 4-byte one.
  const u32 sb = LatteTextureVk_BlockBytes(sf);
  if (src->imageObject->aspect != dst->imageObject->aspect || (sf != df && (sb == 0 || sb != LatteTextureVk_BlockBytes(df)))) {
    lib_bridge::log_formatted(0, "Texture copy from 0x{:08x} (format {}) to 0x{:08x} (format {}) is not possible",
                              src->physAddress, static_cast<int>(sf), dst->physAddress, static_cast<int>(df));
    return;
  }
  // Confirms that the first slice and the mip exist on both sides before the sizes of those mips
  // are used in the range test.
  if (!src->HasSubresource(sourceSlice, sourceMip, "Texture copy source") ||
      !dst->HasSubresource(destinationSlice, destinationMip, "Texture copy destination"))
    return;
  // A count of 0 is treated as one slice.
  const u32 slices = std::max(sliceCount, 1u);
  const bool srcVolume = is_volume(src), dstVolume = is_volume(dst);
  // The extent is in source texels; between block and plain images one texel is one block.
  const u32 w = static_cast<u32>(std::max(width, 0)), h = static_cast<u32>(std::max(height, 0));
  // The destination area in its own texels. A 16x16 area of a block image fills 4x4 plain texels,
  // and 4x4 plain texels fill 16x16 in a block image.
  u32 dw = w, dh = h;
  if (srcBlocks && !dstBlocks) dw = (w + 3) / 4, dh = (h + 3) / 4;
  if (!srcBlocks && dstBlocks) dw = w * 4, dh = h * 4;
  // The slice sums are made in 64 bits so that a large count cannot wrap around. Negative sizes
  // became 0 above and are refused by rectangle_fits.
  if (u64(sourceSlice) + slices > src->SlicesAt(sourceMip) ||
      u64(destinationSlice) + slices > dst->SlicesAt(destinationMip) ||
      !rectangle_fits(src, sourceMip, sourceX, sourceY, w, h) ||
      !rectangle_fits(dst, destinationMip, destinationX, destinationY, dw, dh)) {
    lib_bridge::log_formatted(0,
                              "Texture copy of {} x {} texels and {} slices from 0x{:08x} (mip {} slice {}) to "
                              "0x{:08x} (mip {} slice {}) lies outside a texture",
                              width, height, slices, src->physAddress, sourceMip, sourceSlice, dst->physAddress,
                              destinationMip, destinationSlice);
    return;
  }
  VkImageCopy region{};
  // A volume gives its slice as a z offset and has a layer count of 1; an array gives first layer
  // and count. With 4 slices from array to volume, the source has 4 layers and the extent has a
  // depth of 4.
  region.srcSubresource = {src->imageObject->aspect, sourceMip, srcVolume ? 0 : sourceSlice, srcVolume ? 1 : slices};
  region.srcOffset = {sourceX, sourceY, srcVolume ? static_cast<s32>(sourceSlice) : 0};
  region.dstSubresource = {dst->imageObject->aspect, destinationMip, dstVolume ? 0 : destinationSlice,
                           dstVolume ? 1 : slices};
  region.dstOffset = {destinationX, destinationY, dstVolume ? static_cast<s32>(destinationSlice) : 0};
  // A volume on either side copies its slices as depth (the other side's layers).
  region.extent = {w, h, srcVolume || dstVolume ? slices : 1};

  const VkCommandBuffer cmd = currentCommandBuffer;
  // The source is only read, so the wait covers earlier attachment writes and transfers and leaves
  // out shader stages.
  transition_layers(cmd, src, sourceMip, sourceSlice, slices, VK_IMAGE_LAYOUT_GENERAL,
                    VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT |
                        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
                    VK_PIPELINE_STAGE_TRANSFER_BIT,
                    VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT |
                        kTransferAccess,
                    kTransferAccess);
  // The destination is overwritten, so earlier reads by shaders have to finish as well; hence the
  // full stages here.
  transition_layers(cmd, dst, destinationMip, destinationSlice, slices, VK_IMAGE_LAYOUT_GENERAL, kFullStages,
                    VK_PIPELINE_STAGE_TRANSFER_BIT, kFullAccess, kTransferAccess);
  vkCmdCopyImage(cmd, src->imageObject->image, VK_IMAGE_LAYOUT_GENERAL, dst->imageObject->image,
                 VK_IMAGE_LAYOUT_GENERAL, 1, &region);
  for (LatteTextureVk* t : {src, dst}) {
    const bool isSrc = t == src;
    transition_layers(cmd, t, isSrc ? sourceMip : destinationMip, isSrc ? sourceSlice : destinationSlice, slices,
                      static_cast<VkImageLayout>(t->attachmentLayout), VK_PIPELINE_STAGE_TRANSFER_BIT, kFullStages,
                      kTransferAccess, kFullAccess);
  }
}

// Reserves a range of the readback buffer as a ring and returns a job that still needs
// StartTransfer. Null means nothing was reserved: the format cannot be read back, the size exceeds
// the limit, or the range stays in use. The caller receives the pointer, and deleting the job
// frees its range.
LatteTextureReadbackInfo* VulkanRenderer::CreateTextureReadback(LatteTextureView* view) {
  auto* job = new LatteTextureReadbackInfoVk(device, view);
  // The range must hold what the copy writes and what the host reads, so the larger size counts.
  // An imageSize of 0 marks a refused format and skips CopyBytes.
  const u64 size = std::max<u64>(job->imageSize, job->imageSize ? job->CopyBytes() : 0);
  if (size == 0) {
    delete job;
    return nullptr;
  }
  if (size > kReadbackPlacementLimit) {
    lib_bridge::log_formatted(0, "Texture readback of {} bytes does not fit the readback buffer", size);
    delete job;
    return nullptr;
  }
  // Starts are rounded up to 256 bytes: 300 becomes 512, and 256 stays. If the rest is too short,
  // the ring begins again at 0, so a range is never split.
  u32 offset = (readbackBufferOffset + 255) & ~255u;
  if (u64(offset) + size > kReadbackPlacementLimit) offset = 0;
  auto overlaps = [&] {
    return std::any_of(readbackPlacements.begin(), readbackPlacements.end(), [&](const ReadbackPlacement& p) {
      // Ranges are half-open, so [0, 256) and [256, 512) do not overlap. The lambda reads the list
      // anew at each call, which the second check depends on.
      return offset < u64(p.offset) + p.size && p.offset < offset + size;
    });
  };
  // A range still waiting to be read is finished (written to guest memory) before it is reused.
  if (overlaps()) LatteReadback_Update(true);
  // Placements go only when their jobs are destroyed, so an overlap can remain after the update.
  // The new job is then given up rather than written over the old one.
  if (overlaps()) {
    lib_bridge::log_formatted(0, "Texture readback of 0x{:08x} skipped: its range is still in use", job->physAddress);
    delete job;
    return nullptr;
  }
  // Moves on only once the reservation is certain; the rejected jobs above leave the position
  // where it was.
  readbackBufferOffset = offset + static_cast<u32>(size);
  job->buffer = readbackBuffer.buffer;
  job->bufferBase = readbackBuffer.mapped;
  job->bufferOffset = offset;
  // Set together with the list entry below. The job's destructor goes by this flag when it calls
  // ForgetReadbackPlacement.
  job->placed = true;
  readbackPlacements.push_back({job, offset, static_cast<u32>(size)});
  return job;
}

// Called from the destructor of a placed job. It compares addresses and does not look into the
// job, and it does nothing if no entry matches.
void VulkanRenderer::ForgetReadbackPlacement(const void* job) {
  std::erase_if(readbackPlacements, [&](const ReadbackPlacement& p) { return p.job == job; });
}
