// printf-style formatting of a guest call (OSReport, OSVReport, OSPanic): the format lies in
// guest memory, the arguments come from the caller's registers and stack as the console's
// PowerPC variable-argument convention places them, or from a guest va_list. Arguments are
// read only when a conversion asks for one. Every guest read is checked against the guest
// window: a bad format, string or argument address prints "<bad pointer 0x........>".
#pragma once
#include <string>

#include "base/types.h"
#include "core/guest_context.h"

namespace ks::hle {
// Where the arguments of a call begin. OSReport: {ctx, 4, 1, r1 + 8}; OSPanic: {ctx, 6, 1, r1 + 8}.
struct GuestCallArgs {
  GuestContext* ctx;
  s32 next_gpr;       // 3 to 10; above 10 every integer argument is on the stack
  s32 next_fpr;       // normally 1; above 8 on the stack
  u32 stack_address;  // the caller's r1 + 8
};

std::string format_guest_printf(u32 format, const GuestCallArgs& args);
// Consumes the va_list: its counts and overflow address are written back.
std::string format_guest_vprintf(u32 format, u32 va_list);
}  // namespace ks::hle
