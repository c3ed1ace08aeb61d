/*
 * Turns an element's position (x, y, slice, sample) into a byte address inside a linear,
 * micro-tiled or macro-tiled surface. Small helpers map a tile mode to its thickness, macro-tile
 * size, slice rotation and bank swap, and the address functions combine them. Macro tiling spreads
 * 8x8 micro tiles over two pipes and four banks: the offset within one pipe and bank is computed
 * first, then their bits are inserted above its low 8 bits. One form takes all parameters on each
 * call; the other reads a record that LatteTiling_PrepareSurfaceLevel must have filled beforehand.
 */
#include "gx2/surface_tiling.h"

namespace {
constexpr u32 kSampleSplitBytes = 2048;
// Neighbouring entries differ in one bit, also from the last back to the first, so moving to the
// next swap column changes a single bank bit.
constexpr u32 kBankSwapOrder[4] = {0, 1, 3, 2};

u32 log2_pow2(u32 v) { return 31 - CountLeadingZeros32(v | 1); }

u32 pipe_of(u32 x, u32 y) { return ((x ^ y) >> 3) & 1; }
// The y bits enter in reverse order, bit 5 as the low bank bit and bit 4 as the high one: (8, 16)
// gives 2 ^ 1 = 3.
u32 bank_of(u32 x, u32 y) { return (((y >> 5) & 1) | (((y >> 4) & 1) << 1)) ^ ((x >> 3) & 3); }

// Where the sample of an element lands when the micro tile is larger than the split size.
struct SampleSplit {
  u32 splits = 1;
  u32 sampleSlice = 0;
  u32 samples = 1;
};

// Reduces elemOffsetBits to the offset inside its split and reports which split that was. Eight
// 64-bit samples need 4096 bytes per micro tile, 512 each, so 4 samples fit a split and there are
// 2 splits; bit offset 20000 becomes split 1, offset 3616.
SampleSplit split_samples(u64& elemOffsetBits, u32 microTileBits, u32 numSamples) {
  SampleSplit s;
  s.samples = numSamples;
  if (numSamples > 1 && microTileBits / 8 > kSampleSplitBytes) {
    const u32 bytesPerSample = (microTileBits / 8) / numSamples;
    u32 samplesPerSlice = bytesPerSample ? kSampleSplitBytes / bytesPerSample : 1;
    if (samplesPerSlice == 0) samplesPerSlice = 1;  // one sample larger than a split
    s.splits = numSamples / samplesPerSlice;
    if (s.splits == 0) s.splits = 1;
    s.samples = samplesPerSlice;
    const u32 sliceBits = microTileBits / s.splits;
    if (sliceBits != 0) {
      s.sampleSlice = static_cast<u32>(elemOffsetBits / sliceBits);
      elemOffsetBits %= sliceBits;
    }
  }
  return s;
}
}  // namespace

u32 CountLeadingZeros32(u32 v) { return v == 0 ? 32 : static_cast<u32>(__builtin_clz(v)); }

// Powers of two map to themselves because v - 1 is measured: 8 gives 8, and so does 5. Values
// above 2^31 are capped, since the shift would otherwise be by 32.
u32 LatteTiling_NextPow2(u32 v) {
  if (v < 2) return 1;
  if (v > 0x80000000u) return 0x80000000u;
  return 1u << (32 - CountLeadingZeros32(v - 1));
}

u32 LatteTiling_Thickness(u32 tileMode) {
  static constexpr u32 kTable[7] = {4, 1, 4, 1, 4, 4, 4};
  const u32 i = tileMode - 3;
  // Rotating right by one moves the low bit of an odd i to the top, far past the table, so only
  // the odd modes 3 to 15 index it; every other mode has thickness 1. Mode 7 gives i = 4, entry 2,
  // thickness 4.
  const u32 rotated = (i >> 1) | (i << 31);
  return rotated > 6 ? 1 : kTable[rotated];
}

u32 LatteTiling_MacroTileAspectRatio(u32 tileMode) {
  static constexpr u32 kTable[6] = {2, 4, 1, 1, 2, 4};
  return tileMode >= 5 && tileMode <= 10 ? kTable[tileMode - 5] : 1;
}

// Pitch times LatteTiling_MacroTileHeight is 512 elements in each mode: eight micro tiles, one for
// each pair of pipe and bank. The two tables must change together.
u32 LatteTiling_MacroTilePitch(u32 tileMode) {
  static constexpr u32 kTable[6] = {16, 8, 32, 32, 16, 8};
  return tileMode >= 5 && tileMode <= 10 ? kTable[tileMode - 5] : 32;
}

