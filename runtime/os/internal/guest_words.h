// Guest records behind addresses the game passes: an address that is 0 or outside guest
// memory reads as zero and takes no write, so a bad pointer never reaches host memory.
#pragma once
#include <cstring>

#include "base/types.h"
#include "core/betype.h"
#include "core/guest_memory.h"

namespace ks::hle {
inline bool guest_span_ok(u32 address, u32 size) {
  return address != 0 && mem::is_guest_range(address, size);
}
inline u32 load_guest_u32(u32 address) {
  return guest_span_ok(address, 4) ? mem::load_be<u32>(mem::host_ptr(address)) : 0;
}
inline void store_guest_u32(u32 address, u32 value) {
  if (guest_span_ok(address, 4)) mem::store_be<u32>(mem::host_ptr(address), value);
}
inline void clear_guest(u32 address, u32 size) {
  if (guest_span_ok(address, size)) std::memset(mem::host_ptr(address), 0, size);
}
}  // namespace ks::hle
