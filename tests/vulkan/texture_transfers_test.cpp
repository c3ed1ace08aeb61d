// Texture clears, uploads, copies, the null textures and readback placement on lavapipe, each
// read back from the image and judged by the validation layer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "core/guest_memory.h"
#include "latte/gpu_registers.h"
#include "latte/readback.h"
#include "latte/texture_upkeep.h"
#include "vulkan/texture_readback.h"
#include "vulkan/textures.h"
#include "vulkan/vkr_objects.h"
#include "vulkan/vulkan_env.h"
#include "vulkan/vulkan_renderer.h"

namespace {
using ::testing::HasSubstr;
using ::testing::Not;

// Each test makes textures, lets the renderer clear, fill or copy them, then compares what read()
// brings back from the image. The layout list a texture keeps is checked along with its bytes, and
// most tests end by asking the validation layer for errors. Without a Vulkan environment env is
// null and each test returns at once.
class TextureTransfers : public ks::test::RendererTest {
 protected:
  // The base sets up env, so it goes first. Guest memory must be reserved because a finished
  // readback writes its texels there, and the registers are cleared so no test starts from
  // another's state.
  void SetUp() override {
    RendererTest::SetUp();
    if (!env) return;
    ks::mem::reserve_guest_memory();
    LatteGpuRegisters_Clear();
  }
  // Views are deleted before their texture; the inner loop ends because deleting a view takes it
  // off the texture's list. The test's own textures go before the cache is unloaded, and
  // finish_all comes last to complete work that still uses released objects.
  void BeforeTeardown() override {
    for (LatteTextureVk* t : own) {
      while (!t->views.empty()) delete t->views.front();
      delete t;
    }
    own.clear();
    LatteTexCache_UnloadAllTextures();
    finish_all();
  }
  // Builds a texture directly, without the cache, at guest address 0x30000000 with a pitch equal
  // to its width. The result belongs to own and lives until teardown, so tests never delete it.
  LatteTextureVk* make(u32 dim, u32 format, u32 w, u32 h, u32 d, u32 mips, bool depth = false) {
    auto* t = new LatteTextureVk(r, dim, 0x30000000, 0, format, w, h, d, w, mips, 0, 4, depth);
    t->AllocateOnHost();
    // AllocateOnHost was called by hand here, so the flag has to be set by hand as well.
    t->backendMemoryAllocated = 1;
    own.push_back(t);
    return t;
  }
  // Views one mip of the first slice in the texture's own dimension.
  LatteTextureView* view(LatteTextureVk* t, u32 format, s32 mip = 0) {
    return t->CreateView(t->dim, format, mip, 1, 0, 1);
  }
  // The bytes of one (layer or z slice, mip) of one aspect, tightly packed.
  std::vector<u8> read(LatteTextureVk* t, u32 slice, u32 mip, u32 aspect, u32 texelBytes, bool blocks = false) {
    // In a 3D image a slice is a z offset within layer 0, in other images an array layer. The
    // barrier and the copy region below both depend on this choice.
    const bool volume = t->imageType == VK_IMAGE_TYPE_3D;
    const u32 w = t->MipWidth(mip), h = t->MipHeight(mip);
    // Partly covered blocks count whole: a 2 x 2 mip gives (2+3)/4 = 1 block each way, so one
    // block of 8 or 16 bytes.
    const u64 size = blocks ? u64((w + 3) / 4) * ((h + 3) / 4) * texelBytes : u64(w) * h * texelBytes;
    VkBuffer buffer;
    VkDeviceMemory memory;
    // Coherent memory needs no invalidate before the CPU reads it. The check is an EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(r->memoryManager->CreateBuffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                               VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                                               buffer, memory));
    const VkCommandBuffer cmd = r->GetCurrentCommandBuffer();
    // The old layout comes from the texture's own list, so a renderer call that moved the image
    // without recording it shows up as a validation error here. The subresource must have been
    // written before: an UNDEFINED one has no contents to keep, and the barrier back to it would
    // be invalid.
    const auto layout = static_cast<VkImageLayout>(t->Layout(slice, mip));
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    b.oldLayout = layout;
    b.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = t->imageObject->image;
    // The barrier names all aspects of the image, since depth and stencil normally have to change
    // layout together, while the copy below takes the single aspect asked for.
    b.subresourceRange = {t->imageObject->aspect, mip, 1, volume ? 0 : slice, 1};
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &b);
    // Zero row length and image height mean tightly packed rows in the buffer.
    VkBufferImageCopy region{};
    region.imageSubresource = {aspect, mip, volume ? 0 : slice, 1};
    region.imageOffset = {0, 0, volume ? static_cast<s32>(slice) : 0};
    region.imageExtent = {w, h, 1};
    vkCmdCopyImageToBuffer(cmd, t->imageObject->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &region);
    // Swapping the layouts returns the image to where it was, so the texture's layout list stays
    // true without being touched.
    std::swap(b.oldLayout, b.newLayout);
    b.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &b);
    // Ties the image to the command buffer that reads it; finish_all then completes the copy
    // before the buffer is mapped.
    r->markUsedByCurrentCommandBuffer(t->imageObject);
    finish_all();
    void* p = nullptr;
    vkMapMemory(r->device, memory, 0, VK_WHOLE_SIZE, 0, &p);
    std::vector<u8> out(static_cast<const u8*>(p), static_cast<const u8*>(p) + size);
    vkUnmapMemory(r->device, memory);
    r->memoryManager->DeleteBuffer(buffer, memory);
    return out;
  }
  // Expects each slice and mip to be in the resting layout, so it suits textures that were written
  // completely. Where some subresources stay untouched, tests check single Layout entries instead.
  static void expect_resting(const LatteTextureVk* t) {
    for (u32 l : t->layouts) EXPECT_EQ(l, t->attachmentLayout);
  }
  // The size of T sets the stride: an array of four bytes compares texels, a plain u8 compares
  // byte by byte. The comparison is on bits, so float values must be exactly representable. An
  // empty vector passes.
  template <typename T>
  static void expect_all(const std::vector<u8>& bytes, const T& value) {
    ASSERT_EQ(bytes.size() % sizeof(T), 0u);
    for (size_t i = 0; i < bytes.size(); i += sizeof(T)) {
      T v;
      std::memcpy(&v, bytes.data() + i, sizeof(T));
      ASSERT_EQ(std::memcmp(&v, &value, sizeof(T)), 0) << "at byte " << i;
    }
  }
  // Packed depth keeps 24 bits of each word; the top byte is undefined.
  static void expect_depth_zero(const std::vector<u8>& bytes, bool packed) {
    for (size_t i = 0; i < bytes.size(); i += 4) {
      u32 v;
      std::memcpy(&v, bytes.data() + i, 4);
      // With packed depth a word such as 0xAB000000 still counts as zero; otherwise the word is a
      // whole float and all 32 bits must be zero.
      ASSERT_EQ(packed ? (v & 0xFFFFFF) : v, 0u) << "at byte " << i;
    }
  }
  // Owning pointers, released in BeforeTeardown.
  std::vector<LatteTextureVk*> own;
};

