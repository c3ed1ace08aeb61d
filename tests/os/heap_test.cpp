/*
 * Calls the heap, memory copy and cache exports with raw register arguments and compares returned
 * addresses, free sizes, guest bytes and log text with exact values. A heap test creates its heap
 * at a fixed guest address, which also serves as the handle for later allocations and frees. Heap
 * records live outside the fixture, so a test starts by creating its heap again, and that discards
 * blocks left by an earlier one. The copy and cache tests need no heap and work on plain guest
 * bytes.
 */
#include "os/heap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "core/code_table.h"
#include "hle_call.h"

namespace {
using namespace ks;
using ::testing::HasSubstr;
using test::be32;
using test::call;

constexpr u32 kHeap = 0x20000000;
constexpr u32 kHeapSize = 0x10000;
// The first 128 bytes of a heap are not handed out, so the first block of a fresh heap starts
// here.
constexpr u32 kData = kHeap + 128;
constexpr u32 kEnd = kHeap + kHeapSize;

class Heap : public ::testing::Test {
 protected:
  void SetUp() override { mem::reserve_guest_memory(); }
  u32 fresh_exp_heap(u32 flags = 0) { return call(ctx, "MEMCreateExpHeapEx", {kHeap, kHeapSize, flags}); }
  // A negative alignment takes the block from the top end. It travels through the register as
  // two's complement, so -4 arrives as 0xFFFFFFFC.
  u32 alloc(u32 heap, u32 size, s32 align) {
    return call(ctx, "MEMAllocFromExpHeapEx", {heap, size, static_cast<u32>(align)});
  }
  void free(u32 heap, u32 block) { call(ctx, "MEMFreeToExpHeap", {heap, block}); }
  u32 total_free(u32 heap) { return call(ctx, "MEMGetTotalFreeSizeForExpHeap", {heap}); }
  // Shared by the calls of one test: registers beyond the arguments passed keep their earlier
  // values.
  GuestContext ctx{};
};

// One allocation from a fresh heap. Alignment gaps count as free in free_after, and a failing case
// expects the full kAll, which shows that the failure took nothing.
struct AllocCase {
  u32 size;
  s32 align;
  u32 address;     // 0: the allocation fails
  u32 free_after;  // total free size afterwards
};

class ExpHeapAlloc : public Heap, public ::testing::WithParamInterface<AllocCase> {};

TEST_P(ExpHeapAlloc, PlacesAndSizesTheBlock) {
  const AllocCase& c = GetParam();
  const u32 heap = fresh_exp_heap();
  ASSERT_EQ(heap, kHeap);
  EXPECT_EQ(alloc(heap, c.size, c.align), c.address);
  EXPECT_EQ(total_free(heap), c.free_after);
}

constexpr u32 kAll = kEnd - kData;
// For {0x10, -32} the start is kEnd - 0x10 rounded down to 32, so kEnd - 0x20, and the 0x10 bytes
// above it stay free. The huge sizes test the arithmetic: 0xFFFFFFFF rounded up to 4 in 32 bits
// would become 0, and kEnd - 0xFFFFFFF0 would wrap to kEnd + 0x10, which could pass as a fit.
// INT_MIN has no positive counterpart in s32, so plain negation cannot handle it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpHeapAlloc,
    ::testing::Values(AllocCase{0, 4, kData, kAll - 4},                  // zero bytes take 4
                      AllocCase{5, 4, kData, kAll - 8},                  // rounded up to 4
                      AllocCase{1, 1, kData, kAll - 4},                  // alignment 1 acts as 4
                      AllocCase{0x10, 0x100, kHeap + 0x100, kAll - 0x10},  // the gap stays free
                      AllocCase{0x10, -32, kEnd - 0x20, kAll - 0x10},    // top, 32-aligned start
                      AllocCase{0x10, -3, kEnd - 0x10, kAll - 0x10},     // -3 acts as -4
                      AllocCase{0x10, 0, 0, kAll},                       // alignment 0 fails
                      AllocCase{kAll, 4, kData, 0},                      // exactly the whole heap
                      AllocCase{kAll + 4, 4, 0, kAll},                   // one word too many
                      AllocCase{0xFFFFFFFF, 4, 0, kAll},                 // no 32-bit wrap
                      AllocCase{0xFFFFFFF0, -4, 0, kAll},
                      AllocCase{0x10, INT_MIN, 0, kAll}));

