// Guest instructions per second of the interpreter on two kernels (integer arithmetic with
// loads, stores and branches; a floating-point filter). The same kernels run natively under
// qemu-ppc for the reference figures, which the Qemu rows report in the same run:
//   qemu-ppc -cpu 750 build/tests/interp/interp_bench_reference [iterations]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/betype.h"
#include "core/guest_memory.h"
#include "core/interp/interpreter.h"
#include "platform/child_process.h"

namespace {
constexpr u32 kCode = 0x02010000;
constexpr u32 kBuffer = 0x10100000;
constexpr u32 kIterations = 1000000;

struct Kernels {
  u32 int_kernel = 0, fp_kernel = 0;
  Kernels() {
    ks::mem::reserve_guest_memory();
    std::ifstream bin(KS_BENCH_KERNELS_BIN, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(bin)), std::istreambuf_iterator<char>());
    std::memcpy(ks::mem::host_ptr(kCode), bytes.data(), bytes.size());
    std::ifstream sym(KS_BENCH_KERNELS_SYM);
    std::string line;
    while (std::getline(sym, line)) {
      std::istringstream in(line);
      std::string value, kind, name;
      in >> value >> kind >> name;
      if (name == "int_kernel") int_kernel = kCode + std::stoul(value, nullptr, 16);
      if (name == "fp_kernel") fp_kernel = kCode + std::stoul(value, nullptr, 16);
    }
    const ks::rpx::CodeRange range{kCode, kCode + static_cast<u32>(bytes.size())};
    ks::interp::set_patched_ranges({}, std::span(&range, 1), {});
  }
};
const Kernels& kernels() {
  static Kernels k;
  return k;
}

// The reference program's figures: seconds for each kernel at kQemuIterations, measured
// once per process. Zero when qemu-ppc or the reference program is missing.
constexpr u32 kQemuIterations = 20000000;
struct QemuFigures {
  f64 int_seconds = 0, fp_seconds = 0;
  std::string int_line, fp_line;
  QemuFigures() {
#if defined(KS_QEMU_PPC) && defined(KS_BENCH_REFERENCE)
    const ks::platform::CapturedRun run =
        ks::platform::run_and_capture({KS_QEMU_PPC, "-cpu", "750", KS_BENCH_REFERENCE, std::to_string(kQemuIterations)});
    std::istringstream out(run.out);
    std::string line;
    while (std::getline(out, line)) {
      f64 seconds = 0;
      const size_t comma = line.find(", ");
      if (comma != std::string::npos) seconds = std::strtod(line.c_str() + comma + 2, nullptr);
      if (line.rfind("int_kernel:", 0) == 0) int_seconds = seconds, int_line = line;
      if (line.rfind("fp_kernel:", 0) == 0) fp_seconds = seconds, fp_line = line;
    }
#endif
  }
};
const QemuFigures& qemu() {
  static QemuFigures q;
  return q;
}

// Items are guest instructions of the kernel under qemu-ppc -cpu 750; the time is qemu's.
void report_qemu(benchmark::State& state, f64 seconds, s64 instructions_per_iteration, const std::string& line) {
  if (seconds <= 0) {
    state.SkipWithError("qemu-ppc or the reference program is missing");
    return;
  }
  for (auto _ : state) state.SetIterationTime(seconds);
  state.SetItemsProcessed(state.iterations() * instructions_per_iteration * kQemuIterations);
  state.SetLabel(line);
}
void BM_QemuIntegerKernel(benchmark::State& state) { report_qemu(state, qemu().int_seconds, 15, qemu().int_line); }
BENCHMARK(BM_QemuIntegerKernel)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_QemuFloatKernel(benchmark::State& state) { report_qemu(state, qemu().fp_seconds, 11, qemu().fp_line); }
BENCHMARK(BM_QemuFloatKernel)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Items are guest instructions; the same iteration count under qemu-ppc prints the same result.
// vs_qemu: this rate over qemu's on the same kernel; seconds is the time of all iterations.
void report(benchmark::State& state, s64 instructions_per_run, const std::string& result, f64 qemu_rate,
            f64 seconds) {
  state.SetItemsProcessed(state.iterations() * instructions_per_run);
  state.SetLabel("items = guest instructions, result " + result);
  if (qemu_rate > 0 && seconds > 0)
    state.counters["vs_qemu"] = f64(state.iterations()) * f64(instructions_per_run) / seconds / qemu_rate;
}

void BM_IntegerKernel(benchmark::State& state) {
  const Kernels& k = kernels();
  u32 result = 0;
  f64 seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (u32 i = 0; i < 256; ++i) ks::mem::store_be<u32>(ks::mem::host_ptr(kBuffer + 4 * i), i * 2654435761u);
    GuestContext ctx{};
    ctx.gpr[3] = kBuffer;
    ctx.gpr[4] = kIterations;
    ks::interp::run(&ctx, ks::mem::guest_base, k.int_kernel);
    result = ctx.gpr[3];
    benchmark::ClobberMemory();
    seconds += std::chrono::duration<f64>(std::chrono::steady_clock::now() - start).count();
  }
  char text[16];
  std::snprintf(text, sizeof text, "%08x", result);
  const f64 q = qemu().int_seconds > 0 ? 15.0 * kQemuIterations / qemu().int_seconds : 0;
  report(state, 15ll * kIterations + 9, text, q, seconds);
}
BENCHMARK(BM_IntegerKernel)->Unit(benchmark::kMillisecond);

void BM_FloatKernel(benchmark::State& state) {
  const Kernels& k = kernels();
  f64 result = 0;
  f64 seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (u32 i = 0; i < 256; ++i) ks::mem::store_be<f64>(ks::mem::host_ptr(kBuffer + 8 * i), i * 0.25);
    GuestContext ctx{};
    ctx.gpr[3] = kBuffer;
    ctx.gpr[4] = kIterations;
    ctx.fpr[1].ps0 = 0.5;
    ctx.fpr[2].ps0 = 0.5;
    ks::interp::run(&ctx, ks::mem::guest_base, k.fp_kernel);
    result = ctx.fpr[1].ps0;
    benchmark::ClobberMemory();
    seconds += std::chrono::duration<f64>(std::chrono::steady_clock::now() - start).count();
  }
  char text[32];
  std::snprintf(text, sizeof text, "%g", result);
  const f64 q = qemu().fp_seconds > 0 ? 11.0 * kQemuIterations / qemu().fp_seconds : 0;
  report(state, 11ll * kIterations + 5, text, q, seconds);
}
BENCHMARK(BM_FloatKernel)->Unit(benchmark::kMillisecond);
}  // namespace