TEST_F(TextureTransfers, NullTexturesAreMadeAtInitialisation) {
  if (!env) return;
  for (const auto* n : {&r->nullTexture1D, &r->nullTexture2D}) {
    EXPECT_NE(n->image, VK_NULL_HANDLE);
    EXPECT_NE(n->allocation, nullptr);
    EXPECT_NE(n->view, VK_NULL_HANDLE);
    EXPECT_NE(n->sampler, VK_NULL_HANDLE);
  }
  // Completes the work recorded so far, so the validation layer has judged it before its errors
  // are read.
  finish_all();
  EXPECT_EQ(env->validation_errors(), "");
}

TEST_F(TextureTransfers, ColourClearsReadBack) {
  if (!env) return;
  // Three layers of two mips give six layout entries. The clears below touch (0,0), (1,1) and
  // (2,0), which shows that slice and mip are not mixed up.
  LatteTextureVk* rgba = make(5, 0x1A, 16, 8, 3, 2);
  r->ClearTextureSliceToZero(rgba, 0, 0);
  r->ClearTextureSliceColor(rgba, 1, 1, 0.2f, 0.4f, 0.6f, 1.0f);
  r->ClearTextureSliceColor(rgba, 2, 0, 1.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(rgba->Layout(1, 1), rgba->attachmentLayout);
  EXPECT_EQ(rgba->Layout(0, 1), static_cast<u32>(VK_IMAGE_LAYOUT_UNDEFINED));  // untouched
  expect_all(read(rgba, 0, 0, VK_IMAGE_ASPECT_COLOR_BIT, 4), std::array<u8, 4>{0, 0, 0, 0});
  // An 8-bit channel holds the value times 255: 0.2, 0.4 and 0.6 become 51, 102 and 153.
  expect_all(read(rgba, 1, 1, VK_IMAGE_ASPECT_COLOR_BIT, 4), std::array<u8, 4>{51, 102, 153, 255});
  expect_all(read(rgba, 2, 0, VK_IMAGE_ASPECT_COLOR_BIT, 4), std::array<u8, 4>{255, 0, 0, 0});

  LatteTextureVk* f = make(1, 0x823, 8, 8, 1, 1);
  // All four values are exact in a float, as the bitwise comparison needs. -2 and 1e6 lie outside
  // 0 to 1 and must arrive without clamping.
  r->ClearTextureSliceColor(f, 0, 0, 0.5f, -2.0f, 1e6f, 0.125f);
  expect_all(read(f, 0, 0, VK_IMAGE_ASPECT_COLOR_BIT, 16), std::array<float, 4>{0.5f, -2.0f, 1e6f, 0.125f});
  expect_resting(f);
  EXPECT_EQ(env->validation_errors(), "");
}

TEST_F(TextureTransfers, DepthAndStencilClears) {
  if (!env) return;
  LatteTextureVk* ds = make(1, 0x011, 8, 8, 1, 1, true);
  ASSERT_EQ(ds->imageObject->aspect, u32{VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT});
  // The format behind 0x011 can differ between devices, and it decides whether the top byte of a
  // depth word counts.
  const bool packed = ds->imageObject->format == VK_FORMAT_D24_UNORM_S8_UINT;
  // The two flags choose depth and stencil, and the two values follow in the same order.
  r->ClearTextureSliceDepth(ds, 0, 0, true, true, 1.0f, 0x5A);
  expect_resting(ds);
  expect_all(read(ds, 0, 0, VK_IMAGE_ASPECT_STENCIL_BIT, 1), u8{0x5A});
  // Depth alone leaves the stencil.
  r->ClearTextureSliceDepth(ds, 0, 0, true, false, 0.0f, 0x11);
  // The last clear passed 0x11 with the stencil flag off, so 0x5A must still be there.
  expect_all(read(ds, 0, 0, VK_IMAGE_ASPECT_STENCIL_BIT, 1), u8{0x5A});
  expect_depth_zero(read(ds, 0, 0, VK_IMAGE_ASPECT_DEPTH_BIT, 4), packed);
  // Cleared to zero: both aspects of a texture with stencil.
  ds->hasStencil = 1;
  // Non-zero values go in first, so a zero read afterwards can only come from
  // ClearTextureSliceToZero.
  r->ClearTextureSliceDepth(ds, 0, 0, true, true, 0.75f, 0x33);
  r->ClearTextureSliceToZero(ds, 0, 0);
  expect_all(read(ds, 0, 0, VK_IMAGE_ASPECT_STENCIL_BIT, 1), u8{0});
  // Without stencil only depth.
  ds->hasStencil = 0;
  r->ClearTextureSliceDepth(ds, 0, 0, true, true, 0.75f, 0x33);
  r->ClearTextureSliceToZero(ds, 0, 0);
  // The stencil written just before survives, because the zero clear goes by hasStencil and not by
  // the aspects the image has.
  expect_all(read(ds, 0, 0, VK_IMAGE_ASPECT_STENCIL_BIT, 1), u8{0x33});
  expect_depth_zero(read(ds, 0, 0, VK_IMAGE_ASPECT_DEPTH_BIT, 4), packed);
  expect_resting(ds);
  EXPECT_EQ(env->validation_errors(), "");
}

TEST_F(TextureTransfers, CompressedClearsOnlyMoveTheLayoutAndWarnOnce) {
  if (!env) return;
  // The flag is static and shared by all tests in the process; left set by an earlier one, it
  // would suppress the warning expected here.
  VulkanRenderer::compressedClearWarned = false;
  LatteTextureVk* bc = make(1, 0x033, 16, 16, 1, 1);
  // 16 x 16 texels are 4 x 4 blocks of 16 bytes, 256 bytes in all.
  std::vector<u8> blocks(16 * 16, 0x77);
  r->UploadTextureSlice(bc, 16, 16, 1, blocks.data(), 0, 0, static_cast<u32>(blocks.size()));
  testing::internal::CaptureStderr();
  r->ClearTextureSliceColor(bc, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f);
  r->ClearTextureSliceToZero(bc, 0, 0);
  r->ClearTextureSliceColor(bc, 0, 0, 1.0f, 0.0f, 0.0f, 0.0f);
  const std::string log = testing::internal::GetCapturedStderr();
  // The first and last positions agree when the message occurs once or not at all; the next check
  // rules out that it is missing.
  EXPECT_EQ(log.find("Unsupported compressed texture clear to zero"),
            log.rfind("Unsupported compressed texture clear to zero"));
  EXPECT_THAT(log, HasSubstr("] [lib] Unsupported compressed texture clear to zero\n"));
  expect_resting(bc);
  // The uploaded blocks are unchanged after three clears.
  EXPECT_EQ(read(bc, 0, 0, VK_IMAGE_ASPECT_COLOR_BIT, 16, true), blocks);
  EXPECT_EQ(env->validation_errors(), "");
}

TEST_F(TextureTransfers, UploadsReadBackUnchanged) {
  if (!env) return;
  struct Case {
    // blockBytes is the size of a texel for the plain format and of a 4 x 4 block for the
    // compressed ones.
    u32 format, blockBytes;
    bool blocks;
  } cases[] = {{0x01A, 4, false}, {0x031, 8, true}, {0x032, 16, true}, {0x033, 16, true},
               {0x034, 8, true},  {0x035, 16, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.format);
    LatteTextureVk* t = make(1, c.format, 16, 8, 1, 2);
    for (u32 mip = 0; mip < 2; ++mip) {
      const u32 w = 16 >> mip, h = 8 >> mip;
      // For 0x031, mip 0 of 16 x 8 takes 4 * 2 * 8 = 64 bytes and mip 1 of 8 x 4 takes 2 * 1 * 8 =
      // 16.
      const u32 bytes = c.blocks ? (w + 3) / 4 * ((h + 3) / 4) * c.blockBytes : w * h * c.blockBytes;
      std::vector<u8> data(bytes);
      // The pattern depends on position, mip and format, so shifted bytes or data from the wrong
      // mip do not match. In the plain format a row of 64 bytes advances it by 448, which is 192
      // modulo 256, so neighbouring rows differ too.
      for (u32 i = 0; i < bytes; ++i) data[i] = static_cast<u8>(i * 7 + mip + c.format);
      r->UploadTextureSlice(t, w, h, 1, data.data(), 0, mip, bytes);
      EXPECT_EQ(read(t, 0, mip, VK_IMAGE_ASPECT_COLOR_BIT, c.blockBytes, c.blocks), data);
    }
    expect_resting(t);
  }
  EXPECT_EQ(env->validation_errors(), "");
}

TEST_F(TextureTransfers, UploadIntoOneSliceOfAVolume) {
  if (!env) return;
  LatteTextureVk* t = make(2, 0x1A, 4, 4, 4, 1);
  ASSERT_EQ(t->imageType, VK_IMAGE_TYPE_3D);
  for (u32 z = 0; z < 4; ++z) {
    // A slice holds 4 * 4 * 4 = 64 bytes, filled with a value that names its z.
    std::vector<u8> data(64, static_cast<u8>(0x10 + z));
    r->UploadTextureSlice(t, 4, 4, 1, data.data(), z, 0, 64);
  }
  // Reading starts after the last upload, so an upload that disturbed an earlier slice is noticed.
  // The slices of a volume share one layout entry per mip.
  for (u32 z = 0; z < 4; ++z) expect_all(read(t, z, 0, VK_IMAGE_ASPECT_COLOR_BIT, 4), static_cast<u8>(0x10 + z));
  expect_resting(t);
  EXPECT_EQ(env->validation_errors(), "");
}

// Decoded depth-and-stencil texels are interleaved; each aspect must get its own values.
TEST_F(TextureTransfers, DepthStencilUploadSplitsTheAspects) {
  if (!env) return;
  LatteTextureVk* t = make(1, 0x81C, 4, 4, 1, 1, true);
  ASSERT_EQ(t->imageObject->format, VK_FORMAT_D32_SFLOAT_S8_UINT);
  // Each of the 16 texels takes 8 bytes: a float depth, one stencil byte, and three bytes left at
  // zero.
  std::vector<u8> data(16 * 8);
  for (u32 i = 0; i < 16; ++i) {
    const float d = 0.25f;
    std::memcpy(&data[i * 8], &d, 4);
    // Values 1 to 16 differ for each texel and are never zero, so both a wrong order and a missing
    // write show.
    data[i * 8 + 4] = static_cast<u8>(i + 1);
  }
  r->UploadTextureSlice(t, 4, 4, 1, data.data(), 0, 0, static_cast<u32>(data.size()));
  expect_all(read(t, 0, 0, VK_IMAGE_ASPECT_DEPTH_BIT, 4), 0.25f);
  const std::vector<u8> stencil = read(t, 0, 0, VK_IMAGE_ASPECT_STENCIL_BIT, 1);
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(stencil[i], i + 1);
  EXPECT_EQ(env->validation_errors(), "");
}

TEST_F(TextureTransfers, CopiesReadBack) {
  if (!env) return;
  LatteTextureVk* a = make(1, 0x1A, 16, 16, 1, 1);
  LatteTextureVk* b = make(5, 0x1A, 16, 16, 2, 2);
  r->ClearTextureSliceColor(a, 0, 0, 1.0f, 0.0f, 0.0f, 1.0f);
  // Gives the target mip a known background, so texels outside the copied rectangle can be checked
  // as well.
  r->ClearTextureSliceToZero(b, 1, 1);
  // Each side is given as texture, mip, x, y and slice, followed by the size: 4 x 4 texels from
  // (4,4) of a go to (2,2) in mip 1, slice 1 of b.
  r->CopyTexture(a, 0, 4, 4, 0, b, 1, 2, 2, 1, 4, 4, 1);
  const std::vector<u8> got = read(b, 1, 1, VK_IMAGE_ASPECT_COLOR_BIT, 4);
  for (u32 y = 0; y < 8; ++y)
    for (u32 x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
      EXPECT_EQ(got[(y * 8 + x) * 4], inside ? 255 : 0) << x << "," << y;
    }
  expect_resting(a);
  // The other subresources of b are still undefined, so expect_resting would fail here.
  EXPECT_EQ(b->Layout(1, 1), b->attachmentLayout);

  // Within one texture: mip 0 into mip 1; both end in the resting layout.
  r->CopyTexture(b, 0, 0, 0, 0, b, 1, 0, 0, 0, 4, 4, 1);
  // Slice 0 of b was never written, so there are no texels to compare; the layouts are what this
  // copy has to get right.
  EXPECT_EQ(b->Layout(0, 0), b->attachmentLayout);
  EXPECT_EQ(b->Layout(0, 1), b->attachmentLayout);

  // Two volumes of four slices: one region, depth four.
  LatteTextureVk* v = make(2, 0x1A, 4, 4, 4, 1);
  LatteTextureVk* w = make(2, 0x1A, 4, 4, 4, 1);
  for (u32 z = 0; z < 4; ++z) {
    // Values start at 1 so that a slice that was not copied cannot pass as one holding the cleared
    // zero.
    std::vector<u8> data(64, static_cast<u8>(z + 1));
    r->UploadTextureSlice(v, 4, 4, 1, data.data(), z, 0, 64);
  }
  r->ClearTextureSliceToZero(w, 0, 0);
  r->CopyTexture(v, 0, 0, 0, 0, w, 0, 0, 0, 0, 4, 4, 4);
  for (u32 z = 0; z < 4; ++z) expect_all(read(w, z, 0, VK_IMAGE_ASPECT_COLOR_BIT, 4), static_cast<u8>(z + 1));
  expect_resting(w);
  EXPECT_EQ(env->validation_errors(), "");
}

TEST_F(TextureTransfers, PlainIntoBlockImagesOnlyFromFourByFour) {
  if (!env) return;
  LatteTextureVk* plain = make(1, 0x01F, 4, 4, 1, 1);  // eight bytes a texel, as a BC1 block
  // The four mips are 16, 8, 4 and 2 texels wide; the copies aim at the last two.
  LatteTextureVk* bc = make(1, 0x031, 16, 16, 1, 4);
  std::vector<u8> texels(4 * 4 * 8);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<u8>(i);
  r->UploadTextureSlice(plain, 4, 4, 1, texels.data(), 0, 0, static_cast<u32>(texels.size()));
  testing::internal::CaptureStderr();
  // The size counts source texels: one texel of eight bytes fills one block.
  r->CopyTexture(plain, 0, 0, 0, 0, bc, 2, 0, 0, 0, 1, 1, 1);  // mip 2 is 4 x 4
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const std::vector<u8> block = read(bc, 0, 2, VK_IMAGE_ASPECT_COLOR_BIT, 8, true);
  EXPECT_EQ(block, std::vector<u8>(texels.begin(), texels.begin() + 8));
  testing::internal::CaptureStderr();
  // The number of the open command buffer must be the same after the refused copies, so they did
  // not cause a submit.
  const u64 before = r->GetCurrentCommandBufferId();
  r->CopyTexture(plain, 0, 0, 0, 0, bc, 3, 0, 0, 0, 1, 1, 1);  // 2 x 2
  r->CopyTexture(plain, 0, 0, 0, 0, bc, 3, 0, 0, 0, 1, 1, 1);
  const std::string log = testing::internal::GetCapturedStderr();
  // First and last position differ, so the message appears for both copies, unlike the clear
  // warning that comes once.
  EXPECT_NE(log.find("vkCmdCopyImage - blocked copy for unsupported uncompressed->compressed copy with dst smaller "
                     "than 4x4\n"),
            log.rfind("vkCmdCopyImage - blocked copy"));
  EXPECT_EQ(bc->Layout(0, 3), static_cast<u32>(VK_IMAGE_LAYOUT_UNDEFINED));
  EXPECT_EQ(r->GetCurrentCommandBufferId(), before);
  EXPECT_EQ(env->validation_errors(), "");
}

// Guest surfaces name mips, slices and rectangles; none outside the texture reaches Vulkan.
TEST_F(TextureTransfers, OutsideTheTextureIsRefused) {
  if (!env) return;
  LatteTextureVk* t = make(5, 0x1A, 16, 16, 2, 2);
  LatteTextureVk* u = make(1, 0x1A, 16, 16, 1, 1);
  LatteTextureVk* depth = make(1, 0x80E, 16, 16, 1, 1, true);
  LatteTextureVk* bc = make(1, 0x031, 16, 16, 1, 1);
  // 1024 bytes, exactly one 16 x 16 slice of four-byte texels.
  std::vector<u8> data(16 * 16 * 4, 1);
  testing::internal::CaptureStderr();
  // Valid slices and mips of t are 0 and 1, so slice 2 here and mip 2 on the next line are the
  // first ones past the end.
  r->ClearTextureSliceColor(t, 2, 0, 1, 1, 1, 1);
  r->ClearTextureSliceToZero(t, 0, 2);
  r->ClearTextureSliceDepth(depth, 1, 0, true, false, 0.0f, 0);
  r->ClearTextureSliceDepth(u, 0, 0, true, false, 0.0f, 0);  // a colour texture
  r->UploadTextureSlice(t, 16, 16, 1, data.data(), 0, 3, static_cast<u32>(data.size()));
  r->UploadTextureSlice(t, 32, 16, 1, data.data(), 0, 0, static_cast<u32>(data.size()));
  r->UploadTextureSlice(t, 16, 16, 1, data.data(), 0, 0, 100);  // fewer bytes than texels
  // The source rectangle runs from 8 to 24 in a texture 16 wide.
  r->CopyTexture(u, 0, 8, 8, 0, t, 0, 0, 0, 0, 16, 16, 1);
  // Two slices starting at slice 1 reach past the two that t has, and u has a single one.
  r->CopyTexture(u, 0, 0, 0, 0, t, 0, 0, 0, 1, 16, 16, 2);
  r->CopyTexture(u, 0, -1, 0, 0, t, 0, 0, 0, 0, 4, 4, 1);
  r->CopyTexture(u, 0, 0, 0, 0, depth, 0, 0, 0, 0, 4, 4, 1);
  r->CopyTexture(u, 0, 0, 0, 0, bc, 0, 2, 0, 0, 1, 1, 1);  // not on a block edge, and 4 vs 8 bytes
  // Units run from 0 to the count minus one, so the count itself is the first invalid index.
  r->SetTextureUnit(nullptr, VulkanRenderer::kTextureUnitCount);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("Texture clear: slice 2 mip 0 lies outside texture 0x30000000"));
  EXPECT_THAT(log, HasSubstr("Texture upload: slice 0 mip 3 lies outside"));
  EXPECT_THAT(log, HasSubstr("Texture upload of 32 x 16 texels does not fit mip 0"));
  EXPECT_THAT(log, HasSubstr("Texture upload of 100 bytes is too small"));
  EXPECT_THAT(log, HasSubstr("lies outside a texture"));
  EXPECT_THAT(log, HasSubstr("is not possible"));
  EXPECT_THAT(log, HasSubstr("Depth clear of colour texture"));
  EXPECT_THAT(log, HasSubstr("Texture unit 96 does not exist"));
  // A refused call must leave the tracked layout alone; the list would otherwise disagree with an
  // image that never moved.
  for (LatteTextureVk* x : {t, u, depth, bc})
    for (u32 l : x->layouts) EXPECT_EQ(l, static_cast<u32>(VK_IMAGE_LAYOUT_UNDEFINED));
  finish_all();
  EXPECT_EQ(env->validation_errors(), "");
}

