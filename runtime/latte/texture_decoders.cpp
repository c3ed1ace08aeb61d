#include "latte/texture_decoders.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "core/guest_memory.h"
#include "gx2/surface_layout.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#include <xmmintrin.h>
#define KS_UNTILE_STREAM 1
#else
#define KS_UNTILE_STREAM 0
#endif

namespace {
using Ctx = LatteTextureLoaderContext;

// Decoded slices from this size up are written with non-temporal stores.
constexpr size_t kStreamBytes = size_t(4) << 20;

bool is_bc(u32 hw) { return hw >= 0x31 && hw <= 0x35; }

constexpr u8 expand5(u32 c) { return static_cast<u8>((c << 3) | (c >> 2)); }
constexpr u8 expand6(u32 g) { return static_cast<u8>((g << 2) | (g >> 4)); }
constexpr u8 expand4(u32 n) { return static_cast<u8>(n * 17); }
inline u16 load16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }
inline u32 load32(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }
inline void store16(u8* p, u32 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}

struct Plain {
  static void apply(u8*, const u8*) {}
};

// A unit copied unchanged, or changed in place after the copy.
template <u32 U, typename Fix>
inline void copy_unit(u8* dst, const u8* src) {
  std::memcpy(dst, src, U);
  Fix::apply(dst, src);
}

// Byte offsets of the 64 units of one thin micro tile from the tile's corner, and whether
// every row of the tile is made of runs of adjacent units that can be copied at once.
template <u32 U>
struct TileOffsets {
  static constexpr u32 kPieceBytes = std::min<u32>(8 * U, 16);
  static constexpr u32 kPerPiece = kPieceBytes / U;
  static constexpr u32 kPerRow = 8 / kPerPiece;
  u32 offset[64];
  bool contiguous = true;

  // Macro-tiled levels: the unit's bytes in the tile, spread over the 256-byte pipe/bank groups.
  TileOffsets(const LatteTiling_PreparedSurfaceLevel& p, u32 slice) {
    // Relative to the tile's first unit, which a thick tile places at its slice's depth.
    auto split = [&](u32 i) {
      const u32 e = p.pixelIndex[(slice & 7) * 64 + i] * U;
      return (e & 0xFF) + ((e >> 8) << 11);
    };
    for (u32 i = 0; i < 64; ++i) offset[i] = split(i) - split(0);
    check_runs();
  }
  // Micro-tiled levels: a tile is one contiguous block.
  explicit TileOffsets(const Ctx& c) {
    const u32 b = static_cast<u32>(c.bpp), pitch = static_cast<u32>(c.pitch), slice = static_cast<u32>(c.slice);
    const u32 tm = static_cast<u32>(c.levelTileMode);
    const u32 corner = LatteTiling_MicroTiledElementAddress(0, 0, slice, b, pitch, c.levelHeight, tm, false);
    for (u32 i = 0; i < 64; ++i)
      offset[i] = LatteTiling_MicroTiledElementAddress(i & 7, i >> 3, slice, b, pitch, c.levelHeight, tm, false) - corner;
    check_runs();
  }
  void check_runs() {
    for (u32 dy = 0; dy < 8; ++dy)
      for (u32 piece = 0; piece < kPerRow; ++piece) {
        const u32 first = dy * 8 + piece * kPerPiece;
        for (u32 i = 1; i < kPerPiece; ++i) contiguous &= offset[first + i] == offset[first] + i * U;
      }
  }
};

