// Guest address space: one 4 GiB window of host address space in which every 32-bit guest
// address is an offset, with only the console's five regions committed, and the system area,
// the part of MEM2 where the runtime places its own guest objects (thread records, stacks,
// library state) with a bump allocator that never frees. MEMPTR is a guest pointer field.
#pragma once
#include <cstddef>
#include <type_traits>

#include <optional>
#include <string_view>

#include "base/types.h"
#include "core/betype.h"

namespace ks::mem {
struct GuestRegion {
  u32 base;
  u32 size;
  const char* name;
};

inline constexpr GuestRegion guest_regions[5] = {
    {0x02000000, 0x00930000, "code"},
    {0x10000000, 0x40000000, "MEM2"},
    {0xE0000000, 0x04000000, "FG bucket"},
    {0xF4000000, 0x02000000, "MEM1"},
    {0xFFFFF000, 0x00001000, "per-core"},
};

inline constexpr u64 guest_window_size = 0x100000000ull;
inline constexpr u32 system_area_begin = 0x10500000;
inline constexpr u32 system_area_end = 0x10800000;

// Host pointer to guest address 0; null until reserve_guest_memory has run.
extern u8* guest_base;

// Reserves the window (plus one inaccessible guard page after it, so an access just below
// 4 GiB cannot reach host memory) and commits the regions. Fatal on failure; later calls
// do nothing.
void reserve_guest_memory();

// True when [address, address + length) lies wholly inside one region.
bool is_guest_range(u32 address, u32 length);
// Bytes readable from address on, at most max, without leaving its region; 0 outside every
// region or before the window exists.
u32 readable_length(u32 address, u32 max);
// The guest's NUL-terminated text at address, at most max bytes and cut at the end of its
// region; nothing when address is unreadable.
std::optional<std::string_view> guest_text(u32 address, u32 max);

// Host code that lets a system call write into guest memory (a file read straight into a
// guest buffer) calls this first. The interpreter keeps the pages of the code it decoded
// read-only and catches the first write of any code into them; a system call cannot be
// caught so and would fail instead, so the pages of the range are opened (their decoded
// entries dropped) here. Does nothing for memory that holds no decoded code.
void open_for_system_write(u32 address, u32 length);

// A zero-filled block of the system area. Alignment must be a power of two (0 counts as 1).
// Exhaustion is fatal: "system area exhausted ({} bytes requested)".
u32 sys_alloc(u32 size, u32 alignment);

inline u8* host_ptr(u32 guest_address) { return guest_base + guest_address; }
template <typename T>
inline T* guest_ptr(u32 guest_address) {
  return reinterpret_cast<T*>(guest_base + guest_address);
}
// Whether a host pointer lies inside the guest window (false before it is reserved).
inline bool is_guest_pointer(const void* host) {
  const u8* p = static_cast<const u8*>(host);
  return guest_base && p >= guest_base && p < guest_base + guest_window_size;
}
// Host pointer back to its guest address; the pointer must lie inside the window.
inline u32 guest_address_of(const void* host) {
  return static_cast<u32>(static_cast<const u8*>(host) - guest_base);
}
}  // namespace ks::mem

// The pointer the full-CPU library code uses; always equal to ks::mem::guest_base.
namespace lib_bridge {
extern u8* guest_base;
}

// A guest pointer as it lies in guest memory: a big-endian 32-bit address, 0 for null.
template <typename T>
class MEMPTR {
 public:
  MEMPTR() = default;
  MEMPTR(std::nullptr_t) : address_(0u) {}
  explicit MEMPTR(u32 guest_address) : address_(guest_address) {}
  MEMPTR(T* host) : address_(host ? ks::mem::guest_address_of(host) : 0u) {}

  u32 address() const { return address_; }
  T* get() const {
    u32 a = address_;
    return a ? reinterpret_cast<T*>(ks::mem::guest_base + a) : nullptr;
  }
  operator T*() const { return get(); }
  explicit operator bool() const { return address_.value() != 0; }
  T* operator->() const { return get(); }
  template <typename U = T>
    requires(!std::is_void_v<U>)
  U& operator*() const {
    return *get();
  }

 private:
  betype<u32> address_;
};

static_assert(sizeof(MEMPTR<u32>) == 4);
