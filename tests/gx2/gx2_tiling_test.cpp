/*
 * Tests the GX2Tiling layout and conversion functions in three ways. Fixed cases pin layouts,
 * default modes and format tables to worked numbers. Round trips tile a patterned image and untile
 * it, feeding the computed layout's mode and pitch into the conversion. Differential tests then
 * hold the same functions against the LatteTiling ones, element address by element address and
 * over a wide grid of layouts, where differences are accepted only under named rules.
 */
#include "filetypes/subfiles/gx2_tiling.h"

#include <gtest/gtest.h>

#include <string>

#include "gx2/surface_layout.h"
#include "gx2/surface_tiling.h"

namespace {
using GX2Tiling::SurfaceLayout;

// Fixes depth 1, dimension 1 and AA mode 0, so the tests vary only format, size, tile mode and
// level.
SurfaceLayout layout(uint32_t format, uint32_t w, uint32_t h, uint32_t mode, uint32_t level = 0) {
  return GX2Tiling::surfaceLayout(format, w, h, 1, 1, mode, 0, level);
}

TEST(GX2Tiling, LayoutEdgeCases) {
  const auto a = layout(0x1A, 256, 256, 4);
  EXPECT_EQ(a.pitch, 256u);
  EXPECT_EQ(a.height, 256u);
  EXPECT_EQ(a.depth, 1u);
  // 256 x 256 x 4 bytes; both sides already meet their alignments of 32 and 16, so nothing is
  // padded.
  EXPECT_EQ(a.surfaceSize, 262144u);
  EXPECT_EQ(a.tileMode, 4u);
  EXPECT_EQ(a.baseAlignment, 2048u);
  EXPECT_EQ(a.pitchAlignment, 32u);
  EXPECT_EQ(a.heightAlignment, 16u);
  // Level 3 halves 256 three times to 32, giving 32 x 32 x 4 = 4096 bytes, still in the requested
  // mode.
  const auto l3 = layout(0x1A, 256, 256, 4, 3);
  EXPECT_EQ(l3.pitch, 32u);
  EXPECT_EQ(l3.height, 32u);
  EXPECT_EQ(l3.surfaceSize, 4096u);
  EXPECT_EQ(l3.tileMode, 4u);
  const auto swapped = layout(0x1A, 256, 256, 8);
  // Mode 8 needs a pitch alignment four times that of mode 4, but 256 is a multiple of 128 as
  // well, so the size does not change.
  EXPECT_EQ(swapped.pitchAlignment, 128u);
  EXPECT_EQ(swapped.surfaceSize, 262144u);
  EXPECT_EQ(swapped.tileMode, 8u);
  // Alignment counts 4 x 4 blocks, not pixels. 64 pixels are 16 blocks and 16 pixels are 4, and
  // both pad to 32 x 16 blocks, or 128 x 64 pixels. At 8 bytes a block that is 4096 bytes.
  for (uint32_t side : {64u, 16u}) {
    const auto bc = layout(0x31, side, side, 4);
    EXPECT_EQ(bc.pitch, 32u) << side;
    EXPECT_EQ(bc.pixelPitch, 128u) << side;
    EXPECT_EQ(bc.height, 16u) << side;
    EXPECT_EQ(bc.pixelHeight, 64u) << side;
    EXPECT_EQ(bc.surfaceSize, 4096u) << side;
    EXPECT_EQ(bc.baseAlignment, 4096u) << side;
  }
  // 100 rounds up to 128 and 50 to 64, so the surface takes 128 x 64 x 4 = 32768 bytes.
  const auto odd = layout(0x1A, 100, 50, 4);
  EXPECT_EQ(odd.pitch, 128u);
  EXPECT_EQ(odd.height, 64u);
  EXPECT_EQ(odd.surfaceSize, 32768u);
  // Mode 16 only rounds up to whole blocks: 30 pixels need 8 blocks, and 8 x 8 x 8 bytes is 512.
  // Every alignment is 1, and the RGBA case below keeps its 300 x 20 unpadded.
  const auto special = layout(0x31, 30, 30, 16);
  EXPECT_EQ(special.pitch, 8u);
  EXPECT_EQ(special.height, 8u);
  EXPECT_EQ(special.surfaceSize, 512u);
  EXPECT_EQ(special.tileMode, 16u);
  EXPECT_EQ(special.baseAlignment, 1u);
  EXPECT_EQ(special.pitchAlignment, 1u);
  EXPECT_EQ(special.heightAlignment, 1u);
  EXPECT_EQ(special.depthAlignment, 1u);
  const auto specialRgba = layout(0x1A, 300, 20, 16);
  EXPECT_EQ(specialRgba.pitch, 300u);
  EXPECT_EQ(specialRgba.height, 20u);
  EXPECT_EQ(specialRgba.surfaceSize, 24000u);
  const auto micro = layout(0x08, 128, 32, 2);
  EXPECT_EQ(micro.pitch, 128u);
  EXPECT_EQ(micro.height, 32u);
  EXPECT_EQ(micro.surfaceSize, 8192u);
  EXPECT_EQ(micro.pitchAlignment, 16u);
  EXPECT_EQ(micro.heightAlignment, 8u);
  EXPECT_EQ(micro.baseAlignment, 256u);
  // Mode 3 stores slices in groups of four, so a depth of 1 is padded to 4. One level down the
  // layout falls back to mode 2, where the depth is 1 again.
  const auto thick0 = layout(0x1A, 64, 64, 3, 0);
  EXPECT_EQ(thick0.tileMode, 3u);
  EXPECT_EQ(thick0.depth, 4u);
  const auto thick1 = layout(0x1A, 64, 64, 3, 1);
  EXPECT_EQ(thick1.tileMode, 2u);
  EXPECT_EQ(thick1.depth, 1u);
}

TEST(GX2Tiling, LinearLayoutsAndReportedModes) {
  // Level 0 keeps the plain width; mode 0 is reported as 16.
  const auto general = layout(0x1A, 100, 30, 0);
  EXPECT_EQ(general.pitch, 100u);
  EXPECT_EQ(general.height, 30u);
  EXPECT_EQ(general.tileMode, 16u);
  const auto aligned = layout(0x1A, 100, 30, 1);
  EXPECT_EQ(aligned.pitch, 100u);
  // The alignment of 64 is reported without being applied at level 0, where the pitch stays 100. A
  // caller cannot assume that the pitch is a multiple of it.
  EXPECT_EQ(aligned.pitchAlignment, 64u);
  EXPECT_EQ(aligned.baseAlignment, 256u);
  EXPECT_EQ(aligned.tileMode, 1u);
  // Above level 0 the pitch is padded again.
  EXPECT_EQ(layout(0x1A, 100, 30, 1, 1).pitch, 64u);
  // The element table lays out formats the GPU library has no size for.
  const auto expanded = layout(0x2F, 10, 10, 1);  // 96-bit RGB: three 32-bit elements per pixel
  EXPECT_EQ(expanded.bitsPerElement, 32u);
  EXPECT_EQ(expanded.pitch, 48u);  // next power of two of 10, times 3
  // The pitch counts 32-bit elements, so 48 of them are 16 pixels.
  EXPECT_EQ(expanded.pixelPitch, 16u);
  const auto packed = layout(0x25, 64, 8, 2);  // 1-bit: eight pixels per 8-bit element
  EXPECT_EQ(packed.bitsPerElement, 8u);
  // 64 pixels fill 8 elements, which are padded to a pitch of 32 elements, or 256 pixels.
  EXPECT_EQ(packed.pixelPitch, 32u * 8);
  // Formats without elements, bad dimensions and bad AA modes give an empty layout.
  for (const auto& l : {layout(0x00, 64, 64, 4), layout(0x21, 64, 64, 4),
                        GX2Tiling::surfaceLayout(0x1A, 64, 64, 1, 8, 4, 0, 0),
                        GX2Tiling::surfaceLayout(0x1A, 64, 64, 1, 1, 4, 7, 0)}) {
    EXPECT_EQ(l.surfaceSize, 0u);
    EXPECT_EQ(l.pitch, 0u);
    // An empty layout still names a tile mode, so a zero surfaceSize is the sign of a rejected
    // request.
    EXPECT_EQ(l.tileMode, 16u);
  }
}

TEST(GX2Tiling, DefaultTileModeAndFormatTables) {
  // Both surfaces have dimension 1 and differ only in size: 64 x 64 gets mode 4, while 100 x 10
  // falls back to mode 2.
  EXPECT_EQ(GX2Tiling::defaultTileMode(1, 64, 64, 1, 0x01, 0, 1), 4u);
  EXPECT_EQ(GX2Tiling::defaultTileMode(1, 100, 10, 1, 0x01, 0, 1), 2u);
  EXPECT_EQ(GX2Tiling::defaultTileMode(0, 100, 1, 1, 0x1A, 0, 1), 1u);
  EXPECT_EQ(GX2Tiling::defaultTileMode(2, 256, 256, 8, 0x1A, 0, 1), 7u);
  EXPECT_EQ(GX2Tiling::defaultTileMode(2, 8, 8, 8, 0x1A, 0, 1), 3u);
  // Only the last argument differs from the 256 x 256 x 8 call above, and it moves the volume from
  // mode 7 to mode 4.
  EXPECT_EQ(GX2Tiling::defaultTileMode(2, 256, 256, 8, 0x1A, 0, 2), 4u);
  // The size depends on the low six bits: 0x41A is looked up as 0x1A and 0x235 as 0x35.
  EXPECT_EQ(GX2Tiling::bitsPerPixel(0x41A), 32u);
  EXPECT_EQ(GX2Tiling::bitsPerPixel(0x235), 128u);
  EXPECT_EQ(GX2Tiling::bitsPerPixel(0x2C), 0u);
  EXPECT_EQ(GX2Tiling::blockCompressedFormats.size(), 10u);
  // The set is matched on the full format value, high bits included, so 0x234 is a member while
  // 0x231 is not.
  EXPECT_TRUE(GX2Tiling::blockCompressedFormats.count(0x234));
  EXPECT_FALSE(GX2Tiling::blockCompressedFormats.count(0x231));
}

// Multiplying by the odd 131 gives 256 different bytes before the sequence repeats, and the i /
// 251 term shifts each repeat: byte 0 is 0 and byte 256 is 1. Misplaced elements are therefore
// likely to show.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return s;
}

