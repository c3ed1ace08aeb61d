// The texture format table: Latte surface format code to host image format, aspect and the
// decoder that writes the guest's texels in that image's layout. Where the device lacks a
// small packed format the table falls back to RGBA8 with a converting decoder.
#include "host/lib_support.h"
#include "latte/texture_decoders.h"
#include "vulkan/vulkan_renderer.h"

namespace {
// Gives every decoder class a plain function of one common type, so the constant table can store
// its address. The instance itself is fetched only when a lookup calls that function.
template <typename T>
TextureDecoder* dec() {
  return T::getInstance();
}

struct ColorRow {
  u32 code;
  VkFormat format;
  TextureDecoder* (*decoder)();
  // Copied to hostLayoutDiffers in the result.
  bool differs;
};

// Adds the prefixes: ROW(0x001, R8_UNORM, R8, false) becomes the code 0x001, VK_FORMAT_R8_UNORM,
// the address of dec<TextureDecoder_R8> and false.
#define ROW(code, format, decoder, differs) {code, VK_FORMAT_##format, &dec<TextureDecoder_##decoder>, differs}
// Holds the color codes whose host format does not depend on device support; those that do are
// handled in the switch of LookupFormat. Codes that differ only in the upper digit can share a
// decoder and change just the number type: 0x01A, 0x11A, 0x21A, 0x31A and 0x41A give R8G8B8A8 as
// UNORM, UINT, SNORM, SINT and SRGB. Each code may appear once, since the first match ends the
// search.
constexpr ColorRow kColorRows[] = {
    ROW(0x001, R8_UNORM, R8, false),
    ROW(0x005, R16_UNORM, R16_UNORM, false),
    ROW(0x007, R8G8_UNORM, R8_G8, false),
    ROW(0x00F, R16G16_UNORM, R16_G16, false),
    ROW(0x011, R32_SFLOAT, R24_X8, true),
    ROW(0x019, A2B10G10R10_UNORM_PACK32, R10_G10_B10_A2_UNORM, false),
    ROW(0x01A, R8G8B8A8_UNORM, R8_G8_B8_A8, false),
    ROW(0x01F, R16G16B16A16_UNORM, R16_G16_B16_A16, false),
    ROW(0x031, BC1_RGBA_UNORM_BLOCK, BC1, false),
    ROW(0x032, BC2_UNORM_BLOCK, BC2, false),
    ROW(0x033, BC3_UNORM_BLOCK, BC3, false),
    ROW(0x034, BC4_UNORM_BLOCK, BC4, false),
    ROW(0x035, BC5_UNORM_BLOCK, BC5, false),
    ROW(0x101, R8_UINT, R8_UINT, false),
    ROW(0x105, R16_UINT, R16_UINT, false),
    ROW(0x10D, R32_UINT, R32_UINT, false),
    ROW(0x111, R8G8B8A8_UINT, X24_G8_UINT, true),
    ROW(0x11A, R8G8B8A8_UINT, R8_G8_B8_A8, false),
    ROW(0x11D, R32G32_UINT, R32_G32_UINT, false),
    ROW(0x11F, R16G16B16A16_UINT, R16_G16_B16_A16_UINT, false),
    ROW(0x122, R32G32B32A32_UINT, R32_G32_B32_A32_UINT, false),
    ROW(0x201, R8_SNORM, R8, false),
    ROW(0x205, R16_SNORM, R16_SNORM, false),
    ROW(0x207, R8G8_SNORM, R8_G8, false),
    ROW(0x219, R16G16B16A16_SNORM, R10_G10_B10_A2_SNORM_To_RGBA16, true),
    ROW(0x21A, R8G8B8A8_SNORM, R8_G8_B8_A8, false),
    ROW(0x21F, R16G16B16A16_SNORM, R16_G16_B16_A16, false),
    ROW(0x234, BC4_SNORM_BLOCK, BC4, false),
    ROW(0x235, BC5_SNORM_BLOCK, BC5, false),
    ROW(0x31A, R8G8B8A8_SINT, R8_G8_B8_A8, false),
    ROW(0x419, A2B10G10R10_UNORM_PACK32, R10_G10_B10_A2_UNORM, true),
    ROW(0x41A, R8G8B8A8_SRGB, R8_G8_B8_A8, false),
    ROW(0x431, BC1_RGBA_SRGB_BLOCK, BC1, false),
    ROW(0x432, BC2_SRGB_BLOCK, BC2, false),
    ROW(0x433, BC3_SRGB_BLOCK, BC3, false),
    ROW(0x806, R16_SFLOAT, R16_FLOAT, false),
    ROW(0x80E, R32_SFLOAT, R32_FLOAT, false),
    ROW(0x810, R16G16_SFLOAT, R16_G16_FLOAT, false),
    ROW(0x816, B10G11R11_UFLOAT_PACK32, R11_G11_B10_FLOAT, false),
    ROW(0x81C, R32_SFLOAT, NullData64, true),
    ROW(0x81E, R32G32_SFLOAT, R32_G32_FLOAT, false),
    ROW(0x820, R16G16B16A16_SFLOAT, R16_G16_B16_A16_FLOAT, false),
    ROW(0x823, R32G32B32A32_SFLOAT, R32_G32_B32_A32_FLOAT, false),
};
#undef ROW

// Writes the four fields that depend on the format. Width and height are left alone, as
// LookupFormat has already stored them.
void set(VulkanRenderer::FormatInfo& out, VkFormat format, u32 aspect, TextureDecoder* decoder, bool differs) {
  out.vkFormat = format;
  out.aspect = aspect;
  out.decoder = decoder;
  out.hostLayoutDiffers = differs;
}
}  // namespace

