// Surface address library: the tile modes of the Latte GPU (2 pipes, 4 banks, 256-byte
// groups, 2048-byte sample split) and the byte address of one element in a linear,
// micro-tiled or macro-tiled surface. Pure integer arithmetic, no state; callable from
// any thread. The prepared record and the fast path serve per-texel loops.
#pragma once
#include "base/types.h"

enum LatteTileMode : u32 {
  TM_LINEAR_GENERAL = 0,
  TM_LINEAR_ALIGNED = 1,
  TM_1D_TILED_THIN1 = 2,
  TM_1D_TILED_THICK = 3,
  TM_2D_TILED_THIN1 = 4,
  TM_2D_TILED_THIN2 = 5,
  TM_2D_TILED_THIN4 = 6,
  TM_2D_TILED_THICK = 7,
  TM_2B_TILED_THIN1 = 8,
  TM_2B_TILED_THIN2 = 9,
  TM_2B_TILED_THIN4 = 10,
  TM_2B_TILED_THICK = 11,
  TM_3D_TILED_THIN1 = 12,
  TM_3D_TILED_THICK = 13,
  TM_3B_TILED_THIN1 = 14,
  TM_3B_TILED_THICK = 15,
  TM_LINEAR_SPECIAL = 16,
};

// Bits per element of the 6-bit hardware formats (for BC formats: one 4 x 4 block).
inline constexpr u8 LatteTiling_FormatBits[64] = {
    0,  8,  8,  0,   0,   16, 16, 16, 16, 16, 16, 16, 16, 32,  32, 32,  //
    32, 32, 0,  32,  0,   0,  32, 0,  0,  32, 32, 32, 64, 64,  64, 64,  //
    64, 0,  128, 128, 0,  0,  0,  16, 16, 32, 32, 32, 0,  0,   0,  96,  //
    96, 64, 128, 128, 64, 128, 0, 0,  0,  0,  0,  0,  0,  0,   0,  0};

struct LatteTiling_ElementInfoEntry {
  u32 bits;
  u32 elemMode;   // 3 for plain formats, 9 to 13 for BC1 to BC5
  u32 expansion;  // block width and height
};
LatteTiling_ElementInfoEntry LatteTiling_ElementInfo(u32 format);

u32 CountLeadingZeros32(u32 v);
// Values above 2^31 saturate at 2^31 (a 32-bit result cannot hold 2^32).
u32 LatteTiling_NextPow2(u32 v);

// Tile mode properties; every value of a u32 is accepted (unknown modes are thin,
// linear-like in their tables and not bank-swapped).
u32 LatteTiling_Thickness(u32 tileMode);
u32 LatteTiling_MacroTileAspectRatio(u32 tileMode);
u32 LatteTiling_Rotation(u32 tileMode);
u32 LatteTiling_MacroTilePitch(u32 tileMode);
u32 LatteTiling_MacroTileHeight(u32 tileMode);
u32 LatteTiling_NonBankSwappedMode(u32 tileMode);
bool LatteTiling_IsBankSwapped(u32 tileMode);
bool LatteTiling_IsThickMacroTiled(u32 tileMode);
u32 LatteTiling_BankSwapWidth(u32 tileMode, u32 bpp, u32 numSamples, u32 pitch);
// The same with the numerator of the lower bound given (8192 here, 256 for the randomizer).
u32 LatteTiling_BankSwapWidthWithMin(u32 tileMode, u32 bpp, u32 numSamples, u32 pitch, u32 swapMinBytes);

// Index of an element inside its 8 x 8 (x thickness) micro tile.
u32 LatteTiling_PixelIndexInMicroTile(u32 x, u32 y, u32 z, u32 bpp, u32 tileMode, bool isDepth);
// The same for an explicit thickness (8 adds z bit 2 at index bit 8).
u32 LatteTiling_PixelIndexForThickness(u32 x, u32 y, u32 z, u32 bpp, u32 thickness, bool isDepth);

// Byte offsets from the surface base; x and y in elements (blocks for BC formats).
u32 LatteTiling_LinearElementAddress(u32 x, u32 y, u32 slice, u32 sample, u32 bpp, u32 pitch, u32 height,
                                     u32 numSlices);
u32 LatteTiling_MicroTiledElementAddress(u32 x, u32 y, u32 slice, u32 bpp, u32 pitch, u32 height, u32 tileMode,
                                         bool isDepth);
u32 LatteTiling_MacroTiledElementAddress(u32 x, u32 y, u32 slice, u32 sample, u32 bpp, u32 pitch, u32 height,
                                         u32 numSamples, u32 tileMode, bool isDepth, u32 pipeSwizzle,
                                         u32 bankSwizzle);

// Unwrapped 64-bit forms for callers that check addresses against a buffer: they agree with
// the functions above in the low 32 bits. The macro form takes the thickness and the
// bank-swap lower bound explicitly.
u64 LatteTiling_LinearElementAddress64(u32 x, u32 y, u32 slice, u32 sample, u32 bpp, u32 pitch, u32 height,
                                       u32 numSlices);
u64 LatteTiling_MicroTiledElementAddress64(u32 x, u32 y, u32 slice, u32 bpp, u32 pitch, u32 height, u32 tileMode,
                                           bool isDepth);