u32 LatteTiling_MacroTileHeight(u32 tileMode) {
  static constexpr u32 kTable[6] = {32, 64, 16, 16, 32, 64};
  return tileMode >= 5 && tileMode <= 10 ? kTable[tileMode - 5] : 16;
}

// Steps the combined pipe and bank number moves for each further slice: 2 goes to the next bank on
// the same pipe, 1 also changes the pipe.
u32 LatteTiling_Rotation(u32 tileMode) {
  if (tileMode >= 4 && tileMode <= 11) return 2;
  if (tileMode >= 12 && tileMode <= 15) return 1;
  return 0;
}

bool LatteTiling_IsBankSwapped(u32 tileMode) {
  return (tileMode >= 8 && tileMode <= 11) || tileMode == 14 || tileMode == 15;
}

bool LatteTiling_IsThickMacroTiled(u32 tileMode) {
  return tileMode == 7 || tileMode == 11 || tileMode == 13 || tileMode == 15;
}

u32 LatteTiling_NonBankSwappedMode(u32 tileMode) {
  if (tileMode >= 8 && tileMode <= 11) return tileMode - 4;
  if (tileMode == 14 || tileMode == 15) return tileMode - 2;
  return tileMode;
}

// Gives the width in elements of one bank-swap column, or 0 when the mode does not swap, which
// callers test before dividing. Mode 8 with 32 bits, one sample, pitch 1024 and a minimum of 8192
// has swapTiles 128, swapMin 32 and swapMax 256, so the width is 128. With a pitch of 32 the
// halving loop brings it down to 32.
u32 LatteTiling_BankSwapWidthWithMin(u32 tileMode, u32 bpp, u32 numSamples, u32 pitch, u32 swapMinBytes) {
  if (!LatteTiling_IsBankSwapped(tileMode) || bpp == 0) return 0;
  if (numSamples == 0) numSamples = 1;
  const u32 bytesPerSample = 8 * bpp;
  u32 slicesPerTile = 1;
  if (bytesPerSample <= kSampleSplitBytes) {
    const u32 samplesPerTile = kSampleSplitBytes / bytesPerSample;
    if (numSamples >= samplesPerTile) slicesPerTile = numSamples / samplesPerTile;
  }
  const u32 s = LatteTiling_IsThickMacroTiled(tileMode) ? 4 : numSamples;
  u32 bytesPerTileSlice = bytesPerSample * s / slicesPerTile;
  const u32 swapTiles = bpp <= 128 ? (128 / bpp) * 32 : 32;
  u32 heightBytes = LatteTiling_MacroTileAspectRatio(tileMode) * bpp * s * 2 / slicesPerTile;
  if (bytesPerTileSlice == 0) bytesPerTileSlice = 1;
  if (heightBytes == 0) heightBytes = 1;
  const u32 swapMax = 16384 / heightBytes;
  const u32 swapMin = swapMinBytes / bytesPerTileSlice;
  u32 width = swapMin > swapTiles ? swapMin : swapTiles;
  if (swapMax < width) width = swapMax;
  if (width == 0) width = 1;
  // 64-bit compare: 2 * pitch must not wrap, and a pitch of 0 must not loop forever.
  if (pitch != 0) {
    while (width > 1 && width >= 2ull * pitch) width >>= 1;
  }
  return width;
}

u32 LatteTiling_BankSwapWidth(u32 tileMode, u32 bpp, u32 numSamples, u32 pitch) {
  return LatteTiling_BankSwapWidthWithMin(tileMode, bpp, numSamples, pitch, 8192);
}

