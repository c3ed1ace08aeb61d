// Packets per second through the command processor into the recording renderer: register
// packets and draws from a command buffer in guest memory, and the same from ring words;
// per-draw time of draws that continue their sequence beside a byte-swapping copy of the
// same words; a fetch-shader hit among 2,000 programs beside an abseil map lookup.
#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "../gx2/pm4_builder.h"
#include "core/guest_memory.h"
#include "gx2/pm4.h"
#include "latte/command_processor.h"
#include "latte/fetch_shader.h"
#include "latte/frame_counter.h"
#include "latte/gpu_registers.h"
#include "latte/index_conversion.h"
#include "recording_renderer.h"

namespace {
namespace op = LattePM4Opcodes;
constexpr u32 kPackets = 4096;

// A frame-like mix: runs of context registers, a constant upload, a resource and a draw.
ks::test::Pm4Builder frame_mix(bool draws) {
  ks::test::Pm4Builder b;
  for (u32 i = 0; i < kPackets / 4; ++i) {
    b.set_context_reg(0x200 + (i & 63), {i, i + 1, i + 2});
    b.packet(op::SET_ALU_CONST, {i & 0x3FF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    b.packet(op::SET_RESOURCE, {0x460, 1, 2, 3, 4, 5, 6, 7});
    if (draws) b.packet(op::DRAW_INDEX_AUTO, {3, 0});
  }
  return b;
}

void BM_CommandBuffer(benchmark::State& state) {
  ks::mem::reserve_guest_memory();
  ks::test::RecordingRenderer renderer;
  renderer.record_calls = false;
  g_renderer = &renderer;
  const ks::test::Pm4Builder b = frame_mix(true);
  const u32 address = b.store_be(0x20000000);
  for (auto _ : state) LatteCommands_ProcessCommandBuffer(address, b.size());
  state.SetItemsProcessed(state.iterations() * kPackets);
  state.SetBytesProcessed(state.iterations() * b.size() * 4);
  g_renderer = nullptr;
}
BENCHMARK(BM_CommandBuffer);

void BM_RingWords(benchmark::State& state) {
  ks::mem::reserve_guest_memory();
  ks::test::RecordingRenderer renderer;
  renderer.record_calls = false;
  g_renderer = &renderer;
  const ks::test::Pm4Builder b = frame_mix(false);
  for (auto _ : state) LatteCommands_ProcessHostWords(b.words().data(), b.size());
  state.SetItemsProcessed(state.iterations() * kPackets * 3 / 4);
  g_renderer = nullptr;
}
// Draws at ring level write a log line each, so the ring mix leaves them out.
BENCHMARK(BM_RingWords);

// 2,000 draws as GX2DrawIndexedEx writes them (base vertex, primitive, index type, instance
// count, draw), every one after the first continuing the sequence, over one index buffer.
constexpr u32 kDraws = 2000, kIndexData = 0x20400000;
ks::test::Pm4Builder draw_buffer() {
  ks::test::Pm4Builder b;
  for (u32 i = 0; i < kDraws; ++i) {
    b.packet(op::SET_CTL_CONST, {0, i & 7});
    b.packet(op::SET_CONFIG_REG, {0x256, 4});
    b.packet(op::INDEX_TYPE, {4});
    b.packet(op::NUM_INSTANCES, {1});
    b.raw(op::type3(op::DRAW_INDEX_2, 5, 1));
    for (u32 w : {~0u, kIndexData, 0u, 96u, 0u}) b.raw(w);
  }
  return b;
}

void BM_DrawSequence2000(benchmark::State& state) {
  ks::mem::reserve_guest_memory();
  ks::test::RecordingRenderer renderer;
  renderer.record_calls = false;
  g_renderer = &renderer;
  const ks::test::Pm4Builder b = draw_buffer();
  const u32 address = b.store_be(0x20000000);
  for (auto _ : state) LatteCommands_ProcessCommandBuffer(address, b.size());
  state.counters["ns_per_draw"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kDraws, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["fast_draws"] = static_cast<double>(renderer.fast_draw_count) / state.iterations();
  LatteIndexConv_InvalidateAll();
  g_renderer = nullptr;
}
BENCHMARK(BM_DrawSequence2000)->Unit(benchmark::kMicrosecond);

// Anchor: a byte-swapping copy of the same words.
void BM_Anchor_ByteSwapCopy2000(benchmark::State& state) {
  ks::mem::reserve_guest_memory();
  const ks::test::Pm4Builder b = draw_buffer();
  const u32 address = b.store_be(0x20000000);
  std::vector<u32> out(b.size());
  const u8* src = ks::mem::host_ptr(address);
  for (auto _ : state) {
    for (u32 i = 0; i < b.size(); ++i) out[i] = ks::mem::load_be<u32>(src + 4 * i);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_draw"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kDraws, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Anchor_ByteSwapCopy2000)->Unit(benchmark::kMicrosecond);

// 2,000 distinct fetch programs at their own addresses; the lookups hit entries validated in
// the current frame.
constexpr u32 kPrograms = 2000, kProgramBase = 0x20800000;
std::vector<u32> fetch_programs() {
  ks::mem::reserve_guest_memory();
  std::vector<u32> starts;
  for (u32 i = 0; i < kPrograms; ++i) {
    const u32 address = kProgramBase + 256 * i;
    const u32 words[4] = {0x1 | (160u << 8), 13u << 22, i, 0};
    std::memcpy(ks::mem::host_ptr(address), words, 16);
    starts.push_back(address >> 8);
  }
  return starts;
}

void BM_FetchShaderHit(benchmark::State& state) {
  const std::vector<u32> starts = fetch_programs();
  auto& r = g_latte_registers.registers;
  r[0xA226] = 2;
  for (u32 a : starts) {
    r[0xA225] = a;
    LatteVertexFetch_FindByGPUState();
  }
  std::mt19937 rng(5);
  std::vector<u32> order(4096);
  for (auto& o : order) o = starts[rng() % kPrograms];
  size_t k = 0;
  for (auto _ : state) {
    r[0xA225] = order[k++ & 4095];
    benchmark::DoNotOptimize(LatteVertexFetch_FindByGPUState());
  }
}
BENCHMARK(BM_FetchShaderHit);

// The same programs read as 192 bytes (the size of one of a dozen attributes), each lookup in a
// frame of its own: every entry checks its program again.
void BM_FetchShaderNewFrame(benchmark::State& state) {
  const std::vector<u32> starts = fetch_programs();
  auto& r = g_latte_registers.registers;
  r[0xA226] = 24;
  std::mt19937 rng(5);
  std::vector<u32> order(4096);
  for (auto& o : order) o = starts[rng() % kPrograms];
  size_t k = 0;
  for (auto _ : state) {
    g_finished_frames.fetch_add(1, std::memory_order_relaxed);
    r[0xA225] = order[k++ & 4095];
    benchmark::DoNotOptimize(LatteVertexFetch_FindByGPUState());
  }
}
BENCHMARK(BM_FetchShaderNewFrame);

// Anchor: an abseil flat_hash_map lookup among as many keys.
void BM_Anchor_FlatHashMapLookup(benchmark::State& state) {
  const std::vector<u32> starts = fetch_programs();
  absl::flat_hash_map<u32, const void*> map;
  for (u32 a : starts) map[a] = &map;
  std::mt19937 rng(5);
  std::vector<u32> order(4096);
  for (auto& o : order) o = starts[rng() % kPrograms];
  size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(map.find(order[k++ & 4095])->second);
}
BENCHMARK(BM_Anchor_FlatHashMapLookup);
}  // namespace

BENCHMARK_MAIN();