// Row dy of every tile in a tile row, in destination order; from cache rows dy and dy + 1
// (they share their source lines in every format, so each line is read once). Streamed
// levels take one row per pass: two interleaved streams of non-temporal stores run slower.
// Both prefetch the rows' lines of the next tile row: the pipe and bank interleave hides the
// order from the hardware prefetcher. The piece offsets are held in locals and the pieces
// unrolled: the stores may alias the offset table, so read through it the compiler reloads
// every offset for every piece.
template <u32 U, bool Stream, u32... Piece>
inline void copy_tile_rows(u8* dst, size_t rowBytes, const u8* const* corners, const u8* const* nextCorners,
                           size_t count, const u32* rowOffsets, std::integer_sequence<u32, Piece...>) {
  using T = TileOffsets<U>;
  constexpr u32 kTileRowBytes = T::kPerRow * T::kPieceBytes;
  const u32 offset[] = {rowOffsets[Piece * T::kPerPiece]...};
#if KS_UNTILE_STREAM
  if constexpr (Stream) {
    for (size_t t = 0; t < count; ++t, dst += kTileRowBytes) {
      const u8* corner = corners[t];
      // The same row of the next tile row, so its lines arrive while this one is copied.
      if (nextCorners) (_mm_prefetch(reinterpret_cast<const char*>(nextCorners[t] + offset[Piece]), _MM_HINT_T0), ...);
      (_mm_stream_si128(reinterpret_cast<__m128i*>(dst + Piece * 16),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(corner + offset[Piece]))),
       ...);
    }
    return;
  }
#endif
  const u32 offset1[] = {rowOffsets[8 + Piece * T::kPerPiece]...};
  u8* dst1 = dst + rowBytes;
  for (size_t t = 0; t < count; ++t, dst += kTileRowBytes, dst1 += kTileRowBytes) {
    const u8* corner = corners[t];
#if KS_UNTILE_STREAM
    // Pieces lie 32 bytes apart or next to each other, so every other one finds each line.
    if (nextCorners)
      ((Piece % 2 ? void() : _mm_prefetch(reinterpret_cast<const char*>(nextCorners[t] + offset[Piece]), _MM_HINT_T0)),
       ...);
#endif
    (std::memcpy(dst + Piece * T::kPieceBytes, corner + offset[Piece], T::kPieceBytes), ...);
    (std::memcpy(dst1 + Piece * T::kPieceBytes, corner + offset1[Piece], T::kPieceBytes), ...);
  }
}

