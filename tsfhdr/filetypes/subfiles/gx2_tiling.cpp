/*
 * Computes how a GX2 surface is laid out in memory and moves pixel data between row order and the
 * tiled order. Layout queries go to the LatteTiling library with this code's own element table and
 * rules, and come back as a SurfaceLayout. Callers take tile mode, pitch and bits per element from
 * that layout and pass them to convertLayout, which works in both directions. Common colour levels
 * go through a quick path by micro tiles, the rest through a loop that computes one address per
 * element. Tile modes 0 and 16 both mean linear here: layouts report 16, addressing uses 0.
 */
#include "filetypes/subfiles/gx2_tiling.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "gx2/surface_layout.h"
#include "gx2/surface_tiling.h"

namespace {
using Desc = LatteTiling_ElementDesc;

// The randomizer's element table: unlike the GPU library's it also lays out the packed,
// expanded and 4:2:2 formats and the two extra BC5-like formats.
constexpr auto make_elements() {
  // 64 entries, one for each value of the low six format bits.
  struct Table {
    Desc e[64];
  } t{};
  // Formats that no call below covers keep an element size of 0 bits.
  for (auto& d : t.e) d = {0, 1, 1, LATTE_ELEM_PLAIN};
  auto set = [&](uint32_t first, uint32_t last, Desc d) {
    for (uint32_t f = first; f <= last; ++f) t.e[f] = d;
  };
  set(0x01, 0x03, {8, 1, 1, LATTE_ELEM_PLAIN});
  set(0x05, 0x0C, {16, 1, 1, LATTE_ELEM_PLAIN});
  set(0x0D, 0x1B, {32, 1, 1, LATTE_ELEM_PLAIN});
  set(0x1C, 0x20, {64, 1, 1, LATTE_ELEM_PLAIN});
  set(0x22, 0x23, {128, 1, 1, LATTE_ELEM_PLAIN});
  set(0x25, 0x25, {1, 8, 1, LATTE_ELEM_PACKED});
  set(0x26, 0x26, {1, 8, 1, LATTE_ELEM_PACKED_REVERSED});
  set(0x27, 0x27, {16, 1, 1, LATTE_ELEM_GBGR});
  set(0x28, 0x28, {16, 1, 1, LATTE_ELEM_BGRG});
  set(0x29, 0x2B, {32, 1, 1, LATTE_ELEM_PLAIN});
  set(0x2C, 0x2C, {24, 3, 1, LATTE_ELEM_EXPANDED});
  set(0x2D, 0x2E, {48, 3, 1, LATTE_ELEM_EXPANDED});
  set(0x2F, 0x30, {96, 3, 1, LATTE_ELEM_EXPANDED});
  set(0x31, 0x31, {64, 4, 4, LATTE_ELEM_BC1});
  set(0x32, 0x32, {128, 4, 4, LATTE_ELEM_BC2});
  set(0x33, 0x33, {128, 4, 4, LATTE_ELEM_BC3});
  set(0x34, 0x34, {64, 4, 4, LATTE_ELEM_BC4});
  set(0x35, 0x37, {64, 4, 4, LATTE_ELEM_BC5});
  set(0x3E, 0x3E, {64, 1, 1, LATTE_ELEM_PLAIN});
  return t;
}
// Needs static storage, since kRules keeps a pointer to the array inside.
constexpr auto kElements = make_elements();

// Linear level 0 is not rounded to the alignments, and the bank-swap lower bound uses the
// 256-byte bank-swap size of the console's configuration.
constexpr LatteTiling_LayoutRules kRules{kElements.e, true, 256};

constexpr uint32_t kLinearSpecial = 16;

// Mode 17 is given a thickness of 8 here; the other modes take the library's value.
uint32_t conversion_thickness(uint32_t tileMode) { return tileMode == 17 ? 8 : LatteTiling_Thickness(tileMode); }

GX2Tiling::SurfaceLayout from_info(const LatteTiling_SurfaceInfo& i) {
  GX2Tiling::SurfaceLayout l;
  l.pitch = i.pitch;
  l.height = i.height;
  l.depth = i.depth;
  l.surfaceSize = i.surfSize;
  l.tileMode = i.tileMode;
  l.baseAlignment = i.baseAlign;
  l.pitchAlignment = i.pitchAlign;
  l.heightAlignment = i.heightAlign;
  l.depthAlignment = i.depthAlign;
  l.bitsPerElement = i.bpp;
  l.pixelPitch = i.pixelPitch;
  l.pixelHeight = i.pixelHeight;
  l.pixelBits = i.pixelBits;
  l.sliceSize = i.sliceSize;
  l.pitchTileMax = i.pitchTileMax;
  l.heightTileMax = i.heightTileMax;
  l.sliceTileMax = i.sliceTileMax;
  return l;
}

// Answer for arguments that cannot be laid out. Only the tile mode is set, the rest keeps its
// defaults.
GX2Tiling::SurfaceLayout empty_layout() {
  GX2Tiling::SurfaceLayout l;
  l.tileMode = kLinearSpecial;
  return l;
}
}  // namespace

