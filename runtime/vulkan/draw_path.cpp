// One draw's work on the GPU thread: uniform blocks into the uniform ring, vertex and uniform
// buffers as ranges of the buffer cache, the render pass with its barriers, the pipeline
// (waited for within a budget) and the draw command.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/guest_memory.h"
#include "host/lib_support.h"
#include "latte/active_shaders.h"
#include "latte/buffer_cache.h"
#include "latte/fetch_shader.h"
#include "latte/frame_counter.h"
#include "latte/gpu_registers.h"
#include "latte/index_conversion.h"
#include "latte/render_targets.h"
#include "latte/texture_binding.h"
#include "settings/apply_settings.h"
#include "vulkan/cached_fbo.h"
#include "vulkan/descriptor_sets.h"
#include "vulkan/draw_buffers.h"
#include "vulkan/heaps.h"
#include "vulkan/pipeline_info.h"
#include "vulkan/textures.h"
#include "vulkan/vulkan_renderer.h"

// The three stages' uniform blocks, assembled here and kept between draws.
u8 g_drawStagingBlocks[3][8192];

namespace {
// First uniform buffer register of each stage, indexed 0 vertex, 1 pixel, 2 geometry like the
// other per-stage arrays here. A slot takes seven registers, the address first and the size less
// one second: vertex slot 3 starts at 0xE7E0 + 21 = 0xE7F5.
constexpr u32 kUniformBufferRegister[3] = {0xE7E0, 0xE250, 0xECB0};

const u32* regs() { return g_latte_registers.registers.data(); }

float as_float(u32 bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

u32 stage_of(const LatteTranslatedShader* s) { return s->shaderType == 1 ? 1 : s->shaderType == 2 ? 2 : 0; }

// A binding of 255 means the shader has no uniform block; a null shader counts as having none.
bool has_uniform_block(const LatteTranslatedShader* s) { return s && s->resourceMapping.uniformBlockBinding != 255; }

// Offsets are used with their low two bits cleared; a member must fit in the block.
u8* member(u8* block, s32 offset, u32 bytes) {
  // Null tells the caller to leave the member out, either because the shader has none (negative
  // offset) or because it would run past the block: offset 18 with 4 bytes gives block + 16,
  // offset 8188 with 8 bytes gives null.
  if (offset < 0) return nullptr;
  const u32 o = static_cast<u32>(offset) & ~3u;
  if (o + bytes > 8192) return nullptr;
  return block + o;
}

bool log_skips() {
  // Read once, at the first call. Being set is what counts, so a value of 0 also turns the log on.
  static const bool on = std::getenv("KS_LOG_SKIPS") != nullptr;
  return on;
}

// Copies of guest memory read as zero where the range leaves committed memory.
void copy_guest(u8* dst, u32 address, u32 size) {
  // The destination is written in full whatever happens: with 6 of 16 bytes readable, 6 are copied
  // and 10 cleared, and without a guest base all 16 are cleared.
  const u32 readable = ks::mem::guest_base ? ks::mem::readable_length(address, size) : 0;
  if (readable) std::memcpy(dst, ks::mem::guest_base + address, readable);
  if (readable < size) std::memset(dst + readable, 0, size - readable);
}
}  // namespace

s32 VulkanRenderer::samplerSettingChanges() {
  return static_cast<s32>(ks::settings::render_settings().sampler_changes.load(std::memory_order_relaxed));
}
s32 VulkanRenderer::textureFilterSetting() {
  return ks::settings::render_settings().texture_filter.load(std::memory_order_relaxed);
}
s32 VulkanRenderer::anisotropyLevelSetting() {
  return ks::settings::render_settings().anisotropy.load(std::memory_order_relaxed);
}

// ---- uniform ring ----

u32 VulkanRenderer::UploadStageBlock(const void* data, u32 size) {
  ++drawStats.uniformUploads;
  return UploadUniformData(data, size);
}

// Remapped uniforms from the constant registers or from the guest uniform buffers.
bool LatteDraw_CopyRemappedUniforms(const LatteTranslatedShader* shader, u8* dst, bool registersChanged, u32 mask,
                                    u32 room) {
  const u32* r = regs();
  const u32 base = shader->shaderType == 0 ? 0xC400 : 0xC000;
  // This register bit picks the source for the whole shader. With it set only registersChanged
  // matters and mask is ignored; without it only mask matters.
  if (r[0x2300] & 4) {
    if (!registersChanged) return false;
    for (const LatteUniformRange& e : shader->uniformRegisterRanges) {
      // The source offset is in bytes and becomes a register index: 0x20 gives 8, so a shader of
      // type 0 reads 0xC408 to 0xC40B.
      const u32 src = (e.sourceOffset & ~3u) / 4;
      // Both ends are checked, the register array and the room left in the block. A skipped entry
      // leaves the bytes of its target as they were.
      if (base + src + 4 > LATTE_REGISTER_COUNT || e.targetOffset + 16u > room) continue;
      std::memcpy(dst + e.targetOffset, &r[base + src], 16);
    }
    return !shader->uniformRegisterRanges.empty();
  }
  if (mask == 0) return false;
  bool any = false;
  for (const LatteUniformBufferRangeGroup& g : shader->uniformBufferRanges) {
    // The index is tested before the shift, which keeps the shift below the width of the mask.
    if (g.bufferIndex >= 16 || !(mask & (1u << g.bufferIndex))) continue;
    any = true;
    const u32 address = r[kUniformBufferRegister[stage_of(shader)] + 7 * g.bufferIndex];
    for (const auto& range : g.ranges) {
      if (range.targetOffset + 16u > room) continue;
      // An address of 0 is an unbound buffer; its uniforms read as zero instead of whatever lies
      // at the start of guest memory.
      if (address) copy_guest(dst + range.targetOffset, address + range.sourceOffset, 16);
      else std::memset(dst + range.targetOffset, 0, 16);
    }
  }
  return any;
}

static void copy_uniform_registers(const LatteTranslatedShader* shader, u8* block) {
  const LatteShaderUniformOffsets& o = shader->uniformOffsets;
  const u32 base = shader->shaderType == 0 ? 0xC400 : 0xC000;
  // Sixteen bytes per register, capped at the end of the register array. The copy is all or
  // nothing: when the range does not fit in the block, member gives null and no part is written.
  const u32 bytes = std::min<u32>(o.uniformRegisterCount * 16, (LATTE_REGISTER_COUNT - base) * 4);
  if (u8* p = member(block, o.uniformRegister, bytes)) std::memcpy(p, &regs()[base], bytes);
}

// The full gather: it fills each member the shader has and uploads without looking for changes.
// UpdateStageUniforms builds on the result, as it rewrites only the remapped and register parts of
// the same block before uploading the whole of it.
void VulkanRenderer::UploadStageUniforms(u32 stage, const LatteTranslatedShader* shader, u8* block) {
  if (!has_uniform_block(shader)) return;
  const LatteShaderUniformOffsets& o = shader->uniformOffsets;
  const u32* r = regs();
  for (const LatteTextureScaleEntry& e : shader->textureScaleOffsets)
    if (u8* p = member(block, e.uniformOffset, 8)) std::memcpy(p, LatteTexture_GetTextureScale(stage, e.texUnit), 8);
  if (u8* p = member(block, o.alphaTestRef, 4)) std::memcpy(p, &r[0xA10E], 4);
  if (u8* p = member(block, o.pointSize, 4)) {
    // The upper half of the register counts eighths: 0x00080000 gives 8 * 0.125 = 1.0. A size of 0
    // is raised to the smallest step, 0.125.
    float size = static_cast<float>(r[0xA280] >> 16) * 0.125f;
    if (size == 0.0f) size = 0.125f;
    std::memcpy(p, &size, 4);
  }
  // Passing true and 0xFFFF treats registers and all sixteen buffers as changed. The room shrinks
  // with the start of the area: an offset of 64 leaves 8128 bytes, so a target offset near the end
  // cannot write past the block.
  if (o.remapped >= 0 && static_cast<u32>(o.remapped) < 8192)
    LatteDraw_CopyRemappedUniforms(shader, block + (static_cast<u32>(o.remapped) & ~3u), true, 0xFFFF,
                                   8192 - (static_cast<u32>(o.remapped) & ~3u));
  copy_uniform_registers(shader, block);
  if (u8* p = member(block, o.windowSpaceToClipSpaceTransform, 8)) {
    s32 w = 0, h = 0;
    LatteTargets_GetViewportSize(w, h);
    // Scales a window position to the clip range's width of 2: a 1280 by 720 viewport gives
    // 0.0015625 and about 0.00278. A size of 0 counts as 1 to avoid a division by zero.
    const float t[2] = {2.0f / static_cast<float>(w ? w : 1), 2.0f / static_cast<float>(h ? h : 1)};
    std::memcpy(p, t, 8);
  }
  if (u8* p = member(block, o.fragCoordScale, 16)) {
    LatteRenderTargetScale scale{};
    LatteTargets_GetRenderTargetScale(scale);
    std::memcpy(p, &scale, 16);
  }
  // The stream-out bases are filled only for a shader that also has this member. drawVertexCount
  // and the ring offsets must be set for the draw before this runs.
  if (u8* p = member(block, o.verticesPerInstance, 4)) {
    std::memcpy(p, &drawVertexCount, 4);
    for (u32 n = 0; n < 4; ++n)
      if (u8* q = member(block, o.streamoutBufferBase[n], 4)) std::memcpy(q, &streamoutBuffers[n].ringOffset, 4);
  }
  // Only the offset in the ring is kept here. It reaches the GPU as a dynamic offset through
  // GetDynamicOffsets, so a new block needs a rebind but no new descriptor set.
  stageUniformOffsets[stage] = UploadStageBlock(block, std::min<u32>(o.uniformBlockSize, 8192));
}

// The block must still hold what an earlier full gather put there, since untouched members are
// uploaded again as they stand. With no change the stage keeps its old ring offset and its dirty
// bit is left alone; otherwise the bit tells the caller that the offset moved.
void VulkanRenderer::UpdateStageUniforms(u32 stage, const LatteTranslatedShader* shader, u8& dirty, u8* block,
                                         bool registersChanged, u32 changedBuffers) {
  if (!has_uniform_block(shader)) return;
  const LatteShaderUniformOffsets& o = shader->uniformOffsets;
  const bool hasRegisters = o.uniformRegister >= 0 && o.uniformRegisterCount > 0;
  bool changed = false;
  if (o.remapped >= 0 && static_cast<u32>(o.remapped) < 8192)
    changed = LatteDraw_CopyRemappedUniforms(shader, block + (static_cast<u32>(o.remapped) & ~3u), registersChanged,
                                             changedBuffers, 8192 - (static_cast<u32>(o.remapped) & ~3u));
  if (registersChanged && hasRegisters) {
    copy_uniform_registers(shader, block);
    changed = true;
  }
  if (!changed) return;
  stageUniformOffsets[stage] = UploadStageBlock(block, std::min<u32>(o.uniformBlockSize, 8192));
  dirty |= static_cast<u8>(1u << stage);
}

// Vulkan matches dynamic offsets to dynamic bindings by position, so the order here has to be that
// of the set's layout: the stage's own uniform block first, then the guest buffers in the order of
// uniformBlockIndices.
u32 VulkanRenderer::GetDynamicOffsets(u32 stage, u32* out, const PipelineInfo* info) const {
  u32 count = 0;
  if (info->usesUniformVariables[stage]) out[count++] = stageUniformOffsets[stage];
  if (info->usesUniformBlocks[stage])
    for (u8 slot : info->uniformBlockIndices[stage]) out[count++] = uniformBufferOffsets[stage][slot & 15];
  return count;
}

// ---- vertex and uniform buffers from the buffer cache ----

void LatteDraw_BufferCacheTick() {
  static u32 counter = 0;
  if (++counter >= 25) {
    counter = 0;
    LatteGpuBuffers_IncrementalCleanup();
  }
  LatteGpuBuffers_ProcessFlushedPages();
  LatteGpuBuffers_ProcessDeferredFrees();
}

bool LatteDraw_BindUniformBuffers(const LatteTranslatedShader* shader, u32 firstRegister, u32 stage, u32 mask) {
  const u32* r = regs();
  VulkanRenderer* vk = VulkanRenderer::Current();
  // At least 1, as the value is used as a divisor below.
  const u32 alignment = std::max<u32>(vk->features.uniformBufferAlignment, 1);
  bool any = false;
  const u64 count = std::min<u64>(shader->uniformBufferCount, 16);
  for (u64 k = 0; k < count; ++k) {
    // A list entry holds the slot in its low 8 bits and the size the shader reads above them:
    // 0x10003 is slot 3 with 0x100 bytes. If the size register holds 0x7F, the guest buffer has
    // 0x80 bytes and the smaller value wins.
    const u32 entry = shader->uniformBufferList[k];
    const u32 slot = entry & 0xFF;
    if (slot >= 16 || !(mask & (1u << slot))) continue;
    any = true;
    const u32 reg = firstRegister + 7 * slot;
    const u32 address = r[reg];
    // An unbound slot is given offset 0 and still counts as bound, so the caller rebinds the set
    // and the old offset is dropped.
    if (!address) {
      g_renderer->SetUniformBuffer(stage, slot, 0);
      continue;
    }
    // The resource's size word may say 4 GiB; the shader never reads past its own size.
    const u32 size = static_cast<u32>(std::min<u64>(entry >> 8, u64{r[reg + 1]} + 1));
    u32 offset = LatteGpuBuffers_Retrieve(address, size);
    if (offset % alignment) {
      // A dynamic offset must be aligned; a misplaced guest buffer reads from the aligned start.
      static bool logged = false;
      if (!logged) {
        logged = true;
        lib_bridge::log_formatted(0, "Vulkan: uniform buffer at 0x{:08x} is not {}-byte aligned", address, alignment);
      }
      offset -= offset % alignment;
    }
    g_renderer->SetUniformBuffer(stage, slot, offset);
  }
  return any;
}

// Here v is the highest vertex index, b and c the first instance and the instance count, d the
// mask of vertex buffers to bind, and e, f and g the uniform buffer masks of the vertex, pixel and
// geometry stages. A first instance of 2 with a count of 3 makes 4 the last instance.
void VulkanRenderer::BindVertexAndUniformBuffers(u32 v, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g, u8& dirty,
                                                 bool incremental) {
  const u32* r = regs();
  // An instance count of 0 never reaches here (the draw is skipped before binding).
  const u32 last = b + (c ? c - 1 : 0);
  u32 mask = d;
  if (!incremental) {
    LatteDraw_BufferCacheTick();
    trackedHighestVertex = v;
    trackedHighestInstance = last;
  } else {
    // Buffers were bound with ranges that end at the tracked maximum. A draw that reaches further
    // needs longer ranges for all of them, not just for those in d: after a maximum of 99, an
    // index of 149 rebinds everything.
    if (v > trackedHighestVertex) {
      trackedHighestVertex = v;
      mask = 0xFFFFFFFF;
    }
    if (last > trackedHighestInstance) {
      trackedHighestInstance = last;
      mask = 0xFFFFFFFF;
    }
    // This may lower the maximum, which costs at most an extra rebind later: buffers left out of
    // the mask keep ranges that reach at least this far.
    if (d) {
      trackedHighestVertex = v;
      trackedHighestInstance = last;
    }
  }
  const LatteVertexFetch* fetch = LatteShader_GetActiveFetchShader();
  // Buffers the fetch shader does not read are dropped, and without a fetch shader no vertex
  // buffer is bound.
  if (fetch) mask &= fetch->bufferMask;
  else mask = 0;
  if (mask) {
    LatteVertexBufferBinding entries[16];
    u32 count = 0;
    for (const LatteVertexFetchGroup& group : fetch->mainGroups) {
      if (group.bufferIndex >= 16 || !(mask & (1u << group.bufferIndex))) continue;
      const u32 address = r[0xE8C0 + 7 * group.bufferIndex];
      const u32 stride = LatteVertexFetchGroup_GetStride(group, r);
      u32 offset = 0, size = 0;
      if (address) {
        // A group read both per vertex and per instance must cover the larger of the two indices.
        // With neither flag n stays 0 and the range covers a single element.
        const u64 k = (group.flags & LATTE_FETCH_GROUP_PER_INSTANCE) ? last : 0;
        const u64 n = (group.flags & LATTE_FETCH_GROUP_PER_VERTEX) ? std::max<u64>(v, k) : k;
        // Sizes in 64 bits and capped to what guest memory can hold.
        const u64 wanted = (n * stride + group.maxEnd + 127) & ~u64{127};
        // Since n is the last index and not a count, maxEnd adds the last element: index 99 with
        // stride 32 and maxEnd 24 gives 3168 + 24 = 3192, rounded up to 3200. The lower bound of 1
        // keeps an empty group from asking the cache for zero bytes.
        size = static_cast<u32>(std::max<u64>(std::min<u64>(wanted, ks::mem::guest_window_size - address), 1));
        offset = LatteGpuBuffers_Retrieve(address, size);
      }
      // A group with address 0 is entered too, with offset and size 0, so that BindVertexBuffers
      // hears of its slot.
      if (count < 16)
        entries[count++] = {static_cast<u8>(group.bufferIndex), static_cast<u16>(stride), offset, size};
    }
    BindVertexBuffers(std::span<const LatteVertexBufferBinding>(entries, count));
  }
  const LatteTranslatedShader* stages[3] = {LatteShader_GetActiveVertexShader(), LatteShader_GetActivePixelShader(),
                                            LatteShader_GetActiveGeometryShader()};
  const u32 masks[3] = {e, f, g};
  for (u32 s = 0; s < 3; ++s) {
    const LatteTranslatedShader* shader = stages[s];
    if (!shader || shader->uniformMode != 3) continue;
    if (LatteDraw_BindUniformBuffers(shader, kUniformBufferRegister[s], s, masks[s])) dirty |= static_cast<u8>(1u << s);
  }
}

// ---- render passes and barriers ----

void VulkanRenderer::NotifySurfaceSync(u32 control, u32, u32) {
  // Any of bits 6 to 13 raises the flag, which stops BarrierSampledTextures from leaving out the
  // barrier of a feedback draw.
  if (control & 0x3FC0) surfaceSyncPending = true;
}

// One global memory barrier without buffer or image barriers. The feedback form is recorded inside
// the running render pass, where Vulkan wants a dependency between framebuffer stages to be by
// region.
static void record_barrier(VkCommandBuffer cb, bool feedback) {
  VkMemoryBarrier b{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  b.srcAccessMask = 0x500;
  b.dstAccessMask = 0x7A0;
  vkCmdPipelineBarrier(cb, 0x700, feedback ? 0x780 : 0x7C8, feedback ? VK_DEPENDENCY_BY_REGION_BIT : 0, 1, &b, 0,
                       nullptr, 0, nullptr);
}

// barrierCounter names the stretch since the last barrier, and a texture stamped with its current
// value was used in that stretch. A target written at 7 and sampled at 7 needs a barrier, which
// moves the counter to 8; sampling it again then finds 7 against 8 and needs none.
void VulkanRenderer::BarrierSampledTextures(bool feedback) {
  bool need = feedback;
  for (DrawDescriptorSet* set : {drawSets[0], drawSets[2], drawSets[1]}) {
    if (!set) continue;
    for (LatteTextureVk* t : set->textures) {
      // Stamped even when no barrier follows, so that BarrierAttachments notices a later write to
      // a texture sampled in the same stretch.
      t->sampledStamp = barrierCounter;
      if (t->writtenStamp == barrierCounter) need = true;
    }
  }
  if (!need) return;
  // A feedback draw gets its barrier regardless of stamps, except while the sets are unchanged, no
  // surface sync is pending and feedbackAspects is exactly 1.
  if (feedback && !setsJustFetched && !surfaceSyncPending && feedbackAspects == 1) return;
  record_barrier(currentCommandBuffer, feedback);
  ++barrierCounter;
  ++drawStats.barriers;
}

void VulkanRenderer::BarrierAttachments(CachedFBOVk* fbo) {
  bool need = false;
  for (LatteTexture* lt : fbo->textures) {
    auto* t = static_cast<LatteTextureVk*>(lt);
    // Attachments are about to be written, so an earlier read matters as much as an earlier write.
    if (t->writtenStamp == barrierCounter || t->sampledStamp == barrierCounter) need = true;
    t->writtenStamp = barrierCounter;
  }
  if (!need) return;
  record_barrier(currentCommandBuffer, false);
  ++barrierCounter;
  ++drawStats.barriers;
}

void VulkanRenderer::EndRenderPass() {
  if (!activePassFbo) return;
  vkCmdEndRenderPass(currentCommandBuffer);
  // The stamps from the start of the pass may be out of date, because a barrier recorded after
  // them moved the counter on. Stamped at 7 with the counter now at 8, a target would look already
  // covered; stamping it again makes the next sampling record a barrier.
  for (LatteTexture* t : activePassFbo->textures) static_cast<LatteTextureVk*>(t)->writtenStamp = barrierCounter;
  activePassFbo = nullptr;
}

// Expects activeFbo, drawSets and setsJustFetched to be set for this draw. It either stays in the
// running pass or ends it and begins a new one, and leaves a pass open for the draw in both cases.
void VulkanRenderer::PrepareRenderPass() {
  CachedFBOVk* fbo = activeFbo;
  // The loop check depends only on the sets and the framebuffer, so its result is kept in members
  // and reused while neither changes.
  if (setsJustFetched || activePassFbo != fbo) {
    auto list = [](DrawDescriptorSet* s) { return s ? &s->textures : nullptr; };
    const CachedFBOVk::FeedbackLoop loop = fbo->CheckFeedbackLoop(list(drawSets[0]), list(drawSets[2]), list(drawSets[1]));
    feedbackAspects = loop.aspects;
    feedbackEarly = loop.early;
  }
  // With the dynamic state a draw can sample its own target inside the running pass, given a
  // barrier. Otherwise such a loop restarts the pass for each draw.
  const bool dynamic = feedbackAspects != 0 && features.feedbackLoopDynamicState && !feedbackEarly;
  const bool restart = (feedbackAspects != 0 && !dynamic) || activePassFbo != fbo;
  auto update_loop_state = [&] {
    if (features.feedbackLoopDynamicState && feedbackAspects != feedbackLoopState && vkCmdSetAttachmentFeedbackLoopEnableEXT) {
      feedbackLoopState = feedbackAspects;
      vkCmdSetAttachmentFeedbackLoopEnableEXT(currentCommandBuffer, feedbackAspects);
    }
  };
  if (!restart) {
    if (setsJustFetched || dynamic) BarrierSampledTextures(dynamic);
    update_loop_state();
    return;
  }
  // The order matters. Ending the pass stamps its targets, so the sampled-texture check sees them
  // as just written, and the barriers are recorded while no pass is open. If that check records
  // one, the counter has moved on and BarrierAttachments does not repeat it for the same targets.
  EndRenderPass();
  if (setsJustFetched) BarrierSampledTextures(false);
  BarrierAttachments(fbo);
  VkRenderPassBeginInfo begin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  begin.renderPass = fbo->renderPass->renderPass;
  begin.framebuffer = fbo->framebuffer->framebuffer;
  begin.renderArea = {{0, 0}, fbo->extent};
  vkCmdBeginRenderPass(currentCommandBuffer, &begin, VK_SUBPASS_CONTENTS_INLINE);
  activePassFbo = fbo;
  update_loop_state();
  markUsedByCurrentCommandBuffer(fbo->renderPass);
  markUsedByCurrentCommandBuffer(fbo->framebuffer);
  ++drawStats.renderPasses;
}

// ---- draws ----

void VulkanRenderer::SetBlendConstants() {
  const u32* r = regs();
  const float c[4] = {as_float(r[0xA105]), as_float(r[0xA106]), as_float(r[0xA107]), as_float(r[0xA108])};
  vkCmdSetBlendConstants(currentCommandBuffer, c);
}

void VulkanRenderer::SetDepthBias(bool force) {
  const u32* r = regs();
  const u32 slope = r[0xA380], offset = r[0xA381], clamp = r[0xA37F];
  // The raw register bits are compared, so a NaN equals itself and is not recorded again on each
  // draw. RecordDraw forces the call after a pipeline change, when the earlier dynamic state
  // cannot be relied on.
  if (!force && slope == depthBiasState[1] && offset == depthBiasState[0] && clamp == depthBiasState[2]) return;
  depthBiasState[0] = offset;
  depthBiasState[1] = slope;
  depthBiasState[2] = clamp;
  auto finite = [](float f) { return std::isfinite(f) ? f : 0.0f; };
  // Infinite and NaN values become 0. The slope register is in sixteenths: 32.0 is passed on as
  // 2.0.
  vkCmdSetDepthBias(currentCommandBuffer, finite(as_float(offset)), finite(as_float(clamp)),
                    finite(as_float(slope)) * 0.0625f);
}

void VulkanRenderer::BindDrawIndices(u32 x, u32 t, u32 n, u32& highest, u32& renderType, u32& indexCount) {
  RenderIndexType rt = RenderIndexType::NONE;
  IndexAllocation allocation;
  highest = 0;
  indexCount = 0;
  LatteIndexConv_Decode(ks::mem::guest_base ? ks::mem::guest_base + x : nullptr, static_cast<LatteIndexType>(t), n,
                        static_cast<LattePrimitiveMode>(regs()[0x2256]), highest, rt, indexCount, allocation);
  renderType = static_cast<u32>(rt);
  // A result without index data is reported as type 0, which makes RecordDraw issue a plain draw.
  if (rt == RenderIndexType::NONE || !allocation.rendererInternal) {
    renderType = 0;
    return;
  }
  const auto* a = static_cast<const VkIndexAllocation*>(allocation.rendererInternal);
  // An index buffer binding belongs to one command buffer, so indexBinding must be reset when
  // recording moves to another; a stale match here would leave the draw without indices.
  if (indexBinding.type == renderType && indexBinding.buffer == a->buffer && indexBinding.offset == a->offset) return;
  vkCmdBindIndexBuffer(currentCommandBuffer, a->buffer, a->offset,
                       rt == RenderIndexType::U16 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
  indexBinding.type = renderType;
  indexBinding.buffer = a->buffer;
  indexBinding.offset = a->offset;
}

// Two limits apply: a budget per frame shared by all pipelines, and 250 ms per pipeline summed
// over its calls. With a budget of 1000 ms and 900 spent this frame, at most about 100 remain; a
// pipeline that has used 200 gets about 50. A budget of 0 just reports whether it is ready.
bool VulkanRenderer::WaitForPipeline(PipelineInfo* info) {
  const u32 frame = g_finished_frames.load(std::memory_order_relaxed);
  if (!waitFrameSeen || frame != frameWaitFrame) {
    frameWaitTotal = 0;
    frameWaitFrame = frame;
    waitFrameSeen = true;
  }
  double& entry = pipelineWaits[info];
  double budget = 0;
  // The override wins when it is 0 or more, then the environment variable, then the user's
  // setting.
  if (pipelineWaitBudgetOverride >= 0) {
    budget = pipelineWaitBudgetOverride;
  } else {
    static const char* env = std::getenv("KS_PIPELINE_WAIT_MS");
    if (env) budget = std::atof(env);
    else budget = ks::settings::render_settings().wait_for_shaders.load() ? 1000.0 : 0.0;
  }
  const auto start = std::chrono::steady_clock::now();
  double w = 0;
  while (!info->IsReady() && budget > frameWaitTotal + w && entry + w < 250.0) {
    std::this_thread::yield();
    w = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  frameWaitTotal += w;
  entry += w;
  const bool ready = info->IsReady();
  // The entry reference is dead after this erase, so the wait is added before it.
  if (ready) pipelineWaits.erase(info);
  return ready;
}

void VulkanRenderer::ForgetPipelineWait(PipelineInfo* info) {
  // Waits are keyed by address. Left behind, the entry would charge its spent time to a later
  // PipelineInfo allocated at the same place.
  pipelineWaits.erase(info);
  if (currentPipelineInfo == info) currentPipelineInfo = nullptr;
}

void VulkanRenderer::CountSkippedDraws(bool skip) {
  if (!log_skips()) return;
  static u32 frame = 0xFFFFFFFF, draws = 0, skipped = 0;
  const u32 now = g_finished_frames.load(std::memory_order_relaxed);
  if (now != frame) {
    // A frame is reported by the first draw counted in a later one, and only if it skipped
    // something.
    if (skipped && frame != 0xFFFFFFFF)
      lib_bridge::log_formatted(0, "frame {}: {} of {} draws skipped", frame, skipped, draws);
    frame = now;
    draws = 1;
    skipped = skip ? 1 : 0;
  } else {
    ++draws;
    skipped += skip ? 1 : 0;
  }
}

void CountDrawWithoutPipeline() {
  if (!log_skips()) return;
  static u32 frame = 0xFFFFFFFF, count = 0;
  const u32 now = g_finished_frames.load(std::memory_order_relaxed);
  if (now != frame && count) {
    lib_bridge::log_formatted(0, "frame {}: {} draws without a pipeline", frame, count);
    count = 0;
  }
  frame = now;
  ++count;
}

void VulkanRenderer::RecordDraw(PipelineInfo* info, bool bindVertexSet, bool bindPixelSet, u32 v, u32 i, u32 c, u32 n,
                                u32 renderType, u32 indexCount) {
  // Comes first because the draw has to be inside a pass. The pipeline object must already be
  // ready, as its handle is used without a check.
  PrepareRenderPass();
  const VkPipeline pipeline = info->pipelineObject->pipelineHandle();
  const bool changed = pipeline != boundPipeline;
  if (changed) {
    vkCmdBindPipeline(currentCommandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    markUsedByCurrentCommandBuffer(info->pipelineObject);
    boundPipeline = pipeline;
  }
  if (info->usesDepthBias) SetDepthBias(changed);
  if (info->usesBlendConstants) SetBlendConstants();
  const VkPipelineLayout layout = info->pipelineObject->pipelineLayout;
  // Room for two stages with one block offset and sixteen guest buffers each.
  u32 offsets[34];
  DrawDescriptorSet* vs = bindVertexSet ? drawSets[0] : nullptr;
  DrawDescriptorSet* ps = bindPixelSet ? drawSets[1] : nullptr;
  // One call binds sets 0 and 1, and the offsets must follow in set order, vertex before pixel.
  // When only one of them is wanted, the other set number is left as an earlier draw bound it.
  if (vs && ps) {
    u32 count = GetDynamicOffsets(0, offsets, info);
    count += GetDynamicOffsets(1, offsets + count, info);
    const VkDescriptorSet sets[2] = {vs->setObject->descriptorSet, ps->setObject->descriptorSet};
    vkCmdBindDescriptorSets(currentCommandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 2, sets, count, offsets);
  } else if (vs) {
    const u32 count = GetDynamicOffsets(0, offsets, info);
    vkCmdBindDescriptorSets(currentCommandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1,
                            &vs->setObject->descriptorSet, count, offsets);
  } else if (ps) {
    const u32 count = GetDynamicOffsets(1, offsets, info);
    vkCmdBindDescriptorSets(currentCommandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 1, 1,
                            &ps->setObject->descriptorSet, count, offsets);
  }
  if (DrawDescriptorSet* gs = drawSets[2]) {
    const u32 count = GetDynamicOffsets(2, offsets, info);
    vkCmdBindDescriptorSets(currentCommandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 2, 1,
                            &gs->setObject->descriptorSet, count, offsets);
  }
  // The first index is 0 because the index buffer was bound at the offset of its data; v is added
  // to each index instead.
  if (renderType != 0) vkCmdDrawIndexed(currentCommandBuffer, indexCount, c, 0, static_cast<s32>(v), i);
  else vkCmdDraw(currentCommandBuffer, n, c, v, i);
  ++drawStats.draws;
}
