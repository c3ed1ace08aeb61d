/*
 * Computes how a surface level lies in GPU memory: padded pitch, height and slices, tile mode,
 * alignments and byte size. LatteTiling_BuildLevelInput reduces surface dimensions to one level,
 * and LatteTiling_ComputeSurfaceInfo converts them to elements, settles the tile mode and hands
 * them to the linear, micro or macro layout function. LatteTiling_ComputeSurfaceLevelInfo joins
 * these steps and sends linear-special surfaces down a path without padding. The last two
 * functions call it level by level to add up mip offsets and find slice addresses. The code keeps
 * no mutable state; results depend on the arguments and constant tables.
 */
#include "gx2/surface_layout.h"

#include "gx2/surface_tiling.h"

namespace {
// Sizes come from guest records: shifts by 32 or more give 0 instead of undefined results.
u32 shr(u32 v, u32 n) { return n >= 32 ? 0 : v >> n; }
u32 max_u(u32 a, u32 b) { return a > b ? a : b; }
// An alignment of 0 or 1 leaves the value alone. The division also allows alignments that are not
// powers of two; 70 with 64 gives 2 * 64 = 128.
u32 round_up(u32 v, u32 a) { return a <= 1 ? v : (v + a - 1) / a * a; }
// Setting bit 0 keeps an input of 0 away from the zero-count and yields 0. Other values round
// down: 8 and 12 both give 3.
u32 log2_pow2(u32 v) { return 31 - CountLeadingZeros32(v | 1); }
// Three-component elements are aligned by a single component, so 96 bits count as 32.
u32 adjusted_bpp(u32 bpp) { return bpp == 24 || bpp == 48 || bpp == 96 ? bpp / 3 : bpp; }
// Relies on BC1 to BC5 being consecutive in the enum, as do the additions to LATTE_ELEM_BC1
// elsewhere.
bool is_block_kind(LatteTiling_ElementKind k) { return k >= LATTE_ELEM_BC1 && k <= LATTE_ELEM_BC5; }

// Maps a format index to its element. A bit count of 0 marks a format without a layout, which
// later ends in error 3.
constexpr LatteTiling_ElementDesc gpu_desc(u32 format) {
  if (format == 0 || format > 53) return {0, 1, 1, LATTE_ELEM_PLAIN};
  // Formats 49 to 53 are BC1 to BC5 in 4x4 blocks; format 52 takes kBits[3], 64 bits, and becomes
  // BC4.
  if (format >= 49) {
    constexpr u8 kBits[5] = {64, 128, 128, 64, 128};
    return {kBits[format - 49], 4, 4, static_cast<LatteTiling_ElementKind>(LATTE_ELEM_BC1 + (format - 49))};
  }
  // Formats 4, 33 and 36 to 48 match no range below and keep 0 bits.
  u8 bits = 0;
  if (format <= 3) bits = 8;
  else if (format >= 5 && format <= 12) bits = 16;
  else if (format >= 13 && format <= 27) bits = 32;
  else if (format >= 28 && format <= 32) bits = 64;
  else if (format == 34 || format == 35) bits = 128;
  return {bits, 1, 1, LATTE_ELEM_PLAIN};
}

// Evaluated at compile time. With 64 entries, an index masked with 0x3F cannot leave the table.
constexpr auto make_gpu_table() {
  struct Table {
    LatteTiling_ElementDesc e[64];
  } t{};
  for (u32 f = 0; f < 64; ++f) t.e[f] = gpu_desc(f);
  return t;
}
constexpr auto kGpuElements = make_gpu_table();
constexpr LatteTiling_LayoutRules kGpuRules{kGpuElements.e, false, 8192};

struct Alignments {
  u32 base;
  u32 pitch;
  u32 height;
};

// Display surfaces need a pitch alignment that is a multiple of 32, so 8 becomes 32 while 64
// stays.
u32 display_pitch(u32 pitchAlign, u32 flags) {
  return (flags & LATTE_SURFACE_FLAG_DISPLAY) ? round_up(pitchAlign, 32) : pitchAlign;
}

Alignments linear_alignments(u32 mode, u32 bpp, u32 flags) {
  Alignments a{1, 1, 1};
  // Pitch is aligned to at least 64 elements and at least 256 bytes: 8-bit elements need 256,
  // 32-bit ones 64. The division needs a nonzero bpp, which LatteTiling_ComputeSurfaceInfo checks
  // before any layout runs.
  if (mode == TM_LINEAR_ALIGNED) a = {256, max_u(64, 2048 / bpp), 1};
  a.pitch = display_pitch(a.pitch, flags);
  return a;
}

Alignments micro_alignments(u32 thickness, u32 bpp, u32 numSamples, u32 flags) {
  const u32 b = adjusted_bpp(bpp);
  // The pitch makes a row of tiles fill the 256-byte base alignment. A thin 8-bit surface with one
  // sample needs 32 elements, since 32 * 8 rows are 256 bytes; at thickness 4 it needs 8.
  Alignments a{256, max_u(8, (256 / b / numSamples) >> log2_pow2(thickness)), 8};
  a.pitch = display_pitch(a.pitch, flags);
  return a;
}

Alignments macro_alignments(u32 mode, u32 bpp, u32 numSamples, u32 flags) {
  const u32 b = adjusted_bpp(bpp);
  const u32 aspect = LatteTiling_MacroTileAspectRatio(mode);
  const u32 thickness = LatteTiling_Thickness(mode);
  // The aspect ratio trades width for height at a constant 512 elements: 1 gives 32x16, 2 gives
  // 16x32 and 4 gives 8x64.
  const u32 macroWidth = 32 / aspect;
  const u32 macroHeight = 16 * aspect;
  Alignments a{};
  // Narrow elements need several macro tiles per pitch step. With aspect 1, thickness 1 and one
  // sample, 8 bits give (32 >> 3) * 32 = 128 and 32 bits give 32; both lead to a base alignment of
  // 2048 bytes below.
  a.pitch = max_u(macroWidth, ((256 / b) >> log2_pow2(8 * thickness)) / numSamples * macroWidth);
  a.height = macroHeight;
  if (thickness == 1)
    a.base = max_u(((b * macroHeight * macroWidth) >> 3) * numSamples, (b * macroHeight * numSamples * a.pitch) >> 3);
  else
    a.base = max_u(256, aspect * b * a.pitch * 8);
  // A micro tile above 16384 bits, or 2 KiB, is split, and the base alignment shrinks by the
  // number of parts. At 128 bits, thickness 4 and one sample it has 32768 bits, so the base is
  // halved.
  const u32 microTileBits = numSamples * thickness * b * 64;
  if (microTileBits > 16384 && (microTileBits >> 14) != 0) a.base /= microTileBits >> 14;
  // Display rounding comes last because the base alignment is derived from the pitch before it.
  a.pitch = display_pitch(a.pitch, flags);
  return a;
}

// The sizes one level is padded from.
struct LevelDims {
  u32 width, height, slices;
  // Tells pad_dimensions what to pad: 1 is the pitch alone, 2 pitch and height, 0 or more than 2
  // the slices as well.
  u32 padDims;
};

// Above level 0 every size becomes a power of two; a cube keeps its slice count.
LevelDims mip_dims(LevelDims d, u32 level, bool isCube) {
  if (level == 0) return d;
  d.width = LatteTiling_NextPow2(d.width);
  d.height = LatteTiling_NextPow2(d.height);
  // A cube with two or more slices gets 0 here, so its slices are padded later: 6 become 8 above
  // level 0. At level 0 the caller passes 2, and 6 thin slices stay 6.
  if (isCube) d.padDims = d.slices < 2 ? 2 : 0;
  else d.slices = LatteTiling_NextPow2(d.slices);
  return d;
}

void pad_dimensions(u32 tileMode, u32 padDims, bool isCube, u32& pitch, u32 pitchAlign, u32& height,
                    u32 heightAlign, u32& slices, u32 thickness) {
  (void)tileMode;
  pitch = round_up(pitch, pitchAlign);
  if (padDims != 1) height = round_up(height, heightAlign);
  // Thick tiles span several slices, so their slice count is padded whatever padDims says.
  if (padDims == 0 || padDims > 2 || thickness > 1) {
    if (isCube) slices = LatteTiling_NextPow2(slices);
    if (thickness > 1) slices = round_up(slices, thickness);
  }
}

// Dimensions are in elements after padding and size is in bytes. The alignments travel along
// because they are reported to the caller too.
struct Layout {
  u32 pitch, height, slices;
  u64 size;
  u32 tileMode;
  Alignments align;
  u32 depthAlign;
};

u64 level_bytes(u32 slices, u32 height, u32 bpp, u32 numSamples, u32 pitch) {
  // The cast on the first factor makes the whole product 64 bits wide; adding 7 rounds partial
  // bytes up.
  return (u64(slices) * height * bpp * numSamples * pitch + 7) / 8;
}

// What stays the same while one level is laid out. The rules pointer is borrowed from the caller
// and must outlive the call.
struct LayoutInput {
  u32 bpp, numSamples, level, flags;
  bool isCube;
  bool expandedLinear;
  const LatteTiling_LayoutRules* rules;
};

Layout linear_layout(u32 mode, LevelDims d, const LayoutInput& in) {
  Layout l{};
  l.tileMode = mode;
  l.align = linear_alignments(mode, in.bpp, in.flags);
  l.depthAlign = 1;
  if (in.level == 0 && in.rules->unpaddedLinearLevel0) {
    // The three-wide expanded case rounds the original width, not the expanded one: 300 elements
    // are 100 pixels, rounded to 128, giving a pitch of 384.
    l.pitch = in.expandedLinear ? LatteTiling_NextPow2(d.width / 3) * 3 : d.width;
    l.height = d.height;
    l.slices = d.slices;
  } else {
    d = mip_dims(d, in.level, in.isCube);
    l.pitch = d.width;
    l.height = d.height;
    l.slices = d.slices;
    pad_dimensions(mode, d.padDims, in.isCube, l.pitch, l.align.pitch, l.height, l.align.height, l.slices, 1);
  }
  // The sample count enters twice, as the GPU library computes it.
  l.size = (u64(l.slices) * in.numSamples * l.height * in.numSamples * in.bpp * l.pitch + 7) / 8;
  return l;
}

// The level's dimensions padded to the layout's alignments, and its size.
Layout pad_layout(Layout l, u32 mode, const LevelDims& d, const LayoutInput& in, u32 thickness) {
  // l.align must already be set by the caller. The size is taken after padding, so it covers the
  // padded area.
  l.pitch = d.width;
  l.height = d.height;
  l.slices = d.slices;
  pad_dimensions(mode, d.padDims, in.isCube, l.pitch, l.align.pitch, l.height, l.align.height, l.slices, thickness);
  l.size = level_bytes(l.slices, l.height, in.bpp, in.numSamples, l.pitch);
  l.depthAlign = thickness;
  return l;
}

Layout micro_layout(u32 mode, LevelDims d, const LayoutInput& in) {
  Layout l{};
  u32 thickness = LatteTiling_Thickness(mode);
  d = mip_dims(d, in.level, in.isCube);
  // Above level 0 a thick tile needs four slices or the level turns thin. The test sees rounded
  // counts, so three slices of a volume have become 4 and stay thick. The switch must precede the
  // alignments, which depend on thickness.
  if (in.level > 0 && mode == TM_1D_TILED_THICK && d.slices < 4) {
    mode = TM_1D_TILED_THIN1;
    thickness = 1;
  }
  l.tileMode = mode;
  l.align = micro_alignments(thickness, in.bpp, in.numSamples, in.flags);
  return pad_layout(l, mode, d, in, thickness);
}

Layout macro_layout(u32 mode, u32 baseMode, LevelDims d, const LayoutInput& in) {
  // The original sizes are kept for micro_layout, which does its own rounding, and for the bank
  // swap width.
  const LevelDims unrounded = d;
  u32 thickness = LatteTiling_Thickness(mode);
  u32 reportMode = mode;
  d = mip_dims(d, in.level, in.isCube);
  if (in.level > 0) {
    // Only the reported mode and the slice padding turn thin here; the alignments below still come
    // from mode.
    if (mode == TM_2D_TILED_THICK && d.slices < 4) {
      reportMode = TM_2D_TILED_THIN1;
      thickness = 1;
    }
    // Applies when a thick base mode has given way to a thinner one at this level. If the level
    // does not fill the base mode's macro tile, it drops to micro tiling. Narrow elements need
    // more width: at 8 bits the factor is 4, so the width must reach four times the base pitch
    // alignment.
    if (mode != baseMode && LatteTiling_IsThickMacroTiled(baseMode) && !LatteTiling_IsThickMacroTiled(mode)) {
      const Alignments b = macro_alignments(baseMode, in.bpp, in.numSamples, in.flags);
      const u32 factor = in.bpp <= 32 ? 32 / in.bpp : 1;
      if (d.width < factor * b.pitch || d.height < b.height) return micro_layout(TM_1D_TILED_THIN1, unrounded, in);
    }
  }
  Layout l{};
  l.tileMode = reportMode;
  l.align = macro_alignments(mode, in.bpp, in.numSamples, in.flags);
  // Bank swapping can demand a wider pitch step than the macro tile, so the larger one wins before
  // padding is applied.
  const u32 swapWidth =
      LatteTiling_BankSwapWidthWithMin(mode, in.bpp, in.numSamples, unrounded.width, in.rules->bankSwapMinBytes);
  l.align.pitch = max_u(l.align.pitch, swapWidth);
  return pad_layout(l, mode, d, in, thickness);
}

// Stores counts of 8x8 tiles minus one. A pitch of 128 and height of 64 give 15, 7 and 127. It
// reads the final pitch and height, so it must run after they are set.
void finish_tile_maxima(LatteTiling_SurfaceInfo& out) {
  out.pitchTileMax = out.pitch / 8 - 1;
  out.heightTileMax = out.height / 8 - 1;
  out.sliceTileMax = out.pitch * out.height / 64 - 1;
}
}  // namespace

