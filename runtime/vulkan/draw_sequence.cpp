// The draw sequence operations: a sequence selects its shaders and binds targets and
// textures; its first draw takes the full path, later draws the fast path; its end submits
// every 300 sequences or when a readback started.
#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/lib_support.h"
#include "latte/active_shaders.h"
#include "latte/draw_hooks.h"
#include "latte/fetch_shader.h"
#include "latte/frame_counter.h"
#include "latte/gpu_registers.h"
#include "latte/readback.h"
#include "latte/render_targets.h"
#include "latte/stream_out.h"
#include "latte/texture_binding.h"
#include "shaders/selection.h"
#include "vulkan/cached_fbo.h"
#include "vulkan/descriptor_sets.h"
#include "vulkan/heaps.h"
#include "vulkan/pipeline_info.h"
#include "vulkan/shader_vk.h"
#include "vulkan/special_state8.h"
#include "vulkan/vulkan_renderer.h"

// Turns each draw request into Vulkan commands. BeginDrawSequence resolves shaders, targets and
// textures from the registers and leaves its verdict in skipDrawSequence, which both draw paths
// consult. ExecuteDraw then picks a path: DrawFull rebuilds all draw state and leaves
// currentPipelineInfo and drawSets behind, while DrawFast relies on those two and refreshes what
// the sequence state reports as changed. Hooks can insert further draws around the requested one,
// and since these disturb the shared state, the sequence is begun again or the full path taken
// afterwards.
extern u8 g_drawStagingBlocks[3][8192];
void CountDrawWithoutPipeline();

namespace {
const u32* regs() { return g_latte_registers.registers.data(); }

namespace hooks {
// Hooks are optional: each wrapper below tests its pointer and falls back to false, 0 or an empty
// range. With none installed, ExecuteDraw comes down to a single DrawFull or DrawFast.
LatteDrawHooks& h() { return LatteDraw_Hooks(); }
bool debug_draw_hook(u32 count, u32 instances) { return h().debug_draw && h().debug_draw(count, instances); }
bool filter_draw(u32 count, u32 instances, s32 copies) {
  return h().filter_draw && h().filter_draw(count, instances, copies);
}
bool render_target_allowed(const u32* r) { return h().render_target_allowed && h().render_target_allowed(r); }
s32 extra_draw_count(const u32* r) { return h().extra_draw_count ? h().extra_draw_count(r) : 0; }
bool prepare_extra_draw(s32 index, u32* r, LatteDrawArguments& a) {
  return h().prepare_extra_draw && h().prepare_extra_draw(index, r, a);
}
u32 capture_rigid_draw(const u32* r, u32 uniformBase, u32 frame, u32 textureBase, u32 textureMask,
                       u32 vertexBufferBase, u32 count) {
  if (!h().capture_rigid_draw) return 0;
  return h().capture_rigid_draw(r, uniformBase, frame, textureBase, textureMask, vertexBufferBase, count);
}
bool draw_capture_pending() { return h().draw_capture_pending && h().draw_capture_pending(); }
void capture_draw_state(const u32* r, u32 count, const LatteDrawArguments& a) {
  if (h().capture_draw_state) h().capture_draw_state(r, count, a);
}
// Both ends are inclusive. The default has first above last, so no index falls inside it; 2 and 4
// would leave out copies 2, 3 and 4.
struct SkipRange {
  u32 first = 0xFFFFFFFF, last = 0;
};
SkipRange skip_copy_range() {
  SkipRange range;
  if (h().skip_copy_range) h().skip_copy_range(range.first, range.last);
  return range;
}
// Bit 0 of the result asks for the sequence to be begun again and bit 1 leaves the copy out.
// ExecuteDraw tests them in that order, so 3 does both.
u32 bind_copy(s32 copy) { return h().bind_copy ? h().bind_copy(copy) : 0; }
bool restore_draw_uniforms() { return h().restore_draw_uniforms && h().restore_draw_uniforms(); }
}  // namespace hooks
}  // namespace

