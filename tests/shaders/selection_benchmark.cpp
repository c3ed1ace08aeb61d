// A selection hit among 2,000 cached draw states (target: at most 300 ns) beside a
// flat_hash_map lookup of 2,000 keys, and a registry lookup beside the same map.
#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "core/guest_memory.h"
#include "latte/active_shaders.h"
#include "latte/gpu_registers.h"
#include "latte/recording_renderer.h"
#include "shaders/fixtures.h"
#include "shaders/registry.h"
#include "shaders/selection.h"

namespace {
namespace la = latte_asm;
constexpr u32 kStates = 2000;
// The program address registers take an address divided by 256, so both bases are multiples of
// 256.
constexpr u32 kVs = 0x20200000, kPs = 0x20300000;

u32& reg(u32 n) { return g_latte_registers.registers[n]; }

// The fixed seed yields the same permutation on every call, and each index below n comes up once
// per round.
std::vector<u32> shuffled(u32 n) {
  std::vector<u32> order(n);
  std::iota(order.begin(), order.end(), 0u);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  return order;
}

// Copies the words in host order; guest memory must already be reserved.
void place(u32 address, const std::vector<u32>& words) {
  std::memcpy(ks::mem::host_ptr(address), words.data(), 4 * words.size());
}

// 2,000 draw states: one vertex and one pixel program, the pixel program at 2,000 addresses.
void cache_draw_states() {
  // The benchmark library may call a benchmark function several times, so the states are built
  // only on the first call.
  static bool done = false;
  if (done) return;
  done = true;
  ks::mem::reserve_guest_memory();
  LatteGpuRegisters_Clear();
  LatteGpuRegisters_SetInitialValues();
  // Static because g_renderer keeps pointing at it after this function returns.
  static ks::test::RecordingRenderer renderer;
  renderer.record_calls = false;
  renderer.apiType = 1;
  g_renderer = &renderer;
  la::Program vs;
  vs.add(la::cf_export(la::EXPORT, 1, 60, 1));
  vs.add(la::cf_export(la::EXPORT_DONE, 2, 0, 2, {0, 1, 2, 3}, 0, true));
  la::Program ps;
  ps.add(ks::test::export_color(1));
  place(kVs, vs.words());
  reg(0xA216) = kVs / 256;
  // Program sizes are counted in units of 8 bytes, hence two words each.
  reg(0xA217) = static_cast<u32>(vs.words().size() / 2);
  reg(0xA206) = 0x3F;
  reg(0xA08F) = 0xF;
  reg(0xA1B3) = 4;
  for (u32 i = 0; i < 4; ++i) reg(0xA191 + i) = i;
  reg(0xA211) = static_cast<u32>(ps.words().size() / 2);
  // The words are identical at each address, so only the address register tells the states apart:
  // i = 1 places the program at 0x20300100 and writes 0x203001.
  for (u32 i = 0; i < kStates; ++i) {
    place(kPs + 256 * i, ps.words());
    reg(0xA210) = kPs / 256 + i;
    LatteShader_SelectForDraw();
  }
  // With fewer cached sets the timed loop would measure misses or a smaller cache, so the run
  // stops here.
  if (LatteShader_DrawStateSetCount() != kStates) std::abort();
}

void BM_SelectionHit(benchmark::State& state) {
  cache_draw_states();
  const std::vector<u32> order = shuffled(kStates);
  u32 i = 0;
  for (auto _ : state) {
    // Only the pixel program address changes between draws; this register write is part of the
    // measured time.
    reg(0xA210) = kPs / 256 + order[i];
    i = i + 1 == kStates ? 0 : i + 1;
    LatteShader_SelectForDraw();
    benchmark::DoNotOptimize(LatteShader_GetActivePixelShader());
  }
}
BENCHMARK(BM_SelectionHit);

// The values point into keys, so the caller must reserve kStates elements first: a reallocation
// during push_back would leave earlier pointers dangling.
absl::flat_hash_map<u64, void*> anchor_map(std::vector<u64>& keys) {
  absl::flat_hash_map<u64, void*> map;
  std::mt19937_64 random(11);
  for (u32 i = 0; i < kStates; ++i) {
    keys.push_back(random());
    map[keys.back()] = &keys.back();
  }
  return map;
}

void BM_FlatHashMapLookupAnchor(benchmark::State& state) {
  std::vector<u64> keys;
  keys.reserve(kStates);
  const auto map = anchor_map(keys);
  const std::vector<u32> order = shuffled(kStates);
  u32 i = 0;
  for (auto _ : state) {
    // Every key looked up was inserted, so the iterator is dereferenced without an end check.
    auto it = map.find(keys[order[i]]);
    i = i + 1 == kStates ? 0 : i + 1;
    benchmark::DoNotOptimize(it->second);
  }
}
BENCHMARK(BM_FlatHashMapLookupAnchor);

void BM_RegistryFind(benchmark::State& state) {
  // Static, so a repeated call reuses the registered shaders instead of adding another 2,000.
  static std::vector<u64> hashes;
  if (hashes.empty()) {
    std::mt19937_64 random(13);
    for (u32 i = 0; i < kStates; ++i) {
      auto* s = new LatteTranslatedShader();
      // Type 2 is the geometry stage, matching the lookup below, which also passes the same aux
      // hash of 0.
      s->shaderType = 2;
      hashes.push_back(random());
      LatteShader_AddToRegistry(s, hashes.back(), 0);
    }
  }
  const std::vector<u32> order = shuffled(kStates);
  u32 i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(LatteShader_FindGeometryShader(hashes[order[i]], 0));
    i = i + 1 == kStates ? 0 : i + 1;
  }
}
BENCHMARK(BM_RegistryFind);
}  // namespace
