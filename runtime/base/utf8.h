// The length of a well-formed UTF-8 character, for the code that escapes text from outside.
#pragma once
#include <cstddef>
#include <string_view>

namespace ks {
// The length of the well-formed UTF-8 character at the start of `t` (no overlong forms, no
// surrogates, nothing past U+10FFFF), 0 when its first bytes do not make one.
inline std::size_t utf8_length(std::string_view t) {
  const auto at = [&](std::size_t i) { return i < t.size() ? static_cast<unsigned char>(t[i]) : 0u; };
  const unsigned b = at(0);
  if (b < 0x80) return 1;
  std::size_t n;
  unsigned low = 0x80, high = 0xBF;  // the range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (t.size() < n || at(1) < low || at(1) > high) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if ((at(i) & 0xC0) != 0x80) return 0;
  return n;
}
}  // namespace ks
