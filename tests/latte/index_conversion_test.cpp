// Index conversion: every kernel against a scalar reference, the expanded primitive modes,
// the restart index, the cache and its invalidations.
#include "latte/index_conversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/guest_memory.h"
#include "latte/gpu_registers.h"
#include "recording_renderer.h"

namespace {
namespace mem = ks::mem;
constexpr u32 kData = 0x20200000;

// What one decode returned. The indices are a widened copy, so they stay valid after the cache
// releases the allocation; allocation.mem is then good for comparing addresses only.
struct Result {
  u32 max;
  RenderIndexType type;
  u32 count;
  std::vector<u32> indices;
  IndexAllocation allocation;
};

class IndexConversion : public ::testing::Test {
 protected:
  // Registers, cache and kernel choice are global and outlive a test, so each test starts by
  // resetting them. This also undoes the restart index that some tests write.
  void SetUp() override {
    mem::reserve_guest_memory();
    LatteGpuRegisters_Clear();
    LatteGpuRegisters_SetInitialValues();
    g_renderer = &renderer;
    LatteIndexConv_InvalidateAll();
    LatteIndexConv_SetKernel(LatteIndexKernel::Auto);
  }
  void TearDown() override {
    // Emptying the cache releases its allocations through g_renderer, so it has to come before the
    // counters are checked and before the pointer is cleared. After it, a live allocation is a
    // leak and a bad release is a pointer freed twice or not handed out by this renderer.
    LatteIndexConv_InvalidateAll();
    EXPECT_EQ(renderer.live_index_allocations, 0u);
    EXPECT_EQ(renderer.bad_index_releases, 0u);
    LatteIndexConv_SetKernel(LatteIndexKernel::Auto);
    g_renderer = nullptr;
  }
  // Converts from guest memory and widens the result to u32, so 16-bit and 32-bit output compare
  // against the same kind of list. With type NONE there is no index memory to read and the list
  // stays empty.
  Result decode(u32 address, LatteIndexType type, u32 count, LattePrimitiveMode mode) {
    Result r{};
    LatteIndexConv_Decode(mem::host_ptr(address), type, count, mode, r.max, r.type, r.count, r.allocation);
    if (r.type != RenderIndexType::NONE)
      for (u32 i = 0; i < r.count; ++i)
        r.indices.push_back(r.type == RenderIndexType::U16 ? static_cast<u16*>(r.allocation.mem)[i]
                                                           : static_cast<u32*>(r.allocation.mem)[i]);
    return r;
  }
  void store16(u32 address, const std::vector<u16>& v) {
    for (size_t i = 0; i < v.size(); ++i) mem::store_be<u16>(mem::host_ptr(address + 2 * static_cast<u32>(i)), v[i]);
  }
  void store32(u32 address, const std::vector<u32>& v) {
    for (size_t i = 0; i < v.size(); ++i) mem::store_be<u32>(mem::host_ptr(address + 4 * static_cast<u32>(i)), v[i]);
  }
  ks::test::RecordingRenderer renderer;
};

constexpr auto kTriangles = static_cast<LattePrimitiveMode>(4);

TEST_F(IndexConversion, EveryKernelMatchesTheScalarReference) {
  std::mt19937 rng(7);
  const LatteIndexKernel kernels[] = {LatteIndexKernel::Scalar, LatteIndexKernel::Sse, LatteIndexKernel::Avx2};
  // Mostly odd counts around powers of two, so that vector loops leave a remainder: 33 u16 indices
  // are two full 32-byte vectors and one index over. Zero checks the empty input.
  for (u32 n : {0u, 1u, 7u, 17u, 31u, 33u, 63u, 65u, 129u, 1001u}) {
    // One element more than is converted. It holds random data and is left out of the reference,
    // so a kernel that reads too far can return a maximum that is too high.
    std::vector<u16> v16(n + 1);
    std::vector<u32> v32(n + 1);
    for (auto& x : v16) x = static_cast<u16>(rng());
    for (auto& x : v32) x = rng();
    std::vector<u8> src16(2 * (n + 1) + 1), src32(4 * (n + 1) + 1);
    // Unaligned sources, as guest index buffers may be.
    for (u32 i = 0; i <= n; ++i) mem::store_be<u16>(src16.data() + 1 + 2 * i, v16[i]);
    for (u32 i = 0; i <= n; ++i) mem::store_be<u32>(src32.data() + 1 + 4 * i, v32[i]);
    u32 ref16 = 0, ref32 = 0;
    // The reference maximum covers the first n values and is 0 when n is 0.
    for (u32 i = 0; i < n; ++i) ref16 = std::max<u32>(ref16, v16[i]), ref32 = std::max(ref32, v32[i]);
    for (LatteIndexKernel k : kernels) {
      // A kernel the machine can't run is skipped rather than failed.
      if (!LatteIndexConv_KernelAvailable(k)) continue;
      LatteIndexConv_SetKernel(k);
      // Room for the largest count, 1001, plus the marker behind it.
      alignas(32) static u16 out16[1040];
      alignas(32) static u32 out32[1040];
      // Marks the element just behind the output; a kernel that stores a whole vector for the
      // remainder would overwrite it.
      out16[n] = 0xEEEE;
      EXPECT_EQ(LatteIndexConv_SwapU16(src16.data() + 1, out16, n), ref16) << n;
      EXPECT_EQ(LatteIndexConv_SwapU32(src32.data() + 1, out32, n), ref32) << n;
      for (u32 i = 0; i < n; ++i) {
        ASSERT_EQ(out16[i], v16[i]) << n << " " << i;
        ASSERT_EQ(out32[i], v32[i]) << n << " " << i;
      }
      EXPECT_EQ(out16[n], 0xEEEE) << "wrote past the end";
    }
  }
}

TEST_F(IndexConversion, ExpandedModesAndGeneratedIndices) {
  using M = LattePrimitiveMode;
  using T = LatteIndexType;
  // A quad a b c d becomes the triangles a b c and a c d; a strip's quad becomes a b c and c b d;
  // a line loop repeats its first index at the end. Incomplete quads are dropped. With six
  // generated indices the maximum is still 5, from the count, while six stored ones give 4,
  // because the dropped 9s are not looked at.
  struct Case {
    const char* what;
    M mode;
    T type;
    u32 count;
    std::vector<u32> source;  // stored in the type's width and order
    RenderIndexType render;
    std::vector<u32> indices;
    u32 max;
  } cases[] = {
      {"quads auto 8", M::QUADS, T::AUTO, 8, {}, RenderIndexType::U16, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}, 7},
      {"quads auto 6", M::QUADS, T::AUTO, 6, {}, RenderIndexType::U16, {0, 1, 2, 0, 2, 3}, 5},
      {"quad strip auto 6", M::QUAD_STRIP, T::AUTO, 6, {}, RenderIndexType::U16, {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5}, 5},
      {"line loop auto 3", M::LINE_LOOP, T::AUTO, 3, {}, RenderIndexType::U16, {0, 1, 2, 0}, 2},
      {"line loop u32", M::LINE_LOOP, T::U32_BE, 3, {5, 9, 7}, RenderIndexType::U32, {5, 9, 7, 5}, 9},
      {"quads u16 drops the last quad", M::QUADS, T::U16_BE, 6, {1, 2, 3, 4, 9, 9}, RenderIndexType::U16,
       {1, 2, 3, 1, 3, 4}, 4},
      {"quad strip u16", M::QUAD_STRIP, T::U16_BE, 4, {4, 5, 6, 7}, RenderIndexType::U16, {4, 5, 6, 6, 5, 7}, 7},
      {"quads little-endian", M::QUADS, T::U16_LE, 4, {1, 2, 3, 4}, RenderIndexType::U16, {1, 2, 3, 1, 3, 4}, 4},
      {"line loop little-endian", M::LINE_LOOP, T::U32_LE, 2, {8, 3}, RenderIndexType::U32, {8, 3, 8}, 8},
      {"triangles u16", kTriangles, T::U16_BE, 3, {1, 2, 3}, RenderIndexType::U16, {1, 2, 3}, 3},
      {"triangles little-endian", kTriangles, T::U32_LE, 2, {0x10000, 4}, RenderIndexType::U32, {0x10000, 4}, 0x10000},
  };
  // Each case gets its own 0x100 bytes, so no case can be answered from the cached conversion of
  // an earlier one.
  u32 address = kData;
  for (const Case& c : cases) {
    for (size_t i = 0; i < c.source.size(); ++i) {
      const u32 v = c.source[i];
      u8* p = mem::host_ptr(address);
      switch (c.type) {
        case T::U16_BE: mem::store_be<u16>(p + 2 * i, static_cast<u16>(v)); break;
        case T::U32_BE: mem::store_be<u32>(p + 4 * i, v); break;
        // Copies the low bytes of v in host order, which is little-endian on the x86 machines
        // these kernels are for.
        case T::U16_LE: std::memcpy(p + 2 * i, &v, 2); break;
        default: std::memcpy(p + 4 * i, &v, 4); break;
      }
    }
    const Result r = decode(address, c.type, c.count, c.mode);
    EXPECT_EQ(r.type, c.render) << c.what;
    EXPECT_EQ(r.indices, c.indices) << c.what;
    EXPECT_EQ(r.count, c.indices.size()) << c.what;
    EXPECT_EQ(r.max, c.max) << c.what;
    address += 0x100;
  }
  // No index data at all.
  const Result none = decode(kData, T::AUTO, 300, kTriangles);
  // Plain triangles without an index buffer need no conversion: the draw keeps its count of 300,
  // and the maximum is the last vertex, 299.
  EXPECT_EQ(none.type, RenderIndexType::NONE);
  EXPECT_EQ(none.count, 300u);
  EXPECT_EQ(none.max, 299u);
  EXPECT_EQ(none.allocation.mem, nullptr);
  // Three vertices don't complete a quad, which takes four, so nothing is generated.
  EXPECT_EQ(decode(kData, T::AUTO, 3, M::QUAD_STRIP).type, RenderIndexType::NONE);
  EXPECT_EQ(decode(kData, static_cast<T>(7), 3, kTriangles).count, 3u);
  // The highest index, 69999, doesn't fit 16 bits, so the output widens to u32. The closing 0
  // comes after it as entry 70001.
  const Result big = decode(kData, T::AUTO, 70000, M::LINE_LOOP);
  EXPECT_EQ(big.type, RenderIndexType::U32);
  EXPECT_EQ(big.indices.back(), 0u);
  EXPECT_EQ(big.indices[69999], 69999u);
}

