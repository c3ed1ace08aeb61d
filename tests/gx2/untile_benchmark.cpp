// Untile loop variants on a 2048 x 2048 level, beside memcpy of the same bytes: a study of
// loop shapes, not the runtime's figure (latte_texture_decoders_benchmark's Paired/BC1Untile
// rows time the runtime's own decoder against memcpy). The grouped
// and row loops compute one address per 8 x 8 micro tile (the fast path for macro tiling)
// and take the rest from the prepared pixel-index table, as the texture decoders do; each
// loop is checked once against the generic per-element addresses before it is timed. Levels
// larger than the caches are written with non-temporal stores, as a large memcpy is.
#include <benchmark/benchmark.h>

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstring>
#include <utility>
#include <vector>

#include "gx2/surface_layout.h"
#include "gx2/surface_tiling.h"

namespace {
constexpr u32 kSide = 2048;

struct Level {
  LatteTiling_SurfaceInfo info;
  std::vector<u8> tiled;
  std::vector<u8> linear;
  u32 units;  // elements per row (blocks for BC1)
  u32 rows;
  u32 bytes;  // per element
};

Level make_level(u32 format, u32 mode) {
  Level l;
  LatteTiling_ComputeSurfaceLevelInfo(format, kSide, kSide, 1, 1, mode, 0, 0, l.info, false, false);
  l.tiled.resize(l.info.surfSize);
  for (size_t i = 0; i < l.tiled.size(); ++i) l.tiled[i] = static_cast<u8>(i * 131 + (i >> 9));
  l.bytes = l.info.bpp / 8;
  l.units = format == 0x31 ? kSide / 4 : kSide;
  l.rows = l.units;
  l.linear.assign(size_t(l.units) * l.rows * l.bytes, 0);
  return l;
}

template <u32 Bytes>
void copy_unit(u8* dst, const u8* src) {
  std::memcpy(dst, src, Bytes);
}

// Inside one micro tile, runs of 16 / Bytes elements of a row lie next to each other for
// every element size up to 16 bytes (x0, x1 lead the pixel index), so each row is copied in
// 16-byte pieces; the piece offsets come from the prepared pixel-index table.
template <u32 Bytes>
struct TilePieces {
  static constexpr u32 kPerPiece = Bytes >= 16 ? 1 : 16 / Bytes;
  static constexpr u32 kPieceBytes = kPerPiece * Bytes;
  static constexpr u32 kPerRow = 8 / kPerPiece;
  u32 offsets[8 * kPerRow];
  bool contiguous = true;

