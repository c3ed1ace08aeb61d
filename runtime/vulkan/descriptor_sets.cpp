/*
 * Finds or builds the descriptor set that each active shader stage draws with. For each stage, the
 * views and registers the set depends on are gathered into a list of words, hashed and looked up
 * in the pipeline's cache. Only on a miss is a set allocated, its samplers translated and its
 * bindings written. A new record is linked from the pipeline's cache and from the texture views it
 * uses, and its destructor takes it out of both. The gathering must cover every varying value that
 * the building reads, or a draw would get a set made for other state.
 */
#include "vulkan/descriptor_sets.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "latte/active_shaders.h"
#include "latte/gpu_registers.h"
#include "shaders/selection.h"
#include "vulkan/pipeline_info.h"
#include "vulkan/vkr_objects.h"
#include "vulkan/vulkan_renderer.h"

namespace {
// These tables are indexed by stage_index: vertex, pixel, geometry. Vertex texture unit 3 is
// therefore slot 35, and its resource words start at 0xE460 + 7 * 3.
constexpr u32 kTextureSlotBase[3] = {32, 0, 64};
constexpr u32 kTextureResourceBase[3] = {0xE460, 0xE000, 0xE930};
// Counted in samplers of three registers each: pixel sampler 2 is at 0xF000 + 3 * 2 = 0xF006,
// vertex sampler 2 at 0xF000 + 3 * 20 = 0xF03C.
constexpr u32 kSamplerBase[3] = {18, 0, 36};
constexpr u32 kBorderColorBase[3] = {0x2980, 0x2900, 0x2A00};
// Odd, so multiplying by it modulo 2^64 maps no two values to the same result.
constexpr u64 kGolden = 0x9E3779B97F4A7C15ull;

bool is_block_compressed(u32 format) {
  const u32 f = format & 0x3F;
  return f >= 0x31 && f <= 0x35;
}

// Looks at the low three bits only, so the caller just shifts the wanted field down. Codes 5 to 7
// all give the border mode.
VkSamplerAddressMode address_mode(u32 code) {
  switch (code & 7) {
    case 0: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case 1: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    case 2: case 4: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case 3: return VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE;
    default: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
  }
}

// Any type other than 1 or 2 counts as vertex.
u32 stage_index(const LatteTranslatedShader* s) { return s->shaderType == 1 ? 1 : s->shaderType == 2 ? 2 : 0; }
}  // namespace