namespace {
// A refused program would skip its draws every sequence; its line is written once, with the
// sequences skipped since the previous such line.
struct ShaderErrorSkips {
  // Failures without a program number share the value 0, so together they get one line.
  std::unordered_set<u64> reported;
  u64 skippedSinceLine = 0;
};
ShaderErrorSkips g_shaderErrorSkips;

// The counter spans all programs rather than one. If A fails three times and then B fails for the
// first time, A's line says 0 skipped and B's line says 2.
void report_shader_error_skip() {
  ShaderErrorSkips& s = g_shaderErrorSkips;
  const u64 program = LatteShader_ErrorProgram();
  if (!s.reported.insert(program).second) {
    ++s.skippedSinceLine;
    return;
  }
  const std::string which = program ? fmt::format("shader {:016x}", program) : "a shader program is missing or unreadable";
  lib_bridge::log_formatted(0, "Skipping drawcalls due to shader error ({}; {} draw sequences skipped since the last such line)",
                            which, s.skippedSinceLine);
  s.skippedSinceLine = 0;
}
}  // namespace

RendererShader* VulkanRenderer::CreateShader(u32 type, u64 baseHash, u64 auxHash, const std::string& source,
                                             bool isGameShader, bool isGfxPackShader) {
  return new RendererShaderVk(type, baseHash, auxHash, isGameShader, isGfxPackShader, source);
}

// Failure is reported through skipDrawSequence, not a return value. The flag is cleared first, so
// a skip from the previous sequence doesn't carry over. It depends on the registers as they are
// now, so any code that changes them must call this again before drawing.
void VulkanRenderer::BeginDrawSequence() {
  skipDrawSequence = false;
  const u32 streamout = regs()[0xA2AC];
  LatteShader_SelectForDraw();
  if (LatteShader_GetShaderErrorFlag()) {
    report_shader_error_skip();
    skipDrawSequence = true;
    return;
  }
  if (!LatteTargets_UpdateRenderTargets()) {
    skipDrawSequence = true;
    return;
  }
  // Without stream-out, a sequence with neither a depth nor a colour attachment has nowhere to
  // write and is dropped. With stream-out it goes on, because its output can go to buffers.
  if (streamout == 0) {
    bool any = LatteTargets_GetDepthAttachment() != nullptr;
    for (u32 i = 0; i < 8 && !any; ++i) any = LatteTargets_GetColorAttachment(i) != nullptr;
    if (!any) {
      skipDrawSequence = true;
      return;
    }
  }
  LatteTexture_UpdateTextures();
  LatteTargets_BindFramebuffer();
  LatteTargets_ApplyViewport();
  LatteTargets_ApplyScissor();
  if ((regs()[0xA204] & (1u << 22)) && (regs()[0xA206] & 2) && streamout == 0) skipDrawSequence = true;
  // DrawFast doesn't look at the framebuffer itself, so this flag is what keeps it from recording
  // without one.
  if (!activeFbo || !activeFbo->renderPass || !activeFbo->framebuffer) skipDrawSequence = true;
}