u64 LatteTiling_MacroTiledElementAddress64(u32 x, u32 y, u32 slice, u32 sample, u32 bpp, u32 pitch, u32 height,
                                           u32 numSamples, u32 tileMode, bool isDepth, u32 pipeSwizzle,
                                           u32 bankSwizzle, u32 thickness, u32 swapMinBytes);

inline constexpr u32 kLatteTiling_NoShift = ~0u;

// Per-level values of a macro-tiled surface, computed once for a loop over its elements.
struct LatteTiling_PreparedSurfaceLevel {
  u32 slice, sample, bpp, pitch, height, numSlices, numSamples, tileMode;
  bool isDepth;
  u32 pipeSwizzle, bankSwizzle;
  u32 elementStepBits, elementStepBytes;
  u32 thickness;
  u32 microTileBits, microTileBytes;
  u32 rotation;
  u32 macroTilePitch, macroTileHeight, macroTilePitchLog2, macroTileHeightLog2;
  u32 macroTilesPerRow;
  u32 macroTileBytes;
  u32 bankSwapWidth;
  u32 bankSwapShift;  // log2 of bankSwapWidth when it is a power of two, else kLatteTiling_NoShift
  bool sampleSplit;   // the micro tile is split into sample slices
  u64 sliceBytes;
  u32 sliceIn;
  u32 swizzleTerm;
  u64 fastSliceOffset;  // (slice / thickness) * sliceBytes, the fast path's slice term
  u16 pixelIndex[512];  // index z * 64 + y * 8 + x
};

void LatteTiling_PrepareSurfaceLevel(LatteTiling_PreparedSurfaceLevel& p, u32 slice, u32 sample, u32 bpp, u32 pitch,
                                     u32 height, u32 numSlices, u32 numSamples, u32 tileMode, bool isDepth,
                                     u32 pipeSwizzle, u32 bankSwizzle);
// The prepared form for levels whose micro tiles are split into sample slices.
u32 LatteTiling_MacroTiledElementAddressSampleSplit(u32 x, u32 y, const LatteTiling_PreparedSurfaceLevel& p);

inline u32 LatteTiling_PackBankPipe(u64 totalOffset, u32 pipe, u32 bank) {
  const u32 t = static_cast<u32>(totalOffset);
  return (t & 0xFF) | (pipe << 8) | (bank << 9) | ((t & ~0xFFu) << 3);
}

inline constexpr u32 kLatteTiling_BankSwapOrder[4] = {0, 1, 3, 2};

// With sample splitting and bank swapping; the element of sample 0. Inline and without
// divisions where the level has no sample split: decoders call it once per tile corner.
inline u32 LatteTiling_MacroTiledElementAddressPrepared(u32 x, u32 y, const LatteTiling_PreparedSurfaceLevel& p) {
  if (p.sampleSplit) return LatteTiling_MacroTiledElementAddressSampleSplit(x, y, p);
  const u32 index = p.pixelIndex[((p.slice & 7) << 6) | ((y & 7) << 3) | (x & 7)];
  const u32 pipeOfXY = ((x ^ y) >> 3) & 1;
  const u32 bankOfXY = (((y >> 5) & 1) | (((y >> 4) & 1) << 1)) ^ ((x >> 3) & 3);
  const u32 bankPipe = (p.swizzleTerm & 7) ^ (pipeOfXY + 2 * bankOfXY);
  const u32 pipe = bankPipe & 1;
  u32 bank = bankPipe >> 1;
  if (p.bankSwapWidth != 0) {
    const u32 column = (x >> p.macroTilePitchLog2) << p.macroTilePitchLog2;
    const u32 swap = p.bankSwapShift != kLatteTiling_NoShift ? column >> p.bankSwapShift : column / p.bankSwapWidth;
    bank ^= kLatteTiling_BankSwapOrder[swap & 3];
  }
  const u32 macroTileIndex = (y >> p.macroTileHeightLog2) * p.macroTilesPerRow + (x >> p.macroTilePitchLog2);
  const u32 macroTileOffset = macroTileIndex * p.macroTileBytes;
  const u64 total = (u64(index) * p.elementStepBits) / 8 + ((p.fastSliceOffset + macroTileOffset) >> 3);
  return LatteTiling_PackBankPipe(total, pipe, bank);
}

// Without sample splitting and bank swapping: for single-sample, non-bank-swapped levels.
inline u32 LatteTiling_MacroTiledElementAddressFastPath(u32 x, u32 y, const LatteTiling_PreparedSurfaceLevel& p) {
  const u32 index = p.pixelIndex[((p.slice & 7) << 6) | ((y & 7) << 3) | (x & 7)];
  const u32 elemBytes = (index * p.elementStepBits) >> 3;
  const u32 macroTileIndex = (y >> p.macroTileHeightLog2) * p.macroTilesPerRow + (x >> p.macroTilePitchLog2);
  const u32 macroTileOffset = macroTileIndex * p.macroTileBytes;
  const u64 offset = elemBytes + ((p.fastSliceOffset + macroTileOffset) >> 3);
  const u32 pipe = ((x ^ y) >> 3) & 1;
  const u32 bank = (((y >> 5) & 1) | (((y >> 4) & 1) << 1)) ^ ((x >> 3) & 3);
  return LatteTiling_PackBankPipe(offset, pipe ^ (p.swizzleTerm & 1), bank ^ ((p.swizzleTerm >> 1) & 3));
}
