#include "latte/bc_decoders.h"

#include <cstring>

namespace {
inline u32 load16(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8); }
inline u32 load32(const u8* p) { return load16(p) | (load16(p + 2) << 16); }

// Four lanes R, G, B, A; the compiler keeps each palette entry in one vector register.
typedef float Lanes __attribute__((vector_size(16)));

// Every channel value the palette arithmetic can give, computed once with the same float
// operations the lanes would do: v / max for an end point, (x + x + y) / 3 and
// (x + y + y) / 3 for the four-colour form's inner entries (the two sums round apart, so
// each has its table). Looked up, the palette costs no division per block.
struct PaletteTables {
  float end5[32], end6[64];
  float third5[32][32], third6[64][64];  // [x][y] = (x + x + y) / 3 of the expanded values
  float other5[32][32], other6[64][64];  // [x][y] = (x + y + y) / 3 of the expanded values
  constexpr PaletteTables() : end5{}, end6{}, third5{}, third6{}, other5{}, other6{} {
    for (u32 i = 0; i < 32; ++i) end5[i] = static_cast<float>(i) / 31.0f;
    for (u32 i = 0; i < 64; ++i) end6[i] = static_cast<float>(i) / 63.0f;
    for (u32 x = 0; x < 32; ++x)
      for (u32 y = 0; y < 32; ++y) {
        third5[x][y] = (end5[x] + end5[x] + end5[y]) / 3.0f;
        other5[x][y] = (end5[x] + end5[y] + end5[y]) / 3.0f;
      }
    for (u32 x = 0; x < 64; ++x)
      for (u32 y = 0; y < 64; ++y) {
        third6[x][y] = (end6[x] + end6[x] + end6[y]) / 3.0f;
        other6[x][y] = (end6[x] + end6[y] + end6[y]) / 3.0f;
      }
  }
};
constexpr PaletteTables kPalette;

// The colour block of 8 bytes; the three-colour form ends in transparent black.
void decode_colours(const u8* block, bool fourColour, float (&rgba)[16][4]) {
  const u32 c0 = load16(block), c1 = load16(block + 2);
  const u32 indices = load32(block + 4);
  const PaletteTables& t = kPalette;
  const u32 r0 = c0 >> 11, g0 = (c0 >> 5) & 63, b0 = c0 & 31;
  const u32 r1 = c1 >> 11, g1 = (c1 >> 5) & 63, b1 = c1 & 31;
  Lanes p[4];
  p[0] = Lanes{t.end5[r0], t.end6[g0], t.end5[b0], 1.0f};
  p[1] = Lanes{t.end5[r1], t.end6[g1], t.end5[b1], 1.0f};
  if (fourColour) {
    p[2] = Lanes{t.third5[r0][r1], t.third6[g0][g1], t.third5[b0][b1], 1.0f};
    p[3] = Lanes{t.other5[r0][r1], t.other6[g0][g1], t.other5[b0][b1], 1.0f};
  } else {
    const Lanes half = {0.5f, 0.5f, 0.5f, 0.5f};
    p[2] = (p[0] + p[1]) * half;
    p[2][3] = 1.0f;
    p[3] = Lanes{0.0f, 0.0f, 0.0f, 0.0f};
  }
  // Each index times the 16 bytes of an entry, unrolled so every shift is a constant.
  const u64 offsets = u64(indices) << 4;
  const char* entries = reinterpret_cast<const char*>(p);
#pragma GCC unroll 16
  for (u32 i = 0; i < 16; ++i) std::memcpy(rgba[i], entries + ((offsets >> (2 * i)) & 0x30), 16);
}

// End points of a value block, v / 255 as the division gives it.
struct EndPointTable {
  float v[256];
  constexpr EndPointTable() : v{} {
    for (u32 i = 0; i < 256; ++i) v[i] = static_cast<float>(i) / 255.0f;
  }
};
constexpr EndPointTable kEndPoints;

// The value block of 8 bytes: two end points and 16 three-bit indices; written to every
// stride-th float of out starting at out. The inner entries are computed four at a time, each
// lane with the operations of one entry: ((n - k) x p0 + k x p1) / n.
void decode_values(const u8* block, float* out, u32 stride) {
  float p[8];
  const u32 e0 = block[0], e1 = block[1];
  p[0] = kEndPoints.v[e0];
  p[1] = kEndPoints.v[e1];
  const Lanes p0 = {p[0], p[0], p[0], p[0]}, p1 = {p[1], p[1], p[1], p[1]};
  if (e0 > e1) {
    const Lanes seven = {7.0f, 7.0f, 7.0f, 7.0f};
    const Lanes lo = (Lanes{6.0f, 5.0f, 4.0f, 3.0f} * p0 + Lanes{1.0f, 2.0f, 3.0f, 4.0f} * p1) / seven;
    const Lanes hi = (Lanes{2.0f, 1.0f, 0.0f, 0.0f} * p0 + Lanes{5.0f, 6.0f, 0.0f, 0.0f} * p1) / seven;
    std::memcpy(p + 2, &lo, 16);
    std::memcpy(p + 6, &hi, 8);
  } else {
    const Lanes five = {5.0f, 5.0f, 5.0f, 5.0f};
    const Lanes lo = (Lanes{4.0f, 3.0f, 2.0f, 1.0f} * p0 + Lanes{1.0f, 2.0f, 3.0f, 4.0f} * p1) / five;
    std::memcpy(p + 2, &lo, 16);
    p[6] = 0.0f;
    p[7] = 1.0f;
  }
  u64 indices = 0;
  for (u32 i = 0; i < 6; ++i) indices |= u64(block[2 + i]) << (8 * i);
#pragma GCC unroll 16
  for (u32 i = 0; i < 16; ++i) out[i * stride] = p[(indices >> (3 * i)) & 7];
}

// Alpha of a BC2 nibble, n x 17 / 255, exactly as the division gives it.
constexpr float nibble_alpha(u32 n) { return static_cast<float>(n * 17) / 255.0f; }
constexpr float kNibbleAlpha[16] = {
    nibble_alpha(0),  nibble_alpha(1),  nibble_alpha(2),  nibble_alpha(3),  nibble_alpha(4),  nibble_alpha(5),
    nibble_alpha(6),  nibble_alpha(7),  nibble_alpha(8),  nibble_alpha(9),  nibble_alpha(10), nibble_alpha(11),
    nibble_alpha(12), nibble_alpha(13), nibble_alpha(14), nibble_alpha(15)};
}  // namespace

void BC1_DecodeBlock(const u8* block, float (&rgba)[16][4]) {
  decode_colours(block, load16(block) > load16(block + 2), rgba);
}

void BC2_DecodeBlock(const u8* block, float (&rgba)[16][4]) {
  decode_colours(block + 8, true, rgba);
#pragma GCC unroll 8
  for (u32 k = 0; k < 8; ++k) {
    rgba[2 * k][3] = kNibbleAlpha[block[k] & 15];
    rgba[2 * k + 1][3] = kNibbleAlpha[block[k] >> 4];
  }
}

void BC3_DecodeBlock(const u8* block, float (&rgba)[16][4]) {
  decode_colours(block + 8, true, rgba);
  decode_values(block, &rgba[0][3], 4);
}

void BC4_DecodeBlock(const u8* block, float (&r)[16]) { decode_values(block, r, 1); }

void BC5_DecodeBlock(const u8* block, float (&rg)[16][2]) {
  decode_values(block, &rg[0][0], 2);
  decode_values(block + 8, &rg[0][1], 2);
}
