#include "gx2/surface_layout.h"

#include <gtest/gtest.h>

#include "gx2/surface_size.h"
#include "gx2/surface_tiling.h"

namespace {
LatteTiling_SurfaceInfo level_info(u32 format, u32 w, u32 h, u32 d, u32 dim, u32 mode, u32 aa, u32 level,
                                   bool depth = false, bool display = false) {
  LatteTiling_SurfaceInfo info;
  LatteTiling_ComputeSurfaceLevelInfo(format, w, h, d, dim, mode, aa, level, info, depth, display);
  return info;
}

TEST(SurfaceLayout, MacroAlignmentsOfThinSurfaces) {
  const auto rgba = level_info(0x1A, 256, 256, 1, 1, 4, 0, 0);
  EXPECT_EQ(rgba.size, 96u);
  EXPECT_EQ(rgba.tileMode, 4u);
  EXPECT_EQ(rgba.pitchAlign, 32u);
  EXPECT_EQ(rgba.heightAlign, 16u);
  EXPECT_EQ(rgba.baseAlign, 2048u);
  EXPECT_EQ(rgba.surfSize, 262144u);
  EXPECT_EQ(rgba.pitchTileMax, 31u);
  EXPECT_EQ(rgba.heightTileMax, 31u);
  EXPECT_EQ(rgba.sliceTileMax, 1023u);
  EXPECT_EQ(level_info(0x01, 256, 256, 1, 1, 4, 0, 0).pitchAlign, 128u);
  // Display surfaces round the pitch alignment to 32 elements; the base alignment is unchanged.
  const auto thin4 = level_info(0x1A, 256, 256, 1, 1, 6, 0, 0, false, true);
  EXPECT_EQ(thin4.pitchAlign, 32u);
  EXPECT_EQ(level_info(0x1A, 256, 256, 1, 1, 6, 0, 0).pitchAlign, 8u);
  EXPECT_EQ(thin4.baseAlign, level_info(0x1A, 256, 256, 1, 1, 6, 0, 0).baseAlign);
}

TEST(SurfaceLayout, MicroAlignments) {
  EXPECT_EQ(level_info(0x1A, 64, 64, 1, 1, 2, 0, 0).pitchAlign, 8u);
  EXPECT_EQ(level_info(0x01, 64, 64, 1, 1, 2, 0, 0).pitchAlign, 32u);
  const auto m = level_info(0x08, 128, 32, 1, 1, 2, 0, 0);
  EXPECT_EQ(m.pitch, 128u);
  EXPECT_EQ(m.height, 32u);
  EXPECT_EQ(m.surfSize, 8192u);
  EXPECT_EQ(m.pitchAlign, 16u);
  EXPECT_EQ(m.heightAlign, 8u);
  EXPECT_EQ(m.baseAlign, 256u);
}

TEST(SurfaceLayout, SmallLevelsDegrade) {
  // Mode 5 needs a power-of-two height of 32: a 16-row level falls straight to mode 2 ...
  EXPECT_EQ(level_info(0x1A, 256, 32, 1, 1, 5, 0, 1).tileMode, 2u);
  // ... or to mode 4 with more than one sample.
  EXPECT_EQ(level_info(0x1A, 256, 32, 1, 1, 5, 1, 1).tileMode, 4u);
  EXPECT_EQ(level_info(0x1A, 256, 64, 1, 1, 5, 0, 1).tileMode, 5u);
  // Bank-swapped modes become their plain counterparts above level 0.
  for (u32 mode : {8u, 9u, 10u, 14u}) {
    EXPECT_EQ(level_info(0x1A, 1024, 1024, 1, 1, mode, 0, 0).tileMode, mode);
    EXPECT_EQ(level_info(0x1A, 1024, 1024, 1, 1, mode, 0, 1).tileMode, LatteTiling_NonBankSwappedMode(mode));
  }
  // Two or four samples turn mode 3 into mode 7; a single-sample depth surface gets mode 2.
  EXPECT_EQ(level_info(0x1A, 256, 256, 4, 5, 3, 1, 0).tileMode, 7u);
  EXPECT_EQ(level_info(0x1A, 256, 256, 4, 5, 3, 2, 0).tileMode, 7u);
  EXPECT_EQ(level_info(0x1A, 256, 256, 4, 5, 3, 0, 0).tileMode, 3u);
  EXPECT_EQ(level_info(0x1A, 256, 256, 4, 5, 3, 0, 0, true).tileMode, 2u);
  // A thick macro level with fewer than four slices becomes thin.
  EXPECT_EQ(level_info(0x1A, 256, 256, 4, 2, 7, 0, 1).tileMode, 4u);
  EXPECT_EQ(level_info(0x1A, 256, 256, 16, 2, 7, 0, 1).tileMode, 7u);
  // Small levels of a thick 3D surface drop to micro tiling.
  EXPECT_EQ(level_info(0x1A, 64, 64, 16, 2, 7, 0, 3).tileMode, 2u);
}

TEST(SurfaceLayout, BlockCompressedLevels) {
  const auto l0 = level_info(0x31, 64, 64, 1, 1, 4, 0, 0);
  EXPECT_EQ(l0.pitch, 32u);
  EXPECT_EQ(l0.height, 16u);
  EXPECT_EQ(l0.pixelPitch, 128u);
  EXPECT_EQ(l0.pixelHeight, 64u);
  EXPECT_EQ(l0.bpp, 64u);
  EXPECT_EQ(l0.surfSize, 4096u);
  EXPECT_EQ(l0.baseAlign, 4096u);
  // Level 0 widths round to a multiple of 4 first: 6 texels are 2 blocks.
  EXPECT_EQ(level_info(0x31, 6, 6, 1, 1, 1, 0, 0).pitch, 64u);  // linear aligned: pitch align 64
  EXPECT_EQ(level_info(0x31, 6, 6, 1, 1, 2, 0, 0).pitch, 8u);
  // Above level 0 the width becomes a power of two first: a 2-texel level is one block.
  const auto l2 = level_info(0x33, 8, 8, 1, 1, 0, 0, 2);
  EXPECT_EQ(l2.pitch, 1u);
  EXPECT_EQ(l2.height, 1u);
  EXPECT_EQ(l2.bpp, 128u);
}

TEST(SurfaceLayout, LinearSpecialIsUnpadded) {
  const auto bc = level_info(0x31, 30, 30, 1, 1, 16, 0, 0);
  EXPECT_EQ(bc.tileMode, 0u);
  EXPECT_EQ(bc.pitch, 8u);
  EXPECT_EQ(bc.height, 8u);
  EXPECT_EQ(bc.pixelPitch, 32u);
  EXPECT_EQ(bc.surfSize, 512u);
  EXPECT_EQ(bc.baseAlign, 1u);
  EXPECT_EQ(bc.pitchAlign, 1u);
  EXPECT_EQ(bc.heightAlign, 1u);
  EXPECT_EQ(bc.depthAlign, 1u);
  const auto rgba = level_info(0x1A, 300, 20, 1, 1, 16, 0, 0);
  EXPECT_EQ(rgba.pitch, 300u);
  EXPECT_EQ(rgba.surfSize, 24000u);
  // The multisampled dimensions have no rows here.
  EXPECT_EQ(level_info(0x1A, 300, 20, 1, 6, 16, 0, 0).surfSize, 0u);
  // 3D: the slice size is the whole level.
  const auto vol = level_info(0x1A, 16, 16, 4, 2, 16, 0, 0);
  EXPECT_EQ(vol.sliceSize, vol.surfSize);
}

TEST(SurfaceLayout, CubesKeepSixSlicesAndVolumesReportWholeLevelSlices) {
  for (u32 level = 0; level < 8; ++level) {
    const auto cube = level_info(0x1A, 128, 128, 6, 3, 4, 0, level);
    EXPECT_GE(cube.depth, 6u) << level;
    const auto vol = level_info(0x1A, 64, 64, 16, 2, 7, 0, level);
    EXPECT_EQ(vol.sliceSize, static_cast<u32>(vol.surfSize)) << level;
  }
  EXPECT_EQ(level_info(0x1A, 128, 128, 6, 3, 4, 0, 0).depth, 6u);  // level 0: no slice padding
  EXPECT_EQ(level_info(0x1A, 128, 128, 6, 3, 4, 0, 1).depth, 8u);
}

TEST(SurfaceLayout, LevelSizeDoesNotWrapAtFourGigabits) {
  // 256^3 x 32 bits is exactly 2^32 bits: the 64-bit size must hold it.
  const auto vol = level_info(0x1A, 256, 256, 256, 2, 2, 0, 0);
  EXPECT_EQ(vol.surfSize, 256ull * 256 * 256 * 4);
  const auto special = level_info(0x1A, 4096, 4096, 64, 5, 16, 0, 0);
  EXPECT_EQ(special.surfSize, 4096ull * 4096 * 64 * 4);
}

TEST(SurfaceLayout, FormatsWithoutElementsGiveAnEmptyRecord) {
  for (u32 format : {0u, 4u, 33u, 36u, 40u, 47u, 54u, 63u}) {
    for (u32 mode : {0u, 1u, 2u, 4u, 7u, 11u}) {
      const auto info = level_info(format, 64, 64, 1, 1, mode, 0, 0);
      EXPECT_EQ(info.size, 96u);
      EXPECT_EQ(info.surfSize, 0u) << format << " " << mode;
      EXPECT_EQ(info.pitch, 0u) << format << " " << mode;
      EXPECT_EQ(info.baseAlign, 0u);
    }
  }
  LatteTiling_SurfaceInfoInput in{};
  in.format = 0;
  in.width = in.height = in.numSlices = 1;
  LatteTiling_SurfaceInfo out;
  EXPECT_EQ(LatteTiling_ComputeSurfaceInfo(in, out, LatteTiling_GpuRules()), 3u);
}

TEST(SurfaceLayout, ElementInfoTable) {
  struct Row {
    u32 format, bits, mode, expansion;
  };
  const Row rows[] = {{0, 0, 3, 1},   {3, 8, 3, 1},    {4, 0, 3, 1},   {18, 32, 3, 1},  {33, 0, 3, 1},
                      {39, 0, 3, 1},  {47, 0, 3, 1},   {49, 64, 9, 4}, {51, 128, 11, 4}, {53, 128, 13, 4},
                      {54, 0, 3, 1},  {200, 0, 3, 1}};
  for (const Row& r : rows) {
    const LatteTiling_ElementInfoEntry e = LatteTiling_ElementInfo(r.format);
    EXPECT_EQ(e.bits, r.bits) << r.format;
    EXPECT_EQ(e.elemMode, r.mode) << r.format;
    EXPECT_EQ(e.expansion, r.expansion) << r.format;
  }
}

TEST(SurfaceLayout, OutOfRangeInputsAreDefined) {
  // Sample counts above 8, shifts past 31, dimensions outside the table, huge sizes.
  EXPECT_EQ(level_info(0x1A, 64, 64, 1, 1, 4, 4, 0).surfSize, 0u);
  EXPECT_EQ(level_info(0x1A, 64, 64, 1, 1, 4, 255, 0).surfSize, 0u);
  EXPECT_EQ(level_info(0x1A, 64, 64, 1, 1, 16, 200, 0).surfSize, 0u);
  const auto deep = level_info(0x1A, 64, 64, 1, 1, 4, 0, 40);
  EXPECT_EQ(deep.pitch, level_info(0x1A, 64, 64, 1, 1, 4, 0, 31).pitch);
  const auto odd = level_info(0x1A, 64, 64, 1, 9, 4, 0, 0);
  EXPECT_EQ(odd.depth, 0u);
  for (u32 mode = 0; mode < 32; ++mode) {
    (void)level_info(0x1A, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 5, mode, 3, 0);
    (void)level_info(0x33, 0xFFFFFFFFu, 1, 0, 3, mode, 0, 1);
    (void)level_info(0x1A, 0, 0, 0, 2, mode, 0, 0);
  }
  EXPECT_EQ(LatteTiling_MipChainOffset(0x1A, 64, 64, 1, 1, 4, 0, 0, 1000000),
            LatteTiling_MipChainOffset(0x1A, 64, 64, 1, 1, 4, 0, 0, 31));
}

// The texture cache finds levels with LatteTiling_MipChainOffset and LevelSliceAddress;
// GX2 places them with its own sum. Both must agree on the surfaces games make.
TEST(SurfaceLayout, MipChainOffsetAgreesWithGx2MipOffsets) {
  struct Case {
    u32 format, w, h, d, dim, mode, swizzle;
  };
  const Case cases[] = {
      {0x1A, 1024, 512, 1, 1, 4, 0x0000},  {0x1A, 1024, 512, 1, 1, 4, 0x0300}, {0x31, 512, 512, 1, 1, 4, 0x0500},
      {0x33, 256, 128, 1, 1, 4, 0x0700},   {0x01, 300, 200, 1, 1, 4, 0x0100},  {0x1A, 128, 128, 6, 3, 4, 0},
      {0x1A, 200, 100, 1, 1, 2, 0},        {0x1A, 200, 100, 1, 1, 1, 0},       {0x1A, 64, 64, 16, 2, 7, 0x200},
      {0x35, 1024, 1024, 1, 1, 4, 0x0600}, {0x1A, 1280, 720, 1, 1, 8, 0},      {0x23, 512, 256, 1, 1, 4, 0x300},
  };
  for (const Case& c : cases) {
    GX2Surface s{};
    s.dim = c.dim;
    s.width = c.w;
    s.height = c.h;
    s.depth = c.d;
    s.numLevels = 14;
    s.format = c.format;
    s.tileMode = c.mode;
    s.swizzle = c.swizzle;
    GX2::CalcSurfaceSizeAndAlignment(s);
    const u32 swizzle = s.swizzle;
    const u32 imagePtr = 0x10000000;
    // A macro-tiled level 1 carries the swizzle in the mip pointer's bits 8-10.
    const bool level1Macro = GX2::SurfaceLevelInfo(s, 1).tileMode >= 4;
    const u32 mipBase = imagePtr + s.mipOffset[0];
    const u32 mipPtr = mipBase + (level1Macro ? (swizzle & 0x700) : 0);
    for (u32 level = 2; level < s.numLevels; ++level) {
      EXPECT_EQ(LatteTiling_MipChainOffset(c.format, c.w, c.h, c.d, c.dim, s.tileMode, swizzle, 0, level),
                u32(s.mipOffset[level - 1]))
          << std::hex << c.format << std::dec << " " << c.w << "x" << c.h << " level " << level;
      u32 address, sliceSize, subSlice;
      LatteTiling_LevelSliceAddress(imagePtr, mipPtr, c.format, c.w, c.h, c.d, c.dim, s.tileMode, swizzle, 0, level,
                                    0, address, sliceSize, subSlice);
      EXPECT_EQ(address, mipBase + u32(s.mipOffset[level - 1]))
          << std::hex << c.format << std::dec << " " << c.w << "x" << c.h << " level " << level;
    }
  }
}

TEST(SurfaceLayout, LevelSliceAddressOfSlicesAndThickGroups) {
  u32 address, sliceSize, subSlice;
  LatteTiling_LevelSliceAddress(0x1000000, 0x2000000, 0x1A, 64, 64, 4, 5, 4, 0, 0, 0, 3, address, sliceSize, subSlice);
  EXPECT_EQ(address, 0x1000000u + 3 * 64 * 64 * 4);
  EXPECT_EQ(sliceSize, 64u * 64 * 4);
  EXPECT_EQ(subSlice, 0u);
  LatteTiling_LevelSliceAddress(0x1000000, 0x2000000, 0x1A, 64, 64, 8, 2, 7, 0, 0, 0, 6, address, sliceSize, subSlice);
  EXPECT_EQ(address, 0x1000000u + 4 * 64 * 64 * 4);
  EXPECT_EQ(sliceSize, 4u * 64 * 64 * 4);
  EXPECT_EQ(subSlice, 2u);
  LatteTiling_LevelSliceAddress(0x1000000, 0x2000300, 0x1A, 256, 256, 1, 1, 4, 0x300, 0, 1, 0, address, sliceSize,
                                subSlice);
  EXPECT_EQ(address, 0x2000000u);  // level 1 macro-tiled: the swizzle bits of the mip pointer are not an offset
}
}  // namespace
