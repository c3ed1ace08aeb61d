// The SPIR-V cache's hit path (read, decompress, create the module) beside a full glslang
// compile of the same translated shaders, in one run on lavapipe (the "speedup" counter:
// compile time / hit time). Run under Xvfb.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>

#include "shaders/fixtures.h"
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

// Compiles every source once as game shaders with hashes from `salt`; the seconds taken.
double compile_all(u64 salt) {
  const auto t0 = std::chrono::steady_clock::now();
  u64 hash = salt;
  for (const Source& s : sources()) {
    auto* shader = static_cast<RendererShaderVk*>(
        g_renderer->CreateShader(s.type, ++hash, 0x77, s.text, true, false));
    shader->CompileImmediately();
    if (!shader->shaderModule) std::abort();
    delete shader;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_SpirvHitBesideGlslang(benchmark::State& state) {
  static TempDir dir;
  setenv("KS_CACHE_DIR", dir.path().c_str(), 1);
  benchmark_renderer();
  std::filesystem::create_directories(dir.path() / "shaderCache" / "precompiled");
  if (sources().empty()) return state.SkipWithError("no translated fixtures");
  // Without a cache: glslang for every shader.
  SpirvCache_Close();
  double glslang = 0;
  constexpr int kCompileRuns = 3;
  for (int i = 0; i < kCompileRuns; ++i) glslang += compile_all(0x1000000ull * (i + 1));
  glslang /= kCompileRuns;
  // Stored once (compiled in the loading phase of an empty cache), then every run hits.
  SpirvCache_Open(kTitle);
  compile_all(0);
  const s32 before = g_glslangCompileCount.load();
  double hits = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    hits += compile_all(0);
    ++runs;
  }
  if (g_glslangCompileCount.load() != before) state.SkipWithError("a cached shader went through glslang");
  SpirvCache_EndLoading();
  SpirvCache_Close();
  state.counters["shaders"] = double(sources().size());
  state.counters["glslang_ms"] = glslang * 1000;
  state.counters["hit_ms"] = hits / double(runs) * 1000;
  state.counters["speedup"] = glslang / (hits / double(runs));
}
BENCHMARK(BM_SpirvHitBesideGlslang)->Unit(benchmark::kMillisecond)->MinTime(1.0);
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