// Interleaves the low three bits of x and y into a position from 0 to 63, in an order set by the
// element size. For 32 bits, x = 5 and y = 3 set bits 0, 2, 3 and 4, index 29. Depth surfaces
// alternate x and y bits whatever bpp is.
u32 LatteTiling_PixelIndexForThickness(u32 x, u32 y, u32 z, u32 bpp, u32 thickness, bool isDepth) {
  const u32 x0 = x & 1, x1 = (x >> 1) & 1, x2 = (x >> 2) & 1;
  const u32 y0 = y & 1, y1 = (y >> 1) & 1, y2 = (y >> 2) & 1;
  u32 b0, b1, b2, b3, b4, b5;
  if (isDepth) {
    b0 = x0, b1 = y0, b2 = x1, b3 = y1, b4 = x2, b5 = y2;
  } else {
    switch (bpp) {
      case 8: b0 = x0, b1 = x1, b2 = x2, b3 = y1, b4 = y0, b5 = y2; break;
      case 16: b0 = x0, b1 = x1, b2 = x2, b3 = y0, b4 = y1, b5 = y2; break;
      case 64: b0 = x0, b1 = y0, b2 = x1, b3 = x2, b4 = y1, b5 = y2; break;
      case 128: b0 = y0, b1 = x0, b2 = x1, b3 = x2, b4 = y1, b5 = y2; break;
      default: b0 = x0, b1 = x1, b2 = y0, b3 = x2, b4 = y1, b5 = y2; break;
    }
  }
  u32 index = b0 | (b1 << 1) | (b2 << 2) | (b3 << 3) | (b4 << 4) | (b5 << 5);
  if (thickness > 1) index |= ((z & 1) << 6) | (((z >> 1) & 1) << 7);
  if (thickness == 8) index |= ((z >> 2) & 1) << 8;
  return index;
}

u32 LatteTiling_PixelIndexInMicroTile(u32 x, u32 y, u32 z, u32 bpp, u32 tileMode, bool isDepth) {
  return LatteTiling_PixelIndexForThickness(x, y, z, bpp, LatteTiling_Thickness(tileMode), isDepth);
}

u32 LatteTiling_LinearElementAddress(u32 x, u32 y, u32 slice, u32 sample, u32 bpp, u32 pitch, u32 height,
                                     u32 numSlices) {
  return ((((sample * numSlices + slice) * height + y) * pitch + x) * bpp) >> 3;
}

// Samples are whole planes of numSlices slices. The sum counts bits until the final shift, so this
// form holds offsets at which the 32-bit one wraps, from 512 MiB on.
u64 LatteTiling_LinearElementAddress64(u32 x, u32 y, u32 slice, u32 sample, u32 bpp, u32 pitch, u32 height,
                                       u32 numSlices) {
  return ((((u64(sample) * numSlices + slice) * height + y) * pitch + x) * bpp) >> 3;
}

u64 LatteTiling_MicroTiledElementAddress64(u32 x, u32 y, u32 slice, u32 bpp, u32 pitch, u32 height, u32 tileMode,
                                           bool isDepth) {
  const u32 t = tileMode == TM_1D_TILED_THICK ? 4 : 1;
  const u32 microTileBytes = 8 * bpp * t;
  // Whole micro tiles lie row by row, so pitch has to be a multiple of 8. At 32 bits and pitch 64,
  // element (9, 8) is in tile 9, at 2304, plus index 1 times 4 bytes: 2308.
  const u32 microTileIndex = (y / 8) * (pitch / 8) + x / 8;
  const u64 sliceBytes = (u64(pitch) * height * t * bpp + 7) / 8;
  const u32 index = LatteTiling_PixelIndexForThickness(x, y, slice, bpp, t, isDepth);
  return u64(u32(microTileIndex * microTileBytes)) + (slice / t) * sliceBytes + (u64(index) * bpp) / 8;
}

u32 LatteTiling_MicroTiledElementAddress(u32 x, u32 y, u32 slice, u32 bpp, u32 pitch, u32 height, u32 tileMode,
                                         bool isDepth) {
  return static_cast<u32>(LatteTiling_MicroTiledElementAddress64(x, y, slice, bpp, pitch, height, tileMode, isDepth));
}