// The arguments are, in order: base vertex, base instance, instance count, index count, index
// address and index type. The hooks take the index count before the instance count, hence the
// swapped n and c in their calls.
void VulkanRenderer::ExecuteDraw(u32 v, u32 i, u32 c, u32 n, u32 x, u32 t, const LatteDrawSequenceState& state) {
  if (hooks::debug_draw_hook(n, c)) return;
  const u32* r = regs();
  // The mask is kept as a value before the extra draws run, since those select shaders of their
  // own.
  const LatteTranslatedShader* ps = LatteShader_GetActivePixelShader();
  const u32 psMask = ps ? ps->textureUnitMask : 0;
  const bool capture = r[0xA08E] != 0 && hooks::render_target_allowed(r);
  const s32 extraCount = hooks::extra_draw_count(r);
  const u32 extra = extraCount > 0 ? static_cast<u32>(extraCount) : 0;
  if (extra > 0) {
    // Remote players' captured draws go first, each with its own registers and sequence.
    static std::vector<u32> saved;
    // The prepare hook writes into the live registers, so they are copied out here and put back
    // after the loop. Within the loop nothing is restored: each extra draw starts from whatever
    // the previous one left. The vector is static so that its memory is reused.
    saved.assign(g_latte_registers.registers.begin(), g_latte_registers.registers.begin() + LATTE_REGISTER_COUNT);
    for (u32 k = 0; k < extra; ++k) {
      LatteDrawArguments a;
      if (!hooks::prepare_extra_draw(static_cast<s32>(k), g_latte_registers.registers.data(), a)) continue;
      BeginDrawSequence();
      hooks::debug_draw_hook(a.count, a.instance_count);
      if (!skipDrawSequence)
        DrawFull(a.base_vertex, a.base_instance, a.instance_count, a.count, a.index_address, a.index_type);
    }
    std::copy(saved.begin(), saved.end(), g_latte_registers.registers.begin());
    // The last extra draw left its own shaders, targets and skip flag in place. Beginning again
    // with the restored registers brings back those of the requested draw.
    BeginDrawSequence();
  }
  const u32 copies = capture ? hooks::capture_rigid_draw(r, 0xE7E0, g_finished_frames.load(std::memory_order_relaxed), 0xE000,
                                                       psMask, 0xE8C0, n)
                             : 0;
  const LatteDrawArguments args{v, i, c, n, x, t};
  if (copies > 0) {
    // A true result drops the requested draw together with all its copies.
    if (!hooks::filter_draw(n, c, static_cast<s32>(copies))) {
      if (hooks::draw_capture_pending()) hooks::capture_draw_state(r, LATTE_REGISTER_COUNT, args);
      // The range is read once, by the first draw to get this far; later changes to it have no
      // effect.
      static const hooks::SkipRange skip = hooks::skip_copy_range();
      // Copies are numbered through the whole frame, not per draw. Two draws of three copies each
      // use 0 to 2 and 3 to 5, so a skip range of 2 to 3 removes the last copy of the first and
      // the first copy of the second. Copies left out by bit 1 take no number.
      static u32 copyFrame = 0xFFFFFFFF, copyIndex = 0;
      bool redo = false;
      for (u32 k = 0; k < copies; ++k) {
        const u32 flags = hooks::bind_copy(static_cast<s32>(k));
        if (flags & 1) {
          BeginDrawSequence();
          redo = true;
        }
        if (flags & 2) continue;
        const u32 frame = g_finished_frames.load(std::memory_order_relaxed);
        if (frame != copyFrame) {
          copyFrame = frame;
          copyIndex = 0;
        }
        const u32 j = copyIndex++;
        if (j >= skip.first && j <= skip.last) continue;
        hooks::debug_draw_hook(n, c);
        redo = true;
        if (!skipDrawSequence) DrawFull(v, i, c, n, x, t);
      }
      // When the hook reports that it restored the uniforms, the requested draw needs its own
      // sequence state again, and the fast path no longer applies.
      if (hooks::restore_draw_uniforms()) {
        BeginDrawSequence();
        redo = true;
      }
      if (!skipDrawSequence) {
        // The fast path is allowed only if nothing else was drawn or begun in between and an
        // earlier draw left both descriptor sets and a pipeline. Otherwise the stored state could
        // belong to a copy.
        if (extra > 0 || redo || state.firstDraw || !drawSets[0] || !currentPipelineInfo) DrawFull(v, i, c, n, x, t);
        else DrawFast(v, i, c, n, x, t, state);
      }
    }
  } else {
    if (hooks::draw_capture_pending()) hooks::capture_draw_state(r, LATTE_REGISTER_COUNT, args);
    // The third argument tells the filter why there are no copies: 0 when capture was tried and
    // gave none, -1 when it wasn't tried.
    if (hooks::filter_draw(n, c, capture ? 0 : -1)) {
      surfaceSyncPending = false;
      return;
    }
    if (extra > 0 || state.firstDraw || !drawSets[0] || !currentPipelineInfo) DrawFull(v, i, c, n, x, t);
    else DrawFast(v, i, c, n, x, t, state);
  }
  surfaceSyncPending = false;
}