template <u32 U, typename Fix>
void copy_decode(const Ctx& c, u8* out) {
  const u32 cx = static_cast<u32>(c.unitCountX);
  const u32 cy = static_cast<u32>(c.unitCountY);
  const size_t rowBytes = size_t(cx) * U;
  if (c.levelTileMode == TM_LINEAR_ALIGNED) {
    for (u32 r = 0; r < cy; ++r) {
      const u8* src = c.data + (size_t(c.levelHeight) * c.slice + r) * size_t(c.pitch) * U;
      u8* dst = out + r * rowBytes;
      if constexpr (std::is_same_v<Fix, Plain>) {
        std::memcpy(dst, src, rowBytes);
      } else {
        for (u32 x = 0; x < cx; ++x) copy_unit<U, Fix>(dst + x * U, src + x * U);
      }
    }
    return;
  }
  // Macro-tiled and micro-tiled levels: one address per 8 x 8 tile (the fast path for thin
  // macro tiles without bank swapping, the full one for thick and bank-swapped), the rest from
  // the tile's offset table; the units past the last whole tiles take one address each. Every
  // unit of a micro tile shares its pipe, bank and bank swap, so the table holds in all modes.
  const u32 mode = static_cast<u32>(c.levelTileMode);
  const bool macro = mode >= TM_2D_TILED_THIN1 && mode <= TM_3B_TILED_THICK && c.preparedLevel.numSamples == 1;
  const bool fullCorner = LatteTiling_Thickness(mode) > 1 || LatteTiling_IsBankSwapped(mode);
  const bool micro = c.levelTileMode == TM_1D_TILED_THIN1 || c.levelTileMode == TM_1D_TILED_THICK;
  if (macro || micro) {
    const LatteTiling_PreparedSurfaceLevel& p = c.preparedLevel;
    const TileOffsets<U> tile = macro ? TileOffsets<U>(p, static_cast<u32>(c.slice)) : TileOffsets<U>(c);
    auto address = [&](u32 x, u32 y) {
      if (macro) {
        return fullCorner ? LatteTiling_MacroTiledElementAddressPrepared(x, y, p)
                          : LatteTiling_MacroTiledElementAddressFastPath(x, y, p);
      }
      return LatteTiling_MicroTiledElementAddress(x, y, static_cast<u32>(c.slice), static_cast<u32>(c.bpp),
                                                  static_cast<u32>(c.pitch), c.levelHeight,
                                                  static_cast<u32>(c.levelTileMode), false);
    };
    const u32 gx = cx & ~7u, gy = cy & ~7u;
    if (std::is_same_v<Fix, Plain> && tile.contiguous && macro) {
      // A row of tiles at a time, written row by row: the tiles' source bytes, spread over the
      // pipes and banks, stay in the cache for the eight rows, and the destination is written
      // in address order.
      // A level larger than the caches is written past them, as a large memcpy does: the
      // stores then need not read each destination line first.
      bool stream = false;
#if KS_UNTILE_STREAM
      stream = TileOffsets<U>::kPieceBytes == 16 && size_t(gy) * rowBytes >= kStreamBytes && rowBytes % 16 == 0 &&
               reinterpret_cast<uintptr_t>(out) % 16 == 0;
#endif
      std::vector<const u8*> corners(gx / 8), next(gx / 8);
      auto find_corners = [&](std::vector<const u8*>& v, u32 ty) {
        for (u32 t = 0; t < gx / 8; ++t) v[t] = c.data + address(t * 8, ty);
      };
      if (gy) find_corners(next, 0);
      for (u32 ty = 0; ty < gy; ty += 8) {
        corners.swap(next);
        const bool more = ty + 8 < gy;
        if (more) find_corners(next, ty + 8);
        for (u32 dy = 0; dy < 8; dy += stream ? 1 : 2) {
          u8* dst = out + (ty + dy) * rowBytes;
          constexpr auto pieces = std::make_integer_sequence<u32, TileOffsets<U>::kPerRow>{};
          if (stream)
            copy_tile_rows<U, true>(dst, rowBytes, corners.data(), more ? next.data() : nullptr, corners.size(),
                                    tile.offset + dy * 8, pieces);
          else
            copy_tile_rows<U, false>(dst, rowBytes, corners.data(), more ? next.data() : nullptr, corners.size(),
                                     tile.offset + dy * 8, pieces);
        }
      }
#if KS_UNTILE_STREAM
      if (stream) _mm_sfence();
#endif
    } else {
      // Micro tiles lie one after another: a tile at a time reads the source in order.
      for (u32 ty = 0; ty < gy; ty += 8)
        for (u32 tx = 0; tx < gx; tx += 8) {
          const u8* corner = c.data + address(tx, ty);
          u8* dst = out + ty * rowBytes + size_t(tx) * U;
          if (std::is_same_v<Fix, Plain> && tile.contiguous) {
            using T = TileOffsets<U>;
            for (u32 dy = 0; dy < 8; ++dy)
              for (u32 piece = 0; piece < T::kPerRow; ++piece)
                std::memcpy(dst + dy * rowBytes + piece * T::kPieceBytes,
                            corner + tile.offset[dy * 8 + piece * T::kPerPiece], T::kPieceBytes);
          } else {
            for (u32 dy = 0; dy < 8; ++dy)
              for (u32 dx = 0; dx < 8; ++dx)
                copy_unit<U, Fix>(dst + dy * rowBytes + dx * U, corner + tile.offset[dy * 8 + dx]);
          }
        }
    }
    for (u32 y = 0; y < cy; ++y)
      for (u32 x = (y < gy ? gx : 0); x < cx; ++x)
        copy_unit<U, Fix>(out + y * rowBytes + size_t(x) * U, c.data + address(x, y));
    return;
  }
  for (s32 y = 0; y < c.height; y += c.stepY)
    for (s32 x = 0; x < c.width; x += c.stepX)
      copy_unit<U, Fix>(out + (size_t(y / c.stepY) * cx + x / c.stepX) * U, c.ElementAddress(x, y));
}

