// Vulkan images for the texture cache's textures and Vulkan image views for its views. A
// texture keeps the current layout of every subresource; a view keeps one image view per
// channel-select key, made on first use. GPU thread only.
#pragma once
#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/types.h"
#include "latte/texture.h"
#include "latte/texture_view.h"
#include "vulkan/loader.h"

class VulkanRenderer;
class VKRObjectTexture;
class VKRObjectTextureView;
struct TextureMemoryAllocation;

// What the image of a texture is made with, decided without a device.
struct LatteTextureVkImageDesc {
  VkImageCreateInfo info;
  u32 attachmentLayout;
  u32 mipCount;
  u32 sliceCount;
};

// The device facts the image description depends on.
struct LatteTextureVkDeviceFacts {
  bool feedbackLoop = false;  // the feedback-loop layout is enabled (with its dynamic state)
  // Optimal-tiling features of a format; attachment usage is left out where they lack it.
  VkFormatFeatureFlags (*formatFeatures)(void* context, VkFormat format) = nullptr;
  void* context = nullptr;
};

class LatteTextureVk final : public LatteTexture {
 public:
  LatteTextureVk(VulkanRenderer* renderer, u32 dim, u32 physAddress, u32 physMipAddress, u32 format, u32 width,
                 u32 height, u32 depth, u32 pitch, u32 mipLevels, u32 swizzle, u32 tileMode, bool isDepth);
  ~LatteTextureVk() override;
  void AllocateOnHost() override { AllocateGpuMemory(); }
  TextureMemoryAllocation* AllocateGpuMemory();
  LatteTextureView* CreateView(u32 dim, u32 format, s32 firstMip, s32 mipCount, s32 firstSlice,
                               s32 sliceCount) override;

  // The create info for these texture values; vkFormat, aspect flags and compressed come
  // from the format table.
  static LatteTextureVkImageDesc DescribeImage(u32 dim, u32 width, u32 height, u32 depth, u32 mipLevels,
                                               bool isDepth, u32 latteFormat, VkFormat vkFormat, bool compressed,
                                               const LatteTextureVkDeviceFacts& facts);
  // Index of (slice, mip) in the layout list.
  u32 LayoutIndex(u32 slice, u32 mip) const { return imageType == VK_IMAGE_TYPE_3D ? mip : slice + mip * sliceCount; }
  u32& Layout(u32 slice, u32 mip) { return layouts[LayoutIndex(slice, mip)]; }
  // The image's size at a mip, and its layers there (a volume's depth shrinks with the mips).
  u32 MipWidth(u32 mip) const { return std::max(extent.width >> mip, 1u); }
  u32 MipHeight(u32 mip) const { return std::max(extent.height >> mip, 1u); }
  u32 SlicesAt(u32 mip) const { return imageType == VK_IMAGE_TYPE_3D ? std::max(extent.depth >> mip, 1u) : sliceCount; }
  // True when (slice, mip) lies inside the image; otherwise logs what asked for it.
  bool HasSubresource(u32 slice, u32 mip, const char* what) const;
  bool IsBlockCompressed() const;

  u64 sampledStamp = 0;
  u64 writtenStamp = 0;
  u32 feedbackStamp = 0;
  u32 feedbackAspect = 0;
  bool formatUnsupported = false;
  VulkanRenderer* renderer;
  VKRObjectTexture* imageObject = nullptr;
  u32 attachmentLayout = VK_IMAGE_LAYOUT_GENERAL;
  std::vector<u32> layouts;
  u32 mipCount = 1;
  u32 sliceCount = 1;
  VkExtent3D extent{1, 1, 1};
  VkImageType imageType = VK_IMAGE_TYPE_2D;
  u32 imageFlags = 0;
  u32 imageUsage = 0;
};

class LatteTextureViewVk final : public LatteTextureView {
 public:
  static constexpr u32 kIdentityKey = 0x06880000;
  static constexpr u32 kNoKey = 0xFFFFFFFF;

  LatteTextureViewVk(VkDevice device, LatteTextureVk* texture, u32 dim, u32 format, s32 firstMip, s32 mipCount,
                     s32 firstSlice, s32 sliceCount);
  ~LatteTextureViewVk() override;
  VKRObjectTextureView* GetSwizzledView(u32 key);
  VKRObjectTextureView* GetDefaultView() { return GetSwizzledView(kIdentityKey); }
  // The window blit's sampler: 0 nearest, 1 linear.
  VkSampler GetOutputSampler(u8 filter);
  LatteTextureVk* Texture() const { return static_cast<LatteTextureVk*>(baseTexture); }

  // The image view create info of this view for a key (image and format filled in).
  VkImageViewCreateInfo DescribeImageView(u32 key, VkComponentMapping& components) const;

  u32 key1 = kNoKey, key2 = kNoKey;
  VKRObjectTextureView* view1 = nullptr;
  VKRObjectTextureView* view2 = nullptr;
  std::unique_ptr<std::unordered_map<u32, VKRObjectTextureView*>> moreViews;
  VkDevice device;
  u32 vkFormat = VK_FORMAT_UNDEFINED;
  // The draw path's descriptor-set records that bind this view; each record's destructor
  // takes itself out of this list.
  struct DescriptorRecord {
    virtual ~DescriptorRecord() = default;
  };
  std::vector<DescriptorRecord*> descriptorRecords;
  u64 viewId = 0;

 private:
  VKRObjectTextureView* CreateImageView(u32 key);
};

// A channel select after the format's own channel order: the identity for most formats.
u32 LatteTextureViewVk_RemapChannelSelect(u32 latteFormat, u32 select);
// Whether an image of `image` format may be viewed in `view` format (same format, or the
// same texel block size where mutable or block-view compatible).
bool LatteTextureVk_ViewFormatCompatible(VkFormat image, VkFormat view, bool mutableFormat);
// Bytes per texel (per 4 x 4 block for block formats) of a colour format; 0 for depth formats.
u32 LatteTextureVk_BlockBytes(VkFormat format);