// Works from its input alone, without reading registers or settings. With a custom border colour,
// s points to border, so border must live until the sampler is created; in the other cases border
// is left unwritten.
void TranslateSampler(const SamplerTranslationInput& in, VkSamplerCreateInfo& s,
                      VkSamplerCustomBorderColorCreateInfoEXT& border) {
  s = VkSamplerCreateInfo{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  s.magFilter = VK_FILTER_NEAREST;
  s.minFilter = VK_FILTER_NEAREST;
  s.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
  s.addressModeU = s.addressModeV = s.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
  s.maxAnisotropy = 1.0f;
  s.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
  // Without a sampler the defaults above stand: nearest filtering and repeat, untouched by the
  // user's filter settings.
  if (!in.hasSampler) return;
  const u32 s0 = in.word0, s1 = in.word1;
  // Any nonzero value of the two-bit field counts as linear, as for the minification filter below.
  s.magFilter = (s0 & (3u << 9)) ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  s.minFilter = (s0 & (3u << 12)) ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  s.addressModeU = address_mode(s0);
  s.addressModeV = address_mode(s0 >> 3);
  s.addressModeW = address_mode(s0 >> 6);
  const u32 mipFilter = (s0 >> 17) & 3;
  if (mipFilter == 0) {
    s.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    s.minLod = 0.0f;
    // Keeps sampling on the base level, since 0.25 rounds to level 0, yet leaves the level of
    // detail room above zero, so the minification filter can still be chosen.
    s.maxLod = 0.25f;
  } else {
    s.mipmapMode = mipFilter == 1 ? VK_SAMPLER_MIPMAP_MODE_NEAREST : VK_SAMPLER_MIPMAP_MODE_LINEAR;
    // The field has six fraction bits: 96 means level 1.5, and the largest value, 1023, just under
    // 16.
    s.minLod = static_cast<float>(s1 & 0x3FF) / 64.0f;
    s.maxLod = static_cast<float>((s1 >> 10) & 0x3FF) / 64.0f;
    // A range whose end lies before its start is invalid: hold the end at the start.
    s.maxLod = std::max(s.maxLod, s.minLod);
  }
  // The signed shift takes the top 12 bits with their sign: 0xFE000000 gives -32, a bias of -0.5.
  s32 bias = static_cast<s32>(s1) >> 20;
  if (in.hasRelativeLodBias) bias += in.relativeLodBias;
  // An absolute bias replaces the sampler's value and any relative bias added above, so this test
  // must come second.
  if (in.hasLodBias) bias = in.lodBias;
  // The 12-bit field alone reaches from -32 to almost 32 levels, so the clamp does take effect on
  // extreme values.
  s.mipLodBias = std::clamp(static_cast<float>(bias) / 64.0f, -16.0f, 16.0f);

  // An override of zero or more wins, and zero turns anisotropy off; a negative one leaves the
  // choice to the register.
  const s32 code = in.anisotropyOverride >= 0 ? in.anisotropyOverride : static_cast<s32>((s0 >> 19) & 7);
  const float deviceMax = std::max(1.0f, in.maxDeviceAnisotropy);
  if (code > 0) {
    s.anisotropyEnable = VK_TRUE;
    // The code is a power of two: 3 asks for 8 samples, cut to what the device offers. Only an
    // override can exceed 7, as the register field has three bits.
    s.maxAnisotropy = std::min(std::ldexp(1.0f, std::min(code, 7)), deviceMax);
  }
  // The user's filter settings reach only textures with several mip levels or a compressed format;
  // the others keep what the registers say.
  if (in.mipLevels > 1 || in.compressedFormat) {
    if (in.textureFilterSetting == 2) {
      s.magFilter = s.minFilter = VK_FILTER_NEAREST;
    } else if (in.textureFilterSetting == 1) {
      s.magFilter = s.minFilter = VK_FILTER_LINEAR;
      // With mip filtering off, the mode stays nearest, so the base level isn't blended with the
      // next.
      if (mipFilter != 0) s.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    }
    // Tested after the filter setting has been applied, so forcing linear makes a texture
    // eligible. The value replaces the one from the sampler: a setting of 4 lowers 8 to 4.
    if (in.textureFilterSetting != 2 && in.anisotropySetting >= 2 && s.minFilter == VK_FILTER_LINEAR) {
      s.anisotropyEnable = VK_TRUE;
      s.maxAnisotropy = std::min(static_cast<float>(in.anisotropySetting), deviceMax);
    }
  }
  if (in.depthCompare) {
    s.compareEnable = VK_TRUE;
    // The three-bit code is used as a VkCompareOp unchanged, which depends on both numbering the
    // comparisons alike.
    s.compareOp = static_cast<VkCompareOp>((s0 >> 26) & 7);
  }
  switch ((s0 >> 22) & 3) {
    case 0: s.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK; break;
    case 1: s.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK; break;
    case 2: s.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE; break;
    default:
      // Needs both the device feature and a colour; otherwise the border falls back to transparent
      // black.
      if (in.customBorderColor && in.borderColor) {
        border = VkSamplerCustomBorderColorCreateInfoEXT{VK_STRUCTURE_TYPE_SAMPLER_CUSTOM_BORDER_COLOR_CREATE_INFO_EXT};
        std::memcpy(border.customBorderColor.float32, in.borderColor, 16);
        // An undefined format lets the sampler serve images of any format, which Vulkan permits
        // only with the customBorderColorWithoutFormat feature.
        border.format = VK_FORMAT_UNDEFINED;
        s.borderColor = VK_BORDER_COLOR_FLOAT_CUSTOM_EXT;
        s.pNext = &border;
      } else {
        s.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
      }
      break;
  }
}

// Undoes the links and counts made in GetDescriptorSet, so neither a texture view nor the
// pipeline's cache keeps a pointer to a deleted record.
DrawDescriptorSet::~DrawDescriptorSet() {
  for (LatteTextureViewVk* v : views) {
    auto& list = v->descriptorRecords;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  if (owner) {
    auto& cache = owner->descriptorSetCaches[stage];
    if (auto it = cache.find(key); it != cache.end()) {
      // Other records may share the hash, so only this one is removed, and the entry goes when it
      // was the last.
      std::erase(it->second, this);
      if (it->second.empty()) cache.erase(it);
    }
  }
  g_vkrCounters.dsImageSamplers.fetch_sub(samplerCount);
  g_vkrCounters.dsDynamicUniforms.fetch_sub(dynamicUniformCount);
  g_vkrCounters.dsStorageBuffers.fetch_sub(storageBufferCount);
  if (setObject) {
    // The set object goes to the renderer, because a command buffer that hasn't finished may still
    // have the set bound.
    if (VulkanRenderer* r = VulkanRenderer::Current()) r->releaseDestructibleObject(setObject);
    setObject = nullptr;
  }
}

// Two words a step in two lanes, so the multiplications overlap; every word still enters at
// its own place.
u64 DescriptorSetInputs::Hash() const {
  // Starting from the size makes lists of different lengths start differently. With 11 words, two
  // steps take words 0 to 7 and the last three enter the first lane one by one.
  u64 a = size, b = kGolden;
  u32 i = 0;
  for (; i + 4 <= size; i += 4) {
    a = (std::rotl(a, 29) ^ (words[i] | u64(words[i + 1]) << 32)) * kGolden;
    b = (std::rotl(b, 29) ^ (words[i + 2] | u64(words[i + 3]) << 32)) * 0xC2B2AE3D27D4EB4Full;
  }
  for (; i < size; ++i) a = (std::rotl(a, 29) ^ words[i]) * kGolden;
  return a ^ std::rotl(b, 31);
}

// Settles what the hash can't: two different lists may share a hash, but not this comparison.
// Testing the size first also keeps memcmp inside the stored words.
bool DescriptorSetInputs::Matches(const std::vector<u32>& stored) const {
  return stored.size() == size && std::memcmp(stored.data(), words.data(), 4 * size_t(size)) == 0;
}

// Everything the set's writes read that may differ between draws of one pipeline: the textures
// bound in the shader's order (a unit number past the last reads unit 0, as the writes do), the
// channel selects of their image views and the sampler values. Each value enters on its own, so
// no two inputs can cancel; the view id names one view for the renderer's life, and with it the
// texture facts the sampler translation reads. Which units have a sampler is the shader's, one
// for all the sets of a pipeline, so it needs no word of its own.
void VulkanRenderer::GatherDescriptorSetInputs(const LatteTranslatedShader* shader, DescriptorSetInputs& out) {
  const u32* regs = g_latte_registers.registers.data();
  const u32 st = stage_index(shader);
  const LatteShaderResourceMapping& m = shader->resourceMapping;
  // A local cursor: stores through `out` would otherwise reload its size after each word.
  u32* w = out.words.data();
  // Checks no bound: the array has to hold 181 words, one for the settings and up to ten for each
  // of 18 textures (two for the id, one for the channels, three for the sampler, four for the
  // colour).
  const auto push = [&w](u32 value) { *w++ = value; };
  // A changed filter or anisotropy setting changes this count, so sets made under the old settings
  // stop matching without being searched for.
  push(static_cast<u32>(samplerSettingChanges()));
  for (u32 i = 0; i < std::min<u32>(m.textureCount, 18); ++i) {
    const u32 unit = m.textureUnitOrder[i] < 18 ? m.textureUnitOrder[i] : 0;
    const auto* view = static_cast<const LatteTextureViewVk*>(textureUnits[kTextureSlotBase[st] + unit]);
    const u64 id = view ? view->viewId : 0;
    push(static_cast<u32>(id));
    push(static_cast<u32>(id >> 32));
    if (!view) continue;
    // Only the channel bits are kept, so a change elsewhere in the word doesn't cause a new set.
    push(regs[kTextureResourceBase[st] + 7 * unit + 4] & 0x0FFF0000u);
    const u32 samplerIndex = shader->textureUnitSampler[unit];
    if (samplerIndex == 255) continue;
    const u32 sr = 0xF000 + 3 * (samplerIndex + kSamplerBase[st]);
    push(regs[sr]);
    push(regs[sr + 1]);
    push(regs[sr + 2]);
    // The colour is read only where the sampler translation uses it.
    if (((regs[sr] >> 22) & 3) == 3 && features.customBorderColor)
      for (u32 c = 0; c < 4; ++c) push(regs[kBorderColorBase[st] + 4 * samplerIndex + c]);
  }
  out.size = static_cast<u32>(w - out.words.data());
}

// Gives the hash alone, by the same route as GetDescriptorSet. Equal keys don't prove equal
// inputs.
u64 VulkanRenderer::CalcDescriptorSetKey(const LatteTranslatedShader* shader) {
  DescriptorSetInputs in;
  GatherDescriptorSetInputs(shader, in);
  return in.Hash();
}

// Returns the stored set when the inputs are the same word for word, and otherwise builds one and
// stores it. The caller doesn't own the result: it stays in the pipeline's cache for later draws.
DrawDescriptorSet* VulkanRenderer::GetDescriptorSet(PipelineInfo* info, const LatteTranslatedShader* shader) {
  const u32 st = stage_index(shader);
  DescriptorSetInputs inputs;
  GatherDescriptorSetInputs(shader, inputs);
  const u64 key = inputs.Hash();
  auto& cache = info->descriptorSetCaches[st];
  if (auto it = cache.find(key); it != cache.end()) {
    for (DrawDescriptorSet* set : it->second)
      if (inputs.Matches(set->inputs)) {
        ++drawStats.descriptorSetHits;
        return set;
      }
  }
  ++drawStats.descriptorSetsCreated;
  const u32* regs = g_latte_registers.registers.data();
  const LatteShaderResourceMapping& m = shader->resourceMapping;
  auto* record = new DrawDescriptorSet();
  record->stage = st;
  record->key = key;
  // Kept in full so that later lookups can compare the words and not just the hash.
  record->inputs.assign(inputs.words.begin(), inputs.words.begin() + inputs.size);
  record->owner = info;
  auto* setObject = new VKRObjectDescriptorSet();
  record->setObject = setObject;
  VkDescriptorSetLayout layout = st == 0 ? info->pipelineObject->vertexDSL
                                 : st == 1 ? info->pipelineObject->pixelDSL
                                           : info->pipelineObject->geometryDSL;
  VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  alloc.descriptorPool = descriptorPool;
  alloc.descriptorSetCount = 1;
  alloc.pSetLayouts = &layout;
  if (vkAllocateDescriptorSets(device, &alloc, &setObject->descriptorSet) != VK_SUCCESS) {
    UnrecoverableError(fmt::format(
        "Failed to allocate descriptor sets. Currently allocated: Descriptors={} TextureSamplers={} "
        "DynUniformBuffers={} StorageBuffers={}",
        g_vkrCounters.descriptorSets.load(), g_vkrCounters.dsImageSamplers.load(),
        g_vkrCounters.dsDynamicUniforms.load(), g_vkrCounters.dsStorageBuffers.load()));
  }

  // Sized before the loop because each write keeps a pointer to its element; a vector that grew
  // would move them before vkUpdateDescriptorSets reads them.
  std::vector<VkDescriptorImageInfo> images(std::min<u32>(m.textureCount, 18));
  std::vector<VkDescriptorBufferInfo> buffers;
  // Room for the most there can be: one uniform block, 16 uniform buffers and one storage buffer.
  // Growing past this would leave earlier writes with dangling pointers.
  buffers.reserve(18);
  std::vector<VkWriteDescriptorSet> writes;
  const s32 filterSetting = textureFilterSetting();
  const s32 anisotropySetting = anisotropyLevelSetting();
  for (u32 i = 0; i < images.size(); ++i) {
    const u32 unit = m.textureUnitOrder[i] < 18 ? m.textureUnitOrder[i] : 0;
    auto* view = static_cast<LatteTextureViewVk*>(textureUnits[kTextureSlotBase[st] + unit]);
    const u32 expected = shader->textureUnitDim[unit];
    // A shader expecting dimension 0 takes only a view of 0, and one expecting 1 takes 1 or 6;
    // other expectations accept any view.
    const bool fits = view && !(expected == 0 && view->dim != 0) &&
                      !(expected == 1 && view->dim != 1 && view->dim != 6);
    VkDescriptorImageInfo& img = images[i];
    if (!fits) {
      // An empty or unsuitable unit still gets a valid image and sampler, so no binding of the set
      // is left unwritten.
      const NullTexture& n = expected == 0 ? nullTexture1D : nullTexture2D;
      img = {n.sampler, n.view, VK_IMAGE_LAYOUT_GENERAL};
    } else {
      LatteTextureVk* texture = view->Texture();
      VKRObjectTextureView* imageView = view->GetSwizzledView(regs[kTextureResourceBase[st] + 7 * unit + 4]);
      // The set holds a reference to each view and sampler it names, so they aren't destroyed
      // while it exists.
      setObject->addReference(imageView);
      // A view used by several units is entered once, which keeps one link on each side for the
      // destructor to remove.
      if (std::find(record->views.begin(), record->views.end(), view) == record->views.end()) {
        record->views.push_back(view);
        view->descriptorRecords.push_back(record);
      }
      // Lists each sampled texture once. Block-compressed ones are left out, since they can't be
      // render targets and so can't be sampled while drawn to.
      if (!is_block_compressed(texture->format) &&
          std::find(record->textures.begin(), record->textures.end(), texture) == record->textures.end())
        record->textures.push_back(texture);
      SamplerTranslationInput in;
      const u32 samplerIndex = shader->textureUnitSampler[unit];
      in.hasSampler = samplerIndex != 255;
      float borderColor[4] = {};
      if (in.hasSampler) {
        const u32 sr = 0xF000 + 3 * (samplerIndex + kSamplerBase[st]);
        in.word0 = regs[sr];
        in.word1 = regs[sr + 1];
        in.word2 = regs[sr + 2];
        // Read whatever the border type is, but used only for a custom colour, which is the case
        // where GatherDescriptorSetInputs includes it.
        std::memcpy(borderColor, &regs[kBorderColorBase[st] + 4 * samplerIndex], 16);
      }
      in.borderColor = borderColor;
      in.depthCompare = shader->textureUnitDepthCompare[unit] != 0;
      in.customBorderColor = features.customBorderColor;
      in.maxDeviceAnisotropy = features.maxSamplerAnisotropy;
      in.mipLevels = texture->mipLevels;
      in.compressedFormat = is_block_compressed(texture->format);
      in.hasLodBias = texture->hasLodBias;
      in.lodBias = texture->lodBias;
      in.hasRelativeLodBias = texture->hasRelativeLodBias;
      in.relativeLodBias = texture->relativeLodBias;
      in.anisotropyOverride = texture->anisotropy;
      in.textureFilterSetting = filterSetting;
      in.anisotropySetting = anisotropySetting;
      VkSamplerCreateInfo sci;
      // Has to stay in scope until GetOrCreate has read sci, which may point to it.
      VkSamplerCustomBorderColorCreateInfoEXT border;
      TranslateSampler(in, sci, border);
      VKRObjectSampler* sampler = VKRObjectSampler::GetOrCreate(&sci);
      setObject->addReference(sampler);
      img = {sampler->sampler, imageView->view, static_cast<VkImageLayout>(texture->attachmentLayout)};
    }
    VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w.dstSet = setObject->descriptorSet;
    // Bindings follow the shader's order, not the unit numbers: the third texture in that order
    // gets firstTextureBinding + 2.
    w.dstBinding = m.firstTextureBinding + i;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w.pImageInfo = &img;
    writes.push_back(w);
    ++record->samplerCount;
  }
  // Each buffer is described from offset 0. For the dynamic types the real position is supplied
  // when the set is bound, so moving uniform data doesn't need a new set.
  auto add_buffer = [&](u32 binding, VkDescriptorType type, VkBuffer buffer, VkDeviceSize range) {
    buffers.push_back({buffer, 0, range});
    VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w.dstSet = setObject->descriptorSet;
    w.dstBinding = binding;
    w.descriptorCount = 1;
    w.descriptorType = type;
    w.pBufferInfo = &buffers.back();
    writes.push_back(w);
  };
  // 255 means that the shader has no such binding, here and for the two kinds of buffer below.
  if (m.uniformBlockBinding != 255) {
    add_buffer(m.uniformBlockBinding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, uniformRing.buffer,
               std::max<u32>(shader->uniformOffsets.uniformBlockSize, 16));
    ++record->dynamicUniformCount;
  }
  for (u32 n = 0; n < 16; ++n) {
    if (m.uniformBufferBinding[n] == 255) continue;
    add_buffer(m.uniformBufferBinding[n], VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, BufferCacheBuffer(),
               vendor == 1 ? VK_WHOLE_SIZE : kUniformBufferRange);
    ++record->dynamicUniformCount;
  }
  if (m.storageBufferBinding != 255) {
    add_buffer(m.storageBufferBinding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, streamoutRingBuffer.buffer, VK_WHOLE_SIZE);
    ++record->storageBufferCount;
  }
  vkUpdateDescriptorSets(device, static_cast<u32>(writes.size()), writes.data(), 0, nullptr);
  g_vkrCounters.dsImageSamplers.fetch_add(record->samplerCount);
  g_vkrCounters.dsDynamicUniforms.fetch_add(record->dynamicUniformCount);
  g_vkrCounters.dsStorageBuffers.fetch_add(record->storageBufferCount);
  // Stored only once its writes are done, so a lookup can't find a half-built set.
  cache[key].push_back(record);
  return record;
}

void VulkanRenderer::GetDrawDescriptorSets(PipelineInfo* info) {
  // The order matches stage_index, so drawSets uses the same numbers as the caches. A stage
  // without a shader gets null.
  LatteTranslatedShader* stages[3] = {LatteShader_GetActiveVertexShader(), LatteShader_GetActivePixelShader(),
                                      LatteShader_GetActiveGeometryShader()};
  for (u32 i = 0; i < 3; ++i) {
    drawSets[i] = stages[i] ? GetDescriptorSet(info, stages[i]) : nullptr;
    // Marked for each draw, also when the set came from the cache: a set built long ago may be
    // released while this command buffer still needs it.
    if (drawSets[i]) markUsedByCurrentCommandBuffer(drawSets[i]->setObject);
  }
}
