// Guest instructions per second of the interpreter on two kernels (integer arithmetic with
// loads, stores and branches; a floating-point filter), beside the same kernels run natively
// under qemu-ppc -cpu 750 in the same run (BM_Qemu*: the reference figures, as counters).
#include <benchmark/benchmark.h>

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

// Items are guest instructions; the same iteration count under qemu-ppc prints the same result.
void report(benchmark::State& state, s64 instructions_per_run, const std::string& result) {
  state.SetItemsProcessed(state.iterations() * instructions_per_run);
  state.SetLabel("items = guest instructions, result " + result);
}

void BM_IntegerKernel(benchmark::State& state) {
  const Kernels& k = kernels();
  u32 result = 0;
  for (auto _ : state) {
    for (u32 i = 0; i < 256; ++i) ks::mem::store_be<u32>(ks::mem::host_ptr(kBuffer + 4 * i), i * 2654435761u);
    GuestContext ctx{};
    ctx.gpr[3] = kBuffer;
    ctx.gpr[4] = kIterations;
    ks::interp::run(&ctx, ks::mem::guest_base, k.int_kernel);
    result = ctx.gpr[3];
    benchmark::ClobberMemory();
  }
  char text[16];
  std::snprintf(text, sizeof text, "%08x", result);
  report(state, 15ll * kIterations + 9, text);
}
BENCHMARK(BM_IntegerKernel)->Unit(benchmark::kMillisecond);

void BM_FloatKernel(benchmark::State& state) {
  const Kernels& k = kernels();
  f64 result = 0;
  for (auto _ : state) {
    for (u32 i = 0; i < 256; ++i) ks::mem::store_be<f64>(ks::mem::host_ptr(kBuffer + 8 * i), i * 0.25);
    GuestContext ctx{};
    ctx.gpr[3] = kBuffer;
    ctx.gpr[4] = kIterations;
    ctx.fpr[1].ps0 = 0.5;
    ctx.fpr[2].ps0 = 0.5;
    ks::interp::run(&ctx, ks::mem::guest_base, k.fp_kernel);
    result = ctx.fpr[1].ps0;
    benchmark::ClobberMemory();
  }
  char text[32];
  std::snprintf(text, sizeof text, "%g", result);
  report(state, 11ll * kIterations + 5, text);
}
BENCHMARK(BM_FloatKernel)->Unit(benchmark::kMillisecond);

#ifdef KS_QEMU_PPC
// The reference program prints "<kernel>: ... <rate> M guest instructions/s ..." per kernel.
void run_qemu(benchmark::State& state, const std::string& kernel) {
  const std::string command = std::string(KS_QEMU_PPC) + " -cpu 750 " + KS_BENCH_REFERENCE + " 20000000";
  double rate = 0;
  for (auto _ : state) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
      state.SkipWithError("qemu-ppc did not start");
      return;
    }
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) {
      const std::string text(line);
      const auto at = text.find(" s, ");
      if (text.rfind(kernel + ":", 0) == 0 && at != std::string::npos) rate = std::atof(line + at + 4);
    }
    if (pclose(pipe) != 0 || rate == 0) {
      state.SkipWithError("qemu-ppc run failed");
      return;
    }
  }
  state.counters["qemu_M_guest_instructions_per_s"] = rate;
}
void BM_QemuIntegerKernel(benchmark::State& state) { run_qemu(state, "int_kernel"); }
void BM_QemuFloatKernel(benchmark::State& state) { run_qemu(state, "fp_kernel"); }
BENCHMARK(BM_QemuIntegerKernel)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QemuFloatKernel)->Unit(benchmark::kMillisecond)->Iterations(1);
#endif
}  // namespace
