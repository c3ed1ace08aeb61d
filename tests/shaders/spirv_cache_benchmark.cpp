// The SPIR-V cache's hit path (read, decompress, create the module) beside a full glslang
// compile of the same translated shaders, on lavapipe. The two alternate in one run, each
// timed by this thread's CPU time, and the speed-up (compile time / hit time) is printed as
// the median and range of the pairs. Run under Xvfb.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>

#include "shaders/fixtures.h"
#include "support/paired_timing.h"
#include "support/temp_dir.h"
#include "vulkan/benchmark_renderer.h"
#include "vulkan/shader_vk.h"
#include "vulkan/spirv_cache.h"

using namespace ks::test;

namespace {
constexpr u64 kTitle = 0x000500004B535431ull;

struct Source {
  u32 type;
  std::string text;
};

const std::vector<Source>& sources() {
  static const std::vector<Source> list = [] {
    std::vector<Source> out;
    for (const Fixture& f : fixtures()) {
      if (f.stage == "geom") continue;
      auto t = f.translate();
      if (!t || t->has_error() || t->text.empty()) continue;
      out.push_back({f.stage == "vert" ? 0u : 1u, t->text});
    }
    return out;
  }();
  return list;
}

// Compiles every source once as game shaders with hashes from `salt`; the CPU seconds of
// this thread.
double compile_all(u64 salt) {
  const double t0 = ks::bench::thread_cpu_seconds();
  u64 hash = salt;
  for (const Source& s : sources()) {
    auto* shader = static_cast<RendererShaderVk*>(
        g_renderer->CreateShader(s.type, ++hash, 0x77, s.text, true, false));
    shader->CompileImmediately();
    if (!shader->shaderModule) std::abort();
    delete shader;
  }
  return ks::bench::thread_cpu_seconds() - t0;
}

void BM_SpirvHitBesideGlslang(benchmark::State& state) {
  static TempDir dir;
  setenv("KS_CACHE_DIR", dir.path().c_str(), 1);
  benchmark_renderer();
  std::filesystem::create_directories(dir.path() / "shaderCache" / "precompiled");
  if (sources().empty()) return state.SkipWithError("no translated fixtures");
  // Stored once (compiled in the loading phase of an empty cache).
  SpirvCache_Open(kTitle);
  compile_all(0);
  SpirvCache_Close();
  // Each pair: without a cache, glslang for every shader; then, with the cache open in its
  // loading phase, every shader a hit.
  // The hits run several times per pair: one set takes about a millisecond.
  constexpr int kPairs = 7, kHitRuns = 10;
  ks::bench::Pairs pairs;
  bool missed = false;
  u64 salt = 0;
  for (auto _ : state)
    for (int i = 0; i < kPairs; ++i) {
      const double glslang = compile_all(0x1000000ull * ++salt);
      SpirvCache_Open(kTitle);
      const s32 before = g_glslangCompileCount.load();
      double hit = 0;
      for (int r = 0; r < kHitRuns; ++r) hit += compile_all(0) / kHitRuns;
      missed |= g_glslangCompileCount.load() != before;
      SpirvCache_EndLoading();
      SpirvCache_Close();
      pairs.add(hit, glslang);
    }
  if (missed) state.SkipWithError("a cached shader went through glslang");
  const ks::bench::Spread speedup = pairs.speed();
  state.counters["shaders"] = double(sources().size());
  state.counters["glslang_ms"] = ks::bench::spread(pairs.anchor).median * 1000;
  state.counters["hit_ms"] = ks::bench::spread(pairs.measured).median * 1000;
  state.counters["speedup_median"] = speedup.median;
  state.counters["speedup_min"] = speedup.min;
  state.counters["speedup_max"] = speedup.max;
  std::printf("%s\n", ks::bench::describe("SPIR-V cache hits vs glslang compiles", "glslang time / hit time", speedup,
                                          pairs, "ms per shader set", 1e3).c_str());
}
BENCHMARK(BM_SpirvHitBesideGlslang)->Iterations(1)->Unit(benchmark::kMillisecond);
}  // namespace
// The renderer goes before the process's static objects, with its threads.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_renderer) {
    g_renderer->Shutdown();
    delete g_renderer;
    g_renderer = nullptr;
  }
  return 0;
}
