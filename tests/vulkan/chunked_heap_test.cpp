// The chunked heap against a plain model, with a fake backend that hands out chunks of
// chosen sizes and can refuse them; the texture chunk sizing with a fake allocator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "vulkan/chunked_heap.h"
#include "vulkan/heaps.h"

namespace {
using ::testing::HasSubstr;

// Tests a heap through a subclass that stands in for the memory backend: its override records
// every chunk request, then returns a size or refuses. Tests allocate and free on it while keeping
// the live allocations themselves, and check_heap joins those with the heap's free lists to
// rebuild each chunk's layout from offset 0 to its end. The last test leaves the heap aside and
// runs TextureChunkSearch with a callback that refuses a set number of attempts.
class FakeHeap final : public ChunkedHeap<32> {
 public:
  u32 AllocateNewChunk(u32 chunkIndex, u32 minimumSize) override {
    requests.push_back({chunkIndex, minimumSize});
    // The current request is already counted here, so failFrom = 1 grants the first and refuses
    // the second. A refused request stays in requests but adds no entry to sizes.
    if (failFrom >= 0 && static_cast<int>(requests.size()) > failFrom) return 0;
    const u32 size = std::max(minimumSize, chunkSize);
    sizes.push_back(size);
    return size;
  }
  std::vector<std::pair<u32, u32>> requests;
  std::vector<u32> sizes;  // per chunk index that got memory
  u32 chunkSize = 16u << 20;
  int failFrom = -1;  // requests past this count fail
};

// Floor of log2, the index of a range's free list: 4096 has bit width 13 and gives 12. The size
// must not be 0, which would wrap to a huge index.
u32 list_of(u32 size) { return static_cast<u32>(std::bit_width(size) - 1); }

// Every invariant of the heap's ranges, with the live allocations as the model holds them.
void check_heap(const FakeHeap& heap, const std::map<u32, ChunkedHeapAllocation>& live) {
  std::vector<const ChunkedHeapRange*> ranges;
  // Bit 31 is expected even while list 31 is empty; the other bits must match the lists exactly.
  u32 mask = 0x80000000;
  for (u32 list = 0; list < 32; ++list) {
    const ChunkedHeapRange* prev = nullptr;
    for (const ChunkedHeapRange* r = heap.freeListHead(list); r; r = r->nextFree) {
      ASSERT_TRUE(r->isFree);
      ASSERT_EQ(list_of(r->size), list) << "free range in the wrong size class";
      ASSERT_EQ(r->prevFree, prev);
      prev = r;
      ranges.push_back(r);
      mask |= 1u << list;
    }
  }
  ASSERT_EQ(heap.freeMask, mask);
  u64 allocated = 0;
  for (const auto& [id, a] : live) {
    ASSERT_FALSE(a.range->isFree);
    ASSERT_EQ(a.range->offset, a.offset);
    allocated += a.range->size;
    ranges.push_back(a.range);
  }
  // Counts the rounded sizes the ranges take, not the sizes asked for.
  ASSERT_EQ(heap.allocatedBytes, allocated);
  // Free and live ranges come from different places; in address order a single pass can check that
  // they tile each chunk.
  std::sort(ranges.begin(), ranges.end(), [](auto* a, auto* b) {
    return std::pair(a->chunkIndex, a->offset) < std::pair(b->chunkIndex, b->offset);
  });
  // Runs on across the chunks, so each chunk's walk starts where the last one stopped.
  size_t i = 0;
  u64 total = 0;
  for (u32 chunk = 0; chunk < heap.sizes.size(); ++chunk) {
    u32 offset = 0;
    const ChunkedHeapRange* prev = nullptr;
    while (i < ranges.size() && ranges[i]->chunkIndex == chunk) {
      const ChunkedHeapRange* r = ranges[i];
      ASSERT_EQ(r->offset, offset) << "ranges do not tile chunk " << chunk;
      ASSERT_EQ(r->prevRange, prev);
      if (prev) ASSERT_EQ(prev->nextRange, r);
      ASSERT_FALSE(prev && prev->isFree && r->isFree) << "two free neighbours were not merged";
      offset += r->size;
      prev = r;
      ++i;
    }
    // A range lost at a chunk's end leaves no gap for the offset check to catch; it only shows as
    // a short sum here.
    ASSERT_EQ(offset, heap.sizes[chunk]);
    if (prev) ASSERT_EQ(prev->nextRange, nullptr);
    total += heap.sizes[chunk];
  }
  // A range left over names a chunk that never got memory.
  ASSERT_EQ(i, ranges.size());
  ASSERT_EQ(heap.totalBytes, total);
}

TEST(VulkanChunkedHeap, SizesRoundUpToTheGranularity) {
  // Sizes go up to the next multiple of 32, so 4097 becomes 129 * 32 = 4128, and a request of 0
  // still takes one unit.
  const std::pair<u32, u32> cases[] = {{0, 32}, {1, 32}, {32, 32}, {33, 64}, {4097, 4128}};
  for (auto [asked, taken] : cases) {
    FakeHeap heap;
    const auto a = heap.Alloc(asked, 4);
    ASSERT_FALSE(a.failed());
    EXPECT_EQ(heap.allocatedBytes, taken) << asked;
    EXPECT_EQ(a.range->size, taken);
  }
}

TEST(VulkanChunkedHeap, ASizeBeyondThirtyTwoBitsFailsWithoutAChunk) {
  FakeHeap heap;
  // 0xFFFFFFE0 is the last multiple of 32 in 32 bits, so 0xFFFFFFE1 is the smallest size whose
  // rounding would wrap to 0.
  for (u32 size : {0xFFFFFFFFu, 0xFFFFFFE1u}) EXPECT_TRUE(heap.Alloc(size, 32).failed());
  EXPECT_TRUE(heap.requests.empty());
  // An impossible size must not count as a refused chunk, or later requests that could be met
  // would fail too.
  EXPECT_FALSE(heap.noMoreChunks);
}

TEST(VulkanChunkedHeap, FirstAllocationLeavesOneTailRange) {
  FakeHeap heap;
  const auto a = heap.Alloc(4096, 256);
  EXPECT_EQ(a.offset, 0u);
  EXPECT_EQ(a.chunkIndex, 0u);
  ASSERT_EQ(heap.requests.size(), 1u);
  EXPECT_EQ(heap.requests[0].second, 4096u);
  // 16 MiB - 4096 lies just under 2^24, so the tail belongs to list 23.
  ASSERT_NE(heap.freeListHead(23), nullptr);
  EXPECT_EQ(heap.freeListHead(23)->size, (16u << 20) - 4096);
  EXPECT_EQ(heap.freeListHead(23)->nextFree, nullptr);
  EXPECT_EQ(heap.freeMask, 0x80000000u | (1u << 23));
}

TEST(VulkanChunkedHeap, AlignmentLeavesAUsableLeadRange) {
  FakeHeap heap;
  const auto small = heap.Alloc(64, 32);
  // The first 64 bytes are taken, so the next multiple of 4096 is 4096 itself, leaving 4032 bytes
  // in front.
  const auto aligned = heap.Alloc(4096, 4096);
  EXPECT_EQ(small.offset, 0u);
  EXPECT_EQ(aligned.offset, 4096u);
  // The gap [64, 4096) sits in its size class and takes the next small request.
  const auto filler = heap.Alloc(1024, 32);
  EXPECT_EQ(filler.offset, 64u);
  check_heap(heap, {{0, small}, {1, aligned}, {2, filler}});
}

TEST(VulkanChunkedHeap, FreeingLeftRightMiddleMergesIntoOneRange) {
  FakeHeap heap;
  heap.chunkSize = 3 * 1024;  // exactly three allocations
  const auto left = heap.Alloc(1024, 32), middle = heap.Alloc(1024, 32), right = heap.Alloc(1024, 32);
  ASSERT_EQ(heap.requests.size(), 1u);
  // The chunk is used to the last byte, so no list but the fixed bit 31 shows.
  EXPECT_EQ(heap.freeMask, 0x80000000u);
  heap.Free(left);
  heap.Free(right);
  check_heap(heap, {{1, middle}});
  // Both neighbours are free by now, so this one call has to merge to the left and to the right.
  heap.Free(middle);
  check_heap(heap, {});
  ASSERT_NE(heap.freeListHead(list_of(3072)), nullptr);
  EXPECT_EQ(heap.freeListHead(list_of(3072))->size, 3072u);
  EXPECT_EQ(heap.freeListHead(list_of(3072))->offset, 0u);
}

TEST(VulkanChunkedHeap, RandomAllocAndFreeKeepEveryInvariant) {
  for (u32 seed : {1u, 2u, 3u}) {
    FakeHeap heap;
    heap.chunkSize = 1u << 20;
    std::mt19937 rng(seed);
    std::map<u32, ChunkedHeapAllocation> live;
    u32 nextId = 0;
    for (int step = 0; step < 3000; ++step) {
      // Slightly more allocations than frees, so the live set tends to grow; with nothing live the
      // step must allocate.
      if (live.empty() || rng() % 100 < 55) {
        // About a third of the sizes reach up to 299999, the rest stay below 5000; 0 can occur in
        // both.
        const u32 size = rng() % 3 == 0 ? rng() % 300000 : rng() % 5000;
        // Powers of two from 1 to 4096, so alignments finer than the 32-byte unit are covered as
        // well.
        const u32 alignment = 1u << (rng() % 13);
        const auto a = heap.Alloc(size, alignment);
        ASSERT_FALSE(a.failed());
        ASSERT_EQ(a.offset % alignment, 0u);
        live[nextId++] = a;
      } else {
        auto it = live.begin();
        std::advance(it, rng() % live.size());
        heap.Free(it->second);
        live.erase(it);
      }
      check_heap(heap, live);
      // A failed ASSERT in check_heap only returns from check_heap, so the loop has to look for it
      // and stop.
      if (HasFatalFailure()) FAIL() << "seed " << seed << " step " << step;
    }
    // Range records must number a multiple of 64, however many of them are in use at the end.
    EXPECT_EQ(heap.rangeRecordCount % 64, 0);
  }
}

TEST(VulkanChunkedHeap, RefusedChunkEndsTheRequestsForGood) {
  FakeHeap heap;
  // The first allocation fills this chunk completely, which forces the second one to ask for
  // another.
  heap.chunkSize = 4096;
  heap.failFrom = 1;
  ASSERT_FALSE(heap.Alloc(4096, 32).failed());
  const auto failed = heap.Alloc(64, 32);
  EXPECT_TRUE(failed.failed());
  EXPECT_EQ(failed.offset, 0xFFFFFFFFu);
  EXPECT_EQ(failed.range, nullptr);
  EXPECT_TRUE(heap.noMoreChunks);
  // Fails without asking the backend, which is why the request count below stays at 2.
  EXPECT_TRUE(heap.Alloc(64, 32).failed());
  EXPECT_EQ(heap.requests.size(), 2u);
  EXPECT_EQ(heap.chunkCount(), 2u);  // the refused index stays used
}

TEST(VulkanChunkedHeap, FreeWithoutRangeOnlyLogs) {
  FakeHeap heap;
  testing::internal::CaptureStderr();
  // The offset comes first in the struct, but the log line prints the chunk index before it.
  heap.Free(ChunkedHeapAllocation{0x10, 3, nullptr});
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Internal heap error. 00000003 00000010"));
  EXPECT_EQ(heap.allocatedBytes, 0u);
}

struct ChunkCase {
  u32 chunkIndex;
  u32 minimumSize;
  int failures;  // attempts refused before one succeeds
  u32 expected;
  std::vector<u32> triedSizes;
};

TEST(VulkanTextureChunkSearch, SizesAndRetries) {
  const u32 MiB = 1u << 20;
  // Chunk 0 starts at 16 MiB and chunk 1 at 128 MiB; a larger minimum replaces that, rounded up to
  // a multiple of 0x8000, so 20 MiB + 1 becomes 20 MiB + 0x8000.
  const ChunkCase cases[] = {
      {0, 4096, 0, 16 * MiB, {16 * MiB}},
      {1, 4096, 0, 128 * MiB, {128 * MiB}},
      {0, 20 * MiB, 0, 20 * MiB, {20 * MiB}},
      {0, 20 * MiB + 1, 0, 20 * MiB + 0x8000, {20 * MiB + 0x8000}},
      // One device-local and one other type: two attempts per round.
      {1, 4096, 2, 64 * MiB, {128 * MiB, 128 * MiB, 64 * MiB}},
      {1, 4096, 4, 32 * MiB, {128 * MiB, 128 * MiB, 64 * MiB, 64 * MiB, 32 * MiB}},
      {1, 4096, 6, 0, {128 * MiB, 128 * MiB, 64 * MiB, 64 * MiB, 32 * MiB, 32 * MiB}},
      // Halving below the request ends the attempts at once.
      {0, 100 * MiB, 2, 0, {100 * MiB, 100 * MiB}},
  };
  const u32 local[] = {3};
  const u32 others[] = {5};
  for (const auto& c : cases) {
    std::vector<u32> tried;
    std::vector<u32> types;
    testing::internal::CaptureStderr();
    const u32 size = TextureChunkSearch(c.chunkIndex, c.minimumSize, local, others, [&](u32 type, u32 s) {
      tried.push_back(s);
      types.push_back(type);
      // The attempt is recorded before the comparison, so failures = 2 succeeds on the third: two
      // refusals at 128 MiB, then 64 MiB.
      return static_cast<int>(tried.size()) > c.failures;
    });
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(size, c.expected) << c.minimumSize << " after " << c.failures;
    EXPECT_EQ(tried, c.triedSizes);
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types[0], 3u);  // device-local first
    // Two refusals use up the 128 MiB round, and the message names the next size, not the one that
    // failed.
    if (c.failures >= 2 && c.minimumSize == 4096)
      EXPECT_THAT(log, HasSubstr("Failed to allocate texture memory chunk with size 64MB. Trying again with smaller allocation size"));
    if (c.failures == 6) {
      EXPECT_THAT(log, HasSubstr("with size 32MB. Trying again"));
      EXPECT_THAT(log, HasSubstr("with size 16MB. Trying again"));  // named though never tried
      EXPECT_THAT(log, HasSubstr("Unable to allocate image memory chunk (1 heaps)"));
    }
    if (c.expected != 0) EXPECT_EQ(log.find("Unable to allocate"), std::string::npos);
  }
}
}  // namespace
