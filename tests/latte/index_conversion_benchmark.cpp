// Big-endian index conversion with its maximum, 64 Ki indices, beside its anchor: a plain
// AVX2 byte-swap loop over the same bytes compiled at -O3 (the target is at least 0.8x).
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cstring>
#include <random>
#include <vector>

#include "latte/index_conversion.h"

namespace {
constexpr u32 kCount = 65536;

struct Data {
  std::vector<u8> src;
  // Sized for 32-bit output, 262144 bytes; the 16-bit runs fill just the first half of it through
  // a cast.
  alignas(32) static inline u32 dst[kCount];
  // One spare byte lets the loops read from src.data() + 1, an odd address, and still end inside
  // the vector: the 32-bit runs use bytes 1 to 262144 of 262145.
  Data() : src(4 * kCount + 1) {
    // The fixed seed gives each run the same bytes, so timings stay comparable.
    std::mt19937 rng(3);
    for (auto& b : src) b = static_cast<u8>(rng());
  }
};
Data& data() {
  static Data d;
  return d;
}

__attribute__((target("avx2"), optimize("O3"))) void swap_loop16(const u8* src, u16* dst, u32 n) {
  for (u32 i = 0; i < n; ++i) {
    // The source is misaligned, so the value is loaded with memcpy; a direct u16 read there would
    // be undefined.
    u16 v;
    std::memcpy(&v, src + 2 * i, 2);
    dst[i] = __builtin_bswap16(v);
  }
}
__attribute__((target("avx2"), optimize("O3"))) void swap_loop32(const u8* src, u32* dst, u32 n) {
  for (u32 i = 0; i < n; ++i) {
    u32 v;
    std::memcpy(&v, src + 4 * i, 4);
    dst[i] = __builtin_bswap32(v);
  }
}

void BM_Anchor_ByteSwap16(benchmark::State& state) {
  Data& d = data();
  for (auto _ : state) {
    swap_loop16(d.src.data() + 1, reinterpret_cast<u16*>(Data::dst), kCount);
    // Makes the stores to dst count as observed, so the loop can't be dropped.
    benchmark::ClobberMemory();
  }
  // Two bytes per index: 131072 bytes an iteration.
  state.SetBytesProcessed(state.iterations() * 2 * kCount);
}
BENCHMARK(BM_Anchor_ByteSwap16);

void BM_Convert16(benchmark::State& state) {
  Data& d = data();
  // The kernel choice is global to the converter, so it is set before the timed loop and put back
  // to Auto after it; otherwise it would outlast this benchmark.
  LatteIndexConv_SetKernel(static_cast<LatteIndexKernel>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(LatteIndexConv_SwapU16(d.src.data() + 1, reinterpret_cast<u16*>(Data::dst), kCount));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 2 * kCount);
  LatteIndexConv_SetKernel(LatteIndexKernel::Auto);
}
BENCHMARK(BM_Convert16)->Arg(static_cast<int>(LatteIndexKernel::Auto))->Arg(static_cast<int>(LatteIndexKernel::Sse))->Arg(static_cast<int>(LatteIndexKernel::Scalar));

void BM_Anchor_ByteSwap32(benchmark::State& state) {
  Data& d = data();
  for (auto _ : state) {
    swap_loop32(d.src.data() + 1, Data::dst, kCount);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 4 * kCount);
}
BENCHMARK(BM_Anchor_ByteSwap32);

void BM_Convert32(benchmark::State& state) {
  Data& d = data();
  LatteIndexConv_SetKernel(static_cast<LatteIndexKernel>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(LatteIndexConv_SwapU32(d.src.data() + 1, Data::dst, kCount));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 4 * kCount);
  LatteIndexConv_SetKernel(LatteIndexKernel::Auto);
}
BENCHMARK(BM_Convert32)->Arg(static_cast<int>(LatteIndexKernel::Auto))->Arg(static_cast<int>(LatteIndexKernel::Scalar));
}  // namespace

BENCHMARK_MAIN();
