// Packets per second through the command processor into the recording renderer: register
// packets and draws from a command buffer in guest memory, and the same from ring words.
#include <benchmark/benchmark.h>

#include "../gx2/pm4_builder.h"
#include "core/guest_memory.h"
#include "gx2/pm4.h"
#include "latte/command_processor.h"
#include "latte/gpu_registers.h"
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
  g_renderer = &renderer;
  const ks::test::Pm4Builder b = frame_mix(false);
  for (auto _ : state) LatteCommands_ProcessHostWords(b.words().data(), b.size());
  state.SetItemsProcessed(state.iterations() * kPackets * 3 / 4);
  g_renderer = nullptr;
}
// Draws at ring level write a log line each, so the ring mix leaves them out.
BENCHMARK(BM_RingWords);
}  // namespace

BENCHMARK_MAIN();