TEST(GX2Tiling, TileThenUntileGivesTheImageBack) {
  struct Case {
    uint32_t format, w, h, mode, swizzle;
  };
  const Case cases[] = {{0x1A, 256, 128, 4, 0x000}, {0x1A, 100, 50, 4, 0x500}, {0x1A, 64, 64, 2, 0},
                        {0x1A, 64, 64, 3, 0},       {0x1A, 300, 20, 16, 0},     {0x1A, 70, 40, 1, 0},
                        {0x31, 128, 128, 4, 0x300}, {0x431, 30, 30, 8, 0x100},  {0x33, 64, 64, 5, 0},
                        {0x01, 512, 64, 6, 0x700},  {0x07, 64, 32, 9, 0},       {0x23, 96, 96, 12, 0x200},
                        {0x1F, 64, 64, 14, 0x600},  {0x08, 256, 256, 10, 0x300}};
  for (const Case& c : cases) {
    // The layout's own mode and pitch go into both conversions below, as it may settle on a mode
    // other than the one requested.
    const SurfaceLayout l = layout(c.format, c.w, c.h, c.mode);
    ASSERT_GT(l.surfaceSize, 0u);
    const bool bc = GX2Tiling::blockCompressedFormats.count(c.format) != 0;
    // Size of the image in plain row order, without pitch or height padding. For block formats it
    // counts blocks: 30 x 30 at 8 bytes is 8 x 8 x 8 = 512. The 100 x 50 case uses 20000 of its
    // 32768 bytes.
    const uint64_t rowBytes = uint64_t(bc ? (c.w + 3) / 4 : c.w) * (bc ? (c.h + 3) / 4 : c.h) * (l.bitsPerElement / 8);
    std::string image = pattern(l.surfaceSize);
    // Only the row-order image is meaningful; the padding beyond it must come back as zero.
    image.replace(rowBytes, std::string::npos, std::string(l.surfaceSize - rowBytes, '\0'));
    // The final argument gives the direction: true tiles the row-order image, false turns it back.
    const std::string tiled = GX2Tiling::convertLayout(c.w, c.h, 1, c.format, 0, 1, l.tileMode, c.swizzle, l.pitch,
                                                       l.bitsPerElement, 0, 0, image, true);
    // Linear modes are left out because, when the pitch equals the width, their order is already
    // row order and the bytes may match.
    if (l.tileMode > 1 && l.tileMode != 16) {
      EXPECT_FALSE(tiled == image);
    }
    const std::string back = GX2Tiling::convertLayout(c.w, c.h, 1, c.format, 0, 1, l.tileMode, c.swizzle, l.pitch,
                                                      l.bitsPerElement, 0, 0, tiled, false);
    EXPECT_TRUE(back == image) << std::hex << c.format << std::dec << " " << c.w << "x" << c.h << " mode " << c.mode;
  }
}

