// The paired-single arithmetic of group 4, one function per instruction on both lanes, shared
// by the plain decoder and the loop over pre-decoded code so that both compute the very same
// bits. Internal to the interpreter.
#pragma once
#include "core/guest_context.h"
#include "core/interp/estimates.h"
#include "core/interp/fp_bits.h"

namespace ks::interp::paired {
using Fpr = GuestContext::Fpr;
using fp::r25;
using fp::single;

// Works on the two lanes of a register pair in double precision and narrows arithmetic results to
// single at the end. Multiplications first pass frC through r25, and the fp helpers settle which
// NaN comes out. The sign operations and sel neither round nor alter NaN payloads. Parameters
// follow the order a, b, c, while the fp multiply-add helpers take the addend last.
inline Fpr neg(Fpr b) { return {fp::with_sign_flipped(b.ps0), fp::with_sign_flipped(b.ps1)}; }
inline Fpr nabs(Fpr b) { return {fp::with_sign_set(b.ps0), fp::with_sign_set(b.ps1)}; }
inline Fpr abs(Fpr b) { return {fp::with_sign_cleared(b.ps0), fp::with_sign_cleared(b.ps1)}; }
// With a = {1, 2}, b = {3, 4} and c = {7, 8} this gives {5, 8}, and sum1 gives {7, 5}: both add
// a.ps0 to b.ps1 and differ in the lane that gets the sum.
inline Fpr sum0(Fpr a, Fpr b, Fpr c) { return {single(fp::add(a.ps0, b.ps1)), single(c.ps1)}; }
inline Fpr sum1(Fpr a, Fpr b, Fpr c) { return {single(c.ps0), single(fp::add(a.ps0, b.ps1))}; }
// One scalar multiplies both lanes, so it is rounded once; the caller picks which lane of frC to
// pass.
inline Fpr muls(Fpr a, f64 c) {
  const f64 m = r25(c);
  return {single(fp::mul(a.ps0, m)), single(fp::mul(a.ps1, m))};
}
template <bool kHost = false>
inline Fpr madds(Fpr a, Fpr b, f64 c) {
  const f64 m = r25(c);
  return {single(fp::madd<kHost>(a.ps0, m, b.ps0)), single(fp::madd<kHost>(a.ps1, m, b.ps1))};
}
inline Fpr div(Fpr a, Fpr b) { return {single(fp::div(a.ps0, b.ps0)), single(fp::div(a.ps1, b.ps1))}; }
inline Fpr sub(Fpr a, Fpr b) { return {single(fp::sub(a.ps0, b.ps0)), single(fp::sub(a.ps1, b.ps1))}; }
inline Fpr add(Fpr a, Fpr b) { return {single(fp::add(a.ps0, b.ps0)), single(fp::add(a.ps1, b.ps1))}; }
// The comparison is true for -0.0, which selects c, and false for a NaN, which selects b.
inline Fpr sel(Fpr a, Fpr b, Fpr c) { return {a.ps0 >= 0.0 ? c.ps0 : b.ps0, a.ps1 >= 0.0 ? c.ps1 : b.ps1}; }
inline Fpr res(Fpr b) { return {single(reciprocal_estimate(b.ps0)), single(reciprocal_estimate(b.ps1))}; }
inline Fpr mul(Fpr a, Fpr c) { return {single(fp::mul(a.ps0, r25(c.ps0))), single(fp::mul(a.ps1, r25(c.ps1)))}; }
inline Fpr rsqrte(Fpr b) { return {single(rsqrt_estimate(b.ps0)), single(rsqrt_estimate(b.ps1))}; }
template <bool kHost = false>
inline Fpr msub(Fpr a, Fpr b, Fpr c) {
  return {single(fp::msub<kHost>(a.ps0, r25(c.ps0), b.ps0)), single(fp::msub<kHost>(a.ps1, r25(c.ps1), b.ps1))};
}
template <bool kHost = false>
inline Fpr madd(Fpr a, Fpr b, Fpr c) {
  return {single(fp::madd<kHost>(a.ps0, r25(c.ps0), b.ps0)), single(fp::madd<kHost>(a.ps1, r25(c.ps1), b.ps1))};
}
// Negates after rounding, so 2 x 3 - 1 gives -5 and an exact zero difference such as 1 x 1 - 1
// becomes -0.0. negated leaves a NaN's sign alone.
template <bool kHost = false>
inline Fpr nmsub(Fpr a, Fpr b, Fpr c) {
  return {fp::negated(single(fp::msub<kHost>(a.ps0, r25(c.ps0), b.ps0))),
          fp::negated(single(fp::msub<kHost>(a.ps1, r25(c.ps1), b.ps1)))};
}
template <bool kHost = false>
inline Fpr nmadd(Fpr a, Fpr b, Fpr c) {
  return {fp::negated(single(fp::madd<kHost>(a.ps0, r25(c.ps0), b.ps0))),
          fp::negated(single(fp::madd<kHost>(a.ps1, r25(c.ps1), b.ps1)))};
}
}  // namespace ks::interp::paired