  explicit TilePieces(const u32 (&elementOffsets)[64]) {
    for (u32 dy = 0; dy < 8; ++dy)
      for (u32 piece = 0; piece < kPerRow; ++piece) {
        const u32 first = dy * 8 + piece * kPerPiece;
        offsets[dy * kPerRow + piece] = elementOffsets[first];
        for (u32 i = 1; i < kPerPiece; ++i)
          contiguous &= elementOffsets[first + i] == elementOffsets[first] + i * Bytes;
      }
  }
};

template <u32 Bytes>
void copy_tile(u8* out, size_t rowBytes, const u8* tile, const u32 (&elementOffsets)[64],
               const TilePieces<Bytes>& pieces) {
  using P = TilePieces<Bytes>;
  if (pieces.contiguous) {
    for (u32 dy = 0; dy < 8; ++dy)
      for (u32 piece = 0; piece < P::kPerRow; ++piece)
        std::memcpy(out + dy * rowBytes + piece * P::kPieceBytes, tile + pieces.offsets[dy * P::kPerRow + piece],
                    P::kPieceBytes);
    return;
  }
  for (u32 dy = 0; dy < 8; ++dy)
    for (u32 dx = 0; dx < 8; ++dx) copy_unit<Bytes>(out + dy * rowBytes + dx * Bytes, tile + elementOffsets[dy * 8 + dx]);
}

// Rows dy and dy + 1 of every tile of a tile row (they share their source lines; streamed
// levels take one row per pass), in destination order, with the piece offsets in locals
// and the pieces unrolled. Levels larger than the caches are written with non-temporal
// stores, prefetching the same row of the next tile row.
constexpr size_t kStreamBytes = size_t(4) << 20;

template <u32 Bytes, bool Stream, u32... Piece>
void copy_tile_rows(u8* dst, size_t rowBytes, const u8* const* corners, const u8* const* nextCorners, size_t count,
                    const u32* rowOffsets, std::integer_sequence<u32, Piece...>) {
  using P = TilePieces<Bytes>;
  constexpr u32 kTileRowBytes = P::kPerRow * P::kPieceBytes;
  const u32 offset[] = {rowOffsets[Piece]...};
  if constexpr (Stream) {
    for (size_t t = 0; t < count; ++t, dst += kTileRowBytes) {
      const u8* corner = corners[t];
      if (nextCorners) (_mm_prefetch(reinterpret_cast<const char*>(nextCorners[t] + offset[Piece]), _MM_HINT_T0), ...);
      (_mm_stream_si128(reinterpret_cast<__m128i*>(dst + Piece * 16),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(corner + offset[Piece]))),
       ...);
    }
  } else {
    const u32 offset1[] = {rowOffsets[P::kPerRow + Piece]...};
    u8* dst1 = dst + rowBytes;
    for (size_t t = 0; t < count; ++t, dst += kTileRowBytes, dst1 += kTileRowBytes) {
      const u8* corner = corners[t];
      // Pieces lie 32 bytes apart or next to each other, so every other one finds each line.
      if (nextCorners)
        ((Piece % 2 ? void() : _mm_prefetch(reinterpret_cast<const char*>(nextCorners[t] + offset[Piece]), _MM_HINT_T0)),
         ...);
      (std::memcpy(dst + Piece * P::kPieceBytes, corner + offset[Piece], P::kPieceBytes), ...);
      (std::memcpy(dst1 + Piece * P::kPieceBytes, corner + offset1[Piece], P::kPieceBytes), ...);
    }
  }
}

template <u32 Bytes>
void untile_macro_grouped(Level& l) {
  LatteTiling_PreparedSurfaceLevel p;
  LatteTiling_PrepareSurfaceLevel(p, 0, 0, l.info.bpp, l.info.pitch, l.info.height, 1, 1, l.info.tileMode, false, 0, 0);
  u32 offsets[64];
  for (u32 i = 0; i < 64; ++i) {
    const u32 e = p.pixelIndex[i] * Bytes;
    offsets[i] = (e & 0xFF) + ((e >> 8) << 11);
  }
  const TilePieces<Bytes> pieces(offsets);
  const u8* src = l.tiled.data();
  const size_t rowBytes = size_t(l.units) * Bytes;
  // A whole macro-tile row at a time, so the source is read in address order.
  for (u32 band = 0; band < l.rows; band += p.macroTileHeight)
    for (u32 tx = 0; tx < l.units; tx += 8)
      for (u32 ty = band; ty < band + p.macroTileHeight && ty < l.rows; ty += 8)
        copy_tile<Bytes>(l.linear.data() + ty * rowBytes + size_t(tx) * Bytes, rowBytes,
                         src + LatteTiling_MacroTiledElementAddressFastPath(tx, ty, p), offsets, pieces);
}

