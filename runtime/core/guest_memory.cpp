/*
 * Sets up the one host block that backs the whole guest address space and hands out system memory
 * from it. reserve_guest_memory comes first: it claims the full window, commits only the listed
 * regions and then publishes the base under two names. The query functions test guest addresses
 * against the committed ranges, and sys_alloc moves one locked cursor forward through the system
 * area, with no way to give a block back.
 */
#include "core/guest_memory.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/log.h"
#include "platform/fault_handler.h"
#include "platform/system_error.h"
#include "platform/virtual_memory.h"

namespace ks::mem {
u8* guest_base = nullptr;
}
namespace lib_bridge {
u8* guest_base = nullptr;
}

namespace ks::mem {
namespace {
struct SystemArea {
  std::mutex mutex;
  u32 cursor = system_area_begin;
};
SystemArea& system_area() {
  static SystemArea area;
  return area;
}
}  // namespace

void reserve_guest_memory() {
  if (guest_base) return;
  const u64 guard = platform::page_size();
  // The additional page lies past the 4 GiB window and is not committed here, so an access that
  // starts near the top and runs over faults instead of reaching other host memory.
  void* p = platform::reserve_address_space(guest_window_size + guard);
  if (!p) log::fatal("cannot reserve 4 GiB of address space for guest memory");
  u8* base = static_cast<u8*>(p);
  for (const GuestRegion& r : guest_regions) {
    if (!platform::commit_memory(base + r.base, r.size))
      log::fatal("cannot commit guest region {} ({:08X}+{:X})", r.name, r.base, r.size);
  }
  // Set only after every region is committed, because the other functions take a non-null base to
  // mean that memory is ready.
  guest_base = base;
  lib_bridge::guest_base = base;
  log::info("guest memory at host {}", static_cast<const void*>(base));
}

u32 readable_length(u32 address, u32 max) {
  if (!guest_base || max == 0) return 0;
  for (const GuestRegion& r : guest_regions) {
    const u64 end = u64(r.base) + r.size;
    if (address >= r.base && address < end) return static_cast<u32>(std::min<u64>(max, end - address));
  }
  return 0;
}

std::optional<std::string_view> guest_text(u32 address, u32 max) {
  const u32 n = readable_length(address, max);
  if (n == 0) return std::nullopt;
  const char* p = reinterpret_cast<const char*>(host_ptr(address));
  const void* nul = std::memchr(p, 0, n);
  return std::string_view(p, nul ? static_cast<const char*>(nul) - p : n);
}

// The range must lie wholly inside one block. For 0x0292FFF8 with length 0x10, end is 0x02930008,
// which misses the first bound, and the start below 0x10000000 then rejects it.
bool is_guest_range(u32 address, u32 length) {
  const u64 end = u64(address) + length;
  if (address < 0x02000000) return false;
  if (end <= 0x02930000) return true;
  if (address < 0x10000000) return false;
  if (end <= 0x50000000) return true;
  if (address < 0xE0000000) return false;
  if (end <= 0xE4000000) return true;
  if (address < 0xF4000000) return false;
  if (end <= 0xF6000000) return true;
  return address >= 0xFFFFF000 && end <= guest_window_size;
}

void open_for_system_write(u32 address, u32 length) {
  if (!guest_base || length == 0) return;
  const u64 end = std::min<u64>(u64(address) + length, guest_window_size);
  platform::open_watched(guest_base + address, static_cast<size_t>(end - address));
}

u32 sys_alloc(u32 size, u32 alignment) {
  if (alignment == 0) alignment = 1;
  if (alignment & (alignment - 1)) log::fatal("sys_alloc: alignment {} is not a power of two", alignment);
  SystemArea& area = system_area();
  std::lock_guard lock(area.mutex);
  if (!guest_base) log::fatal("sys_alloc before guest memory is reserved");
  // 64-bit sums: a huge alignment or size must fail the bound test, not wrap past it.
  const u64 rounded = (u64(area.cursor) + alignment - 1) & ~u64(alignment - 1);
  if (rounded + size > system_area_end) log::fatal("system area exhausted ({} bytes requested)", size);
  // A cursor of 0x1004 with alignment 0x10 would give a block at 0x1010; the 12 bytes skipped are
  // not used again.
  area.cursor = static_cast<u32>(rounded + size);
  std::memset(guest_base + rounded, 0, size);
  return static_cast<u32>(rounded);
}
}  // namespace ks::mem
