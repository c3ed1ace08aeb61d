/*
 * Converts colours between hex text, RGB565 and HSV, with RGB channels as fractions from 0 to 1 in
 * between. shiftRGB565 builds on these to recolour a texel by the difference between a base and a
 * target colour.
 */
#include "utility/color.h"

#include <algorithm>
#include <cmath>

namespace Color {
namespace {
// Channels must lie within 0 to 1, or one would spill into its neighbour's bits. Multiplying by
// 2048 and 32 shifts by 11 and 5 bits: pure red gives 31 * 2048 = 0xF800.
uint16_t toRGB565(const RGB& c) {
  const auto red = static_cast<uint16_t>(std::round(c.r * 31));
  const auto green = static_cast<uint16_t>(std::round(c.g * 63));
  const auto blue = static_cast<uint16_t>(std::round(c.b * 31));
  return static_cast<uint16_t>(red * 2048 + green * 32 + blue);
}

RGB unpack(uint16_t value) {
  return {((value >> 11) & 0x1F) / 31.0, ((value >> 5) & 0x3F) / 63.0, (value & 0x1F) / 31.0};
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
}  // namespace

HSV rgbToHsv(const double& r, const double& g, const double& b) {
  const double max = std::max({r, g, b});
  const double min = std::min({r, g, b});
  const double delta = max - min;
  HSV out;
  out.v = max;
  out.s = max > 0 ? delta / max : 0;
  // Near-greys get hue 0, which also avoids dividing by zero. RGB565 steps need this: red 1/31 and
  // green 2/63 differ by just 0.0005.
  if (delta < 0.001) {
    out.h = 0;
    return out;
  }
  double h;
  if (r >= max) {
    h = (g - b) / delta;
  } else if (g >= max) {
    h = (b - r) / delta + 2;
  } else {
    h = (r - g) / delta + 4;
  }
  h *= 60;
  // Reds leaning to blue come out negative: (1, 0, 0.5) gives -30, which becomes 330.
  if (h < 0) h += 360;
  out.h = h;
  return out;
}

RGB hsvToRgb(const HSV& hsv) {
  const double v = hsv.v;
  if (hsv.s <= 0) return {v, v, v};
  // The whole part picks one of six sectors and the fraction blends within it. Hue 90 at full
  // saturation and value gives 1.5, so sector 1 and (0.5, 1, 0). Hue 360 wraps to 0.
  const double hh = hsv.h >= 360 ? 0 : hsv.h / 60;
  const auto i = static_cast<long>(hh);
  const double f = hh - i;
  const double p = v * (1 - hsv.s);
  const double q = v * (1 - hsv.s * f);
  const double t = v * (1 - hsv.s * (1 - f));
  switch (i) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
  }
}

uint16_t hexToRGB565(const std::string& hex) {
  // std::stoi throws on text that doesn't start with a number, so check it with isValidHexColor
  // first.
  const int value = std::stoi(hex, nullptr, 16);
  const double r = static_cast<float>((value >> 16) & 0xFF) / 255.0f;
  const double g = static_cast<float>((value >> 8) & 0xFF) / 255.0f;
  const double b = static_cast<float>(value & 0xFF) / 255.0f;
  return toRGB565(hsvToRgb(rgbToHsv(r, g, b)));
}

bool isValidHexColor(const std::string& text) {
  return text.size() == 6 && std::all_of(text.begin(), text.end(), isHexDigit);
}

uint16_t shiftRGB565(const uint16_t& base, const uint16_t& target, const uint16_t& texel) {
  const RGB b = unpack(base), t = unpack(target), x = unpack(texel);
  const HSV baseHsv = rgbToHsv(b.r, b.g, b.b);
  const HSV targetHsv = rgbToHsv(t.r, t.g, t.b);
  const HSV texelHsv = rgbToHsv(x.r, x.g, x.b);
  // A grey texel has no saturation of its own, so the base's stands in and it ends with the
  // target's.
  double s = targetHsv.s - baseHsv.s + (texelHsv.s == 0 ? baseHsv.s : texelHsv.s);
  // Value moves by the same difference: base 0.5, target 0.7 and texel 0.4 give 0.6.
  double v = targetHsv.v - baseHsv.v + texelHsv.v;
  // Sums can leave 0 to 1, which toRGB565 couldn't pack.
  s = s > 1 ? 1 : (s <= 0 ? 0 : s);
  v = v > 1 ? 1 : (v <= 0 ? 0 : v);
  return toRGB565(hsvToRgb({targetHsv.h, s, v}));
}
}  // namespace Color