const LatteTiling_LayoutRules& LatteTiling_GpuRules() { return kGpuRules; }

LatteTiling_ElementInfoEntry LatteTiling_ElementInfo(u32 format) {
  const LatteTiling_ElementDesc d = kGpuElements.e[format & 0x3F];
  // The lookup above is masked and stays in range; an index over 63 is rejected here together with
  // formats that have no element size.
  if (format > 63 || d.bits == 0) return {0, 3, 1};
  const bool block = is_block_kind(d.kind);
  // The second value is 3 for plain elements and 9 to 13 for BC1 to BC5, so BC3 yields 11.
  return {d.bits, block ? 9u + (d.kind - LATTE_ELEM_BC1) : 3u, d.expandX};
}

// Counts the parts a micro tile is split into under a 2048-byte limit. One sample of an 8x8 tile
// takes 8 * bpp bytes: at 128 bits that is 1024, so two samples fit and four samples need 2
// slices. Thick modes count as 4 whatever numSamples is, and a bpp of 0 or above 256 gives 1.
u32 LatteTiling_TileSlices(u32 tileMode, u32 bpp, u32 numSamples) {
  const u32 bytesPerSample = 8 * bpp;
  if (bytesPerSample == 0 || bytesPerSample > 2048) return 1;
  const u32 s = LatteTiling_Thickness(tileMode) > 1 ? 4 : numSamples;
  const u32 samplesPerTile = 2048 / bytesPerSample;
  return s < samplesPerTile ? 1 : s / samplesPerTile;
}

