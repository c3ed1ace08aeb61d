// The buffer cache and the stream-out ring on the recording renderer's CPU cache buffer:
// retrieved ranges must always equal guest memory, or the stream-out data behind a marker.
#include "latte/buffer_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>

#include "core/guest_memory.h"
#include "latte/active_shaders.h"
#include "latte/command_processor.h"
#include "latte/draw_flags.h"
#include "latte/frame_counter.h"
#include "latte/gpu_registers.h"
#include "latte/stream_out.h"
#include "recording_renderer.h"

namespace {
namespace mem = ks::mem;
constexpr u32 kBase = 0x20000000;
// Both random tests of guest data stay inside this 256 KiB window, which SetUp fills again for
// each test.
constexpr u32 kSpan = 0x40000;

// The cache, the ring and g_renderer are global, so each test starts by unloading what an earlier
// one left. The fixture owns the renderer, whose cache_buffer and buffer_lines show what the cache
// did.
class BufferCache : public ::testing::Test {
 protected:
  void SetUp() override {
    mem::reserve_guest_memory();
    g_renderer = &renderer;
    LatteGpuBuffers_UnloadAll();
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a cache that did
    // not start.
    ASSERT_TRUE(LatteGpuBuffers_Init(0x400000));
    LatteXfb_ResetRing();
    // The low bytes of i * 7 repeat every 256 bytes; the i >> 9 term adds 2 per 1 KiB page, so
    // neighbouring pages differ and data taken from the wrong page shows up. The pattern repeats
    // only after 128 pages.
    for (u32 i = 0; i < kSpan; ++i) mem::host_ptr(kBase)[i] = static_cast<u8>(i * 7 + (i >> 9));
  }
  void TearDown() override {
    // Unloading comes first, while the renderer is still installed. The global pointer must then
    // be cleared, because the renderer dies with the fixture.
    LatteGpuBuffers_UnloadAll();
    g_renderer = nullptr;
  }
  // The draw path's order before it binds buffers.
  u32 retrieve(u32 address, u32 size) {
    LatteGpuBuffers_ProcessFlushedPages();
    LatteGpuBuffers_ProcessDeferredFrees();
    return LatteGpuBuffers_Retrieve(address, size);
  }
  ks::test::RecordingRenderer renderer;
};

TEST_F(BufferCache, RequestInsideANodeReusesIt) {
  const u32 a = retrieve(kBase + 0x1000, 0x800);
  EXPECT_EQ(LatteGpuBuffers_NodeCount(), 1u);
  // The result is an offset into the cache buffer, so an address 0x100 bytes into the node must
  // give the node's offset plus 0x100.
  EXPECT_EQ(retrieve(kBase + 0x1100, 0x10), a + 0x100);
  EXPECT_EQ(LatteGpuBuffers_NodeCount(), 1u);
  const BufferCacheNode* n = LatteGpuBuffers_FindNode(kBase + 0x1000);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->rangeBegin, kBase + 0x1000);
  EXPECT_EQ(n->rangeEnd, kBase + 0x1800);
}

TEST_F(BufferCache, OneByteRequestTakesItsPage) {
  // 0x3FF is the last byte of the first 1 KiB page. The begin rounds down to kBase and the end,
  // already at 0x400, must stay there rather than take in a second page.
  retrieve(kBase + 0x3FF, 1);
  const BufferCacheNode* n = LatteGpuBuffers_FindNode(kBase + 0x3FF);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->rangeBegin, kBase);
  EXPECT_EQ(n->rangeEnd, kBase + 0x400);
}

TEST_F(BufferCache, StraddlingRequestMergesNodesAndFreesThemAtTheNextDraw) {
  retrieve(kBase, 0x400);
  retrieve(kBase + 0x1000, 0x400);
  u32 heap, used, count;
  LatteGpuBuffers_GetStats(heap, used, count);
  EXPECT_EQ(count, 2u);
  renderer.buffer_lines.clear();
  // The request covers 0x200 to 0x1200, which rounds out to 0 to 0x1400. That overlaps both nodes
  // and the gap between them, so one node of five pages replaces them.
  LatteGpuBuffers_Retrieve(kBase + 0x200, 0x1000);
  EXPECT_EQ(LatteGpuBuffers_NodeCount(), 1u);
  LatteGpuBuffers_GetStats(heap, used, count);
  // The three allocations are the new node's range and the two old ones.
  EXPECT_EQ(count, 3u) << "merged ranges wait for the next draw";
  ASSERT_EQ(renderer.buffer_lines.size(), 3u);
  // rfind with position 0 can match only at the start, so this is a "starts with" test.
  EXPECT_EQ(renderer.buffer_lines[1].rfind("Copy ", 0), 0u);
  LatteGpuBuffers_ProcessDeferredFrees();
  LatteGpuBuffers_GetStats(heap, used, count);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(used, 0x1400u);
}