// The same, writing the destination row by row: each 16-row band is read once into the
// cache and its rows are then filled in address order.
template <u32 Bytes, bool FullCorner = false>
void untile_macro_rows(Level& l) {
  using P = TilePieces<Bytes>;
  LatteTiling_PreparedSurfaceLevel p;
  LatteTiling_PrepareSurfaceLevel(p, 0, 0, l.info.bpp, l.info.pitch, l.info.height, 1, 1, l.info.tileMode, false, 0, 0);
  u32 offsets[64];
  for (u32 i = 0; i < 64; ++i) {
    const u32 e = p.pixelIndex[i] * Bytes;
    offsets[i] = (e & 0xFF) + ((e >> 8) << 11);
  }
  const TilePieces<Bytes> pieces(offsets);
  if (!pieces.contiguous) return untile_macro_grouped<Bytes>(l);
  std::vector<const u8*> corners(l.units / 8), next(l.units / 8);
  const u8* src = l.tiled.data();
  const size_t rowBytes = size_t(l.units) * Bytes;
  // Thick and bank-swapped levels take the full address of each tile's corner.
  auto find_corners = [&](std::vector<const u8*>& v, u32 ty) {
    for (u32 tx = 0; tx < l.units; tx += 8)
      v[tx / 8] = src + (FullCorner ? LatteTiling_MacroTiledElementAddressPrepared(tx, ty, p)
                                    : LatteTiling_MacroTiledElementAddressFastPath(tx, ty, p));
  };
  const bool stream = size_t(l.rows) * rowBytes >= kStreamBytes && rowBytes % 16 == 0 &&
                      reinterpret_cast<uintptr_t>(l.linear.data()) % 16 == 0;
  find_corners(next, 0);
  for (u32 ty = 0; ty < l.rows; ty += 8) {
    corners.swap(next);
    if (ty + 8 < l.rows) find_corners(next, ty + 8);
    const u8* const* prefetch = ty + 8 < l.rows ? next.data() : nullptr;
    for (u32 dy = 0; dy < 8; dy += stream ? 1 : 2) {
      u8* out = l.linear.data() + (ty + dy) * rowBytes;
      const u32* rowOffsets = pieces.offsets + dy * P::kPerRow;
      constexpr auto seq = std::make_integer_sequence<u32, P::kPerRow>{};
      if (stream)
        copy_tile_rows<Bytes, true>(out, rowBytes, corners.data(), prefetch, corners.size(), rowOffsets, seq);
      else
        copy_tile_rows<Bytes, false>(out, rowBytes, corners.data(), prefetch, corners.size(), rowOffsets, seq);
    }
  }
  if (stream) _mm_sfence();
}

template <u32 Bytes>
void untile_micro_grouped(Level& l) {
  u32 offsets[64];
  for (u32 i = 0; i < 64; ++i)
    offsets[i] = LatteTiling_MicroTiledElementAddress(i & 7, i >> 3, 0, l.info.bpp, l.info.pitch, l.info.height, 2,
                                                      false);
  const TilePieces<Bytes> pieces(offsets);
  const u8* src = l.tiled.data();
  const size_t rowBytes = size_t(l.units) * Bytes;
  for (u32 ty = 0; ty < l.rows; ty += 8)
    for (u32 tx = 0; tx < l.units; tx += 8)
      copy_tile<Bytes>(l.linear.data() + ty * rowBytes + size_t(tx) * Bytes, rowBytes,
                       src + LatteTiling_MicroTiledElementAddress(tx, ty, 0, l.info.bpp, l.info.pitch, l.info.height,
                                                                  2, false),
                       offsets, pieces);
}

template <u32 Bytes>
void untile_fast_per_element(Level& l) {
  LatteTiling_PreparedSurfaceLevel p;
  LatteTiling_PrepareSurfaceLevel(p, 0, 0, l.info.bpp, l.info.pitch, l.info.height, 1, 1, l.info.tileMode, false, 0, 0);
  u8* out = l.linear.data();
  for (u32 y = 0; y < l.rows; ++y)
    for (u32 x = 0; x < l.units; ++x, out += Bytes)
      copy_unit<Bytes>(out, l.tiled.data() + LatteTiling_MacroTiledElementAddressFastPath(x, y, p));
}

template <u32 Bytes>
void untile_generic(Level& l) {
  u8* out = l.linear.data();
  for (u32 y = 0; y < l.rows; ++y)
    for (u32 x = 0; x < l.units; ++x, out += Bytes) {
      const u32 a = LatteTiling_MacroTiledElementAddress(x, y, 0, 0, l.info.bpp, l.info.pitch, l.info.height, 1,
                                                         l.info.tileMode, false, 0, 0);
      copy_unit<Bytes>(out, l.tiled.data() + a);
    }
}

void report(benchmark::State& state, const Level& l) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(l.linear.size()));
}

