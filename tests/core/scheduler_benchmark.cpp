// Guest thread switches through the scheduler (block/wake ping-pong and yield between two
// guest threads on one core) beside a bare Boost.Context switch on the same machine. A guest
// batch costs the CPU time of core 0's thread, which runs both guest threads, plus what the
// two idle cores' threads spend meanwhile (their polls and spins are part of the price). The
// bare switches run inside a guest thread on core 0 too, timed by that thread's CPU time, and
// core 0's thread is pinned to one processor: both sides run on the same host thread and
// processor, so neither gains from landing on a quieter one. A guest batch and a bare batch
// of as many switches alternate, and the ratio is printed as the median and range of the
// pairs, with the idle cores' share of the guest side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <boost/context/detail/fcontext.hpp>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <time.h>
#include <vector>

#include "core/guest_memory.h"
#include "core/os/guest_time.h"
#include "core/os/scheduler.h"
#include "core/os/thread.h"
#include "platform/fiber.h"
#include "support/paired_timing.h"

namespace {
using namespace ks;
using namespace ks::os;
namespace bctx = boost::context::detail;

constexpr int kBatch = 100'000;  // switches per benchmark iteration of the guest pairs

// Bare fcontext: the other side jumps straight back.
void bare_partner(bctx::transfer_t t) {
  for (;;) t = bctx::jump_fcontext(t.fctx, nullptr);
}

void BM_BareFcontextSwitch(benchmark::State& state) {
  std::vector<char> stack(1 << 16);
  bctx::fcontext_t other = bctx::make_fcontext(stack.data() + stack.size(), stack.size(), bare_partner);
  for (auto _ : state) {
    other = bctx::jump_fcontext(other, nullptr).fctx;  // two switches: there and back
  }
  state.SetItemsProcessed(state.iterations() * 2);
  state.counters["ns_per_switch"] =
      benchmark::Counter(double(state.iterations()) * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BareFcontextSwitch);

// The platform layer's switch, with its hand-off record.
platform::Fiber* g_main_fiber;
platform::Fiber* g_partner_fiber;
void platform_partner(void*) {
  for (;;) platform::switch_fiber(g_partner_fiber, g_main_fiber);
}

void BM_PlatformFiberSwitch(benchmark::State& state) {
  g_main_fiber = platform::convert_thread_to_fiber();
  g_partner_fiber = platform::create_fiber(0x10000, 0x10000, platform_partner, nullptr);
  for (auto _ : state) platform::switch_fiber(g_main_fiber, g_partner_fiber);
  state.counters["ns_per_switch"] =
      benchmark::Counter(double(state.iterations()) * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlatformFiberSwitch);

// Two guest threads on core 0, driven in batches from the benchmark thread.
struct alignas(64) GuestPair {
  WaitList go;
  WaitList lists[2];
  int turn = 0;
  int mode = 0;  // 0 block/wake ping-pong, 1 yield, 2 bare switches on side 0
  // Polled by the benchmark thread: kept off the line the guest threads write.
  alignas(64) std::atomic<int> finished{0};
  // CPU seconds of core 0's thread at the batch's start and at its last thread's end.
  std::atomic<double> start_cpu{0}, end_cpu{0};
  std::atomic<double> bare_cpu{0};  // CPU seconds of the last bare batch
};
GuestPair g_pair;

// kBatch bare switches: CPU seconds of the calling thread.
double bare_batch() {
  static std::vector<char> stack(1 << 16);
  static bctx::fcontext_t other = bctx::make_fcontext(stack.data() + stack.size(), stack.size(), bare_partner);
  const double t0 = bench::thread_cpu_seconds();
  for (int i = 0; i < kBatch / 2; ++i) other = bctx::jump_fcontext(other, nullptr).fctx;
  benchmark::ClobberMemory();
  return bench::thread_cpu_seconds() - t0;
}

void pair_body(Thread& self, int side) {
  GuestPair& p = g_pair;
  for (;;) {
    {
      SchedLock lock;
      block(&self, &p.go, 0);
    }
    if (p.mode == 2) {
      if (side == 0) p.bare_cpu = bare_batch();
      ++p.finished;
      continue;
    }
    if (side == 0) p.start_cpu = bench::thread_cpu_seconds();
    if (p.mode == 0) {
      for (int i = 0; i < kBatch / 2; ++i) {
        SchedLock lock;
        while (p.turn != side) block(&self, &p.lists[side], 0);
        p.turn = 1 - side;
        p.lists[1 - side].wake_one(1);
      }
    } else {
      for (int i = 0; i < kBatch / 2; ++i) {
        SchedLock lock;
        yield_current(&self);
      }
    }
    const double now = bench::thread_cpu_seconds();
    double prev = p.end_cpu.load();
    while (prev < now && !p.end_cpu.compare_exchange_weak(prev, now)) {
    }
    ++p.finished;
  }
}

void start_guest_system() {
  static bool started = [] {
    mem::reserve_guest_memory();
    init_time(0, 0);
    for (int side = 0; side < 2; ++side)
      start_service_thread("bench", 20, 1, 0x4000, [side](Thread& t) { pair_body(t, side); });
    start_cores();
    // Core 0's thread runs both sides: on the first processor this process may use.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &allowed)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (pthread_setaffinity_np(core_thread_handle(0), sizeof one, &one) != 0)
      std::printf("core 0's thread could not be pinned: the two sides may run on different processors\n");
    return true;
  }();
  (void)started;
}

// CPU seconds a core's host thread has run.
double core_cpu_seconds(u32 core) {
  clockid_t id;
  if (pthread_getcpuclockid(core_thread_handle(core), &id) != 0) return 0;
  timespec t;
  clock_gettime(id, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct GuestCost {
  double busy = 0;  // core 0, from the batch's first switch to its last
  double idle = 0;  // cores 1 and 2 over the whole batch
};

// One guest batch of kBatch switches; mode 2 runs the bare batch instead and leaves its CPU
// seconds in bare_cpu.
GuestCost guest_batch(int mode) {
  GuestPair& p = g_pair;
  p.mode = mode;
  // Both threads must be parked on the go list before a batch starts.
  for (;;) {
    {
      SchedLock lock;
      if (p.go.waiters.size() == 2) break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  p.finished = 0;
  p.end_cpu = 0;
  p.turn = 0;
  const double idle0 = core_cpu_seconds(1) + core_cpu_seconds(2);
  {
    SchedLock lock;
    p.go.wake_all(1);
  }
  while (p.finished.load() != 2) std::this_thread::sleep_for(std::chrono::microseconds(200));
  return {p.end_cpu - p.start_cpu, core_cpu_seconds(1) + core_cpu_seconds(2) - idle0};
}

constexpr int kPairs = 9;

void run_pair(benchmark::State& state, int mode, const char* what) {
  start_guest_system();
  guest_batch(mode);  // warm-up
  guest_batch(2);
  bench::Pairs pairs;
  std::vector<double> idle_share;
  for (auto _ : state)
    for (int i = 0; i < kPairs; ++i) {
      const GuestCost guest = guest_batch(mode);
      guest_batch(2);
      const double bare = g_pair.bare_cpu;
      pairs.add((guest.busy + guest.idle) / kBatch, bare / kBatch);
      idle_share.push_back(guest.idle / (guest.busy + guest.idle));
    }
  const bench::Spread cost = pairs.cost();
  const bench::Spread idle = bench::spread(idle_share);
  state.counters["idle_share_median"] = idle.median;
  state.counters["vs_bare_median"] = cost.median;
  state.counters["vs_bare_min"] = cost.min;
  state.counters["vs_bare_max"] = cost.max;
  std::printf("%s; idle cores' share of the guest side median %.3f [%.3f, %.3f]\n",
              bench::describe(what, "guest switch cost (idle cores included) / bare jump_fcontext cost", cost, pairs,
                              "ns per switch", 1e9)
                  .c_str(),
              idle.median, idle.min, idle.max);
}

void BM_GuestBlockWakePingPong(benchmark::State& state) { run_pair(state, 0, "guest block/wake"); }
void BM_GuestYield(benchmark::State& state) { run_pair(state, 1, "guest yield"); }
BENCHMARK(BM_GuestBlockWakePingPong)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuestYield)->Iterations(1)->Unit(benchmark::kMillisecond);
}  // namespace
