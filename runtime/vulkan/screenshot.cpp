// Screenshot and video-frame capture of a scan-out buffer: its pixels are copied (through a
// blit for formats other than 8-bit RGB and RGBA) into host memory as packed RGB, the stored
// bytes as they are, and handed to the screenshot callback or the video recorder.
#include <cstring>

#include "gx2/init.h"
#include "host/lib_support.h"
#include "vulkan/memory_manager.h"
#include "vulkan/plain_objects.h"
#include "vulkan/textures.h"
#include "vulkan/video_record.h"
#include "vulkan/vkr_objects.h"
#include "vulkan/vulkan_renderer.h"

namespace ks::gpu {
// Created at the first call and shared from then on. Its two callbacks may be unset, and both
// users below test for that.
VideoRecorder& video_recorder() {
  static VideoRecorder recorder;
  return recorder;
}

bool record_this_frame() {
  const VideoRecorder& r = video_recorder();
  return r.wantsFrame && r.wantsFrame();
}

// Tests and calls a local copy of the callback, so both act on the same one.
void record_frame(const std::vector<u8>& rgb, s32 width, s32 height) {
  if (const auto take = video_recorder().takeFrame) take(rgb, width, height);
}
}  // namespace ks::gpu

namespace {
constexpr VkAccessFlags kTransferRead = VK_ACCESS_TRANSFER_READ_BIT;
constexpr VkPipelineStageFlags kTransferStage = VK_PIPELINE_STAGE_TRANSFER_BIT;
// These accesses belong to the stages in kWriteStages. Vulkan wants every access flag covered by a
// stage that can perform it, so the two constants must change together; the fragment test stages
// are there for the depth and stencil writes.
constexpr VkAccessFlags kWrites = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT |
                                  VK_ACCESS_TRANSFER_WRITE_BIT;
constexpr VkPipelineStageFlags kWriteStages =
    VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
    VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
}  // namespace

// Barrier between two transfer steps on an image without layout tracking. With afterWrites,
// earlier transfer writes become visible to transfer reads; without it, the image is made ready to
// be written.
void VulkanRenderer::ImageBarrier(VkImage image, const VkImageSubresourceRange& range, VkImageLayout from,
                                  VkImageLayout to, bool afterWrites) {
  VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  b.srcAccessMask = afterWrites ? VK_ACCESS_TRANSFER_WRITE_BIT : VK_ACCESS_TRANSFER_READ_BIT;
  b.dstAccessMask = afterWrites ? VK_ACCESS_TRANSFER_READ_BIT : VK_ACCESS_TRANSFER_WRITE_BIT;
  b.oldLayout = from;
  b.newLayout = to;
  b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = image;
  b.subresourceRange = range;
  vkCmdPipelineBarrier(currentCommandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                       nullptr, 0, nullptr, 1, &b);
}

// Moves part of a tracked texture into or out of a transfer read and records the new layout. A
// barrier carries a single old layout, taken from firstLayer, so the layers of the range must
// share it.
void VulkanRenderer::TextureBarrier(LatteTexture* texture, u32 aspect, u32 mip, u32 firstLayer, u32 layerCount,
                                    VkImageLayout to, bool toTransferRead) {
  auto* t = static_cast<LatteTextureVk*>(texture);
  const bool volume = t->imageType == VK_IMAGE_TYPE_3D;
  VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  b.srcAccessMask = toTransferRead ? kWrites : kTransferRead;
  b.dstAccessMask = toTransferRead ? kTransferRead : kWrites;
  b.oldLayout = static_cast<VkImageLayout>(t->Layout(firstLayer, mip));
  b.newLayout = to;
  b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = t->imageObject->image;
  // A 3D image has one array layer in Vulkan. Its slices are depth positions, so the barrier names
  // layer 0 and covers the whole mip.
  b.subresourceRange = {aspect, mip, 1, volume ? 0 : firstLayer, volume ? 1 : layerCount};
  vkCmdPipelineBarrier(currentCommandBuffer, toTransferRead ? kWriteStages : kTransferStage,
                       toTransferRead ? kTransferStage : kWriteStages, 0, 0, nullptr, 0, nullptr, 1,
                       &b);
  for (u32 l = firstLayer; l < firstLayer + (volume ? 1 : layerCount); ++l) t->Layout(l, mip) = to;
}