template <u32 Format>
void BM_Memcpy(benchmark::State& state) {
  Level l = make_level(Format, 4);
  for (auto _ : state) {
    std::memcpy(l.linear.data(), l.tiled.data(), l.linear.size());
    benchmark::DoNotOptimize(l.linear.data());
    benchmark::ClobberMemory();
  }
  report(state, l);
}

// One address per element with the generic functions: what every loop must reproduce.
template <u32 Bytes>
std::vector<u8> reference_untile(const Level& l) {
  std::vector<u8> out(l.linear.size());
  for (u32 y = 0; y < l.rows; ++y)
    for (u32 x = 0; x < l.units; ++x) {
      const u32 a = l.info.tileMode <= 3 ? LatteTiling_MicroTiledElementAddress(x, y, 0, l.info.bpp, l.info.pitch,
                                                                                l.info.height, l.info.tileMode, false)
                                         : LatteTiling_MacroTiledElementAddress(x, y, 0, 0, l.info.bpp, l.info.pitch,
                                                                                l.info.height, 1, l.info.tileMode,
                                                                                false, 0, 0);
      std::memcpy(out.data() + (size_t(y) * l.units + x) * Bytes, l.tiled.data() + a, Bytes);
    }
  return out;
}

template <u32 Format, u32 Mode, u32 Bytes, void (*Untile)(Level&)>
void BM_Untile(benchmark::State& state) {
  Level l = make_level(Format, Mode);
  if (l.info.tileMode != Mode) state.SkipWithError("unexpected level tile mode");
  Untile(l);
  if (l.linear != reference_untile<Bytes>(l)) state.SkipWithError("untiled image differs from the generic result");
  for (auto _ : state) {
    Untile(l);
    benchmark::DoNotOptimize(l.linear.data());
    benchmark::ClobberMemory();
  }
  report(state, l);
}
}  // namespace

BENCHMARK(BM_Memcpy<0x1A>)->Name("Memcpy/RGBA8");
BENCHMARK(BM_Memcpy<0x31>)->Name("Memcpy/BC1");
BENCHMARK(BM_Untile<0x1A, 2, 4, untile_micro_grouped<4>>)->Name("Untile/RGBA8/mode2/grouped");
BENCHMARK(BM_Untile<0x1A, 4, 4, untile_macro_grouped<4>>)->Name("Untile/RGBA8/mode4/grouped");
BENCHMARK(BM_Untile<0x1A, 4, 4, untile_macro_rows<4>>)->Name("Untile/RGBA8/mode4/rows");
BENCHMARK(BM_Untile<0x1A, 4, 4, untile_fast_per_element<4>>)->Name("Untile/RGBA8/mode4/fast_per_element");
BENCHMARK(BM_Untile<0x1A, 4, 4, untile_generic<4>>)->Name("Untile/RGBA8/mode4/generic");
BENCHMARK(BM_Untile<0x1A, 7, 4, untile_macro_grouped<4>>)->Name("Untile/RGBA8/mode7/grouped");
BENCHMARK(BM_Untile<0x1A, 7, 4, untile_macro_rows<4>>)->Name("Untile/RGBA8/mode7/rows");
BENCHMARK(BM_Untile<0x1A, 8, 4, untile_macro_rows<4, true>>)->Name("Untile/RGBA8/mode8/rows");
BENCHMARK(BM_Untile<0x1A, 11, 4, untile_macro_rows<4, true>>)->Name("Untile/RGBA8/mode11/rows");
BENCHMARK(BM_Untile<0x1A, 7, 4, untile_fast_per_element<4>>)->Name("Untile/RGBA8/mode7/fast_per_element");
BENCHMARK(BM_Untile<0x31, 4, 8, untile_macro_grouped<8>>)->Name("Untile/BC1/mode4/grouped");
BENCHMARK(BM_Untile<0x31, 4, 8, untile_macro_rows<8>>)->Name("Untile/BC1/mode4/rows");
BENCHMARK(BM_Untile<0x31, 8, 8, untile_macro_rows<8, true>>)->Name("Untile/BC1/mode8/rows");
BENCHMARK(BM_Untile<0x31, 4, 8, untile_fast_per_element<8>>)->Name("Untile/BC1/mode4/fast_per_element");