TEST_F(BufferCache, InvalidationIsCheckedOnlyWhereRequested) {
  retrieve(kBase, 0x2000);
  // Four bytes at 0x10 are widened to their whole page, 0 to 0x400, as the next checks show.
  LatteGpuBuffers_InvalidateRange(kBase + 0x10, 4);
  const BufferCacheNode* n = LatteGpuBuffers_FindNode(kBase);
  ASSERT_TRUE(n->hasInvalidation);
  EXPECT_EQ(n->invalidationBegin, kBase);
  EXPECT_EQ(n->invalidationEnd, kBase + 0x400);
  // Flipping the bits guarantees that the page's content differs, so the later check must find a
  // change and upload it.
  mem::host_ptr(kBase)[0x10] ^= 0xFF;
  renderer.buffer_lines.clear();
  // This request lies in the same node but outside the invalidated page. It must neither upload
  // anything nor clear the pending range, or the change at 0x10 would be lost.
  retrieve(kBase + 0x1000, 0x100);
  EXPECT_TRUE(renderer.buffer_lines.empty());
  EXPECT_TRUE(n->hasInvalidation);
  retrieve(kBase, 0x10);
  EXPECT_FALSE(n->hasInvalidation);
  // Only the changed page is uploaded: 0x400 bytes at offset 0, not the node's 0x2000.
  EXPECT_EQ(renderer.buffer_lines, std::vector<std::string>{"Upload 0 400"});
}

TEST_F(BufferCache, SurfaceSyncInvalidatesExceptForWholeMemory) {
  retrieve(kBase, 0x2000);
  const BufferCacheNode* n = LatteGpuBuffers_FindNode(kBase);
  const u32 whole[] = {0xC0034300, 0x00800000, 0xFFFFFF, 0, 4};
  LatteCommands_ProcessHostWords(whole, 5);
  EXPECT_FALSE(n->hasInvalidation) << "base 0 is left to the per-frame check";
  // Size and base count 256-byte units. Size 1 at kBase + 0x800 covers 0x800 to 0x900, which
  // widens to the page from 0x800 to 0xC00.
  const u32 part[] = {0xC0034300, 0x00800000, 1, (kBase + 0x800) >> 8, 4};
  LatteCommands_ProcessHostWords(part, 5);
  ASSERT_TRUE(n->hasInvalidation);
  EXPECT_EQ(n->invalidationBegin, kBase + 0x800);
  EXPECT_EQ(n->invalidationEnd, kBase + 0xC00);
}

TEST_F(BufferCache, IgnoredNoticesChangeNothing) {
  retrieve(kBase, 0x400);
  LatteGpuBuffers_InvalidateRange(0xFFFFF000, 0x10);
  LatteGpuBuffers_InvalidateRange(kBase, 0);
  LatteGpuBuffers_NotifyFlushedRange(0, 0x100);
  // kBase + 0xFFFFFFFF wraps round 32 bits to 0x1FFFFFFF, an end below its begin.
  LatteGpuBuffers_NotifyFlushedRange(kBase, 0xFFFFFFFF);
  // Flush notices are applied here, so without this call the check below would pass even if a bad
  // notice had been accepted.
  LatteGpuBuffers_ProcessFlushedPages();
  EXPECT_FALSE(LatteGpuBuffers_FindNode(kBase)->hasInvalidation);
}

TEST_F(BufferCache, EmptyAndOutOfMemoryRequestsCreateNoNode) {
  EXPECT_EQ(retrieve(kBase, 0), 0u);
  EXPECT_EQ(retrieve(kBase, 0xFFFFFFFF), 0u);
  // Offset 0 is also a valid result, so the node count is what proves that nothing was created.
  EXPECT_EQ(LatteGpuBuffers_NodeCount(), 0u);
  // A range that leaves committed memory reads zeros there and never faults.
  const u32 end_of_mem1 = 0xF6000000;
  // The request starts 0x200 bytes before the end of the committed region: the first 0x200 bytes
  // must match guest memory and the other 0x600 must read as zero.
  const u32 off = retrieve(end_of_mem1 - 0x200, 0x800);
  EXPECT_EQ(std::memcmp(renderer.cache_buffer.data() + off, mem::host_ptr(end_of_mem1 - 0x200), 0x200), 0);
  for (u32 i = 0x200; i < 0x800; ++i) ASSERT_EQ(renderer.cache_buffer[off + i], 0) << i;
  EXPECT_EQ(renderer.bad_buffer_ranges, 0u);
}