// Settles the mode in two stages. The base mode is first adjusted to the sample count and depth
// use, which is the final answer for level 0. For other levels bank swapping is removed and the
// mode is lowered when the level is too small for a macro tile.
u32 LatteTiling_MipLevelTileMode(u32 baseTileMode, u32 bpp, u32 level, u32 width, u32 height, u32 numSlices,
                                 u32 numSamples, bool isDepth) {
  const u32 tileSlices = LatteTiling_TileSlices(baseTileMode, bpp, numSamples);
  const u32 thin = numSamples > 1 ? TM_2D_TILED_THIN1 : TM_1D_TILED_THIN1;
  const u32 thickAlt = numSamples > 1 || isDepth ? TM_1D_TILED_THIN1 : TM_1D_TILED_THICK;
  const bool single = numSamples <= 1 && tileSlices <= 1;
  // Two or four samples select the 2D thick mode. Otherwise thickAlt applies, which is 1D thick
  // only for a single-sampled surface that is not depth.
  const auto thickRule = [&] { return numSamples == 2 || numSamples == 4 ? u32(TM_2D_TILED_THICK) : thickAlt; };
  u32 e = baseTileMode;
  switch (baseTileMode) {
    case 2: e = thin; break;
    case 3: e = thickRule(); break;
    // Thick modes 7, 11, 13 and 15 survive only for single-sampled colour surfaces whose tiles are
    // not split; otherwise they become the thin modes 4, 8, 12 and 14.
    case 7: e = single && !isDepth ? 7 : 4; break;
    case 11: e = single && !isDepth ? 11 : 8; break;
    case 13: e = single && !isDepth ? 13 : 12; break;
    case 15: e = single && !isDepth ? 15 : 14; break;
    default: break;
  }
  if (level == 0) return e;

  const u32 b = adjusted_bpp(bpp);
  const u32 w = LatteTiling_NextPow2(width);
  const u32 h = LatteTiling_NextPow2(height);
  const u32 s = LatteTiling_NextPow2(numSlices);
  const u32 n = LatteTiling_NonBankSwappedMode(e);
  const u32 microTileBits = b * numSamples * (LatteTiling_Thickness(n) > 1 ? 256 : 64);
  // The width factor is 256 bytes over the micro tile's size. At 8 bits a thin tile has 64 bytes
  // and the factor is 4; from 2048 bits upwards it is 1.
  const u32 f = microTileBits <= 2040 && microTileBits / 8 != 0 ? 256 / (microTileBits / 8) : 1;
  const auto mode3Rule = [&] { return s >= 4 ? thickRule() : thin; };
  switch (n) {
    case 3: return mode3Rule();
    case 4:
    // Height and width must cover a macro tile. A 64x64 level in mode 4 falls to micro tiling at 8
    // bits, which needs a width of 128, but stays macro tiled at 32 bits, which needs 32.
    case 12: return h >= 16 && w >= 32 * f ? n : thin;
    case 5: return h >= 32 && w >= 16 * f ? n : thin;
    case 6: return h >= 64 && w >= 8 * f ? n : thin;
    case 7:
    case 13: {
      const u32 thinMacro = n == 7 ? 4 : 12;
      if (h >= 16 && w >= 32 * f) {
        // Even a large enough level needs four slices, after rounding to a power of two, to remain
        // thick.
        if (s < 4) return thinMacro;
        return !isDepth && numSamples <= 1 && LatteTiling_TileSlices(n, b, numSamples) <= 1 ? n : thinMacro;
      }
      return mode3Rule();
    }
    case 2: return thin;
    default: return n;
  }
}

