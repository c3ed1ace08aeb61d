// Paired-single quantized loads and stores: each memory element is a single or an 8- or
// 16-bit integer scaled by a power of two, as one of the eight GQRs selects. Inline: both
// run loops expand them in place.
#pragma once
#include <array>
#include <bit>
#include <cmath>

#include "base/types.h"
#include "core/betype.h"
#include "core/guest_context.h"

namespace ks::interp {
namespace quantized_detail {
// Scale field n is a signed 6-bit s; loads multiply by 2^-s, stores by 2^s.
struct ScaleTables {
  std::array<f32, 64> load{};
  std::array<f32, 64> store{};
  ScaleTables() {
    for (int n = 0; n < 64; ++n) {
      const int s = n <= 31 ? n : n - 64;
      load[n] = std::ldexp(1.0f, -s);
      store[n] = std::ldexp(1.0f, s);
    }
  }
};
inline const ScaleTables kScales;

inline u32 element_size(u32 type) {
  switch (type) {
    case 4:
    case 6:
      return 1;
    case 5:
    case 7:
      return 2;
    default:
      return 4;
  }
}

[[gnu::always_inline]] inline f32 load_element(const u8* p, u32 type, f32 factor) {
  switch (type) {
    case 4:
      return static_cast<f32>(p[0]) * factor;
    case 5:
      return static_cast<f32>(mem::load_be<u16>(p)) * factor;
    case 6:
      return static_cast<f32>(static_cast<s8>(p[0])) * factor;
    case 7:
      return static_cast<f32>(static_cast<s16>(mem::load_be<u16>(p))) * factor;
    default:
      return std::bit_cast<f32>(mem::load_be<u32>(p));
  }
}

// max(lower, v) then min(upper, v); a NaN fails both comparisons and passes through.
inline s32 saturate(f32 v, f32 lower, f32 upper) {
  if (v < lower) v = lower;
  if (v > upper) v = upper;
  if (std::isnan(v)) return 0;
  return static_cast<s32>(v);
}

[[gnu::always_inline]] inline void store_element(u8* p, u32 type, f32 factor, f64 value) {
  const f32 single = static_cast<f32>(value);
  switch (type) {
    case 4:
      p[0] = static_cast<u8>(saturate(single * factor, 0.0f, 255.0f));
      break;
    case 5:
      mem::store_be<u16>(p, static_cast<u16>(saturate(single * factor, 0.0f, 65535.0f)));
      break;
    case 6:
      p[0] = static_cast<u8>(saturate(single * factor, -128.0f, 127.0f));
      break;
    case 7:
      mem::store_be<u16>(p, static_cast<u16>(saturate(single * factor, -32768.0f, 32767.0f)));
      break;
    default:
      mem::store_be<u32>(p, std::bit_cast<u32>(single));
      break;
  }
}
}  // namespace quantized_detail

// Fills fpr[reg] from EA; with w set only ps0 is read and ps1 becomes 1.0.
[[gnu::always_inline]] inline void quantized_load(GuestContext* ctx, u8* mem_base, u32 reg, u32 ea, u32 w, u32 i) {
  using namespace quantized_detail;
  const u32 gqr = ctx->gqr[i & 7];
  const u32 type = (gqr >> 16) & 7;
  const f32 factor = kScales.load[(gqr >> 24) & 63];
  const u32 size = element_size(type);
  GuestContext::Fpr& fr = ctx->fpr[reg];
  const f32 first = load_element(mem_base + ea, type, factor);
  const f64 second = w ? 1.0 : static_cast<f64>(load_element(mem_base + u32(ea + size), type, factor));
  fr.ps0 = static_cast<f64>(first);
  fr.ps1 = second;
}

// Writes ps0 (and ps1 unless w) of fpr[reg] at EA; integer types saturate, NaN stores 0.
[[gnu::always_inline]] inline void quantized_store(GuestContext* ctx, u8* mem_base, u32 reg, u32 ea, u32 w, u32 i) {
  using namespace quantized_detail;
  const u32 gqr = ctx->gqr[i & 7];
  const u32 type = gqr & 7;
  const f32 factor = kScales.store[(gqr >> 8) & 63];
  const u32 size = element_size(type);
  const GuestContext::Fpr& fr = ctx->fpr[reg];
  store_element(mem_base + ea, type, factor, fr.ps0);
  if (!w) store_element(mem_base + u32(ea + size), type, factor, fr.ps1);
}
}  // namespace ks::interp
