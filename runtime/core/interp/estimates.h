// The Espresso's reciprocal and reciprocal-square-root estimates (fres, frsqrte, ps_res,
// ps_rsqrte): a 32-row base/slope table lookup on the operand's significand, bit-exact with
// the console rather than the true quotient.
#pragma once
#include "base/types.h"

namespace ks::interp {
// NaN unchanged, ±infinity gives ±0, ±0 and non-zero denormals give ±infinity (their true
// reciprocal lies beyond every single), exponents whose reciprocal underflows give ±0.
f64 reciprocal_estimate(f64 x);
// ±0 gives ±infinity, +infinity +0, negative values and -infinity the default quiet NaN.
f64 rsqrt_estimate(f64 x);
}  // namespace ks::interp