u64 LatteTiling_MacroTiledElementAddress64(u32 x, u32 y, u32 slice, u32 sample, u32 bpp, u32 pitch, u32 height,
                                           u32 numSamples, u32 tileMode, bool isDepth, u32 pipeSwizzle,
                                           u32 bankSwizzle, u32 thickness, u32 swapMinBytes) {
  if (numSamples == 0) numSamples = 1;
  if (thickness == 0) thickness = 1;
  const u32 microTileBits = numSamples * bpp * thickness * 64;
  const u32 index = LatteTiling_PixelIndexForThickness(x, y, slice, bpp, thickness, isDepth);
  // Depth keeps the samples of one element side by side; colour stores one full micro tile per
  // sample. With 32 bits, 4 samples, index 5 and sample 2 the bit offset is 704 for depth and 4256
  // for colour.
  u64 elemOffset = isDepth ? u64(index) * numSamples * bpp + u64(sample) * bpp
                           : u64(index) * bpp + u64(sample) * (microTileBits / numSamples);
  const SampleSplit split = split_samples(elemOffset, microTileBits, numSamples);

  u32 pipe = pipe_of(x, y);
  u32 bank = bank_of(x, y);
  u32 bankPipe = pipe + 2 * bank;
  const u32 swizzle = pipeSwizzle + 2 * bankSwizzle;
  const u32 sliceIn = LatteTiling_IsThickMacroTiled(tileMode) ? slice >> 2 : slice;
  // 6 * sampleSlice is even, so moving to another split can change the bank but not the pipe. The
  // mask keeps three bits, one for the pipe and two for the bank.
  bankPipe = (((swizzle + sliceIn * LatteTiling_Rotation(tileMode)) ^ (6 * split.sampleSlice)) & 7) ^ bankPipe;
  pipe = bankPipe & 1;
  bank = bankPipe >> 1;

  const u32 macroPitch = LatteTiling_MacroTilePitch(tileMode);
  const u32 macroHeight = LatteTiling_MacroTileHeight(tileMode);
  if (LatteTiling_IsBankSwapped(tileMode)) {
    const u32 swapWidth = LatteTiling_BankSwapWidthWithMin(tileMode, bpp, split.samples, pitch, swapMinBytes);
    // x is first cut to the start of its macro tile, so a whole macro tile swaps alike. With
    // macroPitch 32 and swapWidth 128, x = 300 gives 288 / 128 = 2, which flips both bank bits.
    if (swapWidth != 0) bank ^= kBankSwapOrder[((x / macroPitch) * macroPitch / swapWidth) & 3];
  }
  const u32 macroTileIndex = (y / macroHeight) * (pitch / macroPitch) + x / macroPitch;
  const u32 macroTileBytes = (macroHeight * split.samples * thickness * bpp * macroPitch) / 8;
  const u32 macroTileOffset = macroTileIndex * macroTileBytes;
  const u64 sliceBytes = (u64(pitch) * height * thickness * bpp * split.samples + 7) / 8;
  const u64 sliceOffset = u64((split.sampleSlice + split.splits * slice) / thickness) * sliceBytes;
  // The eight pipe and bank pairs share a macro tile evenly, so each holds an eighth of the
  // offset.
  const u64 total = elemOffset / 8 + ((macroTileOffset + sliceOffset) >> 3);
  // Opens three bits above the low byte: total 0x1234 with pipe 1 and bank 2 becomes 0x9534.
  return (total & 0xFF) | (u64(pipe) << 8) | (u64(bank) << 9) | ((total & ~u64(0xFF)) << 3);
}

u32 LatteTiling_MacroTiledElementAddress(u32 x, u32 y, u32 slice, u32 sample, u32 bpp, u32 pitch, u32 height,
                                         u32 numSamples, u32 tileMode, bool isDepth, u32 pipeSwizzle,
                                         u32 bankSwizzle) {
  return static_cast<u32>(LatteTiling_MacroTiledElementAddress64(x, y, slice, sample, bpp, pitch, height, numSamples,
                                                                 tileMode, isDepth, pipeSwizzle, bankSwizzle,
                                                                 LatteTiling_Thickness(tileMode), 8192));
}

