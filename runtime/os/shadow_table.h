// Host shadows of guest synchronisation objects. The game lays its objects out in guest
// memory, but their live state (owners, wait lists, schedules) is a host record found by
// the object's guest address. Records are made on first use, reset in place by the init
// exports and never removed or moved, so pointers to them stay valid. Everything here is
// touched only with the scheduler lock held.
#pragma once
#include <unordered_map>

#include "base/types.h"

namespace ks::hle {
template <typename Shadow>
class ShadowTable {
 public:
  // The record of address, made all zero when the table has none.
  Shadow& get(u32 address) { return records_[address]; }
  Shadow* find(u32 address) {
    auto it = records_.find(address);
    return it == records_.end() ? nullptr : &it->second;
  }
  Shadow& reset(u32 address) {
    Shadow& s = records_[address];
    s = Shadow{};
    return s;
  }
  // Node-based, so iteration visits records that never move.
  auto begin() { return records_.begin(); }
  auto end() { return records_.end(); }

 private:
  std::unordered_map<u32, Shadow> records_;
};

// A direct-mapped cache in front of a table: the hot lock, signal and wait paths cost one
// probe when the object was used recently.
template <typename Shadow>
class ShadowCache {
 public:
  Shadow& get(ShadowTable<Shadow>& table, u32 address) {
    Slot& slot = slots_[(address >> 3) & 255];
    if (slot.shadow && slot.address == address) return *slot.shadow;
    slot.address = address;
    slot.shadow = &table.get(address);
    return *slot.shadow;
  }

 private:
  struct Slot {
    u32 address = 0;
    Shadow* shadow = nullptr;
  };
  Slot slots_[256];
};
}  // namespace ks::hle
