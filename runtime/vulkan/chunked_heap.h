// A sub-allocator over a growing set of chunks a backend supplies (device memory or
// buffers): aligned ranges from size-class free lists, first fit, free neighbours merged.
// Sizes are kept in multiples of the granularity; the renderer uses ChunkedHeap<32>.
#pragma once
#include <bit>
#include <memory>
#include <vector>

#include "base/types.h"
#include "host/lib_support.h"

// One stretch of a chunk, linked in two ways: prevRange and nextRange join it to its neighbours by
// address, nextFree and prevFree to others in its free list. A record not in use hangs in the pool
// by nextFree.
struct ChunkedHeapRange {
  ChunkedHeapRange* nextFree;
  ChunkedHeapRange* prevFree;
  ChunkedHeapRange* prevRange;
  ChunkedHeapRange* nextRange;
  u32 offset;
  u32 chunkIndex;
  u32 size;
  bool isFree;
};

// Default values mean failure. On success, keep the whole value: Free finds the stretch through
// range, and uses the two numbers only for its log line.
struct ChunkedHeapAllocation {
  u32 offset = 0xFFFFFFFF;
  u32 chunkIndex = 0xFFFFFFFF;
  ChunkedHeapRange* range = nullptr;
  bool failed() const { return chunkIndex == 0xFFFFFFFF; }
};

// The ranges of a chunk cover it without gaps, and no two free ones lie side by side. Bit n of
// freeMask is set exactly when list n has entries, except bit 31, which stays set. The code takes
// no lock, so calls must not overlap.
template <u32 Granularity>
class ChunkedHeap {
  // The rounding in Alloc is done with a mask, which works only for powers of two.
  static_assert(std::has_single_bit(Granularity));

 public:
  ChunkedHeap() = default;
  ChunkedHeap(const ChunkedHeap&) = delete;
  ChunkedHeap& operator=(const ChunkedHeap&) = delete;

  // The size in bytes of the new chunk number chunkIndex, at least minimumSize; 0 when none.
  virtual u32 AllocateNewChunk(u32 chunkIndex, u32 minimumSize) = 0;

  // alignment is a power of two; the failure value when no chunk can hold the range.
  ChunkedHeapAllocation Alloc(u32 size, u32 alignment) {
    if (size > ~0u - (Granularity - 1)) return {};  // would not round up within 32 bits
    // With a granularity of 32, sizes 0 and 1 become 32, 33 becomes 64, and 64 stays.
    size = size == 0 ? Granularity : (size + Granularity - 1) & ~(Granularity - 1);
    for (;;) {
      // List n holds sizes from 2^n up to 2^(n+1) - 1. A request of 96 starts at list 6, which
      // also holds ranges of 64, hence the size test for each entry.
      const u32 first = static_cast<u32>(std::bit_width(size) - 1);
      // Bit 31 is the sentinel: it ends the scan, list 31 itself is never searched.
      u32 mask = freeMask & (~0u << first);
      while (true) {
        const u32 list = static_cast<u32>(std::countr_zero(mask));
        if (list >= 31) break;
        for (ChunkedHeapRange* r = freeLists[list]; r; r = r->nextFree) {
          if (r->size < size) continue;
          // For offset 96 and alignment 256 the range is used from 256 on, so the 160 bytes before
          // it must fit in as well. The sums are 64-bit because they may pass the end of the
          // 32-bit range.
          const u64 aligned = (u64(r->offset) + alignment - 1) & ~u64(alignment - 1);
          if (aligned + size > u64(r->offset) + r->size) continue;
          SplitRange(r, list, static_cast<u32>(aligned), size);
          allocatedBytes += size;
          return {static_cast<u32>(aligned), r->chunkIndex, r};
        }
        // Clears the bit in the local copy only: the list has entries, just none that suits this
        // request.
        mask &= ~(1u << list);
      }
      if (noMoreChunks) return {};
      // The alignment isn't passed on: a new chunk starts at offset 0, which meets every
      // alignment, so size bytes are enough.
      if (!AddChunk(size)) {
        // From now on a request that the free ranges can't hold fails without asking the backend
        // again.
        noMoreChunks = true;
        return {};
      }
    }
  }

  void Free(const ChunkedHeapAllocation& allocation) {
    ChunkedHeapRange* range = allocation.range;
    if (!range || range->isFree) {
      // A second free of the same range would corrupt the lists; report it like a lost one.
      lib_bridge::log_formatted(0, "Internal heap error. {:08x} {:08x}", allocation.chunkIndex, allocation.offset);
      return;
    }
    // Must use the size before any merging below, which is the rounded size that Alloc added.
    allocatedBytes -= range->size;
    ChunkedHeapRange* prev = range->prevRange;
    ChunkedHeapRange* next = range->nextRange;
    const bool prevFree = prev && prev->isFree;
    const bool nextFree = next && next->isFree;
    if (!prevFree && !nextFree) {
      range->isFree = true;
      InsertFree(range);
    } else if (nextFree && !prevFree) {
      // A free neighbour is taken off its list before it grows, because its list is found from its
      // size. The neighbour's record survives and the freed range's own record goes back to the
      // pool.
      RemoveFree(next);
      next->size = next->offset + next->size - range->offset;
      next->offset = range->offset;
      next->prevRange = prev;
      if (prev) prev->nextRange = next;
      InsertFree(next);
      ReturnRecord(range);
    } else if (prevFree && !nextFree) {
      RemoveFree(prev);
      prev->size = range->offset + range->size - prev->offset;
      prev->nextRange = next;
      if (next) next->prevRange = prev;
      InsertFree(prev);
      ReturnRecord(range);
    } else {
      RemoveFree(next);
      RemoveFree(prev);
      // For prev 0 to 64, the freed range 64 to 96 and next 96 to 256, this gives 96 + 160 - 0 =
      // 256: one record for all three.
      prev->size = next->offset + next->size - prev->offset;
      prev->nextRange = next->nextRange;
      if (next->nextRange) next->nextRange->prevRange = prev;
      InsertFree(prev);
      ReturnRecord(range);
      ReturnRecord(next);
    }
  }

