// The renderer's record of one graphics pipeline for one combination of shaders and draw
// state: its pipeline object, what the draw path needs to bind, and its descriptor-set caches.
#pragma once
#include <absl/container/flat_hash_map.h>

#include <vector>

#include "latte/fetch_shader.h"
#include "latte/shader_records.h"
#include "vulkan/vkr_objects.h"

class RendererShaderVk;
struct DrawDescriptorSet;
class CachedFBOVk;

class PipelineInfo {
 public:
  PipelineInfo(u64 vertexLayoutHash, u64 pipelineStateHash, LatteVertexFetch* fetchShader,
               LatteTranslatedShader* vertexShader, LatteTranslatedShader* pixelShader,
               LatteTranslatedShader* geometryShader);
  ~PipelineInfo();
  PipelineInfo(const PipelineInfo&) = delete;
  PipelineInfo& operator=(const PipelineInfo&) = delete;

  bool IsReady() const { return pipelineObject->pipelineHandle() != VK_NULL_HANDLE; }

  absl::flat_hash_map<u64, DrawDescriptorSet*> descriptorSetCaches[4];
  VKRObjectPipeline* pipelineObject = nullptr;
  LatteTranslatedShader* vertexShader = nullptr;
  LatteTranslatedShader* geometryShader = nullptr;
  LatteTranslatedShader* pixelShader = nullptr;
  LatteVertexFetch* fetchShader = nullptr;
  u32 primitiveType = 0;
  RendererShaderVk* vertexShaderVk = nullptr;
  RendererShaderVk* geometryShaderVk = nullptr;
  RendererShaderVk* pixelShaderVk = nullptr;
  u64 vertexLayoutHash = 0;
  u64 pipelineStateHash = 0;
  // The register values and render-pass formats it was built from (beside the shaders and
  // fetch shader above), as the registry records and compares them.
  std::vector<u32> layoutInputs, stateInputs;
  PipelineInfo* nextInBucket = nullptr;  // the next record under the same hashes
  bool usesBlendConstants = false;
  bool usesDepthBias = false;
  bool usesUniformVariables[4] = {};
  bool usesUniformBlocks[4] = {};
  std::vector<u8> uniformBlockIndices[4];
  RendererShaderVk* rectGeometryShader = nullptr;
  // Filed in the renderer's registry (the cache loader's temporary records are not).
  bool registered = false;
  // The render-target set whose render pass it was built for; it owns the record.
  CachedFBOVk* fbo = nullptr;
};
