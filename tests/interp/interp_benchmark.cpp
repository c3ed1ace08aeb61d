// The interpreter against qemu-ppc -cpu 750 running the same guest code: the integer and
// floating-point kernels (kernels.S) and an ordinary compiled C program (ordinary.c, packed
// into an RPX by our packer and loaded by the runtime's loader). The paired-single kernel,
// which the 750 cannot run, is timed against itself with its paired-single words left to the
// plain decoder, as the interpreter ran them before it decoded them in advance. Each pair runs the code once
// in the interpreter, timed by this thread's CPU time, and once under qemu-ppc, timed by the
// CPU time of qemu's thread inside the guest program; both must print the same result before
// their times count. The pairs alternate in one run; the ratio (the interpreter's speed over
// qemu's) is printed as the median and range of the pairs:
//   interp_benchmark [--benchmark_filter=Integer|Float|Ordinary|Paired]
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
#include "core/interp/exec.h"
#include "core/interp/interpreter.h"
#include "core/rpx_loader.h"
#include "platform/child_process.h"
#include "support/paired_timing.h"

namespace {
constexpr u32 kCode = 0x02010000;  // the kernels; the ordinary program's code is at 0x02000000
constexpr u32 kBuffer = 0x10100000;
constexpr u32 kStackTop = 0x10F00000;
constexpr int kPairs = 11;  // qemu-ppc's CPU time swings with the machine's load

struct Guest {
  u32 int_kernel = 0, fp_kernel = 0, ps_kernel = 0, ordinary = 0;
  std::vector<ks::rpx::CodeRange> ranges;
  std::string error;
  Guest() {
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
      if (name == "ps_kernel") ps_kernel = kCode + std::stoul(value, nullptr, 16);
    }
    const std::vector<u8> rpx = ks::rpx::read_file(KS_BENCH_ORDINARY_RPX);
    const std::vector<ks::rpx::Section> sections = ks::rpx::parse_sections(rpx);
    ks::rpx::place_and_relocate(sections);
    for (const ks::rpx::Section& s : sections)
      if (s.name == ".text") {
        ordinary = s.sh_addr;  // ordinary_run comes first
        ranges.push_back({s.sh_addr, s.sh_addr + static_cast<u32>(s.data.size())});
      }
    if (!ordinary) error = "the ordinary program's RPX has no .text";
    if (ranges.empty() || ranges.back().end > kCode) error = "the ordinary program's code reaches the kernels";
    ranges.push_back({kCode, kCode + static_cast<u32>(bytes.size())});
    ks::interp::set_patched_ranges({}, ranges, {});
  }
};
const Guest& guest() {
  static Guest g;
  return g;
}

// One run under qemu-ppc: its result text and its thread's CPU seconds; empty on failure.
struct QemuRun {
  std::string result;
  double cpu = 0;
};
QemuRun run_qemu(const char* kernel, u32 n) {
  QemuRun q;
#if defined(KS_QEMU_PPC) && defined(KS_BENCH_REFERENCE)
  const ks::platform::CapturedRun run =
      ks::platform::run_and_capture({KS_QEMU_PPC, "-cpu", "750", KS_BENCH_REFERENCE, kernel, std::to_string(n)});
  std::istringstream out(run.out);
  std::string name, word1, word2;
  out >> name >> word1 >> q.result >> word2 >> q.cpu;
  if (!out || name != kernel) q = {};
#else
  (void)kernel;
  (void)n;
#endif
  return q;
}

// One run in the interpreter: the result text; cpu gets this thread's CPU seconds.
std::string run_interp(const char* kernel, u32 n, double& cpu) {
  const Guest& g = guest();
  GuestContext ctx{};
  std::string kind = kernel;
  if (kind == "int") {
    for (u32 i = 0; i < 256; ++i) ks::mem::store_be<u32>(ks::mem::host_ptr(kBuffer + 4 * i), i * 2654435761u);
    ctx.gpr[3] = kBuffer;
    ctx.gpr[4] = n;
  } else if (kind == "fp") {
    for (u32 i = 0; i < 256; ++i) ks::mem::store_be<f64>(ks::mem::host_ptr(kBuffer + 8 * i), i * 0.25);
    ctx.gpr[3] = kBuffer;
    ctx.gpr[4] = n;
    ctx.fpr[1].ps0 = 0.5;
    ctx.fpr[2].ps0 = 0.5;
  } else if (kind == "ps") {
    // Eight slots of floats and u8, s8, u16 and s16 elements, then {0.5, 0.5}.
    for (u32 slot = 0; slot < 8; ++slot) {
      u8* p = ks::mem::host_ptr(kBuffer + 32 * slot);
      for (u32 i = 0; i < 32; ++i) p[i] = u8((slot * 32 + i) * 37);
      ks::mem::store_be<f32>(p, 0.125f * f32(slot));
      ks::mem::store_be<f32>(p + 4, -0.25f * f32(slot));
      ks::mem::store_be<f32>(p + 20, 1.5f);
    }
    ks::mem::store_be<f32>(ks::mem::host_ptr(kBuffer + 256), 0.5f);
    ks::mem::store_be<f32>(ks::mem::host_ptr(kBuffer + 260), 0.5f);
    ctx.gpr[3] = kBuffer;
    ctx.gpr[4] = n;
  } else {
    ctx.gpr[1] = kStackTop;
    ctx.gpr[3] = n;
  }
  const u32 entry = kind == "int"  ? g.int_kernel
                    : kind == "fp" ? g.fp_kernel
                    : kind == "ps" ? g.ps_kernel
                                   : g.ordinary;
  const double t0 = ks::bench::thread_cpu_seconds();
  ks::interp::run(&ctx, ks::mem::guest_base, entry);
  cpu = ks::bench::thread_cpu_seconds() - t0;
  char text[64];
  if (kind == "ps")
    std::snprintf(text, sizeof text, "%.17g %.17g", ctx.fpr[1].ps0, ctx.fpr[1].ps1);
  else if (kind == "fp")
    std::snprintf(text, sizeof text, "%g", ctx.fpr[1].ps0);
  else
    std::snprintf(text, sizeof text, "%08x", ctx.gpr[3]);
  return text;
}

