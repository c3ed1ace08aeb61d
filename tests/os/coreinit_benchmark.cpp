// The game's most frequent library calls: an uncontended mutex lock and unlock, an event
// signal and wait, and a default-heap allocation and free; beside them a bare scheduler-lock
// round trip, the floor every synchronisation call pays.
#include <benchmark/benchmark.h>

#include "core/guest_memory.h"
#include "core/os/scheduler.h"
#include "core/os/thread.h"
#include "os/heap.h"
#include "os/sync.h"

namespace {
using namespace ks;

GuestContext& thread_context() {
  static GuestContext* ctx = [] {
    mem::reserve_guest_memory();
    hle::init_heaps(0x10800000, 0x50000000);
    const u32 stack = mem::sys_alloc(0x1000, 16);
    const u32 record = mem::sys_alloc(os::kGuestThreadSize, 8);
    os::SchedLock lock;
    return &os::new_thread(record, 64, 1, stack + 0x1000, 0x1000)->context;
  }();
  return *ctx;
}

void BM_SchedLockRoundTrip(benchmark::State& state) {
  for (auto _ : state) os::SchedLock lock;
}
BENCHMARK(BM_SchedLockRoundTrip);

void BM_MutexLockUnlock(benchmark::State& state) {
  GuestContext& ctx = thread_context();
  hle::mutex_init(0x20000000);
  for (auto _ : state) {
    hle::mutex_lock(&ctx, 0x20000000);
    hle::mutex_unlock(&ctx, 0x20000000);
  }
}
BENCHMARK(BM_MutexLockUnlock);

void BM_EventSignalWait(benchmark::State& state) {
  GuestContext& ctx = thread_context();
  hle::event_init(0x20000100, 0, 1);
  for (auto _ : state) {
    hle::event_signal(0x20000100);
    benchmark::DoNotOptimize(hle::event_wait(&ctx, 0x20000100, 0));
  }
}
BENCHMARK(BM_EventSignalWait);

// With live blocks around it, as a game's heap has.
void BM_DefaultHeapAllocFree(benchmark::State& state) {
  thread_context();
  for (int i = 0; i < state.range(0); ++i) hle::default_heap_alloc(0x40 + 16 * (i % 7), 4);
  for (auto _ : state) {
    const u32 block = hle::default_heap_alloc(0x100, 0x20);
    hle::exp_heap_free(hle::default_heap_handle(), block);
  }
}
BENCHMARK(BM_DefaultHeapAllocFree)->Arg(0)->Arg(1000);
}  // namespace
