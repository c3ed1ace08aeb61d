// Decoding, analysis and GLSL text of synthetic 200- and 2,000-instruction pixel programs,
// beside glslang's in-process compile of the same text (the "ratio" counter: translation
// time / glslang time, same run).
#include <benchmark/benchmark.h>

#include <chrono>

#include "shaders/fixtures.h"
#include "shaders/support/lavapipe_harness.h"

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
  // glslang's compile of the same text, measured in the same run.
  auto g0 = std::chrono::steady_clock::now();
  constexpr int kGlslangRuns = 5;
  for (int i = 0; i < kGlslangRuns; i++) benchmark::DoNotOptimize(compile_to_spirv(text, 1, &error));
  double glslang = std::chrono::duration<double>(std::chrono::steady_clock::now() - g0).count() / kGlslangRuns;
  double translate = 0;
  int64_t n = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto t = translate_ps(program, regs);
    translate += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(t->text.size());
    n++;
  }
  state.counters["glslang_ms"] = glslang * 1000;
  state.counters["translate_ms"] = translate / n * 1000;
  state.counters["ratio"] = (translate / n) / glslang;
  state.counters["text_kb"] = text.size() / 1024.0;
  if (!error.empty()) state.SkipWithError(error.c_str());
}
BENCHMARK(BM_TranslateBesideGlslang)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
}  // namespace