// Returns 0 on success and 3 when the format has no element size. The output is cleared before any
// check, so after an error just its size field is set.
u32 LatteTiling_ComputeSurfaceInfo(const LatteTiling_SurfaceInfoInput& in, LatteTiling_SurfaceInfo& out,
                                   const LatteTiling_LayoutRules& rules) {
  out = {};
  out.size = 96;
  const u32 fmt = in.format & 0x3F;
  const LatteTiling_ElementDesc desc = rules.elements[fmt];
  const bool block = is_block_kind(desc.kind);
  u32 width = in.width;
  u32 height = in.height;
  if (block) {
    // Partial blocks count as whole ones. A width of 10 at level 0 becomes 12, or 3 blocks; a
    // level 1 width of 5 becomes 8, or 2 blocks.
    if (in.mipLevel == 0) {
      width = (width + 3) & ~3u;
      height = (height + 3) & ~3u;
    } else {
      width = LatteTiling_NextPow2(width);
      height = LatteTiling_NextPow2(height);
    }
  }
  if (fmt == 0 || desc.bits == 0) return 3;

  u32 bpp = desc.bits;
  const u32 ex = desc.expandX ? desc.expandX : 1;
  const u32 ey = desc.expandY ? desc.expandY : 1;
  const bool expands = ex > 1 || ey > 1;
  // Converts pixels to elements: expanded formats multiply, block formats divide and packed
  // formats divide rounding up. A block level 2 pixels wide divides to 0 and is raised to 1.
  if (expands) {
    if (desc.kind == LATTE_ELEM_EXPANDED) {
      width *= ex;
      height *= ey;
    } else if (block) {
      width /= ex;
      height /= ey;
    } else {
      width = (width + ex - 1) / ex;
      height = (height + ey - 1) / ey;
    }
    width = max_u(1, width);
    height = max_u(1, height);
  }
  // From here on bpp describes the element that is laid out: a 96-bit format expanded three wide
  // is treated as 32-bit elements.
  switch (desc.kind) {
    case LATTE_ELEM_EXPANDED: bpp = desc.bits / ex / ey; break;
    case LATTE_ELEM_PACKED:
    case LATTE_ELEM_PACKED_REVERSED: bpp = desc.bits * ex * ey; break;
    case LATTE_ELEM_BC1:
    case LATTE_ELEM_BC4: bpp = 64; break;
    case LATTE_ELEM_BC2:
    case LATTE_ELEM_BC3:
    case LATTE_ELEM_BC5: bpp = 128; break;
    default: break;
  }
  if (bpp == 0) return 3;

  const u32 numSamples = max_u(1, in.numSamples);
  const bool isDepth = (in.flags & LATTE_SURFACE_FLAG_DEPTH) != 0;
  const bool isCube = (in.flags & LATTE_SURFACE_FLAG_CUBE) != 0;
  const u32 baseMode = in.tileMode & 0xF;
  const u32 mode = LatteTiling_MipLevelTileMode(baseMode, bpp, in.mipLevel, width, height, in.numSlices, numSamples,
                                                isDepth);
  const LayoutInput li{bpp, numSamples, in.mipLevel, in.flags, isCube,
                       desc.kind == LATTE_ELEM_EXPANDED && ex == 3 && baseMode == TM_LINEAR_ALIGNED, &rules};
  const LevelDims dims{width, height, in.numSlices, in.mipLevel == 0 && isCube ? 2u : 0u};
  Layout l;
  // The choice follows the adjusted mode, not the requested one. macro_layout also receives the
  // base mode to detect a drop from thick tiling.
  if (mode >= 4 && mode <= 15) l = macro_layout(mode, baseMode, dims, li);
  else if (mode == 2 || mode == 3) l = micro_layout(mode, dims, li);
  else l = linear_layout(mode, dims, li);

  out.pitch = l.pitch;
  out.height = l.height;
  out.depth = l.slices;
  out.surfSize = l.size;
  out.tileMode = l.tileMode;
  out.baseAlign = l.align.base;
  out.pitchAlign = l.align.pitch;
  out.heightAlign = l.align.height;
  out.depthAlign = l.depthAlign;
  out.bpp = bpp;
  out.pixelPitch = l.pitch;
  out.pixelHeight = l.height;
  // Turns the padded element sizes back into pixels, so a BC pitch of 32 blocks is reported as 128
  // pixels. Expanded linear levels above 0 are left in elements.
  if (expands && !(li.expandedLinear && in.mipLevel > 0)) {
    if (desc.kind == LATTE_ELEM_EXPANDED) {
      out.pixelPitch /= ex;
      out.pixelHeight /= ey;
    } else {
      out.pixelPitch *= ex;
      out.pixelHeight *= ey;
    }
    out.pixelPitch = max_u(1, out.pixelPitch);
    out.pixelHeight = max_u(1, out.pixelHeight);
  }
  out.pixelBits = in.bpp;
  // A volume reports the whole level as its slice size. Other surfaces divide by the slice count,
  // with 0 slices giving 0 instead of a division by zero.
  if (in.flags & LATTE_SURFACE_FLAG_VOLUME) out.sliceSize = static_cast<u32>(out.surfSize);
  else out.sliceSize = out.depth ? static_cast<u32>(out.surfSize / out.depth) : 0;
  finish_tile_maxima(out);
  return 0;
}