// One texel at a time through the level's own addresses; both steps are 1 for these formats.
template <u32 Out, typename Convert>
void convert_decode(const Ctx& c, u8* out) {
  for (s32 y = 0; y < c.height; ++y)
    for (s32 x = 0; x < c.width; ++x) Convert::apply(out + (size_t(y) * c.width + x) * Out, c.ElementAddress(x, y));
}

struct SwapRB1555 {
  static void apply(u8* dst, const u8*) {
    const u32 v = load16(dst);
    store16(dst, ((v >> 10) & 0x1F) | ((v << 10) & 0x7C00) | (v & 0x83E0));
  }
};
struct R4G4ToRGBA8 {
  static void apply(u8* d, const u8* s) {
    d[0] = expand4(s[0] >> 4);
    d[1] = expand4(s[0] & 15);
    d[2] = 0;
    d[3] = 255;
  }
};
struct R4G4ToABGR4 {
  static void apply(u8* d, const u8* s) {
    d[0] = 0;
    d[1] = s[0];
  }
};
struct R5G6B5ToRGBA8 {
  static void apply(u8* d, const u8* s) {
    const u32 v = load16(s);
    d[0] = expand5(v & 31);
    d[1] = expand6((v >> 5) & 63);
    d[2] = expand5(v >> 11);
    d[3] = 255;
  }
};
struct R5G6B5SwapRB {
  static void apply(u8* d, const u8* s) {
    const u32 v = load16(s);
    store16(d, (v & 0x7E0) | (v >> 11) | ((v << 11) & 0xFFFF));
  }
};
struct R5G5B5A1ToRGBA8 {
  static void apply(u8* d, const u8* s) {
    const u32 v = load16(s);
    d[0] = expand5(v & 31);
    d[1] = expand5((v >> 5) & 31);
    d[2] = expand5((v >> 10) & 31);
    d[3] = (v & 0x8000) ? 255 : 0;
  }
};
struct A1B5G5R5ToRGBA8 {
  static void apply(u8* d, const u8* s) {
    const u32 v = load16(s);
    d[0] = expand5((v >> 11) & 31);
    d[1] = expand5((v >> 6) & 31);
    d[2] = expand5((v >> 1) & 31);
    d[3] = (v & 1) ? 255 : 0;
  }
};
struct A1B5G5R5Rotate {
  static void apply(u8* d, const u8* s) {
    const u32 v = load16(s);
    store16(d, (v >> 1) | ((v & 1) << 15));
  }
};
struct R4G4B4A4ToRGBA8 {
  static void apply(u8* d, const u8* s) {
    d[0] = expand4(s[0] & 15);
    d[1] = expand4(s[0] >> 4);
    d[2] = expand4(s[1] & 15);
    d[3] = expand4(s[1] >> 4);
  }
};
struct R4G4B4A4Swap {
  static u8 swap(u8 b) { return static_cast<u8>((b << 4) | (b >> 4)); }
  static void apply(u8* d, const u8* s) {
    const u8 b0 = s[0], b1 = s[1];
    d[0] = swap(b1);
    d[1] = swap(b0);
  }
};

// Signed n-bit field to 16-bit signed normalized: the most negative value clamps to -1
// as the GPU reads it, then the value is scaled with rounding to the nearest.
inline s16 snorm_to_s16(u32 field, u32 bits) {
  const s32 shift = 32 - static_cast<s32>(bits);
  s32 v = static_cast<s32>(field << shift) >> shift;
  const s32 max = (1 << (bits - 1)) - 1;
  if (v < -max) v = -max;
  const s32 num = v * 32767;
  return static_cast<s16>(num >= 0 ? (num + max / 2) / max : -((-num + max / 2) / max));
}
// 10-10-10-2 signed to four 16-bit signed normalized channels (R bits 0-9, G 10-19, B 20-29,
// A 30-31), for the host's 16-bit signed four-channel format.
struct Snorm1010102ToRGBA16 {
  static void apply(u8* d, const u8* s) {
    const u32 v = load32(s);
    const s16 ch[4] = {snorm_to_s16(v & 0x3FF, 10), snorm_to_s16((v >> 10) & 0x3FF, 10),
                       snorm_to_s16((v >> 20) & 0x3FF, 10), snorm_to_s16(v >> 30, 2)};
    std::memcpy(d, ch, 8);
  }
};
// The 24-bit depth in bits 0-23 as a float in [0, 1]; the stencil byte above it is dropped.
struct D24ToFloat {
  static void apply(u8* d, const u8* s) {
    const float f = static_cast<float>(load32(s) & 0xFFFFFF) / 16777215.0f;
    std::memcpy(d, &f, 4);
  }
};
// The stencil byte (bits 24-31) in all four channels, so any channel selection reads it.
struct StencilToRGBA8 {
  static void apply(u8* d, const u8* s) { d[0] = d[1] = d[2] = d[3] = s[3]; }
};

