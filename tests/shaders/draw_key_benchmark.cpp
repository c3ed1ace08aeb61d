// The per-draw key of a draw: the shader selection of the live registers, the lookup of its
// fetch shader and the renderer's lookup of its pipeline (on lavapipe, run under Xvfb), over N
// draws that cycle through K pixel programs behind one vertex program with a fetch program,
// output semantics and a pixel-input table. "hit": every draw state is cached; "miss": each
// draw's state is evicted first, its programs' hashes forgotten and a frame begun, so the draw
// hashes its programs, finds its shaders in the registry and checks its fetch program again.
// Each figure is this thread's CPU time per draw, the median of several rounds that alternate
// the two. Only public interfaces of the selection, the fetch shaders and the renderer are
// used, so the file builds against earlier trees too: run the two builds in turn and compare
// their medians pair by pair.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "core/guest_memory.h"
#include "latte/active_shaders.h"
#include "latte/fetch_shader.h"
#include "latte/frame_counter.h"
#include "latte/gpu_registers.h"
#include "latte/render_targets.h"
#include "latte_asm/latte_asm.h"
#include "shaders/ps_input_table.h"
#include "shaders/registry.h"
#include "shaders/selection.h"
#include "support/paired_timing.h"
#include "vulkan/benchmark_renderer.h"
#include "vulkan/cached_fbo.h"
#include "vulkan/pipeline_info.h"
#include "vulkan/textures.h"

namespace {
namespace la = latte_asm;
constexpr u32 kVs = 0x20200000, kFs = 0x20270000, kPs = 0x20300000;

u32& reg(u32 n) { return g_latte_registers.registers[n]; }

void place(u32 address, const std::vector<u32>& words) {
  std::memcpy(ks::mem::host_ptr(address), words.data(), 4 * words.size());
}

// The benchmark's renderer with one 64 x 64 RGBA8 colour target bound, made once.
VulkanRenderer* renderer() {
  static VulkanRenderer* r = [] {
    VulkanRenderer* vr = benchmark_renderer();
    auto* target = new LatteTextureVk(vr, 1, 0x30000000, 0, 0x1A, 64, 64, 1, 64, 1, 0, 4, false);
    target->AllocateOnHost();
    target->backendMemoryAllocated = 1;
    LatteTextureView* color[8] = {target->CreateView(1, 0x1A, 0, 1, 0, 1)};
    LatteTargets_SetAttachments(color, nullptr, false);
    vr->ActivateCachedFBO(vr->CreateCachedFBO(0x99));
    return vr;
  }();
  return r;
}

struct Scene {
  u32 programs = 0;
  u32 programWords = 0;
  VulkanRenderer* r = nullptr;