// Works from its arguments alone: the support flags are passed in, so the same code can be looked
// up for different device abilities. Every path fills the whole result, also for unknown codes,
// where the decoder is null.
void VulkanRenderer::LookupFormat(const bool support[5], u32 latteFormat, bool isDepth, u32 width, u32 height,
                                  FormatInfo& out) {
  out.hostLayoutDiffers = false;
  out.width = width;
  out.height = height;
  constexpr u32 kColor = VK_IMAGE_ASPECT_COLOR_BIT;
  constexpr u32 kDepth = VK_IMAGE_ASPECT_DEPTH_BIT;
  constexpr u32 kDepthStencil = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
  // Depth and color are separate code spaces here: 0x005 gives D16_UNORM as depth but R16_UNORM as
  // color. Every depth case returns, so the color part below never sees a depth request.
  if (isDepth) {
    switch (latteFormat) {
      case 0x005: set(out, VK_FORMAT_D16_UNORM, kDepth, dec<TextureDecoder_R16_UNORM>(), false); return;
      case 0x011:
        // Without D24S8 the image becomes D32_SFLOAT_S8_UINT. The guest's texels no longer match
        // that layout, so the decoder changes along with the format and the result is marked as
        // differing.
        if (support[kFormatD24S8])
          set(out, VK_FORMAT_D24_UNORM_S8_UINT, kDepthStencil, dec<TextureDecoder_D24_S8>(), false);
        else
          set(out, VK_FORMAT_D32_SFLOAT_S8_UINT, kDepthStencil, dec<TextureDecoder_NullData64>(), true);
        return;
      case 0x80E: set(out, VK_FORMAT_D32_SFLOAT, kDepth, dec<TextureDecoder_R32_FLOAT>(), false); return;
      case 0x811: set(out, VK_FORMAT_D32_SFLOAT_S8_UINT, kDepthStencil, dec<TextureDecoder_NullData64>(), true); return;
      case 0x81C:
        set(out, VK_FORMAT_D32_SFLOAT_S8_UINT, kDepthStencil, dec<TextureDecoder_D32_S8_UINT_X24>(), false);
        return;
      default:
        // An unknown depth code still gets a valid format, but its decoder is null, so a caller
        // has to test the decoder before using it.
        lib_bridge::log_formatted(0, "Unsupported depth texture format {:04x}", latteFormat);
        set(out, VK_FORMAT_D16_UNORM, kDepth, nullptr, true);
        return;
    }
  }
  out.aspect = kColor;
  // Treats 0xC20 as 0x820, so it ends up at the R16G16B16A16_SFLOAT row. Only the local copy of
  // the code changes.
  if (latteFormat == 0xC20) latteFormat = 0x820;
  switch (latteFormat) {
    // Has two fallbacks, tried in order: with R4G4 missing but R4G4B4A4 present, the 8-bit texel
    // is widened to 16 bits; with both missing it becomes 32-bit RGBA8. Each step needs its own
    // decoder, because the decoder writes the layout of the chosen host format.
    case 0x002:
      if (support[kFormatR4G4]) set(out, VK_FORMAT_R4G4_UNORM_PACK8, kColor, dec<TextureDecoder_R4_G4>(), true);
      else if (support[kFormatR4G4B4A4])
        set(out, VK_FORMAT_R4G4B4A4_UNORM_PACK16, kColor, dec<TextureDecoder_R4_G4_UNORM_To_ABGR4>(), true);
      else set(out, VK_FORMAT_R8G8B8A8_UNORM, kColor, dec<TextureDecoder_R4G4_UNORM_To_RGBA8>(), true);
      return;
    // Both outcomes are marked as differing: the packed format needs red and blue swapped, and the
    // RGBA8 fallback grows a texel from 2 to 4 bytes.
    case 0x008:
      if (support[kFormatR5G6B5])
        set(out, VK_FORMAT_R5G6B5_UNORM_PACK16, kColor, dec<TextureDecoder_R5_G6_B5_swappedRB>(), true);
      else set(out, VK_FORMAT_R8G8B8A8_UNORM, kColor, dec<TextureDecoder_R5G6B5_UNORM_To_RGBA8>(), true);
      return;
    case 0x00A:
      if (support[kFormatA1R5G5B5])
        set(out, VK_FORMAT_A1R5G5B5_UNORM_PACK16, kColor, dec<TextureDecoder_R5_G5_B5_A1_UNORM_swappedRB>(), true);
      else
        set(out, VK_FORMAT_R8G8B8A8_UNORM, kColor, dec<TextureDecoder_R5_G5_B5_A1_UNORM_swappedRB_To_RGBA8>(), true);
      return;
    case 0x00B:
      if (support[kFormatR4G4B4A4])
        set(out, VK_FORMAT_R4G4B4A4_UNORM_PACK16, kColor, dec<TextureDecoder_R4_G4_B4_A4_UNORM>(), true);
      else set(out, VK_FORMAT_R8G8B8A8_UNORM, kColor, dec<TextureDecoder_R4G4B4A4_UNORM_To_RGBA8>(), true);
      return;
    // Shares its support flag and host formats with 0x00A but not its decoders, so the two cases
    // cannot be merged.
    case 0x00C:
      if (support[kFormatA1R5G5B5])
        set(out, VK_FORMAT_A1R5G5B5_UNORM_PACK16, kColor, dec<TextureDecoder_A1_B5_G5_R5_UNORM_vulkan>(), true);
      else set(out, VK_FORMAT_R8G8B8A8_UNORM, kColor, dec<TextureDecoder_A1_B5_G5_R5_UNORM_vulkan_To_RGBA8>(), true);
      return;
    default: break;
  }
  // A linear search. The decoder function is called only for the row that matches.
  for (const ColorRow& row : kColorRows) {
    if (row.code != latteFormat) continue;
    set(out, row.format, kColor, row.decoder(), row.differs);
    return;
  }
  lib_bridge::log_formatted(0, "Unsupported color texture format {:04x}", latteFormat);
  // An undefined format would end the process when the image is made: a cleared RGBA8 image
  // stands in, as a cleared D16 image does for depth codes.
  set(out, VK_FORMAT_R8G8B8A8_UNORM, kColor, nullptr, true);
}

// Uses the flags stored by CheckFormatSupport, so the answer is right for this device only after
// that has run.
void VulkanRenderer::GetFormatInfo(u32 latteFormat, bool isDepth, u32 width, u32 height, FormatInfo& out) const {
  LookupFormat(formatSupport, latteFormat, isDepth, width, height, out);
}

// The unnamed third parameter has no effect on the result. Returns null for codes that
// LookupFormat does not know.
TextureDecoder* VulkanRenderer::GetTextureDecoder(u32 latteFormat, bool isDepth, u32, u32 width, u32 height) {
  FormatInfo info{};
  GetFormatInfo(latteFormat, isDepth, width, height, info);
  return info.decoder;
}
