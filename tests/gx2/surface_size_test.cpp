/*
 * Builds surface records by hand, runs the size and alignment calculation on them and compares the
 * results with worked-out numbers. The calculation updates the record in place: tile mode, level
 * count, sizes, pitch, mip offsets and the level bits inside the swizzle word. The mip chain test
 * then passes the updated record to the per-level queries, whose answers depend on the calculation
 * having run first.
 */
#include "gx2/surface_size.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
// Fields without a parameter, such as swizzle and the mip offsets, start at zero. aa is the power
// of two of the sample count, so 1 means two samples.
GX2Surface make(u32 dim, u32 w, u32 h, u32 d, u32 levels, u32 format, u32 mode, u32 use = 1, u32 aa = 0) {
  GX2Surface s;
  std::memset(&s, 0, sizeof s);
  s.dim = dim;
  s.width = w;
  s.height = h;
  s.depth = d;
  s.numLevels = levels;
  s.format = format;
  s.tileMode = mode;
  s.use = use;
  s.aa = aa;
  return s;
}

// Bits 16 to 23 of the swizzle word hold the first level that is not macro-tiled: 4 for the 256 x
// 256 chain below, 0 when level 0 is already micro-tiled or linear, 13 when no level drops out.
u32 level_bits(const GX2Surface& s) { return (s.swizzle >> 16) & 0xFF; }

TEST(GX2SurfaceSize, RecordIsBigEndianInGuestOrder) {
  GX2Surface s = make(1, 0x11223344, 2, 3, 4, 5, 6);
  const auto* bytes = reinterpret_cast<const u8*>(&s);
  EXPECT_EQ(bytes[4], 0x11);
  EXPECT_EQ(bytes[7], 0x44);
  EXPECT_EQ(offsetof(GX2Surface, tileMode), 48u);
  EXPECT_EQ(offsetof(GX2Surface, mipOffset), 64u);
}

// A requested mode of 0 leaves the choice to the calculation, which writes the chosen mode back.
TEST(GX2SurfaceSize, DefaultTileModeChoice) {
  // Smaller than a macro tile: 2D ends in mode 2 with no level bits.
  GX2Surface small = make(1, 16, 8, 1, 1, 0x1A, 0);
  GX2::CalcSurfaceSizeAndAlignment(small);
  EXPECT_EQ(small.tileMode, 2u);
  EXPECT_EQ(level_bits(small), 0u);
  GX2Surface big = make(1, 256, 256, 1, 1, 0x1A, 0);
  GX2::CalcSurfaceSizeAndAlignment(big);
  EXPECT_EQ(big.tileMode, 4u);
  EXPECT_EQ(level_bits(big), 13u);
  // 3D: a colour buffer gets 4, a texture 7, a small texture 3.
  GX2Surface colour = make(2, 256, 256, 8, 1, 0x1A, 0, GX2::SURFACE_USE_COLOR_BUFFER);
  GX2::CalcSurfaceSizeAndAlignment(colour);
  EXPECT_EQ(colour.tileMode, 4u);
  GX2Surface volume = make(2, 256, 256, 8, 1, 0x1A, 0);
  GX2::CalcSurfaceSizeAndAlignment(volume);
  EXPECT_EQ(volume.tileMode, 7u);
  GX2Surface smallVolume = make(2, 8, 8, 8, 1, 0x1A, 0);
  GX2::CalcSurfaceSizeAndAlignment(smallVolume);
  EXPECT_EQ(smallVolume.tileMode, 3u);
  // 1D without depth use or samples: linear aligned.
  GX2Surface line = make(0, 256, 1, 1, 1, 0x1A, 0);
  GX2::CalcSurfaceSizeAndAlignment(line);
  EXPECT_EQ(line.tileMode, 1u);
  EXPECT_EQ(level_bits(line), 0u);
}