TEST(GX2Tiling, ConversionKeepsTheLengthAndDropsElementsOutsideIt) {
  const SurfaceLayout l = layout(0x1A, 64, 64, 4);
  const std::string image = pattern(1000);  // far less than the surface
  const std::string tiled =
      GX2Tiling::convertLayout(64, 64, 1, 0x1A, 0, 1, l.tileMode, 0, l.pitch, 32, 0, 0, image, true);
  // The result is as long as the input, not as the 16384 bytes the layout asks for.
  ASSERT_EQ(tiled.size(), image.size());
  const std::string back =
      GX2Tiling::convertLayout(64, 64, 1, 0x1A, 0, 1, l.tileMode, 0, l.pitch, 32, 0, 0, tiled, false);
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      const uint64_t pos = (y * 64 + x) * 4;
      // Only the first 1000 / 4 = 250 elements in row order have source bytes to compare.
      if (pos + 4 > image.size()) continue;
      // Where the element went when tiled decides what comes back. An address past the 1000 bytes
      // was dropped on the way out, so untiling finds nothing there and leaves four zero bytes.
      const uint32_t addr = LatteTiling_MacroTiledElementAddress(x, y, 0, 0, 32, l.pitch, 64, 1, 4, false, 0, 0);
      const bool kept = addr + 4 <= image.size();
      EXPECT_EQ(back.compare(pos, 4, kept ? image.substr(pos, 4) : std::string(4, '\0')), 0) << x << "," << y;
    }
  // A huge grid over tiny data ends quickly and leaves the result zero where nothing fits.
  const std::string tiny(16, 'x');
  EXPECT_EQ(GX2Tiling::convertLayout(1u << 30, 1u << 30, 1, 0x1A, 0, 1, 4, 0, 1u << 30, 32, 0, 0, tiny, true).size(),
            16u);
  // Elements narrower than a byte have no byte position: nothing is copied.
  EXPECT_TRUE(GX2Tiling::convertLayout(8, 8, 1, 0x1A, 0, 1, 4, 0, 32, 4, 0, 0, tiny, true) == std::string(16, '\0'));
}

