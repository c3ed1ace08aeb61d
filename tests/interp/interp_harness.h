// Runs hand-encoded PowerPC words in the interpreter: the words are placed in the guest code
// region with a blr after them and marked interpreted.
#pragma once
#include <bit>
#include <cstring>
#include <initializer_list>

#include "core/betype.h"
#include "core/guest_memory.h"
#include "core/interp/interpreter.h"

namespace ks::test {
inline constexpr u32 kInterpCode = 0x02001000;

inline u32 enc_x(u32 op, u32 d, u32 a, u32 b, u32 xo, u32 rc = 0) {
  return (op << 26) | (d << 21) | (a << 16) | (b << 11) | (xo << 1) | rc;
}
inline u32 enc_d(u32 op, u32 d, u32 a, u32 imm) { return (op << 26) | (d << 21) | (a << 16) | (imm & 0xFFFF); }
inline u32 enc_a(u32 op, u32 d, u32 a, u32 b, u32 c, u32 xo, u32 rc = 0) {
  return (op << 26) | (d << 21) | (a << 16) | (b << 11) | (c << 6) | (xo << 1) | rc;
}
// psq_l/psq_st family: frD, rA, W, I, 12-bit displacement.
inline u32 enc_psq(u32 op, u32 d, u32 a, u32 w, u32 i, s32 disp) {
  return (op << 26) | (d << 21) | (a << 16) | (w << 15) | (i << 12) | (u32(disp) & 0xFFF);
}

inline void put_code(u32 address, std::initializer_list<u32> words) {
  for (u32 w : words) {
    mem::store_be<u32>(mem::host_ptr(address), w);
    address += 4;
  }
}

// Marks [kInterpCode, +0x1000) interpreted once, then runs the words followed by blr.
inline void run_words(GuestContext& ctx, std::initializer_list<u32> words) {
  mem::reserve_guest_memory();
  static bool mapped = false;
  if (!mapped) {
    const rpx::CodeRange r{kInterpCode, kInterpCode + 0x1000};
    interp::set_patched_ranges({}, std::span(&r, 1), {});
    mapped = true;
  }
  put_code(kInterpCode, words);
  put_code(kInterpCode + 4 * u32(words.size()), {0x4E800020});
  interp::run(&ctx, mem::guest_base, kInterpCode);
}

inline u64 bits_of(f64 v) { return std::bit_cast<u64>(v); }
inline f64 from_bits(u64 b) { return std::bit_cast<f64>(b); }
}  // namespace ks::test
