#include "os/handler_args.h"

#include <cstring>

#include "core/guest_memory.h"
#include "core/os/guest_time.h"

namespace ks::hle {
u32 readable_length(u32 address, u32 wanted) {
  if (address == 0 || wanted == 0) return 0;
  for (const mem::GuestRegion& r : mem::guest_regions) {
    const u64 end = u64(r.base) + r.size;
    if (address < r.base || address >= end) continue;
    return static_cast<u32>(std::min<u64>(wanted, end - address));
  }
  return 0;
}

std::string read_guest_string(u32 address, u32 max) {
  const u32 n = readable_length(address, max);
  if (n == 0) return {};
  const char* p = reinterpret_cast<const char*>(mem::host_ptr(address));
  const void* nul = std::memchr(p, 0, n);
  return std::string(p, nul ? static_cast<const char*>(nul) - p : n);
}

u64 deadline_after_ticks(u64 ticks) {
  const u64 now = os::host_ns();
  const u64 ns = os::ticks_to_ns(ticks);
  if (ns > ~u64(0) - now) return 0;
  return now + ns == 0 ? 1 : now + ns;
}
}  // namespace ks::hle
