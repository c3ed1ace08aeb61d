// Decoding, analysis and GLSL text of synthetic 200- and 2,000-instruction pixel programs,
// beside glslang's in-process compile of the same text. The two alternate in one run, each
// timed by this thread's CPU time, and the ratio (translation time / glslang time) is
// printed as the median and range of the pairs.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "shaders/fixtures.h"
#include "shaders/support/lavapipe_harness.h"
#include "support/paired_timing.h"

using namespace ks::test;

namespace {
std::vector<u32> synthetic_program(u32 instructions) {
  la::Program p;
  std::vector<la::AluGroup> groups;
  u32 slots = 0;
  auto flush = [&] {
    if (!groups.empty()) p.alu(la::ALU, groups);
    groups.clear();
    slots = 0;
  };
  for (u32 i = 0; i < instructions / 4; i++) {
    u32 a = 1 + i % 24, b = 1 + (i * 7) % 24, c = 1 + (i * 13) % 24;
    if (slots + 5 > 128) flush();
    // PV reaches back one group, never across a clause.
    la::Src previous = groups.empty() ? la::gpr(c, 1) : la::pv(0);
    la::AluGroup g;
    g.ops = {la::op2(0x00, dst(a, 0), la::gpr(b, 1), la::gpr(c, 2)), la::op2(0x01, dst(a, 1), previous, la::gpr(c, 0)),
             la::op3(0x10, dst(a, 2), la::gpr(b, 0), la::literal(0), la::gpr(c, 3)),
             la::op2(0x03, dst(a, 3), la::neg(la::gpr(b, 3)), la::cfile(i % 32, 1))};
    g.literals = {0x3F000000};
    groups.push_back(g);
    slots += 5;
  }
  flush();
  p.fetch({la::encode(la::Tex{})});
  p.add(export_color(1));
  return p.words();
}

void BM_TranslateBesideGlslang(benchmark::State& state) {
  set_ps_inputs({0});
  std::vector<u32> program = synthetic_program(static_cast<u32>(state.range(0)));
  Registers regs;
  regs.texture(1, 0, 1);
  auto first = translate_ps(program, regs);
  if (first->has_error()) return state.SkipWithError("the synthetic program does not translate");
  std::string text = first->text;
  std::string error;
  benchmark::DoNotOptimize(compile_to_spirv(text, 1, &error));  // warm-up of both sides
  benchmark::DoNotOptimize(translate_ps(program, regs)->text.size());
  // Batches of a few runs, so that a pair is long beside the clock's resolution.
  constexpr int kPairs = 9, kTranslateRuns = 20, kGlslangRuns = 3;
  ks::bench::Pairs pairs;
  for (auto _ : state)
    for (int i = 0; i < kPairs; ++i) {
      double t0 = ks::bench::thread_cpu_seconds();
      for (int r = 0; r < kTranslateRuns; ++r) benchmark::DoNotOptimize(translate_ps(program, regs)->text.size());
      const double translate = (ks::bench::thread_cpu_seconds() - t0) / kTranslateRuns;
      t0 = ks::bench::thread_cpu_seconds();
      for (int r = 0; r < kGlslangRuns; ++r) benchmark::DoNotOptimize(compile_to_spirv(text, 1, &error));
      pairs.add(translate, (ks::bench::thread_cpu_seconds() - t0) / kGlslangRuns);
    }
  const ks::bench::Spread ratio = pairs.cost();
  state.counters["ratio_median"] = ratio.median;
  state.counters["ratio_min"] = ratio.min;
  state.counters["ratio_max"] = ratio.max;
  state.counters["glslang_ms"] = ks::bench::spread(pairs.anchor).median * 1000;
  state.counters["translate_ms"] = ks::bench::spread(pairs.measured).median * 1000;
  state.counters["text_kb"] = text.size() / 1024.0;
  char what[96];
  std::snprintf(what, sizeof what, "translation of a %d-instruction pixel program vs glslang", int(state.range(0)));
  std::printf("%s\n", ks::bench::describe(what, "translation time / glslang time", ratio, pairs, "ms", 1e3).c_str());
  if (!error.empty()) state.SkipWithError(error.c_str());
}
BENCHMARK(BM_TranslateBesideGlslang)->Arg(200)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);
}  // namespace
