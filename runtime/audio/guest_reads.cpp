// Guest reads of the mixer and the exports: sample data, remix matrices and offset records
// come from game pointers, so every read is checked against the guest regions first.
#include <algorithm>
#include <atomic>

#include "audio/ax.h"
#include "core/guest_memory.h"
#include "host/lib_support.h"

namespace snd_core {
void log_unreadable(u32 address) {
  static std::atomic<bool> logged{false};
  if (!logged.exchange(true))
    lib_bridge::log_formatted(0, "AX: guest address 0x{:08x} is not readable; it reads as 0", address);
}

const u8* GuestReader::span(u32 address, u32 length) {
  if (address - lo_ < hi_ - lo_ && hi_ - address >= length) return base_ + (address - lo_);
  // A window of up to 64 KiB from here, within the address's region.
  const u32 room = std::min<u32>(0x10000, u32(0 - address) ? u32(0 - address) : 0x10000);
  const u32 readable = ks::mem::readable_length(address, std::max(room, length));
  if (readable == 0) return nullptr;
  lo_ = address;
  hi_ = address + std::min(readable, room);
  if (hi_ < lo_) hi_ = 0xFFFFFFFF;
  base_ = ks::mem::host_ptr(address);
  return readable >= length ? base_ : nullptr;
}

u8 GuestReader::slow_byte(u32 address) {
  if (const u8* p = span(address, 1)) return *p;
  log_unreadable(address);
  return 0;
}
}  // namespace snd_core