TEST_F(BufferCache, StreamOutMarksWholeAndPartialPages) {
  testing::internal::CaptureStderr();
  // The range 0x20200008 to 0x20200808 touches three pages: the first in part, the second whole,
  // and only 8 bytes of the third.
  LatteGpuBuffers_WriteStreamOut(0x20200008, 0x800, 0);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("writeStreamout(): RangeBegin not aligned to 16. Begin 20200008 End 20200808"), std::string::npos);
  const BufferCacheNode* n = LatteGpuBuffers_FindNode(0x20200008);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->rangeBegin, 0x20200000u);
  EXPECT_EQ(n->rangeEnd, 0x20200C00u);
  EXPECT_TRUE(n->pages[0].holdsStreamoutData);
  // The first page mixes guest bytes with markers and has hash 0, whereas the fully covered second
  // page has the hash of a page made only of markers.
  EXPECT_EQ(n->pages[0].hash, 0u);
  EXPECT_TRUE(n->pages[1].holdsStreamoutData);
  u8 markers[0x400];
  for (u32 i = 0; i < 0x400; i += 16) std::memcpy(markers + i, kStreamOutMarkerBlock, 16);
  EXPECT_EQ(n->pages[1].hash, LatteGpuBuffers_HashPage(markers));
  // The 8 bytes reaching into the third page do not fill a 16-byte block, so no marker can stand
  // for them and the page is not flagged.
  EXPECT_FALSE(n->pages[2].holdsStreamoutData);
  EXPECT_EQ(std::memcmp(mem::host_ptr(0x20200010), kStreamOutMarkerBlock, 16), 0);
  // The blocks at both ends are only partly covered, so their guest bytes must not be replaced by
  // a marker.
  EXPECT_NE(std::memcmp(mem::host_ptr(0x20200000), kStreamOutMarkerBlock, 16), 0);
  EXPECT_NE(std::memcmp(mem::host_ptr(0x20200800), kStreamOutMarkerBlock, 16), 0);
}

TEST_F(BufferCache, HeapFreesMergeWithTheirNeighbours) {
  VHeap heap(0, 0xA400000);
  u32 a, b, c;
  ASSERT_TRUE(heap.allocOffset(0x400, 1024, a));
  EXPECT_EQ(heap.allocatedBytes(), 0x400u);
  EXPECT_EQ(heap.allocationCount(), 1u);
  ASSERT_TRUE(heap.allocOffset(0x400, 1024, b));
  ASSERT_TRUE(heap.allocOffset(0x400, 1024, c));
  heap.freeOffset(a);
  // Freeing b joins it to the free space before it; freeing c must then join the spaces on both
  // sides, leaving one chunk.
  heap.freeOffset(b);
  heap.freeOffset(c);
  EXPECT_EQ(heap.freeChunks(), (std::vector<std::pair<u32, u32>>{{0, 0xA400000}}));
  EXPECT_EQ(heap.alloc(0x800, 256), 0u) << "offset 0 through the virtual form";
  // A request larger than the heap also gives 0, so with base 0 this form cannot tell failure from
  // offset 0. allocOffset reports success separately.
  EXPECT_EQ(heap.alloc(0xB000000, 1), 0u);
}

