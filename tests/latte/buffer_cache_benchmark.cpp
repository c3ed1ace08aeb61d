// The buffer cache's per-draw cost: a retrieve that hits a node already checked this frame,
// among 2,000 nodes, beside an abseil map lookup among 2,000 keys; and the once-per-frame
// page check of an unchanged 64 KiB range beside a memcpy of it.
#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/guest_memory.h"
#include "latte/buffer_cache.h"
#include "recording_renderer.h"

namespace {
constexpr u32 kNodes = 2000;
constexpr u32 kBase = 0x20000000;

void BM_RetrieveHit(benchmark::State& state) {
  ks::mem::reserve_guest_memory();
  ks::test::RecordingRenderer renderer;
  renderer.record_calls = false;
  g_renderer = &renderer;
  LatteGpuBuffers_UnloadAll();
  LatteGpuBuffers_Init(0x2000000);
  // Nodes of 2 KiB with gaps, each checked once in this frame.
  std::vector<u32> addresses;
  for (u32 i = 0; i < kNodes; ++i) {
    addresses.push_back(kBase + i * 0x1000 + 0x40);
    LatteGpuBuffers_Retrieve(kBase + i * 0x1000, 0x800);
  }
  std::mt19937 rng(1);
  std::shuffle(addresses.begin(), addresses.end(), rng);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(LatteGpuBuffers_Retrieve(addresses[i], 0x100));
    if (++i == addresses.size()) i = 0;
  }
  LatteGpuBuffers_UnloadAll();
  g_renderer = nullptr;
}
BENCHMARK(BM_RetrieveHit);

void BM_AbseilLookupAnchor(benchmark::State& state) {
  absl::flat_hash_map<u32, u32> map;
  std::vector<u32> keys;
  for (u32 i = 0; i < kNodes; ++i) {
    map[kBase + i * 0x1000] = i;
    keys.push_back(kBase + i * 0x1000);
  }
  std::mt19937 rng(1);
  std::shuffle(keys.begin(), keys.end(), rng);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(keys[i])->second);
    if (++i == keys.size()) i = 0;
  }
}
BENCHMARK(BM_AbseilLookupAnchor);

void BM_PageSyncUnchanged64K(benchmark::State& state) {
  ks::mem::reserve_guest_memory();
  ks::test::RecordingRenderer renderer;
  renderer.record_calls = false;
  g_renderer = &renderer;
  LatteGpuBuffers_UnloadAll();
  LatteGpuBuffers_Init(0x200000);
  for (u32 i = 0; i < 0x10000; ++i) ks::mem::host_ptr(kBase)[i] = static_cast<u8>(i * 31);
  LatteGpuBuffers_Retrieve(kBase, 0x10000);
  for (auto _ : state) {
    LatteGpuBuffers_AdvanceSyncEpoch();  // a new frame: the whole node is checked again
    benchmark::DoNotOptimize(LatteGpuBuffers_Retrieve(kBase, 0x10000));
  }
  state.SetBytesProcessed(static_cast<s64>(state.iterations()) * 0x10000);
  LatteGpuBuffers_UnloadAll();
  g_renderer = nullptr;
}
BENCHMARK(BM_PageSyncUnchanged64K);

void BM_Memcpy64KAnchor(benchmark::State& state) {
  std::vector<u8> src(0x10000, 7), dst(0x10000);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<s64>(state.iterations()) * 0x10000);
}
BENCHMARK(BM_Memcpy64KAnchor);
}  // namespace
