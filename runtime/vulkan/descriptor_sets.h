// A draw's descriptor set for one shader stage: textures with samplers translated from the
// guest's sampler words, the uniform block in the uniform ring, the guest uniform buffers and
// the stream-out buffer. Cached per pipeline info and stage: a set keeps the exact inputs it was
// made from, a hash of them picks the bucket and a hit compares them.
#pragma once
#include <array>
#include <vector>

#include "base/types.h"
#include "vulkan/loader.h"
#include "vulkan/textures.h"

class PipelineInfo;
class VKRObjectDescriptorSet;

struct DrawDescriptorSet final : LatteTextureViewVk::DescriptorRecord {
  ~DrawDescriptorSet() override;
  VKRObjectDescriptorSet* setObject = nullptr;
  std::vector<LatteTextureViewVk*> views;
  std::vector<LatteTextureVk*> textures;
  u32 stage = 0;
  u64 key = 0;
  // What it was made from, as DescriptorSetInputs gathers it.
  std::vector<u32> inputs;
  PipelineInfo* owner = nullptr;
  u8 samplerCount = 0;
  u8 dynamicUniformCount = 0;
  u8 storageBufferCount = 0;
};

// The live inputs of a stage's set: the sampler settings' change count, then per bound texture
// the view id (0 for none), and for a view its channel selects, then the words 0-2 of its
// sampler where the shader gives it one and, when that border colour is custom, the colour.
struct DescriptorSetInputs {
  static constexpr u32 kMaxWords = 1 + 18 * 10;  // per view at most 2 + 1 + 3 + 4
  std::array<u32, kMaxWords> words;
  u32 size = 0;
  u64 Hash() const;
  bool Matches(const std::vector<u32>& stored) const;
};

// What a sampler translation needs to know of the device, the texture and the settings.
struct SamplerTranslationInput {
  u32 word0 = 0, word1 = 0, word2 = 0;
  bool hasSampler = true;
  bool depthCompare = false;
  const float* borderColor = nullptr;  // four floats
  bool customBorderColor = false;
  float maxDeviceAnisotropy = 16.0f;
  // Texture facts (graphic-pack rules) and the user's filter settings.
  u32 mipLevels = 1;
  bool compressedFormat = false;
  bool hasLodBias = false;
  s32 lodBias = 0;
  bool hasRelativeLodBias = false;
  s32 relativeLodBias = 0;
  s32 anisotropyOverride = -1;
  s32 textureFilterSetting = 0;
  s32 anisotropySetting = 0;
};
// The create info (and its custom border colour record, chained when used).
void TranslateSampler(const SamplerTranslationInput& in, VkSamplerCreateInfo& out,
                      VkSamplerCustomBorderColorCreateInfoEXT& border);
