// Ring throughput between a submitting thread and the reading thread, in words per second,
// for the flush's 9-word submissions with timestamps and for long submissions.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "bridge/cos_module.h"
#include "core/guest_memory.h"
#include "gx2/pm4.h"
#include "gx2/tcl.h"

namespace {
void BM_RingTwoThreads(benchmark::State& state) {
  // The library can call this function several times for each argument pair, but memory and
  // modules are set up once per process.
  static bool started = false;
  if (!started) {
    ks::mem::reserve_guest_memory();
    COSModule* const modules[] = {TCL::GetCOSModule()};
    lib_bridge::start_modules(modules, nullptr);
    started = true;
  }
  const u32 words = static_cast<u32>(state.range(0));
  const u32 flags = state.range(1) ? TCL::FLAG_TIMESTAMP : 0;
  // The timestamp packet adds six words, so a 9-word submission puts 15 in the ring. The reader
  // stops by this count, and a figure too high would keep it waiting for ever.
  const u32 per_submission = words + (flags ? 6 : 0);
  std::vector<betype<u32>> packet(words, betype<u32>(LattePM4Opcodes::FILLER));
  constexpr u32 kSubmissions = 20000;
  for (auto _ : state) {
    std::atomic<bool> go{false};
    std::thread reader([&] {
      u64 left = static_cast<u64>(per_submission) * kSubmissions;
      u32 w;
      while (left)
        if (TCL::ReadRingWord(w)) --left;
    });
    for (u32 i = 0; i < kSubmissions; ++i) TCL::SubmitToRingImpl(packet.data(), words, flags, nullptr);
    reader.join();
  }
  state.SetItemsProcessed(state.iterations() * kSubmissions * per_submission);
}
// Wall time is measured because the reading happens on a second thread, outside the main thread's
// CPU time.
BENCHMARK(BM_RingTwoThreads)->Args({9, 1})->Args({120, 0})->Args({1000, 0})->UseRealTime();
}  // namespace

BENCHMARK_MAIN();
