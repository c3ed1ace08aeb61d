// GX2 surface records: the 116-byte big-endian description of every image the game hands
// to GX2, and the arithmetic that fills its derived fields (size, alignment, pitch, mip
// offsets, swizzle bits) or answers questions about it. Touches only the record given and
// emits no GPU commands; the gx2 export handlers sit on top of these functions.
#pragma once
#include "base/types.h"
#include "core/betype.h"
#include "gx2/surface_layout.h"

struct GX2Surface {
  betype<u32> dim;
  betype<u32> width;
  betype<u32> height;
  betype<u32> depth;
  betype<u32> numLevels;
  betype<u32> format;
  betype<u32> aa;
  betype<u32> use;
  betype<u32> imageSize;
  betype<u32> imagePtr;
  betype<u32> mipSize;
  betype<u32> mipPtr;
  betype<u32> tileMode;
  betype<u32> swizzle;
  betype<u32> alignment;
  betype<u32> pitch;
  betype<u32> mipOffset[13];
};
static_assert(sizeof(GX2Surface) == 116);

namespace GX2 {
inline constexpr u32 SURFACE_USE_COLOR_BUFFER = 0x2;
inline constexpr u32 SURFACE_USE_DEPTH_BUFFER = 0x4;
inline constexpr u32 SURFACE_USE_SCAN_BUFFER = 0x8;
// A surface has at most 14 levels: mipOffset holds the offsets of levels 1 to 13.
inline constexpr u32 MAX_SURFACE_LEVELS = 14;
// Sizes GX2CalcDepthBufferHiZInfo and GX2CalcColorBufferAuxInfo report.
inline constexpr u32 AUX_BUFFER_SIZE = 4096;
inline constexpr u32 AUX_BUFFER_ALIGNMENT = 256;
inline constexpr const char* UNINITIALIZED_SURFACE_MESSAGE =
    "GX2CalcSurfaceSizeAndAlignment(): Uninitialized surface encountered\n";

LatteTiling_SurfaceInfo SurfaceLevelInfo(const GX2Surface& surface, u32 level);
u32 BitLength(u32 v);
u32 MaxMipLevels(const GX2Surface& surface);
// Replaces a garbage record with a small placeholder; true when it did (the caller logs
// UNINITIALIZED_SURFACE_MESSAGE).
bool SanitizeSurface(GX2Surface& surface);
// Fills tileMode, numLevels, swizzle bits 16-23, imageSize, alignment, pitch, mipSize and
// mipOffset; returns SanitizeSurface's answer.
bool CalcSurfaceSizeAndAlignment(GX2Surface& surface);

u32 GetSurfaceMipPitch(const GX2Surface& surface, u32 level);
u32 GetSurfaceFormatBits(u32 format);
u32 GetSurfaceMipSliceSize(const GX2Surface& surface, u32 level);
u32 GetSurfaceSwizzleOffset(const GX2Surface& surface, u32 level);
u32 GetSurfaceSwizzle(const GX2Surface& surface);
bool SurfaceIsCompressed(u32 format);
// Only the low 8 bits of the value are used, so the level bits 16-23 stay intact.
void SetSurfaceSwizzle(GX2Surface& surface, u32 value);
}  // namespace GX2
