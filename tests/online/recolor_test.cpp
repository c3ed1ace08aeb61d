// Recolouring the local textures for remote players, checked by decoding the copies with
// libsquish.
#include "online/recolor.h"

#include <squish.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/guest_memory.h"

namespace ks {
namespace {
using namespace rr;

f32 hue_of(u8 r, u8 g, u8 b) {
  f32 h, s, v;
  rgb_to_hsv(r / 255.0f, g / 255.0f, b / 255.0f, h, s, v);
  return h;
}
u16 rgb565(int r, int g, int b) { return static_cast<u16>(r << 11 | g << 5 | b); }
f32 hue_565(u16 c) {
  f32 h, s, v;
  rgb_to_hsv((c >> 11) / 31.0f, ((c >> 5) & 63) / 63.0f, (c & 31) / 31.0f, h, s, v);
  return h;
}

TEST(Recolor, ColoursInsideTheWindowTakeTheTargetHue) {
  // Tunic window: hue 105 is the centre and takes the target exactly (within RGB565 steps).
  f32 r, g, b;
  hsv_to_rgb(105, 0.8f, 0.8f, r, g, b);
  const u16 centre = rgb565(std::lround(31 * r), std::lround(63 * g), std::lround(31 * b));
  rr::texture_pool();  // the kind is the tunic unless a texture call says otherwise
  EXPECT_NEAR(hue_565(recolor_rgb565(centre, 222)), 222 + (hue_565(centre) - 105) * 0.5f, 3.0f);
  const u16 grey = rgb565(16, 32, 16);
  EXPECT_EQ(recolor_rgb565(grey, 222), grey) << "no saturation";
  const u16 red = rgb565(31, 0, 0);
  EXPECT_EQ(recolor_rgb565(red, 222), red) << "outside the tunic window";
}

TEST(Recolor, HsvRoundTrips) {
  const f32 cases[][3] = {{0, 1, 1}, {60, 0.5f, 0.5f}, {200, 0.25f, 1}, {359, 1, 0.1f}};
  for (const auto& c : cases) {
    f32 r, g, b, h, s, v;
    hsv_to_rgb(c[0], c[1], c[2], r, g, b);
    rgb_to_hsv(r, g, b, h, s, v);
    EXPECT_NEAR(h, c[0], 0.01f);
    EXPECT_NEAR(s, c[1], 0.001f);
    EXPECT_NEAR(v, c[2], 0.001f);
  }
}

TEST(Recolor, BlockRules) {
  // Outside the window: untouched.
  u8 grey[8] = {0x10, 0x84, 0x08, 0x42, 0xE4, 0xE4, 0xE4, 0xE4};
  u8 copy[8];
  std::memcpy(copy, grey, 8);
  recolor_block(grey, 222, true);
  EXPECT_EQ(std::memcmp(copy, grey, 8), 0);
  // Two green endpoints of a four-colour block that recolour to one value: colour 0's lowest
  // bit flips, so the block stays in four-colour mode.
  u8 same[8] = {};
  const u16 g1 = rgb565(4, 60, 4), g0 = static_cast<u16>(g1 + 1);
  same[0] = g0 & 0xFF, same[1] = g0 >> 8, same[2] = g1 & 0xFF, same[3] = g1 >> 8;
  recolor_block(same, 222, true);
  const u16 e0 = same[0] | same[1] << 8, e1 = same[2] | same[3] << 8;
  EXPECT_GT(e0, e1) << "still four-colour";
}

class RecolorTexture : public ::testing::Test {
 protected:
  static constexpr u32 kSource = 0x30000000;
  void SetUp() override {
    mem::reserve_guest_memory();
    texture_pool() = {0x31000000, 0};
    reset_recolor_cache();
  }
  void TearDown() override {
    texture_pool() = {};
    reset_recolor_cache();
  }
  // A 16x16 BC1 texture: the left half green, the right half grey.
  static std::vector<u8> image() {
    std::vector<u8> rgba(16 * 16 * 4);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        u8* p = &rgba[(y * 16 + x) * 4];
        if (x < 8) p[0] = 30, p[1] = 200, p[2] = 40;
        else p[0] = p[1] = p[2] = 128;
        p[3] = 255;
      }
    return rgba;
  }
  static void resource(u32 words[7], u32 base, u32 mip) {
    std::memset(words, 0, 7 * 4);
    words[0] = (15u << 19) | (1u << 8);  // width 16, pitch field 1: two blocks a row, times two
    words[1] = (0x31u << 26) | 15;       // BC1, height 16
    words[2] = base >> 8;
    words[3] = mip >> 8;
  }
};

TEST_F(RecolorTexture, GreenTexelsTakeTheSlotsHueAndTheRestStays) {
  const std::vector<u8> rgba = image();
  squish::CompressImage(rgba.data(), 16, 16, mem::host_ptr(kSource), squish::kDxt1);
  u32 words[7];
  resource(words, kSource, kSource);
  u32 base = 0, mip = 0;
  ASSERT_TRUE(recolor_texture(words, 2, base, mip, false));
  EXPECT_EQ(mip, base) << "the mip chain is the base level";
  EXPECT_EQ(base % 0x10000, kSource % 0x10000);
  std::vector<u8> before(16 * 16 * 4), after(16 * 16 * 4);
  squish::DecompressImage(before.data(), 16, 16, mem::host_ptr(kSource), squish::kDxt1);
  squish::DecompressImage(after.data(), 16, 16, mem::host_ptr(base), squish::kDxt1);
  for (int i = 0; i < 16 * 16; ++i) {
    const u8* a = &before[4 * i];
    const u8* b = &after[4 * i];
    if (i % 16 < 8) {
      const f32 expected = 222 + (hue_of(a[0], a[1], a[2]) - 105) * 0.5f;
      EXPECT_NEAR(hue_of(b[0], b[1], b[2]), expected, 6.0f) << i;
    } else {
      EXPECT_EQ(std::memcmp(a, b, 4), 0) << i;
    }
  }
  // Served from the cache: no new pool space; a new texture at the same address is redone.
  const u32 used = texture_pool().cursor;
  u32 again = 0, again_mip = 0;
  ASSERT_TRUE(recolor_texture(words, 2, again, again_mip, false));
  EXPECT_EQ(again, base);
  EXPECT_EQ(texture_pool().cursor, used);
  mem::host_ptr(kSource)[0] ^= 0x01;
  ASSERT_TRUE(recolor_texture(words, 2, again, again_mip, false));
  EXPECT_GT(texture_pool().cursor, used);
}

TEST_F(RecolorTexture, NothingToRecolourAFullPoolAndNoMipChain) {
  std::vector<u8> grey(16 * 16 * 4, 128);
  squish::CompressImage(grey.data(), 16, 16, mem::host_ptr(kSource), squish::kDxt1);
  u32 words[7];
  resource(words, kSource, kSource);
  u32 base = 0, mip = 0;
  EXPECT_FALSE(recolor_texture(words, 2, base, mip, false));
  EXPECT_EQ(texture_pool().cursor, 0u) << "the copy is given up";
  EXPECT_FALSE(recolor_texture(words, 0, base, mip, false)) << "slot 0 keeps the tunic";

  const std::vector<u8> rgba = image();
  squish::CompressImage(rgba.data(), 16, 16, mem::host_ptr(kSource), squish::kDxt1);
  resource(words, kSource, 0);
  ASSERT_TRUE(recolor_texture(words, 3, base, mip, false));
  EXPECT_EQ(mip, 0u) << "no mip chain: none for the copy either";
  texture_pool().cursor = kTexturePoolBytes - 16;
  reset_recolor_cache();
  EXPECT_FALSE(recolor_texture(words, 4, base, mip, false)) << "the pool is full";
}
}  // namespace
}  // namespace ks