TEST_F(Heap, FailedAllocationIsLoggedUnderTheHeapTag) {
  const u32 heap = fresh_exp_heap();
  testing::internal::CaptureStderr();
  EXPECT_EQ(alloc(heap, 0x10, 0), 0u);
  // This failure comes from an unknown handle, the one before from a bad alignment on a known
  // heap, so they log different messages. Sizes are logged in hex.
  EXPECT_EQ(alloc(0x12345678, 4, 4), 0u);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("[heap] exp heap 20000000: allocation of 10 (align 0) failed"));
  EXPECT_THAT(err, HasSubstr("W MEMAllocFromExpHeapEx: unknown heap 12345678"));
}

TEST_F(Heap, FreeingEveryBlockMergesBackIntoOneRange) {
  const u32 heap = fresh_exp_heap();
  const u32 a = alloc(heap, 0x20, 4), b = alloc(heap, 0x20, 4), c = alloc(heap, 0x20, 4);
  EXPECT_EQ(b, a + 0x20);
  EXPECT_EQ(c, b + 0x20);
  // The middle block goes first, while both neighbours are allocated. Freeing a then joins the
  // range above it, and freeing c joins ranges on both sides, so merging is covered in both
  // directions.
  free(heap, b);
  free(heap, a);
  free(heap, c);
  EXPECT_EQ(total_free(heap), kAll);
  EXPECT_EQ(call(ctx, "MEMGetAllocatableSizeForExpHeapEx", {heap, 4}), kAll);
  EXPECT_EQ(alloc(heap, kAll, 4), kData);  // one range again, not three pieces
}

TEST_F(Heap, AllocatableSizeHonoursTheAlignment) {
  const u32 heap = fresh_exp_heap();
  // The first aligned address is kHeap + 0x1000, which leaves 0xF000 bytes. From the top the
  // answer is the same, because a block of 0xF000 bytes ending at kEnd starts on that same
  // address.
  EXPECT_EQ(call(ctx, "MEMGetAllocatableSizeForExpHeapEx", {heap, 0x1000}), kEnd - (kHeap + 0x1000));
  EXPECT_EQ(call(ctx, "MEMGetAllocatableSizeForExpHeapEx", {heap, static_cast<u32>(-0x1000)}),
            kEnd - (kHeap + 0x1000));
  EXPECT_EQ(call(ctx, "MEMGetAllocatableSizeForExpHeapEx", {0x12345678, 4}), 0u);
  EXPECT_EQ(call(ctx, "MEMGetTotalFreeSizeForExpHeap", {0x12345678}), 0u);
}

TEST_F(Heap, BadFreesAreReportedAndChangeNothing) {
  const u32 heap = fresh_exp_heap();
  const u32 a = alloc(heap, 0x20, 4);
  const u32 before = total_free(heap);
  testing::internal::CaptureStderr();
  // Freeing address 0 is a silent no-op, so this capture must come back empty.
  free(heap, 0);
  free(0x12345678, a);  // unknown heap: silent
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  testing::internal::CaptureStderr();
  free(heap, a + 4);  // inside the block, not its start
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("W MEMFreeToExpHeap: 20000084 was not allocated from this heap"));
  EXPECT_EQ(total_free(heap), before);

  free(heap, a);
  testing::internal::CaptureStderr();
  // The block is already part of the free range. Counting it a second time would give kAll + 0x20.
  free(heap, a);  // double free
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("W MEMFreeToExpHeap: 20000080 was not allocated from this heap"));
  EXPECT_EQ(total_free(heap), kAll);
}

TEST_F(Heap, ZeroFillFlagClearsEveryBlock) {
  // The pattern goes in before creation, so cleared bytes differ from untouched ones. The block
  // lies at the top, which makes the byte below it free heap space that must keep 0xAA.
  std::memset(mem::host_ptr(kHeap), 0xAA, kHeapSize);
  const u32 heap = fresh_exp_heap(1);
  const u32 a = alloc(heap, 0x40, -4);
  for (u32 i = 0; i < 0x40; ++i) ASSERT_EQ(*mem::host_ptr(a + i), 0) << i;
  EXPECT_EQ(*mem::host_ptr(a - 1), 0xAA);  // outside the block nothing changes
}