bool LatteTiling_BuildLevelInput(u32 format, u32 width, u32 height, u32 depth, u32 dim, u32 tileMode, u32 aa,
                                 u32 level, bool isDepth, bool isDisplay, LatteTiling_SurfaceInfoInput& in) {
  in = {};
  // aa is the base-2 logarithm of the sample count, so 2 means 4 samples. Values above 3 are
  // refused and leave the input cleared.
  if (aa > 3) return false;
  const u32 fmt = format & 0x3F;
  in.size = 64;
  in.tileMode = tileMode & 0xF;
  in.format = fmt;
  in.bpp = LatteTiling_FormatBits[fmt];
  in.numSamples = 1u << aa;
  in.numFrags = in.numSamples;
  in.width = max_u(1, shr(width, level));
  in.mipLevel = level;
  const u32 levelHeight = max_u(1, shr(height, level));
  // Only dim 2 shrinks its depth with the level; arrays keep their slice count and cubes have at
  // least 6. An unknown dim gets zero height and slices.
  switch (dim) {
    case 0: in.height = 1, in.numSlices = 1; break;
    case 1:
    case 6: in.height = levelHeight, in.numSlices = 1; break;
    case 2:
      in.height = levelHeight, in.numSlices = max_u(1, shr(depth, level));
      in.flags |= LATTE_SURFACE_FLAG_VOLUME;
      break;
    case 3:
      in.height = levelHeight, in.numSlices = max_u(6, depth);
      in.flags |= LATTE_SURFACE_FLAG_CUBE;
      break;
    case 4: in.height = 1, in.numSlices = depth; break;
    case 5:
    case 7: in.height = levelHeight, in.numSlices = depth; break;
    default: in.height = 0, in.numSlices = 0; break;
  }
  if (isDepth) in.flags |= LATTE_SURFACE_FLAG_DEPTH;
  if (level == 0) in.flags |= LATTE_SURFACE_FLAG_BASE_LEVEL;
  if (isDisplay) in.flags |= LATTE_SURFACE_FLAG_DISPLAY;
  return true;
}

