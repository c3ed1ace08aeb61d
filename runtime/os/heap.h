// Guest heaps: the expanded and frame heaps of the console's memory library, the table of
// base heaps and the default heap that runtime code shares with the game. A heap occupies
// guest memory, but its bookkeeping is host-side: a zeroed 128-byte header with a tag sits
// at the handle, every free range and block is a host record, and nothing the game writes
// into guest memory can mislead the heap code. Every operation holds the heap mutex.
#pragma once
#include <absl/container/flat_hash_map.h>

#include <map>

#include "base/types.h"

namespace ks::hle {
inline constexpr u32 kHeapHeaderSize = 128;
inline constexpr u32 kExpHeapTag = 0x45585048;    // "EXPH"
inline constexpr u32 kFrameHeapTag = 0x46524D48;  // "FRMH"
inline constexpr u32 kBaseHeapSlots = 9;

// Rounds up in 64 bits, so a value near the top of the address space cannot wrap.
constexpr u64 align_up(u64 value, u64 alignment) { return (value + alignment - 1) & ~(alignment - 1); }

struct ExpHeap {
  struct Block {
    u32 address;
    u32 size;
  };
  u32 data_begin = 0;
  u32 end = 0;
  u32 flags = 0;                            // bit 0: zero-fill every block
  std::map<u32, u32> free_ranges;           // address -> size; never overlapping or touching
  absl::flat_hash_map<u32, Block> blocks;   // block address -> block

  // The block's address, or 0 when nothing fits.
  u32 allocate(u32 size, s32 alignment);
  void take_block(std::map<u32, u32>::iterator range, u32 address, u32 size);
  // False when address is not the start of a block of this heap.
  bool release(u32 address);
  u32 total_free() const;
  u32 allocatable(s32 alignment) const;
};

struct FrameHeap {
  u32 data_begin = 0;
  u32 end = 0;
  u32 head = 0;  // lowest free byte
  u32 tail = 0;  // end of the free space
  u32 flags = 0;
};

// The block size of a request: n rounded up to 4, 0 counted as 1.
constexpr u64 block_size(u32 n) { return align_up(n ? n : 1, 4); }

// Start-up: the MEM1 frame heap (slot 0), the foreground-bucket frame heap (slot 8) and the
// expanded heap over [mem2_begin, mem2_end) (slot 1, the default heap).
void init_heaps(u32 mem2_begin, u32 mem2_end);

// Handle, or 0 when the size is below the minimum (144 expanded, 128 frame) or the range is
// not committed guest memory. Creating at an existing handle resets that heap.
u32 create_exp_heap(u32 start, u32 size, u32 flags);
u32 create_frame_heap(u32 start, u32 size, u32 flags);
void destroy_exp_heap(u32 handle);
void destroy_frame_heap(u32 handle);

u32 exp_heap_alloc(u32 heap, u32 size, s32 alignment);
// An unknown handle and address 0 are ignored silently; a block the heap did not hand out
// (a double free among them) is reported and changes nothing.
void exp_heap_free(u32 heap, u32 block);
u32 exp_heap_allocatable(u32 heap, s32 alignment);
u32 exp_heap_total_free(u32 heap);
u32 default_heap_alloc(u32 size, s32 alignment);

u32 frame_heap_alloc(u32 heap, u32 size, s32 alignment);
u32 frame_heap_allocatable(u32 heap, s32 alignment);

// 0 for an arena above 8 and for the slots start-up leaves empty.
u32 base_heap_handle(u32 arena);
// The MEM2 expanded heap once start-up has made it, else 0.
u32 default_heap_handle();
}  // namespace ks::hle
