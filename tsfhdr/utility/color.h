// Colour arithmetic for recolouring textures and game data: RGB and HSV in double precision,
// six-digit hexadecimal colour texts, and the hue shift of one RGB565 texel.
#pragma once
#include <cstdint>
#include <string>

namespace Color {
struct RGB {
  double r = 0, g = 0, b = 0;  // 0 to 1
};
struct HSV {
  double h = 0;  // degrees, 0 up to 360
  double s = 0, v = 0;
};

HSV rgbToHsv(const double& r, const double& g, const double& b);
RGB hsvToRgb(const HSV& hsv);
// Throws std::invalid_argument / std::out_of_range like std::stoi for a text that is no number;
// check the text with isValidHexColor first.
uint16_t hexToRGB565(const std::string& hex);
bool isValidHexColor(const std::string& text);
// The texel moved to target's hue, keeping its saturation and value distance from base.
uint16_t shiftRGB565(const uint16_t& base, const uint16_t& target, const uint16_t& texel);
}  // namespace Color