// The loaded unit as RGBA8 for a debugging view: plain formats give their leading bytes,
// converting decoders their own conversion when it already yields RGBA8.
void bytes_to_rgba8(const u8* unit, u8* rgba, u32 n) {
  rgba[0] = rgba[1] = rgba[2] = 0;
  rgba[3] = 255;
  std::memcpy(rgba, unit, std::min<u32>(n, 4));
}
}  // namespace

void LatteTextureLoaderContext::Init(s32 sliceIndex, s32 mip, u32 physAddr, u32 physMipAddr, u32 format, u32 dim,
                                     u32 baseWidth, u32 baseHeight, u32 depth, u32 surfacePitch, u32 tileMode,
                                     u32 swizzle) {
  physAddress = physAddr;
  physMipAddress = physMipAddr;
  slice = sliceIndex;
  pitchArgument = surfacePitch ? static_cast<s32>(surfacePitch) : 1;
  levelTileMode = static_cast<s32>(tileMode);
  const u32 hw = format & 0x3F;
  bpp = LatteTiling_FormatBits[hw];
  stepX = stepY = is_bc(hw) ? 4 : 1;
  pipeSwizzle = (swizzle >> 8) & 1;
  bankSwizzle = (swizzle >> 9) & 3;
  const u32 level = std::min<u32>(static_cast<u32>(std::max(mip, 0)), LATTE_MAX_LEVEL);
  if (level > 0 && tileMode > 3) {
    LatteTiling_SurfaceInfo l1;
    LatteTiling_ComputeSurfaceLevelInfo(format, baseWidth, baseHeight, depth, dim, tileMode, 0, 1, l1, false, false);
    if (l1.tileMode > 3) {
      pipeSwizzle = (physMipAddress >> 8) & 1;
      bankSwizzle = (physMipAddress >> 9) & 3;
      physMipAddress &= ~0x700u;
    }
  }
  LatteTiling_SurfaceInfo info;
  LatteTiling_ComputeSurfaceLevelInfo(format, baseWidth, baseHeight, depth, dim, tileMode, 0, level, info, false, false);
  mipChainOffset = level ? LatteTiling_MipChainOffset(format, baseWidth, baseHeight, depth, dim, tileMode, swizzle, 0, level) : 0;
  levelTileMode = static_cast<s32>(info.tileMode);
  pitch = static_cast<s32>(info.pitch);
  levelHeight = info.height;
  levelSlices = info.depth;
  levelSize = static_cast<u32>(info.surfSize);
  levelOffset = 0;
  width = static_cast<s32>(std::max<u32>(1, baseWidth >> level));
  height = static_cast<s32>(std::max<u32>(1, baseHeight >> level));
  levelGuestAddress = level == 0 ? physAddress : physMipAddress + mipChainOffset;
  data = ks::mem::guest_base + levelGuestAddress;
  unitCountX = unitCountY = 0;
  LatteTiling_PrepareSurfaceLevel(preparedLevel, static_cast<u32>(slice), 0, static_cast<u32>(bpp), info.pitch,
                                  levelHeight, std::max<u32>(depth, 1), 1, info.tileMode, false,
                                  static_cast<u32>(pipeSwizzle), static_cast<u32>(bankSwizzle));
}