// The randomizer's conversion is the runtime's address arithmetic, with mode 16 read as 0
// and mode 17 as an 8-slice thick mode.
TEST(GX2TilingDifferential, ConversionUsesTheRuntimeAddresses) {
  // Slice 5 is 101 in binary. It lies beyond the first group of a 4-slice tile but inside an
  // 8-slice one, so the thickness of each mode affects its address.
  const uint32_t w = 64, h = 32, pitch = 64, slice = 5;
  for (uint32_t mode = 0; mode <= 17; ++mode) {
    // Room for eight slices of 4-byte elements, twice over: 131072 bytes. An element whose address
    // fell outside the data would be dropped and the comparison would fail.
    const uint64_t bytes = uint64_t(pitch) * h * 4 * 8 * 2;
    const std::string image = pattern(w * h * 4);
    std::string data = image;
    data.resize(bytes, '\0');
    const std::string tiled =
        GX2Tiling::convertLayout(w, h, 8, 0x1A, 0, 1, mode, 0x300, pitch, 32, slice, 0, data, true);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t m = mode == 16 ? 0 : mode;
        // The conversion takes the swizzle as one word and the address functions take it split in
        // two. 0x300 >> 8 is 3: the low bit gives 1 and the bits above it give 1, the pair of ones
        // passed below.
        uint64_t a;
        if (m <= 1) a = LatteTiling_LinearElementAddress(x, y, slice, 0, 32, pitch, h, 8);
        else if (m <= 3) a = LatteTiling_MicroTiledElementAddress(x, y, slice, 32, pitch, h, m, false);
        else if (m == 17)
          a = LatteTiling_MacroTiledElementAddress64(x, y, slice, 0, 32, pitch, h, 1, m, false, 1, 1, 8, 256);
        else a = LatteTiling_MacroTiledElementAddress(x, y, slice, 0, 32, pitch, h, 1, m, false, 1, 1);
        // The source is a single row-order slice, so its offset has no slice term; the slice only
        // selects where the element lands in the tiled data.
        ASSERT_EQ(tiled.compare(a, 4, image, (y * w + x) * 4, 4), 0) << "mode " << mode << " at " << x << "," << y;
      }
  }
  // Mode 17 holds eight slices per micro tile: slice 5 sits inside the first tile's bytes.
  EXPECT_EQ(LatteTiling_PixelIndexForThickness(0, 0, 5, 32, 8, false), (1u << 6) | (1u << 8));
  // With the same coordinates and mode, the variant given a thickness of 8 must reach a different
  // address from the one without it.
  EXPECT_NE(LatteTiling_MacroTiledElementAddress64(0, 0, 5, 0, 32, 64, 32, 1, 17, false, 0, 0, 8, 256),
            LatteTiling_MacroTiledElementAddress(0, 0, 5, 0, 32, 64, 32, 1, 17, false, 0, 0));
}

