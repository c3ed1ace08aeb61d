// The records a shader translation leaves for the GPU core and the draw path: the translated
// shader itself, the result record and options of one translation, a shader's binding numbers
// per renderer API, the offsets of its support uniforms, and the pixel shader's input table.
#pragma once
#include <cstring>
#include <vector>

#include "base/types.h"

struct LatteVertexFetch;
struct ShaderTextBuffer;
class RendererShader;

// Binding numbers of one renderer API; 255 = none.
struct LatteShaderResourceMapping {
  u8 textureBinding[18];
  u8 textureUnitOrder[18];
  u8 firstTextureBinding;
  u8 textureCount;
  u8 uniformBlockBinding;
  u8 uniformBufferBinding[16];
  u8 storageBufferBinding;
  u8 attributeLocation[256];
  u8 descriptorSet;

  // Every binding 255, no textures, descriptor set 0.
  void SetEmpty() {
    std::memset(this, 0xFF, sizeof(*this));
    textureCount = 0;
    descriptorSet = 0;
  }
};

// Byte offsets in the shader's uniform block; -1 when the uniform is absent.
struct LatteShaderUniformOffsets {
  s32 remapped;
  s32 uniformRegister;
  u32 uniformRegisterCount;
  s32 alphaTestRef;
  s32 pointSize;
  s32 fragCoordScale;
  s32 windowSpaceToClipSpaceTransform;
  s32 verticesPerInstance;
  s32 streamoutBufferBase[4];
  u32 uniformBlockSize;
};

// The offsets one translation writes: those of the shader plus one per texture scale.
struct LatteTranslatorUniformOffsets {
  s32 remapped;
  s32 uniformRegister;
  u32 uniformRegisterCount;
  s32 alphaTestRef;
  s32 pointSize;
  s32 fragCoordScale;
  s32 windowSpaceToClipSpaceTransform;
  s32 textureScaleOffset[18];
  s32 verticesPerInstance;
  s32 streamoutBufferBase[4];
  u32 uniformBlockSize;

  void SetEmpty() {
    std::memset(this, 0xFF, sizeof(*this));
    uniformRegisterCount = 0;
    uniformBlockSize = 0;
  }
};

struct LatteTranslatorOptions {
  u8 useGeometryShader;
  u8 globalSwitch;  // always 1: enables the non-IEEE multiply
  u8 streamoutUsesStorageBuffer;
  u8 hasRoundModeControl;
};

struct LatteUniformRemapEntry {
  u8 kind;  // 1 uniform register, 0 uniform buffer
  u8 bufferIndex;
  u32 index;
  u32 remappedIndex;
};

struct LatteTextureScaleEntry {
  u32 texUnit;
  s32 uniformOffset;
  const void* value;  // filled by the uniform upload of each draw
};

struct LatteUniformRange {
  u32 sourceOffset;
  u32 targetOffset;
};

struct LatteUniformBufferRangeGroup {
  struct Range {
    u16 sourceOffset;
    u16 targetOffset;
  };
  u16 bufferIndex;
  u16 resourceKey;  // buffer index * 28
  std::vector<Range> ranges;
};

struct LatteTranslatedShader {
  LatteTranslatedShader* next;
  u32 shaderType;  // 0 vertex, 1 pixel, 2 geometry
  u64 baseHash;
  u64 auxHash;
  u64 packAuxHash;  // the name graphic packs and dumps give the program: its state without the loop counts
  // The exact identity of the programs it was translated from (its own and the fetch, copy or
  // geometry program beside it): two programs may share a base hash.
  u64 programIdentity;
  // The values of the registers its text was made from, in the order its stage's key walks them.
  std::vector<u32> stateValues;
  LatteVertexFetch* fetchShader;
  u8 hasError;
  u32 uniformBufferList[16];
  u64 uniformBufferCount;
  u8 textureUnitList[18];
  u8 textureUnitCount;
  u32 textureUnitDim[18];
  u8 textureUnitIsInteger[18];
  u8 uniformMode;
  std::vector<LatteUniformRemapEntry> remappedUniforms;
  u32 textureUnitMask;
  u16 textureUnitSampler[18];
  u8 textureUnitDepthCompare[18];
  u8 textureUnitRenderTarget[18];
  u32 pixelColorOutputMask;
  u8 writesDepth;
  u32 ringParameterCount;
  u32 vertexRingParameterCount;
  u32 streamoutBufferMask;
  u8 hasStreamout;
  u32 loopConstantMask;  // the loop constants whose counts the text holds, bit per index
  ShaderTextBuffer* glslSource;
  RendererShader* rendererShader;
  u8 isGfxPackShader;
  u32 parameterExportMask;
  LatteShaderResourceMapping resourceMapping;
  LatteShaderUniformOffsets uniformOffsets;
  std::vector<LatteTextureScaleEntry> textureScaleOffsets;
  std::vector<LatteUniformRange> uniformRegisterRanges;
  std::vector<LatteUniformBufferRangeGroup> uniformBufferRanges;
  std::vector<u64> drawStateKeys;
};

struct LatteTranslatorOutput {
  LatteTranslatedShader* shader;
  u32 shaderType;
  u32 textureUnitMask;
  u32 streamoutBufferMask;
  u32 streamoutBufferStride[4];
  LatteTranslatorUniformOffsets uniformOffsetsGl;
  LatteTranslatorUniformOffsets uniformOffsetsVk;
  LatteShaderResourceMapping resourceMapping[3];  // by Renderer::apiType

  // The state a caller gives a fresh output: no shader, masks 0, offsets -1, bindings 255.
  void Reset() {
    shader = nullptr;
    shaderType = 0;
    textureUnitMask = 0;
    streamoutBufferMask = 0;
    for (u32& stride : streamoutBufferStride) stride = 0;
    uniformOffsetsGl.SetEmpty();
    uniformOffsetsVk.SetEmpty();
    for (auto& mapping : resourceMapping) mapping.SetEmpty();
  }
};

struct LattePSInput {
  u32 semanticId;  // 0x40000000: the fragment position
  u8 flat;
  u8 linear;
};

// The pixel shader's input layout.
struct LatteShaderPSInputTable {
  LattePSInput import[32];
  u32 count;
  u64 hash;
  u8 pointCoordEnable;
  u8 pointCoordRegister;

  bool HasSemantic(u32 semanticId) const {
    for (u32 i = 0; i < count && i < 32; i++)
      if (import[i].semanticId == semanticId) return true;
    return false;
  }
};
