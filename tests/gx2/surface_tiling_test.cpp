#include "gx2/surface_tiling.h"

#include <gtest/gtest.h>

#include <vector>

#include "gx2/surface_layout.h"

namespace {
u32 format_for_bpp(u32 bpp) {
  switch (bpp) {
    case 8: return 0x01;
    case 16: return 0x07;
    case 64: return 0x1F;
    case 128: return 0x23;
    default: return 0x1A;
  }
}

u32 element_address(const LatteTiling_SurfaceInfo& info, u32 x, u32 y, u32 slice, u32 sample, u32 samples,
                    bool depth, u32 pipeSwizzle, u32 bankSwizzle) {
  const u32 m = info.tileMode;
  if (m <= 1) return LatteTiling_LinearElementAddress(x, y, slice, sample, info.bpp, info.pitch, info.height, info.depth);
  if (m <= 3) return LatteTiling_MicroTiledElementAddress(x, y, slice, info.bpp, info.pitch, info.height, m, depth);
  return LatteTiling_MacroTiledElementAddress(x, y, slice, sample, info.bpp, info.pitch, info.height, samples, m, depth,
                                              pipeSwizzle, bankSwizzle);
}

struct Case {
  u32 tileMode;
  u32 bpp;
  u32 aa;
  bool depth;
};

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (u32 mode = 0; mode <= 15; ++mode)
    for (u32 bpp : {8u, 16u, 32u, 64u, 128u}) {
      cases.push_back({mode, bpp, 0, false});
      if (mode >= 4) cases.push_back({mode, bpp, 1, false});
      if (mode >= 4 && bpp == 32) cases.push_back({mode, bpp, 2, true});
      if (mode == 2) cases.push_back({mode, bpp, 0, true});
    }
  return cases;
}

// Every element of a level lands on its own bytes inside the level, for every layout the
// library produces (modes after degradation included).
TEST(SurfaceTiling, ElementAddressesAreOneToOneAndInsideTheLevel) {
  for (const Case& c : all_cases()) {
    for (u32 slices : {1u, 4u, 8u}) {
      const u32 dim = slices == 1 ? 1 : 5;
      LatteTiling_SurfaceInfo info;
      LatteTiling_ComputeSurfaceLevelInfo(format_for_bpp(c.bpp), 72, 40, slices, dim, c.tileMode, c.aa, 0, info,
                                          c.depth, false);
      ASSERT_GT(info.bpp, 0u);
      const u32 samples = 1u << c.aa;
      const u32 bytes = info.bpp / 8;
      std::vector<u8> used(info.surfSize, 0);
      for (u32 s = 0; s < slices; ++s)
        for (u32 sample = 0; sample < samples; ++sample)
          for (u32 y = 0; y < 40; ++y)
            for (u32 x = 0; x < 72; ++x) {
              const u32 a = element_address(info, x, y, s, sample, samples, c.depth, 1, 2);
              ASSERT_LE(u64(a) + bytes, info.surfSize)
                  << "mode " << c.tileMode << " bpp " << c.bpp << " aa " << c.aa << " at " << x << "," << y << "," << s;
              for (u32 b = 0; b < bytes; ++b) {
                ASSERT_EQ(used[a + b], 0) << "mode " << c.tileMode << " bpp " << c.bpp << " aa " << c.aa << " at " << x
                                          << "," << y << "," << s << " sample " << sample;
                used[a + b] = 1;
              }
            }
    }
  }
}

