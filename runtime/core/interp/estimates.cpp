/*
 * Approximates 1/x and 1/sqrt(x) by straight-line interpolation in integer arithmetic on the bits
 * of a double. Both functions first return the special operands, then let the top significand bits
 * pick a table row and the next bits a step within it, and finally assemble fraction and exponent
 * into a new bit pattern. The special cases must come first because the exponent subtraction has
 * no range check of its own.
 */
#include "core/interp/estimates.h"

#include "core/interp/fp_bits.h"

namespace ks::interp {
namespace {
// base is the result's fraction at the start of the row; slope is how far it falls per step,
// counted in half units for the reciprocal.
struct Row {
  u32 base;
  u32 slope;
};

constexpr Row kReciprocal[32] = {
    {0x7FF800, 993}, {0x783800, 935}, {0x70EA00, 881}, {0x6A0800, 832}, {0x638800, 787},
    {0x5D6200, 746}, {0x579000, 708}, {0x520800, 672}, {0x4CC800, 639}, {0x47CA00, 609},
    {0x430800, 581}, {0x3E8000, 554}, {0x3A2C00, 530}, {0x360800, 507}, {0x321400, 485},
    {0x2E4A00, 465}, {0x2AA800, 446}, {0x272C00, 428}, {0x23D600, 411}, {0x209E00, 395},
    {0x1D8800, 380}, {0x1A9000, 366}, {0x17AE00, 347}, {0x14F800, 347}, {0x124400, 323},
    {0x0FBE00, 323}, {0x0D3800, 301}, {0x0ADE00, 301}, {0x088400, 282}, {0x065000, 282},
    {0x041C00, 264}, {0x020C00, 262},
};

// Rows 0-15 serve even exponent fields, rows 16-31 odd ones.
constexpr Row kRsqrt[32] = {
    {0x1A7E800, 1384}, {0x17CB800, 1267}, {0x1552800, 1165}, {0x130C000, 1077},
    {0x10F2000, 999},  {0xEFF000, 930},   {0xD2E000, 869},   {0xB7C000, 814},
    {0x9E5000, 764},   {0x867000, 720},   {0x6FF000, 680},   {0x5AB800, 643},
    {0x46A000, 609},   {0x339800, 579},   {0x218800, 550},   {0x105800, 523},
    {0x3FFA000, 1956}, {0x3C29000, 1792}, {0x38AA000, 1648}, {0x3572000, 1522},
    {0x3279000, 1412}, {0x2FB7000, 1316}, {0x2D26000, 1228}, {0x2AC0000, 1150},
    {0x2881000, 1082}, {0x2665000, 1018}, {0x2468000, 962},  {0x2287000, 910},
    {0x20C1000, 862},  {0x1F12000, 818},  {0x1D79000, 778},  {0x1BF4000, 742},
};
}  // namespace

f64 reciprocal_estimate(f64 x) {
  const u64 b = fp::bits(x);
  const u64 sign = b & fp::kSignBit;
  const u32 e = static_cast<u32>((b >> 52) & 0x7FF);
  if (e == 2047) return (b & fp::kFracMask) ? x : fp::from_bits(sign);
  // A denormal's reciprocal exceeds every single (and most doubles): infinity, never the
  // NaN that setting the exponent field of a non-zero fraction would make.
  if (e == 0) return fp::from_bits(sign | fp::kExpMask);
  // 2045 - e would go negative and wrap into a NaN pattern; the estimate underflows.
  if (e >= 2046) return fp::from_bits(sign);
  const Row& row = kReciprocal[(b >> 47) & 31];
  // Fraction bits 51-47 chose the row; the ten bits below them are the step, 0 to 1023.
  const u32 i = static_cast<u32>((b >> 37) & 0x3FF);
  // For x = 1.0, row 0 and step 0 give m = 0x7FF800 and exponent field 1022, hence about 0.99988
  // and not 1.
  const u32 m = row.base - ((i * row.slope + 1) >> 1);
  return fp::from_bits(sign | ((u64(m) << 29) + (u64(2045 - e) << 52)));
}

f64 rsqrt_estimate(f64 x) {
  const u64 b = fp::bits(x);
  const u64 sign = b & fp::kSignBit;
  if ((b & ~fp::kSignBit) == 0) return fp::from_bits(sign | fp::kExpMask);
  const u32 e = static_cast<u32>((b >> 52) & 0x7FF);
  if (e == 2047) {
    if (b & fp::kFracMask) return x;
    return sign ? fp::from_bits(fp::kDefaultQuietNan) : 0.0;
  }
  if (sign) return fp::from_bits(fp::kDefaultQuietNan);
  // Five bits from 48 up: the lowest exponent bit and four fraction bits. The exponent is halved,
  // so its parity has to select the half of the table.
  const Row& row = kRsqrt[(b >> 48) & 31];
  const s32 i = static_cast<s32>((b >> 37) & 0x7FF);
  const s32 m = static_cast<s32>(row.base) - i * static_cast<s32>(row.slope);
  // For x = 4.0, e = 1025 selects row 16 with step 0; the new field is 1534 - 513 = 1021 and the
  // result about 0.49991.
  return fp::from_bits((u64(static_cast<u32>(m)) << 26) + (u64(1534 - ((e + 1) >> 1)) << 52));
}
}  // namespace ks::interp