// Returns true when a special state has dealt with the draw, so the caller must record nothing
// more. State 8 wins if both are set.
bool VulkanRenderer::DrawReplacedBySpecialState() {
  const u32* r = regs();
  if (r[LATTE_SPECIAL_STATE_BASE + 8]) {
    LatteDraw_ClearForSpecialState8();
    return true;
  }
  if (r[LATTE_SPECIAL_STATE_BASE + 5]) {
    DrawSpecialState5();
    return true;
  }
  return false;
}

// The sets are cleared before any exit. A draw that stops early therefore leaves drawSets[0] null,
// and ExecuteDraw sends the next one down this path again.
void VulkanRenderer::DrawFull(u32 v, u32 i, u32 c, u32 n, u32 x, u32 t) {
  CountSkippedDraws(skipDrawSequence);
  drawSets[0] = drawSets[1] = drawSets[2] = nullptr;
  if (skipDrawSequence) return;
  // A context-register write can set 0 instances: nothing is drawn and nothing bound.
  if (c == 0 || n == 0) return;
  if (!LatteShader_GetActiveVertexShader() || !activeFbo || !activeFbo->renderPass) return;
  if (DrawReplacedBySpecialState()) return;
  if (!cacheBuffer.buffer) {
    // Vertex and uniform data have nowhere to come from.
    static bool logged = false;
    if (!logged) {
      logged = true;
      lib_bridge::log_typed(0, "Vulkan: draws skipped, the buffer cache has no buffer");
    }
    return;
  }
  drawVertexCount = n;
  LatteXfb_BeginDrawcall(n, c);
  const LatteTranslatedShader* stages[3] = {LatteShader_GetActiveVertexShader(), LatteShader_GetActivePixelShader(),
                                            LatteShader_GetActiveGeometryShader()};
  for (u32 s = 0; s < 3; ++s)
    if (stages[s]) UploadStageUniforms(s, stages[s], g_drawStagingBlocks[s]);
  uniformRingPositions[currentCommandBufferSlot] = uniformRing.writeOffset;
  u32 highest = 0, renderType = 0, indexCount = 0;
  BindDrawIndices(x, t, n, highest, renderType, indexCount);
  u8 dirty = 0;
  // The highest index plus the base vertex gives the last vertex needed: 99 with base 10 reaches
  // vertex 109. The all-ones masks treat every buffer as changed, as nothing bound earlier can be
  // relied on here.
  BindVertexAndUniformBuffers(highest + v, i, c, ~0u, ~0u, ~0u, ~0u, dirty, false);
  ++drawStats.pipelineLookups;
  PipelineInfo* info = GetOrCreatePipelineInfo(n);
  currentPipelineInfo = info;
  if (!info->IsReady() && !WaitForPipeline(info)) {
    ++drawStats.drawsWithoutPipeline;
    CountDrawWithoutPipeline();
    drawSets[0] = nullptr;
    return;
  }
  GetDrawDescriptorSets(info);
  setsJustFetched = true;
  RecordDraw(info, true, true, v, i, c, n, renderType, indexCount);
  LatteXfb_EndDrawcall(false);
}

