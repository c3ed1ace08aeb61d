// The instruction semantics shared by the interpreter's two run loops (the plain one that
// decodes every word as it goes and the one over pre-decoded runs of code). Internal.
#pragma once
#include <atomic>
#include <bit>
#include <cstring>

#include "core/betype.h"
#include "core/guest_context.h"
#include "core/interp/exec.h"
#include "core/interp/fp_bits.h"
#include "core/interp/interpreter.h"
#include "core/interp/quantized.h"

namespace ks::interp::ops {
// Applies PowerPC instruction words to a GuestContext and to guest memory, which is addressed as
// mem plus a 32-bit effective address and holds big-endian data. Small helpers decode fields,
// compute results and set flags; exec_op31 selects on the extended opcode and combines them.
// Condition bits and the XER flags are kept as separate bytes holding 0 or 1, and several helpers
// depend on that. lwarx and store_conditional communicate through the reservation fields of the
// context.
constexpr u32 kCodeBase = 0x02000000;
constexpr u32 kCodeSize = 0x930000;

inline u32 field_d(u32 insn) { return (insn >> 21) & 31; }
inline u32 field_a(u32 insn) { return (insn >> 16) & 31; }
inline u32 field_b(u32 insn) { return (insn >> 11) & 31; }
// Sign-extends through s16: 0xFFFF becomes 0xFFFFFFFF, so adding it modulo 2^32 subtracts 1.
inline u32 simm(u32 insn) { return static_cast<u32>(static_cast<s32>(static_cast<s16>(insn & 0xFFFF))); }
inline u32 uimm(u32 insn) { return insn & 0xFFFF; }

inline u32 ld32(const u8* mem, u32 ea) { return mem::load_be<u32>(mem + ea); }
inline u16 ld16(const u8* mem, u32 ea) { return mem::load_be<u16>(mem + ea); }
inline void st32(u8* mem, u32 ea, u32 v) { mem::store_be<u32>(mem + ea, v); }
inline void st16(u8* mem, u32 ea, u16 v) { mem::store_be<u16>(mem + ea, v); }

inline void set_cr0(GuestContext* c, u32 r) {
  c->cr[0] = static_cast<s32>(r) < 0;
  c->cr[1] = static_cast<s32>(r) > 0;
  c->cr[2] = r == 0;
  c->cr[3] = c->xer_so;
}

// The caller decides between signed and unsigned by how it computes lt and gt; equality is derived
// as neither of them. field is 0 to 7.
inline void set_compare(GuestContext* c, u32 field, bool lt, bool gt) {
  u8* f = &c->cr[field * 4];
  f[0] = lt;
  f[1] = gt;
  f[2] = !lt && !gt;
  f[3] = c->xer_so;
}

// Ones from bit mb to bit me in the architecture's numbering (bit 0 is the MSB), wrapping.
inline u32 rotate_mask(u32 mb, u32 me) {
  const u32 from = 0xFFFFFFFFu >> mb;
  const u32 to = 0xFFFFFFFFu << (31 - me);
  // mb 24, me 31 intersects 0xFF with 0xFFFFFFFF and gives 0xFF. mb 30, me 1 wraps, so 0x00000003
  // and 0xC0000000 are united to 0xC0000003.
  return mb <= me ? (from & to) : (from | to);
}

// The 64-bit sum of three 32-bit terms; the carry is its bit 32.
inline u32 add_carry(GuestContext* c, u32 a, u32 b, u32 carry_in) {
  // Subtraction arrives here as ~a + b + 1, so a carry of 1 means no borrow: 5 - 3 is 0xFFFFFFFC +
  // 5 + 1 = 0x100000002, result 2 with CA 1. With carry_in 0 or 1 the sum stays below 2^33, so CA
  // is 0 or 1 too.
  const u64 sum = u64(a) + b + carry_in;
  c->xer_ca = static_cast<u8>(sum >> 32);
  return static_cast<u32>(sum);
}

// Division by zero and 0x80000000 / -1 are undefined in C++ and fault on x86 hosts, so both get
// fixed results before the host divides.
inline u32 divw(u32 a, u32 b) {
  const s32 sa = static_cast<s32>(a), sb = static_cast<s32>(b);
  if (sb == 0) return sa < 0 ? 0xFFFFFFFFu : 0;
  if (a == 0x80000000u && sb == -1) return 0xFFFFFFFFu;
  return static_cast<u32>(sa / sb);
}

inline u32 sraw(GuestContext* c, u32 s, u32 n) {
  const s32 v = static_cast<s32>(s);
  // Counts 32 to 63 shift out the whole value: what remains is 32 copies of the sign, and CA is
  // set for a negative value. C++ does not define a shift that long, hence the separate path.
  if (n & 0x20) {
    c->xer_ca = v < 0;
    return static_cast<u32>(v >> 31);
  }
  n &= 31;
  // CA tells that a negative value lost one bits, that is, that the shift rounded down inexactly.
  // For -5 shifted by 1 the result is -3 and the dropped bit is 1, so CA is 1; -4 shifted by 1
  // gives -2 with CA 0.
  c->xer_ca = v < 0 && n != 0 && (s & ((1u << n) - 1)) != 0;
  return static_cast<u32>(v >> n);
}

inline bool trap_fires(u32 to, u32 a, u32 b) {
  if (to == 31) return true;
  const s32 sa = static_cast<s32>(a), sb = static_cast<s32>(b);
  // Each TO bit enables one relation: 16 and 8 are signed less and greater, 4 equal, 2 and 1
  // unsigned less and greater. For a = 0xFFFFFFFF and b = 1, TO 16 fires because -1 < 1, and TO 1
  // fires because the unsigned a is larger.
  return ((to & 16) && sa < sb) || ((to & 8) && sa > sb) || ((to & 4) && a == b) ||
         ((to & 2) && a < b) || ((to & 1) && a > b);
}

// bc and bclr: decrement CTR unless BO & 4, then both conditions.
inline bool branch_condition(GuestContext* c, u32 bo, u32 bi) {
  // Decrements before the test and even when the CR condition then fails. With BO 16 and CTR 1 the
  // counter reaches 0 and the branch falls through; starting from 0 it wraps to 0xFFFFFFFF and the
  // branch is taken.
  if (!(bo & 4)) --c->ctr;
  const bool ctr_ok = (bo & 4) || ((c->ctr == 0) == ((bo & 2) != 0));
  // Compares the byte with a bool, so a CR byte holding anything but 0 or 1 would match neither
  // sense of the condition.
  const bool cr_ok = (bo & 16) || (c->cr[bi] == ((bo & 8) != 0));
  return ctr_ok && cr_ok;
}
// The CR half of branch_condition alone: CTR is neither tested nor decremented, whatever BO & 4
// says.
inline bool cr_condition(const GuestContext* c, u32 bo, u32 bi) {
  return (bo & 16) || (c->cr[bi] == ((bo & 8) != 0));
}

inline void cr_logic(GuestContext* c, u32 insn, u32 xo) {
  // Both sources are read before the write, so the destination may be one of them. crxor of a bit
  // with itself clears it, creqv sets it.
  const bool a = c->cr[field_a(insn)], b = c->cr[field_b(insn)];
  bool r;
  switch (xo) {
    case 33: r = !(a || b); break;   // crnor
    case 129: r = a && !b; break;    // crandc
    case 193: r = a != b; break;     // crxor
    case 225: r = !(a && b); break;  // crnand
    case 257: r = a && b; break;     // crand
    case 289: r = a == b; break;     // creqv
    case 417: r = a || !b; break;    // crorc
    default: r = a || b; break;      // cror (449)
  }
  c->cr[field_d(insn)] = r;
}

// Reassembles the register from its separate fields. Bits that write_xer does not keep read as
// zero: writing 0xFFFFFFFF reads back as 0xE000007F.
inline u32 read_xer(const GuestContext* c) {
  return (u32(c->xer_so) << 31) | (u32(c->xer_ov) << 30) | (u32(c->xer_ca) << 29) | (c->xer_byte_count & 0x7F);
}
inline void write_xer(GuestContext* c, u32 v) {
  c->xer_so = (v >> 31) & 1;
  c->xer_ov = (v >> 30) & 1;
  c->xer_ca = (v >> 29) & 1;
  c->xer_byte_count = v & 0x7F;
}

// XER, LR, CTR and the GQRs (912-919, and 896-903 for the same registers).
inline u32* spr_slot(GuestContext* c, u32 spr) {
  switch (spr) {
    case 8: return &c->lr;
    case 9: return &c->ctr;
    default:
      if (spr >= 912 && spr <= 919) return &c->gqr[spr - 912];
      if (spr >= 896 && spr <= 903) return &c->gqr[spr - 896];
      // XER also ends up here, because it is split over several fields and has no single word to
      // point at; exec_op31 handles SPR 1 before calling.
      return nullptr;
  }
}

inline void lswi(GuestContext* c, const u8* mem, u32 insn) {
  u32 ea = field_a(insn) ? c->gpr[field_a(insn)] : 0;
  // The rB field is the byte count itself, not a register number, and 0 stands for 32.
  u32 n = field_b(insn) ? field_b(insn) : 32;
  // Starts one register early because the loop steps on at each fourth byte, the first included.
  // For rD 0 the value wraps to 0xFFFFFFFF and the step brings it back to 0; after r31 it
  // continues at r0.
  u32 r = field_d(insn) - 1;
  for (u32 i = 0; i < n; ++i, ++ea) {
    if ((i & 3) == 0) {
      r = (r + 1) & 31;
      // Clearing first leaves the unfilled low bytes of the last register zero: 5 bytes into r5
      // fill r5 and the top byte of r6. ea is a local copy, so loading over rA does not disturb
      // the address.
      c->gpr[r] = 0;
    }
    c->gpr[r] |= u32(mem[ea]) << (24 - 8 * (i & 3));
  }
}

inline void stswi(const GuestContext* c, u8* mem, u32 insn) {
  u32 ea = field_a(insn) ? c->gpr[field_a(insn)] : 0;
  u32 n = field_b(insn) ? field_b(insn) : 32;
  u32 r = field_d(insn) - 1;
  for (u32 i = 0; i < n; ++i, ++ea) {
    if ((i & 3) == 0) r = (r + 1) & 31;
    // The most significant byte goes first, the reverse of lswi, with the same count and register
    // wrap rules.
    mem[ea] = static_cast<u8>(c->gpr[r] >> (24 - 8 * (i & 3)));
  }
}

// Succeeds if the reservation is for this address and the word still holds what lwarx read. The
// compare and the write are one atomic step, so a store from another host thread cannot slip in
// between. ea must be word-aligned.
inline bool store_conditional(GuestContext* c, u8* mem, u32 ea, u32 value) {
  bool ok = false;
  if (c->reserve_valid && c->reserve_address == ea) {
    u32 expected = c->reserve_value;
    u32* word = reinterpret_cast<u32*>(mem + ea);
    // Both sides are in memory byte order: reserve_value was saved unswapped, so the new value has
    // to be swapped here.
    ok = __atomic_compare_exchange_n(word, &expected, mem::byte_swap(value), false, __ATOMIC_SEQ_CST,
                                     __ATOMIC_SEQ_CST);
  }
  // The reservation is dropped on failure as well, so a retry has to start again from lwarx. CR0's
  // EQ bit carries the outcome to the guest.
  c->reserve_valid = 0;
  c->cr[0] = 0;
  c->cr[1] = 0;
  c->cr[2] = ok;
  c->cr[3] = c->xer_so;
  return ok;
}

inline void zero_cache_block(u8* mem, u32 ea) {
  // Rounds down to the 32-byte block, so ea 0x1234 clears 0x1220 to 0x123F.
  std::memset(mem + (ea & ~31u), 0, 32);
}

// Group 31 without its branches: returns normally, or ends the process for a refused word.
// Forced into the run loop: a call per group-31 word cost about a tenth of the integer
// kernel's speed in interp_benchmark.
[[gnu::always_inline]] inline void exec_op31(GuestContext* c, u8* mem, u32 insn, u32 pc) {
  u32* r = c->gpr;
  const u32 d = field_d(insn), a = field_a(insn), b = field_b(insn);
  const bool rc = insn & 1;
  // For rA 0 the base is the number zero, not the content of r0. The update forms bypass this and
  // read r[a] directly.
  const u32 base = a ? r[a] : 0;  // (rA|0)
  // Ten bits, so the OE bit is included as 512; that is why the arithmetic cases come in pairs.
  const u32 xo = (insn >> 1) & 0x3FF;
  u32 v;
  switch (xo) {
    // Arithmetic writing rD; the OE forms (XO + 512) act exactly like the plain ones.
    case 8: case 520: v = add_carry(c, ~r[a], r[b], 1); goto write_d;                 // subfc
    case 10: case 522: v = add_carry(c, r[a], r[b], 0); goto write_d;                 // addc
    // The old CA is passed by value before add_carry overwrites it, which lets carries chain: addc
    // of 0xFFFFFFFF and 1 leaves 0 with CA 1, and the adde on the high words adds that 1.
    case 136: case 648: v = add_carry(c, ~r[a], r[b], c->xer_ca); goto write_d;       // subfe
    case 138: case 650: v = add_carry(c, r[a], r[b], c->xer_ca); goto write_d;        // adde
    case 200: case 712: v = add_carry(c, ~r[a], 0, c->xer_ca); goto write_d;          // subfze
    case 202: case 714: v = add_carry(c, r[a], 0, c->xer_ca); goto write_d;           // addze
    case 232: case 744: v = add_carry(c, ~r[a], 0xFFFFFFFFu, c->xer_ca); goto write_d;  // subfme
    case 234: case 746: v = add_carry(c, r[a], 0xFFFFFFFFu, c->xer_ca); goto write_d;   // addme
    case 40: case 552: v = r[b] - r[a]; goto write_d;                                  // subf
    case 266: case 778: v = r[a] + r[b]; goto write_d;                                 // add
    case 104: case 616: v = 0u - r[a]; goto write_d;                                   // neg
    case 235: case 747: v = r[a] * r[b]; goto write_d;                                 // mullw
    case 11: v = static_cast<u32>((u64(r[a]) * r[b]) >> 32); goto write_d;             // mulhwu
    case 75:                                                                            // mulhw
      // Widened with sign before multiplying: -1 x 2 is -2, whose high word is 0xFFFFFFFF, where
      // mulhwu would give 1 for the same bits.
      v = static_cast<u32>(static_cast<u64>(s64(static_cast<s32>(r[a])) * static_cast<s32>(r[b])) >> 32);
      goto write_d;
    // A zero divisor gives 0 instead of reaching the host's division.
    case 459: case 971: v = r[b] ? r[a] / r[b] : 0; goto write_d;  // divwu
    case 491: case 1003: v = divw(r[a], r[b]); goto write_d;       // divw
    write_d:
      r[d] = v;
      if (rc) set_cr0(c, v);
      return;

    // Logic and shifts writing rA from rS.
    case 28: v = r[d] & r[b]; goto write_a;     // and
    case 60: v = r[d] & ~r[b]; goto write_a;    // andc
    case 124: v = ~(r[d] | r[b]); goto write_a;  // nor
    case 284: v = ~(r[d] ^ r[b]); goto write_a;  // eqv
    case 316: v = r[d] ^ r[b]; goto write_a;    // xor
    case 412: v = r[d] | ~r[b]; goto write_a;   // orc
    case 444: v = r[d] | r[b]; goto write_a;    // or
    case 476: v = ~(r[d] & r[b]); goto write_a;  // nand
    // Six bits of rB count: 32 to 63 give 0, while 64 has none of them set and leaves the value
    // unshifted. The test also keeps the host shift below 32.
    case 24: v = (r[b] & 0x20) ? 0 : r[d] << (r[b] & 31); goto write_a;   // slw
    case 536: v = (r[b] & 0x20) ? 0 : r[d] >> (r[b] & 31); goto write_a;  // srw
    case 792: v = sraw(c, r[d], r[b]); goto write_a;                       // sraw
    case 824:                                                              // srawi
      if (b == 0) {
        c->xer_ca = 0;
        v = r[d];
      } else {
        // b is the immediate count here, not a register number; with five bits it cannot reach
        // sraw's path for 32 and more.
        v = sraw(c, r[d], b);
      }
      goto write_a;
    case 26: v = r[d] ? static_cast<u32>(std::countl_zero(r[d])) : 32; goto write_a;  // cntlzw
    case 922: v = static_cast<u32>(static_cast<s32>(static_cast<s16>(r[d]))); goto write_a;  // extsh
    case 954: v = static_cast<u32>(static_cast<s32>(static_cast<s8>(r[d]))); goto write_a;   // extsb
    write_a:
      r[a] = v;
      if (rc) set_cr0(c, v);
      return;

    case 0:   // cmp
    case 32:  // cmpl
      // The lowest bit of the D field selects a 64-bit compare, which is refused; the field's top
      // three bits are the CR field, hence d >> 2 below.
      if (insn & (1u << 21)) fatal_unsupported(pc, insn, "64-bit compare");
      if (xo == 0)
        set_compare(c, d >> 2, static_cast<s32>(r[a]) < static_cast<s32>(r[b]),
                    static_cast<s32>(r[a]) > static_cast<s32>(r[b]));
      else
        set_compare(c, d >> 2, r[a] < r[b], r[a] > r[b]);
      return;
    case 4:  // tw
      if (trap_fires(d, r[a], r[b])) detail::trap(c, mem, pc);
      return;

    case 19: {  // mfcr
      u32 cr = 0;
      // CR bit i lands in bit 31 - i of the word, so EQ of field 0, cr[2], becomes 0x20000000.
      for (u32 i = 0; i < 32; ++i) cr |= u32(c->cr[i] & 1) << (31 - i);
      r[d] = cr;
      return;
    }
    case 144: {  // mtcrf
      const u32 crm = (insn >> 12) & 0xFF;
      for (u32 f = 0; f < 8; ++f) {
        // The mask's top bit stands for CR field 0; fields whose bit is clear keep their value.
        if (!(crm & (0x80u >> f))) continue;
        for (u32 k = 0; k < 4; ++k) c->cr[4 * f + k] = (r[d] >> (31 - (4 * f + k))) & 1;
      }
      return;
    }
    case 339:    // mfspr
    case 467: {  // mtspr
      // The instruction stores the SPR number with its two five-bit halves swapped: a = 16 and b =
      // 28 give 16 + 896 = 912, the first GQR.
      const u32 spr = a | (b << 5);
      if (spr == 1) {
        if (xo == 339)
          r[d] = read_xer(c);
        else
          write_xer(c, r[d]);
        return;
      }
      u32* slot = spr_slot(c, spr);
      if (!slot) fatal_unsupported(pc, insn, "spr");
      if (xo == 339)
        r[d] = *slot;
      else
        *slot = r[d];
      return;
    }

    // Loads and stores, (rA|0) + rB; update forms use rA and write it after the access.
    case 23: r[d] = ld32(mem, base + r[b]); return;                                     // lwzx
    // ea is computed before the load because rD may be rB, and the update needs the old sum.
    case 55: { const u32 ea = r[a] + r[b]; r[d] = ld32(mem, ea); r[a] = ea; return; }    // lwzux
    case 87: r[d] = mem[base + r[b]]; return;                                           // lbzx
    case 119: { const u32 ea = r[a] + r[b]; r[d] = mem[ea]; r[a] = ea; return; }         // lbzux
    case 279: r[d] = ld16(mem, base + r[b]); return;                                    // lhzx
    case 311: { const u32 ea = r[a] + r[b]; r[d] = ld16(mem, ea); r[a] = ea; return; }   // lhzux
    case 343: r[d] = static_cast<u32>(static_cast<s32>(static_cast<s16>(ld16(mem, base + r[b])))); return;  // lhax
    case 375: {  // lhaux
      const u32 ea = r[a] + r[b];
      r[d] = static_cast<u32>(static_cast<s32>(static_cast<s16>(ld16(mem, ea))));
      r[a] = ea;
      return;
    }
    case 534: r[d] = mem::byte_swap(ld32(mem, base + r[b])); return;                    // lwbrx
    // ld16 returns a u16, so the swap stays within 16 bits and the upper half of rD becomes zero:
    // bytes 34 12 in memory load as 0x1234.
    case 790: r[d] = mem::byte_swap(ld16(mem, base + r[b])); return;                    // lhbrx
    case 151: st32(mem, base + r[b], r[d]); return;                                     // stwx
    case 183: { const u32 ea = r[a] + r[b]; st32(mem, ea, r[d]); r[a] = ea; return; }    // stwux
    case 215: mem[base + r[b]] = static_cast<u8>(r[d]); return;                         // stbx
    case 247: { const u32 ea = r[a] + r[b]; mem[ea] = static_cast<u8>(r[d]); r[a] = ea; return; }  // stbux
    case 407: st16(mem, base + r[b], static_cast<u16>(r[d])); return;                   // sthx
    case 439: { const u32 ea = r[a] + r[b]; st16(mem, ea, static_cast<u16>(r[d])); r[a] = ea; return; }  // sthux
    case 662: st32(mem, base + r[b], mem::byte_swap(r[d])); return;                     // stwbrx
    // The narrowing has to come before the swap; swapping the full word first would leave the
    // register's upper half in the low bits.
    case 918: st16(mem, base + r[b], mem::byte_swap(static_cast<u16>(r[d]))); return;   // sthbrx
    case 597: lswi(c, mem, insn); return;
    case 725: stswi(c, mem, insn); return;
    case 20: {  // lwarx
      const u32 ea = base + r[b];
      u32 raw;
      std::memcpy(&raw, mem + ea, 4);
      r[d] = mem::byte_swap(raw);
      c->reserve_address = ea;
      // Kept in memory byte order, as store_conditional compares it directly with the word in
      // memory.
      c->reserve_value = raw;
      c->reserve_valid = 1;
      return;
    }
    case 150: store_conditional(c, mem, base + r[b], r[d]); return;  // stwcx.

    // Floating-point loads and stores, indexed.
    case 535: { const f64 v2 = fp::load_single(ld32(mem, base + r[b])); c->fpr[d] = {v2, v2}; return; }  // lfsx
    case 567: {  // lfsux
      const u32 ea = r[a] + r[b];
      const f64 v2 = fp::load_single(ld32(mem, ea));
      c->fpr[d] = {v2, v2};
      r[a] = ea;
      return;
    }
    // A double load replaces ps0 and leaves ps1 as it was, unlike the single loads, which write
    // both lanes.
    case 599: c->fpr[d].ps0 = fp::from_bits(mem::load_be<u64>(mem + base + r[b])); return;  // lfdx
    case 631: {  // lfdux
      const u32 ea = r[a] + r[b];
      c->fpr[d].ps0 = fp::from_bits(mem::load_be<u64>(mem + ea));
      r[a] = ea;
      return;
    }
    case 663: st32(mem, base + r[b], fp::store_single(c->fpr[d].ps0)); return;  // stfsx
    case 695: { const u32 ea = r[a] + r[b]; st32(mem, ea, fp::store_single(c->fpr[d].ps0)); r[a] = ea; return; }  // stfsux
    case 727: mem::store_be<u64>(mem + base + r[b], fp::bits(c->fpr[d].ps0)); return;  // stfdx
    case 759: {  // stfdux
      const u32 ea = r[a] + r[b];
      mem::store_be<u64>(mem + ea, fp::bits(c->fpr[d].ps0));
      r[a] = ea;
      return;
    }
    // Stores the low 32 bits of the register image as they are, with no conversion to single.
    case 983: st32(mem, base + r[b], static_cast<u32>(fp::bits(c->fpr[d].ps0))); return;  // stfiwx

    case 598: std::atomic_thread_fence(std::memory_order_seq_cst); return;  // sync
    case 1014: zero_cache_block(mem, base + r[b]); return;                  // dcbz
    // Accepted without effect, so that they do not fall through to the fatal default.
    case 54: case 86: case 246: case 278: case 470: case 854: case 982:     // dcbst dcbf dcbtst dcbt dcbi eieio icbi
      return;
    default:
      fatal_unsupported(pc, insn, "op31");
  }
}
}  // namespace ks::interp::ops
