// Bit-level floating-point helpers of the interpreter: rounding to single, the Espresso's
// 25-bit multiplier rounding, and the architecture's exact single load and store conversions.
// Internal to the interpreter.
#pragma once
#include <bit>
#include <cmath>

#include "base/types.h"

namespace ks::interp::fp {
inline constexpr u64 kSignBit = 0x8000000000000000ull;
inline constexpr u64 kExpMask = 0x7FF0000000000000ull;
inline constexpr u64 kFracMask = 0x000FFFFFFFFFFFFFull;
inline constexpr u64 kDefaultQuietNan = 0x7FF8000000000000ull;

inline u64 bits(f64 v) { return std::bit_cast<u64>(v); }
inline f64 from_bits(u64 b) { return std::bit_cast<f64>(b); }

// Nearest single, ties to even, back in double.
inline f64 single(f64 x) { return static_cast<f64>(static_cast<f32>(x)); }

// The multiplier's frC operand keeps 25 significant bits, rounding half up on the first
// dropped bit; a carry may run into the exponent.
// A NaN passes unchanged: the result's NaN is frC's own, not one the rounding made (or an
// infinity, where the payload lies in the dropped bits).
inline f64 r25(f64 c) {
  const u64 b = bits(c);
  const u64 rounded = (b & ~u64(0x7FFFFFF)) + (b & 0x8000000);
  return (b & kExpMask) == kExpMask ? c : from_bits(rounded);
}

// lfs: exact widening; NaNs keep their sign and payload and stay signalling, which a host
// float-to-double conversion would not do.
inline f64 load_single(u32 w) {
  if ((w & 0x7F800000) == 0x7F800000) {
    return from_bits((u64(w & 0x80000000) << 32) | kExpMask | (u64(w & 0x7FFFFF) << 29));
  }
  return static_cast<f64>(std::bit_cast<f32>(w));
}

// stfs: the store conversion truncates instead of rounding; exponents a single cannot hold
// keep the bits the architecture's formula gives.
inline u32 store_single(f64 x) {
  const u64 b = bits(x);
  const u32 e = static_cast<u32>((b >> 52) & 0x7FF);
  if (e >= 874 && e <= 896 && (b & ~kSignBit) != 0) {
    const u32 significand = 0x800000u | static_cast<u32>((b >> 29) & 0x7FFFFF);
    return static_cast<u32>((b >> 32) & 0x80000000u) | (significand >> (897 - e));
  }
  return static_cast<u32>(((b >> 32) & 0xC0000000u) | ((b >> 29) & 0x3FFFFFFFu));
}

// Arithmetic with the NaN it returns fixed. Host arithmetic returns one of its NaN operands,
// but which one follows the order the compiler happened to give the operands, and that
// differs between inlined copies of one expression: where an operand is a NaN, these return
// the first NaN operand in the order written, quieted, as SSE and the host's fma do when
// the operands keep that order. A NaN made from no NaN operand (0 x infinity) is the host's.
inline constexpr u64 kQuietBit = 0x0008000000000000ull;
inline f64 quieted(f64 v) { return from_bits(bits(v) | kQuietBit); }
[[gnu::cold, gnu::noinline]] inline f64 first_nan(f64 r, f64 x, f64 y) {
  if (std::isnan(x)) return quieted(x);
  if (std::isnan(y)) return quieted(y);
  return r;
}
[[gnu::cold, gnu::noinline]] inline f64 first_nan(f64 r, f64 x, f64 y, f64 z) {
  if (std::isnan(x)) return quieted(x);
  if (std::isnan(y)) return quieted(y);
  if (std::isnan(z)) return quieted(z);
  return r;
}
inline f64 add(f64 x, f64 y) {
  const f64 r = x + y;
  return __builtin_expect(std::isnan(r), 0) ? first_nan(r, x, y) : r;
}
inline f64 sub(f64 x, f64 y) {
  const f64 r = x - y;
  return __builtin_expect(std::isnan(r), 0) ? first_nan(r, x, y) : r;
}
inline f64 mul(f64 x, f64 y) {
  const f64 r = x * y;
  return __builtin_expect(std::isnan(r), 0) ? first_nan(r, x, y) : r;
}
inline f64 div(f64 x, f64 y) {
  const f64 r = x / y;
  return __builtin_expect(std::isnan(r), 0) ? first_nan(r, x, y) : r;
}
// One rounding of a x c + b. kHost: by the host's own instruction where it has one, which
// spares the library call and the registers it clobbers; both round the same. A NaN result's
// bits are the callers' to fix, as the instruction and the library may pick different NaNs.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
inline const bool kHostHasFma = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma") != 0;
}();
#else
inline constexpr bool kHostHasFma = false;
#endif
template <bool kHost>
inline f64 fused(f64 a, f64 c, f64 b) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if constexpr (kHost) {
    if (__builtin_expect(kHostHasFma, 1)) {
      asm("vfmadd231sd %2, %1, %0" : "+x"(b) : "x"(a), "x"(c));
      return b;
    }
  }
#endif
  return std::fma(a, c, b);
}

// The multiply-add family, frA x frC +- frB rounded once. A NaN operand gives the first NaN
// in the architecture's order frA, frB, frC, quieted, with the sign it had: the subtracting
// forms do not flip frB's NaN, and the negating forms (negated()) leave a NaN alone. A NaN
// made from no NaN operand stays the host's default NaN.
template <bool kHost = false>
inline f64 madd(f64 a, f64 c, f64 b) {
  const f64 r = fused<kHost>(a, c, b);
  return __builtin_expect(std::isnan(r), 0) ? first_nan(r, a, b, c) : r;
}
template <bool kHost = false>
inline f64 msub(f64 a, f64 c, f64 b) {
  const f64 r = fused<kHost>(a, c, -b);
  return __builtin_expect(std::isnan(r), 0) ? first_nan(r, a, b, c) : r;
}
inline f64 negated(f64 r) { return __builtin_expect(std::isnan(r), 0) ? r : -r; }

inline f64 with_sign_flipped(f64 v) { return from_bits(bits(v) ^ kSignBit); }
inline f64 with_sign_cleared(f64 v) { return from_bits(bits(v) & ~kSignBit); }
inline f64 with_sign_set(f64 v) { return from_bits(bits(v) | kSignBit); }
}  // namespace ks::interp::fp
