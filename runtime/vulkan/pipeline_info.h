// The renderer's record of one graphics pipeline for one combination of shaders and draw
// state: its pipeline object, what the draw path needs to bind, and its descriptor-set caches.
#pragma once
#include <absl/container/flat_hash_map.h>

#include <cstring>
#include <vector>

#include "latte/fetch_shader.h"
#include "latte/shader_records.h"
#include "vulkan/vkr_objects.h"

class RendererShaderVk;
struct DrawDescriptorSet;
class CachedFBOVk;

// What a pipeline is built from, as the registry records and compares it: its shaders and fetch
// shader by identity, the register values of its vertex layout (`layoutCount` of them) and
// then of its state, and its render pass with that pass's formats. Values past `count` are not
// read.
struct PipelineInputs {
  static constexpr u32 kMostValues = 40;
  u8 layoutCount, count;
  const void* objects[4];  // vertex, geometry, pixel and fetch shader
  const VKRObjectRenderPass* renderPass;
  u32 values[kMostValues];
  u32 passFormats[9];  // the colour formats, then the depth format
  // The live inputs, whose render pass's formats are read from the pass. A record's pass lives
  // as long as the record (the framebuffer set that owns the record owns the pass and outlives
  // it), so the same pass object means the same formats. Value by value: the live copy was
  // written just before, which wide loads would stall on.
  bool Matches(const PipelineInputs& live) const {
    if (objects[0] != live.objects[0] || objects[1] != live.objects[1] || objects[2] != live.objects[2] ||
        objects[3] != live.objects[3] || layoutCount != live.layoutCount || count != live.count)
      return false;
    for (u32 i = 0; i < count; ++i)
      if (values[i] != live.values[i]) return false;
    if (renderPass == live.renderPass) return true;
    return std::memcmp(passFormats, live.renderPass->colorFormats, sizeof(live.renderPass->colorFormats)) == 0 &&
           passFormats[8] == live.renderPass->depthFormat;
  }
};

class PipelineInfo {
 public:
  PipelineInfo(u64 vertexLayoutHash, u64 pipelineStateHash, LatteVertexFetch* fetchShader,
               LatteTranslatedShader* vertexShader, LatteTranslatedShader* pixelShader,
               LatteTranslatedShader* geometryShader);
  ~PipelineInfo();
  PipelineInfo(const PipelineInfo&) = delete;
  PipelineInfo& operator=(const PipelineInfo&) = delete;

  bool IsReady() const { return pipelineObject->pipelineHandle() != VK_NULL_HANDLE; }

  // Per stage: the sets by the hash of their inputs, each bucket every set of that hash.
  absl::flat_hash_map<u64, std::vector<DrawDescriptorSet*>> descriptorSetCaches[4];
  VKRObjectPipeline* pipelineObject = nullptr;
  // Beside the pipeline object, which the draw reads next.
  PipelineInputs inputs{};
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
