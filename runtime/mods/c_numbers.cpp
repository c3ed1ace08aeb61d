/*
 * Reads integers and doubles from text views without using the locale. The four integer readers
 * share parse_integer, which yields a sign, a 64-bit magnitude, an overflow flag and the count
 * read; signed_result and unsigned_result then fit that to the return type. c_strtod handles
 * blanks, sign, infinities, NaN and the hexadecimal prefix itself and leaves the digits to
 * std::from_chars. Nothing here reports an error apart from the count and a clamped value.
 */
#include "mods/c_numbers.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace ks::mods {
namespace {
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

struct Parsed {
  bool negative = false;
  bool overflow = false;  // the magnitude passed 2^64 - 1
  u64 magnitude = 0;
  size_t consumed = 0;
};

Parsed parse_integer(std::string_view t, int base) {
  Parsed r;
  size_t i = 0;
  while (i < t.size() && blank(t[i])) ++i;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) r.negative = t[i++] == '-';
  // The prefix counts only with a hexadecimal digit behind it: "0x" or "0xg" reads as the number 0
  // with one character consumed, leaving the x unread.
  const bool hex_prefix =
      i + 2 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X') && digit_value(t[i + 2]) < 16;
  if ((base == 0 || base == 16) && hex_prefix) {
    base = 16;
    i += 2;
  } else if (base == 0) {
    base = i < t.size() && t[i] == '0' ? 8 : 10;
  }
  const size_t first = i;
  for (; i < t.size(); ++i) {
    const int d = digit_value(t[i]);
    if (d >= base) break;
    // Tested by division before multiplying, so the magnitude cannot wrap. The loop goes on after
    // an overflow, because consumed must still cover the remaining digits.
    if (r.magnitude > (std::numeric_limits<u64>::max() - u64(d)) / u64(base)) r.overflow = true;
    else r.magnitude = r.magnitude * u64(base) + u64(d);
  }
  r.consumed = i == first ? 0 : i;
  if (i == first) r.negative = false, r.magnitude = 0;
  return r;
}

template <typename T>
T signed_result(const Parsed& p) {
  using L = std::numeric_limits<T>;
  const u64 max = static_cast<u64>(L::max());
  if (p.negative) {
    if (p.overflow || p.magnitude > max + 1) return L::min();
    // Subtracting 1 before negating reaches the minimum without signed overflow: for s64,
    // magnitude 2^63 becomes -(2^63 - 1) - 1. Magnitude 0 also works: it wraps to -1 as s64,
    // giving 1 - 1 = 0.
    return static_cast<T>(-static_cast<s64>(p.magnitude - 1) - 1);
  }
  if (p.overflow || p.magnitude > max) return L::max();
  return static_cast<T>(p.magnitude);
}

template <typename T>
T unsigned_result(const Parsed& p) {
  using L = std::numeric_limits<T>;
  if (p.overflow || p.magnitude > static_cast<u64>(L::max())) return L::max();
  const T v = static_cast<T>(p.magnitude);
  // A minus sign wraps instead of clamping: "-1" as u32 gives 4294967295.
  return p.negative ? static_cast<T>(T(0) - v) : v;
}
}  // namespace

s32 c_strtol(std::string_view text, int base, size_t* consumed) {
  const Parsed p = parse_integer(text, base);
  if (consumed) *consumed = p.consumed;
  return signed_result<s32>(p);
}
u32 c_strtoul(std::string_view text, int base, size_t* consumed) {
  const Parsed p = parse_integer(text, base);
  if (consumed) *consumed = p.consumed;
  return unsigned_result<u32>(p);
}
s64 c_strtoll(std::string_view text, int base, size_t* consumed) {
  const Parsed p = parse_integer(text, base);
  if (consumed) *consumed = p.consumed;
  return signed_result<s64>(p);
}
u64 c_strtoull(std::string_view text, int base, size_t* consumed) {
  const Parsed p = parse_integer(text, base);
  if (consumed) *consumed = p.consumed;
  return unsigned_result<u64>(p);
}

double c_strtod(std::string_view t, size_t* consumed) {
  size_t i = 0;
  while (i < t.size() && blank(t[i])) ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  auto done = [&](double v, size_t end) {
    if (consumed) *consumed = end;
    return negative ? -v : v;
  };
  auto starts = [&](std::string_view word) {
    if (t.size() - i < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
      if (std::tolower(static_cast<unsigned char>(t[i + k])) != word[k]) return false;
    return true;
  };
  // The long word is tried first; otherwise "infinity" would match "inf" and consume three
  // characters instead of eight.
  if (starts("infinity")) return done(HUGE_VAL, i + 8);
  if (starts("inf")) return done(HUGE_VAL, i + 3);
  if (starts("nan")) return done(std::numeric_limits<double>::quiet_NaN(), i + 3);
  const char* b = t.data() + i;
  const char* e = t.data() + t.size();
  std::chars_format format = std::chars_format::general;
  if (e - b > 2 && b[0] == '0' && (b[1] == 'x' || b[1] == 'X') &&
      (digit_value(b[2]) < 16 || (b[2] == '.' && e - b > 3 && digit_value(b[3]) < 16))) {
    // from_chars takes no "0x", so the prefix is stepped over and the format chosen instead.
    b += 2;
    format = std::chars_format::hex;
  }
  double v = 0;
  const std::from_chars_result r = std::from_chars(b, e, v, format);
  if (r.ec == std::errc::invalid_argument) {
    if (consumed) *consumed = 0;
    return 0;
  }
  if (r.ec == std::errc::result_out_of_range) {
    // Too large reads as infinity, too small as zero, as strtod reports them.
    const std::string_view digits(b, r.ptr - b);
    // In hexadecimal text e is a digit, so the exponent is looked for by p there. With "1e-400"
    // the minus after the e selects 0; "1e400" has none and gives infinity.
    const size_t exp = digits.find_first_of(format == std::chars_format::hex ? "pP" : "eE");
    const bool tiny = exp != std::string_view::npos && exp + 1 < digits.size() && digits[exp + 1] == '-';
    v = tiny ? 0.0 : HUGE_VAL;
  }
  return done(v, static_cast<size_t>(r.ptr - t.data()));
}
}  // namespace ks::mods