// The prepared record reproduces the generic address (single sample: in every macro mode,
// bank swapping included); the fast path does for the modes that are not bank-swapped.
TEST(SurfaceTiling, PreparedAndFastPathMatchGenericAddress) {
  for (u32 mode = 4; mode <= 15; ++mode)
    for (u32 bpp : {8u, 16u, 32u, 64u, 128u})
      for (u32 slice : {0u, 1u, 5u, 6u})
        for (u32 swizzle : {0u, 3u, 6u}) {
          const u32 pipeSwizzle = swizzle & 1, bankSwizzle = swizzle >> 1;
          const u32 pitch = 128, height = 64;
          LatteTiling_PreparedSurfaceLevel p;
          LatteTiling_PrepareSurfaceLevel(p, slice, 0, bpp, pitch, height, 8, 1, mode, false, pipeSwizzle,
                                          bankSwizzle);
          for (u32 y = 0; y < height; y += 3)
            for (u32 x = 0; x < pitch; ++x) {
              const u32 generic = LatteTiling_MacroTiledElementAddress(x, y, slice, 0, bpp, pitch, height, 1, mode,
                                                                       false, pipeSwizzle, bankSwizzle);
              ASSERT_EQ(LatteTiling_MacroTiledElementAddressPrepared(x, y, p), generic)
                  << "mode " << mode << " bpp " << bpp << " slice " << slice << " at " << x << "," << y;
              if (!LatteTiling_IsBankSwapped(mode)) {
                ASSERT_EQ(LatteTiling_MacroTiledElementAddressFastPath(x, y, p), generic)
                    << "mode " << mode << " bpp " << bpp << " slice " << slice << " at " << x << "," << y;
              }
            }
        }
}

// Bank-swap widths that are not a power of two (24-bit elements give 160 tiles) take a
// division, the others a shift: both must give the generic address.
TEST(SurfaceTiling, PreparedMatchesGenericForEveryBankSwapWidth) {
  for (u32 mode : {8u, 9u, 10u, 11u, 14u, 15u})
    for (u32 bpp : {24u, 48u, 96u, 32u})
      for (u32 pitch : {128u, 512u, 1024u}) {
        const u32 height = 32;
        LatteTiling_PreparedSurfaceLevel p;
        LatteTiling_PrepareSurfaceLevel(p, 1, 0, bpp, pitch, height, 4, 1, mode, false, 1, 2);
        for (u32 y = 0; y < height; y += 5)
          for (u32 x = 0; x < pitch; ++x)
            ASSERT_EQ(LatteTiling_MacroTiledElementAddressPrepared(x, y, p),
                      LatteTiling_MacroTiledElementAddress(x, y, 1, 0, bpp, pitch, height, 1, mode, false, 1, 2))
                << "mode " << mode << " bpp " << bpp << " pitch " << pitch << " at " << x << "," << y;
      }
}

TEST(SurfaceTiling, PreparedMatchesGenericForMultisampleWithoutSplit) {
  // 32-bit, 2 samples: a 512-byte micro tile, no sample split.
  LatteTiling_PreparedSurfaceLevel p;
  LatteTiling_PrepareSurfaceLevel(p, 0, 0, 32, 64, 32, 1, 2, 4, false, 1, 1);
  for (u32 y = 0; y < 32; ++y)
    for (u32 x = 0; x < 64; ++x)
      ASSERT_EQ(LatteTiling_MacroTiledElementAddressPrepared(x, y, p),
                LatteTiling_MacroTiledElementAddress(x, y, 0, 0, 32, 64, 32, 2, 4, false, 1, 1));
}

