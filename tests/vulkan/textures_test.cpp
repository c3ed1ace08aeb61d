// Vulkan textures, views, render-target sets and readback jobs on lavapipe with the
// validation layer watching; image and view descriptions also as pure functions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/guest_memory.h"
#include "latte/gpu_registers.h"
#include "latte/render_targets.h"
#include "latte/texture_upkeep.h"
#include "vulkan/cached_fbo.h"
#include "vulkan/texture_readback.h"
#include "vulkan/textures.h"
#include "vulkan/vkr_objects.h"
#include "vulkan/vulkan_env.h"
#include "vulkan/vulkan_renderer.h"

namespace {
using ::testing::HasSubstr;

// Table rows add 0x10 where the image can be a colour attachment and 0x20 where it can be a depth
// attachment. The block-compressed row adds neither.
constexpr u32 kUsageBase = 0x7;  // transfer source and destination, sampled

// DescribeImage is static and makes nothing on a device, so the table runs without a Vulkan
// environment. Each row gives a guest texture and the image expected from it.
TEST(TextureImage, DescriptionsByDimensionFormatAndSize) {
  struct Case {
    const char* what;
    u32 dim, w, h, d, mips;
    bool depth;
    u32 latte;
    VkFormat format;
    bool compressed;
    VkImageType type;
    VkExtent3D extent;
    // In flags, 0x8 allows views in other formats, 0x10 cube views, 0x20 2D views of a volume and
    // 0x80 texel views of compressed blocks. The cube bit appears on square images with at least
    // six layers: 64 x 64 with 12 layers has it, 64 x 32 with 8 does not.
    u32 layers, mipLevels, flags, usage, layoutEntries;
  } cases[] = {
      {"cube", 3, 256, 256, 6, 1, false, 0x1A, VK_FORMAT_R8G8B8A8_UNORM, false, VK_IMAGE_TYPE_2D, {256, 256, 1}, 6, 1,
       0x18, kUsageBase | 0x10, 6},
      {"cube of unequal sides", 3, 256, 128, 6, 1, false, 0x1A, VK_FORMAT_R8G8B8A8_UNORM, false, VK_IMAGE_TYPE_2D,
       {256, 128, 1}, 6, 1, 0x8, kUsageBase | 0x10, 6},
      {"square 2D array of 12", 5, 64, 64, 12, 1, false, 0x1A, VK_FORMAT_R8G8B8A8_UNORM, false, VK_IMAGE_TYPE_2D,
       {64, 64, 1}, 12, 1, 0x18, kUsageBase | 0x10, 12},
      {"volume", 2, 32, 32, 8, 2, false, 0x1A, VK_FORMAT_R8G8B8A8_UNORM, false, VK_IMAGE_TYPE_3D, {32, 32, 8}, 1, 2,
       0x28, kUsageBase | 0x10, 2},
      {"2D array of 8 with 3 mips", 5, 64, 32, 8, 3, false, 0x1A, VK_FORMAT_R8G8B8A8_UNORM, false, VK_IMAGE_TYPE_2D,
       {64, 32, 1}, 8, 3, 0x8, kUsageBase | 0x10, 24},
      {"depth", 1, 64, 64, 1, 1, true, 0x005, VK_FORMAT_D16_UNORM, false, VK_IMAGE_TYPE_2D, {64, 64, 1}, 1, 1, 0,
       kUsageBase | 0x20, 1},
      {"BC1", 1, 64, 64, 1, 1, false, 0x031, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, true, VK_IMAGE_TYPE_2D, {64, 64, 1}, 1, 1,
       0x88, kUsageBase, 1},
      {"1D", 0, 64, 1, 1, 1, false, 0x1A, VK_FORMAT_R8G8B8A8_UNORM, false, VK_IMAGE_TYPE_1D, {64, 1, 1}, 1, 1, 0x8,
       kUsageBase | 0x10, 1},
      {"1D array", 4, 64, 1, 4, 1, false, 0x1A, VK_FORMAT_R8G8B8A8_UNORM, false, VK_IMAGE_TYPE_1D, {64, 1, 1}, 4, 1,
       0x8, kUsageBase | 0x10, 4},
      // A 1D image cannot have rows and a multisample array is a 2D array of one sample.
      {"1D with rows", 0, 64, 16, 1, 1, false, 0x1A, VK_FORMAT_R8G8B8A8_UNORM, false, VK_IMAGE_TYPE_2D, {64, 16, 1}, 1,
       1, 0x8, kUsageBase | 0x10, 1},
      {"multisample array", 7, 64, 64, 2, 1, false, 0x1A, VK_FORMAT_R8G8B8A8_UNORM, false, VK_IMAGE_TYPE_2D,
       {64, 64, 1}, 2, 1, 0x8, kUsageBase | 0x10, 2},
      {"code above 7", 9, 16, 16, 1, 1, false, 0x1A, VK_FORMAT_R8G8B8A8_UNORM, false, VK_IMAGE_TYPE_2D, {16, 16, 1}, 1,
       1, 0x8, kUsageBase | 0x10, 1},
      {"depth volume", 2, 32, 32, 4, 1, true, 0x80E, VK_FORMAT_D32_SFLOAT, false, VK_IMAGE_TYPE_2D, {32, 32, 1}, 4, 1,
       0, kUsageBase | 0x20, 4},
      {"no mips asked", 1, 16, 16, 1, 0, false, 0x1A, VK_FORMAT_R8G8B8A8_UNORM, false, VK_IMAGE_TYPE_2D, {16, 16, 1}, 1,
       1, 0x8, kUsageBase | 0x10, 1},
      {"more mips than the chain", 1, 16, 8, 1, 12, false, 0x1A, VK_FORMAT_R8G8B8A8_UNORM, false, VK_IMAGE_TYPE_2D,
       {16, 8, 1}, 1, 5, 0x8, kUsageBase | 0x10, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The empty device facts leave the feedback loop off, which is why GENERAL is expected for all
    // rows.
    const auto d =
        LatteTextureVk::DescribeImage(c.dim, c.w, c.h, c.d, c.mips, c.depth, c.latte, c.format, c.compressed, {});
    EXPECT_EQ(d.info.imageType, c.type);
    EXPECT_EQ(d.info.extent.width, c.extent.width);
    EXPECT_EQ(d.info.extent.height, c.extent.height);
    EXPECT_EQ(d.info.extent.depth, c.extent.depth);
    EXPECT_EQ(d.info.arrayLayers, c.layers);
    // The count is kept between one and the full chain: 0 becomes 1, and 12 for a 16 x 8 image
    // becomes 5 (16, 8, 4, 2, 1).
    EXPECT_EQ(d.info.mipLevels, c.mipLevels);
    EXPECT_EQ(d.info.flags, c.flags);
    EXPECT_EQ(d.info.usage, c.usage);
    EXPECT_EQ(d.info.samples, VK_SAMPLE_COUNT_1_BIT);
    EXPECT_EQ(d.attachmentLayout, VK_IMAGE_LAYOUT_GENERAL);
    // A volume has one layout per mip because its z slices share one array layer; other images
    // have one per mip and layer, for example 3 * 8 = 24.
    const u32 entries = d.info.imageType == VK_IMAGE_TYPE_3D ? d.mipCount : d.mipCount * d.sliceCount;
    EXPECT_EQ(entries, c.layoutEntries);
  }
}

// The special layout needs both the device feature and an image that can be attached, so the same
// facts give different results for RGBA8 and BC1.
TEST(TextureImage, FeedbackLoopLayoutOnlyWhereTheDeviceEnabledIt) {
  LatteTextureVkDeviceFacts facts;
  facts.feedbackLoop = true;
  auto d = LatteTextureVk::DescribeImage(1, 64, 64, 1, 1, false, 0x1A, VK_FORMAT_R8G8B8A8_UNORM, false, facts);
  EXPECT_EQ(d.attachmentLayout, VK_IMAGE_LAYOUT_ATTACHMENT_FEEDBACK_LOOP_OPTIMAL_EXT);
  EXPECT_TRUE(d.info.usage & VK_IMAGE_USAGE_ATTACHMENT_FEEDBACK_LOOP_BIT_EXT);
  // A texture that is never attached keeps GENERAL.
  d = LatteTextureVk::DescribeImage(1, 64, 64, 1, 1, false, 0x31, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, true, facts);
  EXPECT_EQ(d.attachmentLayout, VK_IMAGE_LAYOUT_GENERAL);
  EXPECT_FALSE(d.info.usage & VK_IMAGE_USAGE_ATTACHMENT_FEEDBACK_LOOP_BIT_EXT);
}

TEST(TextureView, ChannelRemapTable) {
  struct Case {
    u32 format;
    // The index is the select asked for, the value the one to use. 0 to 3 are the channels red to
    // alpha; 4 to 7 are not channels and pass through for all formats. For 0x00C a request for red
    // (0) yields alpha (3).
    u32 out[8];
  } cases[] = {
      {0x001, {0, 0, 0, 0, 4, 5, 6, 7}}, {0x234, {0, 0, 0, 0, 4, 5, 6, 7}}, {0x002, {1, 0, 2, 3, 4, 5, 6, 7}},
      {0x00C, {3, 2, 1, 0, 4, 5, 6, 7}}, {0x01B, {3, 2, 1, 0, 4, 5, 6, 7}}, {0x035, {0, 1, 2, 1, 4, 5, 6, 7}},
      {0x235, {0, 1, 2, 1, 4, 5, 6, 7}}, {0x111, {3, 3, 3, 3, 4, 5, 6, 7}}, {0x01A, {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases)
    for (u32 s = 0; s < 8; ++s)
      EXPECT_EQ(LatteTextureViewVk_RemapChannelSelect(c.format, s), c.out[s]) << std::hex << c.format << " " << s;
}

// The image format comes first, the view format second. With the last argument false, even the
// sRGB form of the same format is refused.
TEST(TextureView, FormatCompatibility) {
  EXPECT_TRUE(LatteTextureVk_ViewFormatCompatible(VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_SRGB, true));
  // Different formats, but both take 32 bits a texel.
  EXPECT_TRUE(LatteTextureVk_ViewFormatCompatible(VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R32_SFLOAT, true));
  EXPECT_FALSE(LatteTextureVk_ViewFormatCompatible(VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8_UNORM, true));
  EXPECT_FALSE(LatteTextureVk_ViewFormatCompatible(VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_SRGB, false));
  // One 8-byte BC1 block can be seen as one 8-byte texel. The opposite direction, a block view of
  // a plain image, is refused further down.
  EXPECT_TRUE(LatteTextureVk_ViewFormatCompatible(VK_FORMAT_BC1_RGBA_UNORM_BLOCK, VK_FORMAT_R32G32_UINT, true));
  EXPECT_TRUE(LatteTextureVk_ViewFormatCompatible(VK_FORMAT_BC1_RGBA_UNORM_BLOCK, VK_FORMAT_BC1_RGBA_SRGB_BLOCK, true));
  // Equal block size is not enough here: both have blocks of 8 bytes but belong to different
  // compatibility classes.
  EXPECT_FALSE(LatteTextureVk_ViewFormatCompatible(VK_FORMAT_BC4_UNORM_BLOCK, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, true));
  EXPECT_FALSE(LatteTextureVk_ViewFormatCompatible(VK_FORMAT_R32G32_UINT, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, true));
  // Both are 16 bits wide, yet a depth format does not share a class with a colour format.
  EXPECT_FALSE(LatteTextureVk_ViewFormatCompatible(VK_FORMAT_D16_UNORM, VK_FORMAT_R16_UNORM, true));
}

// Fixture for textures that live outside the cache. Beyond what a test checks itself, teardown
// compares the global object counters with zero, so an image, view, render pass or framebuffer
// that is not released fails the test that made it.
class VulkanTextures : public ks::test::RendererTest {
 protected:
  // env is known once the base has run. The registers are cleared because the target tests write
  // to them and the next test must not inherit that.
  void SetUp() override {
    RendererTest::SetUp();
    if (!env) return;
    ks::mem::reserve_guest_memory();
    LatteGpuRegisters_Clear();
  }
  void BeforeTeardown() override {
    // Unbinds the current targets before the views they point to are deleted.
    LatteTargets_SetAttachments(nullptr, nullptr, false);
    // Ours first: the cache's unload walks every texture slot, ours included.
    for (LatteTextureVk* t : own) drop(t);
    own.clear();
    LatteTexCache_UnloadAllTextures();
    // Released objects that recorded work still uses wait for their command buffer, so that work
    // is completed here.
    finish_all();
  }
  // The counters are read after the base has torn down, when the renderer's own objects should be
  // gone too.
  void TearDown() override {
    if (!env) return;
    RendererTest::TearDown();
    EXPECT_EQ(g_vkrCounters.images.load(), 0u);
    EXPECT_EQ(g_vkrCounters.imageViews.load(), 0u);
    EXPECT_EQ(g_vkrCounters.renderPasses.load(), 0u);
    EXPECT_EQ(g_vkrCounters.framebuffers.load(), 0u);
  }
  // A texture of our own, outside the texture cache, with its memory.
  LatteTextureVk* make(u32 dim, u32 format, u32 w, u32 h, u32 d, u32 mips, bool depth = false) {
    auto* t = new LatteTextureVk(r, dim, 0x30000000, 0, format, w, h, d, w, mips, 0, 4, depth);
    t->AllocateOnHost();
    // The loader normally does this together with the allocation; a texture made by hand needs
    // both steps.
    t->backendMemoryAllocated = 1;
    own.push_back(t);
    return t;
  }
  // The ranges go to CreateView as they are, which lets tests ask for mips and slices the image
  // does not have. The view stays on the texture's list and is deleted by drop.
  LatteTextureViewVk* view(LatteTextureVk* t, u32 dim, u32 format, s32 firstMip, s32 mips, s32 firstSlice,
                           s32 slices) {
    return static_cast<LatteTextureViewVk*>(t->CreateView(dim, format, firstMip, mips, firstSlice, slices));
  }
  // Deleting a view removes it from the list, which is what ends the loop. The texture goes last
  // because its views refer to it.
  void drop(LatteTextureVk* t) {
    while (!t->views.empty()) delete t->views.front();
    delete t;
  }
  // Records a transition of one subresource and keeps the texture's layout list.
  void transition(LatteTextureVk* t, u32 slice, u32 mip, VkImageLayout to) {
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    // Earlier transfer writes have to complete before the change, and later transfers wait for it.
    // That covers the clears and copies these tests record.
    b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT;
    // The old layout is read from the list and the entry is overwritten at the end. Storing the
    // new layout first would give the barrier a wrong old one.
    b.oldLayout = static_cast<VkImageLayout>(t->Layout(slice, mip));
    b.newLayout = to;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = t->imageObject->image;
    // The slice is used as an array layer, so for a volume slice 0 is the valid choice; it stands
    // for the whole mip.
    b.subresourceRange = {t->imageObject->aspect, mip, 1, slice, 1};
    vkCmdPipelineBarrier(r->GetCurrentCommandBuffer(), VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                         0, 0, nullptr, 0, nullptr, 1, &b);
    t->Layout(slice, mip) = to;
  }
  // Textures that teardown drops. A test that drops one itself must take it out first.
  std::vector<LatteTextureVk*> own;
};

// Every row of the description table is made on the device, with a default view, in silence.
TEST_F(VulkanTextures, EveryDimensionMakesAValidImageAndView) {
  if (!env) return;
  struct Case {
    // Size, depth and mips are passed on as the guest could name them, including 12 mips for a 16
    // x 8 texture and a 1D texture with 16 rows.
    u32 dim, w, h, d, mips;
    bool depth;
    u32 format;
    VkImageViewType viewType;
  } cases[] = {
      {3, 256, 256, 6, 1, false, 0x1A, VK_IMAGE_VIEW_TYPE_CUBE_ARRAY},
      {3, 256, 128, 6, 1, false, 0x1A, VK_IMAGE_VIEW_TYPE_2D_ARRAY},  // not cube-compatible
      {5, 64, 64, 12, 1, false, 0x1A, VK_IMAGE_VIEW_TYPE_2D_ARRAY},
      {2, 32, 32, 8, 2, false, 0x1A, VK_IMAGE_VIEW_TYPE_3D},
      {1, 64, 64, 1, 3, false, 0x41A, VK_IMAGE_VIEW_TYPE_2D},
      {1, 64, 64, 1, 1, true, 0x011, VK_IMAGE_VIEW_TYPE_2D},
      {1, 64, 64, 1, 1, true, 0x81C, VK_IMAGE_VIEW_TYPE_2D},
      {1, 64, 64, 1, 2, false, 0x033, VK_IMAGE_VIEW_TYPE_2D},
      {0, 64, 1, 1, 1, false, 0x1A, VK_IMAGE_VIEW_TYPE_1D},
      {4, 64, 1, 4, 1, false, 0x1A, VK_IMAGE_VIEW_TYPE_1D_ARRAY},
      {0, 64, 16, 1, 1, false, 0x1A, VK_IMAGE_VIEW_TYPE_2D},
      {7, 64, 64, 2, 1, false, 0x1A, VK_IMAGE_VIEW_TYPE_2D_ARRAY},
      {9, 16, 16, 1, 1, false, 0x1A, VK_IMAGE_VIEW_TYPE_2D},
      {2, 32, 32, 4, 1, true, 0x80E, VK_IMAGE_VIEW_TYPE_2D_ARRAY},
      {1, 16, 8, 1, 12, false, 0x816, VK_IMAGE_VIEW_TYPE_2D},
      {1, 32, 32, 1, 1, false, 0x002, VK_IMAGE_VIEW_TYPE_2D},
  };
  // Messages logged while the textures are made are collected and discarded, which keeps them out
  // of the test output. The matching GetCapturedStderr also gives stderr back.
  testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dim " << c.dim << " format " << std::hex << c.format);
    LatteTextureVk* t = make(c.dim, c.format, c.w, c.h, c.d, c.mips, c.depth);
    // Asks for the full range of the row, even where the image has fewer mips; the view has to
    // reduce it.
    LatteTextureViewVk* v = view(t, c.dim, c.format, 0, static_cast<s32>(c.mips), 0, static_cast<s32>(c.d));
    VkComponentMapping components{};
    // The type follows the image and not just the dimension: six square layers become a cube
    // array, while 256 x 128 layers become a plain 2D array.
    EXPECT_EQ(v->DescribeImageView(LatteTextureViewVk::kIdentityKey, components).viewType, c.viewType);
    // DescribeImageView fills in a description, whereas this makes the view on the device, where
    // the validation layer can object.
    EXPECT_NE(v->GetDefaultView(), nullptr);
    EXPECT_EQ(t->attachmentLayout, VK_IMAGE_LAYOUT_GENERAL);  // lavapipe has no feedback-loop dynamic state
  }
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(env->validation_errors(), "");
}

TEST_F(VulkanTextures, LayoutListIndexing) {
  if (!env) return;
  LatteTextureVk* array = make(5, 0x1A, 64, 32, 8, 3);
  // Eight layers times three mips.
  EXPECT_EQ(array->layouts.size(), 24u);
  // The list runs through all slices of one mip before the next: 1 * 8 + 2 = 10.
  EXPECT_EQ(array->LayoutIndex(2, 1), 10u);
  EXPECT_EQ(array->imageObject->flags & VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT, 0u);
  LatteTextureVk* volume = make(2, 0x1A, 32, 32, 8, 2);
  EXPECT_EQ(volume->layouts.size(), 2u);
  // The slice does not count in a volume, so slice 5 of mip 1 has entry 1.
  EXPECT_EQ(volume->LayoutIndex(5, 1), 1u);
  // A new image starts undefined, which is the old layout its first barrier must name.
  for (u32 l : array->layouts) EXPECT_EQ(l, VK_IMAGE_LAYOUT_UNDEFINED);
}

TEST_F(VulkanTextures, UnknownColourFormatMakesAStandInImage) {
  if (!env) return;
  testing::internal::CaptureStderr();
  LatteTextureVk* t = make(1, 0x03F, 16, 16, 1, 1);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Unsupported color texture format 003f"));
  // An RGBA8 image is made all the same, so code that uses the texture has a valid image;
  // formatUnsupported records that its contents do not come from the guest format.
  EXPECT_EQ(t->imageObject->format, VK_FORMAT_R8G8B8A8_UNORM);
  EXPECT_TRUE(t->formatUnsupported);
  EXPECT_EQ(r->GetTextureDecoder(0x03F, false, 1, 16, 16), nullptr);  // the loader clears it
}

// A swizzle key picks one image view. The first two keys get the slots view1 and view2 and the
// third goes into the moreViews map, so asking for a known key must not create another view.
TEST_F(VulkanTextures, ViewsCacheOneImageViewPerKey) {
  if (!env) return;
  LatteTextureVk* t = make(1, 0x1A, 32, 32, 1, 1);
  LatteTextureViewVk* v = view(t, 1, 0x1A, 0, 1, 0, 1);
  // Other objects may have views already, so the test compares differences and not totals.
  const u32 before = g_vkrCounters.imageViews.load();
  VKRObjectTextureView* first = v->GetDefaultView();
  // Each select takes three bits: red from bit 16, green from 19, blue from 22 and alpha from 25.
  // Here alpha is 5, the constant one, and the others are 0, the red channel.
  VKRObjectTextureView* second = v->GetSwizzledView(5u << 25);  // R, R, R and one
  // All selects are 0, so alpha reads red as well. Key zero is a real key and must not be taken
  // for an empty slot.
  VKRObjectTextureView* third = v->GetSwizzledView(0x00000000);
  EXPECT_EQ(g_vkrCounters.imageViews.load(), before + 3);
  EXPECT_EQ(v->key1, LatteTextureViewVk::kIdentityKey);
  EXPECT_EQ(v->view1, first);
  EXPECT_EQ(v->view2, second);
  ASSERT_NE(v->moreViews, nullptr);
  EXPECT_EQ(v->moreViews->at(0u), third);
  // Bits outside the selects do not make another key; asking again creates nothing.
  EXPECT_EQ(v->GetSwizzledView(LatteTextureViewVk::kIdentityKey | 0xF000FFFF), first);
  EXPECT_EQ(v->GetSwizzledView(0x00000000), third);
  // The count has not moved since the third view, so both repeated requests came from the cache.
  EXPECT_EQ(g_vkrCounters.imageViews.load(), before + 3);
}

TEST_F(VulkanTextures, IdentityKeyFollowsTheFormatsChannelOrder) {
  if (!env) return;
  LatteTextureVk* t = make(1, 0x001, 16, 16, 1, 1);
  VkComponentMapping c{};
  // For 0x001 all four outputs read red. A plain identity mapping would give zero for green and
  // blue and one for alpha, since the format has a single channel.
  view(t, 1, 0x001, 0, 1, 0, 1)->DescribeImageView(LatteTextureViewVk::kIdentityKey, c);
  EXPECT_EQ(c.r, VK_COMPONENT_SWIZZLE_R);
  EXPECT_EQ(c.g, VK_COMPONENT_SWIZZLE_R);
  EXPECT_EQ(c.b, VK_COMPONENT_SWIZZLE_R);
  EXPECT_EQ(c.a, VK_COMPONENT_SWIZZLE_R);
  LatteTextureVk* u = make(1, 0x00C, 16, 16, 1, 1);
  view(u, 1, 0x00C, 0, 1, 0, 1)->DescribeImageView(LatteTextureViewVk::kIdentityKey, c);
  // 0x00C holds its channels in reverse, so the identity key has to swap red with alpha and green
  // with blue.
  EXPECT_EQ(c.r, VK_COMPONENT_SWIZZLE_A);
  EXPECT_EQ(c.g, VK_COMPONENT_SWIZZLE_B);
  EXPECT_EQ(c.b, VK_COMPONENT_SWIZZLE_G);
  EXPECT_EQ(c.a, VK_COMPONENT_SWIZZLE_R);
  // Constants stay: select 4 is zero, 5 one.
  view(u, 1, 0x00C, 0, 1, 0, 1)->DescribeImageView((4u << 16) | (5u << 19) | (6u << 22) | (7u << 25), c);
  // The key carries selects 4, 5, 6 and 7 from red to alpha. 6 and 7 name no channel and come out
  // as zero, like 4.
  EXPECT_EQ(c.r, VK_COMPONENT_SWIZZLE_ZERO);
  EXPECT_EQ(c.g, VK_COMPONENT_SWIZZLE_ONE);
  EXPECT_EQ(c.b, VK_COMPONENT_SWIZZLE_ZERO);
  EXPECT_EQ(c.a, VK_COMPONENT_SWIZZLE_ZERO);
}

TEST_F(VulkanTextures, ViewFormatsAndIds) {
  if (!env) return;
  LatteTextureVk* t = make(1, 0x1A, 16, 16, 1, 1);
  LatteTextureViewVk* same = view(t, 1, 0x1A, 0, 1, 0, 1);
  // The sRGB form of the texture's own format, which an image that allows other view formats
  // accepts.
  LatteTextureViewVk* srgb = view(t, 1, 0x41A, 0, 1, 0, 1);
  EXPECT_EQ(same->vkFormat, VK_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(srgb->vkFormat, VK_FORMAT_R8G8B8A8_SRGB);
  // Ids count up with each view made, so this holds as long as no other view is created between
  // the two.
  EXPECT_EQ(srgb->viewId, same->viewId + 1);
  // Zero is never a valid id for a view made here.
  EXPECT_NE(same->viewId, 0u);
  // 0x002 became RGBA8 on this device; an 8-bit view of it would be invalid, so it keeps RGBA8.
  LatteTextureVk* packed = make(1, 0x002, 16, 16, 1, 1);
  LatteTextureViewVk* narrow = view(packed, 1, 0x001, 0, 1, 0, 1);
  EXPECT_EQ(narrow->vkFormat, VK_FORMAT_R8G8B8A8_UNORM);
  EXPECT_NE(srgb->GetDefaultView(), nullptr);
  EXPECT_NE(narrow->GetDefaultView(), nullptr);
  // A depth texture is never viewed in another format.
  LatteTextureVk* depth = make(1, 0x80E, 16, 16, 1, 1, true);
  // 0x005 would ask for a 16-bit format, but the view keeps the 32-bit float of the image.
  EXPECT_EQ(view(depth, 1, 0x005, 0, 1, 0, 1)->vkFormat, VK_FORMAT_D32_SFLOAT);
}

// Ranges from the cache that reach past the image are kept inside it.
TEST_F(VulkanTextures, ViewRangesStayInsideTheImage) {
  if (!env) return;
  // Two mips and four layers, so valid mips are 0 and 1 and valid slices 0 to 3.
  LatteTextureVk* t = make(5, 0x1A, 32, 32, 4, 2);
  struct Case {
    u32 dim;
    s32 firstMip, mips, firstSlice, slices;
    // The fields are aspect, first mip, mip count, first layer and layer count. In the first row
    // mip 7 is pulled back to 1 and slice 20 to 3, which leaves one of each.
    VkImageSubresourceRange expected;
    VkImageViewType type;
  } cases[] = {
      {5, 7, 3, 20, 4, {1, 1, 1, 3, 1}, VK_IMAGE_VIEW_TYPE_2D_ARRAY},
      {5, 0, 9, 1, 9, {1, 0, 2, 1, 3}, VK_IMAGE_VIEW_TYPE_2D_ARRAY},
      {1, 0, 1, 0, 4, {1, 0, 1, 0, 1}, VK_IMAGE_VIEW_TYPE_2D},
      {3, 0, 1, 0, 4, {1, 0, 1, 0, 4}, VK_IMAGE_VIEW_TYPE_2D_ARRAY},  // four layers are no cube
      {1, -1, 0, -2, 0, {1, 0, 1, 0, 1}, VK_IMAGE_VIEW_TYPE_2D},
  };
  for (const Case& c : cases) {
    // Starts are limited first and counts then cut to what remains: nine slices from slice 1
    // become three. Negative starts become 0, and a count of 0 becomes 1. A plain 2D view takes a
    // single layer even when four are asked for.
    LatteTextureViewVk* v = view(t, c.dim, 0x1A, c.firstMip, c.mips, c.firstSlice, c.slices);
    VkComponentMapping components{};
    const VkImageViewCreateInfo info = v->DescribeImageView(LatteTextureViewVk::kIdentityKey, components);
    EXPECT_EQ(info.viewType, c.type);
    EXPECT_EQ(info.subresourceRange.baseMipLevel, c.expected.baseMipLevel);
    EXPECT_EQ(info.subresourceRange.levelCount, c.expected.levelCount);
    EXPECT_EQ(info.subresourceRange.baseArrayLayer, c.expected.baseArrayLayer);
    EXPECT_EQ(info.subresourceRange.layerCount, c.expected.layerCount);
    // Makes the view for real, so the validation layer judges the limited range too.
    EXPECT_NE(v->GetDefaultView(), nullptr);
  }
  EXPECT_EQ(env->validation_errors(), "");
}

// The argument selects the filter. A sampler is made at the first request and stored in the
// default view's samplers array at that index, so a repeated request returns the same handle.
TEST_F(VulkanTextures, OutputSamplerIsMadeOncePerFilter) {
  if (!env) return;
  LatteTextureViewVk* v = view(make(1, 0x1A, 16, 16, 1, 1), 1, 0x1A, 0, 1, 0, 1);
  const VkSampler linear = v->GetOutputSampler(1);
  EXPECT_NE(linear, VK_NULL_HANDLE);
  EXPECT_EQ(v->GetOutputSampler(1), linear);
  EXPECT_NE(v->GetOutputSampler(0), linear);
  EXPECT_EQ(v->GetDefaultView()->samplers[1], linear);
}

// Releasing a texture that recorded work waits for its command buffer.
TEST_F(VulkanTextures, ImageOutlivesItsTextureUntilTheGpuIsDone) {
  if (!env) return;
  LatteTextureVk* t = make(1, 0x1A, 16, 16, 1, 1);
  // Records work that uses the image; the mark on the next line ties the image to that command
  // buffer.
  transition(t, 0, 0, VK_IMAGE_LAYOUT_GENERAL);
  r->markUsedByCurrentCommandBuffer(t->imageObject);
  // The test drops the texture itself, so teardown must not find it in the list and delete it
  // twice.
  own.clear();
  const u32 images = g_vkrCounters.images.load();
  drop(t);
  // The texture is gone, but its image still exists and sits in the destruction queue, because the
  // open command buffer refers to it.
  EXPECT_EQ(g_vkrCounters.images.load(), images);
  EXPECT_EQ(r->DestructionQueueSize(), 1u);
  finish_all();
  // The queue is emptied here, after the command buffer has finished.
  r->ProcessFinishedCommandBuffers();
  EXPECT_EQ(g_vkrCounters.images.load(), images - 1);
  EXPECT_EQ(r->DestructionQueueSize(), 0u);
}

// Adds render-target sets to the fixture. A set refers to views of the test's textures, so sets
// have to be released before the textures are dropped.
class VulkanTargets : public VulkanTextures {
 protected:
  // CreateCachedFBO gets no views as arguments and takes the current attachments, so these must be
  // set right before it. The test keeps the set in fbos for release at teardown.
  CachedFBOVk* make_fbo(LatteTextureView* const color[8], LatteTextureView* depth, bool stencil) {
    LatteTargets_SetAttachments(color, depth, stencil);
    auto* fbo = static_cast<CachedFBOVk*>(r->CreateCachedFBO(0x1234));
    fbos.push_back(fbo);
    return fbo;
  }
  // The sets go first, while the views they were made from still exist; the base then drops the
  // textures.
  void BeforeTeardown() override {
    for (CachedFBOVk* f : fbos) LatteCachedFBO::Release(f);
    fbos.clear();
    VulkanTextures::BeforeTeardown();
  }
  std::vector<CachedFBOVk*> fbos;
};

TEST_F(VulkanTargets, OnlySlotTwoBound) {
  if (!env) return;
  LatteTextureVk* t = make(1, 0x1A, 64, 32, 1, 1);
  // Starts with all eight slots empty.
  LatteTextureView* color[8] = {};
  color[2] = view(t, 1, 0x1A, 0, 1, 0, 1);
  CachedFBOVk* fbo = make_fbo(color, nullptr, false);
  // The count is the highest bound slot plus one. Slots 0 and 1 below it stay in the array with a
  // null view, so slot numbers still match the shader outputs.
  EXPECT_EQ(fbo->renderingInfo.colorAttachmentCount, 3u);
  EXPECT_EQ(fbo->colorAttachments[0].imageView, VK_NULL_HANDLE);
  EXPECT_EQ(fbo->colorAttachments[1].imageView, VK_NULL_HANDLE);
  EXPECT_EQ(fbo->colorAttachments[2].imageView, fbo->GetColorView(2)->view);
  EXPECT_EQ(fbo->colorAttachments[2].imageLayout, VK_IMAGE_LAYOUT_GENERAL);
  EXPECT_EQ(fbo->renderingInfo.pDepthAttachment, nullptr);
  // Zero is VK_FORMAT_UNDEFINED, which marks an unused slot in the render pass.
  EXPECT_EQ(fbo->renderPass->colorFormats[0], 0u);
  EXPECT_EQ(fbo->renderPass->colorFormats[2], static_cast<u32>(VK_FORMAT_R8G8B8A8_UNORM));
  // The extent comes from the bound texture.
  EXPECT_EQ(fbo->extent.width, 64u);
  EXPECT_EQ(fbo->extent.height, 32u);
  EXPECT_EQ(fbo->GetColorView(0), nullptr);
  // The set renders: the pass and framebuffer agree with the image and its resting layout.
  transition(t, 0, 0, VK_IMAGE_LAYOUT_GENERAL);
  // No clear values are passed, which is valid as long as the pass clears none of its attachments.
  VkRenderPassBeginInfo begin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  begin.renderPass = fbo->renderPass->renderPass;
  begin.framebuffer = fbo->framebuffer->framebuffer;
  begin.renderArea = {{0, 0}, fbo->extent};
  vkCmdBeginRenderPass(r->GetCurrentCommandBuffer(), &begin, VK_SUBPASS_CONTENTS_INLINE);
  vkCmdEndRenderPass(r->GetCurrentCommandBuffer());
  // Framebuffer and render pass are both named by recorded commands, so both have to outlive the
  // command buffer.
  r->markUsedByCurrentCommandBuffer(fbo->framebuffer);
  r->markUsedByCurrentCommandBuffer(fbo->renderPass);
  finish_all();
  EXPECT_EQ(env->validation_errors(), "");
}

TEST_F(VulkanTargets, DepthWithAndWithoutStencil) {
  if (!env) return;
  LatteTextureVk* ds = make(1, 0x81C, 32, 32, 1, 1, true);
  LatteTextureVk* d = make(1, 0x80E, 32, 32, 1, 1, true);
  // Passing null for the colour array binds no colour target, which gives a set with depth alone.
  CachedFBOVk* withStencil = make_fbo(nullptr, view(ds, 1, 0x81C, 0, 1, 0, 1), true);
  ASSERT_NE(withStencil->renderingInfo.pDepthAttachment, nullptr);
  ASSERT_NE(withStencil->renderingInfo.pStencilAttachment, nullptr);
  // Depth and stencil share one view that covers both aspects.
  EXPECT_EQ(withStencil->depthAttachment.imageView, withStencil->stencilAttachment.imageView);
  // Loading keeps what was drawn before; a clear here would wipe the buffer whenever the set is
  // bound.
  EXPECT_EQ(withStencil->depthAttachment.loadOp, VK_ATTACHMENT_LOAD_OP_LOAD);
  EXPECT_EQ(withStencil->renderingInfo.colorAttachmentCount, 0u);
  // Starts false, so the true checked below must come from GetDepthView.
  bool stencil = false;
  EXPECT_NE(withStencil->GetDepthView(stencil), nullptr);
  EXPECT_TRUE(stencil);
  CachedFBOVk* depthOnly = make_fbo(nullptr, view(d, 1, 0x80E, 0, 1, 0, 1), false);
  EXPECT_NE(depthOnly->renderingInfo.pDepthAttachment, nullptr);
  // The pointer itself has to be null, because that is how dynamic rendering is told there is no
  // stencil.
  EXPECT_EQ(depthOnly->renderingInfo.pStencilAttachment, nullptr);
  EXPECT_EQ(depthOnly->renderPass->depthFormat, static_cast<u32>(VK_FORMAT_D32_SFLOAT));
}

// Registers can name any texture as a target: one that cannot be attached stays out.
TEST_F(VulkanTargets, UnattachableTexturesStayOutOfTheSet) {
  if (!env) return;
  LatteTextureView* color[8] = {};
  // Three mismatches in one set: a compressed texture and a depth texture as colour targets, and a
  // colour texture as depth target.
  color[0] = view(make(1, 0x031, 32, 32, 1, 1), 1, 0x031, 0, 1, 0, 1);
  color[1] = view(make(1, 0x80E, 32, 32, 1, 1, true), 1, 0x80E, 0, 1, 0, 1);
  CachedFBOVk* fbo = make_fbo(color, view(make(1, 0x1A, 32, 32, 1, 1), 1, 0x1A, 0, 1, 0, 1), false);
  // Refused textures do not count as bound, so the count is 0 although slots 0 and 1 were named.
  EXPECT_EQ(fbo->renderingInfo.colorAttachmentCount, 0u);
  EXPECT_EQ(fbo->renderingInfo.pDepthAttachment, nullptr);
  EXPECT_EQ(fbo->GetColorView(0), nullptr);
  EXPECT_EQ(env->validation_errors(), "");
}

// The check compares lists of textures with the attachments of a set and reports which aspects are
// both read and written.
TEST_F(VulkanTargets, FeedbackLoopChecks) {
  if (!env) return;
  LatteTextureVk* a = make(1, 0x1A, 32, 32, 1, 1);
  LatteTextureVk* b = make(1, 0x1A, 32, 32, 1, 1);
  LatteTextureVk* ds = make(1, 0x81C, 32, 32, 1, 1, true);
  LatteTextureView* color[8] = {view(a, 1, 0x1A, 0, 1, 0, 1)};
  // Attaches a as colour and ds as depth with stencil; b belongs to the other set.
  CachedFBOVk* first = make_fbo(color, view(ds, 1, 0x81C, 0, 1, 0, 1), true);
  LatteTextureView* other[8] = {view(b, 1, 0x1A, 0, 1, 0, 1)};
  CachedFBOVk* second = make_fbo(other, nullptr, false);
  const std::vector<LatteTextureVk*> onlyA{a}, onlyDs{ds}, none{b};
  struct Case {
    const std::vector<LatteTextureVk*>*recA, *recB, *recC;
    // Bits are 1 for colour, 2 for depth and 4 for stencil, so ds alone gives 6 and ds together
    // with a gives 7.
    u32 aspects;
    // True when a match comes from the first or second list; a match found in the third list alone
    // leaves it false.
    bool early;
  } cases[] = {
      {nullptr, nullptr, &onlyA, 1, false}, {&onlyA, nullptr, nullptr, 1, true}, {nullptr, &onlyDs, nullptr, 6, true},
      {nullptr, nullptr, &none, 0, false},  {&onlyDs, nullptr, &onlyA, 7, true}, {nullptr, nullptr, nullptr, 0, false},
  };
  for (const Case& c : cases) {
    // Any of the lists may be null, and the last row passes none at all.
    const auto result = first->CheckFeedbackLoop(c.recA, c.recB, c.recC);
    EXPECT_EQ(result.aspects, c.aspects);
    EXPECT_EQ(result.early, c.early);
  }
  // A later check of another set does not see the first set's marks.
  EXPECT_EQ(second->CheckFeedbackLoop(nullptr, nullptr, &onlyA).aspects, 0u);
  // The same list that gave nothing for the first set matches here, because b is attached to this
  // one.
  EXPECT_EQ(second->CheckFeedbackLoop(nullptr, nullptr, &none).aspects, 1u);
}

// The GPU core's own path: registers name a target, the cache makes its texture through the
// renderer (memory allocated by the loader) and the set becomes the active one.
TEST_F(VulkanTargets, TheCachesTargetsBecomeTheActiveSet) {
  if (!env) return;
  u32* regs = g_latte_registers.registers.data();
  regs[0xA200] = 0x2;  // depth test
  // Sizes are stored less one: the pitch in units of 8 texels, 128 / 8 - 1 = 15, and the slice in
  // units of 64 texels, 128 * 64 / 64 - 1 = 127.
  regs[0xA000] = (128 / 8 - 1) | ((128 * 64 / 64 - 1) << 10);
  regs[0xA004] = 6 | (2 << 15);
  // The register holds the address divided by 256.
  regs[0xA005] = 0x24800000 >> 8;
  // Updating reads the registers and collects the targets; binding afterwards makes the set
  // active. The order cannot be swapped, since binding uses what the update found.
  ASSERT_TRUE(LatteTargets_UpdateRenderTargets());
  LatteTargets_BindFramebuffer();
  ASSERT_NE(r->activeFbo, nullptr);
  LatteTextureView* d = LatteTargets_GetDepthAttachment();
  ASSERT_NE(d, nullptr);
  auto* t = static_cast<LatteTextureVk*>(d->baseTexture);
  // The test never called AllocateOnHost, so the memory was allocated on the path through the
  // cache.
  EXPECT_NE(t->imageObject->allocation, nullptr);
  EXPECT_EQ(t->imageObject->format, VK_FORMAT_D32_SFLOAT);
  EXPECT_EQ(r->activeFbo->depthBuffer, d);
  // Deleting the texture releases the set, which stops being the active one.
  LatteTexCache_UnloadAllTextures();
  // Were the pointer kept, the renderer would go on using a set whose views no longer exist.
  EXPECT_EQ(r->activeFbo, nullptr);
  EXPECT_EQ(env->validation_errors(), "");
}

// Builds readback jobs by hand at an offset the test chooses, without CreateTextureReadback
// placing them. Each job is then driven through StartTransfer, ForceFinish and GetData in that
// order.
class VulkanReadback : public VulkanTextures {
 protected:
  // The job borrows the renderer's buffer and its mapping. All three fields have to be set before
  // StartTransfer, which copies to that place.
  LatteTextureReadbackInfoVk job(LatteTextureView* v, u32 offset) {
    LatteTextureReadbackInfoVk j(r->device, v);
    j.buffer = r->readbackBuffer.buffer;
    j.bufferBase = r->readbackBuffer.mapped;
    j.bufferOffset = offset;
    return j;
  }
};

TEST_F(VulkanReadback, MipTwoOfAClearedTexture) {
  if (!env) return;
  // Mip 2 of 256 x 64 is 64 x 16 texels.
  LatteTextureVk* t = make(1, 0x1A, 256, 64, 1, 3);
  // The clear below needs this layout. The helper also updates the list, from which StartTransfer
  // learns where the image is.
  transition(t, 0, 2, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  const VkClearColorValue colour{{0.2f, 0.4f, 0.6f, 1.0f}};
  const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 2, 1, 0, 1};
  vkCmdClearColorImage(r->GetCurrentCommandBuffer(), t->imageObject->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                       &colour, 1, &range);
  constexpr u32 kOffset = 0x10000;
  // Fills the 4096 bytes of the job and 64 more with a marker, so stale data and writes past the
  // end can both be recognised.
  std::memset(r->readbackBuffer.mapped + kOffset, 0xEE, 64 * 16 * 4 + 64);
  LatteTextureReadbackInfoVk j = job(view(t, 1, 0x1A, 2, 1, 0, 1), kOffset);
  EXPECT_EQ(j.imageSize, 64u * 16u * 4u);
  // 64 texels of four bytes; rows follow one another without padding.
  EXPECT_EQ(j.rowBytes, 256u);
  // Taken before the transfer is recorded, to check that the job remembers the command buffer its
  // copy went into.
  const u64 number = r->GetCurrentCommandBufferId();
  j.StartTransfer();
  // The job lets go of the view once the copy is recorded, so it no longer needs it to finish.
  EXPECT_EQ(j.view, nullptr);
  EXPECT_EQ(j.commandBuffer, number);
  EXPECT_TRUE(r->readbackPending);
  // The copy leaves the mip in the resting layout, although it started from the transfer layout.
  EXPECT_EQ(t->Layout(0, 2), t->attachmentLayout);
  // The copy is recorded but its command buffer has not finished, so the data may not be read yet.
  EXPECT_FALSE(j.IsFinished());
  // Completes the command buffer that holds the copy, after which the mapped bytes are valid.
  j.ForceFinish();
  EXPECT_TRUE(j.IsFinished());
  EXPECT_FALSE(r->readbackPending);
  const u8* data = j.GetData();
  EXPECT_EQ(data, r->readbackBuffer.mapped + kOffset);
  // 0.2, 0.4, 0.6 and 1.0 times 255.
  const u8 expected[4] = {51, 102, 153, 255};
  for (u32 i = 0; i < j.imageSize; ++i) ASSERT_EQ(data[i], expected[i % 4]) << i;
  EXPECT_EQ(data[j.imageSize], 0xEE);  // nothing beyond the job's range
  EXPECT_EQ(env->validation_errors(), "");
}

// A depth-and-stencil image gives its depth alone: one aspect per copy region.
TEST_F(VulkanReadback, DepthOfADepthStencilTexture) {
  if (!env) return;
  LatteTextureVk* t = make(1, 0x81C, 16, 8, 1, 1, true);
  transition(t, 0, 0, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  // 0.25 is exact in a float, and the stencil value 7 would disturb the comparison if it got into
  // the output.
  const VkClearDepthStencilValue value{0.25f, 7};
  const VkImageSubresourceRange range{VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
  vkCmdClearDepthStencilImage(r->GetCurrentCommandBuffer(), t->imageObject->image,
                              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &value, 1, &range);
  LatteTextureReadbackInfoVk j = job(view(t, 1, 0x81C, 0, 1, 0, 1), 0x20000);
  // A size of zero would mean the format cannot be read back, and the loop below would then read
  // memory the job never wrote.
  ASSERT_GT(j.imageSize, 0u);
  j.StartTransfer();
  j.ForceFinish();
  const u8* data = j.GetData();
  // Depth values lie four bytes apart with no stencil between them, although a texel of the image
  // has both.
  for (u32 i = 0; i < 16 * 8; ++i) {
    float f;
    std::memcpy(&f, data + 4 * i, 4);
    ASSERT_EQ(f, 0.25f) << i;
  }
  EXPECT_EQ(env->validation_errors(), "");
}

TEST_F(VulkanReadback, FormatsThatCannotBeReadBack) {
  if (!env) return;
  testing::internal::CaptureStderr();
  LatteTextureVk* bc = make(1, 0x033, 64, 64, 1, 1);
  LatteTextureVk* differs = make(1, 0x219, 16, 16, 1, 1);  // converted on upload
  // Zero is the answer for a format without readback, and the reason goes to the log. The second
  // texture is refused because its image holds converted texels, which differ from the guest's
  // layout.
  EXPECT_EQ(LatteTextureReadbackInfoVk::ComputeSize(view(bc, 1, 0x033, 0, 1, 0, 1)), 0u);
  EXPECT_EQ(LatteTextureReadbackInfoVk::ComputeSize(view(differs, 1, 0x219, 0, 1, 0, 1)), 0u);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("Vulkan does not support readback of texture format 0x33\n"));
  EXPECT_THAT(log, HasSubstr("Vulkan does not support readback of texture format 0x219\n"));
  // The renderer turns a size of zero into a null job, so callers have to check the result.
  EXPECT_EQ(r->CreateTextureReadback(view(bc, 1, 0x033, 0, 1, 0, 1)), nullptr);
}
}  // namespace
