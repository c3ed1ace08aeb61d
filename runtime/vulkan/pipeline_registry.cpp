// The draw pipeline registry: the hashes of a draw's state, the lookup of its pipeline info
// and the creation of new ones, compiled at once or on the workers.
#include <bit>
#include <vector>

#include "latte/active_shaders.h"
#include "latte/fetch_shader.h"
#include "latte/gpu_registers.h"
#include "vulkan/cached_fbo.h"
#include "vulkan/pipeline_cache.h"
#include "vulkan/pipeline_compiler.h"
#include "vulkan/pipeline_info.h"
#include "vulkan/vulkan_renderer.h"

namespace {
// The inputs of a pipeline beside its shaders and fetch shader, part by part. One walk serves
// the hash (which only picks the bucket), the copy a record keeps and the comparison a lookup
// makes, so the three never disagree on what a pipeline is built from.

// The vertex layout, which a draw of a sequence checks again when its buffers change: each
// buffer's stride, the primitive type, stream-out and the clip control's rasterizer discard.
template <typename Sink>
void visit_layout(const LatteVertexFetch* fetch, const u32* r, Sink& s) {
  if (fetch)
    for (const LatteVertexFetchGroup& g : fetch->mainGroups) s.value(LatteVertexFetchGroup_GetStride(g, r));
  s.value(r[0x2256]);
  s.value(r[0xA2AC]);
  s.value(r[0xA204] & (1u << 22));
}

// The state the compiler reads: raster (PA_SU_SC_MODE_CNTL, PA_CL_CLIP_CNTL, the VTE bit of
// rasterizer discard), colour (CB_COLOR_CONTROL, CB_TARGET_MASK, the blend control of each
// blending buffer) and depth and stencil (DB_DEPTH_CONTROL with the stencil references).
// Parts the pipeline ignores are left out, so states that differ only there share one: blend
// controls of buffers that do not blend, the stencil ops and references while the stencil
// test is off, the back face's while it copies the front.
template <typename Sink>
void visit_state(const u32* r, Sink& s) {
  s.value(r[0xA205]);
  s.value(r[0xA204]);
  s.value(r[0xA206] & 2);
  const u32 c = r[0xA202];
  s.value(c);
  s.value(r[0xA08E]);
  for (u32 i = 0; i < 8; ++i)
    if (c & (1u << (8 + i))) s.value(r[0xA1E0 + i]);
  const u32 d = r[0xA200];
  if (d & 1) {
    s.value(d);
    s.value(r[0xA10C]);
    if (d & 0x80) s.value(r[0xA10D]);
  } else {
    s.value(d & 0xFE);
  }
}

// The render pass as a pipeline sees it: the format of each colour slot and the depth format.
template <typename Sink>
void visit_pass(const VKRObjectRenderPass* pass, Sink& s) {
  for (u32 format : pass->colorFormats) s.value(format);
  s.value(pass->depthFormat);
}

u64 mix(u64 x) {
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Each part turned and multiplied in, so parts cannot cancel by adding up; a final mix.
struct HashSink {
  u64 h;
  void value(u64 v) { h = (std::rotl(h, 23) ^ v) * 0x9FB21C651E98DF25ull; }
};

struct GatherSink {
  std::vector<u32>& out;
  void value(u32 v) { out.push_back(v); }
};

struct CompareSink {
  const std::vector<u32>& stored;
  size_t at = 0;
  bool same = true;
  void value(u32 v) {
    same = same && at < stored.size() && stored[at] == v;
    ++at;
  }
  bool matched() const { return same && at == stored.size(); }
};

void hash_shader(HashSink& s, const LatteTranslatedShader* shader) {
  s.value(shader ? 1 : 0);
  if (!shader) return;
  s.value(shader->baseHash);
  s.value(shader->auxHash);
  s.value(shader->programIdentity);
}
}  // namespace

u64 VulkanRenderer::CalcVertexLayoutHash(const LatteVertexFetch* fetch, const u32* regs) {
  HashSink s{0x4C41594F55544B59ull};
  s.value(fetch ? fetch->registryKey : 0);
  visit_layout(fetch, regs, s);
  return mix(s.h);
}

u64 VulkanRenderer::CalcPipelineStateHash(u64 layout, const LatteTranslatedShader* vs, const LatteTranslatedShader* gs,
                                          const LatteTranslatedShader* ps, u64 renderPassHash, const u32* regs) {
  // Every stage's full key: the translations of one program differ in their aux hash alone,
  // and programs that share a base hash in their program identity.
  HashSink s{layout};
  hash_shader(s, vs);
  hash_shader(s, gs);
  hash_shader(s, ps);
  s.value(renderPassHash);
  visit_state(regs, s);
  return mix(s.h);
}

void VulkanRenderer::RecordPipelineInputs(PipelineInfo* info, const u32* regs, const VKRObjectRenderPass* pass) {
  info->layoutInputs.clear();
  info->stateInputs.clear();
  GatherSink layout{info->layoutInputs}, state{info->stateInputs};
  visit_layout(info->fetchShader, regs, layout);
  visit_state(regs, state);
  visit_pass(pass, state);
}

bool VulkanRenderer::VertexLayoutMatches(const PipelineInfo* info, const LatteVertexFetch* fetch, const u32* regs) {
  if (info->fetchShader != fetch) return false;
  CompareSink s{info->layoutInputs};
  visit_layout(fetch, regs, s);
  return s.matched();
}

bool VulkanRenderer::PipelineMatches(const PipelineInfo* info, const LatteVertexFetch* fetch,
                                     const LatteTranslatedShader* vs, const LatteTranslatedShader* gs,
                                     const LatteTranslatedShader* ps, const VKRObjectRenderPass* pass,
                                     const u32* regs) {
  if (info->vertexShader != vs || info->pixelShader != ps || info->geometryShader != gs) return false;
  if (!VertexLayoutMatches(info, fetch, regs)) return false;
  CompareSink s{info->stateInputs};
  visit_state(regs, s);
  visit_pass(pass, s);
  return s.matched();
}

PipelineInfo* VulkanRenderer::FindPipelineInfo() {
  const LatteTranslatedShader* vs = LatteShader_GetActiveVertexShader();
  if (!vs || !activeFbo || !activeFbo->renderPass) return nullptr;
  auto outer = pipelineRegistry.find(vs->baseHash);
  if (outer == pipelineRegistry.end()) return nullptr;
  const u32* regs = g_latte_registers.registers.data();
  const LatteVertexFetch* fetch = LatteShader_GetActiveFetchShader();
  const LatteTranslatedShader* gs = LatteShader_GetActiveGeometryShader();
  const LatteTranslatedShader* ps = LatteShader_GetActivePixelShader();
  const VKRObjectRenderPass* pass = activeFbo->renderPass;
  const u64 state = CalcPipelineStateHash(CalcVertexLayoutHash(fetch, regs), vs, gs, ps, pass->hash, regs);
  auto inner = outer->second.find(state);
  if (inner == outer->second.end()) return nullptr;
  // The hashes pick the chain; a record serves only the inputs it was built from.
  for (PipelineInfo* info = inner->second; info; info = info->nextInBucket)
    if (PipelineMatches(info, fetch, vs, gs, ps, pass, regs)) return info;
  return nullptr;
}

bool VulkanRenderer::MayCompilePipelineAsync(u32 vertexCount) {
  if (features.tracingTool) return false;
  if (!activeFbo) return false;
  if (activeFbo->extent.width == 1600 && activeFbo->extent.height == 1600) return false;
  return vertexCount >= 7 || activeFbo->depthBuffer != nullptr;
}

PipelineInfo* VulkanRenderer::CreatePipelineInfo(u32 vertexCount) {
  static const bool hookSet = [] {
    CachedFBOVk::deletePipelineInfo = [](PipelineInfo* info) { delete info; };
    return true;
  }();
  (void)hookSet;
  const u32* regs = g_latte_registers.registers.data();
  LatteVertexFetch* fetch = LatteShader_GetActiveFetchShader();
  LatteTranslatedShader* vs = LatteShader_GetActiveVertexShader();
  LatteTranslatedShader* gs = LatteShader_GetActiveGeometryShader();
  LatteTranslatedShader* ps = LatteShader_GetActivePixelShader();
  const u64 layout = CalcVertexLayoutHash(fetch, regs);
  const u64 state = CalcPipelineStateHash(layout, vs, gs, ps, activeFbo->renderPass->hash, regs);
  auto* info = new PipelineInfo(layout, state, fetch, vs, ps, gs);
  RecordPipelineInputs(info, regs, activeFbo->renderPass);
  PipelineInfo*& head = pipelineRegistry[vs->baseHash][state];
  info->nextInBucket = head;
  head = info;
  info->registered = true;
  info->fbo = activeFbo;
  activeFbo->pipelineInfos.push_back(info);

  auto* compiler = new PipelineCompiler();
  if (!compiler->InitFromCurrentGPUState(info, regs, activeFbo->renderPass,
                                         PipelineCompiler::NeedsRobustBufferAccess(vs, ps, gs))) {
    delete compiler;
    return info;
  }
  PipelineCache::Instance().AddCurrentStateIfNew(vs->baseHash, state);
  if (MayCompilePipelineAsync(vertexCount)) {
    if (compiler->Compile(false, true, true)) delete compiler;
    else PipelineCompiler::QueueAsync(compiler);
  } else {
    compiler->Compile(true, true, true);
    delete compiler;
  }
  return info;
}

PipelineInfo* VulkanRenderer::GetOrCreatePipelineInfo(u32 vertexCount) {
  if (PipelineInfo* info = FindPipelineInfo()) return info;
  return CreatePipelineInfo(vertexCount);
}

void VulkanRenderer::RemovePipelineInfo(PipelineInfo* info) {
  for (auto& [vsHash, inner] : pipelineRegistry) {
    for (auto it = inner.begin(); it != inner.end(); ++it) {
      if (it->second == info) {
        if (info->nextInBucket) it->second = info->nextInBucket;
        else inner.erase(it);
        info->nextInBucket = nullptr;
        return;
      }
      for (PipelineInfo* p = it->second; p->nextInBucket; p = p->nextInBucket)
        if (p->nextInBucket == info) {
          p->nextInBucket = info->nextInBucket;
          info->nextInBucket = nullptr;
          return;
        }
    }
  }
}
