/*
 * Prints key registers, then follows the chain of saved stack pointers up from r1, testing each
 * address before reading it, into a buffer the caller supplies.
 */
#include "core/guest_backtrace.h"

#include <fmt/format.h>

#include "core/betype.h"
#include "core/guest_memory.h"

namespace ks::debug {
size_t format_guest_backtrace(const GuestContext& ctx, char* out, size_t cap) {
  size_t n = fmt::format_to_n(out, cap, "  lr={:08X} ctr={:08X} r1={:08X} r3={:08X} r4={:08X} r5={:08X} r31={:08X}\n  frames:",
                              ctx.lr, ctx.ctr, ctx.gpr[1], ctx.gpr[3], ctx.gpr[4], ctx.gpr[5], ctx.gpr[31])
                 .size;
  // format_to_n reports the untruncated length, so n must be cut to cap before it serves as an
  // offset into out.
  if (n > cap) n = cap;
  if (!mem::guest_base) return n;
  u32 frame = ctx.gpr[1];
  for (int i = 0; i < 24 && frame != 0 && mem::is_guest_range(frame, 8); ++i) {
    const u32 back = mem::load_be<u32>(mem::host_ptr(frame));
    // The stack grows down, so a caller's frame must lie higher; insisting on that also ends a
    // chain that loops.
    if (back == 0 || back <= frame || !mem::is_guest_range(back, 8)) break;
    if (n < cap) n += fmt::format_to_n(out + n, cap - n, " {:08X}", mem::load_be<u32>(mem::host_ptr(back + 4))).size;
    if (n > cap) n = cap;
    frame = back;
  }
  return n;
}

std::string guest_backtrace(const GuestContext& ctx) {
  char text[512];
  return std::string(text, format_guest_backtrace(ctx, text, sizeof text));
}
}  // namespace ks::debug