// A plain map models the heap's live allocations and the index's ranges.
TEST_F(BufferCache, HeapAndIndexAgreeWithAPlainModel) {
  std::mt19937 rng(7);
  VHeap heap(0, 1 << 20);
  std::map<u32, u32> live;  // offset -> size
  BufferCacheRangeIndex index;
  std::map<u32, u32> ranges;  // begin -> end
  // The index holds pointers to these nodes, so the vector is sized once and does not grow. The
  // 4,000 steps use at most one node each.
  std::vector<BufferCacheNode> nodes(4096);
  size_t next_node = 0;
  for (int step = 0; step < 4000; ++step) {
    // With nothing live an allocation is forced, since the other branch takes a remainder by
    // live.size().
    if (rng() % 2 || live.empty()) {
      const u32 size = 1 + rng() % 5000, align = 1u << (rng() % 11);
      u32 off;
      if (heap.allocOffset(size, align, off)) {
        ASSERT_EQ(off % align, 0u);
        // Checking the nearest live allocation on each side is enough to rule out overlap, because
        // the map is ordered by offset and its entries are already disjoint.
        auto next = live.lower_bound(off);
        if (next != live.end()) ASSERT_LE(off + size, next->first);
        if (next != live.begin()) ASSERT_LE(std::prev(next)->first + std::prev(next)->second, off);
        live[off] = size;
      }
    } else {
      auto it = std::next(live.begin(), rng() % live.size());
      heap.freeOffset(it->first);
      live.erase(it);
    }
    u32 total = 0;
    for (auto& [o, s] : live) total += s;
    // The heap must count the sizes asked for, without alignment padding.
    ASSERT_EQ(heap.allocatedBytes(), total);
    ASSERT_EQ(heap.allocationCount(), live.size());

    const u32 b = (rng() % 2000) * 0x400, e = b + (1 + rng() % 8) * 0x400;
    std::vector<BufferCacheNode*> hit;
    index.collect(b, e, hit);
    // Ranges are half open, so ones that only touch do not count as hits. The map yields ascending
    // begins, and collect must return the same order.
    std::vector<u32> expected;
    for (auto& [rb, re] : ranges)
      if (rb < e && re > b) expected.push_back(rb);
    ASSERT_EQ(hit.size(), expected.size());
    for (size_t i = 0; i < hit.size(); ++i) ASSERT_EQ(hit[i]->rangeBegin, expected[i]);
    // A range is inserted only if it hits nothing, which keeps the indexed ranges disjoint.
    if (hit.empty() && next_node < nodes.size()) {
      BufferCacheNode& n = nodes[next_node++];
      n.rangeBegin = b;
      n.rangeEnd = e;
      index.insert(&n, b, e);
      ranges[b] = e;
    } else if (!hit.empty() && rng() % 3 == 0) {
      index.remove(hit[0]->rangeBegin, hit[0]->rangeEnd);
      ranges.erase(hit[0]->rangeBegin);
    }
    const u32 probe = rng() % 0x200000;
    BufferCacheNode* found = index.find(probe);
    // upper_bound gives the first range that begins after the probe, so only the one before it can
    // contain the probe.
    auto it = ranges.upper_bound(probe);
    const bool inside = it != ranges.begin() && std::prev(it)->second > probe;
    ASSERT_EQ(found != nullptr, inside);
    if (inside) ASSERT_EQ(found->rangeBegin, std::prev(it)->first);
    ASSERT_EQ(index.size(), ranges.size());
  }
}

// Ascending, descending and shuffled fills deep enough for three levels, emptied in
// another order: every lookup agrees with the ranges still held.
TEST_F(BufferCache, IndexStaysOrderedThroughSplitsAndMerges) {
  std::mt19937 rng(3);
  for (int order = 0; order < 3; ++order) {
    BufferCacheRangeIndex index;
    std::vector<BufferCacheNode> nodes(3000);
    std::vector<u32> slots(nodes.size());
    for (u32 i = 0; i < slots.size(); ++i) slots[i] = i;
    if (order == 1) std::reverse(slots.begin(), slots.end());
    if (order == 2) std::shuffle(slots.begin(), slots.end(), rng);
    for (u32 i : slots) {
      // Each range fills the first half of its 0x1000 slot: node 0 holds 0x1000 to 0x1800. Below,
      // +0x10 therefore probes inside a range and +0x900 probes the gap after it.
      nodes[i].rangeBegin = 0x1000 * (i + 1);
      nodes[i].rangeEnd = 0x1000 * (i + 1) + 0x800;
      index.insert(&nodes[i], nodes[i].rangeBegin, nodes[i].rangeEnd);
    }
    EXPECT_GE(index.depth(), 3u);
    std::vector<BufferCacheNode*> all;
    index.collect(0, 0xFFFFFFFF, all);
    ASSERT_EQ(all.size(), nodes.size());
    // Whatever the insertion order, collecting everything must give the nodes in address order.
    for (u32 i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], &nodes[i]);
    std::shuffle(slots.begin(), slots.end(), rng);
    std::vector<bool> held(nodes.size(), true);
    for (u32 k = 0; k < slots.size(); ++k) {
      const u32 i = slots[k];
      index.remove(nodes[i].rangeBegin, nodes[i].rangeEnd);
      held[i] = false;
      const u32 probe = static_cast<u32>(rng() % nodes.size());
      ASSERT_EQ(index.find(0x1000 * (probe + 1) + 0x10), held[probe] ? &nodes[probe] : nullptr) << k;
      ASSERT_EQ(index.find(0x1000 * (probe + 1) + 0x900), nullptr);
    }
    EXPECT_EQ(index.size(), 0u);
    // Once emptied, the tree must have shrunk back to a single level.
    EXPECT_EQ(index.depth(), 1u);
    EXPECT_EQ(index.find(0x1010), nullptr);
  }
}

