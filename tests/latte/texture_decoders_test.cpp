/*
 * Checks the texture decoders, and the write-back that reverses them, against bytes computed
 * another way or listed by hand. The untiling tests compute a layout, fill guest memory with a
 * repeatable pattern, describe the level through Init and run it through decode, then compare with
 * reference_untile, which asks for the address of each unit separately. Other tests pin texel
 * conversions, decoder selection, refused write-backs and the address range of a level. The tests
 * share fixed guest addresses and do not restore them, so a test that reads guest memory first
 * writes its own input there.
 */
#include "latte/texture_decoders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/guest_memory.h"
#include "gx2/surface_layout.h"
#include "gx2/surface_tiling.h"
#include "latte/texture_loader.h"
#include "recording_renderer.h"

namespace {
namespace mem = ks::mem;
constexpr u32 kSurface = 0x20000000;
// The low bits are clear, so swizzle bits can be ORed into this address.
constexpr u32 kMips = 0x21000000;

// Fills guest memory with a sequence that depends only on the seed, so a unit fetched from the
// wrong place is very likely to differ. Bits 16 to 23 are used because the lowest bits repeat
// quickly. Seed 0 starts from x = 1, steps to 1103527590 and stores 198.
void fill_pattern(u32 address, u32 size, u32 seed) {
  u8* p = mem::host_ptr(address);
  u32 x = seed * 2654435761u + 1;
  for (u32 i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    p[i] = static_cast<u8>(x >> 16);
  }
}

// Only the low six bits decide, so variants with higher bits set count too: 0x431 masks to 0x31
// and is BC.
bool is_bc(u32 format) { return (format & 0x3F) >= 0x31 && (format & 0x3F) <= 0x35; }

// The slice through the generic element-address functions, one address per unit.
std::vector<u8> reference_untile(u32 levelAddress, const LatteTiling_SurfaceInfo& info, u32 format, u32 width,
                                 u32 height, u32 depth, u32 slice, u32 swizzle) {
  const u32 bpp = LatteTiling_FormatBits[format & 0x3F];
  const u32 bytes = bpp / 8;
  // A unit is a 4 x 4 block for BC and a texel otherwise. Partial blocks count whole, so 5 x 3
  // texels make 2 x 1 blocks, and bpp is then the bits of a block.
  const u32 ux = is_bc(format) ? (width + 3) / 4 : width;
  const u32 uy = is_bc(format) ? (height + 3) / 4 : height;
  std::vector<u8> out(size_t(ux) * uy * bytes);
  for (u32 y = 0; y < uy; ++y)
    for (u32 x = 0; x < ux; ++x) {
      u32 a;
      // Branches on the mode in the computed layout, not on the one the case asked for. In the
      // macro-tiled branch bit 8 and bits 9-10 of the swizzle go in separately: 0x700 passes 1 and
      // 3.
      if (info.tileMode <= 1)
        a = LatteTiling_LinearElementAddress(x, y, slice, 0, bpp, info.pitch, info.height, info.depth);
      else if (info.tileMode <= 3)
        a = LatteTiling_MicroTiledElementAddress(x, y, slice, bpp, info.pitch, info.height, info.tileMode, false);
      else
        a = LatteTiling_MacroTiledElementAddress(x, y, slice, 0, bpp, info.pitch, info.height, 1, info.tileMode, false,
                                                 (swizzle >> 8) & 1, (swizzle >> 9) & 3);
      // The destination is packed row by row without pitch padding, the same arrangement expected
      // from DecodeSlice.
      std::memcpy(out.data() + (size_t(y) * ux + x) * bytes, mem::host_ptr(levelAddress + a), bytes);
    }
  (void)depth;
  return out;
}

// Sets the unit counts in the caller's context before the slice is decoded. The buffer starts as
// 0xCD rather than zero, so bytes a decoder fails to write show up even where zeros are expected.
std::vector<u8> decode(TextureDecoder* d, LatteTextureLoaderContext& c) {
  c.unitCountX = d->UnitCountX(c);
  c.unitCountY = d->UnitCountY(c);
  std::vector<u8> out(d->SliceBufferSize(c), 0xCD);
  d->DecodeSlice(c, out.data());
  return out;
}

class TextureDecoders : public ::testing::Test {
 protected:
  void SetUp() override { mem::reserve_guest_memory(); }
};

TEST_F(TextureDecoders, CopyingDecodeMatchesGenericUntile) {
  // The slice must be below the depth. Sizes such as 100 x 37 and 131 x 70 end in partial tiles,
  // which exercises the edges as well as whole tiles.
  struct Case {
    u32 format, tileMode, dim, width, height, depth, slice, swizzle;
  } cases[] = {
      {0x01A, 1, 1, 64, 64, 1, 0, 0},      {0x01A, 2, 1, 64, 64, 1, 0, 0},     {0x01A, 4, 1, 256, 128, 1, 0, 0},
      {0x01A, 4, 1, 100, 37, 1, 0, 0x500}, {0x01A, 4, 5, 128, 64, 3, 2, 0x300}, {0x01A, 7, 2, 64, 64, 8, 5, 0},
      {0x001, 4, 1, 131, 70, 1, 0, 0x200}, {0x007, 2, 1, 19, 23, 1, 0, 0},     {0x01F, 4, 1, 72, 40, 1, 0, 0x100},
      {0x823, 4, 1, 40, 24, 1, 0, 0},      {0x823, 7, 2, 32, 32, 4, 3, 0},     {0x031, 4, 1, 256, 256, 1, 0, 0x700},
      {0x031, 2, 1, 5, 3, 1, 0, 0},        {0x033, 4, 1, 100, 60, 1, 0, 0},    {0x031, 1, 5, 64, 32, 2, 1, 0},
      {0x01A, 1, 5, 20, 10, 3, 2, 0},
      // Thin 2 and 4, bank-swapped, 3D and thick modes, whole tiles and ragged edges.
      {0x01A, 5, 1, 256, 256, 1, 0, 0x300}, {0x01A, 6, 1, 200, 300, 1, 0, 0},   {0x01A, 8, 1, 512, 64, 1, 0, 0x600},
      {0x01A, 9, 1, 260, 130, 1, 0, 0},     {0x01A, 10, 1, 512, 512, 1, 0, 0}, {0x01A, 11, 2, 256, 64, 8, 6, 0x100},
      {0x01A, 12, 2, 128, 64, 4, 1, 0x200}, {0x01A, 13, 2, 64, 64, 8, 3, 0},   {0x01A, 14, 2, 256, 40, 2, 1, 0},
      {0x01A, 15, 2, 128, 128, 8, 7, 0x500}, {0x001, 8, 1, 300, 100, 1, 0, 0}, {0x001, 11, 2, 128, 64, 4, 2, 0},
      {0x823, 8, 1, 200, 64, 1, 0, 0x100},  {0x823, 11, 2, 64, 32, 4, 1, 0},   {0x031, 8, 1, 1024, 256, 1, 0, 0x700},
      {0x031, 7, 2, 256, 128, 4, 2, 0},     {0x031, 11, 2, 512, 64, 4, 3, 0},  {0x033, 10, 1, 512, 512, 1, 0, 0},
      {0x033, 15, 2, 256, 256, 4, 1, 0x200}, {0x005, 9, 1, 130, 260, 1, 0, 0},
      // Slices of 4 MiB and more, written with non-temporal stores.
      {0x01A, 4, 1, 1024, 1024, 1, 0, 0x300}, {0x01A, 7, 2, 1024, 1030, 4, 1, 0}, {0x823, 8, 1, 512, 520, 1, 0, 0x100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << std::hex << c.format << " tile mode " << std::dec << c.tileMode
                                    << " " << c.width << "x" << c.height << " slice " << c.slice);
    LatteTiling_SurfaceInfo info;
    LatteTiling_ComputeSurfaceLevelInfo(c.format, c.width, c.height, c.depth, c.dim, c.tileMode, 0, 0, info, false,
                                        false);
    // Stops here on an empty layout, since nothing would be filled and the comparison would run on
    // leftovers of the previous case.
    ASSERT_GT(info.surfSize, 0u);
    // The whole surface is filled, not just the tested slice, so reading a wrong slice is noticed.
    // The seed varies with the case: the first two use 26 + 7 + 64 = 97 and 26 + 14 + 64 = 104.
    fill_pattern(kSurface, static_cast<u32>(info.surfSize), c.format + c.tileMode * 7 + c.width);
    LatteTextureLoaderContext ctx;
    // The context gets the requested tile mode while the reference uses info.tileMode, so both
    // must arrive at the same effective layout.
    ctx.Init(static_cast<s32>(c.slice), 0, kSurface, 0, c.format, c.dim, c.width, c.height, c.depth, info.pitch,
             c.tileMode, c.swizzle);
    TextureDecoder* d = LatteTextureDecoder_Select(c.format, false, {});
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(decode(d, ctx),
              reference_untile(kSurface, info, c.format, c.width, c.height, c.depth, c.slice, c.swizzle));
  }
}

TEST_F(TextureDecoders, MipOfMacroTiledChainTakesSwizzleFromMipAddress) {
  const u32 format = 0x01A, width = 512, height = 256;
  const u32 swizzleInMip = 0x600;  // bank swizzle 3 in bits 9-10 of the mip address
  const u32 mip = 1;
  LatteTiling_SurfaceInfo info;
  LatteTiling_ComputeSurfaceLevelInfo(format, width, height, 1, 1, 4, 0, mip, info, false, false);
  // The swizzle matters only while the level is still macro tiled; in a lower mode the test would
  // prove nothing about it.
  ASSERT_GE(info.tileMode, 4u);
  const u32 offset = LatteTiling_MipChainOffset(format, width, height, 1, 1, 4, 0, 0, mip);
  fill_pattern(kMips + offset, static_cast<u32>(info.surfSize), 99);
  LatteTextureLoaderContext ctx;
  // The swizzle argument is 0 and the mip address carries 0x600, so a decoder that took the base
  // level's swizzle would read from other banks and fail. The pitch given is that of the base
  // level.
  ctx.Init(0, static_cast<s32>(mip), kSurface, kMips | swizzleInMip, format, 1, width, height, 1, width, 4, 0);
  EXPECT_EQ(ctx.physMipAddress, kMips);
  // (0x600 >> 9) & 3 is 3, and the address above must come back with those bits removed.
  EXPECT_EQ(ctx.bankSwizzle, 3);
  EXPECT_EQ(decode(TextureDecoder_R8_G8_B8_A8::getInstance(), ctx),
            reference_untile(kMips + offset, info, format, width >> mip, height >> mip, 1, 0, swizzleInMip));
}

TEST_F(TextureDecoders, BlockUnitCountsRoundUpToWholeBlocks) {
  LatteTextureLoaderContext ctx;
  // 5 x 3 texels round up to (5 + 3) / 4 = 2 by (3 + 3) / 4 = 1 blocks, and two BC1 blocks of 8
  // bytes make 16.
  ctx.Init(0, 0, kSurface, 0, 0x031, 1, 5, 3, 1, 0, 2, 0);
  TextureDecoder* bc1 = TextureDecoder_BC1::getInstance();
  EXPECT_EQ(bc1->UnitCountX(ctx), 2);
  EXPECT_EQ(bc1->UnitCountY(ctx), 1);
  EXPECT_EQ(bc1->SliceBufferSize(ctx), 16u);
  ctx.Init(0, 4, kSurface, kMips, 0x031, 1, 16, 16, 1, 0, 2, 0);  // mip 4 of 16 x 16 is 1 x 1
  EXPECT_EQ(ctx.width, 1);
  EXPECT_EQ(bc1->UnitCountX(ctx), 1);
  EXPECT_EQ(bc1->UnitCountY(ctx), 1);
}

// One linear-aligned row of texels through each converting decoder.
TEST_F(TextureDecoders, ConversionsFollowTheirTexelTables) {
  struct Case {
    u32 format;
    LatteDecoderCapabilities caps;
    std::vector<u8> texels;  // little-endian guest texels
    std::vector<u8> expected;
  };
  LatteDecoderCapabilities none{};
  LatteDecoderCapabilities all{true, true, true, true, true};
  LatteDecoderCapabilities only4444{};
  only4444.formatR4G4B4A4 = true;
  // The bytes are little-endian: 0x1F, 0x00 in format 0x008 is 0x001F, red in the low five bits.
  // Without capabilities it widens to 255, 0, 0, 255; with them red moves to the top five bits,
  // 0xF800, stored as 0x00, 0xF8.
  const Case cases[] = {
      {0x002, none, {0x3C}, {0x33, 0xCC, 0, 255}},
      {0x002, only4444, {0x3C}, {0, 0x3C}},
      {0x002, all, {0x3C}, {0x3C}},
      {0x008, none, {0xFF, 0xFF, 0x1F, 0x00}, {255, 255, 255, 255, 255, 0, 0, 255}},
      {0x008, all, {0x1F, 0x00}, {0x00, 0xF8}},
      {0x00A, none, {0x1F, 0x80, 0xE0, 0x03}, {255, 0, 0, 255, 0, 255, 0, 0}},
      {0x00A, all, {0x1F, 0x80}, {0x00, 0xFC}},
      {0x00C, none, {0x01, 0xF8}, {255, 0, 0, 255}},
      {0x00C, all, {0x03, 0x00}, {0x01, 0x80}},
      {0x00B, none, {0x21, 0x43}, {0x11, 0x22, 0x33, 0x44}},
      {0x00B, all, {0x21, 0x43}, {0x34, 0x12}},
      // 10-10-10-2 signed: R = 511 (1.0), G = -512 (clamps to -1.0), B = 0, A = 1 (1.0).
      {0x219, none, {0xFF, 0x01, 0x08, 0x40}, {0xFF, 0x7F, 0x01, 0x80, 0x00, 0x00, 0xFF, 0x7F}},
      // 24-bit depth 0xFFFFFF is 1.0; the stencil byte is ignored.
      {0x011, none, {0xFF, 0xFF, 0xFF, 0x5A}, {0x00, 0x00, 0x80, 0x3F}},
      {0x111, none, {0x00, 0x00, 0x00, 0x5A}, {0x5A, 0x5A, 0x5A, 0x5A}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format 0x" << std::hex << c.format);
    TextureDecoder* d = LatteTextureDecoder_Select(c.format, false, c.caps);
    ASSERT_NE(d, nullptr);
    const u32 bytes = LatteTiling_FormatBits[c.format & 0x3F] / 8;
    // The row is as wide as the listed texels: four bytes of a 16-bit format make a width of 2.
    const u32 width = static_cast<u32>(c.texels.size()) / bytes;
    std::memcpy(mem::host_ptr(kSurface), c.texels.data(), c.texels.size());
    LatteTextureLoaderContext ctx;
    ctx.Init(0, 0, kSurface, 0, c.format, 1, width, 1, 1, 0, 1, 0);
    EXPECT_EQ(decode(d, ctx), c.expected);
  }
}

TEST_F(TextureDecoders, SwappedOneFiveFiveFiveConvertsOnEveryCopyPath) {
  for (u32 tileMode : {1u, 2u, 4u}) {
    SCOPED_TRACE(tileMode);
    const u32 w = 64, h = 16;
    LatteTiling_SurfaceInfo info;
    LatteTiling_ComputeSurfaceLevelInfo(0x00A, w, h, 1, 1, tileMode, 0, 0, info, false, false);
    fill_pattern(kSurface, static_cast<u32>(info.surfSize), tileMode);
    LatteTextureLoaderContext ctx;
    ctx.Init(0, 0, kSurface, 0, 0x00A, 1, w, h, 1, info.pitch, tileMode, 0);
    const std::vector<u8> out = decode(TextureDecoder_R5_G5_B5_A1_UNORM_swappedRB::getInstance(), ctx);
    const std::vector<u8> raw = reference_untile(kSurface, info, 0x00A, w, h, 1, 0, 0);
    for (size_t i = 0; i < raw.size(); i += 2) {
      const u32 v = raw[i] | (raw[i + 1] << 8);
      // Swaps bits 0-4 with bits 10-14, while the mask 0x83E0 keeps green and alpha in place. For
      // example 0x801F becomes 0xFC00.
      const u32 want = ((v >> 10) & 0x1F) | ((v << 10) & 0x7C00) | (v & 0x83E0);
      ASSERT_EQ(out[i] | (out[i + 1] << 8), want) << i;
    }
  }
}

TEST_F(TextureDecoders, NullDecoderWritesZerosWithoutReading) {
  LatteTextureLoaderContext ctx;
  ctx.Init(0, 0, 0xE8000000, 0, 0x81C, 1, 8, 4, 1, 0, 4, 0);  // outside every guest region
  TextureDecoder* d = LatteTextureDecoder_Select(0x81C, false, {});
  EXPECT_EQ(d, TextureDecoder_NullData64::getInstance());
  // 8 x 4 texels of 8 bytes give 256 zeros, which must come from the decoder because decode
  // prefilled the buffer with 0xCD.
  EXPECT_EQ(decode(d, ctx), std::vector<u8>(8 * 4 * 8, 0));
}

TEST_F(TextureDecoders, TableFollowsDepthFlagAndCapabilities) {
  LatteDecoderCapabilities noPacked{};
  // Has to be cleared explicitly, as a default-made set of capabilities selects the packed D24_S8
  // decoder below.
  noPacked.packedDepthStencil = false;
  EXPECT_EQ(LatteTextureDecoder_Select(0x011, true, {}), TextureDecoder_D24_S8::getInstance());
  EXPECT_EQ(LatteTextureDecoder_Select(0x011, true, noPacked), TextureDecoder_NullData64::getInstance());
  EXPECT_EQ(LatteTextureDecoder_Select(0x011, false, {}), TextureDecoder_R24_X8::getInstance());
  EXPECT_EQ(LatteTextureDecoder_Select(0x81C, true, {}), TextureDecoder_D32_S8_UINT_X24::getInstance());
  EXPECT_EQ(LatteTextureDecoder_Select(0x41A, false, {}), TextureDecoder_R8_G8_B8_A8::getInstance());
  EXPECT_EQ(LatteTextureDecoder_Select(0x000, false, {}), nullptr);
  EXPECT_EQ(LatteTextureDecoder_Select(0x3F, false, {}), nullptr);
  // A colour format has no entry when the depth flag is set, so callers must be ready for null
  // even with a format that decodes otherwise.
  EXPECT_EQ(LatteTextureDecoder_Select(0x01A, true, {}), nullptr);
}

TEST_F(TextureDecoders, WriteBackThenLoadGivesTheSameBytes) {
  const u32 w = 96, h = 40, format = 0x01A, swizzle = 0x300;
  LatteTiling_SurfaceInfo info;
  LatteTiling_ComputeSurfaceLevelInfo(format, w, h, 1, 1, 4, 0, 0, info, false, false);
  // Clears patterns left by other tests, so the image can only come back through the write-back.
  std::memset(mem::host_ptr(kSurface), 0, info.surfSize);
  std::vector<u8> image(size_t(w) * h * 4);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<u8>(i * 7 + (i >> 8));
  const LatteReadbackSurface s{kSurface, 0, 1, format, w, h, 1, 0, info.pitch, swizzle, 4};
  // The last argument is the row pitch of the image in bytes, 96 * 4 = 384. Write-back and load
  // must be given the same pitch, tile mode and swizzle, or the texels return in other places.
  _writeReadbackTextureToMemory(s, 0, 0, image.data(), w * 4);
  LatteTextureLoaderContext ctx;
  ctx.Init(0, 0, kSurface, 0, format, 1, w, h, 1, info.pitch, 4, swizzle);
  EXPECT_EQ(decode(TextureDecoder_R8_G8_B8_A8::getInstance(), ctx), image);
}

// Runs f and returns what it wrote to stderr. Captures cannot be nested, so f must not start one
// itself.
std::string logged(const std::function<void()>& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

TEST_F(TextureDecoders, WriteBackRefusesWhatItCannotWrite) {
  std::memset(mem::host_ptr(kSurface), 0xAB, 0x4000);
  // Holds 16 bytes for each of 16 x 16 texels, more than these formats need, and its value differs
  // from the 0xAB fill so that a write is visible.
  const std::vector<u8> image(16 * 16 * 16, 0x11);
  auto unchanged = [] {
    const u8* p = mem::host_ptr(kSurface);
    return std::all_of(p, p + 0x4000, [](u8 b) { return b == 0xAB; });
  };
  struct Case {
    u32 address, format, tileMode;
    const char* line;
  } cases[] = {
      {0, 0x01A, 1, "Texture has invalid address"},
      {kSurface, 0x11A, 1, "Linear texture readback unsupported for format 0x011a"},
      {kSurface, 0x019, 2, "Texture readback unsupported format 0019 for tileMode 0x02"},
      {0xE8000000, 0x01A, 4, "lies outside guest memory"},
  };
  for (const Case& c : cases) {
    const LatteReadbackSurface s{c.address, 0, 1, c.format, 16, 16, 1, 0, 64, 0, c.tileMode};
    EXPECT_NE(logged([&] { _writeReadbackTextureToMemory(s, 0, 0, image.data(), 64); }).find(c.line),
              std::string::npos)
        << c.line;
    // The fill is not renewed between cases, so a write by one refused case would also fail the
    // cases after it.
    EXPECT_TRUE(unchanged()) << c.line;
  }
  // The same integer format tiled goes through the texel path: only the low six bits count.
  const LatteReadbackSurface tiled{kSurface, 0, 1, 0x11A, 16, 16, 1, 0, 32, 0, 2};
  // The success case also proves that unchanged() can report a write, which gives the refusals
  // above their meaning.
  _writeReadbackTextureToMemory(tiled, 0, 0, image.data(), 64);
  EXPECT_FALSE(unchanged());
}

TEST_F(TextureDecoders, TexelRangeOfLinearLevelEndsAtItsLastTexelStart) {
  ks::test::RecordingRenderer r;
  g_renderer = &r;
  LatteTexture* t = r.CreateTexture(1, kSurface, 0, 0x01A, 4, 4, 1, 64, 1, 0, 1, false);
  u32 lo = 0, hi = 0;
  t->ComputeTexelAddressRange(0, 0, lo, hi);
  EXPECT_EQ(lo, kSurface);
  // The last texel is row 3, column 3: three rows of 64 texels at 4 bytes are 768, plus 3 * 4 =
  // 12. The upper bound is where that texel starts, not the byte after it.
  EXPECT_EQ(hi, kSurface + 3 * 64 * 4 + 12);
  // The test owns the texture and deletes it while the renderer that made it still exists and
  // g_renderer still points to it.
  delete t;
  g_renderer = nullptr;
}
}  // namespace
