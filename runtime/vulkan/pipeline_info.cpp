/*
 * Ties a pipeline record's lifetime to the objects that point at it. Construction enters the
 * record with each Vulkan shader it uses; destruction first stops its compilation, then deletes
 * its descriptor sets and withdraws it from shaders, framebuffer and registry.
 */
#include "vulkan/pipeline_info.h"

#include <algorithm>

#include "vulkan/cached_fbo.h"
#include "vulkan/descriptor_sets.h"
#include "vulkan/pipeline_compiler.h"
#include "vulkan/shader_vk.h"
#include "vulkan/vulkan_renderer.h"

namespace {
RendererShaderVk* vk_shader_of(LatteTranslatedShader* shader) {
  return shader ? static_cast<RendererShaderVk*>(shader->rendererShader) : nullptr;
}
}  // namespace

// The pixel shader precedes the geometry shader here; both have the same type, so swapped
// arguments would still compile.
PipelineInfo::PipelineInfo(u64 layoutHash, u64 stateHash, LatteVertexFetch* fetch, LatteTranslatedShader* vs,
                           LatteTranslatedShader* ps, LatteTranslatedShader* gs)
    : vertexShader(vs), geometryShader(gs), pixelShader(ps), fetchShader(fetch), vertexShaderVk(vk_shader_of(vs)),
      geometryShaderVk(vk_shader_of(gs)), pixelShaderVk(vk_shader_of(ps)), vertexLayoutHash(layoutHash),
      pipelineStateHash(stateHash) {
  pipelineObject = new VKRObjectPipeline();
  if (vertexShaderVk) vertexShaderVk->AddPipelineInfo(this);
  if (geometryShaderVk) geometryShaderVk->AddPipelineInfo(this);
  if (pixelShaderVk) pixelShaderVk->AddPipelineInfo(this);
}

PipelineInfo::~PipelineInfo() {
  // A compiler still queued for this record is dropped; a running one is waited for, since it
  // reads the shaders and the rectangle shader this record is about to lose.
  PipelineCompiler::CancelFor(this);
  VulkanRenderer* r = VulkanRenderer::Current();
  if (r) r->ForgetPipelineWait(this);
  delete rectGeometryShader;
  rectGeometryShader = nullptr;
  for (auto& cache : descriptorSetCaches) {
    // The sets are copied out and the map cleared before the first delete, so no set is deleted
    // while the map is being iterated.
    std::vector<DrawDescriptorSet*> sets;
    for (auto& [key, bucket] : cache) sets.insert(sets.end(), bucket.begin(), bucket.end());
    cache.clear();
    for (DrawDescriptorSet* set : sets) {
      set->owner = nullptr;
      delete set;
    }
  }
  if (vertexShaderVk) vertexShaderVk->RemovePipelineInfo(this);
  if (geometryShaderVk) geometryShaderVk->RemovePipelineInfo(this);
  if (pixelShaderVk) pixelShaderVk->RemovePipelineInfo(this);
  // Without a renderer to hand the object to, it is deleted directly.
  if (r) r->releaseDestructibleObject(pipelineObject);
  else delete pipelineObject;
  pipelineObject = nullptr;
  if (fbo) {
    auto& list = fbo->pipelineInfos;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  // Bucket chains run through nextInBucket, so the record must be unlinked before its memory goes.
  if (registered && r) r->RemovePipelineInfo(this);
}
