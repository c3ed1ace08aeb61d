// Argument reading of the gx2 and tcl handlers: r3 upward, then the guest stack at r1 + 8;
// a 64-bit argument takes an aligned register pair, high word first.
#pragma once
#include "base/types.h"
#include "bridge/cpu_state.h"
#include "core/guest_memory.h"

namespace lib_bridge {
inline u32 read_arg_u32(BridgeCpuState* s, int& n) {
  u32 v = n < 8 ? s->gpr[3 + n] : ks::mem::load_be<u32>(ks::mem::host_ptr(s->gpr[1] + 8 + 4 * (n - 8)));
  ++n;
  return v;
}
inline void* read_arg_ptr(BridgeCpuState* s, int& n) {
  const u32 a = read_arg_u32(s, n);
  return a ? ks::mem::host_ptr(a) : nullptr;
}
inline bool read_arg_bool(BridgeCpuState* s, int& n) { return read_arg_u32(s, n) != 0; }
// Floats come from f1 upward with a counter of their own.
inline f32 read_arg_f32(BridgeCpuState* s, int& n) {
  const f32 v = n < 13 ? static_cast<f32>(s->fpr[1 + n].ps0) : 0.0f;
  ++n;
  return v;
}
inline u64 read_arg_u64(BridgeCpuState* s, int& n) {
  n = (n + 1) & ~1;
  u64 v;
  if (n < 8)
    v = (static_cast<u64>(s->gpr[3 + n]) << 32) | s->gpr[4 + n];
  else
    v = ks::mem::load_be<u64>(ks::mem::host_ptr(s->gpr[1] + 8 + 4 * (n - 8)));
  n += 2;
  return v;
}
// Every handler goes back to the guest through lr.
inline void return_to_lr(BridgeCpuState* s) { s->instruction_address = s->lr; }
// Guest address of a host pointer into guest memory; null is 0.
inline u32 guest_address(const void* p) { return p ? ks::mem::guest_address_of(p) : 0; }
}  // namespace lib_bridge