  bool AddChunk(u32 minimumSize) {
    const u32 index = static_cast<u32>(chunkList.size());
    // The entry goes in before the backend is asked, and stays when no chunk comes back.
    chunkList.push_back(0);
    const u32 size = AllocateNewChunk(index, minimumSize);
    if (size == 0) return false;
    ChunkedHeapRange* r = TakeRecord();
    *r = {nullptr, nullptr, nullptr, nullptr, 0, index, size, true};
    InsertFree(r);
    totalBytes += size;
    return true;
  }

  // Tests and reports read these.
  u32 chunkCount() const { return static_cast<u32>(chunkList.size()); }
  ChunkedHeapRange* freeListHead(u32 list) const { return freeLists[list]; }

  std::vector<u32> chunkList;
  u32 freeMask = 0x80000000;
  ChunkedHeapRange* freeLists[32] = {};
  bool noMoreChunks = false;
  ChunkedHeapRange* rangePool = nullptr;
  s32 rangePoolBlock = 64;
  s32 rangeRecordCount = 0;
  u32 totalBytes = 0;
  u32 allocatedBytes = 0;

 protected:
  // No virtual destructor: owners delete the derived type.
  ~ChunkedHeap() = default;

 private:
  // Needs a size above zero: 32 gives list 5, 96 gives 6 and 128 gives 7.
  static u32 ListOf(u32 size) { return static_cast<u32>(std::bit_width(size) - 1); }

  // Cuts an allocation out of a free range and returns what is left on either side to the free
  // lists. Placing 128 bytes at 256 in the range 96 to 512 leaves a lead of 160 bytes and a tail
  // of 128. Neither can touch another free range, since the neighbours of a free range are in use.
  void SplitRange(ChunkedHeapRange* range, u32 list, u32 aligned, u32 size) {
    RemoveFromList(range, list);
    if (aligned > range->offset) {
      ChunkedHeapRange* lead = TakeRecord();
      *lead = {nullptr, nullptr, range->prevRange, range, range->offset, range->chunkIndex, aligned - range->offset, true};
      if (range->prevRange) range->prevRange->nextRange = lead;
      range->prevRange = lead;
      InsertFree(lead);
    }
    const u32 end = range->offset + range->size;
    if (aligned + size < end) {
      ChunkedHeapRange* tail = TakeRecord();
      *tail = {nullptr, nullptr, range, range->nextRange, aligned + size, range->chunkIndex, end - aligned - size, true};
      if (range->nextRange) range->nextRange->prevRange = tail;
      range->nextRange = tail;
      InsertFree(tail);
    }
    // Changed last, because the lead and the tail are worked out from the old offset and size.
    range->offset = aligned;
    range->size = size;
    range->isFree = false;
  }

  void InsertFree(ChunkedHeapRange* r) {
    const u32 list = ListOf(r->size);
    r->prevFree = nullptr;
    // New entries go to the front, so the range freed last in a size class is tried first.
    r->nextFree = freeLists[list];
    if (r->nextFree) r->nextFree->prevFree = r;
    freeLists[list] = r;
    freeMask |= 1u << list;
  }
  void RemoveFree(ChunkedHeapRange* r) { RemoveFromList(r, ListOf(r->size)); }
  void RemoveFromList(ChunkedHeapRange* r, u32 list) {
    if (r->prevFree) r->prevFree->nextFree = r->nextFree;
    else freeLists[list] = r->nextFree;
    if (r->nextFree) r->nextFree->prevFree = r->prevFree;
    r->nextFree = r->prevFree = nullptr;
    // List 31 keeps its bit even when empty, since the scan in Alloc relies on finding it.
    if (!freeLists[list] && list != 31) freeMask &= ~(1u << list);
  }

  ChunkedHeapRange* TakeRecord() {
    if (!rangePool) {
      // Records live in fixed blocks kept until the heap is destroyed, so the pointers held by
      // allocations and neighbours stay valid when the pool grows.
      auto block = std::make_unique<ChunkedHeapRange[]>(static_cast<size_t>(rangePoolBlock));
      for (s32 i = 0; i < rangePoolBlock; ++i) {
        block[i].nextFree = rangePool;
        rangePool = &block[i];
      }
      rangeRecordCount += rangePoolBlock;
      poolBlocks.push_back(std::move(block));
    }
    ChunkedHeapRange* r = rangePool;
    rangePool = r->nextFree;
    return r;
  }
  void ReturnRecord(ChunkedHeapRange* r) {
    r->isFree = false;
    r->nextFree = rangePool;
    rangePool = r;
  }

  std::vector<std::unique_ptr<ChunkedHeapRange[]>> poolBlocks;
};