// Expects currentPipelineInfo and drawSets[0] to be set, which ExecuteDraw checks before choosing
// this path.
void VulkanRenderer::DrawFast(u32 v, u32 i, u32 c, u32 n, u32 x, u32 t, const LatteDrawSequenceState& state) {
  CountSkippedDraws(skipDrawSequence);
  if (skipDrawSequence) return;
  if (c == 0 || n == 0) return;
  if (DrawReplacedBySpecialState()) return;
  drawVertexCount = n;
  LatteXfb_BeginDrawcall(n, c);
  const LatteTranslatedShader* vs = LatteShader_GetActiveVertexShader();
  const LatteTranslatedShader* ps = LatteShader_GetActivePixelShader();
  const LatteTranslatedShader* gs = LatteShader_GetActiveGeometryShader();
  // Gathers what has to be bound again. RecordDraw gets bits 0 and 1 separately, where DrawFull
  // passes true for both; 7 marks everything.
  u8 dirty = 0;
  if (vs) UpdateStageUniforms(0, vs, dirty, g_drawStagingBlocks[0], state.vertexConstantsChanged, state.changedVertexUniformBuffers);
  if (ps) UpdateStageUniforms(1, ps, dirty, g_drawStagingBlocks[1], state.pixelConstantsChanged, state.changedPixelUniformBuffers);
  if (gs) UpdateStageUniforms(2, gs, dirty, g_drawStagingBlocks[2], false, state.changedGeometryUniformBuffers);
  uniformRingPositions[currentCommandBufferSlot] = uniformRing.writeOffset;
  u32 highest = 0, renderType = 0, indexCount = 0;
  BindDrawIndices(x, t, n, highest, renderType, indexCount);
  BindVertexAndUniformBuffers(highest + v, i, c, state.changedVertexBuffers, state.changedVertexUniformBuffers,
                              state.changedPixelUniformBuffers, state.changedGeometryUniformBuffers, dirty, true);
  setsJustFetched = false;
  PipelineInfo* info = currentPipelineInfo;
  // New buffers may bring new strides: the pipeline serves only the layout it was built with.
  if (!VertexLayoutMatches(info, LatteShader_GetActiveFetchShader(), regs())) {
    ++drawStats.pipelineLookups;
    info = GetOrCreatePipelineInfo(n);
    // Stored so that the next fast draw compares its layout with this pipeline, not the one just
    // replaced.
    currentPipelineInfo = info;
    if (info->IsReady()) {
      GetDrawDescriptorSets(info);
      setsJustFetched = true;
    }
    dirty = 7;
  }
  // Unlike DrawFull, this path doesn't wait for a pipeline; the draw is given up if it isn't
  // ready.
  if (!info->IsReady()) return;
  if (!drawSets[0]) {
    GetDrawDescriptorSets(info);
    setsJustFetched = true;
    dirty = 7;
  }
  RecordDraw(info, dirty & 1, (dirty & 2) != 0, v, i, c, n, renderType, indexCount);
  LatteXfb_EndDrawcall(false);
}

void VulkanRenderer::EndDrawSequence() {
  if (LatteShader_GetActivePixelShader()) LatteTargets_MarkRenderTargetsWritten();
  const bool started = LatteReadback_StartTransfers(false);
  // Counts sequences, not draws: it rises by one per call, however many copies or extra draws were
  // recorded.
  ++drawsInCommandBuffer;
  if (started || drawsInCommandBuffer >= drawSubmitThreshold) SubmitCommandBuffer();
}

// A size of 0 reserves 4 bytes instead. The allocator's record travels in rendererInternal, which
// the release and flush calls need back; if the reservation fails, the result is an empty
// allocation that both ignore.
IndexAllocation VulkanRenderer::ReserveIndexSpace(u32 size) {
  VkIndexAllocation* a = memoryManager->indexAllocator.Reserve(size ? size : 4, 32);
  if (!a) return {};
  return {a->mapped, a};
}

void VulkanRenderer::ReleaseIndexSpace(const IndexAllocation& allocation) {
  if (allocation.rendererInternal)
    memoryManager->indexAllocator.Release(static_cast<VkIndexAllocation*>(allocation.rendererInternal));
}

void VulkanRenderer::FlushIndexSpace(const IndexAllocation& allocation) {
  if (allocation.rendererInternal)
    memoryManager->indexAllocator.Flush(static_cast<const VkIndexAllocation*>(allocation.rendererInternal));
}


// Copies the depth buffer's red channel into colour buffer 0; both must be there.
void VulkanRenderer::DrawSpecialState5() {
  LatteTargets_UpdateRenderTargets();
  LatteTargets_ApplyViewport();
  LatteTextureView* color = LatteTargets_GetColorAttachment(0);
  LatteTextureView* depth = LatteTargets_GetDepthAttachment();
  if (!color || !depth) {
    lib_bridge::log_typed(0, "Vulkan: depth-to-colour copy draw without a depth or colour buffer; skipped");
    return;
  }
  s32 w = 0, h = 0;
  LatteTargets_GetViewportSize(w, h);
  // Depth is the source and colour the destination. The copied area is the viewport's size, not
  // that of either texture.
  surfaceCopy_copySurfaceViaDrawcall(depth->baseTexture, depth->firstMip, depth->firstSlice, color->baseTexture,
                                     color->firstMip, color->firstSlice, w, h);
}
