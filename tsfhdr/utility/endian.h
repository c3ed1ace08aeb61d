// Byte order of the game's files: every value is stored big-endian, the host is little-endian,
// so readers swap what they read and writers swap before they write.
#pragma once
#include <bit>
#include <cstdint>
#include <string>

namespace Endian {
inline uint32_t swap32(const uint32_t& value) {
  return ((value & 0xFF000000u) >> 24) | ((value & 0x00FF0000u) >> 8) |
         ((value & 0x0000FF00u) << 8) | ((value & 0x000000FFu) << 24);
}

inline uint16_t swap16(const uint16_t& value) {
  return static_cast<uint16_t>((value >> 8) | (value << 8));
}

// The argument holds the file's four bytes as they were read; the result is the float they
// encode big-endian.
inline float swapFloat(const float& value) {
  return std::bit_cast<float>(swap32(std::bit_cast<uint32_t>(value)));
}

inline std::u16string swapUTF16String(const std::u16string& text) {
  std::u16string out(text);
  for (auto& unit : out) unit = static_cast<char16_t>(swap16(static_cast<uint16_t>(unit)));
  return out;
}
}  // namespace Endian
