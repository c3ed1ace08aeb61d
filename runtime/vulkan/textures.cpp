/*
 * Turns guest texture descriptions into Vulkan images, image views and samplers. The
 * LatteTextureVk constructor looks up a host format, has DescribeImage propose a create info,
 * checks that against the device limits and then creates the image without memory.
 * AllocateGpuMemory supplies the memory on first request and must run before a Vulkan view of the
 * image is made. Views pick their format at construction but build VkImageViews lazily, one per
 * channel swizzle key. Images and views share the renderer's cache of format features, so that
 * usage flags fit what the device supports.
 */
#include "vulkan/textures.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "host/lib_support.h"
#include "latte/texture_upkeep.h"
#include "vulkan/memory_manager.h"
#include "vulkan/vkr_objects.h"
#include "vulkan/vulkan_renderer.h"

namespace {
// Relies on the BC formats being consecutive in the VkFormat enum, from BC1 RGB up to BC7 sRGB.
bool is_block_compressed(VkFormat f) { return f >= VK_FORMAT_BC1_RGB_UNORM_BLOCK && f <= VK_FORMAT_BC7_SRGB_BLOCK; }

// Bytes per texel block of the formats the format table hands out; 0 for depth formats,
// which are only ever viewed in their own format.
u32 block_bytes(VkFormat f) {
  // A format missing from this list yields 0 just like a depth format, and
  // LatteTextureVk_ViewFormatCompatible then refuses to reinterpret it. A new colour format
  // therefore needs an entry here before views can change its format.
  switch (f) {
    case VK_FORMAT_R4G4_UNORM_PACK8:
    case VK_FORMAT_R8_UNORM:
    case VK_FORMAT_R8_SNORM:
    case VK_FORMAT_R8_UINT: return 1;
    case VK_FORMAT_R4G4B4A4_UNORM_PACK16:
    case VK_FORMAT_R5G6B5_UNORM_PACK16:
    case VK_FORMAT_A1R5G5B5_UNORM_PACK16:
    case VK_FORMAT_R8G8_UNORM:
    case VK_FORMAT_R8G8_SNORM:
    case VK_FORMAT_R16_UNORM:
    case VK_FORMAT_R16_SNORM:
    case VK_FORMAT_R16_UINT:
    case VK_FORMAT_R16_SFLOAT: return 2;
    case VK_FORMAT_R8G8B8A8_UNORM:
    case VK_FORMAT_R8G8B8A8_SNORM:
    case VK_FORMAT_R8G8B8A8_UINT:
    case VK_FORMAT_R8G8B8A8_SINT:
    case VK_FORMAT_R8G8B8A8_SRGB:
    case VK_FORMAT_A2B10G10R10_UNORM_PACK32:
    case VK_FORMAT_B10G11R11_UFLOAT_PACK32:
    case VK_FORMAT_R16G16_UNORM:
    case VK_FORMAT_R16G16_SFLOAT:
    case VK_FORMAT_R32_SFLOAT:
    case VK_FORMAT_R32_UINT: return 4;
    case VK_FORMAT_R16G16B16A16_UNORM:
    case VK_FORMAT_R16G16B16A16_SNORM:
    case VK_FORMAT_R16G16B16A16_UINT:
    case VK_FORMAT_R16G16B16A16_SFLOAT:
    case VK_FORMAT_R32G32_SFLOAT:
    case VK_FORMAT_R32G32_UINT:
    case VK_FORMAT_BC1_RGBA_UNORM_BLOCK:
    case VK_FORMAT_BC1_RGBA_SRGB_BLOCK:
    case VK_FORMAT_BC4_UNORM_BLOCK:
    case VK_FORMAT_BC4_SNORM_BLOCK: return 8;
    case VK_FORMAT_R32G32B32A32_SFLOAT:
    case VK_FORMAT_R32G32B32A32_UINT:
    case VK_FORMAT_BC2_UNORM_BLOCK:
    case VK_FORMAT_BC2_SRGB_BLOCK:
    case VK_FORMAT_BC3_UNORM_BLOCK:
    case VK_FORMAT_BC3_SRGB_BLOCK:
    case VK_FORMAT_BC5_UNORM_BLOCK:
    case VK_FORMAT_BC5_SNORM_BLOCK: return 16;
    default: return 0;
  }
}

// The compression class of a block format (BC1 to BC5), 0 for others.
u32 bc_class(VkFormat f) {
  // Block size alone cannot separate these formats: BC1 and BC4 both use 8 bytes, BC2, BC3 and BC5
  // all use 16.
  switch (f) {
    case VK_FORMAT_BC1_RGBA_UNORM_BLOCK:
    case VK_FORMAT_BC1_RGBA_SRGB_BLOCK: return 1;
    case VK_FORMAT_BC2_UNORM_BLOCK:
    case VK_FORMAT_BC2_SRGB_BLOCK: return 2;
    case VK_FORMAT_BC3_UNORM_BLOCK:
    case VK_FORMAT_BC3_SRGB_BLOCK: return 3;
    case VK_FORMAT_BC4_UNORM_BLOCK:
    case VK_FORMAT_BC4_SNORM_BLOCK: return 4;
    case VK_FORMAT_BC5_UNORM_BLOCK:
    case VK_FORMAT_BC5_SNORM_BLOCK: return 5;
    default: return 0;
  }
}

// Bit width of the largest side gives the levels down to a single texel: 256x64 gives
// bit_width(256) = 9, for 256, 128 and so on to 1. The 1u keeps the result at one level or more
// when the sides are zero.
u32 full_mip_chain(u32 w, u32 h, u32 d) { return static_cast<u32>(std::bit_width(std::max({w, h, d, 1u}))); }

// Matches the callback in LatteTextureVkDeviceFacts; context must be the VulkanRenderer, as the
// constructor of LatteTextureVk sets it.
VkFormatFeatureFlags renderer_features(void* context, VkFormat format) {
  return static_cast<VulkanRenderer*>(context)->FormatFeatures(format);
}

constexpr u32 kAttachmentUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
constexpr u32 kFeedbackLoopUsage = VK_IMAGE_USAGE_ATTACHMENT_FEEDBACK_LOOP_BIT_EXT;

// Unused textures may be evicted to make room, but never the one whose memory is being made.
LatteTexture* g_allocating = nullptr;

// Gives the memory manager its two eviction callbacks. They capture nothing, so the texture to be
// spared reaches them through the global g_allocating.
void install_eviction(VkMemoryManager& mm) {
  // Each texture constructor calls this, and only the first call for a memory manager has work to
  // do.
  if (mm.textureEviction.collectUnused) return;
  mm.textureEviction.collectUnused = [] {
    std::vector<void*> list;
    for (LatteTexture* t : LatteTexCache_CollectUnusedTextures())
      if (t != g_allocating) list.push_back(t);
    return list;
  };
  mm.textureEviction.deleteTexture = [](void* t) { LatteTexture_Delete(static_cast<LatteTexture*>(t)); };
}
}  // namespace

