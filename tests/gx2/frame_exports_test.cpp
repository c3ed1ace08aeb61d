// The swap, scan-buffer, query and GX2R exports through their handlers: the packets they
// write, what they do to guest records, and the allocator calls they make.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/cos_module.h"
#include "bridge/services.h"
#include "core/guest_memory.h"
#include "core/hle_registry.h"
#include "gx2/command_buffer.h"
#include "gx2/gx2r.h"
#include "gx2/init.h"
#include "gx2/module.h"
#include "gx2/scan_buffers.h"
#include "gx2/tcl.h"
#include "latte/command_processor.h"
#include "latte/gpu_registers.h"
#include "latte/recording_renderer.h"
#include "export_calls.h"
#include "pm4_builder.h"

namespace {
namespace mem = ks::mem;
using namespace gx2_calls;

// Filled by the flush hook. It keeps growing across the suite, so a test that compares it clears
// it first.
std::vector<std::pair<u32, u32>> g_flushed;
void record_flush(u32 a, u32 s) { g_flushed.emplace_back(a, s); }

// The modules and the command processor thread start once for the whole suite, so counters and
// settings survive from test to test. Tests therefore compare against a value read beforehand, or
// set what they need themselves.
class FrameExports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Both variables are set before the modules start; the swap log test depends on the second.
    setenv("KS_NO_MSGBOX", "1", 1);
    setenv("KS_SWAPLOG", "1", 1);
    start_exports_with_gpu();
    GX2::GpuHooks().notify_flushed_range = record_flush;
  }
  static void TearDownTestSuite() { stop_exports_with_gpu(); }
};

TEST_F(FrameExports, ScanBufferSizes) {
  const u32 out = alloc(8, 4);
  // The export writes the size to its first output address and a second value, expected to be 0
  // here, to the next word.
  auto tv = [&](u32 mode, u32 buffering) {
    gx2("GX2CalcTVSize", {mode, 0x1A, buffering, out, out + 4});
    EXPECT_EQ(word(out + 4), 0u);
    return word(out);
  };
  // 1280 x 720 pixels x 4 bytes x 2 buffers = 7372800; mode 4 below needs exactly twice that.
  EXPECT_EQ(tv(3, 2), 7372800u);
  EXPECT_EQ(tv(4, 2), 14745600u);
  EXPECT_EQ(tv(1, 2), tv(1, 9)) << "modes 0 to 2 always take 4 buffers";
  gx2("GX2CalcDRCSize", {0, 0x1A, 1, out, out + 4});
  EXPECT_LT(word(out), 4096u) << "mode 0 describes a 0 x 0 surface";
  gx2("GX2CalcDRCSize", {1, 0x1A, 1, out, out + 4});
  // A lower bound only, as padding of the pitch or height may make the surface larger.
  EXPECT_GE(word(out), 854u * 480 * 4);
}

TEST_F(FrameExports, CopyAndSwapPackets) {
  const u32 cb = alloc(160, 4);
  std::memset(mem::host_ptr(cb), 0, 160);
  // Only the fields the packet is built from are filled: size, format, image address, tile mode
  // and swizzle, pitch. They come back in hexadecimal, so 64 x 32 with pitch 64 reads 40 20 40.
  put(cb + 4, {64, 32});
  put(cb + 20, {0x1A});
  put(cb + 36, {0x30000000});
  put(cb + 48, {4, 0x700});
  put(cb + 60, {64});
  put(cb + 120, {0});
  EXPECT_EQ(emitted("GX2CopyColorBufferToScanBuffer", {cb, 1}),
            (Lines{"OP_F3 30000000 40 20 40 4 700 0 1A 1"}));
  // Read before the swap because earlier tests may already have advanced the shared counter.
  const u32 swaps = word(GX2::SwapStateAddress());
  const Lines swap = emitted("GX2SwapScanBuffers");
  ASSERT_GE(swap.size(), 2u);
  EXPECT_EQ(swap[0], "HLE_REQUEST_SWAP 0");
  EXPECT_EQ(swap[1], "HLE_PRESENT 0");
  EXPECT_EQ(word(GX2::SwapStateAddress()), swaps + 1);
  // The status is two 32-bit words followed by two 64-bit times at offsets 8 and 16, hence the
  // alignment of 8.
  const u32 status = alloc(24, 8);
  gx2("GX2GetSwapStatus", {status, status + 4, status + 8, status + 16});
  EXPECT_EQ(word(status), swaps + 1);
  EXPECT_EQ(mem::load_be<u64>(mem::host_ptr(status + 8)), GX2::LastSwapTime.load());
  EXPECT_EQ(mem::load_be<u64>(mem::host_ptr(status + 16)), GX2::LastSwapTime.load());
}

TEST_F(FrameExports, CopyOfAColourBufferOutsideGuestMemoryEmitsNothing) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(emitted("GX2CopyColorBufferToScanBuffer", {0, 1}), Lines{});
  EXPECT_EQ(emitted("GX2CopyColorBufferToScanBuffer", {0x7FFFFFF0, 1}), Lines{});
  const std::string out = testing::internal::GetCapturedStderr();
  const std::string line = "GX2CopyColorBufferToScanBuffer: colour buffer";
  const size_t first = out.find(line);
  ASSERT_NE(first, std::string::npos) << out;
  // Two calls were rejected, so searching again from just past the first match shows that the
  // second stayed silent.
  EXPECT_EQ(out.find(line, first + 1), std::string::npos) << "logged once";
}

