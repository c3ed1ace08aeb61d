// Layouts against libdrm's independent R7xx allocator (linear aligned, 1D and 2D thin, one
// sample). Known, intended differences, which the table skips:
// - libdrm picks 1D tiling by itself for a level-0 surface smaller than one macro tile;
//   GX2 keeps the requested 2D mode there (GX2 itself drops such surfaces only when it
//   chooses the mode).
// - libdrm pads the layer count of level 0 of a mipmapped array or cube to a power of two;
//   GX2 keeps 6 (or the array size) at level 0, so level offsets of arrays differ.
// - For volumes libdrm reports the size of one slice; the library reports the whole level.
#include <gtest/gtest.h>

#include "gx2/drm_oracle.h"
#include "gx2/surface_size.h"

namespace {
struct Format {
  u32 format;
  u32 bytes;
  u32 block;
};

TEST(DrmOracle, LayoutsMatchTheIndependentAllocator) {
  const Format formats[] = {{0x01, 1, 1}, {0x07, 2, 1}, {0x1A, 4, 1}, {0x1F, 8, 1},
                            {0x23, 16, 1}, {0x31, 8, 4}, {0x33, 16, 4}, {0x34, 8, 4}};
  struct Size {
    u32 w, h, d, dim;
  };
  const Size sizes[] = {{1, 1, 1, 1},       {7, 5, 1, 1},       {64, 64, 1, 1},    {100, 50, 1, 1},
                        {256, 256, 1, 1},   {300, 20, 1, 1},    {1024, 512, 1, 1}, {33, 17, 1, 1},
                        {1280, 720, 1, 1},  {2048, 64, 1, 1},   {128, 128, 4, 5},  {64, 64, 6, 3},
                        {512, 256, 3, 5},   {64, 64, 16, 2},    {128, 32, 8, 2},   {256, 256, 6, 3}};
  const u32 modes[][2] = {{1, 1}, {2, 2}, {4, 3}};  // GX2 mode, libdrm mode
  int compared = 0;
  for (const Format& f : formats)
    for (const Size& sz : sizes)
      for (const auto& m : modes) {
        GX2Surface s{};
        s.dim = sz.dim;
        s.width = sz.w;
        s.height = sz.h;
        s.depth = sz.d;
        s.numLevels = 20;
        s.format = f.format;
        s.tileMode = m[0];
        GX2::CalcSurfaceSizeAndAlignment(s);
        const u32 levels = s.numLevels;
        const bool volume = sz.dim == 2;
        const oracle::Surface o = oracle::compute(sz.w, sz.h, volume ? sz.d : 1, volume ? 1 : sz.d, sz.dim, f.bytes,
                                                  f.block, m[1], levels - 1);
        ASSERT_TRUE(o.ok);
        const auto mode_of = [](u32 drmMode) { return drmMode == 3 ? 4u : drmMode; };
        if (mode_of(o.levels[0].mode) != s.tileMode) continue;  // libdrm's own 1D fallback
        ++compared;
        EXPECT_EQ(o.alignment, s.alignment) << std::hex << f.format << std::dec << " " << sz.w << "x" << sz.h;
        for (u32 level = 0; level < levels; ++level) {
          const LatteTiling_SurfaceInfo info = GX2::SurfaceLevelInfo(s, level);
          const oracle::Level& l = o.levels[level];
          const std::string where = "format " + std::to_string(f.format) + " " + std::to_string(sz.w) + "x" +
                                    std::to_string(sz.h) + "x" + std::to_string(sz.d) + " dim " +
                                    std::to_string(sz.dim) + " mode " + std::to_string(m[0]) + " level " +
                                    std::to_string(level);
          EXPECT_EQ(l.pitch, info.pitch) << where;
          EXPECT_EQ(l.height, info.height) << where;
          EXPECT_EQ(mode_of(l.mode), info.tileMode) << where;
          if (volume) {
            EXPECT_EQ(l.depth, info.depth) << where;
            EXPECT_EQ(l.sliceSize * l.depth, info.surfSize) << where;
          } else {
            EXPECT_EQ(l.sliceSize, info.sliceSize) << where;
          }
          if (sz.dim == 1 || volume) {
            const u64 offset = level == 0 ? 0 : s.mipOffset[0] + (level >= 2 ? u32(s.mipOffset[level - 1]) : 0);
            EXPECT_EQ(l.offset, offset) << where;
          }
        }
      }
  EXPECT_GT(compared, 250);
}
}  // namespace
