// The draw pipeline registry: the hashes of a draw's state, the lookup of its pipeline info
// and the creation of new ones, compiled at once or on the workers.
#include <bit>
#include <cstring>

#include "latte/active_shaders.h"
#include "latte/fetch_shader.h"
#include "latte/gpu_registers.h"
#include "vulkan/cached_fbo.h"
#include "vulkan/pipeline_cache.h"
#include "vulkan/pipeline_compiler.h"
#include "vulkan/pipeline_info.h"
#include "vulkan/shader_vk.h"
#include "vulkan/vulkan_renderer.h"

namespace {
// The inputs of a pipeline beside its shaders and fetch shader, value by value. The same
// gathering makes what a record keeps, what a lookup compares with it and what the hashes
// (which only pick the bucket) are made of, so the three never disagree on what a pipeline is
// built from.

// The vertex layout, which a draw of a sequence checks again when its buffers change: each
// buffer's stride, the primitive type, stream-out and the clip control's rasterizer discard.
// At most 16 strides: the main groups are buffers 0 to 15.
[[gnu::always_inline]] inline u32 gather_layout(const LatteVertexFetch* fetch, const u32* r, u32* out) {
  u32 n = 0;
  if (fetch)
    for (const LatteVertexFetchGroup& g : fetch->mainGroups)
      if (n < 16) out[n++] = LatteVertexFetchGroup_GetStride(g, r);
  out[n++] = r[0x2256];
  out[n++] = r[0xA2AC];
  out[n++] = r[0xA204] & (1u << 22);
  return n;
}

// The state the compiler reads: raster (PA_SU_SC_MODE_CNTL, PA_CL_CLIP_CNTL, the VTE bit of
// rasterizer discard), colour (CB_COLOR_CONTROL, CB_TARGET_MASK, the blend control of each
// blending buffer) and depth and stencil (DB_DEPTH_CONTROL with the stencil references).
// Parts the pipeline ignores are left out, so states that differ only there share one: blend
// controls of buffers that do not blend, the stencil ops and references while the stencil
// test is off, the back face's while it copies the front. At most 16 values.
[[gnu::always_inline]] inline u32 gather_state(const u32* r, u32* out) {
  u32 n = 0;
  out[n++] = r[0xA205];
  out[n++] = r[0xA204];
  out[n++] = r[0xA206] & 2;
  const u32 c = r[0xA202];
  out[n++] = c;
  out[n++] = r[0xA08E];
  if (c & 0xFF00)
    for (u32 i = 0; i < 8; ++i)
      if (c & (1u << (8 + i))) out[n++] = r[0xA1E0 + i];
  const u32 d = r[0xA200];
  if (d & 1) {
    out[n++] = d;
    out[n++] = r[0xA10C];
    if (d & 0x80) out[n++] = r[0xA10D];
  } else {
    out[n++] = d & 0xFE;
  }
  return n;
}

// The 16 strides and 3 values of a layout at the most, and 16 of a state.
static_assert(19 + 16 <= PipelineInputs::kMostValues);
static_assert(sizeof(VKRObjectRenderPass::colorFormats) == 8 * sizeof(u32));

// The live inputs.
[[gnu::always_inline]] inline void gather(PipelineInputs& in, const LatteVertexFetch* fetch,
                                          const LatteTranslatedShader* vs, const LatteTranslatedShader* gs,
                                          const LatteTranslatedShader* ps, const VKRObjectRenderPass* pass,
                                          const u32* r) {
  in.objects[0] = vs;
  in.objects[1] = gs;
  in.objects[2] = ps;
  in.objects[3] = fetch;
  in.renderPass = pass;
  const u32 layout = gather_layout(fetch, r, in.values);
  in.layoutCount = static_cast<u8>(layout);
  in.count = static_cast<u8>(layout + gather_state(r, in.values + layout));
}

// What a record keeps: the inputs it was built from, with its render pass's formats.
void record(PipelineInputs& in, const LatteVertexFetch* fetch, const LatteTranslatedShader* vs,
            const LatteTranslatedShader* gs, const LatteTranslatedShader* ps, const VKRObjectRenderPass* pass,
            const u32* r) {
  gather(in, fetch, vs, gs, ps, pass, r);
  std::memcpy(in.passFormats, pass->colorFormats, sizeof(pass->colorFormats));
  in.passFormats[8] = pass->depthFormat;
}

// The hashes only pick a bucket: each part turns the sum before the next comes in, so equal
// parts in other places do not meet. Other states can still meet (a change in one part undone
// in the next), which costs only a shared bucket, as every lookup compares the inputs (the
// registry's maps mix their keys themselves). Values go in two at a time, side by side.
[[gnu::always_inline]] inline u64 turn_in(u64 h, u64 part) { return std::rotl(h + part, 23); }

[[gnu::always_inline]] inline u64 turn_in(u64 h, const u32* values, u32 count) {
  u32 i = 0;
  for (; i + 1 < count; i += 2) h = turn_in(h, values[i] | u64{values[i + 1]} << 32);
  return i < count ? turn_in(h, values[i]) : h;
}

[[gnu::always_inline]] inline u64 layout_hash(const LatteVertexFetch* fetch, const u32* values, u32 count) {
  return turn_in(turn_in(0x4C41594F55544B59ull, fetch ? fetch->registryKey : 0), values, count);
}

// Every stage's full key: the translations of one program differ in their aux hash alone, and
// programs that share a base hash in their program identity.
[[gnu::always_inline]] inline u64 state_hash(u64 layout, const LatteTranslatedShader* vs,
                                             const LatteTranslatedShader* gs, const LatteTranslatedShader* ps,
                                             u64 renderPassHash, const u32* values, u32 count) {
  u64 h = layout;
  for (const LatteTranslatedShader* shader : {vs, gs, ps}) {
    h = turn_in(h, shader ? shader->baseHash : 0);
    if (shader) h = turn_in(h, shader->auxHash ^ std::rotl(shader->programIdentity, 29));
  }
  return turn_in(turn_in(h, renderPassHash), values, count);
}
}  // namespace

