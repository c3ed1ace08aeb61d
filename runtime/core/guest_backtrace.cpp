#include "core/guest_backtrace.h"

#include <fmt/format.h>

#include "core/betype.h"
#include "core/guest_memory.h"

namespace ks::debug {
std::string guest_backtrace(const GuestContext& ctx) {
  std::string s = fmt::format(
      "  lr={:08X} ctr={:08X} r1={:08X} r3={:08X} r4={:08X} r5={:08X} r31={:08X}\n  frames:",
      ctx.lr, ctx.ctr, ctx.gpr[1], ctx.gpr[3], ctx.gpr[4], ctx.gpr[5], ctx.gpr[31]);
  if (!mem::guest_base) return s;
  u32 frame = ctx.gpr[1];
  for (int n = 0; n < 24 && frame != 0 && mem::is_guest_range(frame, 8); ++n) {
    const u32 back = mem::load_be<u32>(mem::host_ptr(frame));
    if (back == 0 || back <= frame || !mem::is_guest_range(back, 8)) break;
    fmt::format_to(std::back_inserter(s), " {:08X}", mem::load_be<u32>(mem::host_ptr(back + 4)));
    frame = back;
  }
  return s;
}
}  // namespace ks::debug
