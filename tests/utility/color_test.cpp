/*
 * Checks colour conversion with fixed tables: RGB to HSV and back, hex text to packed 16-bit
 * RGB565, the check of hex text, and the shift of a painted colour from one base to another.
 * Channels and saturation run from 0 to 1 and hue is in degrees. The cases share no state, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "utility/color.h"

namespace {
TEST(Color, RgbToHsv) {
  struct Case {
    double r, g, b, h, s, v;
  };
  // Magenta has its hue wrapped into range: -60 becomes 300. Greys and black have no hue, and 0 is
  // expected for them.
  const Case cases[] = {{1, 0, 0, 0, 1, 1},     {0, 1, 0, 120, 1, 1},       {0, 0, 1, 240, 1, 1},
                        {1, 0, 1, 300, 1, 1},   {0.5, 0.5, 0.5, 0, 0, 0.5}, {0, 0, 0, 0, 0, 0}};
  for (const auto& c : cases) {
    const auto hsv = Color::rgbToHsv(c.r, c.g, c.b);
    EXPECT_DOUBLE_EQ(hsv.h, c.h);
    EXPECT_DOUBLE_EQ(hsv.s, c.s);
    EXPECT_DOUBLE_EQ(hsv.v, c.v);
  }
}

TEST(Color, HsvToRgb) {
  // Hue 360 is accepted and means the same red as 0.
  const auto red = Color::hsvToRgb({360, 1, 1});
  EXPECT_DOUBLE_EQ(red.r, 1);
  EXPECT_DOUBLE_EQ(red.g, 0);
  EXPECT_DOUBLE_EQ(red.b, 0);
  // With saturation 0 the hue has no effect, and each channel equals the value.
  const auto grey = Color::hsvToRgb({77, 0, 0.25});
  EXPECT_DOUBLE_EQ(grey.r, 0.25);
  EXPECT_DOUBLE_EQ(grey.g, 0.25);
  EXPECT_DOUBLE_EQ(grey.b, 0.25);
}

TEST(Color, HexToRgb565) {
  // The low bits of each channel are cut off, not rounded: 123456 gives 0x12>>3 = 2, 0x34>>2 = 13
  // and 0x56>>3 = 10, packed as 0x11AA.
  const std::pair<const char*, uint16_t> cases[] = {
      {"FFFFFF", 0xFFFF}, {"000000", 0},      {"FF0000", 0xF800}, {"00FF00", 0x07E0},
      {"0000FF", 0x001F}, {"FF8000", 0xFC00}, {"808080", 0x8410}, {"123456", 0x11AA}};
  for (const auto& [hex, expected] : cases) EXPECT_EQ(Color::hexToRGB565(hex), expected) << hex;
  EXPECT_THROW(Color::hexToRGB565("zz"), std::invalid_argument);
  EXPECT_THROW(Color::hexToRGB565("FFFFFFFFFF"), std::out_of_range);
}

TEST(Color, ValidHexColor) {
  EXPECT_TRUE(Color::isValidHexColor("12ab5F"));
  for (const char* bad : {"12345", "1234567", "12345G", "#12345", ""})
    EXPECT_FALSE(Color::isValidHexColor(bad)) << bad;
}

TEST(Color, ShiftKeepsDistanceFromPaintedColour) {
  const uint16_t base = 0xF800, target = 0x001F;
  EXPECT_EQ(Color::shiftRGB565(base, target, 0xF800), 0x001F);
  // Red at 15 of 31 is a darker shade of the base, and it becomes blue at 15 of 31.
  EXPECT_EQ(Color::shiftRGB565(base, target, 0x7800), 0x000F);
  EXPECT_EQ(Color::shiftRGB565(base, target, 0xFFFF), 0x001F);
  EXPECT_EQ(Color::shiftRGB565(base, target, 0x0000), 0x0000);
}
}  // namespace