u32 LatteTextureVk_BlockBytes(VkFormat format) { return block_bytes(format); }

bool LatteTextureVk::IsBlockCompressed() const {
  // Either side is enough. A compressed guest format counts even when its host image is in an
  // uncompressed format, and the image is looked at only when the guest format says no.
  return LatteTexture_IsCompressedFormat(format) || is_block_compressed(imageObject->format);
}

bool LatteTextureVk::HasSubresource(u32 slice, u32 mip, const char* what) const {
  // The mip is tested first, so SlicesAt is asked here only about a level that exists. The slice
  // limit belongs to that mip, because a volume has fewer slices at smaller levels.
  if (mip < mipCount && slice < SlicesAt(mip)) return true;
  lib_bridge::log_formatted(0, "{}: slice {} mip {} lies outside texture 0x{:08x} ({} slices, {} mips)", what, slice,
                            mip, physAddress, SlicesAt(0), mipCount);
  return false;
}

// Decides whether an image may be viewed in another format. The view constructor falls back to the
// image's own format when this returns false.
bool LatteTextureVk_ViewFormatCompatible(VkFormat image, VkFormat view, bool mutableFormat) {
  if (image == view) return true;
  if (!mutableFormat) return false;
  const u32 a = block_bytes(image), b = block_bytes(view);
  // R8G8B8A8_UNORM and R32_UINT both have 4 bytes and pass, while R16_UNORM with 2 does not fit a
  // 4 byte image. The zero test stops two unlisted formats from matching each other as 0 == 0.
  if (a == 0 || a != b) return false;
  const bool ca = is_block_compressed(image), cb = is_block_compressed(view);
  // BC1 UNORM and BC1 sRGB share class 1 and may alias. BC1 and BC4 have equal block sizes but
  // classes 1 and 4, so they are refused.
  if (ca && cb) return bc_class(image) == bc_class(view);
  // A compressed view of an uncompressed image is not allowed; the reverse needs the
  // block-texel flag, which every compressed colour image has.
  return !cb;
}

