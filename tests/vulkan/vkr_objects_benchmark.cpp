// Queueing and retiring renderer objects against a stable erase_if over the same vector,
// and a sampler-cache hit against a flat_hash_map lookup. Run under Xvfb (lavapipe).
#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "vulkan/benchmark_renderer.h"
#include "vulkan/vkr_objects.h"

namespace {
// Times each renderer path beside a plain-container anchor that gets the same input: make_objects
// feeds both destruction loops, sampler_infos both lookup loops. Building the input and clearing
// leftovers happen with the timer paused or before the loop. finished_id has to run before
// make_objects, which reads the current command buffer id afresh.
constexpr int kObjects = 50000;

// Half the objects belong to a finished command buffer, half to the one being recorded.
std::vector<VKRDestructibleObject*> make_objects(VulkanRenderer* r, u64 finished) {
  std::vector<VKRDestructibleObject*> objects;
  objects.reserve(kObjects);
  for (int i = 0; i < kObjects; ++i) {
    auto* o = new VKRObjectPipeline();
    o->lastUseId = i % 2 ? r->GetCurrentCommandBufferId() : finished;
    objects.push_back(o);
  }
  return objects;
}

u64 finished_id(VulkanRenderer* r) {
  // The count is read only after this wait; a count of 8 gives id 7.
  r->WaitCommandBufferFinished(r->GetCurrentCommandBufferId());
  return r->finishedCommandBufferCount.load() - 1;
}

void BM_DestructionQueueRetire(benchmark::State& state) {
  auto* r = benchmark_renderer();
  const u64 finished = finished_id(r);
  for (auto _ : state) {
    state.PauseTiming();
    auto objects = make_objects(r, finished);
    state.ResumeTiming();
    for (auto* o : objects) {
      o->refCount.store(1);  // queued whatever its number
      r->releaseDestructibleObject(o);
      o->refCount.store(0);
    }
    r->processDestructionQueue();
    state.PauseTiming();
    // Whatever the timed pass kept is marked finished, so the untimed second pass can take it and
    // the next iteration does not start with leftovers.
    for (auto* o : r->destructionQueue) o->lastUseId = finished;
    r->processDestructionQueue();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_DestructionQueueRetire)->Unit(benchmark::kMillisecond);

void BM_EraseIfAnchor(benchmark::State& state) {
  auto* r = benchmark_renderer();
  const u64 finished = finished_id(r);
  for (auto _ : state) {
    state.PauseTiming();
    auto objects = make_objects(r, finished);
    std::vector<VKRDestructibleObject*> queue;
    state.ResumeTiming();
    for (auto* o : objects) queue.push_back(o);
    // The predicate runs once per element, so deleting inside it frees each object once; the
    // survivors keep their order.
    std::erase_if(queue, [](VKRDestructibleObject* o) {
      if (!o->canDestroy()) return false;
      delete o;
      return true;
    });
    state.PauseTiming();
    for (auto* o : queue) delete o;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_EraseIfAnchor)->Unit(benchmark::kMillisecond);

constexpr int kSamplers = 64;

std::vector<VkSamplerCreateInfo> sampler_infos() {
  std::vector<VkSamplerCreateInfo> infos(kSamplers, {VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO});
  for (int i = 0; i < kSamplers; ++i) {
    infos[i].magFilter = VK_FILTER_LINEAR;
    // A different maxLod, 0 to 63, makes each info distinct.
    infos[i].maxLod = static_cast<float>(i);
    infos[i].maxAnisotropy = 1;
  }
  return infos;
}

void BM_SamplerCacheHit(benchmark::State& state) {
  benchmark_renderer();
  const auto infos = sampler_infos();
  // Fills the cache first, so the timed calls repeat infos already seen.
  for (const auto& info : infos) VKRObjectSampler::GetOrCreate(&info);
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(VKRObjectSampler::GetOrCreate(&infos[i]));
    i = (i + 1) % kSamplers;
  }
}
BENCHMARK(BM_SamplerCacheHit);

void BM_FlatHashMapLookupAnchor(benchmark::State& state) {
  const auto infos = sampler_infos();
  absl::flat_hash_map<u64, const void*> map;
  std::vector<u64> keys;
  for (const auto& info : infos) {
    // Hashing here keeps it out of the timed loop. Each key is inserted, so find never returns
    // end.
    keys.push_back(VKRObjectSampler::Hash(&info));
    map.emplace(keys.back(), &info);
  }
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(keys[i])->second);
    i = (i + 1) % kSamplers;
  }
}
BENCHMARK(BM_FlatHashMapLookupAnchor);
}  // namespace