void LatteTiling_LinearSpecialLevelInfo(u32 format, u32 width, u32 height, u32 depth, u32 dim, u32 aa, u32 level,
                                        bool multisampleDimsHaveRows, LatteTiling_SurfaceInfo& out) {
  out = {};
  out.size = 96;
  if (aa > 3) return;
  const u32 fmt = format & 0x3F;
  const bool isBC = fmt >= 49 && fmt <= 53;
  const u32 w = shr(width, level);
  // Block formats round up to whole blocks: a width of 10 gives a pixel pitch of 12 and a pitch of
  // 3.
  const u32 roundedW = isBC ? (w + 3) & ~3u : w;
  out.pixelPitch = max_u(isBC ? 4 : 1, roundedW);
  out.pitch = max_u(1, roundedW >> (isBC ? 2 : 0));
  const u32 levelHeight = max_u(1, shr(height, level));
  u32 h = 0, d = 0;
  switch (dim) {
    case 0: h = 1, d = 1; break;
    case 1: h = levelHeight, d = 1; break;
    case 2: h = levelHeight, d = max_u(1, shr(depth, level)); break;
    case 3: h = levelHeight, d = max_u(6, depth); break;
    case 4: h = 1, d = depth; break;
    case 5: h = levelHeight, d = depth; break;
    case 6:
      // Without rows the depth stays 0, so surface and slice size come out as 0 although height is
      // still raised to 1.
      if (multisampleDimsHaveRows) h = levelHeight, d = 1;
      break;
    case 7:
      if (multisampleDimsHaveRows) h = levelHeight, d = depth;
      break;
    default: break;
  }
  const u32 roundedH = isBC ? (h + 3) & ~3u : h;
  out.pixelHeight = max_u(isBC ? 4 : 1, roundedH);
  out.height = max_u(1, roundedH >> (isBC ? 2 : 0));
  out.depth = d;
  out.bpp = out.pixelBits = LatteTiling_FormatBits[fmt];
  out.baseAlign = out.pitchAlign = out.heightAlign = out.depthAlign = 1;
  // 64-bit: the field is 64 bits wide and a 32-bit product would wrap for large arrays.
  out.surfSize = (u64(out.bpp << aa) * d * out.height * out.pitch) >> 3;
  if (dim == 2) out.sliceSize = static_cast<u32>(out.surfSize);
  else out.sliceSize = d ? static_cast<u32>(out.surfSize / d) : 0;
  out.tileMode = 0;
  finish_tile_maxima(out);
}