VkFormatFeatureFlags VulkanRenderer::FormatFeatures(VkFormat format) {
  // Device format properties do not change while the device is in use, so one query per format is
  // enough. Only the optimal tiling features are kept, which suits the images here because they
  // are all created with optimal tiling.
  const auto it = formatFeatures.find(static_cast<u32>(format));
  if (it != formatFeatures.end()) return it->second;
  VkFormatProperties p{};
  vkGetPhysicalDeviceFormatProperties(physicalDevice, format, &p);
  formatFeatures.emplace(static_cast<u32>(format), p.optimalTilingFeatures);
  return p.optimalTilingFeatures;
}

// Computes the create info, counts and attachment layout without creating anything. Device
// knowledge comes in only through facts; with no formatFeatures callback, the usage is not
// filtered by format. The result is still a proposal, which the constructor may cut down to the
// device's limits.
LatteTextureVkImageDesc LatteTextureVk::DescribeImage(u32 dim, u32 width, u32 height, u32 depth, u32 mipLevels,
                                                      bool isDepth, u32 latteFormat, VkFormat vkFormat,
                                                      bool compressed, const LatteTextureVkDeviceFacts& facts) {
  LatteTextureVkImageDesc d{};
  VkImageCreateInfo& info = d.info;
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  // Vulkan rejects zero extents and zero layers, so missing sizes become 1.
  const u32 w = std::max(width, 1u);
  u32 h = std::max(height, 1u);
  const u32 layers = std::max(depth, 1u);
  // 1D codes with more than one row and every code a 1D image cannot hold become 2D images;
  // a 2D multisample array is a 2D array of one sample.
  VkImageType type = VK_IMAGE_TYPE_2D;
  // A depth texture with the 3D code stays a 2D image, and its depth becomes array layers.
  if (dim == LATTE_DIM_3D && !isDepth) type = VK_IMAGE_TYPE_3D;
  else if ((dim == LATTE_DIM_1D || dim == LATTE_DIM_1D_ARRAY) && h == 1) type = VK_IMAGE_TYPE_1D;
  info.imageType = type;
  info.extent = {w, h, 1};
  if (type == VK_IMAGE_TYPE_3D) {
    info.extent.depth = layers;
    info.arrayLayers = 1;
    // Lets DescribeImageView look at slices of the volume through 2D and 2D array views.
    info.flags |= VK_IMAGE_CREATE_2D_ARRAY_COMPATIBLE_BIT;
  } else {
    info.arrayLayers = layers;
    // Vulkan wants square faces and at least six layers for cubes. 64x64 with 12 layers qualifies,
    // 64x32 does not. As layers is at least 1, the modulo test cannot pass on zero.
    if (type == VK_IMAGE_TYPE_2D && dim != LATTE_DIM_1D && w == h && layers % 6 == 0)
      info.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
  }
  // Depth lengthens the chain only for a volume, since array layers do not shrink with the mips.
  // 16x16x64 allows bit_width(64) = 7 levels as a volume, but 16x16 with 64 layers allows 5.
  d.mipCount = std::clamp(mipLevels, 1u, full_mip_chain(w, h, type == VK_IMAGE_TYPE_3D ? layers : 1));
  d.sliceCount = layers;
  info.mipLevels = d.mipCount;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  info.format = vkFormat;
  u32 usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
  if (isDepth) {
    usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
  } else {
    // Needed for any view whose format differs from the image's. Depth images go without it, so
    // their views keep the depth format.
    info.flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
    // The test is on the guest format, so a compressed texture held in an uncompressed host format
    // is not a colour attachment either.
    if (vkFormat != VK_FORMAT_R4G4_UNORM_PACK8 && !LatteTexture_IsCompressedFormat(latteFormat))
      usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (compressed) info.flags |= VK_IMAGE_CREATE_BLOCK_TEXEL_VIEW_COMPATIBLE_BIT;
  }
  // A format the device cannot render to gets no attachment usage (the image would be invalid).
  if (facts.formatFeatures) {
    const VkFormatFeatureFlags f = facts.formatFeatures(facts.context, vkFormat);
    if (!(f & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT)) usage &= ~VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (!(f & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)) usage &= ~VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
  }
  d.attachmentLayout = VK_IMAGE_LAYOUT_GENERAL;
  // The feedback-loop layout only where the device enabled it, which it does together with
  // its dynamic state; render passes use the same rule.
  if (facts.feedbackLoop && (usage & kAttachmentUsage)) {
    // Tested after the feature filter above, so this usage is set only beside an attachment usage
    // that survived. The layout is chosen in the same step because it requires this usage bit.
    usage |= kFeedbackLoopUsage;
    d.attachmentLayout = VK_IMAGE_LAYOUT_ATTACHMENT_FEEDBACK_LOOP_OPTIMAL_EXT;
  }
  info.usage = usage;
  return d;
}