TEST(GX2SurfaceSize, Mode0x20NeedsFourTimesTheAlignmentForBlockFormats) {
  // 32 x 32 BC1 is 8 x 8 blocks, i.e. 32 x 32 texels against a 32 x 16 block alignment: with
  // mode 0x20 the alignment counts four times, so the surface drops to mode 2.
  GX2Surface bc = make(1, 32, 32, 1, 1, 0x31, 0x20);
  GX2::CalcSurfaceSizeAndAlignment(bc);
  EXPECT_EQ(bc.tileMode, 2u);
  GX2Surface plain = make(1, 32, 32, 1, 1, 0x31, 0);
  GX2::CalcSurfaceSizeAndAlignment(plain);
  EXPECT_EQ(plain.tileMode, 4u);
}

// The longest side sets the limit: 1024 has bit length 11, so 20 requested levels become 11. A
// count of 0 is raised to 1, which leaves no mip data.
TEST(GX2SurfaceSize, LevelCountIsClampedToTheChain) {
  GX2Surface s = make(1, 1024, 512, 1, 20, 0x1A, 4);
  GX2::CalcSurfaceSizeAndAlignment(s);
  EXPECT_EQ(s.numLevels, 11u);
  GX2Surface zero = make(1, 1024, 512, 1, 0, 0x1A, 4);
  GX2::CalcSurfaceSizeAndAlignment(zero);
  EXPECT_EQ(zero.numLevels, 1u);
  EXPECT_EQ(zero.mipSize, 0u);
  EXPECT_EQ(zero.mipOffset[0], 0u);
  EXPECT_EQ(zero.imageSize, 1024u * 512 * 4);
  EXPECT_EQ(zero.alignment, 2048u);
  EXPECT_EQ(zero.pitch, 1024u);
}

TEST(GX2SurfaceSize, HugeSurfacesKeepTheirMipOffsetsInsideTheRecord) {
  // 2^23 wide would ask for 24 levels; only 13 mip offsets fit the record.
  struct Guarded {
    GX2Surface s;
    // Guard words behind the record: an offset written past its end would make one of them
    // non-zero.
    u32 after[16];
  } g;
  std::memset(&g, 0, sizeof g);
  g.s = make(1, 1u << 23, 1, 1, 30, 0x1A, 4);
  GX2::CalcSurfaceSizeAndAlignment(g.s);
  EXPECT_EQ(g.s.numLevels, GX2::MAX_SURFACE_LEVELS);
  for (u32 word : g.after) EXPECT_EQ(word, 0u);
}

TEST(GX2SurfaceSize, MipChainOffsetsAndFirstMicroLevel) {
  GX2Surface s = make(1, 256, 256, 1, 9, 0x1A, 4);
  // Swizzle value 3 in bits 8 to 15, set before the call because the calculation adds it to a mip
  // offset.
  s.swizzle = 0x300;
  GX2::CalcSurfaceSizeAndAlignment(s);
  ASSERT_EQ(s.numLevels, 9u);
  EXPECT_EQ(s.imageSize, 262144u);
  // Level 1 (128 x 128) and 2 (64 x 64) stay macro-tiled; level 3 (32 x 32) fits mode 4 too
  // (32 x 16 tiles); level 4 (16 x 16) drops to micro tiling.
  EXPECT_EQ(GX2::SurfaceLevelInfo(s, 3).tileMode, 4u);
  EXPECT_EQ(GX2::SurfaceLevelInfo(s, 4).tileMode, 2u);
  EXPECT_EQ(level_bits(s), 4u);
  // Entry 0 equals imageSize, while later entries count from the start of level 1. Level 2 thus
  // sits at 128 x 128 x 4 = 65536, and level 3 another 64 x 64 x 4 = 16384 further.
  EXPECT_EQ(s.mipOffset[0], 262144u);
  EXPECT_EQ(s.mipOffset[1], 65536u);
  EXPECT_EQ(s.mipOffset[2], 65536u + 16384);
  // The first micro level is shifted by the low swizzle bits; the next ones follow it.
  EXPECT_EQ(s.mipOffset[3], 65536u + 16384 + 4096 + 0x300);
  EXPECT_EQ(s.mipOffset[4], s.mipOffset[3] + 1024);
  const u32 last = static_cast<u32>(GX2::SurfaceLevelInfo(s, 8).surfSize);
  EXPECT_EQ(s.mipSize, s.mipOffset[7] + last);
  // Levels before the level bits' value, 4 here, take the swizzle as an address offset; level 4
  // already carries it in its mip offset.
  EXPECT_EQ(GX2::GetSurfaceSwizzleOffset(s, 3), 0x300u);
  EXPECT_EQ(GX2::GetSurfaceSwizzleOffset(s, 4), 0u);
}

