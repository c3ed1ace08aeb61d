/*
 * Converts text between UTF-8 and UTF-16, cuts and joins it, and makes it fit for one log line.
 * The conversions decode one code point at a time, check it and encode it again; the first
 * malformed sequence discards the whole result. Both split overloads share one template, so their
 * rules for empty pieces are the same. An empty result of a conversion can thus mean empty input
 * or malformed input, and a caller that must tell them apart has to look at the input.
 */
#include "utility/string.h"

#include <cstdint>
#include <random>

#include "platform/utf8_path.h"

namespace Utility::Str {
namespace {
// Bytes after the lead have the bit form 10xxxxxx.
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

template <typename String>
std::vector<String> splitAt(const String& text, typename String::value_type delimiter) {
  std::vector<String> pieces;
  size_t start = 0;
  // Each search resumes just past the last delimiter, so two in a row give an empty piece between
  // them.
  for (size_t at = text.find(delimiter); at != String::npos; at = text.find(delimiter, start)) {
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}
}  // namespace

std::u16string toUTF16(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char lead = bytes[i];
    uint32_t cp = 0;
    size_t length = 0;
    // The smallest code point that needs this many bytes. The pair C0 80 decodes to 0, below 0x80,
    // and is refused as overlong.
    uint32_t minimum = 0;
    if (lead < 0x80) {
      cp = lead, length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
      cp = lead & 0x1F, length = 2, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      cp = lead & 0x0F, length = 3, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      cp = lead & 0x07, length = 4, minimum = 0x10000;
    } else {
      return {};
    }
    // Must precede the loop, which would otherwise read past the end when the text stops inside a
    // sequence.
    if (i + length > n) return {};
    for (size_t k = 1; k < length; ++k) {
      if (!isContinuation(bytes[i + k])) return {};
      cp = (cp << 6) | (bytes[i + k] & 0x3F);
    }
    // Overlong forms, encoded surrogates and values past U+10FFFF are not UTF-8.
    if (cp < minimum || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return {};
    if (cp >= 0x10000) {
      // Splits the 20 bits left after the subtraction into two halves of 10: U+1F600 leaves 0xF600
      // and becomes D83D DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += length;
  }
  return out;
}

std::string toUTF8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // A high surrogate needs a low one right after it. The pair is one code point, so the index
      // skips its second unit.
      if (i + 1 >= n || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return {};
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return {};
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      // The lead byte takes the bits above the low six: U+00E9 becomes C3 A9.
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

bool contains(const std::string& text, const std::string& part) {
  if (part.size() > text.size()) return false;
  return text.find(part) != std::string::npos;
}

std::vector<std::string> split(const std::string& text, char delimiter) {
  return splitAt(text, delimiter);
}

std::vector<std::u16string> split(const std::u16string& text, char16_t delimiter) {
  return splitAt(text, delimiter);
}

// Not the exact inverse of split: the pieces of "a,b" come back as "a,b,", with a closing
// delimiter.
std::u16string join(const std::vector<std::u16string>& pieces, char16_t delimiter) {
  std::u16string out;
  for (const auto& piece : pieces) {
    out += piece;
    out += delimiter;
  }
  return out;
}
std::string quoted(const std::string& text) { return "\"" + escaped(text) + "\""; }

std::string quotedPath(const std::filesystem::path& path) { return quoted(ks::platform::path_utf8(path)); }

std::string escaped(const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 on are negative and would pass for control characters;
    // unsigned, they are copied, so UTF-8 text stays readable. A line feed becomes \x0A.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      out += "\\x";
      out += digits[u >> 4];
      out += digits[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string randomToken() {
  std::random_device random;
  static const char digits[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 8; ++i) {
    const unsigned value = random();
    // Takes the low 16 bits of each of the eight draws, four digits per draw.
    for (int j = 0; j < 4; ++j) token += digits[(value >> (4 * j)) & 15];
  }
  return token;
}
}  // namespace Utility::Str
