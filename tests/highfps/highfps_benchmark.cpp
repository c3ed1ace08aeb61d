// The uniform-block hook's blending path against its copy path, the matrix blend against a
// plain 12-word lerp, and the pacing's lateness at 144 fps against a sleep_until loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "core/guest_context.h"
#include "core/guest_memory.h"
#include "highfps/frame_rate.h"
#include "highfps/frame_state.h"
#include "highfps/history.h"
#include "highfps/hooks.h"
#include "highfps/matrix_hooks.h"
#include "highfps/uniform_blocks.h"
#include "matrix_blend_reference.h"
#include "platform/precise_sleep.h"
#include "support/counting_new.h"

namespace {
using namespace ks;
using namespace ks::fps60;

constexpr u32 kLayout = 0x10300000, kDescriptor = kLayout + 0x10, kTable = kLayout + 0x20;
constexpr u32 kTypes = 0x10169D50, kSources = 0x11000000, kBlocks = 0x12000000;
constexpr u32 kMaxFields = 20000;

void setup_memory() {
  static bool done = false;
  if (done) return;
  done = true;
  mem::reserve_guest_memory();
  write32(kLayout, kDescriptor);
  write32(kDescriptor, kTable);
  *mem::host_ptr(kTable) = 1;  // field 0: transform type, offset 0
  *mem::host_ptr(kTable + 6) = 2;  // field 1: 8 components (copied), offset 0
  *mem::host_ptr(kTypes + 3) = 4;
  *mem::host_ptr(kTypes + 5) = 4;
  *mem::host_ptr(kTypes + 6) = 8;
  *mem::host_ptr(kTypes + 8) = 8;
  for (u32 f = 0; f < kMaxFields; ++f)
    for (u32 i = 0; i < 16; ++i) write32(kSources + 64 * f + 4 * i, as_bits(static_cast<f32>(f + i)));
  loop_mode.store(1);
}

void write_field(GuestContext& ctx, u32 f, u32 field, u32 count) {
  ctx.gpr[3] = kLayout;
  ctx.gpr[4] = kBlocks + 64 * f;
  ctx.gpr[5] = field;
  ctx.gpr[6] = kSources + 64 * f;
  ctx.gpr[7] = 0;
  ctx.gpr[8] = count;
  ctx.lr = 0x02001000;
  hook_ubo_write(&ctx, mem::guest_base);
}

// range(0) fields are live; the timed writes cycle through the first range(1) of them, a new
// drawn frame of the same tick per round.
void run_writes(benchmark::State& state, u32 field, u32 count) {
  const u32 kFields = static_cast<u32>(state.range(0)), kCycled = static_cast<u32>(state.range(1));
  setup_memory();
  clear_histories();
  GuestContext ctx{};
  // Two logic ticks make every field live with previous values.
  for (u32 t = 1; t <= 2; ++t) {
    frame_count.store(2 * t - 1);
    tick_count.store(t);
    blend_step.store(0.5f);
    for (u32 f = 0; f < kFields; ++f) write_field(ctx, f, field, count);
  }
  u32 frame = 4, f = 0;
  frame_count.store(frame);
  const u64 before = ks::test::allocations_so_far();
  for (auto _ : state) {
    write_field(ctx, f, field, count);
    if (++f == kCycled) {
      f = 0;
      frame_count.store(++frame);  // another drawn frame of the same tick
    }
  }
  state.counters["allocations_per_write"] =
      benchmark::Counter(static_cast<f64>(ks::test::allocations_so_far() - before) / static_cast<f64>(state.iterations()));
}

void BM_UboWriteBlendedTransform(benchmark::State& state) { run_writes(state, 0, 4); }
void BM_UboWriteCopyPath(benchmark::State& state) { run_writes(state, 1, 2); }
BENCHMARK(BM_UboWriteBlendedTransform)->Args({20000, 1})->Args({20000, 1000})->Args({20000, 20000});
BENCHMARK(BM_UboWriteCopyPath)->Args({20000, 1})->Args({20000, 20000});

std::vector<u32> rotation(f64 degrees, f32 scale, f32 tx) {
  const f64 a = degrees * M_PI / 180;
  const f32 c = static_cast<f32>(std::cos(a)) * scale, s = static_cast<f32>(std::sin(a)) * scale;
  const f32 m[12] = {c, -s, 0, tx, s, c, 0, 1, 0, 0, scale, 2};
  std::vector<u32> w(12);
  for (int i = 0; i < 12; ++i) w[i] = as_bits(m[i]);
  return w;
}

// range(0) is the blend step in hundredths; the Reference variant is the blend as it was
// before its latency work, to be run alternately with the current one.
template <bool (*Blend)(const u32*, const u32*, u32*)>
void run_blend_matrix(benchmark::State& state) {
  blend_step.store(static_cast<f32>(state.range(0)) / 100.0f);
  const auto p = rotation(10, 1.0f, 0), q = rotation(40, 1.5f, 3);
  u32 out[12];
  for (auto _ : state) {
    benchmark::DoNotOptimize(Blend(p.data(), q.data(), out));
    benchmark::ClobberMemory();
  }
}
void BM_BlendMatrix(benchmark::State& state) { run_blend_matrix<&blend_matrix>(state); }
void BM_BlendMatrixReference(benchmark::State& state) { run_blend_matrix<&reference::reference_blend_matrix>(state); }
void BM_PlainLerp12(benchmark::State& state) {
  blend_step.store(0.5f);
  const auto p = rotation(10, 1.0f, 0), q = rotation(40, 1.5f, 3);
  u32 out[12];
  for (auto _ : state) {
    for (int i = 0; i < 12; ++i) out[i] = blend_float(p[i], q[i]);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BlendMatrix)->Arg(50)->Arg(25);
BENCHMARK(BM_BlendMatrixReference)->Arg(50)->Arg(25);
BENCHMARK(BM_PlainLerp12);

// Pacing for 5 s at 144 fps: lateness of each return after its deadline, and the CPU time
// spent spinning.
u64 g_spin_ns = 0, g_last_sleep_end = 0;
u64 clock_now() { return steady_ns(); }
void sleep_ms() {
  platform::sleep_one_millisecond();
  g_last_sleep_end = steady_ns();
}
void pause_hint() { platform::spin_pause(); }

void report(benchmark::State& state, std::vector<f64>& late) {
  std::sort(late.begin(), late.end());
  state.counters["p50_us"] = late[late.size() / 2] / 1000;
  state.counters["p99_us"] = late[late.size() * 99 / 100] / 1000;
  state.counters["frames"] = static_cast<f64>(late.size());
}

void BM_PaceFrame144(benchmark::State& state) {
  const u64 period = 1000000000ull / 144;
  const PaceClock clock{&clock_now, &sleep_ms, &pause_hint};
  for (auto _ : state) {
    std::vector<f64> late;
    u64 deadline = 0;
    g_spin_ns = 0;
    pace_frame_with(clock, period, deadline);
    for (u32 i = 0; i < 5 * 144; ++i) {
      const u64 target = deadline;
      const u64 start = steady_ns();
      g_last_sleep_end = start;
      pace_frame_with(clock, period, deadline);
      const u64 now = steady_ns();
      g_spin_ns += now - std::max(start, g_last_sleep_end);
      late.push_back(static_cast<f64>(now - target));
    }
    report(state, late);
    state.counters["spin_ms_total"] = static_cast<f64>(g_spin_ns) / 1e6;
  }
}
void BM_SleepUntil144(benchmark::State& state) {
  const auto period = std::chrono::nanoseconds(1000000000ull / 144);
  for (auto _ : state) {
    std::vector<f64> late;
    auto deadline = std::chrono::steady_clock::now();
    for (u32 i = 0; i < 5 * 144; ++i) {
      deadline += period;
      std::this_thread::sleep_until(deadline);
      late.push_back(static_cast<f64>((std::chrono::steady_clock::now() - deadline).count()));
    }
    report(state, late);
  }
}
BENCHMARK(BM_PaceFrame144)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SleepUntil144)->Iterations(1)->Unit(benchmark::kMillisecond);
}  // namespace
