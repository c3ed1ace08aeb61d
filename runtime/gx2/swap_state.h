// The swap record in guest memory: word 0 counts the swaps the main core asked for, word 1
// the flips the vsync tick made (both big-endian), word 2 holds the swap interval (host
// order). The cores and the vsync thread share them, so every access to these words is atomic.
#pragma once
#include <atomic>

#include "core/betype.h"
#include "core/guest_memory.h"

namespace GX2 {
inline constexpr u32 kSwapCountWord = 0, kFlipCountWord = 1, kSwapIntervalWord = 2;

inline std::atomic_ref<betype<u32>> SwapWord(u32 record, u32 word) {
  static_assert(std::atomic_ref<betype<u32>>::is_always_lock_free);
  return std::atomic_ref<betype<u32>>(ks::mem::guest_ptr<betype<u32>>(record)[word]);
}
inline u32 LoadSwapWord(u32 record, u32 word) { return SwapWord(record, word).load().value(); }
inline void StoreSwapWord(u32 record, u32 word, u32 value) { SwapWord(record, word).store(betype<u32>(value)); }
inline u32 LoadSwapInterval(u32 record) {
  return std::atomic_ref<u32>(ks::mem::guest_ptr<u32>(record)[kSwapIntervalWord]).load();
}
inline void StoreSwapInterval(u32 record, u32 value) {
  std::atomic_ref<u32>(ks::mem::guest_ptr<u32>(record)[kSwapIntervalWord]).store(value);
}
}  // namespace GX2