u32 LatteTextureLoaderContext::ElementOffset(s32 x, s32 y) const {
  const u32 ux = static_cast<u32>(x / stepX), uy = static_cast<u32>(y / stepY);
  const u32 b = static_cast<u32>(bpp);
  u32 offset;
  if (levelTileMode == 2 || levelTileMode == 3)
    offset = LatteTiling_MicroTiledElementAddress(ux, uy, static_cast<u32>(slice), b, static_cast<u32>(pitch),
                                                  levelHeight, static_cast<u32>(levelTileMode), false);
  else if (levelTileMode > 3)
    offset = LatteTiling_MacroTiledElementAddressPrepared(ux, uy, preparedLevel);
  else
    offset = LatteTiling_LinearElementAddress(ux, uy, static_cast<u32>(slice), 0, b, static_cast<u32>(pitch),
                                              levelHeight, levelSlices);
  return offset;
}

u32 LatteTextureLoaderContext::LinearElementOffset(s32 x, s32 y) const {
  return LatteTiling_LinearElementAddress(static_cast<u32>(x / stepX), static_cast<u32>(y / stepY),
                                                 static_cast<u32>(slice), 0, static_cast<u32>(bpp),
                                                 static_cast<u32>(pitch), levelHeight, levelSlices);
}

// Members of one decoder class: unit size, the units per row and rows, its decode and its
// RGBA8 view of a unit.
#define KS_DECODER_BODY(name, unit, countX, countY, decodeExpr, toRgba)                                            \
  u32 name::UnitSize() const { return unit; }                                                                \
  s32 name::UnitCountX(const LatteTextureLoaderContext& c) const { return countX; }                          \
  s32 name::UnitCountY(const LatteTextureLoaderContext& c) const { return countY; }                          \
  void name::DecodeSlice(const LatteTextureLoaderContext& c, u8* out) const { decodeExpr; }                  \
  void name::TexelToRGBA8(const u8* unit_, u8* rgba, s32 x, s32 y) const {                                   \
    (void)x;                                                                                                 \
    (void)y;                                                                                                 \
    toRgba;                                                                                                  \
  }

#define KS_COPY(name, unit) \
  KS_DECODER_BODY(name, unit, c.width, c.height, (copy_decode<unit, Plain>(c, out)), bytes_to_rgba8(unit_, rgba, unit))
#define KS_CONVERT(name, unit, conv)                                                 \
  KS_DECODER_BODY(name, unit, c.width, c.height, (convert_decode<unit, conv>(c, out)), \
                  (unit == 4 ? conv::apply(rgba, unit_) : bytes_to_rgba8(unit_, rgba, unit)))
#define KS_BLOCKS(name, unit) \
  KS_DECODER_BODY(name, unit, (c.width + 3) / 4, (c.height + 3) / 4, (copy_decode<unit, Plain>(c, out)), \
                  bytes_to_rgba8(unit_, rgba, 0))

KS_DECODER_BODY(TextureDecoder_NullData64, 8, c.width, c.height,
                std::memset(out, 0, size_t(c.unitCountX) * size_t(c.unitCountY) * 8), bytes_to_rgba8(unit_, rgba, 0))
