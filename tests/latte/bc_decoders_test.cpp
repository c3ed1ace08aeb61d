// The BC block decoders against libsquish's decompressor on generated blocks, with both
// colour-block forms (c0 > c1 and c0 <= c1) and both value-block forms (e0 > e1, e0 <= e1).
#include "latte/bc_decoders.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {
// libsquish works in 8-bit integers (end points expanded, then interpolated with
// truncation); the float decoders must agree within one 8-bit step.
void expect_close(float value, u8 reference, const char* what, int i) {
  ASSERT_LE(std::abs(std::lround(value * 255.0f) - long(reference)), 1) << what << " texel " << i << ": " << value;
}

std::vector<std::vector<u8>> blocks(u32 size, u32 count) {
  std::vector<std::vector<u8>> out;
  u32 x = 0x12345678;
  for (u32 i = 0; i < count; ++i) {
    std::vector<u8> b(size);
    for (u8& v : b) {
      x = x * 1664525u + 1013904223u;
      v = static_cast<u8>(x >> 24);
    }
    out.push_back(b);
  }
  return out;
}

// Orders the end points of the colour block at `at` so that c0 > c1 (four colours) or not.
void order_colours(std::vector<u8>& b, size_t at, bool fourColour) {
  u16 c0, c1;
  std::memcpy(&c0, &b[at], 2);
  std::memcpy(&c1, &b[at + 2], 2);
  if ((c0 > c1) != fourColour) std::swap(c0, c1);
  if (!fourColour && c0 > c1) c1 = c0;
  std::memcpy(&b[at], &c0, 2);
  std::memcpy(&b[at + 2], &c1, 2);
}
void order_values(std::vector<u8>& b, size_t at, bool eightValues) {
  if ((b[at] > b[at + 1]) != eightValues) std::swap(b[at], b[at + 1]);
}

std::vector<u8> squish_rgba(const std::vector<u8>& block, int flags) {
  std::vector<u8> rgba(64);
  squish::Decompress(rgba.data(), block.data(), flags);
  return rgba;
}

TEST(BcDecoders, Bc1MatchesLibsquishInBothForms) {
  u32 n = 0;
  for (auto b : blocks(8, 400)) {
    const bool four = (n++ & 1) != 0;
    order_colours(b, 0, four);
    float out[16][4];
    BC1_DecodeBlock(b.data(), out);
    const std::vector<u8> ref = squish_rgba(b, squish::kDxt1);
    for (int i = 0; i < 16; ++i)
      for (int c = 0; c < 4; ++c) expect_close(out[i][c], ref[i * 4 + c], "BC1", i);
  }
}

// The palette as plain float arithmetic (each end point's channel over its maximum, the inner
// entries (2x + y) / 3 or (x + y) / 2): the decoder's looked-up palette must give the same
// bits for every pair of channel values in both forms.
void reference_palette(u32 c0, u32 c1, bool fourColour, float (&p)[4][4]) {
  auto expand = [](u32 c, float (&out)[4]) {
    out[0] = static_cast<float>(c >> 11) / 31.0f;
    out[1] = static_cast<float>((c >> 5) & 63) / 63.0f;
    out[2] = static_cast<float>(c & 31) / 31.0f;
    out[3] = 1.0f;
  };
  expand(c0, p[0]);
  expand(c1, p[1]);
  for (int k = 0; k < 3; ++k) {
    if (fourColour) {
      p[2][k] = (p[0][k] + p[0][k] + p[1][k]) / 3.0f;
      p[3][k] = (p[0][k] + p[1][k] + p[1][k]) / 3.0f;
    } else {
      p[2][k] = (p[0][k] + p[1][k]) * 0.5f;
      p[3][k] = 0.0f;
    }
  }
  p[2][3] = 1.0f;
  p[3][3] = fourColour ? 1.0f : 0.0f;
}

TEST(BcDecoders, Bc1PaletteIsBitExactForEveryChannelPair) {
  // Indices 0, 1, 2, 3 in the first four texels; c1 takes every green value with red and
  // blue equal to its low five bits, so with every c0 each channel meets every partner.
  u8 block[8] = {0, 0, 0, 0, 0xE4, 0xE4, 0xE4, 0xE4};
  int failures = 0;
  for (u32 c0 = 0; c0 < 65536 && failures < 10; ++c0)
    for (u32 g = 0; g < 64; ++g) {
      const u32 c1 = (g & 31) << 11 | g << 5 | (g & 31);
      std::memcpy(block, &c0, 2);
      std::memcpy(block + 2, &c1, 2);
      float out[16][4], want[4][4];
      BC1_DecodeBlock(block, out);
      reference_palette(c0, c1, c0 > c1, want);
      if (std::memcmp(out, want, sizeof want) != 0) {
        ++failures;
        ADD_FAILURE() << "c0 " << c0 << " c1 " << c1;
      }
    }
}

TEST(BcDecoders, Bc1EqualEndPointsGiveTransparentBlackForIndexThree) {
  const u8 block[8] = {0x34, 0x12, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF};
  float out[16][4];
  BC1_DecodeBlock(block, out);
  for (const auto& t : out)
    for (float v : t) EXPECT_EQ(v, 0.0f);
}