TEST_F(TextureTransfers, TextureUnitsHoldTheirViews) {
  if (!env) return;
  LatteTextureView* v = view(make(1, 0x1A, 4, 4, 1, 1), 0x1A);
  r->SetTextureUnit(v, 70);
  EXPECT_EQ(r->textureUnits[70], v);
  // The unit is emptied again before teardown deletes the view.
  r->SetTextureUnit(nullptr, 70);
  EXPECT_EQ(r->textureUnits[70], nullptr);
}

// Checks where CreateTextureReadback puts jobs in the shared readback buffer. Jobs follow one
// another, and one that would pass the end starts again at offset zero.
class ReadbackPlacement : public TextureTransfers {
 protected:
  // A view whose readback takes exactly `bytes` (RGBA8, 1000 texels a row).
  LatteTextureView* sized(u32 bytes) { return view(make(1, 0x1A, 1000, bytes / 4000, 1, 1), 0x1A); }
  static auto* as_vk(LatteTextureReadbackInfo* j) { return static_cast<LatteTextureReadbackInfoVk*>(j); }
};

TEST_F(ReadbackPlacement, WrapsToZeroPastTheLimit) {
  if (!env) return;
  LatteTextureReadbackInfo* first = r->CreateTextureReadback(sized(32000000));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(as_vk(first)->bufferOffset, 0u);
  EXPECT_EQ(as_vk(first)->buffer, r->readbackBuffer.buffer);
  // Deleting a job takes it out of readbackPlacements, which the last check of this test finds
  // empty.
  delete first;  // finished and handled
  // 32000000 + 2000000 passes the end of the buffer, so this job starts at zero.
  LatteTextureReadbackInfo* wrapped = r->CreateTextureReadback(sized(2000000));
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(as_vk(wrapped)->bufferOffset, 0u);
  delete wrapped;
  // Set by hand to come back near the end. 32000000 + 1000000 still fits, so no wrap happens and
  // the offset advances to 33000000.
  r->readbackBufferOffset = 32000000;
  LatteTextureReadbackInfo* fits = r->CreateTextureReadback(sized(1000000));
  ASSERT_NE(fits, nullptr);
  EXPECT_EQ(as_vk(fits)->bufferOffset, 32000000u);
  EXPECT_EQ(r->readbackBufferOffset, 33000000u);
  delete fits;
  EXPECT_TRUE(r->readbackPlacements.empty());
}