// Random guest writes, notices, frame ends and stream-out: every retrieved range holds guest
// memory, except blocks whose guest bytes are the marker, which hold the stream-out data.
TEST_F(BufferCache, RetrievedRangesFollowGuestMemoryAndStreamOut) {
  std::mt19937 rng(11);
  std::vector<u8> streamed(kSpan, 0);  // stream-out data behind each marked block
  // One flag per 16-byte block, the unit in which markers stand for stream-out data.
  std::vector<u8> marked(kSpan / 16, 0);
  for (int step = 0; step < 3000; ++step) {
    const u32 op = rng() % 10;
    // The largest start is 0x3CFFF and the longest length 0x2000, so every operation ends inside
    // the window.
    const u32 at = rng() % (kSpan - 0x3000), len = 1 + rng() % 0x2000;
    if (op < 3) {
      // The game writes and tells the cache one of three ways.
      for (u32 i = 0; i < len; ++i) mem::host_ptr(kBase + at)[i] = static_cast<u8>(rng());
      // Even a partly overwritten block loses its mark, since it no longer holds the whole marker.
      // A write of 2 bytes at 0x1F clears blocks 1 and 2.
      for (u32 blk = at / 16; blk <= (at + len - 1) / 16; ++blk) marked[blk] = 0;
      switch (rng() % 3) {
        case 0: LatteGpuBuffers_InvalidateRange(kBase + at, len); break;
        case 1: LatteGpuBuffers_NotifyFlushedRange(kBase + at, len); break;
        default: LatteGpuBuffers_AdvanceSyncEpoch(); break;
      }
    } else if (op == 3) {
      // A draw's stream-out: the ring holds what a shader would have written.
      const u32 size = (1 + rng() % 0x100) * 16, address = kBase + (at & ~15u);
      const u32 ring = LatteXfb_AllocateRingSpace(size);
      for (u32 i = 0; i < size; ++i) renderer.streamout_ring[ring + i] = static_cast<u8>(rng());
      LatteGpuBuffers_WriteStreamOut(address, size, ring);
      // The model keeps its own copy because later allocations reuse the ring.
      for (u32 i = 0; i < size; ++i) streamed[address - kBase + i] = renderer.streamout_ring[ring + i];
      for (u32 blk = 0; blk < size / 16; ++blk) marked[(address - kBase) / 16 + blk] = 1;
    } else if (op == 4) {
      // The model is left unchanged here: neither cleanup nor passing frames may alter what a
      // later retrieve returns.
      LatteGpuBuffers_IncrementalCleanup();
      g_finished_frames.fetch_add(rng() % 3);
    } else {
      ++ks::gpu::draw_number;
      const u32 off = retrieve(kBase + at, len);
      const u8* got = renderer.cache_buffer.data() + off;
      for (u32 i = 0; i < len; ++i) {
        const u32 g = at + i;
        const u8 want = marked[g / 16] ? streamed[g] : mem::host_ptr(kBase)[g];
        ASSERT_EQ(got[i], want) << "step " << step << " byte " << std::hex << g;
      }
    }
  }
  EXPECT_EQ(renderer.bad_buffer_ranges, 0u);
}

// Adds cleared registers and an active shader that streams to buffer 0, which the draw tests rely
// on.
class StreamOut : public BufferCache {
 protected:
  void SetUp() override {
    BufferCache::SetUp();
    LatteGpuRegisters_Clear();
    shader.streamoutBufferMask = 1;
    LatteShader_SetActiveShaders(&shader, nullptr, nullptr);
  }
  void TearDown() override {
    // The shader is a member of the fixture, so the global pointer to it is dropped before the
    // fixture goes away.
    LatteShader_SetActiveShaders(nullptr, nullptr, nullptr);
    BufferCache::TearDown();
  }
  u32* r() { return g_latte_registers.registers.data(); }
  LatteTranslatedShader shader{};
};