KS_COPY(TextureDecoder_D24_S8, 4)
KS_COPY(TextureDecoder_R32_FLOAT, 4)
KS_COPY(TextureDecoder_R16_UNORM, 2)
KS_COPY(TextureDecoder_D32_S8_UINT_X24, 8)
KS_COPY(TextureDecoder_R32_G32_B32_A32_FLOAT, 16)
KS_COPY(TextureDecoder_R32_G32_B32_A32_UINT, 16)
KS_COPY(TextureDecoder_R16_G16_B16_A16_FLOAT, 8)
KS_COPY(TextureDecoder_R16_G16_B16_A16_UINT, 8)
KS_COPY(TextureDecoder_R16_G16_B16_A16, 8)
KS_COPY(TextureDecoder_R8_G8_B8_A8, 4)
KS_COPY(TextureDecoder_R32_G32_FLOAT, 8)
KS_COPY(TextureDecoder_R32_G32_UINT, 8)
KS_COPY(TextureDecoder_R16_G16, 4)
KS_COPY(TextureDecoder_R16_G16_FLOAT, 4)
KS_COPY(TextureDecoder_R8_G8, 2)
KS_CONVERT(TextureDecoder_R4G4_UNORM_To_RGBA8, 4, R4G4ToRGBA8)
KS_CONVERT(TextureDecoder_R4_G4_UNORM_To_ABGR4, 2, R4G4ToABGR4)
KS_COPY(TextureDecoder_R4_G4, 1)
KS_COPY(TextureDecoder_R32_UINT, 4)
KS_COPY(TextureDecoder_R16_FLOAT, 2)
KS_COPY(TextureDecoder_R16_SNORM, 2)
KS_COPY(TextureDecoder_R16_UINT, 2)
KS_COPY(TextureDecoder_R8, 1)
KS_COPY(TextureDecoder_R8_UINT, 1)
KS_CONVERT(TextureDecoder_R5G6B5_UNORM_To_RGBA8, 4, R5G6B5ToRGBA8)
KS_CONVERT(TextureDecoder_R5_G6_B5_swappedRB, 2, R5G6B5SwapRB)
KS_CONVERT(TextureDecoder_R5_G5_B5_A1_UNORM_swappedRB_To_RGBA8, 4, R5G5B5A1ToRGBA8)
KS_DECODER_BODY(TextureDecoder_R5_G5_B5_A1_UNORM_swappedRB, 2, c.width, c.height,
                (copy_decode<2, SwapRB1555>(c, out)), bytes_to_rgba8(unit_, rgba, 2))
KS_CONVERT(TextureDecoder_A1_B5_G5_R5_UNORM_vulkan_To_RGBA8, 4, A1B5G5R5ToRGBA8)
KS_CONVERT(TextureDecoder_A1_B5_G5_R5_UNORM_vulkan, 2, A1B5G5R5Rotate)
KS_COPY(TextureDecoder_R11_G11_B10_FLOAT, 4)
KS_CONVERT(TextureDecoder_R4G4B4A4_UNORM_To_RGBA8, 4, R4G4B4A4ToRGBA8)
KS_CONVERT(TextureDecoder_R4_G4_B4_A4_UNORM, 2, R4G4B4A4Swap)
KS_COPY(TextureDecoder_R10_G10_B10_A2_UNORM, 4)
KS_CONVERT(TextureDecoder_R10_G10_B10_A2_SNORM_To_RGBA16, 8, Snorm1010102ToRGBA16)
KS_BLOCKS(TextureDecoder_BC1, 8)
KS_BLOCKS(TextureDecoder_BC2, 16)
KS_BLOCKS(TextureDecoder_BC3, 16)
KS_BLOCKS(TextureDecoder_BC4, 8)
KS_BLOCKS(TextureDecoder_BC5, 16)
KS_CONVERT(TextureDecoder_R24_X8, 4, D24ToFloat)
KS_CONVERT(TextureDecoder_X24_G8_UINT, 4, StencilToRGBA8)