LatteTextureVk::LatteTextureVk(VulkanRenderer* r, u32 dim_, u32 physAddress_, u32 physMipAddress_, u32 format_,
                               u32 width_, u32 height_, u32 depth_, u32 pitch_, u32 mipLevels_, u32 swizzle_,
                               u32 tileMode_, bool isDepth_)
    : LatteTexture(dim_, physAddress_, physMipAddress_, format_, width_, height_, depth_, pitch_, mipLevels_, swizzle_,
                   tileMode_, isDepth_),
      renderer(r) {
  install_eviction(*r->memoryManager);
  u32 w = width_, h = height_, d = depth_;
  // Overridden sizes replace the guest's for the image itself, while the format lookup below still
  // gets the guest width and height. The effective sizes are signed, so they are raised to 1
  // before the cast; a negative one would otherwise turn into a huge extent.
  if (sizeOverridden) {
    w = static_cast<u32>(std::max(effectiveWidth, 1));
    h = static_cast<u32>(std::max(effectiveHeight, 1));
    d = static_cast<u32>(std::max(effectiveDepth, 1));
  }
  VulkanRenderer::FormatInfo fi{};
  r->GetFormatInfo(format_, isDepth_, width_, height_, fi);
  formatUnsupported = fi.hostLayoutDiffers;
  LatteTextureVkDeviceFacts facts;
  facts.feedbackLoop = r->features.feedbackLoopDynamicState;
  facts.formatFeatures = &renderer_features;
  facts.context = r;
  LatteTextureVkImageDesc desc = DescribeImage(dim_, w, h, d, mipLevels_, isDepth_, format_, fi.vkFormat,
                                               is_block_compressed(fi.vkFormat), facts);
  VkImageCreateInfo& info = desc.info;

  // Sizes and counts the device cannot hold end in the renderer's error, never in an invalid call.
  VkImageFormatProperties limits{};
  // The query takes the same format, type, tiling, usage and flags as the creation below, because
  // the limits hold for that exact combination.
  VkResult q = vkGetPhysicalDeviceImageFormatProperties(r->physicalDevice, info.format, info.imageType, info.tiling,
                                                        info.usage, info.flags, &limits);
  // When the device refuses the combination, a second try drops attachment use, so the texture can
  // at least be sampled and copied. The layout goes back to GENERAL because the feedback-loop
  // layout needs the usage just removed.
  if (q != VK_SUCCESS && (info.usage & kAttachmentUsage)) {
    info.usage &= ~(kAttachmentUsage | kFeedbackLoopUsage);
    desc.attachmentLayout = VK_IMAGE_LAYOUT_GENERAL;
    q = vkGetPhysicalDeviceImageFormatProperties(r->physicalDevice, info.format, info.imageType, info.tiling,
                                                 info.usage, info.flags, &limits);
  }
  // The result is tested first because the limits mean nothing after a failed query.
  if (q != VK_SUCCESS || info.extent.width > limits.maxExtent.width || info.extent.height > limits.maxExtent.height ||
      info.extent.depth > limits.maxExtent.depth || info.arrayLayers > limits.maxArrayLayers)
    VulkanRenderer::UnrecoverableError("Failed to create texture image");
  // Too many mips are cut instead of failing. Both counts change together, as desc.mipCount later
  // sizes the layout table and bounds the views.
  info.mipLevels = desc.mipCount = std::min(desc.mipCount, std::max(limits.maxMipLevels, 1u));

  imageObject = new VKRObjectTexture();
  if (vkCreateImage(r->device, &info, nullptr, &imageObject->image) != VK_SUCCESS) {
    // The handle is not defined after a failed create, so it is cleared before the wrapper is
    // deleted.
    imageObject->image = VK_NULL_HANDLE;
    delete imageObject;
    imageObject = nullptr;
    VulkanRenderer::UnrecoverableError("Failed to create texture image");
  }
  if (r->features.debugMarkers && vkSetDebugUtilsObjectNameEXT) {
    const std::string name = fmt::format("tex_{:08x}_fmt{:04x}_tm{:x}", physAddress_, format_, tileMode_);
    VkDebugUtilsObjectNameInfoEXT n{VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT};
    n.objectType = VK_OBJECT_TYPE_IMAGE;
    n.objectHandle = reinterpret_cast<u64>(imageObject->image);
    n.pObjectName = name.c_str();
    vkSetDebugUtilsObjectNameEXT(r->device, &n);
  }
  // These fields record what was really created, after the fallbacks above. Views take their
  // format, aspect and usage decisions from them, not from the request.
  imageObject->format = info.format;
  imageObject->flags = info.flags;
  imageObject->aspect = fi.aspect;
  imageType = info.imageType;
  imageFlags = info.flags;
  imageUsage = info.usage;
  attachmentLayout = desc.attachmentLayout;
  mipCount = desc.mipCount;
  sliceCount = desc.sliceCount;
  extent = info.extent;
  // One layout per mip for a volume, which has a single array layer in Vulkan, otherwise one per
  // mip and slice: 5 mips and 6 slices give 30 entries, a volume with 5 mips gives 5. They start
  // as UNDEFINED to agree with the image's initialLayout.
  layouts.assign(imageType == VK_IMAGE_TYPE_3D ? mipCount : size_t(mipCount) * sliceCount, VK_IMAGE_LAYOUT_UNDEFINED);
}

