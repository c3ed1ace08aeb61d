#include "latte/bc_decoders.h"

namespace {
inline u32 load16(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8); }
inline u32 load32(const u8* p) { return load16(p) | (load16(p + 2) << 16); }

struct Colour {
  float r, g, b, a;
};
inline Colour expand565(u32 c) {
  return {static_cast<float>(c >> 11) / 31.0f, static_cast<float>((c >> 5) & 63) / 63.0f,
          static_cast<float>(c & 31) / 31.0f, 1.0f};
}

// The colour block of 8 bytes; the three-colour form ends in transparent black.
void decode_colours(const u8* block, bool fourColour, float (&rgba)[16][4]) {
  const u32 c0 = load16(block), c1 = load16(block + 2);
  const u32 indices = load32(block + 4);
  Colour p[4];
  p[0] = expand565(c0);
  p[1] = expand565(c1);
  if (fourColour) {
    p[2] = {(p[0].r + p[0].r + p[1].r) / 3.0f, (p[0].g + p[0].g + p[1].g) / 3.0f,
            (p[0].b + p[0].b + p[1].b) / 3.0f, 1.0f};
    p[3] = {(p[0].r + p[1].r + p[1].r) / 3.0f, (p[0].g + p[1].g + p[1].g) / 3.0f,
            (p[0].b + p[1].b + p[1].b) / 3.0f, 1.0f};
  } else {
    p[2] = {(p[0].r + p[1].r) * 0.5f, (p[0].g + p[1].g) * 0.5f, (p[0].b + p[1].b) * 0.5f, 1.0f};
    p[3] = {0.0f, 0.0f, 0.0f, 0.0f};
  }
  for (u32 i = 0; i < 16; ++i) {
    const Colour& c = p[(indices >> (2 * i)) & 3];
    rgba[i][0] = c.r;
    rgba[i][1] = c.g;
    rgba[i][2] = c.b;
    rgba[i][3] = c.a;
  }
}

// The value block of 8 bytes: two end points and 16 three-bit indices; written to every
// stride-th float of out starting at out.
void decode_values(const u8* block, float* out, u32 stride) {
  float p[8];
  const u32 e0 = block[0], e1 = block[1];
  p[0] = static_cast<float>(e0) / 255.0f;
  p[1] = static_cast<float>(e1) / 255.0f;
  if (e0 > e1) {
    for (u32 k = 1; k <= 6; ++k) p[k + 1] = (static_cast<float>(7 - k) * p[0] + static_cast<float>(k) * p[1]) / 7.0f;
  } else {
    for (u32 k = 1; k <= 4; ++k) p[k + 1] = (static_cast<float>(5 - k) * p[0] + static_cast<float>(k) * p[1]) / 5.0f;
    p[6] = 0.0f;
    p[7] = 1.0f;
  }
  u64 indices = 0;
  for (u32 i = 0; i < 6; ++i) indices |= u64(block[2 + i]) << (8 * i);
  for (u32 i = 0; i < 16; ++i) out[i * stride] = p[(indices >> (3 * i)) & 7];
}
}  // namespace

void BC1_DecodeBlock(const u8* block, float (&rgba)[16][4]) {
  decode_colours(block, load16(block) > load16(block + 2), rgba);
}

void BC2_DecodeBlock(const u8* block, float (&rgba)[16][4]) {
  decode_colours(block + 8, true, rgba);
  for (u32 k = 0; k < 8; ++k) {
    rgba[2 * k][3] = static_cast<float>((block[k] & 15) * 17) / 255.0f;
    rgba[2 * k + 1][3] = static_cast<float>((block[k] >> 4) * 17) / 255.0f;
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
