/*
 * Serves expanded and frame heap requests from host records keyed by handle. The public functions
 * take the one mutex, look the handle up and work on its record; the _locked helpers expect the
 * mutex to be held already and must not take it again. An expanded heap keeps free ranges in
 * address order, which allocate cuts and release joins again, while a frame heap only moves its
 * head up or its tail down. Until init_heaps has run, the default heap handle and the base-heap
 * table are 0.
 */
#include "os/heap.h"

#include <cstring>
#include <mutex>

#include "core/betype.h"
#include "core/guest_memory.h"
#include "core/log.h"

namespace ks::hle {
namespace {
struct HeapState {
  std::mutex mutex;  // the heap mutex: only the log mutex is taken inside it
  absl::flat_hash_map<u32, ExpHeap> exp_heaps;
  absl::flat_hash_map<u32, FrameHeap> frame_heaps;
  u32 base_heap_handles[kBaseHeapSlots] = {};
  u32 default_heap_handle = 0;
};
HeapState& heaps() {
  static auto* s = new HeapState;  // game threads may allocate while the process ends
  return *s;
}

// The size of a signed alignment, in 64 bits so that INT_MIN has one.
u64 magnitude(s32 alignment) { return alignment < 0 ? 0 - u64(s64(alignment)) : u64(alignment); }
// Raises small alignments to 4, so 1 and -2 both count as 4.
u64 exp_alignment(s32 alignment) { return std::max<u64>(magnitude(alignment), 4); }

void zero_fill(u32 address, u64 size) { std::memset(mem::host_ptr(address), 0, size); }

// The header and the whole heap must be committed memory: creation writes the header and a
// zero-filling heap writes anywhere inside.
bool heap_range_ok(u32 start, u32 size, const char* kind) {
  if (mem::is_guest_range(start, size)) return true;
  log::warn("{} heap at {:08X}+{:X} lies outside guest memory", kind, start, size);
  return false;
}

// The handle is start rounded up to 4, so it can differ from the address the game passed:
// 0x10000001 gives 0x10000004.
u32 write_header(u32 start, u32 tag) {
  const u32 handle = static_cast<u32>(align_up(start, 4));
  zero_fill(handle, kHeapHeaderSize);
  mem::store_be<u32>(mem::host_ptr(handle), tag);
  return handle;
}

// Everything behind the header starts as one free range: start 0x10000000 with size 0x1000 gives
// data from 0x10000080 and 0xF80 free bytes.
u32 create_exp_heap_locked(HeapState& s, u32 start, u32 size, u32 flags) {
  if (size < kHeapHeaderSize + 16 || !heap_range_ok(start, size, "expanded")) return 0;
  const u32 handle = write_header(start, kExpHeapTag);
  ExpHeap& h = s.exp_heaps[handle];
  // A handle may be reused. Without this reset the old blocks would survive, and emplace would
  // keep an old range that has the same start.
  h = ExpHeap{};
  h.data_begin = handle + kHeapHeaderSize;
  h.end = start + size;
  h.flags = flags;
  h.free_ranges.emplace(h.data_begin, h.end - h.data_begin);
  return handle;
}

u32 create_frame_heap_locked(HeapState& s, u32 start, u32 size, u32 flags) {
  if (size < kHeapHeaderSize || !heap_range_ok(start, size, "frame")) return 0;
  const u32 handle = write_header(start, kFrameHeapTag);
  FrameHeap& h = s.frame_heaps[handle];
  // The assignments here cover every field, so a reused record needs no separate reset.
  h.data_begin = h.head = handle + kHeapHeaderSize;
  h.end = h.tail = start + size;
  h.flags = flags;
  return handle;
}

u32 exp_heap_alloc_locked(HeapState& s, u32 heap, u32 size, s32 alignment) {
  auto it = s.exp_heaps.find(heap);
  if (it == s.exp_heaps.end()) {
    log::warn("MEMAllocFromExpHeapEx: unknown heap {:08X}", heap);
    return 0;
  }
  const u32 block = it->second.allocate(size, alignment);
  if (!block) log::info_tagged("heap", "exp heap {:08X}: allocation of {:X} (align {}) failed", heap, size, alignment);
  return block;
}
}  // namespace

// The sign of alignment picks the end to search from: positive takes the first fit from the lowest
// range, negative the first fit from the highest range and places the block near that range's end.
u32 ExpHeap::allocate(u32 size, s32 alignment) {
  if (alignment == 0) return 0;
  const u64 n = block_size(size);
  const u64 a = exp_alignment(alignment);
  if (alignment > 0) {
    for (auto it = free_ranges.begin(); it != free_ranges.end(); ++it) {
      const u64 s = it->first, e = s + it->second;
      // With s = 0x1084 and alignment 64, p is 0x10C0; the 0x3C bytes skipped stay free.
      const u64 p = align_up(s, a);
      if (p + n <= e) {
        take_block(it, static_cast<u32>(p), static_cast<u32>(n));
        return static_cast<u32>(p);
      }
    }
    return 0;
  }
  for (auto it = free_ranges.end(); it != free_ranges.begin();) {
    --it;
    const u64 s = it->first, e = s + it->second;
    // Without this test e - n would wrap to a huge address that passes the p >= s check.
    if (e < n) continue;
    // With e = 0x2000, n = 0x30 and alignment -64, 0x1FD0 rounds down to 0x1FC0, and the 0x10
    // bytes above the block stay free.
    const u64 p = (e - n) & ~(a - 1);
    if (p >= s) {
      take_block(it, static_cast<u32>(p), static_cast<u32>(n));
      return static_cast<u32>(p);
    }
  }
  return 0;
}

// Replaces the free range by what is left below and above the block, so one range becomes none,
// one or two. The block must lie inside the range.
void ExpHeap::take_block(std::map<u32, u32>::iterator range, u32 address, u32 size) {
  const u32 s = range->first;
  const u64 e = u64(s) + range->second;
  // s and e were read first because erasing invalidates range. The returned iterator is the next
  // higher range, the right hint for both remainders.
  auto hint = free_ranges.erase(range);
  if (s < address) free_ranges.emplace_hint(hint, s, address - s);
  if (u64(address) + size < e) free_ranges.emplace_hint(hint, address + size, static_cast<u32>(e - address - size));
  blocks[address] = Block{address, size};
  if (flags & 1) zero_fill(address, size);
}

// Joins the freed block with the free neighbours it touches, which keeps the ranges from ever
// touching. Freeing 0x1100+0x40 between 0x1000+0x100 and 0x1140+0xC0 leaves the single range
// 0x1000+0x200.
bool ExpHeap::release(u32 address) {
  auto b = blocks.find(address);
  if (b == blocks.end()) return false;
  const u32 p = b->second.address;
  u32 n = b->second.size;
  // With the record gone, a second free of the same address returns false.
  blocks.erase(b);
  auto up = free_ranges.lower_bound(p);
  if (up != free_ranges.end() && u64(up->first) == u64(p) + n) {
    n += up->second;
    up = free_ranges.erase(up);
  }
  if (up != free_ranges.begin()) {
    auto down = std::prev(up);
    if (u64(down->first) + down->second == p) {
      // The lower range keeps its key, so growing it in place is enough, even after the upper one
      // was absorbed.
      down->second += n;
      return true;
    }
  }
  free_ranges.emplace_hint(up, p, n);
  return true;
}

u32 ExpHeap::total_free() const {
  u32 sum = 0;
  for (const auto& [s, z] : free_ranges) sum += z;
  return sum;
}

// The largest block that fits one range, not a sum. The sign is irrelevant, since from either end
// the block must start at an aligned address. A range 0x1084+0x100 with alignment 64 offers 0xC4
// bytes.
u32 ExpHeap::allocatable(s32 alignment) const {
  const u64 a = exp_alignment(alignment);
  u64 best = 0;
  for (const auto& [s, z] : free_ranges) {
    const u64 p = align_up(s, a), e = u64(s) + z;
    if (p < e) best = std::max(best, e - p);
  }
  return static_cast<u32>(best & ~u64(3));
}

void init_heaps(u32 mem2_begin, u32 mem2_end) {
  HeapState& s = heaps();
  std::lock_guard lock(s.mutex);
  // A creation that fails leaves 0 in its slot.
  s.base_heap_handles[0] = create_frame_heap_locked(s, 0xF4000000, 0x2000000, 0);
  s.base_heap_handles[8] = create_frame_heap_locked(s, 0xE0000000, 0x2800000, 0);
  const u32 mem2 = create_exp_heap_locked(s, mem2_begin, mem2_end - mem2_begin, 0);
  s.base_heap_handles[1] = mem2;
  s.default_heap_handle = mem2;
}

u32 create_exp_heap(u32 start, u32 size, u32 flags) {
  HeapState& s = heaps();
  std::lock_guard lock(s.mutex);
  return create_exp_heap_locked(s, start, size, flags);
}

u32 create_frame_heap(u32 start, u32 size, u32 flags) {
  HeapState& s = heaps();
  std::lock_guard lock(s.mutex);
  return create_frame_heap_locked(s, start, size, flags);
}

void destroy_exp_heap(u32 handle) {
  HeapState& s = heaps();
  std::lock_guard lock(s.mutex);
  // Only the host record goes; the guest bytes stay as they are.
  s.exp_heaps.erase(handle);
}

void destroy_frame_heap(u32 handle) {
  HeapState& s = heaps();
  std::lock_guard lock(s.mutex);
  s.frame_heaps.erase(handle);
}

u32 exp_heap_alloc(u32 heap, u32 size, s32 alignment) {
  HeapState& s = heaps();
  std::lock_guard lock(s.mutex);
  return exp_heap_alloc_locked(s, heap, size, alignment);
}

void exp_heap_free(u32 heap, u32 block) {
  HeapState& s = heaps();
  std::lock_guard lock(s.mutex);
  auto it = s.exp_heaps.find(heap);
  if (it == s.exp_heaps.end() || block == 0) return;
  if (!it->second.release(block)) log::warn("MEMFreeToExpHeap: {:08X} was not allocated from this heap", block);
}

u32 exp_heap_allocatable(u32 heap, s32 alignment) {
  HeapState& s = heaps();
  std::lock_guard lock(s.mutex);
  auto it = s.exp_heaps.find(heap);
  return it == s.exp_heaps.end() ? 0 : it->second.allocatable(alignment);
}

u32 exp_heap_total_free(u32 heap) {
  HeapState& s = heaps();
  std::lock_guard lock(s.mutex);
  auto it = s.exp_heaps.find(heap);
  return it == s.exp_heaps.end() ? 0 : it->second.total_free();
}

u32 default_heap_alloc(u32 size, s32 alignment) {
  HeapState& s = heaps();
  std::lock_guard lock(s.mutex);
  // Calls the _locked helper because exp_heap_alloc would lock the same mutex a second time.
  return exp_heap_alloc_locked(s, s.default_heap_handle, size, alignment);
}

u32 frame_heap_alloc(u32 heap, u32 size, s32 alignment) {
  HeapState& s = heaps();
  std::lock_guard lock(s.mutex);
  auto it = s.frame_heaps.find(heap);
  if (it == s.frame_heaps.end() || alignment == 0) return 0;
  FrameHeap& h = it->second;
  const u64 n = block_size(size);
  u64 p;
  if (alignment > 0) {
    p = align_up(h.head, u64(alignment));
    if (h.tail < p + n) return 0;
    h.head = static_cast<u32>(p + n);
  } else {
    if (h.tail - h.head < n) return 0;
    // A negative power of two is its own mask: -32 is 0xFFFFFFE0, so tail 0x2000 and n = 0x24 give
    // 0x1FDC, then 0x1FC0.
    p = (h.tail - n) & static_cast<u32>(alignment);
    // Rounding down can pass the head even though the size alone fitted.
    if (p < h.head) return 0;
    h.tail = static_cast<u32>(p);
  }
  if (h.flags & 1) zero_fill(static_cast<u32>(p), n);
  return static_cast<u32>(p);
}

u32 frame_heap_allocatable(u32 heap, s32 alignment) {
  HeapState& s = heaps();
  std::lock_guard lock(s.mutex);
  auto it = s.frame_heaps.find(heap);
  if (it == s.frame_heaps.end()) return 0;
  const FrameHeap& h = it->second;
  const u64 a = alignment == 0 ? 4 : magnitude(alignment);
  const u64 q = align_up(h.head, a);
  return q < h.tail ? static_cast<u32>((h.tail - q) & ~u64(3)) : 0;
}

u32 base_heap_handle(u32 arena) {
  HeapState& s = heaps();
  std::lock_guard lock(s.mutex);
  return arena < kBaseHeapSlots ? s.base_heap_handles[arena] : 0;
}

u32 default_heap_handle() {
  HeapState& s = heaps();
  std::lock_guard lock(s.mutex);
  return s.default_heap_handle;
}
}  // namespace ks::hle