LatteTextureVk::~LatteTextureVk() {
  // Surface copies drop their references to this texture while its image object is still there.
  renderer->SurfaceCopy_ForgetTexture(this);
  if (imageObject) renderer->releaseDestructibleObject(imageObject);
  imageObject = nullptr;
  layouts.clear();
}

// Allocates on the first call and returns the same allocation afterwards. g_allocating is set
// around the request because making room may call the eviction callbacks, which must not delete
// this texture.
TextureMemoryAllocation* LatteTextureVk::AllocateGpuMemory() {
  if (!imageObject->allocation) {
    g_allocating = this;
    try {
      imageObject->allocation = renderer->memoryManager->AllocateImageMemory(imageObject->image);
    } catch (...) {
      // Cleared on failure too; a leftover pointer would go on shielding this texture from
      // eviction.
      g_allocating = nullptr;
      throw;
    }
    g_allocating = nullptr;
  }
  return imageObject->allocation;
}

LatteTextureView* LatteTextureVk::CreateView(u32 viewDim, u32 viewFormat, s32 firstMip, s32 numMips,
                                             s32 firstSlice, s32 numSlices) {
  return new LatteTextureViewVk(renderer->device, this, viewDim, viewFormat, firstMip, numMips, firstSlice, numSlices);
}