TEST_F(StreamOut, RingWrapsAndRoundsTo256) {
  LatteXfb_ResetRing();
  LatteXfb_AllocateRingSpace(0x7FFF00);
  // This slice ends exactly at the ring's end, 0x800000, and must still fit without wrapping. The
  // one-byte request after it wraps to 0 and takes 0x100 bytes.
  EXPECT_EQ(LatteXfb_AllocateRingSpace(0x100), 0x7FFF00u);
  EXPECT_EQ(LatteXfb_RingCursor(), 0x800000u);
  EXPECT_EQ(LatteXfb_AllocateRingSpace(1), 0u);
  EXPECT_EQ(LatteXfb_RingCursor(), 0x100u);
  EXPECT_EQ(LatteXfb_AllocateRingSpace(0), 0x100u);
  EXPECT_EQ(LatteXfb_RingCursor(), 0x100u);
  // A size from the game beyond the ring keeps its slice inside the ring.
  EXPECT_EQ(LatteXfb_AllocateRingSpace(0xFFFFFFFF), 0u);
  EXPECT_EQ(LatteXfb_RingCursor(), 0x800000u);
}

TEST_F(StreamOut, DrawCopiesAndAdvancesTheOffset) {
  r()[0xA2AC] = 1;
  r()[0xA2B4] = 0x1000;  // words
  r()[0xA2B5] = 4;
  r()[0xA2B6] = 0x20010000 >> 8;
  r()[0xA2B7] = 0x100;
  LatteXfb_BeginDrawcall(100, 2);
  LatteXfb_EndDrawcall(false);
  // 100 vertices times 2 instances at 4 words each make 3,200 bytes, 0xC80. The offset register
  // counts bytes, so it moves from 0x100 to 0xD80.
  EXPECT_EQ(r()[0xA2B7], 0xD80u);
  EXPECT_EQ(renderer.buffer_lines.front(), "SetStreamout 0 0 20010100 C80");
  EXPECT_EQ(renderer.buffer_lines.back(), "ResetStreamout");
}

TEST_F(StreamOut, OffsetBeyondTheBufferCopiesNothing) {
  r()[0xA2AC] = 1;
  // The buffer is 0x10 words, 64 bytes, while the offset is already 256. The draw must copy
  // nothing and leave the offset as it was.
  r()[0xA2B4] = 0x10;
  r()[0xA2B5] = 4;
  r()[0xA2B6] = 0x20010000 >> 8;
  r()[0xA2B7] = 0x100;
  LatteXfb_BeginDrawcall(10, 1);
  LatteXfb_EndDrawcall(false);
  EXPECT_EQ(r()[0xA2B7], 0x100u);
  EXPECT_EQ(LatteGpuBuffers_NodeCount(), 0u);
}

TEST_F(StreamOut, GeometryShaderScalesAndZeroItemSizeDoesNot) {
  LatteTranslatedShader gs{};
  gs.streamoutBufferMask = 1;
  LatteShader_SetActiveShaders(&shader, nullptr, &gs);
  r()[0xA2AC] = 1;
  r()[0xA2B4] = 0x100000;
  r()[0xA2B5] = 1;
  r()[0xA2B6] = 0x20010000 >> 8;
  r()[0xA22B] = 64;
  // 64 over 16 scales the count by 4, so 10 vertices become 40.
  r()[0xA232] = 16;
  LatteXfb_BeginDrawcall(10, 1);
  EXPECT_EQ(renderer.buffer_lines.front(), "SetStreamout 0 0 20010000 A0");  // 40 vertices of 4 bytes
  LatteXfb_EndDrawcall(false);
  renderer.buffer_lines.clear();
  // A zero divisor must leave the count unscaled: 10 vertices of 4 bytes are 40 bytes, 0x28.
  r()[0xA232] = 0;
  r()[0xA2B7] = 0;
  LatteXfb_BeginDrawcall(10, 1);
  // Only the last field of the line, the size, is compared.
  EXPECT_EQ(renderer.buffer_lines.front().substr(renderer.buffer_lines.front().rfind(' ')), " 28");
  LatteXfb_EndDrawcall(false);
}
}  // namespace