namespace GX2Tiling {
const std::set<uint32_t> blockCompressedFormats = {0x31, 0x431, 0x32, 0x432, 0x33,
                                                   0x433, 0x34, 0x234, 0x35, 0x235};

// The mask drops the variant bits above the low six, so 0x431 and 0x31 share one entry.
uint32_t bitsPerPixel(uint32_t format) { return LatteTiling_FormatBits[format & 0x3F]; }

SurfaceLayout surfaceLayout(uint32_t format, uint32_t width, uint32_t height, uint32_t depth, uint32_t dimension,
                            uint32_t tileMode, uint32_t aaMode, uint32_t level) {
  // Three bits are accepted for the dimension and two for aaMode, which stands for 1, 2, 4 or 8
  // samples.
  if (dimension > 7 || aaMode > 3) return empty_layout();
  LatteTiling_SurfaceInfo info;
  // This mode has its own calculation and does not go through kRules.
  if (tileMode == kLinearSpecial) {
    LatteTiling_LinearSpecialLevelInfo(format, width, height, depth, dimension, aaMode, level, true, info);
    SurfaceLayout l = from_info(info);
    l.tileMode = kLinearSpecial;
    return l;
  }
  LatteTiling_SurfaceInfoInput in;
  if (!LatteTiling_BuildLevelInput(format, width, height, depth, dimension, tileMode, aaMode, level, false, false,
                                   in))
    return empty_layout();
  if (LatteTiling_ComputeSurfaceInfo(in, info, kRules) != 0) return empty_layout();
  SurfaceLayout l = from_info(info);
  // Undone at the start of convertLayout, which turns 16 back into 0.
  if (l.tileMode == 0) l.tileMode = kLinearSpecial;
  return l;
}

uint32_t defaultTileMode(uint32_t dimension, uint32_t width, uint32_t height, uint32_t depth, uint32_t format,
                         uint32_t aaMode, uint32_t use) {
  // Dimension 0 with one sample and no depth use stays linear.
  if (dimension == 0 && aaMode == 0 && !(use & 0x4)) return 1;
  const uint32_t candidate = dimension == 2 && !(use & 0x2) ? 7 : 4;
  const SurfaceLayout l = surfaceLayout(format, width, height, depth, dimension, candidate, aaMode, 0);
  // The candidate's own layout supplies the alignments. A surface smaller in both directions falls
  // back to a micro-tiled mode: if they were 32 by 16, a 16 by 8 surface would get mode 2, while
  // 16 by 16 would keep mode 4.
  if (width < l.pitchAlignment && height < l.heightAlignment) return candidate == 7 ? 3 : 2;
  return candidate;
}

std::string convertLayout(uint32_t width, uint32_t height, uint32_t depth, uint32_t format, uint32_t aaMode,
                          uint32_t use, uint32_t tileMode, uint32_t swizzle, uint32_t pitch, uint32_t bitsPerElement,
                          uint32_t slice, uint32_t sample, const std::string& data, bool toTiled) {
  // Same size as the input and zero-filled, so bytes that no element reaches stay 0 in either
  // direction.
  std::string result(data.size(), '\0');
  const uint64_t e = bitsPerElement / 8;
  // Elements of less than a byte cannot be copied one by one; the result is then all zeros.
  if (e == 0 || aaMode > 3) return result;
  const bool bc = blockCompressedFormats.count(format) != 0;
  // Addresses count elements, not pixels: a 10 by 10 block-compressed level is a grid of 3 by 3.
  // The sum is made in 64 bits so that adding 3 cannot wrap.
  const uint32_t gridW = bc ? static_cast<uint32_t>((uint64_t(width) + 3) / 4) : width;
  const uint32_t gridH = bc ? static_cast<uint32_t>((uint64_t(height) + 3) / 4) : height;
  // Bit 8 selects the pipe and bits 9 and 10 the bank: 0xD0200 gives pipe 0 and bank 1.
  const uint32_t pipeSwizzle = (swizzle >> 8) & 1;
  const uint32_t bankSwizzle = (swizzle >> 9) & 3;
  if (tileMode == kLinearSpecial) tileMode = 0;
  const uint32_t samples = 1u << aaMode;
  const bool isDepth = (use & 0x4) != 0;
  const uint32_t thickness = conversion_thickness(tileMode);
  const uint64_t size = data.size();
  const char* src = data.data();
  char* dst = result.data();
  // Single-sample colour levels of the non-bank-swapped macro modes take the prepared form of
  // the same addressing, which computes each address in a few steps; its 32-bit addresses
  // hold for any level whose slices fit 4 GiB.
  const bool fast = tileMode >= 4 && tileMode <= 13 && !LatteTiling_IsBankSwapped(tileMode) && samples == 1 &&
                    !isDepth && size <= 0xFFFFFFFFull &&
                    uint64_t(pitch) * gridH * thickness * e * (uint64_t(slice) / thickness + 1) <= 0xFFFFFFFFull;
  if (fast) {
    LatteTiling_PreparedSurfaceLevel prepared;
    LatteTiling_PrepareSurfaceLevel(prepared, slice, sample, bitsPerElement, pitch, gridH, depth, 1, tileMode, false,
                                    pipeSwizzle, bankSwizzle);
    // Byte offset of each of the 64 elements within a micro tile, for the layer that slice falls
    // into.
    uint32_t inTile[64];
    for (uint32_t i = 0; i < 64; ++i)
      inTile[i] = (uint32_t(prepared.pixelIndex[((slice & 7) << 6) | i]) * bitsPerElement) >> 3;
    // Elements whose tiled bytes follow each other in every row, within one 256-byte run.
    uint32_t runLength = 8;
    auto neighbours = [&](uint32_t r) {
      // A run must not cross a 256-byte boundary, because the address bits above it are moved up
      // by three and the bytes would no longer be adjacent.
      for (uint32_t i = 0; i < 64; i += r)
        for (uint32_t k = 1; k < r; ++k)
          if (inTile[i + k] != inTile[i] + k * e || (inTile[i] & 0xFF) + r * e > 256) return false;
      return true;
    };
    while (runLength > 1 && !neighbours(runLength)) runLength /= 2;
    // Micro tile by micro tile, so the tiled side is touched in runs of neighbouring bytes.
    auto convert = [&](auto elementBytes) {
      // With the size known at compile time each memcpy has a fixed length, which is why the
      // switch below passes it as a type.
      constexpr uint64_t n = decltype(elementBytes)::value;
      for (uint32_t ty = 0; ty < gridH; ty += 8) {
        if (uint64_t(ty) * gridW * n >= size) break;
        const uint32_t yEnd = std::min<uint32_t>(gridH, ty + 8);
        for (uint32_t tx = 0; tx < gridW; tx += 8) {
          const uint32_t xEnd = std::min<uint32_t>(gridW, tx + 8);
          // Inside one micro tile pipe and bank stay fixed and the byte offset grows by the
          // element's pixel index, so one address gives the other 63.
          const uint32_t first = LatteTiling_MacroTiledElementAddressFastPath(tx, ty, prepared);
          // Bits 8 to 10 of an address hold pipe and bank.
          const uint32_t bankPipe = first & 0x700;
          // Taking those three bits out closes the gap, so offsets can be added with normal
          // carries. With inTile[0] at 0, first = 0xB40 gives bankPipe 0x300 and total 0x140; an
          // offset of 0xC0 makes 0x200, which spreads out again to 0x1000 | 0x300 = 0x1300.
          const uint32_t total = ((first & 0xFF) | ((first >> 3) & ~0xFFu)) - inTile[0];
          for (uint32_t y = ty; y < yEnd; ++y) {
            const uint64_t rowStart = uint64_t(y) * gridW * n;
            if (rowStart >= size) break;
            // Ends the row at the grid's edge or at the last element that the data still hold,
            // whichever comes first. From here on this width hides the parameter.
            const uint32_t width = static_cast<uint32_t>(std::min<uint64_t>(xEnd, (size - rowStart) / n));
            const uint32_t* offsets = &inTile[(y & 7) * 8];
            if (width == tx + 8 && (total | 0xFF) + 8 * 8 * n <= size) {
              // A whole row of the micro tile: runs of elements that stay neighbours.
              for (uint32_t x = 0; x < 8; x += runLength) {
                const uint32_t t = total + offsets[x];
                const uint64_t tiled = bankPipe | (t & 0xFF) | ((t & ~0xFFu) << 3);
                // Tiled positions beyond the buffer are skipped, not treated as the end, since a
                // later run may lie lower.
                if (tiled + runLength * n > size) continue;
                if (toTiled) std::memcpy(dst + tiled, src + rowStart + uint64_t(tx + x) * n, runLength * n);
                else std::memcpy(dst + rowStart + uint64_t(tx + x) * n, src + tiled, runLength * n);
              }
              continue;
            }
            // Rows cut short by the edge, and tiles near the end of the data, go element by
            // element.
            for (uint32_t x = tx; x < width; ++x) {
              const uint32_t t = total + offsets[x & 7];
              const uint64_t tiled = bankPipe | (t & 0xFF) | ((t & ~0xFFu) << 3);
              if (tiled + n > size) continue;
              if (toTiled) std::memcpy(dst + tiled, src + rowStart + uint64_t(x) * n, n);
              else std::memcpy(dst + rowStart + uint64_t(x) * n, src + tiled, n);
            }
          }
        }
      }
    };
    switch (e) {
      case 1: convert(std::integral_constant<uint64_t, 1>{}); return result;
      case 2: convert(std::integral_constant<uint64_t, 2>{}); return result;
      case 4: convert(std::integral_constant<uint64_t, 4>{}); return result;
      case 8: convert(std::integral_constant<uint64_t, 8>{}); return result;
      case 16: convert(std::integral_constant<uint64_t, 16>{}); return result;
      // Other sizes, such as 12 bytes for the 96-bit formats, go on to the general loop.
      default: break;
    }
  }
  for (uint32_t y = 0; y < gridH; ++y) {
    // Row-order positions only grow: once a row starts past the data, every later one does.
    if (uint64_t(y) * gridW * e >= size) break;
    for (uint32_t x = 0; x < gridW; ++x) {
      const uint64_t rowPos = (uint64_t(y) * gridW + x) * e;
      // Row positions only grow with x, so the rest of the row is outside as well.
      if (rowPos + e > size) break;
      uint64_t tiled;
      // Modes 0 and 1 are linear, 2 and 3 micro-tiled, all higher ones macro-tiled.
      if (tileMode <= 1)
        tiled = LatteTiling_LinearElementAddress64(x, y, slice, sample, bitsPerElement, pitch, gridH, depth);
      else if (tileMode <= 3)
        tiled = LatteTiling_MicroTiledElementAddress64(x, y, slice, bitsPerElement, pitch, gridH, tileMode, isDepth);
      else
        tiled = LatteTiling_MacroTiledElementAddress64(x, y, slice, sample, bitsPerElement, pitch, gridH, samples,
                                                       tileMode, isDepth, pipeSwizzle, bankSwizzle, thickness, 256);
      // The second comparison catches a 64-bit sum that wrapped around and would look small
      // enough.
      if (tiled + e > size || tiled + e < tiled) continue;
      if (toTiled) std::memcpy(dst + tiled, src + rowPos, e);
      else std::memcpy(dst + rowPos, src + tiled, e);
    }
  }
  return result;
}
}  // namespace GX2Tiling