// Maps a guest channel select to the channel where the host format keeps that data. For 0x00C the
// order is reversed, so select 0 reads channel 3 and select 3 reads channel 0; for 0x235 only
// select 3 changes, to channel 1.
u32 LatteTextureViewVk_RemapChannelSelect(u32 latteFormat, u32 select) {
  // Values from 4 up are constants such as zero and one, not channels, so they pass through
  // unchanged.
  if (select >= 4) return select;
  switch (latteFormat) {
    case 0x001:
    case 0x034:
    case 0x201:
    case 0x234: return 0;
    case 0x002: return select == 0 ? 1 : select == 1 ? 0 : select;
    case 0x00C:
    case 0x01B: return 3 - select;
    case 0x035:
    case 0x235: return select == 3 ? 1 : select;
    case 0x111: return 3;
    default: return select;
  }
}

LatteTextureViewVk::LatteTextureViewVk(VkDevice device_, LatteTextureVk* texture, u32 dim_, u32 format_,
                                       s32 firstMip_, s32 numMip_, s32 firstSlice_, s32 numSlice_)
    : LatteTextureView(texture, firstMip_, numMip_, firstSlice_, numSlice_, dim_, format_, true), device(device_) {
  const VkFormat imageFormat = texture->imageObject->format;
  VkFormat chosen = imageFormat;
  // The image's format stands when it was overridden or when the view asks for the texture's own
  // dimension and format. Only other requests look up a host format of their own.
  if (!texture->formatOverridden && !(dim_ == texture->dim && format_ == texture->format)) {
    VulkanRenderer::FormatInfo fi{};
    texture->renderer->GetFormatInfo(format_, texture->isDepth, static_cast<u32>(texture->width),
                                     static_cast<u32>(texture->height), fi);
    // A substituted host format may not share the image's size class: keep the image's.
    if (LatteTextureVk_ViewFormatCompatible(imageFormat, fi.vkFormat,
                                            (texture->imageFlags & VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT) != 0))
      chosen = fi.vkFormat;
  }
  vkFormat = chosen;
  viewId = texture->renderer->NextTextureViewId();
}

LatteTextureViewVk::~LatteTextureViewVk() {
  while (!descriptorRecords.empty()) {
    DescriptorRecord* record = descriptorRecords.back();
    delete record;
    // Records take themselves out; one that did not must not be deleted twice.
    if (!descriptorRecords.empty() && descriptorRecords.back() == record) descriptorRecords.pop_back();
  }
  // The views are handed to the renderer for release and not destroyed here. Slots fill on demand,
  // so either one may still be null.
  VulkanRenderer* r = Texture()->renderer;
  if (view1) r->releaseDestructibleObject(view1);
  if (view2) r->releaseDestructibleObject(view2);
  if (moreViews)
    for (auto& [key, view] : *moreViews) r->releaseDestructibleObject(view);
  moreViews.reset();
}

// Returns the view for a swizzle key, creating it on first use. Two inline slots serve the first
// two keys and a map takes the rest, so views with few swizzles need no map. The view object keeps
// ownership of what it returns.
VKRObjectTextureView* LatteTextureViewVk::GetSwizzledView(u32 key) {
  // Only bits 16 to 27 matter, four channel selects of 3 bits. Keys that differ elsewhere must
  // share one view.
  key &= 0x0FFF0000;
  if (key == key1) return view1;
  if (key == key2) return view2;
  if (moreViews) {
    const auto it = moreViews->find(key);
    if (it != moreViews->end()) return it->second;
  }
  // Creation comes before any slot is claimed, so an exception leaves the cache as it was.
  VKRObjectTextureView* v = CreateImageView(key);
  if (key1 == kNoKey) {
    key1 = key;
    view1 = v;
  } else if (key2 == kNoKey) {
    key2 = key;
    view2 = v;
  } else {
    if (!moreViews) {
      moreViews = std::make_unique<std::unordered_map<u32, VKRObjectTextureView*>>(8);
      moreViews->max_load_factor(1.0f);
    }
    moreViews->emplace(key, v);
  }
  return v;
}