TEST_F(FrameExports, SwapLogEverySixtiethSwap) {
  const u32 before = GX2::SwapCallCount();
  testing::internal::CaptureStderr();
  // Ends on a multiple of 60 after passing exactly two of them, wherever the shared counter stood.
  // From 7 it makes 113 swaps, reaching 60 and then 120; from 60 it makes 120, reaching 120 and
  // then 180.
  for (u32 i = 0; i < 120 - before % 60; ++i) gx2("GX2SwapScanBuffers");
  const std::string log = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (size_t at = log.find("swap: cpu "); at != std::string::npos; at = log.find("swap: cpu ", at + 1)) ++lines;
  EXPECT_EQ(lines, 2u) << log;
  EXPECT_NE(log.find("releases swap/query/tspoll/tswait/timeout/ring/flip"), std::string::npos);
}

TEST_F(FrameExports, SwapIntervalSeamAndRange) {
  gx2("GX2SetSwapInterval", {2});
  EXPECT_EQ(gx2("GX2GetSwapInterval"), 2u);
  gx2("GX2SetSwapInterval", {20});
  // 20 is out of range and is ignored, leaving the earlier 2 in force.
  EXPECT_EQ(gx2("GX2GetSwapInterval"), 2u);
  // Later tests share this state, so the interval does not stay at 2.
  gx2("GX2SetSwapInterval", {1});
}

TEST_F(FrameExports, QueryPackets) {
  const u32 q = alloc(64, 64);
  // The fill shows whether a query touches its memory: types 1 and 3 emit no packet, and after the
  // type 1 begin the first byte is still 0x5A.
  std::memset(mem::host_ptr(q), 0x5A, 64);
  EXPECT_TRUE(emitted("GX2QueryBegin", {1, q}).empty());
  EXPECT_EQ(mem::host_ptr(q)[0], 0x5A);
  EXPECT_TRUE(emitted("GX2QueryEnd", {3, q}).empty());
  EXPECT_EQ(emitted("GX2QueryBegin", {0, q}), (Lines{fmt::format("OP_FA {:X}", q)}));
  // A type 0 query marks its record with these four bytes at offset 36, and reading its result
  // before it finishes returns 0.
  EXPECT_EQ(std::memcmp(mem::host_ptr(q + 36), "OCPU", 4), 0);
  const u32 result = alloc(8, 8);
  EXPECT_EQ(gx2("GX2QueryGetOcclusionResult", {q, result}), 0u) << "a CPU query is pending";
  const Lines gpu = emitted("GX2QueryBegin", {2, q});
  ASSERT_EQ(gpu.size(), 9u);
  EXPECT_EQ(gpu[4].substr(0, 9), "MEM_WRITE");
  EXPECT_EQ(emitted("GX2QueryEnd", {2, q}), (Lines{fmt::format("OP_FB {:X}", q)}));
  EXPECT_EQ(emitted("GX2QueryBeginConditionalRender", {2, q, 1, 1}),
            (Lines{fmt::format("SET_PREDICATION {:X} 80082000", q)}));
  EXPECT_EQ(emitted("GX2QueryEndConditionalRender"), (Lines{"SET_PREDICATION 0 0"}));
}

TEST_F(FrameExports, BufferAllocationRules) {
  const u32 b = alloc(16, 4);
  // Element size times count, rounded up to 64: 20 x 3 = 60 gives 64, 4 x 16 = 64 stays, and 4 x
  // 17 = 68 gives 128.
  const std::pair<std::pair<u32, u32>, u32> sizes[] = {{{20, 3}, 64}, {{4, 16}, 64}, {{4, 17}, 128}};
  for (auto [es, want] : sizes) {
    put(b, {0, es.first, es.second, 0});
    EXPECT_EQ(gx2("GX2RGetBufferAllocationSize", {b}), want);
  }
  const std::pair<u32, u32> aligns[] = {{0x10, 64}, {0x40, 256}, {0x210, 64}, {0x2, 256}};
  for (auto [flags, want] : aligns) EXPECT_EQ(gx2("GX2RGetBufferAlignment", {flags}), want);
}

TEST_F(FrameExports, AttributeOffsetBeyondTheBufferBindsNothing) {
  const u32 b = alloc(16, 4);
  // The buffer holds 4 x 4 = 16 bytes, so offset 0x20 lies past its end.
  put(b, {0, 4, 4, 0x30300000});
  testing::internal::CaptureStderr();
  const Lines lines = emitted("GX2RSetAttributeBuffer", {b, 2, 16, 0x20});
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("GX2RSetAttributeBuffer(): Offset exceeds buffer size"), std::string::npos);
  ASSERT_EQ(lines.size(), 1u);
  // The packet is still written, with the address moved to base plus offset. Its size word is
  // FFFFFFFF, which is what a size of 0 less one gives, not the negative difference of 16 and 32.
  EXPECT_EQ(lines[0], "SET_RESOURCE 8CE 30300020 FFFFFFFF 8000 0 0 0 C0000000");
}

TEST_F(FrameExports, DrawIndexedFromABuffer) {
  const u32 b = alloc(16, 4);
  put(b, {0, 2, 100, 0x30400000});
  const Lines lines = emitted("GX2RDrawIndexed", {4, b, 0, 30, 10, 0, 1});
  ASSERT_FALSE(lines.empty());
  // Starting at index 10 with 2-byte indices moves the address by 20 bytes, 0x14, and the 30
  // indices show as 1E. Only the last packet is compared because others may come before the draw.
  EXPECT_EQ(lines.back(), "DRAW_INDEX_2 FFFFFFFF 30400014 0 1E 0");
}

TEST_F(FrameExports, InvalidateCpuModeOnlyNotifies) {
  g_flushed.clear();
  EXPECT_TRUE(emitted("GX2Invalidate", {0x40, 0x30000000, 0x100}).empty());
  // The hook has run by the time the export returns, so the list can be read at once.
  EXPECT_EQ(g_flushed, (std::vector<std::pair<u32, u32>>{{0x30000000, 0x100}}));
}

}  // namespace
