// Per-mip-level layout of a GPU surface: padded pitch, height and slices, byte size,
// alignments, the tile mode a small level degrades to, mip-chain offsets and the address
// of a level and slice. The engine takes a rules record so that the randomizer's own
// reading of the layout (element table, unpadded linear level 0, bank-swap bound) runs
// on the same code; the LatteTiling_ entry points use the GPU library's rules.
#pragma once
#include "base/types.h"

struct LatteTiling_SurfaceInfo {
  u32 size;  // always 96
  u32 pitch;
  u32 height;
  u32 depth;
  u64 surfSize;
  u32 tileMode;
  u32 baseAlign;
  u32 pitchAlign;
  u32 heightAlign;
  u32 depthAlign;
  u32 bpp;
  u32 pixelPitch;
  u32 pixelHeight;
  u32 pixelBits;
  u32 sliceSize;
  u32 pitchTileMax;
  u32 heightTileMax;
  u32 sliceTileMax;
  u32 reserved[5];
};
static_assert(sizeof(LatteTiling_SurfaceInfo) == 96);

inline constexpr u32 LATTE_SURFACE_FLAG_DEPTH = 0x2;
inline constexpr u32 LATTE_SURFACE_FLAG_CUBE = 0x10;
inline constexpr u32 LATTE_SURFACE_FLAG_VOLUME = 0x20;
inline constexpr u32 LATTE_SURFACE_FLAG_BASE_LEVEL = 0x1000;
inline constexpr u32 LATTE_SURFACE_FLAG_DISPLAY = 0x2000;

struct LatteTiling_SurfaceInfoInput {
  u32 size;  // 64
  u32 tileMode;
  u32 format;
  u32 bpp;
  u32 numSamples;
  u32 width;
  u32 height;
  u32 numSlices;
  u32 slice;
  u32 mipLevel;
  u32 flags;
  u32 numFrags;
};

// How the elements of one hardware format are laid out.
enum LatteTiling_ElementKind : u8 {
  LATTE_ELEM_PLAIN,
  LATTE_ELEM_EXPANDED,  // one pixel is expandX elements (3-channel 24/48/96-bit formats)
  LATTE_ELEM_PACKED,    // expandX pixels share one element (1-bit formats)
  LATTE_ELEM_PACKED_REVERSED,
  LATTE_ELEM_GBGR,
  LATTE_ELEM_BGRG,
  LATTE_ELEM_BC1,
  LATTE_ELEM_BC2,
  LATTE_ELEM_BC3,
  LATTE_ELEM_BC4,
  LATTE_ELEM_BC5,
};
struct LatteTiling_ElementDesc {
  u8 bits;  // 0: the format has no layout
  u8 expandX;
  u8 expandY;
  LatteTiling_ElementKind kind;
};

// Where two readings of the same layout arithmetic differ.
struct LatteTiling_LayoutRules {
  const LatteTiling_ElementDesc* elements;  // 64 entries, by hardware format
  bool unpaddedLinearLevel0;                // linear level 0 keeps width, height and slices
  u32 bankSwapMinBytes;                     // numerator of the bank-swap width's lower bound
};
// The GPU library's rules (LatteTiling_ElementInfo, padded linear levels, 8192).
const LatteTiling_LayoutRules& LatteTiling_GpuRules();

// 0 on success, 3 when the format has no element size (the record then stays zero).
u32 LatteTiling_ComputeSurfaceInfo(const LatteTiling_SurfaceInfoInput& in, LatteTiling_SurfaceInfo& out,
                                   const LatteTiling_LayoutRules& rules);
u32 LatteTiling_MipLevelTileMode(u32 baseTileMode, u32 bpp, u32 level, u32 width, u32 height, u32 numSlices,
                                 u32 numSamples, bool isDepth);
u32 LatteTiling_TileSlices(u32 tileMode, u32 bpp, u32 numSamples);

// width/height/depth are the level-0 sizes; dim is the GX2 dimension; aa is log2 of the
// sample count (above 3 the surface has no layout). Tile mode 16 is laid out unpadded.
void LatteTiling_ComputeSurfaceLevelInfo(u32 format, u32 width, u32 height, u32 depth, u32 dim, u32 tileMode, u32 aa,
                                         u32 level, LatteTiling_SurfaceInfo& out, bool isDepth, bool isDisplay);
// Tile mode 16: unpadded, alignments 1, reported as tile mode 0. The randomizer gives the
// multisampled dimensions (6, 7) rows and slices; the GPU library gives them none.
void LatteTiling_LinearSpecialLevelInfo(u32 format, u32 width, u32 height, u32 depth, u32 dim, u32 aa, u32 level,
                                        bool multisampleDimsHaveRows, LatteTiling_SurfaceInfo& out);
// Builds the input record of one level (slice counts and flags by dimension); false when
// aa is out of range. Linear special surfaces do not use it.
bool LatteTiling_BuildLevelInput(u32 format, u32 width, u32 height, u32 depth, u32 dim, u32 tileMode, u32 aa,
                                 u32 level, bool isDepth, bool isDisplay, LatteTiling_SurfaceInfoInput& in);

// Offset of a mip level from the start of level 1. Levels above 31 count as level 31:
// no surface with 32-bit sizes has more levels.
u32 LatteTiling_MipChainOffset(u32 format, u32 width, u32 height, u32 depth, u32 dim, u32 tileMode, u32 swizzle,
                               u32 aa, u32 level);
void LatteTiling_LevelSliceAddress(u32 imageAddress, u32 mipAddress, u32 format, u32 width, u32 height, u32 depth,
                                   u32 dim, u32 tileMode, u32 swizzle, u32 aa, u32 level, u32 slice, u32& address,
                                   u32& sliceSize, u32& subSlice);

inline constexpr u32 LATTE_MAX_LEVEL = 31;
