// The plain run loop, which decodes every word as it reaches it: integer, condition-register,
// branch, load/store, storage-control and system instructions, and the control transfers of
// one interpreted activation. The floating-point and paired-single groups live in
// float_ops.cpp; the loop over pre-decoded code in predecoded.cpp.
#include <atomic>
#include <bit>
#include <cstring>

#include "core/betype.h"
#include "core/interp/exec.h"
#include "core/interp/fp_bits.h"
#include "core/interp/interpreter.h"
#include "core/interp/ops.h"
#include "core/interp/quantized.h"
#include "core/log.h"

namespace ks::interp {
namespace {
using namespace ops;

inline bool in_code_map(const u8* map, u32 t) {
  const u32 off = t - kCodeBase;
  return map && off < kCodeSize && !(off & 3) && map[off >> 2];
}

// Every instruction but the four branches (bc, b, bclr, bcctr), which transfer control.
// Forced into the plain loop; the pre-decoded loop calls it for the words it does not
// decode itself.
[[gnu::always_inline]] inline void straight(GuestContext* c, u8* mem, u32 insn, u32 pc) {
  u32* r = c->gpr;
  const u32 d = field_d(insn), a = field_a(insn);
  const u32 base = a ? r[a] : 0;  // (rA|0)
  switch (insn >> 26) {
    case 3:  // twi
      if (trap_fires(d, r[a], simm(insn))) detail::trap(c, mem, pc);
      break;
    case 7: r[d] = r[a] * simm(insn); break;                        // mulli
    case 8: r[d] = add_carry(c, ~r[a], simm(insn), 1); break;        // subfic
    case 10:  // cmpli
      if (insn & (1u << 21)) fatal_unsupported(pc, insn, "64-bit compare");
      set_compare(c, d >> 2, r[a] < uimm(insn), r[a] > uimm(insn));
      break;
    case 11:  // cmpi
      if (insn & (1u << 21)) fatal_unsupported(pc, insn, "64-bit compare");
      set_compare(c, d >> 2, static_cast<s32>(r[a]) < static_cast<s32>(simm(insn)),
                  static_cast<s32>(r[a]) > static_cast<s32>(simm(insn)));
      break;
    case 12: r[d] = add_carry(c, r[a], simm(insn), 0); break;  // addic
    case 13:                                                   // addic.
      r[d] = add_carry(c, r[a], simm(insn), 0);
      set_cr0(c, r[d]);
      break;
    case 14: r[d] = base + simm(insn); break;           // addi
    case 15: r[d] = base + (insn << 16); break;         // addis
    case 17: fatal_unsupported(pc, insn, "sc");
    case 19: {
      const u32 xo = (insn >> 1) & 0x3FF;
      switch (xo) {
        case 0: {  // mcrf
          const u32 from = ((insn >> 18) & 7) * 4, to = (d >> 2) * 4;
          std::memmove(&c->cr[to], &c->cr[from], 4);
          break;
        }
        case 150: break;  // isync
        case 33: case 129: case 193: case 225: case 257: case 289: case 417: case 449:
          cr_logic(c, insn, xo);
          break;
        default:
          fatal_unsupported(pc, insn, "op19");
      }
      break;
    }
    case 20: {  // rlwimi
      const u32 m = rotate_mask((insn >> 6) & 31, (insn >> 1) & 31);
      r[a] = (std::rotl(r[d], static_cast<int>(field_b(insn))) & m) | (r[a] & ~m);
      if (insn & 1) set_cr0(c, r[a]);
      break;
    }
    case 21:  // rlwinm
      r[a] = std::rotl(r[d], static_cast<int>(field_b(insn))) & rotate_mask((insn >> 6) & 31, (insn >> 1) & 31);
      if (insn & 1) set_cr0(c, r[a]);
      break;
    case 23:  // rlwnm
      r[a] = std::rotl(r[d], static_cast<int>(r[field_b(insn)] & 31)) &
             rotate_mask((insn >> 6) & 31, (insn >> 1) & 31);
      if (insn & 1) set_cr0(c, r[a]);
      break;
    case 24: r[a] = r[d] | uimm(insn); break;          // ori
    case 25: r[a] = r[d] | (uimm(insn) << 16); break;  // oris
    case 26: r[a] = r[d] ^ uimm(insn); break;          // xori
    case 27: r[a] = r[d] ^ (uimm(insn) << 16); break;  // xoris
    case 28: r[a] = r[d] & uimm(insn); set_cr0(c, r[a]); break;          // andi.
    case 29: r[a] = r[d] & (uimm(insn) << 16); set_cr0(c, r[a]); break;  // andis.
    case 31: exec_op31(c, mem, insn, pc); break;
    case 32: r[d] = ld32(mem, base + simm(insn)); break;  // lwz
    case 33: { const u32 ea = r[a] + simm(insn); r[d] = ld32(mem, ea); r[a] = ea; break; }  // lwzu
    case 34: r[d] = mem[base + simm(insn)]; break;  // lbz
    case 35: { const u32 ea = r[a] + simm(insn); r[d] = mem[ea]; r[a] = ea; break; }  // lbzu
    case 36: st32(mem, base + simm(insn), r[d]); break;  // stw
    case 37: { const u32 ea = r[a] + simm(insn); st32(mem, ea, r[d]); r[a] = ea; break; }  // stwu
    case 38: mem[base + simm(insn)] = static_cast<u8>(r[d]); break;  // stb
    case 39: { const u32 ea = r[a] + simm(insn); mem[ea] = static_cast<u8>(r[d]); r[a] = ea; break; }  // stbu
    case 40: r[d] = ld16(mem, base + simm(insn)); break;  // lhz
    case 41: { const u32 ea = r[a] + simm(insn); r[d] = ld16(mem, ea); r[a] = ea; break; }  // lhzu
    case 42: r[d] = static_cast<u32>(static_cast<s32>(static_cast<s16>(ld16(mem, base + simm(insn))))); break;  // lha
    case 43: {  // lhau
      const u32 ea = r[a] + simm(insn);
      r[d] = static_cast<u32>(static_cast<s32>(static_cast<s16>(ld16(mem, ea))));
      r[a] = ea;
      break;
    }
    case 44: st16(mem, base + simm(insn), static_cast<u16>(r[d])); break;  // sth
    case 45: { const u32 ea = r[a] + simm(insn); st16(mem, ea, static_cast<u16>(r[d])); r[a] = ea; break; }  // sthu
    case 46: {  // lmw
      u32 ea = base + simm(insn);
      for (u32 k = d; k < 32; ++k, ea += 4) r[k] = ld32(mem, ea);
      break;
    }
    case 47: {  // stmw
      u32 ea = base + simm(insn);
      for (u32 k = d; k < 32; ++k, ea += 4) st32(mem, ea, r[k]);
      break;
    }
    case 48: { const f64 v = fp::load_single(ld32(mem, base + simm(insn))); c->fpr[d] = {v, v}; break; }  // lfs
    case 49: {  // lfsu
      const u32 ea = r[a] + simm(insn);
      const f64 v = fp::load_single(ld32(mem, ea));
      c->fpr[d] = {v, v};
      r[a] = ea;
      break;
    }
    case 50: c->fpr[d].ps0 = fp::from_bits(mem::load_be<u64>(mem + u32(base + simm(insn)))); break;  // lfd
    case 51: {  // lfdu
      const u32 ea = r[a] + simm(insn);
      c->fpr[d].ps0 = fp::from_bits(mem::load_be<u64>(mem + ea));
      r[a] = ea;
      break;
    }
    case 52: st32(mem, base + simm(insn), fp::store_single(c->fpr[d].ps0)); break;  // stfs
    case 53: {  // stfsu
      const u32 ea = r[a] + simm(insn);
      st32(mem, ea, fp::store_single(c->fpr[d].ps0));
      r[a] = ea;
      break;
    }
    case 54: mem::store_be<u64>(mem + u32(base + simm(insn)), fp::bits(c->fpr[d].ps0)); break;  // stfd
    case 55: {  // stfdu
      const u32 ea = r[a] + simm(insn);
      mem::store_be<u64>(mem + ea, fp::bits(c->fpr[d].ps0));
      r[a] = ea;
      break;
    }
    case 56:  // psq_l
    case 57:  // psq_lu
    case 60:  // psq_st
    case 61: {  // psq_stu
      const u32 disp = static_cast<u32>(static_cast<s32>(insn << 20) >> 20);
      const u32 op = insn >> 26;
      const bool update = op & 1;
      const u32 ea = (update ? r[a] : base) + disp;
      const u32 w = (insn >> 15) & 1, i = (insn >> 12) & 7;
      if (op < 60)
        quantized_load(c, mem, d, ea, w, i);
      else
        quantized_store(c, mem, d, ea, w, i);
      if (update) r[a] = ea;
      break;
    }
    case 4: detail::exec_op4(c, mem, insn, pc); break;
    case 59: detail::exec_op59(c, insn, pc); break;
    case 63: detail::exec_op63(c, insn, pc); break;
    default:
      fatal_unsupported(pc, insn, "primary");
  }
}

// One activation. kFixups: whether b/bl must consult the relocated branch targets; it is
// fixed for the whole run, so the common case pays nothing for it.
template <bool kFixups>
void run_loop(GuestContext* c, u8* mem, u32 pc) {
  const u8* map = detail::code_map();
  for (;;) {
    const u32 insn = ld32(mem, pc);
    const u32 d = field_d(insn), a = field_a(insn);
    u32 target;
    bool link;
    switch (insn >> 26) {
      case 16: {                                          // bc
        if (!branch_condition(c, d, a)) {
          if (insn & 1) c->lr = pc + 4;  // LK sets LR whether or not the branch is taken
          break;
        }
        const u32 bd = static_cast<u32>(static_cast<s32>(static_cast<s16>(insn & 0xFFFC)));
        target = ((insn & 2) ? 0 : pc) + bd;
        link = insn & 1;
        goto transfer;
      }
      case 18: {  // b
        const u32 li = static_cast<u32>((static_cast<s32>(insn << 6)) >> 6) & ~3u;
        target = ((insn & 2) ? 0 : pc) + li;
        if constexpr (kFixups) detail::fixup_target(pc, target);
        link = insn & 1;
        goto transfer;
      }
      case 19:
        switch ((insn >> 1) & 0x3FF) {
          case 16:  // bclr
            target = c->lr;
            if (!branch_condition(c, d, a)) {
              if (insn & 1) c->lr = pc + 4;
              break;
            }
            if (!(insn & 1)) return;  // a return ends the activation whatever LR holds
            link = true;
            goto transfer;
          case 528:  // bcctr
            if (!cr_condition(c, d, a)) {
              if (insn & 1) c->lr = pc + 4;
              break;
            }
            target = c->ctr;
            link = insn & 1;
            goto transfer;
          default:
            straight(c, mem, insn, pc);
        }
        break;
      default:
        straight(c, mem, insn, pc);
    }
    pc += 4;
    continue;

  transfer:
    if (link) {
      // The callee returns here: the interpreter never returns through LR.
      c->lr = pc + 4;
      call_target(c, mem, target, pc);
      pc += 4;
      continue;
    }
    if (in_code_map(map, target)) {
      if (target <= pc && c->reschedule_word().load(std::memory_order_relaxed) != 0) detail::reschedule(c, mem);
      pc = target;
      continue;
    }
    call_target(c, mem, target, pc);  // a tail call out of interpreted code
    return;
  }
}
}  // namespace

namespace detail {
void run_plain(GuestContext* ctx, u8* mem_base, u32 pc) {
  if (has_fixups())
    run_loop<true>(ctx, mem_base, pc);
  else
    run_loop<false>(ctx, mem_base, pc);
}

void exec_straight(GuestContext* ctx, u8* mem_base, u32 insn, u32 pc) { straight(ctx, mem_base, insn, pc); }
}  // namespace detail

void fatal_unsupported(u32 pc, u32 instruction, const char* group) {
  log::fatal("interpreter: unsupported instruction {:08X} at {:08X} ({})", instruction, pc, group);
}
}  // namespace ks::interp
