// A windowless lavapipe device for drawing translated shaders: full-screen pixel programs into
// 4 x 4 RGBA32F targets, vertex programs over big-endian vertex buffers with their results
// in a stream-out storage buffer, and VS-GS-PS draws. The validation layer reports to a file;
// any message fails the test that reads it. One device per test program.
#pragma once
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "latte/shader_records.h"

namespace ks::test {

// glslang in process with its default limits, for Vulkan 1.1 / SPIR-V 1.3. stage 0 vertex,
// 1 fragment, 2 geometry. Empty with `error` set on failure.
std::vector<u32> compile_to_spirv(const std::string& glsl, u32 stage, std::string* error);

struct HarnessTexture {
  u32 viewType = 1;  // VkImageViewType: 0 1D, 1 2D, 2 3D, 3 cube, 4 1D array, 5 2D array, 6 cube array
  u32 width = 1, height = 1, depth = 1, layers = 1;
  u32 levels = 1;                 // mip levels, each half the size of the one before (at least 1)
  bool integer = false;           // RGBA32_UINT instead of RGBA32_SFLOAT
  std::vector<float> texels;      // RGBA per texel, layer after layer, level after level (bit patterns when integer)
  bool linear = false;
  // A VkCompareOp for a depth-compare unit: a D32 image of one depth per texel (texels holds
  // them), sampled through a comparing sampler. -1: none.
  s32 compareOp = -1;
};

// The resources of one stage, at the bindings its translation recorded.
struct HarnessStage {
  const LatteTranslatorOutput* output = nullptr;
  std::string glsl;
  std::vector<u8> ufBlock;                     // the support uniforms
  std::map<u32, std::vector<u8>> uniformBuffers;  // by buffer index
  std::map<u32, HarnessTexture> textures;      // by texture unit
};

struct HarnessAttribute {
  u32 location;
  u32 vkFormat;  // an unsigned-integer format with the stored component layout
  u32 offset;
};

struct HarnessDraw {
  HarnessStage vs, gs, fs;
  bool hasGeometry = false;
  bool hasFragment = true;
  u32 topology = 3;  // VkPrimitiveTopology; triangle list
  u32 vertexCount = 3;
  std::vector<u8> vertexData;  // one binding
  u32 vertexStride = 0;
  std::vector<HarnessAttribute> attributes;
  u32 storageBufferBytes = 0;  // stream-out storage buffer, bound where the stage asks for it
  u32 colorTargetMask = 1;
};

struct HarnessResult {
  std::array<std::vector<float>, 8> targets;  // 4 x 4 RGBA each, row by row
  std::vector<u8> storage;
  std::string error;  // compile or Vulkan failure
  const float* pixel(u32 target, u32 x, u32 y) const { return &targets[target][(y * 4 + x) * 4]; }
};

class Lavapipe {
 public:
  // The device of the test program; created on first use.
  static Lavapipe& get();
  ~Lavapipe();
  HarnessResult draw(const HarnessDraw& draw);
  // What the validation layer reported since the previous call.
  std::string validation_messages();
  bool ok() const { return ok_; }

 private:
  Lavapipe();
  struct State;
  std::unique_ptr<State> s_;
  bool ok_ = false;
};

// A full-screen triangle vertex shader writing each pixel-shader input table entry j as
// passParameterSem{id} (or passG2PParameter) with the value values[j].
std::string fullscreen_vertex_shader(const LatteShaderPSInputTable& table, const std::vector<std::array<float, 4>>& values);

// The Vulkan format of a Latte vertex data format (unsigned, stored layout).
u32 vertex_format(u32 latteFormat);

// Support-uniform block bytes of a translation with the named values written at their offsets.
std::vector<u8> uf_block(const LatteTranslatorOutput& output);
void put_float(std::vector<u8>& block, s32 offset, std::initializer_list<float> values);
void put_int(std::vector<u8>& block, s32 offset, std::initializer_list<s32> values);
}  // namespace ks::test
