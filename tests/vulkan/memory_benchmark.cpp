// The chunked heap against glibc malloc over one sequence, and a staging-ring upload
// against a plain copy of the same bytes. Run under Xvfb: the ring lives on lavapipe.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "vulkan/benchmark_renderer.h"
#include "vulkan/chunked_heap.h"

namespace {
class FakeHeap final : public ChunkedHeap<32> {
 public:
  u32 AllocateNewChunk(u32, u32 minimumSize) override { return std::max<u32>(minimumSize, 128u << 20); }
};

constexpr int kLive = 2000;
constexpr int kSteps = 1 << 16;

struct Sequence {
  std::vector<u32> sizes, alignments, victims;
  Sequence() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> log2size(12.0, 22.0);  // 4 KiB to 4 MiB
    for (int i = 0; i < kLive + kSteps; ++i) {
      sizes.push_back(static_cast<u32>(std::exp2(log2size(rng))));
      alignments.push_back(rng() % 2 ? 256 : 4096);
      victims.push_back(rng() % kLive);
    }
  }
};
const Sequence& sequence() {
  static const Sequence s;
  return s;
}

void BM_ChunkedHeapAllocFree(benchmark::State& state) {
  const auto& s = sequence();
  FakeHeap heap;
  std::vector<ChunkedHeapAllocation> live(kLive);
  for (int i = 0; i < kLive; ++i) live[i] = heap.Alloc(s.sizes[i], s.alignments[i]);
  size_t step = 0;
  for (auto _ : state) {
    const u32 v = s.victims[step];
    heap.Free(live[v]);
    live[v] = heap.Alloc(s.sizes[kLive + step], s.alignments[kLive + step]);
    benchmark::DoNotOptimize(live[v]);
    step = (step + 1) % kSteps;
  }
  state.counters["chunks"] = heap.chunkCount();
}
BENCHMARK(BM_ChunkedHeapAllocFree);

void BM_MallocFreeAnchor(benchmark::State& state) {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);  // 4 MiB blocks stay on the heap, as the chunks do
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  const auto& s = sequence();
  std::vector<void*> live(kLive);
  for (int i = 0; i < kLive; ++i) live[i] = std::malloc(s.sizes[i]);
  size_t step = 0;
  for (auto _ : state) {
    const u32 v = s.victims[step];
    std::free(live[v]);
    live[v] = std::malloc(s.sizes[kLive + step]);
    benchmark::DoNotOptimize(live[v]);
    step = (step + 1) % kSteps;
  }
  for (void* p : live) std::free(p);
}
BENCHMARK(BM_MallocFreeAnchor);

VulkanRenderer* renderer() {
  static VulkanRenderer* r = [] {
    auto* vr = benchmark_renderer();
    // Measure the flush too: lavapipe's one memory type is coherent.
    auto& props = vr->memoryManager->memoryProperties;
    for (u32 i = 0; i < props.memoryTypeCount; ++i)
      props.memoryTypes[i].propertyFlags &= ~VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    return vr;
  }();
  return r;
}

constexpr u32 kUpload = 64 * 1024;

void BM_StagingRingUpload(benchmark::State& state) {
  auto* r = renderer();
  auto& ring = r->memoryManager->stagingRing;
  std::vector<u8> source(kUpload, 0x5A);
  int n = 0;
  for (auto _ : state) {
    const auto a = ring.Allocate(kUpload, 256);
    std::memcpy(a.mapped, source.data(), kUpload);
    ring.FlushAllocation(a);
    benchmark::DoNotOptimize(a.mapped);
    if (++n == 128) {  // one command buffer's worth of uploads
      state.PauseTiming();
      r->SubmitCommandBuffer();
      r->WaitCommandBufferFinished(r->GetCurrentCommandBufferId() - 1);
      n = 0;
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(state.iterations() * kUpload);
}
BENCHMARK(BM_StagingRingUpload);

void BM_MemcpyAnchor(benchmark::State& state) {
  auto* r = renderer();
  // As much destination memory as the ring cycles through (its 32 MiB), so both copies see
  // the same caches.
  r->WaitCommandBufferFinished(r->GetCurrentCommandBufferId());
  r->WaitCommandBufferFinished(r->GetCurrentCommandBufferId());
  const auto a = r->memoryManager->stagingRing.Allocate(kUpload * 512, 256);
  std::vector<u8> source(kUpload, 0x5A);
  u32 slot = 0;
  for (auto _ : state) {
    std::memcpy(a.mapped + slot * kUpload, source.data(), kUpload);
    benchmark::DoNotOptimize(a.mapped);
    slot = (slot + 1) % 512;
  }
  state.SetBytesProcessed(state.iterations() * kUpload);
}
BENCHMARK(BM_MemcpyAnchor);
}  // namespace