void compare(benchmark::State& state, const char* kernel, const char* what, u32 n) {
  if (!guest().error.empty()) {
    state.SkipWithError(guest().error.c_str());
    return;
  }
  ks::bench::Pairs pairs;
  std::string result;
  for (auto _ : state) {
    for (int i = 0; i < kPairs; ++i) {
      double interp_cpu = 0;
      const std::string mine = run_interp(kernel, n, interp_cpu);
      const QemuRun q = run_qemu(kernel, n);
      if (q.result.empty()) {
        state.SkipWithError("qemu-ppc or the reference program is missing or failed");
        return;
      }
      if (q.result != mine) {
        state.SkipWithError(("results differ: interpreter " + mine + ", qemu-ppc " + q.result).c_str());
        return;
      }
      result = mine;
      pairs.add(interp_cpu / n, q.cpu / n);
    }
  }
  const ks::bench::Spread speed = pairs.speed();
  state.counters["vs_qemu_median"] = speed.median;
  state.counters["vs_qemu_min"] = speed.min;
  state.counters["vs_qemu_max"] = speed.max;
  state.SetLabel("result " + result);
  std::printf("%s\n", ks::bench::describe(what, "interpreter speed / qemu-ppc speed", speed, pairs, "ns per iteration", 1e9).c_str());
}

void BM_IntegerKernel(benchmark::State& state) { compare(state, "int", "integer kernel", 8000000); }
BENCHMARK(BM_IntegerKernel)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_FloatKernel(benchmark::State& state) { compare(state, "fp", "floating-point kernel", 2000000); }
BENCHMARK(BM_FloatKernel)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_OrdinaryProgram(benchmark::State& state) { compare(state, "ordinary", "ordinary C program", 1000); }
BENCHMARK(BM_OrdinaryProgram)->Iterations(1)->Unit(benchmark::kMillisecond);

// The paired-single kernel decoded in advance against the same kernel with its paired-single
// words left to the plain decoder, alternated, each run from a freshly decoded cache.
void BM_PairedSingleKernel(benchmark::State& state) {
  const Guest& g = guest();
  if (!g.error.empty() || !g.ps_kernel) {
    state.SkipWithError(g.error.empty() ? "the kernels have no ps_kernel" : g.error.c_str());
    return;
  }
  constexpr u32 n = 1000000;
  ks::bench::Pairs pairs;
  std::string result;
  for (auto _ : state) {
    for (int i = 0; i < kPairs; ++i) {
      double decoded_cpu = 0, plain_cpu = 0;
      ks::interp::set_patched_ranges({}, g.ranges, {});
      const std::string decoded = run_interp("ps", n, decoded_cpu);
      ks::interp::detail::set_decodes_paired_singles(false);
      ks::interp::set_patched_ranges({}, g.ranges, {});
      ks::interp::detail::set_decodes_paired_singles(true);
      const std::string plain = run_interp("ps", n, plain_cpu);
      if (decoded != plain) {
        state.SkipWithError(("results differ: decoded " + decoded + ", plain decoder " + plain).c_str());
        return;
      }
      result = decoded;
      pairs.add(decoded_cpu / n, plain_cpu / n);
    }
  }
  ks::interp::set_patched_ranges({}, g.ranges, {});
  const ks::bench::Spread speed = pairs.speed();
  state.counters["vs_plain_median"] = speed.median;
  state.counters["vs_plain_min"] = speed.min;
  state.counters["vs_plain_max"] = speed.max;
  state.SetLabel("result " + result);
  std::printf("%s\n", ks::bench::describe("paired-single kernel", "decoded speed / plain-decoder speed", speed, pairs,
                                          "ns per iteration", 1e9).c_str());
}
BENCHMARK(BM_PairedSingleKernel)->Iterations(1)->Unit(benchmark::kMillisecond);
}  // namespace