// Serves two customers. A pending screenshot request takes the frame of either window; without
// one, the main window's frame may go to the video recorder and the pad window's is ignored. The
// call submits the command buffer and blocks until the GPU has written the pixels, so it stalls
// the calling thread.
void VulkanRenderer::CaptureScreenshot(LatteTextureView* view, bool padWindow) {
  bool recordFrame = false;
  {
    std::lock_guard lock(screenshotMutex);
    if (screenshotRequested || padWindow) {
      if (!screenshotRequested) return;
    } else {
      recordFrame = true;
    }
  }
  if (recordFrame) {
    // The recorder's callback runs with screenshotMutex free, so it can take as long as it likes
    // without holding up others who need the mutex.
    if (!ks::gpu::record_this_frame()) return;
    std::lock_guard lock(screenshotMutex);
    // Recording borrows the request flag. It is cleared again after delivery or, on an early
    // return, by dropFailed.
    screenshotRequested = true;
  }
  screenshotRecordFrame = recordFrame;
  // A recording request that fails is dropped: it must not turn into a screenshot later.
  bool delivered = false;
  // Holds references, so the destructor sees the final value of delivered on whichever return is
  // taken. A failed ordinary screenshot is left alone here: its request stays set.
  struct DropFailedRecording {
    VulkanRenderer* r;
    const bool& recording;
    const bool& delivered;
    ~DropFailedRecording() {
      if (!recording || delivered) return;
      std::lock_guard lock(r->screenshotMutex);
      r->screenshotRequested = false;
    }
  } dropFailed{this, recordFrame, delivered};

  auto* v = static_cast<LatteTextureViewVk*>(view);
  LatteTextureVk* t = v->Texture();
  markUsedByCurrentCommandBuffer(t->imageObject);
  const u32 width = t->MipWidth(0), height = t->MipHeight(0);
  if (view->firstMip != 0) {
    lib_bridge::log_typed(0, "Failed to capture screenshot: capturing non-zero mip is not supported");
    return;
  }
  if (t->imageObject->aspect != VK_IMAGE_ASPECT_COLOR_BIT || !t->HasSubresource(static_cast<u32>(std::max(view->firstSlice, 0)), 0, "Screenshot"))
    return;
  const u32 slice = static_cast<u32>(view->firstSlice);
  const VkFormat format = t->imageObject->format;
  if (format == VK_FORMAT_R8G8B8_SNORM) return;
  // These formats already store red, green and blue in this order, so their bytes can be copied
  // directly. Any other one goes through a blit, which for instance puts the channels of a BGRA
  // image in order.
  const bool own = format == VK_FORMAT_R8G8B8_UNORM || format == VK_FORMAT_R8G8B8A8_UNORM ||
                   format == VK_FORMAT_R8G8B8A8_SRGB;
  // The blit target also has 4 bytes per pixel, so this holds for both paths.
  const u32 bytesPerPixel = format == VK_FORMAT_R8G8B8_UNORM ? 3 : 4;
  // Blits and image-to-buffer copies are not allowed inside a render pass.
  EndActiveRenderPass();

  VkImage blitImage = VK_NULL_HANDLE;
  VkDeviceMemory blitMemory = VK_NULL_HANDLE;
  // Tests each handle, so it fits every stage of failure and does nothing when no blit image was
  // made.
  auto release_blit = [&] {
    if (blitImage) vkDestroyImage(device, blitImage, nullptr);
    if (blitMemory) vkFreeMemory(device, blitMemory, nullptr);
  };
  if (!own) {
    // A blit converts values, not bytes: writing to an sRGB target encodes them. The target
    // therefore follows the setting of the window that is captured.
    const bool srgb = padWindow ? GX2::DrcSrgb : GX2::TvSrgb;
    const VkFormat target = srgb ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM;
    if (!(FormatFeatures(format) & VK_FORMAT_FEATURE_BLIT_SRC_BIT) ||
        !(FormatFeatures(target) & VK_FORMAT_FEATURE_BLIT_DST_BIT)) {
      lib_bridge::log_typed(0, "Screenshot failed: Framebuffer is not in RGB8 format and blitting is unsupported");
      return;
    }
    const VkImageCreateInfo info = PlainImageInfo(VK_IMAGE_TYPE_2D, target, width, height,
                                                  VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
    if (vkCreateImage(device, &info, nullptr, &blitImage) != VK_SUCCESS) {
      // The handle is put back to null so that no later cleanup can destroy an undefined value.
      blitImage = VK_NULL_HANDLE;
      return;
    }
    VkMemoryRequirements req{};
    vkGetImageMemoryRequirements(device, blitImage, &req);
    u32 type = 0;
    if (!memoryManager->FindMemoryType(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, type)) {
      release_blit();
      lib_bridge::log_typed(0, "Screenshot request failed due to incompatible vulkan memory types.");
      return;
    }
    VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = type;
    if (vkAllocateMemory(device, &alloc, nullptr, &blitMemory) != VK_SUCCESS) {
      blitMemory = VK_NULL_HANDLE;
      release_blit();
      lib_bridge::log_typed(0, "Screenshot request failed due to failed memory allocation.");
      return;
    }
    vkBindImageMemory(device, blitImage, blitMemory, 0);
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // The image is new, so there is no content to keep and the old layout can be undefined.
    ImageBarrier(blitImage, range, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, false);
    TextureBarrier(t, VK_IMAGE_ASPECT_COLOR_BIT, 0, slice, 1, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, true);
    const bool volume = t->imageType == VK_IMAGE_TYPE_3D;
    VkImageBlit region{};
    // Slice 3 of an array is layer 3 with depth 0 to 1; slice 3 of a volume is layer 0 with depth
    // 3 to 4.
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, volume ? 0 : slice, 1};
    region.srcOffsets[0] = {0, 0, volume ? static_cast<s32>(slice) : 0};
    region.srcOffsets[1] = {static_cast<s32>(width), static_cast<s32>(height), volume ? static_cast<s32>(slice) + 1 : 1};
    region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    // Source and target have the same size, so the nearest filter neither scales nor blends. The
    // first target offset stays zero from the initialiser.
    region.dstOffsets[1] = {static_cast<s32>(width), static_cast<s32>(height), 1};
    vkCmdBlitImage(currentCommandBuffer, t->imageObject->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, blitImage,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region, VK_FILTER_NEAREST);
    ImageBarrier(blitImage, range, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL, true);
    // Later rendering expects the texture in its attachment layout, so it is returned there as
    // soon as the blit is recorded.
    TextureBarrier(t, t->imageObject->aspect, 0, slice, 1, static_cast<VkImageLayout>(t->attachmentLayout), false);
  }

  // Computed in 64 bits, because the product of three 32-bit values could wrap.
  const u64 bytes = u64(width) * height * bytesPerPixel;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  void* mapped = nullptr;
  // Coherent memory needs no invalidation before the CPU reads it, and cached memory makes that
  // read fast.
  if (!memoryManager->CreateBuffer(bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                   VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT |
                                       VK_MEMORY_PROPERTY_HOST_CACHED_BIT,
                                   buffer, memory) ||
      vkMapMemory(device, memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) {
    // The buffer may exist even though the mapping failed, so it is deleted on its own condition.
    if (buffer) memoryManager->DeleteBuffer(buffer, memory);
    // Recorded work may still write the blit image: it waits for the GPU before it goes.
    WaitCommandBufferFinished(GetCurrentCommandBufferId());
    release_blit();
    lib_bridge::log_typed(0, "Screenshot failed: no host memory for the pixels");
    return;
  }
  VkBufferImageCopy region{};
  // Rows are packed without gaps: pixel i starts at byte i * bytesPerPixel, which the conversion
  // below relies on.
  region.bufferRowLength = width;
  region.bufferImageHeight = height;
  region.imageExtent = {width, height, 1};
  if (own) {
    const bool volume = t->imageType == VK_IMAGE_TYPE_3D;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, volume ? 0 : slice, 1};
    region.imageOffset = {0, 0, volume ? static_cast<s32>(slice) : 0};
    // The direct path copies from the texture itself, so it needs the same pair of barriers that
    // the blit path recorded around its blit.
    TextureBarrier(t, t->imageObject->aspect, 0, slice, 1, VK_IMAGE_LAYOUT_GENERAL, true);
    vkCmdCopyImageToBuffer(currentCommandBuffer, t->imageObject->image, VK_IMAGE_LAYOUT_GENERAL, buffer, 1, &region);
    TextureBarrier(t, t->imageObject->aspect, 0, slice, 1, static_cast<VkImageLayout>(t->attachmentLayout), false);
  } else {
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    vkCmdCopyImageToBuffer(currentCommandBuffer, blitImage, VK_IMAGE_LAYOUT_GENERAL, buffer, 1, &region);
  }
  // Waiting for the command buffer alone does not make the copy visible to the CPU; this barrier
  // to the host stage does.
  VkBufferMemoryBarrier toHost{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
  toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  toHost.srcQueueFamilyIndex = toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toHost.buffer = buffer;
  toHost.size = VK_WHOLE_SIZE;
  vkCmdPipelineBarrier(currentCommandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr,
                       1, &toHost, 0, nullptr);
  // The copy has only been recorded so far. mapped holds the pixels once the submitted work has
  // finished, and the buffer and blit image may not be freed earlier.
  SubmitCommandBuffer();
  WaitCommandBufferFinished(GetCurrentCommandBufferId());

  // The stored bytes as they are, sRGB included: what an image file holds.
  std::vector<u8> rgb(size_t(width) * height * 3);
  const u8* src = static_cast<const u8*>(mapped);
  if (bytesPerPixel == 3) {
    std::memcpy(rgb.data(), src, rgb.size());
  } else {
    // Drops the fourth byte: pixel 2 moves from bytes 8 to 10 of the source to bytes 6 to 8 of the
    // result.
    for (size_t i = 0, n = size_t(width) * height; i < n; ++i) std::memcpy(&rgb[i * 3], src + i * 4, 3);
  }
  vkUnmapMemory(device, memory);
  memoryManager->DeleteBuffer(buffer, memory);
  release_blit();

  // From here on dropFailed does nothing, and the branches below deal with the request flag
  // themselves.
  delivered = true;
  if (recordFrame) {
    {
      std::lock_guard lock(screenshotMutex);
      // Cleared before the frame is handed over, and the lock is released too, so the recorder's
      // callback can run for long or ask for a new capture.
      screenshotRequested = false;
    }
    ks::gpu::record_frame(rgb, static_cast<s32>(width), static_cast<s32>(height));
    return;
  }
  bool haveCallback;
  {
    std::lock_guard lock(screenshotMutex);
    haveCallback = static_cast<bool>(screenshotCallback);
    // With nobody to receive the picture the request ends here; otherwise the flag is left as it
    // is. SaveScreenshot runs outside the lock.
    if (!haveCallback) screenshotRequested = false;
  }
  if (haveCallback) SaveScreenshot(rgb, static_cast<s32>(width), static_cast<s32>(height), !padWindow);
}