void LatteTiling_PrepareSurfaceLevel(LatteTiling_PreparedSurfaceLevel& p, u32 slice, u32 sample, u32 bpp, u32 pitch,
                                     u32 height, u32 numSlices, u32 numSamples, u32 tileMode, bool isDepth,
                                     u32 pipeSwizzle, u32 bankSwizzle) {
  if (numSamples == 0) numSamples = 1;
  p.slice = slice;
  p.sample = sample;
  p.bpp = bpp;
  p.pitch = pitch;
  p.height = height;
  p.numSlices = numSlices;
  p.numSamples = numSamples;
  p.tileMode = tileMode;
  p.isDepth = isDepth;
  p.pipeSwizzle = pipeSwizzle;
  p.bankSwizzle = bankSwizzle;
  p.elementStepBits = isDepth ? bpp * numSamples : bpp;
  p.elementStepBytes = p.elementStepBits / 8;
  p.thickness = LatteTiling_Thickness(tileMode);
  p.microTileBits = numSamples * bpp * p.thickness * 64;
  p.microTileBytes = p.microTileBits / 8;
  p.rotation = LatteTiling_Rotation(tileMode);
  p.macroTilePitch = LatteTiling_MacroTilePitch(tileMode);
  p.macroTileHeight = LatteTiling_MacroTileHeight(tileMode);
  p.macroTilePitchLog2 = log2_pow2(p.macroTilePitch);
  p.macroTileHeightLog2 = log2_pow2(p.macroTileHeight);
  p.macroTilesPerRow = pitch >> p.macroTilePitchLog2;
  p.macroTileBytes = p.macroTilePitch * p.macroTileHeight * numSamples * p.thickness * bpp / 8;
  // The bank swap follows the sample count that remains after a split, as the generic form does.
  u32 swapSamples = numSamples;
  if (numSamples >= 2 && p.microTileBytes > kSampleSplitBytes) {
    const u32 bytesPerSample = p.microTileBytes / numSamples;
    swapSamples = bytesPerSample ? kSampleSplitBytes / bytesPerSample : 1;
    if (swapSamples == 0) swapSamples = 1;
  }
  p.bankSwapWidth = LatteTiling_BankSwapWidth(tileMode, bpp, swapSamples, pitch);
  // A shift can stand in for the division only when the width is a power of two, 128 giving 7;
  // other widths, and 0, get the marker.
  p.bankSwapShift = p.bankSwapWidth != 0 && (p.bankSwapWidth & (p.bankSwapWidth - 1)) == 0
                        ? log2_pow2(p.bankSwapWidth)
                        : kLatteTiling_NoShift;
  p.sampleSplit = numSamples >= 2 && p.microTileBytes > kSampleSplitBytes;
  p.sliceBytes = (u64(p.thickness) * bpp * pitch * numSamples * height + 7) / 8;
  p.sliceIn = LatteTiling_IsThickMacroTiled(tileMode) ? slice >> 2 : slice;
  p.swizzleTerm = 2 * bankSwizzle + pipeSwizzle + p.rotation * p.sliceIn;
  p.fastSliceOffset = u64(slice / p.thickness) * p.sliceBytes;
  // Eight z layers are filled whatever the thickness, repeating where z bits are unused, so a
  // lookup with slice & 7 needs no thickness test.
  for (u32 z = 0; z < 8; ++z)
    for (u32 y = 0; y < 8; ++y)
      for (u32 x = 0; x < 8; ++x)
        p.pixelIndex[z * 64 + y * 8 + x] =
            static_cast<u16>(LatteTiling_PixelIndexInMicroTile(x, y, z, bpp, tileMode, isDepth));
}

u32 LatteTiling_MacroTiledElementAddressSampleSplit(u32 x, u32 y, const LatteTiling_PreparedSurfaceLevel& p) {
  const u32 index = p.pixelIndex[((p.slice & 7) << 6) | ((y & 7) << 3) | (x & 7)];
  u64 elemOffset = u64(index) * p.elementStepBits;
  u32 sampleSlice = 0;
  u32 splits = 1;
  if (p.numSamples >= 2 && p.microTileBytes > kSampleSplitBytes) {
    const SampleSplit s = split_samples(elemOffset, p.microTileBits, p.numSamples);
    sampleSlice = s.sampleSlice;
    splits = s.splits;
  }
  const u32 bankPipe = (((6 * sampleSlice) ^ p.swizzleTerm) & 7) ^ (pipe_of(x, y) + 2 * bank_of(x, y));
  const u32 pipe = bankPipe & 1;
  u32 bank = bankPipe >> 1;
  if (p.bankSwapWidth != 0) {
    const u32 swapIndex = (((x >> p.macroTilePitchLog2) << p.macroTilePitchLog2) / p.bankSwapWidth) & 3;
    bank ^= kBankSwapOrder[swapIndex];
  }
  const u32 macroTileIndex = (y >> p.macroTileHeightLog2) * p.macroTilesPerRow + (x >> p.macroTilePitchLog2);
  const u32 macroTileOffset = macroTileIndex * p.macroTileBytes;
  // Each slice takes as many sub-slices as there are splits: with 2 splits, slice 3 and
  // sampleSlice 1 make sub-slice 7.
  const u64 sliceOffset = u64((sampleSlice + splits * p.slice) / p.thickness) * p.sliceBytes;
  const u64 total = elemOffset / 8 + ((macroTileOffset + sliceOffset) >> 3);
  return LatteTiling_PackBankPipe(total, pipe, bank);
}
