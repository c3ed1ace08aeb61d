// The memory find over all of MEM2 beside glibc's memmem over the same bytes, the per-call
// cost of the bulk-copy note with no tool on beside an empty call, and a CPU-bound loop with
// the profiler's sampling of its thread on and off.
#include <benchmark/benchmark.h>
#include <string.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "core/guest_memory.h"
#include "devtools/bulk_copies.h"
#include "devtools/gpu/draw_capture.h"
#include "devtools/gpu/gpu_debug.h"
#include "latte/gpu_registers.h"
#include "devtools/memory_tools.h"
#include "platform/fault_handler.h"

namespace {
using namespace ks;

void prepare_mem2() {
  static bool done = [] {
    mem::reserve_guest_memory();
    // Touched memory, as a running game's: a repeating text with no occurrence of the pattern.
    const char text[] = "sample title: con tent, word 0000 ";
    for (u32 a = 0x10000000; a + sizeof text < 0x50000000; a += sizeof text - 1)
      std::memcpy(mem::host_ptr(a), text, sizeof text - 1);
    return true;
  }();
  (void)done;
}

const std::string kPattern = "sample title: content";

void BM_MemoryFind(benchmark::State& state) {
  prepare_mem2();
  for (auto _ : state) benchmark::DoNotOptimize(debug::find_pattern(0x10000000, 0x40000000, kPattern, 32));
  state.SetBytesProcessed(state.iterations() * 0x40000000ll);
}
BENCHMARK(BM_MemoryFind)->Unit(benchmark::kMillisecond);

void BM_GlibcMemmem(benchmark::State& state) {
  prepare_mem2();
  for (auto _ : state)
    benchmark::DoNotOptimize(memmem(mem::host_ptr(0x10000000), 0x40000000, kPattern.data(), kPattern.size()));
  state.SetBytesProcessed(state.iterations() * 0x40000000ll);
}
BENCHMARK(BM_GlibcMemmem)->Unit(benchmark::kMillisecond);

[[gnu::noinline]] void empty_call(const GuestContext&, u32, u32, const char*) { benchmark::ClobberMemory(); }

void BM_EmptyCall(benchmark::State& state) {
  GuestContext ctx{};
  for (auto _ : state) empty_call(ctx, 0x10000000, 16, "memcpy");
}
BENCHMARK(BM_EmptyCall);

void BM_NoteBulkCopyOff(benchmark::State& state) {
  GuestContext ctx{};
  for (auto _ : state) {
    debug::note_bulk_copy(ctx, 0x10000000, 16, "memcpy");
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_NoteBulkCopyOff);

// What a draw pays with no variable set: the per-draw hook, the draw filter and the bulk-copy note.
void BM_DrawHooksOff(benchmark::State& state) {
  GuestContext ctx{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(gpu::debug_draw_hook(3, 1));
    benchmark::DoNotOptimize(explorer::filter_draw(g_latte_registers, 3, 1, -1));
    debug::note_bulk_copy(ctx, 0x10000000, 16, "memcpy");
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawHooksOff);

[[gnu::noinline]] u64 busy_work(u64 n) {
  u64 x = 1;
  for (u64 i = 0; i < n; ++i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    benchmark::DoNotOptimize(x);
  }
  return x;
}

// Arg 1: a second thread samples this one every millisecond, as the profiler does.
void BM_CpuLoopSampled(benchmark::State& state) {
  std::atomic<bool> stop{false};
  std::thread sampler;
  if (state.range(0)) {
    const auto self = platform::current_thread_handle();
    sampler = std::thread([&stop, self] {
      u64 ip;
      while (!stop.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        platform::sample_thread(self, ip);
      }
    });
  }
  for (auto _ : state) benchmark::DoNotOptimize(busy_work(10'000'000));
  stop = true;
  if (sampler.joinable()) sampler.join();
}
BENCHMARK(BM_CpuLoopSampled)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
}  // namespace
