// What every console-library handler does with its GuestContext: read 64-bit arguments from
// register pairs, write results, read guest strings and turn guest ticks into host deadlines.
// Guest strings and ranges are outside input, so reads stop at the end of committed memory.
#pragma once
#include <string>

#include "base/types.h"
#include "core/guest_context.h"

namespace ks::hle {
inline void set_return(GuestContext* ctx, u32 value) { ctx->gpr[3] = value; }
// BOOL results: the low byte of the value, zero-extended.
inline void set_return_bool(GuestContext* ctx, u32 value) { ctx->gpr[3] = value & 0xFF; }
inline void set_return64(GuestContext* ctx, u64 value) {
  ctx->gpr[3] = static_cast<u32>(value >> 32);
  ctx->gpr[4] = static_cast<u32>(value);
}
// The 64-bit argument in the pair starting at r<first>, high word first.
inline u64 arg64(const GuestContext* ctx, u32 first) {
  return (u64(ctx->gpr[first]) << 32) | ctx->gpr[first + 1];
}

// NUL-terminated guest text, at most max bytes; empty for address 0 or unreadable memory.
std::string read_guest_string(u32 address, u32 max = 4096);

// The host-clock deadline ticks from now; 0 (no deadline, wait for ever) when it lies beyond
// what the clock can count. Never 0 otherwise, so a zero time-out still ends at the next tick.
u64 deadline_after_ticks(u64 ticks);
}  // namespace ks::hle
