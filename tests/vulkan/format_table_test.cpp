// The texture format table over the device's five format flags, its agreement with the GPU
// core's decoder choice, the fallbacks for unknown codes, and lavapipe's real flags.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "latte/texture_decoders.h"
#include "vulkan/vulkan_env.h"
#include "vulkan/vulkan_renderer.h"

namespace {
using ::testing::HasSubstr;
using Info = VulkanRenderer::FormatInfo;

// Flags in formatSupport's order from a mask (bit i = flag i).
struct Support {
  // Indexed by the renderer's kFormat constants, so the array can be handed to LookupFormat just
  // as the renderer's own flags would be.
  bool flags[5];
  // Mask 5 (binary 00101), for example, sets flags[0] and flags[2] and clears the others; bits
  // above the fifth are ignored.
  explicit Support(u32 mask) {
    for (u32 i = 0; i < 5; ++i) flags[i] = (mask >> i) & 1;
  }
  // Restates the same flags under the field names the GPU core uses, so that
  // LatteTextureDecoder_Select and LookupFormat can be asked about one and the same device. Each
  // field must be paired with its own constant, or the agreement test would compare two different
  // devices.
  LatteDecoderCapabilities caps() const {
    LatteDecoderCapabilities c;
    c.packedDepthStencil = flags[VulkanRenderer::kFormatD24S8];
    c.formatR4G4 = flags[VulkanRenderer::kFormatR4G4];
    c.formatR5G6B5 = flags[VulkanRenderer::kFormatR5G6B5];
    c.formatR4G4B4A4 = flags[VulkanRenderer::kFormatR4G4B4A4];
    c.formatA1R5G5B5 = flags[VulkanRenderer::kFormatA1R5G5B5];
    return c;
  }
};

// Needs no device, because the flags come from the mask. The fixed size 17 x 9 has two different
// values, so a swapped width and height would show up in the checks on the result. The temporary
// Support lives until the call returns, which keeps its flags pointer valid.
Info lookup(u32 mask, u32 code, bool depth) {
  // Zeroed first, so a field that the lookup did not write would compare as zero or null rather
  // than as stack garbage.
  Info info{};
  VulkanRenderer::LookupFormat(Support(mask).flags, code, depth, 17, 9, info);
  return info;
}

// One bit per flag, built from the renderer's own constants, so the masks combine with | and stay
// in step with Support. For example, 31 & ~R5G6B5 is a device with every format except that one.
constexpr u32 D24S8 = 1 << VulkanRenderer::kFormatD24S8, R4G4 = 1 << VulkanRenderer::kFormatR4G4,
              R5G6B5 = 1 << VulkanRenderer::kFormatR5G6B5, R4G4B4A4 = 1 << VulkanRenderer::kFormatR4G4B4A4,
              A1R5G5B5 = 1 << VulkanRenderer::kFormatA1R5G5B5;

// Most codes come in pairs, once with the flag they need and once without it. Code 0x002 has three
// steps: R4G4 wins even when R4G4B4A4 is also offered, R4G4B4A4 alone is second choice, and RGBA8
// is what remains. The decoder has to change together with the format, since it writes the texels
// in that format's layout.
TEST(FormatTable, RowsThatDependOnTheDeviceFlags) {
  struct Case {
    u32 code;
    bool depth;
    u32 support;
    VkFormat format;
    TextureDecoder* decoder;
    // Expected hostLayoutDiffers. It can't be derived from the format and decoder: 0x019 and 0x419
    // share both, yet only the second sets it.
    bool differs;
  } cases[] = {
      {0x002, false, R4G4 | R4G4B4A4, VK_FORMAT_R4G4_UNORM_PACK8, TextureDecoder_R4_G4::getInstance(), true},
      {0x002, false, R4G4B4A4, VK_FORMAT_R4G4B4A4_UNORM_PACK16, TextureDecoder_R4_G4_UNORM_To_ABGR4::getInstance(), true},
      {0x002, false, 0, VK_FORMAT_R8G8B8A8_UNORM, TextureDecoder_R4G4_UNORM_To_RGBA8::getInstance(), true},
      {0x008, false, R5G6B5, VK_FORMAT_R5G6B5_UNORM_PACK16, TextureDecoder_R5_G6_B5_swappedRB::getInstance(), true},
      {0x008, false, 31 & ~R5G6B5, VK_FORMAT_R8G8B8A8_UNORM, TextureDecoder_R5G6B5_UNORM_To_RGBA8::getInstance(), true},
      {0x00A, false, A1R5G5B5, VK_FORMAT_A1R5G5B5_UNORM_PACK16,
       TextureDecoder_R5_G5_B5_A1_UNORM_swappedRB::getInstance(), true},
      {0x00A, false, 0, VK_FORMAT_R8G8B8A8_UNORM, TextureDecoder_R5_G5_B5_A1_UNORM_swappedRB_To_RGBA8::getInstance(),
       true},
      {0x00B, false, R4G4B4A4, VK_FORMAT_R4G4B4A4_UNORM_PACK16, TextureDecoder_R4_G4_B4_A4_UNORM::getInstance(), true},
      {0x00B, false, R4G4, VK_FORMAT_R8G8B8A8_UNORM, TextureDecoder_R4G4B4A4_UNORM_To_RGBA8::getInstance(), true},
      {0x00C, false, A1R5G5B5, VK_FORMAT_A1R5G5B5_UNORM_PACK16, TextureDecoder_A1_B5_G5_R5_UNORM_vulkan::getInstance(),
       true},
      {0x00C, false, 0, VK_FORMAT_R8G8B8A8_UNORM, TextureDecoder_A1_B5_G5_R5_UNORM_vulkan_To_RGBA8::getInstance(), true},
      {0x011, true, D24S8, VK_FORMAT_D24_UNORM_S8_UINT, TextureDecoder_D24_S8::getInstance(), false},
      {0x011, true, 0, VK_FORMAT_D32_SFLOAT_S8_UINT, TextureDecoder_NullData64::getInstance(), true},
      // The same code as a colour format: a depth buffer sampled as a texture.
      {0x011, false, D24S8, VK_FORMAT_R32_SFLOAT, TextureDecoder_R24_X8::getInstance(), true},
      {0x019, false, 0, VK_FORMAT_A2B10G10R10_UNORM_PACK32, TextureDecoder_R10_G10_B10_A2_UNORM::getInstance(), false},
      {0x419, false, 0, VK_FORMAT_A2B10G10R10_UNORM_PACK32, TextureDecoder_R10_G10_B10_A2_UNORM::getInstance(), true},
      {0x811, true, 31, VK_FORMAT_D32_SFLOAT_S8_UINT, TextureDecoder_NullData64::getInstance(), true},
      {0x81C, true, 0, VK_FORMAT_D32_SFLOAT_S8_UINT, TextureDecoder_D32_S8_UINT_X24::getInstance(), false},
      {0x81C, false, 0, VK_FORMAT_R32_SFLOAT, TextureDecoder_NullData64::getInstance(), true},
      {0x41A, false, 0, VK_FORMAT_R8G8B8A8_SRGB, TextureDecoder_R8_G8_B8_A8::getInstance(), false},
      {0x235, false, 0, VK_FORMAT_BC5_SNORM_BLOCK, TextureDecoder_BC5::getInstance(), false},
  };
  for (const Case& c : cases) {
    // Adds the row's code, use and flags to any failure below, which would otherwise not tell
    // which row broke.
    SCOPED_TRACE(testing::Message() << std::hex << "code 0x" << c.code << " depth " << c.depth << " flags 0x"
                                    << c.support);
    const Info info = lookup(c.support, c.code, c.depth);
    EXPECT_EQ(info.vkFormat, c.format);
    EXPECT_EQ(info.decoder, c.decoder);
    EXPECT_EQ(info.hostLayoutDiffers, c.differs);
    // These are Vulkan aspect bits: colour is 1, depth is 2 and stencil is 4, so a combined
    // depth-stencil format gives 2 + 4 = 6. The choice follows the depth argument, which is why
    // 0x011 looked up as a colour format expects 1.
    EXPECT_EQ(info.aspect, !c.depth ? 1u : c.format == VK_FORMAT_D16_UNORM || c.format == VK_FORMAT_D32_SFLOAT ? 2u : 6u);
    EXPECT_EQ(info.width, 17u);
    EXPECT_EQ(info.height, 9u);
  }
}

// Only the first lookup is compared with a named format; the second is tied to it by equality, so
// both codes must change together.
TEST(FormatTable, C20IsTheHalfFloatEntry) {
  const Info a = lookup(0, 0xC20, false), b = lookup(0, 0x820, false);
  EXPECT_EQ(a.vkFormat, VK_FORMAT_R16G16B16A16_SFLOAT);
  EXPECT_EQ(a.vkFormat, b.vkFormat);
  EXPECT_EQ(a.decoder, b.decoder);
  EXPECT_EQ(a.hostLayoutDiffers, b.hostLayoutDiffers);
}

// Every code the GPU core's own choice knows, under every combination of the five flags:
// the table pairs the same decoder and always names a real format.
TEST(FormatTable, AgreesWithTheGpuCoresDecoderChoiceEverywhere) {
  // 32 masks, 4096 codes and two uses make 262144 combinations.
  for (u32 mask = 0; mask < 32; ++mask) {
    const Support support(mask);
    for (u32 code = 0; code < 0x1000; ++code) {
      for (bool depth : {false, true}) {
        TextureDecoder* expected = LatteTextureDecoder_Select(code, depth, support.caps());
        if (!expected) continue;  // unknown codes log each lookup; checked below
        const Info info = lookup(mask, code, depth);
        // A fatal check, so a broken table stops at its first mismatch instead of printing one for
        // each of the many combinations.
        ASSERT_EQ(info.decoder, expected) << std::hex << code << " depth " << depth << " mask " << mask;
        ASSERT_NE(info.vkFormat, VK_FORMAT_UNDEFINED) << std::hex << code;
        // Only separates colour from depth; whether a depth format also carries the stencil bit is
        // checked by the row test above.
        ASSERT_EQ(info.aspect == 1u, !depth) << std::hex << code;
      }
    }
  }
}

TEST(FormatTable, UnknownCodesGetAClearedStandInAndALogLine) {
  // Capturing has to start before the lookups, because the messages are written while they run.
  testing::internal::CaptureStderr();
  // All five flags are on, so the fallback comes from the code being unknown and not from a format
  // the device lacks.
  const Info colour = lookup(31, 0x03F, false);
  const Info depth = lookup(31, 0x01A, true);
  const std::string log = testing::internal::GetCapturedStderr();
  // No undefined format: the image of such a texture can be made and is cleared, not loaded.
  EXPECT_EQ(colour.vkFormat, VK_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(colour.aspect, 1u);
  EXPECT_EQ(colour.decoder, nullptr);
  EXPECT_TRUE(colour.hostLayoutDiffers);
  EXPECT_EQ(depth.vkFormat, VK_FORMAT_D16_UNORM);
  EXPECT_EQ(depth.aspect, 2u);
  EXPECT_EQ(depth.decoder, nullptr);
  EXPECT_TRUE(depth.hostLayoutDiffers);
  // The code is printed as four lower-case hex digits with leading zeros, so 0x03F appears as
  // 003f.
  EXPECT_THAT(log, HasSubstr("Unsupported color texture format 003f\n"));
  EXPECT_THAT(log, HasSubstr("Unsupported depth texture format 001a\n"));
}

using FormatTableOnLavapipe = ks::test::RendererTest;

// lavapipe offers neither 4-bit format, so those codes convert to RGBA8.
TEST_F(FormatTableOnLavapipe, UsesTheDevicesRealFlags) {
  // The renderer is used only once env is known to be set.
  if (!env) return;
  // The expectations further down rest on these two flags being off. On a driver that offers the
  // formats, these lines fail first and explain the later failures.
  EXPECT_FALSE(r->formatSupport[VulkanRenderer::kFormatR4G4]);
  EXPECT_FALSE(r->formatSupport[VulkanRenderer::kFormatR4G4B4A4]);
  Info info{};
  r->GetFormatInfo(0x002, false, 64, 64, info);
  EXPECT_EQ(info.vkFormat, VK_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(info.decoder, TextureDecoder_R4G4_UNORM_To_RGBA8::getInstance());
  EXPECT_EQ(r->GetTextureDecoder(0x00B, false, 1, 64, 64), TextureDecoder_R4G4B4A4_UNORM_To_RGBA8::getInstance());
  // Slot 29 answers the same decoder as the table, the null decoder included.
  EXPECT_EQ(r->GetTextureDecoder(0x811, true, 1, 64, 64), TextureDecoder_NullData64::getInstance());
  // D24S8 support is not assumed here, so the expected decoder follows the flag the device
  // reported. The cast gives both arms of the conditional the common base pointer type.
  EXPECT_EQ(r->GetTextureDecoder(0x011, true, 1, 64, 64),
            r->formatSupport[VulkanRenderer::kFormatD24S8] ? static_cast<TextureDecoder*>(TextureDecoder_D24_S8::getInstance())
                                                           : TextureDecoder_NullData64::getInstance());
}
}  // namespace
