// The CodeTable: one host function pointer per 4-byte word of the guest code region, the
// function that implements the guest function starting at that word, or null. Recompiled
// code resolves indirect calls through it with one load; host-to-guest calls use lookup().
#pragma once
#include "base/game_module_abi.h"
#include "base/types.h"

namespace ks::dispatch {
inline constexpr u32 kCodeBase = 0x02000000;
inline constexpr u32 kCodeSize = 0x930000;
inline constexpr u32 kCodeTableEntries = kCodeSize / 4;  // 0x24C000
// The runtime's own guest-callable stubs; no loaded code may reach into it.
inline constexpr u32 kThunkAreaBegin = 0x02918000;
inline constexpr u32 kThunkAreaEnd = 0x02920000;

// The code-table pointer: the table's first slot; null until the table exists.
extern Hook* code_table;

// Creates the zero-filled table on the first call; returns its base.
Hook* ensure_code_table();

// The host function for a guest address: null outside the region, for an address that is
// not a multiple of 4, before the table exists, and for a word without a function.
inline Hook lookup(u32 address) {
  const u32 offset = address - kCodeBase;
  if (!code_table || offset >= kCodeSize || (offset & 3)) return nullptr;
  return __atomic_load_n(&code_table[offset >> 2], __ATOMIC_ACQUIRE);
}

// Stores a function for a word of the code region (runtime thunks after start-up; readers
// take no lock). The address must lie in the region.
void set_code_entry(u32 address, Hook function);
}  // namespace ks::dispatch