// Common form for both layout types, so one defaulted comparison covers every field. The two
// converters fill it by position, so their order must follow the declaration exactly; a swapped
// pair of integers would still compile.
struct Fields {
  uint32_t pitch, height, depth;
  uint64_t size;
  uint32_t tileMode, baseAlign, pitchAlign, heightAlign, depthAlign, bpp, pixelPitch, pixelHeight, pixelBits,
      sliceSize, pitchTileMax, heightTileMax, sliceTileMax;
  bool operator==(const Fields&) const = default;
};
Fields fields(const SurfaceLayout& l) {
  return {l.pitch,          l.height,         l.depth,          l.surfaceSize,    l.tileMode,   l.baseAlignment,
          l.pitchAlignment, l.heightAlignment, l.depthAlignment, l.bitsPerElement, l.pixelPitch, l.pixelHeight,
          l.pixelBits,      l.sliceSize,      l.pitchTileMax,   l.heightTileMax,  l.sliceTileMax};
}
Fields fields(const LatteTiling_SurfaceInfo& i) {
  return {i.pitch,      i.height,     i.depth,      i.surfSize,   i.tileMode,   i.baseAlign,    i.pitchAlign,
          i.heightAlign, i.depthAlign, i.bpp,       i.pixelPitch, i.pixelHeight, i.pixelBits,   i.sliceSize,
          i.pitchTileMax, i.heightTileMax, i.sliceTileMax};
}

// Formats the GPU library has no element size for while the randomizer's table lays them out.
bool randomizer_only_format(uint32_t fmt) {
  return (fmt >= 37 && fmt <= 48) || fmt == 54 || fmt == 55 || fmt == 62;
}

