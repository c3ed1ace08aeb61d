// The randomizer's GX2 surface arithmetic: the layout of one mip level of a surface and the
// conversion of element data between row order and the GPU's tiled order. It runs on the
// runtime's surface address library; where its rules differ (its own element table, an
// unpadded linear level 0, linear surfaces reported as mode 16, no depth or display
// layouts, the bank-swap bound, mode 17 as 8 slices thick) this layer says so.
#pragma once
#include <cstdint>
#include <set>
#include <string>

namespace GX2Tiling {
struct SurfaceLayout {
  uint32_t pitch = 0;
  uint32_t height = 0;
  uint32_t depth = 0;
  uint64_t surfaceSize = 0;
  uint32_t tileMode = 0;
  uint32_t baseAlignment = 0;
  uint32_t pitchAlignment = 0;
  uint32_t heightAlignment = 0;
  uint32_t depthAlignment = 0;
  uint32_t bitsPerElement = 0;
  uint32_t pixelPitch = 0;
  uint32_t pixelHeight = 0;
  uint32_t pixelBits = 0;
  uint32_t sliceSize = 0;
  uint32_t pitchTileMax = 0;
  uint32_t heightTileMax = 0;
  uint32_t sliceTileMax = 0;
};

// Full GX2 format values whose elements are 4 x 4 blocks when data is converted.
extern const std::set<uint32_t> blockCompressedFormats;

uint32_t bitsPerPixel(uint32_t format);
// A format without elements, a dimension above 7 or an AA mode above 3 gives an empty
// layout (all zero, tile mode 16).
SurfaceLayout surfaceLayout(uint32_t format, uint32_t width, uint32_t height, uint32_t depth, uint32_t dimension,
                            uint32_t tileMode, uint32_t aaMode, uint32_t level);
uint32_t defaultTileMode(uint32_t dimension, uint32_t width, uint32_t height, uint32_t depth, uint32_t format,
                         uint32_t aaMode, uint32_t use);
// One slice and sample of one level; the result has exactly the input's length, and
// elements whose row-order or tiled position falls outside it stay zero.
std::string convertLayout(uint32_t width, uint32_t height, uint32_t depth, uint32_t format, uint32_t aaMode,
                          uint32_t use, uint32_t tileMode, uint32_t swizzle, uint32_t pitch, uint32_t bitsPerElement,
                          uint32_t slice, uint32_t sample, const std::string& data, bool toTiled);
}  // namespace GX2Tiling