void LatteTiling_ComputeSurfaceLevelInfo(u32 format, u32 width, u32 height, u32 depth, u32 dim, u32 tileMode, u32 aa,
                                         u32 level, LatteTiling_SurfaceInfo& out, bool isDepth, bool isDisplay) {
  // This test needs the full mode value, so it comes before LatteTiling_BuildLevelInput, which
  // keeps only the low four bits.
  if (tileMode == TM_LINEAR_SPECIAL) {
    LatteTiling_LinearSpecialLevelInfo(format, width, height, depth, dim, aa, level, false, out);
    return;
  }
  LatteTiling_SurfaceInfoInput in;
  if (!LatteTiling_BuildLevelInput(format, width, height, depth, dim, tileMode, aa, level, isDepth, isDisplay, in)) {
    out = {};
    out.size = 96;
    return;
  }
  // Error 3 (no element size) leaves the record zero apart from its size, as the caller expects.
  LatteTiling_ComputeSurfaceInfo(in, out, kGpuRules);
}

// Gives a level's offset from the start of level 1, so levels 0 and 1 both yield 0.
u32 LatteTiling_MipChainOffset(u32 format, u32 width, u32 height, u32 depth, u32 dim, u32 tileMode, u32 swizzle,
                               u32 aa, u32 level) {
  if (level > LATTE_MAX_LEVEL) level = LATTE_MAX_LEVEL;
  u32 offset = 0;
  u32 prevSize = 0;
  u32 prevMode = 0;
  LatteTiling_SurfaceInfo info;
  for (u32 i = 1; i <= level; ++i) {
    LatteTiling_ComputeSurfaceLevelInfo(format, width, height, depth, dim, tileMode, aa, i, info, false, false);
    // Where the chain passes from macro to micro tiling, the low 16 swizzle bits are added to the
    // offset.
    const u32 extra = i >= 2 && info.tileMode < 4 && prevMode >= 4 ? swizzle & 0xFFFF : 0;
    // The previous offset is aligned first and the previous size added after it. With sizes 0x1000
    // and 0x800 and an alignment of 256, level 2 lies at 0x1000 and level 3 at 0x1800.
    offset = round_up(offset, info.baseAlign) + prevSize + extra;
    prevSize = static_cast<u32>(info.surfSize);
    prevMode = info.tileMode;
  }
  return offset;
}

