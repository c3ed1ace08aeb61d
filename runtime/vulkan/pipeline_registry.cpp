// The draw pipeline registry: the hashes of a draw's state, the lookup of its pipeline info
// and the creation of new ones, compiled at once or on the workers.
#include <bit>

#include "latte/active_shaders.h"
#include "latte/fetch_shader.h"
#include "latte/gpu_registers.h"
#include "vulkan/cached_fbo.h"
#include "vulkan/pipeline_cache.h"
#include "vulkan/pipeline_compiler.h"
#include "vulkan/pipeline_info.h"
#include "vulkan/vulkan_renderer.h"

namespace {
u64 rotl(u64 h, int n) { return std::rotl(h, n); }
}  // namespace

u64 VulkanRenderer::CalcVertexLayoutHash(const LatteVertexFetch* fetch, const u32* regs) {
  u64 h = 0;
  if (fetch) {
    for (const LatteVertexFetchGroup& g : fetch->mainGroups) h = rotl(h, 7) + 3ull * LatteVertexFetchGroup_GetStride(g, regs);
    h += fetch->registryKey;
  }
  h = rotl(h, 7);
  h += regs[0x2256];
  h = rotl(h, 7);
  h += regs[0xA2AC];
  h = rotl(h, 7);
  if (regs[0xA204] & (1u << 22)) h += 0x333333;
  return h;
}

u64 VulkanRenderer::CalcPipelineStateHash(u64 a, const LatteTranslatedShader* vs, const LatteTranslatedShader* gs,
                                          const LatteTranslatedShader* ps, u64 renderPassHash, const u32* regs) {
  const u64 m = (a * 3605809ull) % 0x7F980D3BF9B4639Dull;
  // Every stage's full key: the translations of one program differ in their aux hash alone,
  // and programs that share a base hash in their program identity.
  u64 h = rotl((a >> 8) + (vs ? vs->baseHash : 0) + m, 13);
  if (vs) h = rotl(h + vs->auxHash + rotl(vs->programIdentity, 17), 29);
  if (gs) h = rotl(h + gs->baseHash, 13) + gs->auxHash + rotl(gs->programIdentity, 17);
  h = rotl(h, 13);
  if (ps) h += ps->baseHash + ps->auxHash + rotl(ps->programIdentity, 17);
  h = rotl(h, 13);
  h = rotl(h + regs[0xA205], 7);
  h = rotl(h + regs[0xA204], 7);
  // The rasterizer-discard state also depends on PA_CL_VTE_CNTL bit 1.
  if (regs[0xA206] & 2) h += 0x2222;
  const u32 c = regs[0xA202];
  h += regs[0xA08E] + static_cast<u64>(c);
  if (c & 0xFF00)
    for (u32 i = 0; i < 8; ++i)
      if (c & (1u << (8 + i))) h = rotl(h, 7) + regs[0xA1E0 + i];
  h += renderPassHash;
  u32 d = regs[0xA200];
  if (d & 1) {
    h = rotl(h + regs[0xA10C], 17);
    if (d & 0x80) h = rotl(h + regs[0xA10D], 13);
  } else {
    d &= 0xFE;
  }
  h = rotl(h, 17) + d;
  if (regs[0xA205] & (1u << 11)) h += 0x1111;
  return h;
}

PipelineInfo* VulkanRenderer::FindPipelineInfo() {
  const LatteTranslatedShader* vs = LatteShader_GetActiveVertexShader();
  if (!vs || !activeFbo || !activeFbo->renderPass) return nullptr;
  auto outer = pipelineRegistry.find(vs->baseHash);
  if (outer == pipelineRegistry.end()) return nullptr;
  const u32* regs = g_latte_registers.registers.data();
  const u64 layout = CalcVertexLayoutHash(LatteShader_GetActiveFetchShader(), regs);
  const LatteTranslatedShader* gs = LatteShader_GetActiveGeometryShader();
  const LatteTranslatedShader* ps = LatteShader_GetActivePixelShader();
  const u64 state = CalcPipelineStateHash(layout, vs, gs, ps, activeFbo->renderPass->hash, regs);
  auto inner = outer->second.find(state);
  if (inner == outer->second.end()) return nullptr;
  // The hash picks the pipeline; it serves only the very shaders it was built with.
  PipelineInfo* info = inner->second;
  if (info->vertexShader != vs || info->pixelShader != ps || info->geometryShader != gs) return nullptr;
  return info;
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
  pipelineRegistry[vs->baseHash][state] = info;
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
        inner.erase(it);
        return;
      }
    }
  }
}