  explicit Scene(u32 k) : programs(k), r(renderer()) {
    ks::mem::reserve_guest_memory();
    LatteGpuRegisters_Clear();
    LatteGpuRegisters_SetInitialValues();
    LatteShader_InstallHooks();
    // A vertex program that exports its position and two parameters; one attribute, semantic
    // 0, from vertex buffer 0.
    la::Program vs;
    vs.add(la::cf_export(la::EXPORT, 1, 60, 1));
    vs.add(la::cf_export(la::EXPORT, 2, 0, 1));
    vs.add(la::cf_export(la::EXPORT_DONE, 2, 1, 2, {0, 1, 2, 3}, 0, true));
    place(kVs, vs.words());
    reg(0xA216) = kVs / 256;
    reg(0xA217) = u32(vs.words().size() / 2);
    const u32 fetch[4] = {0x1 | (160u << 8), 0 | (13u << 22), 0, 0};
    std::memcpy(ks::mem::host_ptr(kFs), fetch, sizeof(fetch));
    reg(0xA225) = kFs / 256;
    reg(0xA226) = 2;
    reg(0xA206) = 0x3F;
    reg(0xA204) = 1u << 19;
    reg(0x2256) = 4;
    reg(0xA0E1) = 1;
    reg(0xA185) = 5 | 6u << 8;
    reg(0xA08F) = 0xF;
    reg(0xA08E) = 0xF;
    reg(0xA202) = 0xCC << 16;
    reg(0xA1B3) = 2;
    reg(0xA191) = 5;
    reg(0xA192) = 6;
    // K pixel programs of their own (words after the end tell them apart), translated once,
    // each with its pipeline.
    for (u32 i = 0; i < k; ++i) {
      la::Program ps;
      ps.add(la::cf_export(la::EXPORT_DONE, 0, 0, 1, {0, 1, 2, 3}, 0, true));
      std::vector<u32> words = ps.words();
      words.insert(words.end(), {i + 1, i + 1});
      programWords = u32(words.size());
      place(address(i), words);
      draw_state(i);
      LatteShader_SelectForDraw();
      if (LatteShader_GetShaderErrorFlag()) std::abort();
      if (!r->FindPipelineInfo()) r->CreatePipelineInfo(3);
    }
    if (LatteShader_DrawStateSetCount() != k) std::abort();
  }
  static u32 address(u32 i) { return kPs + 0x400 * i; }
  void draw_state(u32 i) const {
    reg(0xA210) = address(i) / 256;
    reg(0xA211) = programWords / 2;
  }
  // One draw: its shaders, its fetch shader and its pipeline, ready as the draw path checks it
  // next.
  void draw(u32 i) {
    draw_state(i);
    LatteShader_SelectForDraw();
    benchmark::DoNotOptimize(LatteVertexFetch_FindByGPUState());
    PipelineInfo* p = r->FindPipelineInfo();
    if (!p || !p->IsReady()) std::abort();
  }
  // Forgets the draw state of program i and every program hash and begins a frame, so its next
  // draw misses.
  void forget(u32 i) const {
    draw_state(i);
    const u32* regs = g_latte_registers.registers.data();
    LatteShader_UpdatePSInputs(regs);
    LatteShader_EvictDrawState(LatteShader_ComputeDrawStateHash(regs, LatteShader_GetPSInputTable()->hash));
    LatteShader_ResetProgramHashCache();
    g_finished_frames.fetch_add(1);
  }
};

// The CPU nanoseconds per draw of each of the rounds, hit and miss in turn.
void BM_DrawKey(benchmark::State& state) {
  const u32 k = u32(state.range(0));
  Scene scene(k);
  std::vector<u32> order(k);
  std::iota(order.begin(), order.end(), 0u);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  constexpr u32 kHitDraws = 400000, kMissDraws = 40000, kRounds = 9;
  std::vector<double> hit, miss;
  for (auto _ : state)
    for (u32 round = 0; round < kRounds; ++round) {
      double t0 = ks::bench::thread_cpu_seconds();
      for (u32 n = 0; n < kHitDraws; ++n) scene.draw(order[n % k]);
      hit.push_back((ks::bench::thread_cpu_seconds() - t0) * 1e9 / kHitDraws);
      double spent = 0;
      for (u32 n = 0; n < kMissDraws; ++n) {
        const u32 i = order[n % k];
        scene.forget(i);
        t0 = ks::bench::thread_cpu_seconds();
        scene.draw(i);
        spent += ks::bench::thread_cpu_seconds() - t0;
      }
      miss.push_back(spent * 1e9 / kMissDraws);
    }
  const ks::bench::Spread h = ks::bench::spread(hit), m = ks::bench::spread(miss);
  state.counters["hit_ns"] = h.median;
  state.counters["miss_ns"] = m.median;
  std::printf("K=%u hit ns/draw median %.1f (%.1f-%.1f); miss ns/draw median %.1f (%.1f-%.1f)\n", k, h.median, h.min,
              h.max, m.median, m.min, m.max);
  LatteShader_UnloadAll();
  LatteShader_ResetProgramHashCache();
}
BENCHMARK(BM_DrawKey)->Arg(8)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);
}  // namespace