void LatteTiling_LevelSliceAddress(u32 imageAddress, u32 mipAddress, u32 format, u32 width, u32 height, u32 depth,
                                   u32 dim, u32 tileMode, u32 swizzle, u32 aa, u32 level, u32 slice, u32& address,
                                   u32& sliceSize, u32& subSlice) {
  if (level > LATTE_MAX_LEVEL) level = LATTE_MAX_LEVEL;
  LatteTiling_SurfaceInfo info;
  u32 base = imageAddress;
  u32 offset = 0;
  if (level == 0) {
    LatteTiling_ComputeSurfaceLevelInfo(format, width, height, depth, dim, tileMode, aa, 0, info, false, false);
  } else {
    LatteTiling_ComputeSurfaceLevelInfo(format, width, height, depth, dim, tileMode, aa, 1, info, false, false);
    const bool level1Macro = info.tileMode >= 4;
    // With a macro-tiled level 1, bits 8 to 10 of the mip address carry swizzle, not position.
    // They are removed from the base and added back where the chain changes to micro tiling.
    base = level1Macro ? mipAddress & ~0x700u : mipAddress;
    const u32 extraValue = level1Macro ? mipAddress & 0x700 : swizzle & 0xFFFF;
    // Level 1 has offset 0 and seeds the loop with its size and mode; the loop then follows the
    // same rule as LatteTiling_MipChainOffset.
    u32 prevSize = static_cast<u32>(info.surfSize);
    u32 prevMode = info.tileMode;
    for (u32 i = 2; i <= level; ++i) {
      LatteTiling_ComputeSurfaceLevelInfo(format, width, height, depth, dim, tileMode, aa, i, info, false, false);
      const u32 extra = info.tileMode < 4 && prevMode >= 4 ? extraValue : 0;
      offset = round_up(offset, info.baseAlign) + prevSize + extra;
      prevSize = static_cast<u32>(info.surfSize);
      prevMode = info.tileMode;
    }
  }
  const u32 sliceBytes = info.pitch * info.height * info.bpp / 8;
  // Thick tiles store four slices together, so the address is that of the group. Slice 6 gives
  // subSlice 2 and the address of slice 4, and sliceSize covers all four.
  if (LatteTiling_Thickness(info.tileMode) > 1) {
    subSlice = slice & 3;
    slice &= ~3u;
    sliceSize = 4 * sliceBytes;
  } else {
    subSlice = 0;
    sliceSize = sliceBytes;
  }
  address = base + offset + slice * sliceBytes;
}