TEST_F(Heap, CreationChecksSizeAlignsTheStartAndWritesTheTag) {
  // An exp heap needs 16 bytes beyond its 128-byte header, while a frame heap further down accepts
  // a bare 128.
  EXPECT_EQ(call(ctx, "MEMCreateExpHeapEx", {kHeap, 143, 0}), 0u);
  EXPECT_EQ(call(ctx, "MEMCreateExpHeapEx", {kHeap, 144, 0}), kHeap);
  EXPECT_EQ(total_free(kHeap), 16u);
  // The start is rounded up to 4 and the handle is the rounded address, not the one passed in.
  EXPECT_EQ(call(ctx, "MEMCreateExpHeapEx", {0x20001001, 0x1000, 0}), 0x20001004u);
  EXPECT_EQ(std::memcmp(mem::host_ptr(0x20001004), "EXPH", 4), 0);
  EXPECT_EQ(be32(0x20001004 + 4), 0u);
  EXPECT_EQ(call(ctx, "MEMCreateFrmHeapEx", {0x20002000, 127, 0}), 0u);
  EXPECT_EQ(call(ctx, "MEMCreateFrmHeapEx", {0x20002000, 128, 0}), 0x20002000u);
  EXPECT_EQ(std::memcmp(mem::host_ptr(0x20002000), "FRMH", 4), 0);
}

// Zero-filling a header outside committed memory would fault in the host.
TEST_F(Heap, CreationOutsideGuestMemoryFails) {
  testing::internal::CaptureStderr();
  // The three ranges start in uncommitted memory, run 0x1000 past 0x50000000, and wrap past 32
  // bits. In the last, 0xFFFFFF00 + 0x1000 becomes 0xF00, so checking the wrapped end alone would
  // miss it.
  EXPECT_EQ(call(ctx, "MEMCreateExpHeapEx", {0x60000000, 0x1000, 0}), 0u);
  EXPECT_EQ(call(ctx, "MEMCreateExpHeapEx", {0x4FFFF000, 0x2000, 0}), 0u);
  EXPECT_EQ(call(ctx, "MEMCreateFrmHeapEx", {0xFFFFFF00, 0x1000, 0}), 0u);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("lies outside guest memory"));
}

TEST_F(Heap, CreatingAgainForgetsEveryBlock) {
  const u32 heap = fresh_exp_heap();
  const u32 a = alloc(heap, 0x100, 4);
  fresh_exp_heap();
  EXPECT_EQ(total_free(heap), kAll);
  testing::internal::CaptureStderr();
  // The address lies inside the new heap, but its block went away with the old one.
  free(heap, a);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("was not allocated from this heap"));
}

TEST_F(Heap, DestroyReturnsTheHandleAndForgetsTheHeap) {
  const u32 heap = fresh_exp_heap();
  EXPECT_EQ(call(ctx, "MEMDestroyExpHeap", {heap}), heap);
  // A destroyed handle counts as unknown and reports 0 free bytes. Its address can then carry a
  // heap of the other kind.
  EXPECT_EQ(total_free(heap), 0u);
  const u32 frame = call(ctx, "MEMCreateFrmHeapEx", {kHeap, 0x200, 0});
  EXPECT_EQ(call(ctx, "MEMDestroyFrmHeap", {frame}), frame);
  EXPECT_EQ(call(ctx, "MEMAllocFromFrmHeapEx", {frame, 4, 4}), 0u);
}

TEST_F(Heap, FrameHeapAllocatesFromBothEndsUntilTheyMeet) {
  const u32 empty = call(ctx, "MEMCreateFrmHeapEx", {0x20003000, 128, 0});
  EXPECT_EQ(call(ctx, "MEMGetAllocatableSizeForFrmHeapEx", {empty, 4}), 0u);
  EXPECT_EQ(call(ctx, "MEMAllocFromFrmHeapEx", {empty, 0, 4}), 0u);

  const u32 heap = call(ctx, "MEMCreateFrmHeapEx", {kHeap, 128 + 0x100, 0});
  const u32 data = kHeap + 128, end = data + 0x100;
  EXPECT_EQ(call(ctx, "MEMAllocFromFrmHeapEx", {heap, 0x3D, 4}), data);  // 0x40 bytes
  EXPECT_EQ(call(ctx, "MEMAllocFromFrmHeapEx", {heap, 0x10, static_cast<u32>(-32)}), end - 0x20);
  // The bottom mark is at data + 0x40 and the top mark at end - 0x20, leaving 0xA0 bytes.
  // Alignment 0x80 moves the start from 0x200000C0 to 0x20000100, which leaves 0x60.
  EXPECT_EQ(call(ctx, "MEMGetAllocatableSizeForFrmHeapEx", {heap, 4}), 0xA0u);
  EXPECT_EQ(call(ctx, "MEMGetAllocatableSizeForFrmHeapEx", {heap, 0x80}), 0x60u);
  EXPECT_EQ(call(ctx, "MEMAllocFromFrmHeapEx", {heap, 0xA4, 4}), 0u);  // would cross
  EXPECT_EQ(call(ctx, "MEMAllocFromFrmHeapEx", {heap, 0xA4, static_cast<u32>(-4)}), 0u);
  // This takes exactly the remaining gap, so the marks meet and even the zero-byte request below
  // fails.
  EXPECT_EQ(call(ctx, "MEMAllocFromFrmHeapEx", {heap, 0xA0, static_cast<u32>(-4)}), data + 0x40);
  EXPECT_EQ(call(ctx, "MEMAllocFromFrmHeapEx", {heap, 0, 4}), 0u);
  EXPECT_EQ(call(ctx, "MEMAllocFromFrmHeapEx", {heap, 4, 0}), 0u);
  EXPECT_EQ(call(ctx, "MEMAllocFromFrmHeapEx", {0x12345678, 4, 4}), 0u);
  EXPECT_EQ(call(ctx, "MEMAllocFromFrmHeapEx", {heap, 0xFFFFFFFF, 4}), 0u);
}