VkImageViewCreateInfo LatteTextureViewVk::DescribeImageView(u32 key, VkComponentMapping& components) const {
  const LatteTextureVk* t = Texture();
  // Eight entries cover every 3 bit select; 4 is zero, 5 is one, and 6 and 7 also read as zero.
  static constexpr VkComponentSwizzle kSwizzle[8] = {
      VK_COMPONENT_SWIZZLE_R,    VK_COMPONENT_SWIZZLE_G,   VK_COMPONENT_SWIZZLE_B,    VK_COMPONENT_SWIZZLE_A,
      VK_COMPONENT_SWIZZLE_ZERO, VK_COMPONENT_SWIZZLE_ONE, VK_COMPONENT_SWIZZLE_ZERO, VK_COMPONENT_SWIZZLE_ZERO};
  VkComponentSwizzle* out[4] = {&components.r, &components.g, &components.b, &components.a};
  // Channel c sits at bit 16 + 3c. Key 0x06880000 holds selects 0, 1, 2, 3 and gives plain RGBA
  // for a format without a remap.
  for (u32 c = 0; c < 4; ++c)
    *out[c] = kSwizzle[LatteTextureViewVk_RemapChannelSelect(format, (key >> (16 + 3 * c)) & 7)];

  VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  info.image = t->imageObject->image;
  info.format = static_cast<VkFormat>(vkFormat);
  info.components = components;
  u32 aspect = t->imageObject->aspect;
  // A sampled view may show only one of depth and stencil, so a combined image is viewed as depth.
  if (aspect & VK_IMAGE_ASPECT_DEPTH_BIT) aspect = VK_IMAGE_ASPECT_DEPTH_BIT;

  // The view's range, kept inside the image whatever the cache asked for.
  const u32 mips = t->mipCount;
  // Negative values are raised before the cast, then base and count are fitted in turn. With 5
  // mips, firstMip 3 and numMip 4 become base 3 and count 2.
  u32 baseMip = std::min<u32>(static_cast<u32>(std::max(firstMip, 0)), mips - 1);
  u32 mipCount = std::clamp<u32>(static_cast<u32>(std::max(numMip, 1)), 1, mips - baseMip);
  // A volume halves its slices per level, so 16 slices leave 4 at mip 2. Array layers stay the
  // same at every mip.
  const u32 layers = t->imageType == VK_IMAGE_TYPE_3D ? std::max(t->sliceCount >> baseMip, 1u) : t->sliceCount;
  u32 baseLayer = std::min<u32>(static_cast<u32>(std::max(firstSlice, 0)), layers - 1);
  u32 layerCount = std::clamp<u32>(static_cast<u32>(std::max(numSlice, 1)), 1, layers - baseLayer);

  VkImageViewType type;
  if (t->imageType == VK_IMAGE_TYPE_3D) {
    if (dim == LATTE_DIM_3D) {
      type = VK_IMAGE_VIEW_TYPE_3D;
      // A 3D view covers the volume's whole depth, and Vulkan accepts only layer 0 with a count of
      // 1 for it.
      baseLayer = 0;
      layerCount = 1;
    } else {
      // A slice view of a volume: one mip of its 2D-array-compatible layers.
      type = layerCount > 1 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
      mipCount = 1;
    }
  } else if (t->imageType == VK_IMAGE_TYPE_1D) {
    // A 1D image cannot have a 2D view, so all but a single-layer 1D request become a 1D array.
    type = dim == LATTE_DIM_1D && layerCount == 1 ? VK_IMAGE_VIEW_TYPE_1D : VK_IMAGE_VIEW_TYPE_1D_ARRAY;
  } else {
    switch (dim) {
      // A single cube is a cube array too: 6 layers give one cube, 12 give two. A count of 7 falls
      // back to a 2D array.
      case LATTE_DIM_CUBEMAP:
        // Only a cube-compatible image with whole cubes can be seen as cubes.
        type = (t->imageFlags & VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT) && layerCount % 6 == 0
                   ? VK_IMAGE_VIEW_TYPE_CUBE_ARRAY
                   : VK_IMAGE_VIEW_TYPE_2D_ARRAY;
        break;
      case LATTE_DIM_1D_ARRAY:
      case LATTE_DIM_2D_ARRAY:
      case LATTE_DIM_2D_ARRAY_MSAA: type = VK_IMAGE_VIEW_TYPE_2D_ARRAY; break;
      // This happens for depth volumes, whose slices are array layers of a 2D image.
      case LATTE_DIM_3D: type = layerCount > 1 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D; break;
      default: type = VK_IMAGE_VIEW_TYPE_2D; break;
    }
  }
  // These view types hold exactly one layer, though the clamped range may still have more.
  if (type == VK_IMAGE_VIEW_TYPE_1D || type == VK_IMAGE_VIEW_TYPE_2D) layerCount = 1;
  // An uncompressed view of a compressed image covers one mip and one layer.
  if (is_block_compressed(t->imageObject->format) && !is_block_compressed(info.format)) {
    mipCount = 1;
    layerCount = 1;
    // A cube view needs six layers per cube and only one is left here.
    if (type == VK_IMAGE_VIEW_TYPE_CUBE_ARRAY) type = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
  }
  info.viewType = type;
  info.subresourceRange = {aspect, baseMip, mipCount, baseLayer, layerCount};
  return info;
}