u64 VulkanRenderer::CalcVertexLayoutHash(const LatteVertexFetch* fetch, const u32* regs) {
  u32 values[PipelineInputs::kMostValues];
  return layout_hash(fetch, values, gather_layout(fetch, regs, values));
}

u64 VulkanRenderer::CalcPipelineStateHash(u64 layout, const LatteTranslatedShader* vs, const LatteTranslatedShader* gs,
                                          const LatteTranslatedShader* ps, u64 renderPassHash, const u32* regs) {
  u32 values[PipelineInputs::kMostValues];
  return state_hash(layout, vs, gs, ps, renderPassHash, values, gather_state(regs, values));
}

bool VulkanRenderer::VertexLayoutMatches(const PipelineInfo* info, const LatteVertexFetch* fetch, const u32* regs) {
  if (info->inputs.objects[3] != fetch) return false;
  u32 values[PipelineInputs::kMostValues];
  const u32 count = gather_layout(fetch, regs, values);
  if (count != info->inputs.layoutCount) return false;
  // Value by value, as the values were written just before.
  for (u32 i = 0; i < count; ++i)
    if (values[i] != info->inputs.values[i]) return false;
  return true;
}

PipelineInfo* VulkanRenderer::FindPipelineInfo() {
  const LatteTranslatedShader* vs = LatteShader_GetActiveVertexShader();
  if (!vs || !activeFbo || !activeFbo->renderPass) return nullptr;
  auto outer = pipelineRegistry.find(vs->baseHash);
  if (outer == pipelineRegistry.end()) return nullptr;
  const LatteVertexFetch* fetch = LatteShader_GetActiveFetchShader();
  const LatteTranslatedShader* gs = LatteShader_GetActiveGeometryShader();
  const LatteTranslatedShader* ps = LatteShader_GetActivePixelShader();
  const VKRObjectRenderPass* pass = activeFbo->renderPass;
  PipelineInputs live;
  gather(live, fetch, vs, gs, ps, pass, g_latte_registers.registers.data());
  // Most pixel shaders draw with one state: the pipeline found for this one last comes first.
  RendererShaderVk* psVk = ps ? static_cast<RendererShaderVk*>(ps->rendererShader) : nullptr;
  PipelineInfo* last = psVk ? psVk->lastPipeline.load(std::memory_order_relaxed) : nullptr;
  if (last && last->inputs.Matches(live)) return last;
  const u64 layout = layout_hash(fetch, live.values, live.layoutCount);
  const u64 state =
      state_hash(layout, vs, gs, ps, pass->hash, live.values + live.layoutCount, live.count - live.layoutCount);
  auto inner = outer->second.find(state);
  if (inner == outer->second.end()) return nullptr;
  // The hashes pick the chain; a record serves only the inputs it was built from.
  for (PipelineInfo* info = inner->second; info; info = info->nextInBucket)
    if (info->inputs.Matches(live)) {
      // Kept by the shader the record was built with, which clears it when the record goes.
      if (psVk && psVk == info->pixelShaderVk) psVk->lastPipeline.store(info, std::memory_order_relaxed);
      return info;
    }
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
  record(info->inputs, fetch, vs, gs, ps, activeFbo->renderPass, regs);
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