// Every difference between the two layers' layouts falls under one of the named rules.
// The randomizer's smaller bank-swap lower bound (256 in place of 8192) is not among them:
// for up to 8 samples either bound stays below the swap-tile width, so the bank-swapped
// modes of the grid come out identical.
TEST(GX2TilingDifferential, LayoutsDifferOnlyWhereTheRulesDo) {
  const uint32_t sizes[][3] = {{1, 1, 1}, {7, 5, 3}, {64, 64, 6}, {100, 50, 4}, {300, 20, 1}, {512, 256, 9}};
  // One counter for each rule and one for full matches. They are checked at the end so that a rule
  // the grid never reaches, or a grid that skips nearly everything, fails the test.
  int linearLevel0 = 0, reported16 = 0, tableOnly = 0, multisampleSpecial = 0, identical = 0;
  for (uint32_t fmt = 0; fmt < 64; ++fmt)
    for (uint32_t mode = 0; mode <= 16; ++mode)
      for (uint32_t dim = 0; dim <= 7; ++dim)
        for (const auto& sz : sizes)
          for (uint32_t aa = 0; aa <= 2; aa += 2)
            for (uint32_t level = 0; level <= 2; ++level) {
              // Format 0x31 is run as 0x431, so the grid also covers a value with bits above the
              // low six.
              const uint32_t format = fmt | (fmt == 0x31 ? 0x400 : 0);
              LatteTiling_SurfaceInfo info;
              LatteTiling_ComputeSurfaceLevelInfo(format, sz[0], sz[1], sz[2], dim, mode, aa, level, info, false,
                                                  false);
              Fields gpu = fields(info);
              Fields rando = fields(GX2Tiling::surfaceLayout(format, sz[0], sz[1], sz[2], dim, mode, aa, level));
              // Called only when an assertion fails, which matters with 64 x 17 x 8 x 6 x 2 x 3 =
              // 313344 combinations.
              const auto where = [&] {
                return "format " + std::to_string(fmt) + " mode " + std::to_string(mode) + " dim " +
                       std::to_string(dim) + " " + std::to_string(sz[0]) + "x" + std::to_string(sz[1]) + "x" +
                       std::to_string(sz[2]) + " aa " + std::to_string(aa) + " level " + std::to_string(level);
              };
              // Rule 1: linear general results (and linear special, and empty layouts) are mode 16.
              if (rando.tileMode == 16 && gpu.tileMode == 0) {
                // Only the reported mode is changed; the case carries on, and its other fields
                // must still pass the rules below.
                gpu.tileMode = 16;
                ++reported16;
              }
              // Rule 2: formats only the randomizer's table lays out.
              if (randomizer_only_format(fmt) && mode != 16) {
                // The GPU side must be empty for the case to be excused. Mode 16 is not excused,
                // so there both layers have to agree on these formats.
                EXPECT_EQ(gpu.size, 0u) << where();
                ++tableOnly;
                continue;
              }
              // Rule 3: linear special multisampled dimensions have rows for the randomizer.
              if (mode == 16 && (dim == 6 || dim == 7)) {
                EXPECT_EQ(gpu.size, 0u) << where();
                ++multisampleSpecial;
                continue;
              }
              // Rule 4: linear level 0 is not padded for the randomizer.
              if (level == 0 && mode != 16 && (rando.tileMode == 16 || rando.tileMode == 1) && rando.pitch != 0) {
                // Leaving out padding can only shrink the result. Once that holds, the fields that
                // follow from padding are copied from the GPU layout, while the mode, the
                // alignments and the element and pixel bits keep their own values for the full
                // comparison.
                EXPECT_LE(rando.pitch, gpu.pitch) << where();
                EXPECT_LE(rando.size, gpu.size) << where();
                rando.pitch = gpu.pitch, rando.height = gpu.height, rando.depth = gpu.depth, rando.size = gpu.size;
                rando.sliceSize = gpu.sliceSize, rando.pitchTileMax = gpu.pitchTileMax;
                rando.heightTileMax = gpu.heightTileMax, rando.sliceTileMax = gpu.sliceTileMax;
                rando.pixelPitch = gpu.pixelPitch, rando.pixelHeight = gpu.pixelHeight;
                ++linearLevel0;
              }
              ASSERT_EQ(rando, gpu) << where();
              // Also counts cases that were adjusted by rule 1 or 4 and then matched in full.
              ++identical;
            }
  EXPECT_GT(linearLevel0, 0);
  EXPECT_GT(reported16, 0);
  EXPECT_GT(tableOnly, 0);
  EXPECT_GT(multisampleSpecial, 0);
  EXPECT_GT(identical, 50000);
}
}  // namespace