// Addresses worked out by hand from the GPU's rules (pixel index, pipe and bank bits,
// swizzle and rotation, bank swap, macro-tile and slice offsets, sample split).
TEST(SurfaceTiling, HandComputedAddresses) {
  struct Row {
    u32 x, y, slice, sample, bpp, pitch, height, samples, mode, pipeSwizzle, bankSwizzle, expected;
  };
  const Row rows[] = {
      {9, 3, 0, 0, 32, 64, 32, 1, 4, 0, 0, 852},        // pipe 1, bank 1
      {40, 20, 2, 0, 32, 64, 32, 1, 4, 1, 2, 24192},    // swizzle and slice rotation
      {130, 0, 0, 0, 32, 256, 16, 1, 8, 0, 0, 8712},    // bank swap order entry 1
      {300, 0, 0, 0, 32, 512, 16, 1, 8, 0, 0, 19744},   // bank swap order entry 2 is 3
      {1, 0, 5, 0, 32, 64, 32, 1, 7, 0, 0, 35332},      // thick: z bits and slice / 4 rotation
      {0, 0, 0, 3, 128, 32, 16, 4, 4, 0, 0, 26112},     // sample split
  };
  for (const Row& r : rows)
    EXPECT_EQ(LatteTiling_MacroTiledElementAddress(r.x, r.y, r.slice, r.sample, r.bpp, r.pitch, r.height, r.samples,
                                                   r.mode, false, r.pipeSwizzle, r.bankSwizzle),
              r.expected)
        << "mode " << r.mode << " at " << r.x << "," << r.y << "," << r.slice;
  EXPECT_EQ(LatteTiling_MicroTiledElementAddress(9, 10, 6, 16, 64, 16, 3, false), 13090u);
  EXPECT_EQ(LatteTiling_LinearElementAddress(3, 2, 1, 0, 32, 64, 8, 2), 2572u);
}

TEST(SurfaceTiling, ThickModesPutSliceBitsIntoThePixelIndex) {
  for (u32 mode : {3u, 7u, 11u, 13u, 15u}) {
    EXPECT_EQ(LatteTiling_Thickness(mode), 4u) << mode;
    EXPECT_EQ(LatteTiling_PixelIndexInMicroTile(0, 0, 1, 32, mode, false), 64u) << mode;
    EXPECT_EQ(LatteTiling_PixelIndexInMicroTile(0, 0, 3, 32, mode, false), 192u) << mode;
  }
  for (u32 mode : {0u, 1u, 2u, 4u, 5u, 6u, 8u, 12u, 14u, 16u, 17u, 0xFFFFFFFFu}) {
    EXPECT_EQ(LatteTiling_Thickness(mode), 1u) << mode;
    EXPECT_EQ(LatteTiling_PixelIndexInMicroTile(0, 0, 3, 32, mode, false), 0u) << mode;
  }
  // Mode 3 holds four slices per micro tile: slice 1 follows slice 0 inside the tile.
  EXPECT_EQ(LatteTiling_MicroTiledElementAddress(0, 0, 1, 32, 64, 64, 3, false), 64u * 4);
  EXPECT_EQ(LatteTiling_MicroTiledElementAddress(0, 0, 4, 32, 64, 64, 3, false), 64u * 64 * 4 * 4);
}

TEST(SurfaceTiling, PixelIndexBitOrderByElementSize) {
  struct Row {
    u32 bpp;
    bool depth;
    u32 x, y, expected;
  };
  const Row rows[] = {
      {8, false, 0, 1, 16},   {8, false, 0, 2, 8},   {8, false, 4, 0, 4},  {16, false, 0, 1, 8},
      {32, false, 0, 1, 4},   {32, false, 4, 0, 8},  {64, false, 0, 1, 2}, {64, false, 2, 0, 4},
      {128, false, 1, 0, 2},  {128, false, 0, 1, 1}, {32, true, 0, 1, 2},  {8, true, 4, 0, 16},
      {96, false, 0, 1, 4},
  };
  for (const Row& r : rows)
    EXPECT_EQ(LatteTiling_PixelIndexInMicroTile(r.x, r.y, 0, r.bpp, 2, r.depth), r.expected)
        << r.bpp << " " << r.depth << " " << r.x << "," << r.y;
}

