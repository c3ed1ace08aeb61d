/*
 * Copies guest text into host strings and turns guest tick counts into host-clock deadlines.
 */
#include "os/handler_args.h"

#include <cstring>

#include "core/guest_memory.h"
#include "core/os/guest_time.h"

namespace ks::hle {
std::string read_guest_string(u32 address, u32 max) {
  if (address == 0) return {};
  return std::string(mem::guest_text(address, max).value_or(std::string_view()));
}

u64 deadline_after_ticks(u64 ticks) {
  const u64 now = os::host_ns();
  const u64 ns = os::ticks_to_ns(ticks);
  // Compares before adding, because now + ns could wrap.
  if (ns > ~u64(0) - now) return 0;
  return now + ns == 0 ? 1 : now + ns;
}
}  // namespace ks::hle
