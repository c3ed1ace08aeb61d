/*
 * Fills the derived fields of a GX2 surface record and answers questions about single mip levels.
 * Pitch, size and alignment of a level come from SurfaceLevelInfo, which hands the record's fields
 * to the layout engine. CalcSurfaceSizeAndAlignment settles the tile mode first, then sizes level
 * 0, then walks the mip chain, because every later level is laid out from the final mode. Bits
 * 16-23 of swizzle carry the first level that is not swizzled; that walk writes them and
 * GetSurfaceSwizzleOffset reads them.
 */
#include "gx2/surface_size.h"

#include "gx2/surface_tiling.h"

namespace {
u32 round_up(u32 v, u32 a) { return a <= 1 ? v : (v + a - 1) / a * a; }
bool is_bc(u32 format) {
  const u32 f = format & 0x3F;
  return f >= 49 && f <= 53;
}
u32 swizzle_with_level(u32 swizzle, u32 level) { return (swizzle & ~0xFF0000u) | ((level & 0xFF) << 16); }
// Modes that swizzle start with 13, so levels 0 to 12 count as swizzled until the size calculation
// finds an earlier level that drops to a mode below 4.
u32 initial_level_bits(u32 tileMode) { return tileMode < 4 || tileMode == TM_LINEAR_SPECIAL ? 0 : 13; }
}  // namespace