TEST(SurfaceTiling, NextPow2AndLeadingZeros) {
  EXPECT_EQ(CountLeadingZeros32(0), 32u);
  EXPECT_EQ(CountLeadingZeros32(1), 31u);
  EXPECT_EQ(LatteTiling_NextPow2(0), 1u);
  EXPECT_EQ(LatteTiling_NextPow2(1), 1u);
  EXPECT_EQ(LatteTiling_NextPow2(3), 4u);
  EXPECT_EQ(LatteTiling_NextPow2(1024), 1024u);
  EXPECT_EQ(LatteTiling_NextPow2(0x80000000u), 0x80000000u);
  EXPECT_EQ(LatteTiling_NextPow2(0x80000001u), 0x80000000u);
  EXPECT_EQ(LatteTiling_NextPow2(0xFFFFFFFFu), 0x80000000u);
}

TEST(SurfaceTiling, BankSwapWidthIsDefinedForEveryPitch) {
  EXPECT_EQ(LatteTiling_BankSwapWidth(4, 32, 1, 256), 0u);  // not bank-swapped
  EXPECT_EQ(LatteTiling_BankSwapWidth(8, 32, 1, 256), 128u);
  EXPECT_EQ(LatteTiling_BankSwapWidth(8, 32, 1, 64), 64u);  // halved below 2 x pitch
  EXPECT_EQ(LatteTiling_BankSwapWidth(8, 32, 1, 0), 128u);  // no endless halving
  EXPECT_EQ(LatteTiling_BankSwapWidth(8, 32, 1, 0xFFFFFFFFu), 128u);
  EXPECT_EQ(LatteTiling_BankSwapWidth(8, 0, 1, 64), 0u);
  EXPECT_GE(LatteTiling_BankSwapWidth(11, 128, 8, 1), 1u);
}

TEST(SurfaceTiling, AddressFunctionsAcceptOutOfRangeModesAndSizes) {
  // Guest records can carry any value: every mode past the table takes the same defaults, and
  // the prepared form of a level agrees with the generic one on such records too.
  const u32 past = LatteTiling_MacroTiledElementAddress(5, 9, 3, 0, 32, 64, 64, 1, 16, false, 1, 3);
  for (u32 mode : {17u, 31u, 0xFFFFFFFFu})
    EXPECT_EQ(LatteTiling_MacroTiledElementAddress(5, 9, 3, 0, 32, 64, 64, 1, mode, false, 1, 3), past) << mode;
  // A micro-tiled level of no size has no rows to step over: only the element's place in its tile counts.
  EXPECT_EQ(LatteTiling_MicroTiledElementAddress(5, 9, 3, 0, 0, 0, 3, false),
            LatteTiling_MicroTiledElementAddress(5, 1, 0, 0, 0, 0, 3, false));
  struct Level {
    u32 slice, sample, bpp, pitch, height, numSamples, tileMode;
    bool isDepth;
  };
  // The prepared form serves sample 0 of levels whose samples are not split, the ones a texture
  // decoder reads.
  const Level levels[] = {
      {3, 0, 32, 64, 64, 1, 16, false}, {3, 0, 128, 0, 0, 0, 7, false}, {3, 0, 128, 64, 64, 1, 11, true},
      {3, 0, 0, 64, 64, 8, 11, false},  {2, 0, 128, 0, 0, 1, 15, false}, {0, 0, 32, 8, 8, 1, 0xFFFFFFFFu, false},
  };
  for (const Level& l : levels) {
    LatteTiling_PreparedSurfaceLevel p;
    LatteTiling_PrepareSurfaceLevel(p, l.slice, l.sample, l.bpp, l.pitch, l.height, 1, l.numSamples, l.tileMode,
                                    l.isDepth, 1, 1);
    for (u32 x : {0u, 7u, 100u})
      for (u32 y : {0u, 9u, 65u})
        EXPECT_EQ(LatteTiling_MacroTiledElementAddressPrepared(x, y, p),
                  LatteTiling_MacroTiledElementAddress(x, y, l.slice, l.sample, l.bpp, l.pitch, l.height,
                                                       l.numSamples, l.tileMode, l.isDepth, 1, 1))
            << "mode " << l.tileMode << " bpp " << l.bpp << " pitch " << l.pitch << " at " << x << "," << y;
  }
}
}  // namespace
