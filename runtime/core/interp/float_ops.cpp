// Groups 59 (single precision), 63 (double precision and FPSCR moves) and 4 (paired
// singles). The FPSCR is never consulted: host arithmetic rounds to nearest, ties to even,
// and records no exception.
#include <cmath>
#include <cstring>

#include "core/interp/estimates.h"
#include "core/interp/exec.h"
#include "core/interp/fp_bits.h"
#include "core/interp/interpreter.h"
#include "core/interp/paired.h"
#include "core/interp/quantized.h"

namespace ks::interp::detail {
namespace {
using fp::r25;
using fp::single;
using Fpr = GuestContext::Fpr;

inline f64 sqrt_or_nan(f64 v) { return std::sqrt(v); }  // negative and NaN give a NaN

inline void set_fp_compare(GuestContext* c, u32 field, f64 a, f64 b) {
  u8* f = &c->cr[field * 4];
  f[0] = a < b;
  f[1] = a > b;
  f[2] = a == b;
  f[3] = std::isnan(a) || std::isnan(b);
}

// fctiw/fctiwz: saturating conversion under the 0xFFF80000 high word, which becomes
// 0xFFF80001 for a zero result from a negative operand.
inline f64 convert_to_word(f64 v, bool truncate) {
  u32 word;
  bool negative_zero = false;
  if (std::isnan(v)) {
    word = 0x80000000u;
  } else {
    // 2.5 becomes 2 either way, but 3.5 becomes 4 with nearbyint and 3 with trunc.
    const f64 rounded = truncate ? std::trunc(v) : std::nearbyint(v);
    // The range tests must precede the cast, since converting an out-of-range double to s32 is
    // undefined in C++. They look at the rounded value, and infinities saturate here too.
    if (rounded > 2147483647.0)
      word = 0x7FFFFFFFu;
    else if (rounded < -2147483648.0)
      word = 0x80000000u;
    else
      word = static_cast<u32>(static_cast<s32>(rounded));
    // -0.3 rounds to -0.0, so the word is 0 while the sign survives: the result is
    // 0xFFF8000100000000, against 0xFFF8000000000000 for +0.3.
    negative_zero = word == 0 && std::signbit(rounded);
  }
  // The integer lies in the low 32 bits of the pattern; read as a double, the register does not
  // hold the converted number.
  return fp::from_bits((u64(0xFFF80000u | (negative_zero ? 1u : 0u)) << 32) | word);
}

// Register fields of the instruction word, 0 to 31. Compares reuse the frd field: its upper three
// bits name the condition register field.
inline u32 frd(u32 insn) { return (insn >> 21) & 31; }
inline u32 fra(u32 insn) { return (insn >> 16) & 31; }
inline u32 frb(u32 insn) { return (insn >> 11) & 31; }
inline u32 frc(u32 insn) { return (insn >> 6) & 31; }
}  // namespace

// Single-precision arithmetic reads only ps0 of its operands and writes the result to both halves
// of frD. Five opcode bits are decoded because the bits above them carry frC.
void exec_op59(GuestContext* c, u32 insn, u32 pc) {
  if (insn & 1) fatal_unsupported(pc, insn, "Rc=1 float");
  const f64 a = c->fpr[fra(insn)].ps0, b = c->fpr[frb(insn)].ps0, cc = c->fpr[frc(insn)].ps0;
  f64 v;
  switch ((insn >> 1) & 31) {
    case 18: v = single(fp::div(a, b)); break;                            // fdivs
    case 20: v = single(fp::sub(a, b)); break;                            // fsubs
    case 21: v = single(fp::add(a, b)); break;                            // fadds
    case 22: v = single(sqrt_or_nan(b)); break;                   // fsqrts
    case 24: v = single(reciprocal_estimate(b)); break;           // fres
    // In the multiplying forms only the frC factor passes through r25; group 63 takes it
    // unchanged.
    case 25: v = single(fp::mul(a, r25(cc))); break;                      // fmuls
    case 28: v = single(fp::msub(a, r25(cc), b)); break;              // fmsubs
    case 29: v = single(fp::madd(a, r25(cc), b)); break;              // fmadds
    case 30: v = fp::negated(single(fp::msub(a, r25(cc), b))); break;  // fnmsubs
    case 31: v = fp::negated(single(fp::madd(a, r25(cc), b))); break;  // fnmadds
    default: fatal_unsupported(pc, insn, "op59");
  }
  c->fpr[frd(insn)] = {v, v};
}

// Decodes in two steps. Moves, compares and conversions have a ten-bit opcode; arithmetic has five
// bits with frC above them, so fmul with frC = 1 reads as 1 * 32 + 25 = 57 in the first switch and
// falls through. No code in the first switch ends in five bits that the second one uses, so the
// two cannot be confused.
void exec_op63(GuestContext* c, u32 insn, u32 pc) {
  Fpr& d = c->fpr[frd(insn)];
  const Fpr& fb = c->fpr[frb(insn)];
  switch ((insn >> 1) & 0x3FF) {
    case 0:   // fcmpu
    case 32:  // fcmpo
      set_fp_compare(c, frd(insn) >> 2, c->fpr[fra(insn)].ps0, fb.ps0);
      return;
    case 12: {  // frsp
      // Rounding to single fills both halves, whereas the cases below write ps0 alone and leave
      // ps1 of frD as it was.
      const f64 v = single(fb.ps0);
      d = {v, v};
      return;
    }
    case 14: d.ps0 = convert_to_word(fb.ps0, false); return;    // fctiw
    case 15: d.ps0 = convert_to_word(fb.ps0, true); return;     // fctiwz
    case 40: d.ps0 = fp::with_sign_flipped(fb.ps0); return;     // fneg
    case 72: d.ps0 = fb.ps0; return;                            // fmr
    case 136: d.ps0 = fp::with_sign_set(fb.ps0); return;        // fnabs
    case 264: d.ps0 = fp::with_sign_cleared(fb.ps0); return;    // fabs
    // mffs and mtfsf carry the status word as raw bits in the low half of the double, without
    // numeric conversion.
    case 583: d.ps0 = fp::from_bits(c->fpscr); return;          // mffs
    case 711: c->fpscr = static_cast<u32>(fp::bits(fb.ps0)); return;  // mtfsf: the field mask is ignored
    case 38: case 70: case 134: return;                         // mtfsb1, mtfsb0, mtfsfi
    default: break;
  }
  if (insn & 1) fatal_unsupported(pc, insn, "Rc=1 float");
  const f64 a = c->fpr[fra(insn)].ps0, b = fb.ps0, cc = c->fpr[frc(insn)].ps0;
  switch ((insn >> 1) & 31) {
    case 18: d.ps0 = fp::div(a, b); return;                    // fdiv
    case 20: d.ps0 = fp::sub(a, b); return;                    // fsub
    case 21: d.ps0 = fp::add(a, b); return;                    // fadd
    case 22: d.ps0 = sqrt_or_nan(b); return;           // fsqrt
    // -0.0 counts as >= 0 and selects frC; a NaN fails the test and selects frB.
    case 23: d = a >= 0.0 ? c->fpr[frc(insn)] : fb; return;  // fsel: the whole pair
    case 25: d.ps0 = fp::mul(a, cc); return;                   // fmul
    case 26: d.ps0 = rsqrt_estimate(b); return;        // frsqrte
    case 28: d.ps0 = fp::msub(a, cc, b); return;               // fmsub
    case 29: d.ps0 = fp::madd(a, cc, b); return;               // fmadd
    case 30: d.ps0 = fp::negated(fp::msub(a, cc, b)); return;  // fnmsub
    case 31: d.ps0 = fp::negated(fp::madd(a, cc, b)); return;  // fnmadd
    default: fatal_unsupported(pc, insn, "op63");
  }
}

// Decodes ten, then six, then five opcode bits, as the operand fields above the opcode grow. A new
// case must not share its low bits with a code of a shorter form, or some operand values would
// reach the wrong one.
void exec_op4(GuestContext* c, u8* mem, u32 insn, u32 pc) {
  Fpr& d = c->fpr[frd(insn)];
  // Copies, not references: frD may also be a source, and writing d must not alter an operand.
  const Fpr fa = c->fpr[fra(insn)], fb = c->fpr[frb(insn)], fc = c->fpr[frc(insn)];
  switch ((insn >> 1) & 0x3FF) {
    case 0: case 32: set_fp_compare(c, frd(insn) >> 2, fa.ps0, fb.ps0); return;  // ps_cmpu0, ps_cmpo0
    case 64: case 96: set_fp_compare(c, frd(insn) >> 2, fa.ps1, fb.ps1); return;  // ps_cmpu1, ps_cmpo1
    case 40: d = paired::neg(fb); return;     // ps_neg
    case 72: d = fb; return;                  // ps_mr
    case 136: d = paired::nabs(fb); return;   // ps_nabs
    case 264: d = paired::abs(fb); return;    // ps_abs
    case 528: d = {fa.ps0, fb.ps0}; return;  // ps_merge00
    case 560: d = {fa.ps0, fb.ps1}; return;  // ps_merge01
    case 592: d = {fa.ps1, fb.ps0}; return;  // ps_merge10
    case 624: d = {fa.ps1, fb.ps1}; return;  // ps_merge11
    case 1014: {  // dcbz_l
      const u32 a = fra(insn);
      // Register number 0 as base means the value zero, not gpr[0]. The mask below then clears the
      // whole 32-byte block around the address: 0x10000047 clears 0x10000040 to 0x1000005F.
      const u32 ea = (a ? c->gpr[a] : 0) + c->gpr[frb(insn)];
      std::memset(mem + (ea & ~31u), 0, 32);
      return;
    }
    default: break;
  }
  switch ((insn >> 1) & 63) {
    case 6: case 7: case 38: case 39: {  // psq_lx, psq_stx, psq_lux, psq_stux
      const u32 a = fra(insn), xo = (insn >> 1) & 63;
      const bool update = xo >= 38;
      // The update forms use gpr[a] even when a is 0, because they write the address back to it.
      const u32 ea = (update || a ? c->gpr[a] : 0) + c->gpr[frb(insn)];
      const u32 w = (insn >> 10) & 1, i = (insn >> 7) & 7;
      // The odd codes, 7 and 39, are the stores.
      if (xo & 1)
        quantized_store(c, mem, frd(insn), ea, w, i);
      else
        quantized_load(c, mem, frd(insn), ea, w, i);
      // Comes after ea is computed, so an index register equal to the base still contributes its
      // old value.
      if (update) c->gpr[a] = ea;
      return;
    }
    default: break;
  }
  switch ((insn >> 1) & 31) {
    // The paired helpers take their operands as a, b, c, with the addend second, while fp::madd
    // and fp::msub above take a, c, b. Swapping them compiles and gives wrong results.
    case 10: d = paired::sum0(fa, fb, fc); return;        // ps_sum0
    case 11: d = paired::sum1(fa, fb, fc); return;        // ps_sum1
    // The digit in the names of the muls and madds forms tells which half of frC multiplies both
    // halves of frA.
    case 12: d = paired::muls(fa, fc.ps0); return;        // ps_muls0
    case 13: d = paired::muls(fa, fc.ps1); return;        // ps_muls1
    case 14: d = paired::madds(fa, fb, fc.ps0); return;   // ps_madds0
    case 15: d = paired::madds(fa, fb, fc.ps1); return;   // ps_madds1
    case 18: d = paired::div(fa, fb); return;             // ps_div
    case 20: d = paired::sub(fa, fb); return;             // ps_sub
    case 21: d = paired::add(fa, fb); return;             // ps_add
    case 23: d = paired::sel(fa, fb, fc); return;         // ps_sel
    case 24: d = paired::res(fb); return;                 // ps_res
    case 25: d = paired::mul(fa, fc); return;             // ps_mul
    case 26: d = paired::rsqrte(fb); return;              // ps_rsqrte
    case 28: d = paired::msub(fa, fb, fc); return;        // ps_msub
    case 29: d = paired::madd(fa, fb, fc); return;        // ps_madd
    case 30: d = paired::nmsub(fa, fb, fc); return;       // ps_nmsub
    case 31: d = paired::nmadd(fa, fb, fc); return;       // ps_nmadd
    default: fatal_unsupported(pc, insn, "op4");
  }
}
}  // namespace ks::interp::detail