TextureDecoder* LatteTextureDecoder_Select(u32 format, bool isDepth, const LatteDecoderCapabilities& caps) {
  if (isDepth) {
    switch (format) {
      case 0x011:
        if (caps.packedDepthStencil) return TextureDecoder_D24_S8::getInstance();
        return TextureDecoder_NullData64::getInstance();
      case 0x811: return TextureDecoder_NullData64::getInstance();
      case 0x80E: return TextureDecoder_R32_FLOAT::getInstance();
      case 0x005: return TextureDecoder_R16_UNORM::getInstance();
      case 0x81C: return TextureDecoder_D32_S8_UINT_X24::getInstance();
      default: return nullptr;
    }
  }
  switch (format) {
    case 0x81C: return TextureDecoder_NullData64::getInstance();
    case 0x80E: return TextureDecoder_R32_FLOAT::getInstance();
    case 0x005: return TextureDecoder_R16_UNORM::getInstance();
    case 0x823: return TextureDecoder_R32_G32_B32_A32_FLOAT::getInstance();
    case 0x122: return TextureDecoder_R32_G32_B32_A32_UINT::getInstance();
    case 0x820:
    case 0xC20: return TextureDecoder_R16_G16_B16_A16_FLOAT::getInstance();
    case 0x11F: return TextureDecoder_R16_G16_B16_A16_UINT::getInstance();
    case 0x01F:
    case 0x21F: return TextureDecoder_R16_G16_B16_A16::getInstance();
    case 0x01A:
    case 0x11A:
    case 0x21A:
    case 0x31A:
    case 0x41A: return TextureDecoder_R8_G8_B8_A8::getInstance();
    case 0x81E: return TextureDecoder_R32_G32_FLOAT::getInstance();
    case 0x11D: return TextureDecoder_R32_G32_UINT::getInstance();
    case 0x00F: return TextureDecoder_R16_G16::getInstance();
    case 0x810: return TextureDecoder_R16_G16_FLOAT::getInstance();
    case 0x007:
    case 0x207: return TextureDecoder_R8_G8::getInstance();
    case 0x002:
      if (caps.formatR4G4) return TextureDecoder_R4_G4::getInstance();
      if (caps.formatR4G4B4A4) return TextureDecoder_R4_G4_UNORM_To_ABGR4::getInstance();
      return TextureDecoder_R4G4_UNORM_To_RGBA8::getInstance();
    case 0x10D: return TextureDecoder_R32_UINT::getInstance();
    case 0x806: return TextureDecoder_R16_FLOAT::getInstance();
    case 0x205: return TextureDecoder_R16_SNORM::getInstance();
    case 0x105: return TextureDecoder_R16_UINT::getInstance();
    case 0x001:
    case 0x201: return TextureDecoder_R8::getInstance();
    case 0x101: return TextureDecoder_R8_UINT::getInstance();
    case 0x008:
      if (caps.formatR5G6B5) return TextureDecoder_R5_G6_B5_swappedRB::getInstance();
      return TextureDecoder_R5G6B5_UNORM_To_RGBA8::getInstance();
    case 0x00A:
      if (caps.formatA1R5G5B5) return TextureDecoder_R5_G5_B5_A1_UNORM_swappedRB::getInstance();
      return TextureDecoder_R5_G5_B5_A1_UNORM_swappedRB_To_RGBA8::getInstance();
    case 0x00C:
      if (caps.formatA1R5G5B5) return TextureDecoder_A1_B5_G5_R5_UNORM_vulkan::getInstance();
      return TextureDecoder_A1_B5_G5_R5_UNORM_vulkan_To_RGBA8::getInstance();
    case 0x816: return TextureDecoder_R11_G11_B10_FLOAT::getInstance();
    case 0x00B:
      if (caps.formatR4G4B4A4) return TextureDecoder_R4_G4_B4_A4_UNORM::getInstance();
      return TextureDecoder_R4G4B4A4_UNORM_To_RGBA8::getInstance();
    case 0x019:
    case 0x419: return TextureDecoder_R10_G10_B10_A2_UNORM::getInstance();
    case 0x219: return TextureDecoder_R10_G10_B10_A2_SNORM_To_RGBA16::getInstance();
    case 0x031:
    case 0x431: return TextureDecoder_BC1::getInstance();
    case 0x032:
    case 0x432: return TextureDecoder_BC2::getInstance();
    case 0x033:
    case 0x433: return TextureDecoder_BC3::getInstance();
    case 0x034:
    case 0x234: return TextureDecoder_BC4::getInstance();
    case 0x035:
    case 0x235: return TextureDecoder_BC5::getInstance();
    case 0x011: return TextureDecoder_R24_X8::getInstance();
    case 0x111: return TextureDecoder_X24_G8_UINT::getInstance();
    default: return nullptr;
  }
}