TEST_F(IndexConversion, TheRestartIndexIsNotTheMaximum) {
  // The decode takes the restart index from this register and leaves it out of the maximum; the
  // result here is 9 and not 0xFFFF.
  g_latte_registers.registers[0xA103] = 0xFFFF;
  store16(kData, {0xFFFF, 4, 0xFFFF, 9, 2});
  EXPECT_EQ(decode(kData, LatteIndexType::U16_BE, 5, kTriangles).max, 9u);
  g_latte_registers.registers[0xA103] = 0xFFFFFFFF;
  // A buffer of nothing but restart indices yields 0.
  store32(kData + 0x100, {0xFFFFFFFF, 0xFFFFFFFF});
  EXPECT_EQ(decode(kData + 0x100, LatteIndexType::U32_BE, 2, kTriangles).max, 0u);
}

// One buffer drawn with two restart indices, no invalidation between, both orders: each draw
// gets the maximum of its own restart index.
TEST_F(IndexConversion, ACachedMaximumServesOnlyItsRestartIndex) {
  store16(kData, {0xFFFF, 4, 9});
  for (const bool restartFirst : {true, false}) {
    // Starts each order with an empty cache, so the first draw converts and the second meets the
    // entry it left.
    LatteIndexConv_InvalidateAll();
    // 0x1234 is not in the buffer, so under it 0xFFFF counts as an ordinary index and is the
    // maximum.
    for (const u32 restart : {restartFirst ? 0xFFFFu : 0x1234u, restartFirst ? 0x1234u : 0xFFFFu}) {
      g_latte_registers.registers[0xA103] = restart;
      EXPECT_EQ(decode(kData, LatteIndexType::U16_BE, 3, kTriangles).max, restart == 0xFFFF ? 9u : 0xFFFFu)
          << std::hex << restart << (restartFirst ? " second" : " first");
    }
  }
}