namespace GX2 {
LatteTiling_SurfaceInfo SurfaceLevelInfo(const GX2Surface& surface, u32 level) {
  LatteTiling_SurfaceInfo info{};
  const u32 use = surface.use;
  LatteTiling_ComputeSurfaceLevelInfo(surface.format & 0xFF, surface.width, surface.height, surface.depth,
                                      surface.dim, surface.tileMode, surface.aa & 0xFF, level, info,
                                      (use & SURFACE_USE_DEPTH_BUFFER) != 0, (use & SURFACE_USE_SCAN_BUFFER) != 0);
  return info;
}

u32 BitLength(u32 v) { return 32 - CountLeadingZeros32(v); }

// The count is the bit length of the longest side: 256x64 gives 9 levels, 256 down to 1. Depth
// counts only for dim 2.
u32 MaxMipLevels(const GX2Surface& surface) {
  if (surface.numLevels < 2) return 1;
  u32 size = surface.width > surface.height ? u32(surface.width) : u32(surface.height);
  if (surface.dim == 2 && surface.depth > size) size = surface.depth;
  return BitLength(size);
}

bool SanitizeSurface(GX2Surface& s) {
  if (s.dim <= 49 && s.aa <= 255 && s.width < 0x1000000 && s.height < 0x1000000 && s.depth < 0x1000000 &&
      s.format <= 0xFFFF)
    return false;
  s.dim = 1;
  s.width = 8;
  s.height = 8;
  s.depth = 1;
  s.numLevels = 0;
  s.format = 0x1A;
  s.aa = 0;
  s.imagePtr = 0xE8000000;
  s.tileMode = 4;
  s.swizzle = 0;
  s.alignment = 0x400;
  s.pitch = 8;
  return true;
}

bool CalcSurfaceSizeAndAlignment(GX2Surface& s) {
  const bool sanitized = SanitizeSurface(s);
  // Kept because tileMode is overwritten below, and the block-compressed scaling still has to know
  // whether 0x20 was asked for.
  const u32 requestedMode = s.tileMode;
  bool chosen = false;
  if (requestedMode == 0 || requestedMode == 0x20) {
    u32 mode = TM_2D_TILED_THIN1;
    if (s.dim == 2 && !(s.use & SURFACE_USE_COLOR_BUFFER)) mode = TM_2D_TILED_THICK;
    if (s.dim == 0 && !(s.use & SURFACE_USE_DEPTH_BUFFER) && s.aa == 0) mode = TM_LINEAR_ALIGNED;
    s.tileMode = mode;
    chosen = mode == TM_2D_TILED_THIN1 || mode == TM_2D_TILED_THICK;
  }
  if (s.numLevels == 0) s.numLevels = 1;
  u32 numLevels = s.numLevels;
  const u32 maxLevels = MaxMipLevels(s);
  if (numLevels > maxLevels) numLevels = maxLevels;
  // Beyond 14 levels the mip offsets would run past the record.
  if (numLevels > MAX_SURFACE_LEVELS) numLevels = MAX_SURFACE_LEVELS;
  s.numLevels = numLevels;
  s.mipOffset[0] = 0;
  s.swizzle = swizzle_with_level(s.swizzle, initial_level_bits(s.tileMode));
  const u32 shift = requestedMode == 0x20 && is_bc(s.format) ? 2 : 0;

  LatteTiling_SurfaceInfo info = SurfaceLevelInfo(s, 0);
  if (chosen) {
    // The engine may degrade level 0 itself; the record takes that mode and is laid out again so
    // that info and tileMode agree.
    if (info.tileMode != s.tileMode) {
      s.tileMode = info.tileMode;
      info = SurfaceLevelInfo(s, 0);
      if (s.tileMode < 4) s.swizzle = swizzle_with_level(s.swizzle, 0);
    }
    // Only a surface smaller than the alignment in both directions drops to 1D tiling. With shift
    // 2, a pitchAlign of 32 is compared as 128 against the width.
    if (s.width < (info.pitchAlign << shift) && s.height < (info.heightAlign << shift)) {
      s.tileMode = s.tileMode == TM_2D_TILED_THICK ? TM_1D_TILED_THICK : TM_1D_TILED_THIN1;
      info = SurfaceLevelInfo(s, 0);
      s.swizzle = swizzle_with_level(s.swizzle, 0);
    }
  }
  s.imageSize = static_cast<u32>(info.surfSize);
  s.alignment = info.baseAlign;
  s.pitch = info.pitch;
  if (numLevels <= 1) {
    s.mipSize = 0;
    s.mipOffset[0] = 0;
    return sanitized;
  }

  LatteTiling_SurfaceInfo prev = SurfaceLevelInfo(s, 1);
  const u32 mode = s.tileMode;
  if (mode >= 4 && mode <= 15 && prev.tileMode < 4) s.swizzle = swizzle_with_level(s.swizzle, 1);
  const u32 firstMipOffset = round_up(s.imageSize, prev.baseAlign);
  // mipOffset[0] counts as 0 while the chain is summed, so mipOffset[1] is level 1's padded size.
  u32 running = 0;
  for (u32 i = 2; i < numLevels; ++i) {
    const LatteTiling_SurfaceInfo cur = SurfaceLevelInfo(s, i);
    const u32 prevSize = static_cast<u32>(prev.surfSize);
    u32 pad = round_up(prevSize, cur.baseAlign) - prevSize;
    // Level i is the first to leave macro tiling. The pad grows by the low 16 swizzle bits, the
    // same offset GetSurfaceSwizzleOffset reports for the levels before i, which leaves room for
    // their shift.
    if (prev.tileMode >= 4 && prev.tileMode <= 15 && cur.tileMode < 4) {
      s.swizzle = swizzle_with_level(s.swizzle, i);
      pad += s.swizzle & 0xFFFF;
    }
    // A level of 1000 bytes before one aligned to 256 is padded by 24, so the next offset lies
    // 1024 further on.
    running = prevSize + running + pad;
    s.mipOffset[i - 1] = running;
    prev = cur;
  }
  s.mipSize = running + static_cast<u32>(prev.surfSize);
  s.mipOffset[0] = firstMipOffset;
  if (s.format == 0x81) {
    const u32 offset = round_up(s.imageSize, s.alignment);
    s.mipOffset[0] = offset;
    s.imageSize = s.imageSize / 2 + offset;
  }
  return sanitized;
}

u32 GetSurfaceMipPitch(const GX2Surface& surface, u32 level) { return SurfaceLevelInfo(surface, level).pitch; }

u32 GetSurfaceFormatBits(u32 format) {
  const u32 bits = LatteTiling_FormatBits[format & 0x3F];
  return is_bc(format) ? bits / 16 : bits;
}

u32 GetSurfaceMipSliceSize(const GX2Surface& surface, u32 level) {
  const LatteTiling_SurfaceInfo info = SurfaceLevelInfo(surface, level);
  const u32 aa = surface.aa;
  // A shift by 32 or more is undefined for a 32-bit value, so such an aa yields 0.
  if (aa >= 32) return 0;
  return ((info.bpp / 8) << aa) * info.height * info.pitch;
}

u32 GetSurfaceSwizzleOffset(const GX2Surface& surface, u32 level) {
  const u32 mode = surface.tileMode;
  if (mode < 4 || mode == TM_LINEAR_SPECIAL) return 0;
  const u32 swizzle = surface.swizzle;
  return level < ((swizzle >> 16) & 0xFF) ? swizzle & 0xFFFF : 0;
}

u32 GetSurfaceSwizzle(const GX2Surface& surface) { return (surface.swizzle >> 8) & 0xFF; }

bool SurfaceIsCompressed(u32 format) { return is_bc(format); }

void SetSurfaceSwizzle(GX2Surface& surface, u32 value) {
  surface.swizzle = (surface.swizzle & ~0xFF00u) | ((value & 0xFF) << 8);
}
}  // namespace GX2
