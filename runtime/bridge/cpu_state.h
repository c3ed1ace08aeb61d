// The full CPU record that the graphics and audio library code works on. Its handlers read
// arguments from r3 upward, the guest stack at r1 + 8 and f1 upward, and leave results in r3
// (and r4) or f1. That code addresses the record by field offset, so the layout is fixed.
// Values are in host byte order, as the GuestContext holds them. A record lives on a host
// stack only while one bridged call runs.
#pragma once
#include <cstddef>
#include <cstring>

#include "base/types.h"
#include "core/guest_context.h"

struct BridgeCpuState {
  struct Fpr {
    f64 ps0;
    f64 ps1;
  };

  u32 instruction_address;  // handlers store lr here; nothing reads it back
  u32 gpr[32];
  u8 pad_084[4];
  Fpr fpr[32];  // only f0 to f13 are filled in
  u32 fpscr;
  u8 cr[32];  // one byte (0 or 1) per bit
  u8 xer_ca;
  u8 xer_so;
  u8 xer_ov;
  u8 pad_2af[9];
  u32 lr;
  u32 ctr;
  u8 pad_2c0[4];
  u32 core_index;
  u32 gqr[8];
  u8 pad_2e8[8];
  GuestContext* guest_context;  // the context the record was built from
};

static_assert(sizeof(BridgeCpuState) == 0x2F8);
static_assert(offsetof(BridgeCpuState, instruction_address) == 0x000);
static_assert(offsetof(BridgeCpuState, gpr) == 0x004);
static_assert(offsetof(BridgeCpuState, fpr) == 0x088);
static_assert(sizeof(BridgeCpuState::Fpr) == 16);
static_assert(offsetof(BridgeCpuState, fpscr) == 0x288);
static_assert(offsetof(BridgeCpuState, cr) == 0x28C);
static_assert(offsetof(BridgeCpuState, xer_ca) == 0x2AC);
static_assert(offsetof(BridgeCpuState, xer_so) == 0x2AD);
static_assert(offsetof(BridgeCpuState, xer_ov) == 0x2AE);
static_assert(offsetof(BridgeCpuState, lr) == 0x2B8);
static_assert(offsetof(BridgeCpuState, ctr) == 0x2BC);
static_assert(offsetof(BridgeCpuState, core_index) == 0x2C4);
static_assert(offsetof(BridgeCpuState, gqr) == 0x2C8);
static_assert(offsetof(BridgeCpuState, guest_context) == 0x2F0);

namespace lib_bridge {
// A library function that works on a full CPU record.
using CpuHandler = void (*)(BridgeCpuState* state);

// Straight copies only; the padding and f14 to f31 keep whatever the stack held.
inline void make_cpu_state(BridgeCpuState* state, GuestContext* ctx) {
  state->instruction_address = 0;
  std::memcpy(state->gpr, ctx->gpr, sizeof state->gpr);
  static_assert(sizeof(BridgeCpuState::Fpr) == sizeof(GuestContext::Fpr));
  std::memcpy(state->fpr, ctx->fpr, 14 * sizeof(BridgeCpuState::Fpr));
  state->fpscr = ctx->fpscr;
  std::memcpy(state->cr, ctx->cr, sizeof state->cr);
  state->xer_ca = ctx->xer_ca;
  state->xer_so = ctx->xer_so;
  state->xer_ov = ctx->xer_ov;
  state->lr = ctx->lr;
  state->ctr = ctx->ctr;
  state->core_index = ctx->core_index;
  std::memcpy(state->gqr, ctx->gqr, sizeof state->gqr);
  state->guest_context = ctx;
}

inline void set_return(BridgeCpuState* state, u32 value) { state->gpr[3] = value; }
// High word in r3, low word in r4.
inline void set_return64(BridgeCpuState* state, u64 value) {
  state->gpr[3] = static_cast<u32>(value >> 32);
  state->gpr[4] = static_cast<u32>(value);
}
}  // namespace lib_bridge