TEST_F(IndexConversion, CacheHitsAndInvalidations) {
  store16(kData, {1, 2, 3});
  const Result a = decode(kData, LatteIndexType::U16_BE, 3, kTriangles);
  // Guest memory changes without an invalidation, so the next decode is a hit and returns the same
  // allocation with the old values.
  store16(kData, {7, 8, 9});
  const Result b = decode(kData, LatteIndexType::U16_BE, 3, kTriangles);
  EXPECT_EQ(b.allocation.mem, a.allocation.mem);
  EXPECT_EQ(b.indices, (std::vector<u32>{1, 2, 3}));  // guest memory not read again
  // The two bytes cover only the first index; touching part of a buffer is enough to drop its
  // entry.
  LatteIndexConv_InvalidateRange(mem::host_ptr(kData), 2);
  EXPECT_EQ(decode(kData, LatteIndexType::U16_BE, 3, kTriangles).indices, (std::vector<u32>{7, 8, 9}));
  // Nine buffers in turn: the ninth replaces the least recently used and releases it.
  for (u32 i = 0; i < 9; ++i) decode(kData + 0x40 * i, LatteIndexType::U16_BE, 3, kTriangles);
  // The first of the nine draws hits the entry left by the decode before the loop, so the count
  // climbs from one to eight and stays there when the ninth comes in.
  EXPECT_EQ(renderer.live_index_allocations, 8u);
  LatteIndexConv_InvalidateAll();
  EXPECT_EQ(renderer.live_index_allocations, 0u);
}

TEST_F(IndexConversion, OnlyTheReadablePartIsRead) {
  // MEM2 ends at 0x50000000: a buffer that runs past it loses the indices beyond.
  const u32 end = 0x50000000;
  // Two indices fill the last four bytes before the end; the other 998 requested lie outside.
  store16(end - 4, {5, 6});
  testing::internal::CaptureStderr();
  const Result r = decode(end - 4, LatteIndexType::U16_BE, 1000, kTriangles);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.indices, (std::vector<u32>{5, 6}));
  EXPECT_NE(out.find("runs outside guest memory"), std::string::npos) << out;
}
}  // namespace