TEST(BcDecoders, Bc2AndBc3MatchLibsquish) {
  u32 n = 0;
  for (auto b : blocks(16, 400)) {
    const bool eight = (n++ & 1) != 0;
    // libsquish reads DXT3 and DXT5 colours always in the four-colour form, as the GPU does.
    std::vector<u8> b2 = b, b3 = b;
    order_values(b3, 0, eight);
    float out2[16][4], out3[16][4];
    BC2_DecodeBlock(b2.data(), out2);
    BC3_DecodeBlock(b3.data(), out3);
    const std::vector<u8> ref2 = squish_rgba(b2, squish::kDxt3);
    const std::vector<u8> ref3 = squish_rgba(b3, squish::kDxt5);
    for (int i = 0; i < 16; ++i)
      for (int c = 0; c < 4; ++c) {
        expect_close(out2[i][c], ref2[i * 4 + c], "BC2", i);
        expect_close(out3[i][c], ref3[i * 4 + c], "BC3", i);
      }
  }
}

TEST(BcDecoders, Bc2AlphaNibblesAreExact) {
  u8 block[16] = {};
  block[0] = 0xF0;  // texel 0 alpha 0, texel 1 alpha 15
  float out[16][4];
  BC2_DecodeBlock(block, out);
  EXPECT_EQ(out[0][3], 0.0f);
  EXPECT_EQ(out[1][3], 1.0f);
}

// This libsquish decodes BC4 and BC5 only through the alpha block of DXT5, which has the
// same layout: each value block is decoded as the alpha of a DXT5 block.
std::vector<u8> squish_values(const u8* valueBlock) {
  std::vector<u8> dxt5(16, 0);
  std::memcpy(dxt5.data(), valueBlock, 8);
  const std::vector<u8> rgba = squish_rgba(dxt5, squish::kDxt5);
  std::vector<u8> alpha(16);
  for (int i = 0; i < 16; ++i) alpha[i] = rgba[i * 4 + 3];
  return alpha;
}

TEST(BcDecoders, Bc4AndBc5MatchLibsquish) {
  u32 n = 0;
  for (auto b : blocks(16, 400)) {
    const bool eight = (n++ & 1) != 0;
    order_values(b, 0, eight);
    order_values(b, 8, !eight);
    float r[16], rg[16][2];
    BC4_DecodeBlock(b.data(), r);
    BC5_DecodeBlock(b.data(), rg);
    const std::vector<u8> red = squish_values(b.data()), green = squish_values(b.data() + 8);
    for (int i = 0; i < 16; ++i) {
      expect_close(r[i], red[i], "BC4", i);
      expect_close(rg[i][0], red[i], "BC5 red", i);
      expect_close(rg[i][1], green[i], "BC5 green", i);
    }
  }
}

// The value block's eight entries as plain float arithmetic: the decoder must give the same
// bits for every pair of end points, in both forms.
void reference_values(u32 e0, u32 e1, float (&p)[8]) {
  p[0] = static_cast<float>(e0) / 255.0f;
  p[1] = static_cast<float>(e1) / 255.0f;
  if (e0 > e1) {
    for (u32 k = 1; k <= 6; ++k) p[k + 1] = (static_cast<float>(7 - k) * p[0] + static_cast<float>(k) * p[1]) / 7.0f;
  } else {
    for (u32 k = 1; k <= 4; ++k) p[k + 1] = (static_cast<float>(5 - k) * p[0] + static_cast<float>(k) * p[1]) / 5.0f;
    p[6] = 0.0f;
    p[7] = 1.0f;
  }
}

TEST(BcDecoders, Bc4ValuesAreBitExactForEveryEndPointPair) {
  // Texels 0 to 7 take indices 0 to 7: 0b111'110'101'100'011'010'001'000.
  u8 block[8] = {0, 0, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA};
  int failures = 0;
  for (u32 e0 = 0; e0 < 256 && failures < 10; ++e0)
    for (u32 e1 = 0; e1 < 256; ++e1) {
      block[0] = static_cast<u8>(e0);
      block[1] = static_cast<u8>(e1);
      float r[16], want[8];
      BC4_DecodeBlock(block, r);
      reference_values(e0, e1, want);
      if (std::memcmp(r, want, sizeof want) != 0 || std::memcmp(r + 8, want, sizeof want) != 0) {
        ++failures;
        ADD_FAILURE() << "e0 " << e0 << " e1 " << e1;
      }
    }
}

TEST(BcDecoders, Bc4SixValueFormEndsInExactZeroAndOne) {
  // e0 = e1 = 128; texel 0 index 6, texel 1 index 7.
  const u8 block[8] = {128, 128, 0x3E, 0, 0, 0, 0, 0};
  float r[16];
  BC4_DecodeBlock(block, r);
  EXPECT_EQ(r[0], 0.0f);
  EXPECT_EQ(r[1], 1.0f);
}
}  // namespace