TEST_F(Heap, StartUpFillsTheBaseHeapTable) {
  // The arguments are the start and end of the default heap, which is base heap 1.
  hle::init_heaps(0x10800000, 0x50000000);
  EXPECT_EQ(call(ctx, "MEMGetBaseHeapHandle", {0}), 0xF4000000u);
  EXPECT_EQ(call(ctx, "MEMGetBaseHeapHandle", {1}), 0x10800000u);
  EXPECT_EQ(call(ctx, "MEMGetBaseHeapHandle", {8}), 0xE0000000u);
  for (u32 arena : {2u, 3u, 4u, 5u, 6u, 7u, 9u, 0xFFFFFFFFu}) EXPECT_EQ(call(ctx, "MEMGetBaseHeapHandle", {arena}), 0u) << arena;
  EXPECT_EQ(hle::default_heap_handle(), 0x10800000u);
  EXPECT_EQ(call(ctx, "MEMGetTotalFreeSizeForExpHeap", {0x10800000}), 0x50000000u - 0x10800080u);
  EXPECT_EQ(call(ctx, "MEMGetAllocatableSizeForFrmHeapEx", {0xE0000000, 4}), 0x2800000u - 128);
  // The first usable address, 0x10800080, rounds up to 0x10801000 for this alignment.
  const u32 block = hle::default_heap_alloc(0x100, 0x1000);
  EXPECT_EQ(block, 0x10801000u);
  hle::exp_heap_free(hle::default_heap_handle(), block);
  EXPECT_EQ(call(ctx, "MEMGetTotalFreeSizeForExpHeap", {0x10800000}), 0x50000000u - 0x10800080u);
}

TEST_F(Heap, DefaultHeapPointersAreCallableThunks) {
  hle::init_heaps(0x10800000, 0x50000000);
  hle::register_coreinit();
  const u32 imports = 0x20004000;
  for (const char* name : {"MEMAllocFromDefaultHeap", "MEMAllocFromDefaultHeapEx", "MEMFreeToDefaultHeap"}) {
    hle::DataInitializer init = hle::find_data("coreinit", name);
    ASSERT_NE(init, nullptr) << name;
  }
  // These exports are data: the initializer writes the address of callable guest code into the
  // word it is given.
  hle::find_data("coreinit", "MEMAllocFromDefaultHeap")(imports);
  hle::find_data("coreinit", "MEMAllocFromDefaultHeapEx")(imports + 4);
  hle::find_data("coreinit", "MEMFreeToDefaultHeap")(imports + 8);
  // Follows the stored pointer as a guest call would, with arguments in r3 and r4. A failed EXPECT
  // does not leave the lambda, so the null test on h is still needed.
  auto invoke = [&](u32 pointer, u32 r3, u32 r4) {
    const u32 thunk = be32(pointer);
    EXPECT_GE(thunk, dispatch::kThunkAreaBegin);
    EXPECT_LT(thunk, dispatch::kThunkAreaEnd);
    Hook h = dispatch::lookup(thunk);
    EXPECT_NE(h, nullptr);
    ctx.gpr[3] = r3;
    ctx.gpr[4] = r4;
    if (h) h(&ctx, mem::guest_base);
    return ctx.gpr[3];
  };
  const u32 before = call(ctx, "MEMGetTotalFreeSizeForExpHeap", {0x10800000});
  const u32 a = invoke(imports, 4, 0);
  EXPECT_NE(a, 0u);
  EXPECT_EQ(a % 64, 0u);
  const u32 b = invoke(imports + 4, 4, static_cast<u32>(-0x100));
  // Four bytes below the heap end is 0x4FFFFFFC, rounded down to 0x4FFFFF00.
  EXPECT_EQ(b, (0x50000000u - 4) & ~0xFFu);
  invoke(imports + 8, a, 0);
  invoke(imports + 8, b, 0);
  EXPECT_EQ(call(ctx, "MEMGetTotalFreeSizeForExpHeap", {0x10800000}), before);
}