VKRObjectTextureView* LatteTextureViewVk::CreateImageView(u32 key) {
  VkComponentMapping components{};
  VkImageViewCreateInfo info = DescribeImageView(key, components);
  // A view in another format may not support every use of the image.
  VkImageViewUsageCreateInfo usage{VK_STRUCTURE_TYPE_IMAGE_VIEW_USAGE_CREATE_INFO};
  const LatteTextureVk* t = Texture();
  // A view inherits the image's usage unless told otherwise, which would be invalid where its own
  // format lacks a feature. Views in the image's format skip this, as the image's usage was
  // already fitted to that format.
  if (info.format != t->imageObject->format) {
    const VkFormatFeatureFlags f = t->renderer->FormatFeatures(info.format);
    u32 u = t->imageUsage;
    if (!(f & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT)) u &= ~VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (!(f & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT)) u &= ~VK_IMAGE_USAGE_SAMPLED_BIT;
    // Without attachment usage the feedback-loop bit has no meaning, the same rule as in
    // DescribeImage.
    if (!(u & kAttachmentUsage)) u &= ~kFeedbackLoopUsage;
    if (u != t->imageUsage) {
      usage.usage = u;
      info.pNext = &usage;
    }
  }
  VkImageView view = VK_NULL_HANDLE;
  if (vkCreateImageView(device, &info, nullptr, &view) != VK_SUCCESS)
    throw std::runtime_error("failed to create texture image view!");
  return new VKRObjectTextureView(Texture()->imageObject, view);
}

// Samplers are kept on the default view object, one nearest and one linear, and made on first use.
// Any nonzero filter selects linear.
VkSampler LatteTextureViewVk::GetOutputSampler(u8 filter) {
  const u32 index = filter ? 1 : 0;
  VKRObjectTextureView* v = GetDefaultView();
  if (v->samplers[index]) return v->samplers[index];
  VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  info.magFilter = info.minFilter = index ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
  info.addressModeU = info.addressModeV = info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  info.mipLodBias = 0.0f;
  info.anisotropyEnable = VK_FALSE;
  info.compareEnable = VK_FALSE;
  info.minLod = 0.0f;
  // With nearest mip selection, a level of detail of at most 0.25 rounds to 0, so only the view's
  // first mip is read.
  info.maxLod = 0.25f;
  info.borderColor = static_cast<VkBorderColor>(0);
  info.unnormalizedCoordinates = VK_FALSE;
  if (vkCreateSampler(device, &info, nullptr, &v->samplers[index]) != VK_SUCCESS) {
    // Cleared so that a later call tries again instead of returning an undefined handle as a
    // cached sampler.
    v->samplers[index] = VK_NULL_HANDLE;
    lib_bridge::log_typed(0, "Failed to create default sampler");
    throw std::runtime_error("failed to create texture sampler!");
  }
  return v->samplers[index];
}

LatteTexture* VulkanRenderer::CreateTexture(u32 dim, u32 physAddress, u32 physMipAddress, u32 format, u32 width,
                                            u32 height, u32 depth, u32 pitch, u32 mipLevels, u32 swizzle,
                                            u32 tileMode, bool isDepth) {
  // The caller gets a texture whose image exists but has no memory yet; AllocateGpuMemory adds
  // that.
  return new LatteTextureVk(this, dim, physAddress, physMipAddress, format, width, height, depth, pitch, mipLevels,
                            swizzle, tileMode, isDepth);
}