TEST(GX2SurfaceSize, GarbageRecordIsReplaced) {
  GX2Surface s = make(1, 0x2000000, 16, 1, 3, 0x1A, 4);
  s.imageSize = 77;
  EXPECT_TRUE(GX2::CalcSurfaceSizeAndAlignment(s));
  EXPECT_EQ(s.width, 8u);
  EXPECT_EQ(s.height, 8u);
  EXPECT_EQ(s.format, 0x1Au);
  EXPECT_EQ(s.imagePtr, 0xE8000000u);
  EXPECT_EQ(s.numLevels, 1u);
  EXPECT_EQ(s.imageSize, 2048u);
  GX2Surface ok = make(1, 64, 64, 1, 1, 0x1A, 4);
  EXPECT_FALSE(GX2::CalcSurfaceSizeAndAlignment(ok));
  GX2Surface badAa = make(1, 64, 64, 1, 1, 0x1A, 4, 1, 300);
  EXPECT_TRUE(GX2::SanitizeSurface(badAa));
}

TEST(GX2SurfaceSize, SmallQueries) {
  EXPECT_EQ(GX2::GetSurfaceFormatBits(0x1A), 32u);
  EXPECT_EQ(GX2::GetSurfaceFormatBits(0x431), 4u);
  EXPECT_EQ(GX2::GetSurfaceFormatBits(0x33), 8u);
  EXPECT_TRUE(GX2::SurfaceIsCompressed(0x235));
  EXPECT_FALSE(GX2::SurfaceIsCompressed(0x36));
  GX2Surface s = make(1, 256, 256, 1, 1, 0x1A, 4, 1, 1);
  EXPECT_EQ(GX2::GetSurfaceMipPitch(s, 0), 256u);
  // 32 bits are 4 bytes, doubled by the two samples of aa = 1. The aa of 40 below gives 0 instead
  // of a size.
  EXPECT_EQ(GX2::GetSurfaceMipSliceSize(s, 0), 8u * 256 * 256);
  GX2Surface huge = make(1, 256, 256, 1, 1, 0x1A, 4, 1, 40);
  EXPECT_EQ(GX2::GetSurfaceMipSliceSize(huge, 0), 0u);
  s.swizzle = 0xAB0D0DEF;
  EXPECT_EQ(GX2::GetSurfaceSwizzle(s), 0x0Du);
  GX2::SetSurfaceSwizzle(s, 3);
  EXPECT_EQ(s.swizzle, 0xAB0D03EFu);
  GX2::SetSurfaceSwizzle(s, 0x1FF);  // only the low byte is a swizzle
  EXPECT_EQ(s.swizzle, 0xAB0DFFEFu);
  GX2Surface linear = make(1, 256, 256, 1, 1, 0x1A, 16);
  linear.swizzle = 0x000D0300;
  EXPECT_EQ(GX2::GetSurfaceSwizzleOffset(linear, 0), 0u);
}

TEST(GX2SurfaceSize, MaxMipLevels) {
  EXPECT_EQ(GX2::BitLength(0), 0u);
  EXPECT_EQ(GX2::BitLength(1), 1u);
  EXPECT_EQ(GX2::BitLength(1024), 11u);
  // Depth counts for dim 2, where 256 has bit length 9, but not for dim 5, where 16 gives 5. With
  // numLevels 1 the answer is 1, although a 16 x 16 base has room for five.
  EXPECT_EQ(GX2::MaxMipLevels(make(2, 16, 16, 256, 5, 0x1A, 7)), 9u);
  EXPECT_EQ(GX2::MaxMipLevels(make(5, 16, 16, 256, 5, 0x1A, 4)), 5u);
  EXPECT_EQ(GX2::MaxMipLevels(make(1, 16, 16, 1, 1, 0x1A, 4)), 1u);
}
}  // namespace