TEST_F(Heap, BlockCopiesAndFills) {
  const u32 buf = 0x20005000;
  for (u32 i = 0; i < 16; ++i) *mem::host_ptr(buf + i) = static_cast<u8>(i);
  ctx.gpr[6] = 0x77;  // OSBlockMove's fourth argument is ignored
  // The ranges overlap with the destination higher. A plain forward byte copy would repeat 0 and
  // 1, whereas a move puts 7 at buf + 9.
  EXPECT_EQ(call(ctx, "OSBlockMove", {buf + 2, buf, 8}), buf + 2);
  EXPECT_EQ(*mem::host_ptr(buf + 2), 0);
  EXPECT_EQ(*mem::host_ptr(buf + 9), 7);
  EXPECT_EQ(call(ctx, "memcpy", {buf, buf + 2, 8}), buf);  // overlap behaves as a move
  EXPECT_EQ(*mem::host_ptr(buf + 7), 7);
  EXPECT_EQ(call(ctx, "memmove", {buf + 1, buf, 3}), buf + 1);
  EXPECT_EQ(*mem::host_ptr(buf + 3), 2);
  // Only the low byte of the fill value counts, so 0x1AB writes AB.
  EXPECT_EQ(call(ctx, "memset", {buf, 0x1AB, 4}), buf);
  EXPECT_EQ(be32(buf), 0xABABABABu);
  EXPECT_EQ(call(ctx, "OSBlockSet", {buf, 0x3C, 2}), buf);
  EXPECT_EQ(be32(buf), 0x3C3CABABu);
}

// A size from the game that runs past committed memory would reach host memory.
TEST_F(Heap, BlockCopiesLeavingGuestMemoryCopyNothing) {
  testing::internal::CaptureStderr();
  // A refused copy or fill still returns its destination.
  EXPECT_EQ(call(ctx, "memcpy", {0x4FFFFFF0, 0x20005000, 0x100}), 0x4FFFFFF0u);
  EXPECT_EQ(call(ctx, "OSBlockMove", {0x20005000, 0xFFFFFF00, 0xFFFFFFFF, 0}), 0x20005000u);
  EXPECT_EQ(call(ctx, "memset", {0xFFFFF000, 0, 0x2000}), 0xFFFFF000u);
  call(ctx, "DCZeroRange", {0xFFFFFFF0, 0x40});
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("lies outside guest memory"));
  EXPECT_EQ(call(ctx, "memcpy", {0x20005000, 0x20005000, 0}), 0x20005000u);  // zero bytes: fine anywhere
}

TEST_F(Heap, CacheCalls) {
  const u32 line = 0x20006000;
  std::memset(mem::host_ptr(line), 0xFF, 0x80);
  call(ctx, "DCFlushRange", {line, 0x80});
  EXPECT_EQ(*mem::host_ptr(line), 0xFF);
  // Bytes 31 and 32 fall in neighbouring 32-byte cache lines, and whole lines are cleared, so a
  // range of 2 zeroes 64 bytes.
  call(ctx, "DCZeroRange", {line + 31, 2});
  for (u32 i = 0; i < 64; ++i) ASSERT_EQ(*mem::host_ptr(line + i), 0) << i;
  EXPECT_EQ(*mem::host_ptr(line + 64), 0xFF);
  EXPECT_EQ(call(ctx, "OSIsAddressRangeDCValid", {0x10000000, 0x100}), 1u);
  EXPECT_EQ(call(ctx, "OSIsAddressRangeDCValid", {0x4FFFFFF0, 0x20}), 0u);
  ctx.gpr[3] = 0x1234;
  call(ctx, "OSMemoryBarrier");
  EXPECT_EQ(ctx.gpr[3], 0x1234u);
}
}  // namespace
