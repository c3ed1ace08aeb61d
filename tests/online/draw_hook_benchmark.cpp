// What one call of the draw hook costs the frame while another thread dispatches messages of
// 33,150 new rigid parts back to back: a hook that waits for the state mutex (as it once did)
// beside the hook as it is, which takes the mutex only when it is free. The two alternate call
// by call; the figures are wall times, since a wait for a lock spends none of the caller's CPU.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "online/mp.h"
#include "online/rr_capture.h"
#include "online/test_support.h"

namespace {
using namespace ks;
using namespace mp_test;
constexpr s32 kDense = 200;

Bytes dense_state(u32& key) {
  Bytes m{'S', static_cast<u8>(kDense), 0, 0, 0, 0, 131};
  add_block(m, 1, Bytes(47, 1));
  for (int b = 0; b < 130; ++b) {
    Bytes rigid{255};
    for (int r = 0; r < 255; ++r) {
      put_u32(rigid, ++key);
      rigid.push_back(1);
      rigid.resize(rigid.size() + 24, 2);
    }
    add_block(m, 3, rigid);
  }
  return m;
}

f64 quantile(std::vector<f64> v, f64 q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
}

void BM_DrawHookBesideDenseDispatch(benchmark::State& state) {
  {
    std::lock_guard lock(mp::state_mutex());
    mp::roster().clear();
    mp::roster()[kDense].name = "Dense";
  }
  u32 key = 0;
  const Bytes first = dense_state(key);
  mp::handle_message(first.data(), static_cast<s32>(first.size()));
  {
    std::lock_guard lock(mp::state_mutex());
    mp::local_player_state() = mp::roster().at(kDense).states.back().state;
    mp::local_player_state_valid() = true;
  }
  std::atomic<bool> stop{false};
  std::thread dispatcher([&] {
    u32 k = key;
    while (!stop.load()) {
      const Bytes m = dense_state(k);
      mp::handle_message(m.data(), static_cast<s32>(m.size()));
    }
  });
  std::vector<f64> waiting, free_only;
  std::vector<rr::Placement> out;
  using clock = std::chrono::steady_clock;
  bool wait_first = true;
  for (auto _ : state) {
    for (const bool wait : {wait_first, !wait_first}) {
      const auto start = clock::now();
      if (wait) {
        // The hook as it was: wait for the mutex, then build.
        std::unique_lock lock(mp::state_mutex());
        lock.unlock();
        while (!rr::build_placements(out)) {
        }
      } else {
        rr::build_placements(out);
      }
      const f64 us = std::chrono::duration<f64, std::micro>(clock::now() - start).count();
      (wait ? waiting : free_only).push_back(us);
    }
    wait_first = !wait_first;
    // A frame's pace, so the dispatcher runs as it would between frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  stop = true;
  dispatcher.join();
  state.counters["waiting_median_us"] = quantile(waiting, 0.5);
  state.counters["waiting_p99_us"] = quantile(waiting, 0.99);
  state.counters["waiting_max_us"] = quantile(waiting, 1.0);
  state.counters["free_only_median_us"] = quantile(free_only, 0.5);
  state.counters["free_only_p99_us"] = quantile(free_only, 0.99);
  state.counters["free_only_max_us"] = quantile(free_only, 1.0);
  std::lock_guard lock(mp::state_mutex());
  mp::roster().clear();
  mp::local_player_state_valid() = false;
}
BENCHMARK(BM_DrawHookBesideDenseDispatch)->Iterations(2000)->UseRealTime();
}  // namespace
