// An oracle case's input state, loaded into a guest context: the registers the case lists, and
// a sentinel in each ps1 so that a case that should keep it shows when it does not.
#pragma once
#include <bit>
#include <cstring>

#include "core/guest_context.h"
#include "oracle_cases.h"

inline f64 ps1_sentinel(u32 i) { return 1000.25 + i; }

inline void load_state(GuestContext& ctx, const OracleState& s) {
  std::memset(&ctx, 0, sizeof ctx);
  ctx.gpr[0] = s.gpr[0];
  for (u32 i = 3; i <= 12; ++i) ctx.gpr[i] = s.gpr[i];
  for (u32 i = 0; i < 32; ++i) ctx.cr[i] = (s.cr >> (31 - i)) & 1;
  ctx.xer_so = (s.xer >> 31) & 1;
  ctx.xer_ov = (s.xer >> 30) & 1;
  ctx.xer_ca = (s.xer >> 29) & 1;
  ctx.xer_byte_count = s.xer & 0x7F;
  ctx.ctr = s.ctr;
  ctx.lr = s.lr;
  for (u32 i = 0; i < 8; ++i) ctx.fpr[i] = {std::bit_cast<f64>(s.fpr[i]), ps1_sentinel(i)};
}