TEST_F(ReadbackPlacement, OneLargerThanTheBufferIsRefused) {
  if (!env) return;
  testing::internal::CaptureStderr();
  // 4096 * 2049 * 4 = 33570816 bytes is too much even for an empty buffer, so wrapping could not
  // help.
  EXPECT_EQ(r->CreateTextureReadback(view(make(1, 0x1A, 4096, 2049, 1, 1), 0x1A)), nullptr);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("Texture readback of 33570816 bytes does not fit the readback buffer"));
  EXPECT_EQ(r->readbackBufferOffset, 0u);
}

// A job still waiting for its data is finished and written out before its range is reused.
TEST_F(ReadbackPlacement, AWrapFinishesTheWaitingJobFirst) {
  if (!env) return;
  // 1000 * 8000 * 4 = 32000000 bytes, enough that the next job has to wrap onto this one's range.
  LatteTextureVk* t = make(1, 0x1A, 1000, 8000, 1, 1);
  r->ClearTextureSliceColor(t, 0, 0, 0.0f, 1.0f, 0.0f, 1.0f);
  LatteReadback_Initiate(view(t, 0x1A));  // queued, its copy recorded, not yet submitted
  ASSERT_EQ(r->readbackPlacements.size(), 1u);
  // Taken while the copy sits in the open command buffer; by the time the second job exists, that
  // buffer must have been submitted and finished.
  const u64 recorded = r->GetCurrentCommandBufferId();
  LatteTextureReadbackInfo* second = r->CreateTextureReadback(sized(2000000));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(as_vk(second)->bufferOffset, 0u);
  EXPECT_TRUE(r->HasCommandBufferFinished(recorded));
  ASSERT_EQ(r->readbackPlacements.size(), 1u);  // the first one was retired
  EXPECT_EQ(r->readbackPlacements[0].job, second);
  // Its texels reached guest memory before the buffer range was handed out again.
  const u8* guest = ks::mem::guest_base + 0x30000000;
  // Bytes are in the order red, green, blue, alpha, and the texture was cleared to green.
  EXPECT_EQ(guest[1], 255);
  EXPECT_EQ(guest[0], 0);
  // The first job was queued by LatteReadback_Initiate and not handed to the test, so the second
  // is the one to delete.
  delete second;
  EXPECT_EQ(env->validation_errors(), "");
}
}  // namespace
