// The draw path's hot lookups and the fast draw against their anchors: 2,000 registered
// pipeline infos and 2,000 cached descriptor sets beside a flat_hash_map find over 2,000
// keys, and a hit of a set of four textures; DrawFast beside recording the same bind-and-draw commands directly; DrawFull beside.
#include <benchmark/benchmark.h>

#include <absl/container/flat_hash_map.h>

#include <cstring>
#include <random>
#include <vector>

#include "benchmark_renderer.h"
#include "core/guest_memory.h"
#include "latte/active_shaders.h"
#include "latte/buffer_cache.h"
#include "latte/fetch_shader.h"
#include "latte/gpu_registers.h"
#include "latte/render_targets.h"
#include "vulkan/cached_fbo.h"
#include "vulkan/descriptor_sets.h"
#include "vulkan/pipeline_info.h"
#include "vulkan/shader_vk.h"
#include "vulkan/textures.h"

namespace {
// The position arrives as two raw 32-bit words and is turned back into floats here, so the
// attribute has to be fetched as unsigned integers, not converted on the way.
const char* kVertexGlsl = R"(#version 450
layout(location = 0) in uvec4 attrDataSem0;
void main() { gl_Position = vec4(uintBitsToFloat(attrDataSem0.x), uintBitsToFloat(attrDataSem0.y), 0.0, 1.0); }
)";
// Set 1 is the pixel stage's set. The block is one vec4, which is why the constructor gives `ps`
// binding 0 and a uniform block of 16 bytes.
const char* kPixelGlsl = R"(#version 450
layout(set = 1, binding = 0) uniform ufBlock { vec4 uf_remapped[1]; };
layout(location = 0) out vec4 passPixelColor0;
void main() { passPixelColor0 = uf_remapped[0]; }
)";

// Bindings 0 to 3 have to agree with `firstTextureBinding` 0 and `textureCount` 4 on `textured`.
// Dividing by 64 spreads the texture over the 64 x 64 target.
const char* kFourTexturePixelGlsl = R"(#version 450
layout(set = 1, binding = 0) uniform sampler2D textureUnitPS0;
layout(set = 1, binding = 1) uniform sampler2D textureUnitPS1;
layout(set = 1, binding = 2) uniform sampler2D textureUnitPS2;
layout(set = 1, binding = 3) uniform sampler2D textureUnitPS3;
layout(location = 0) out vec4 passPixelColor0;
void main() {
  vec2 uv = gl_FragCoord.xy / 64.0;
  passPixelColor0 = texture(textureUnitPS0, uv) + texture(textureUnitPS1, uv) + texture(textureUnitPS2, uv) +
                    texture(textureUnitPS3, uv);
}
)";

// State shared by all the benchmarks. Pipeline records point at the shader structs inside it, so a
// Scene must stay at one address for as long as those records are used.
struct Scene {
  VulkanRenderer* r;
  LatteTranslatedShader vs{}, ps{}, textured{};
  LatteVertexFetch fetch{};
  PipelineInfo* info = nullptr;
  PipelineInfo* texturedInfo = nullptr;
  std::vector<PipelineInfo*> others;

  // Blanks the resource mapping and uniform offsets, so callers fill in bindings and sizes only
  // after this call; anything set earlier is overwritten.
  static void init_shader(LatteTranslatedShader& s, u32 type, u64 hash, RendererShader* vk) {
    s.shaderType = type;
    s.baseHash = hash;
    s.resourceMapping.SetEmpty();
    s.uniformOffsets = {-1, -1, 0, -1, -1, -1, -1, -1, {-1, -1, -1, -1}, 0};
    s.rendererShader = vk;
  }

  // The order matters: guest memory before the buffer cache, attachments before the framebuffer
  // made from them, and shaders and registers before the draw that reads them. It ends with the
  // plain pixel shader selected and drawn, the live state that the lookup and draw benchmarks
  // start from.
  Scene() : r(benchmark_renderer()) {
    ks::mem::reserve_guest_memory();
    if (!LatteGpuBuffers_Init(0x400000)) std::abort();
    LatteGpuRegisters_Clear();
    u32* regs = g_latte_registers.registers.data();
    regs[0xA08E] = 0xF;
    regs[0xA202] = 0xCC << 16;
    regs[0x2256] = 4;
    regs[0x2300] = 4;
    regs[0xE8C0] = 0x20000000;
    // The stride sits from bit 11 up: 8 bytes, two 32-bit words per vertex, the same extent as
    // `maxEnd` below.
    regs[0xE8C2] = 8u << 11;
    auto* target = new LatteTextureVk(r, 1, 0x30000000, 0, 0x1A, 64, 64, 1, 64, 1, 0, 4, false);
    target->AllocateOnHost();
    target->backendMemoryAllocated = 1;
    LatteTextureView* color[8] = {target->CreateView(1, 0x1A, 0, 1, 0, 1)};
    LatteTargets_SetAttachments(color, nullptr, false);
    auto* fbo = r->CreateCachedFBO(0x99);
    r->ActivateCachedFBO(fbo);
    // A new image has no defined layout, so it is moved to GENERAL before the first draw opens a
    // render pass, where such a layout change is not allowed.
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    b.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = target->imageObject->image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(r->GetCurrentCommandBuffer(), VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                         VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0, nullptr, 0, nullptr, 1, &b);
    init_shader(vs, 0, 0x100, r->CreateShader(0, 0x100, 0, kVertexGlsl, true, false));
    vs.resourceMapping.attributeLocation[0] = 0;
    init_shader(ps, 1, 0x200, r->CreateShader(1, 0x200, 0, kPixelGlsl, true, false));
    ps.resourceMapping.uniformBlockBinding = 0;
    ps.uniformOffsets.remapped = 0;
    ps.uniformOffsets.uniformBlockSize = 16;
    ps.uniformRegisterRanges.push_back({0, 0});
    LatteVertexFetchGroup g{};
    g.attributeCount = 1;
    g.flags = LATTE_FETCH_GROUP_PER_VERTEX;
    g.maxEnd = 8;
    g.attributes.reset(new LatteVertexFetchAttrib[1]{});
    g.attributes[0].dataFormat = 0x1D;
    fetch.mainGroups.push_back(std::move(g));
    fetch.bufferMask = 1;
    LatteShader_SetActiveSelection(&fetch, &vs, &ps, nullptr);
    r->SetViewport(0, 0, 64, 64, 0, 1);
    r->SetScissor(0, 0, 64, 64);
    r->skipDrawSequence = false;
    // The second field separates the two paths: 1 here asks for the full draw, while the `later`
    // states below leave it 0 for the fast one.
    const LatteDrawSequenceState first{1, 1, 0, 0, 0, 0, 0, 0};
    r->ExecuteDraw(0, 0, 1, 6, 0, 0xFFFF, first);
    // A pixel stage sampling four views through four samplers, one with a custom border colour.
    auto* texture = new LatteTextureVk(r, 1, 0x31000000, 0, 0x1A, 4, 4, 1, 4, 1, 0, 4, false);
    texture->AllocateOnHost();
    texture->backendMemoryAllocated = 1;
    const std::vector<u32> texels(16, 0xFF808080);
    r->UploadTextureSlice(texture, 4, 4, 1, texels.data(), 0, 0, 64);
    init_shader(textured, 1, 0x300, r->CreateShader(1, 0x300, 0, kFourTexturePixelGlsl, true, false));
    textured.resourceMapping.firstTextureBinding = 0;
    textured.resourceMapping.textureCount = 4;
    // Unit n reads sampler n. Texture registers are 7 words apart and sampler registers 3, so unit
    // 3 lands on 0xE019 and 0xF009.
    for (u32 unit = 0; unit < 4; ++unit) {
      textured.resourceMapping.textureUnitOrder[unit] = static_cast<u8>(unit);
      textured.textureUnitDim[unit] = 1;
      textured.textureUnitSampler[unit] = static_cast<u8>(unit);
      r->SetTextureUnit(texture->CreateView(1, 0x1A, 0, 1, 0, 1), unit);
      regs[0xE004 + 7 * unit] = 0x06880000;
      regs[0xF000 + 3 * unit] = 0x200 | 0x1000;
    }
    textured.textureUnitMask = 0xF;
    // Word 0 of sampler 3 (3 * 3 = 9). The OR keeps the 0x1200 written by the loop, giving
    // 0xC01236.
    regs[0xF000 + 9] |= 6 | 6 << 3 | 3u << 22;
    // Border colours take four words per sampler, so sampler 3 starts at 12; 0x3F800000 is 1.0f.
    regs[0x2900 + 12] = 0x3F800000;
    LatteShader_SetActiveSelection(&fetch, &vs, &textured, nullptr);
    r->ExecuteDraw(0, 0, 1, 6, 0, 0xFFFF, first);
    // Taken before the next draw replaces `currentPipelineInfo`. An unbuilt pipeline aborts, since
    // its draws would be skipped and the timings would mean nothing.
    texturedInfo = r->currentPipelineInfo;
    if (!texturedInfo || !texturedInfo->IsReady()) std::abort();
    LatteShader_SetActiveSelection(&fetch, &vs, &ps, nullptr);
    r->ExecuteDraw(0, 0, 1, 6, 0, 0xFFFF, first);
    info = r->currentPipelineInfo;
    if (!info || !info->IsReady()) std::abort();
    // 1,999 more records beside the real one, and 1,999 more cached pixel sets.
    std::mt19937_64 random(7);
    // Records are grouped by the vertex shader's base hash, so the fillers must go under this one
    // to enlarge the map the lookup searches. The fixed seed gives the same keys on each run.
    auto& inner = r->pipelineRegistry[vs.baseHash];
    for (int i = 0; i < 1999; ++i) {
      auto* other = new PipelineInfo(0, 0, &fetch, &vs, &ps, nullptr);
      inner[random()] = other;
      others.push_back(other);
    }
    for (int i = 0; i < 1999; ++i) {
      // Fillers carry just a stage and a key, with no Vulkan set behind them; they are there to be
      // passed over, not bound.
      auto* set = new DrawDescriptorSet();
      set->stage = 1;
      set->key = random();
      info->descriptorSetCaches[1][set->key].push_back(set);
    }
  }
};

// Built on first use. Benchmarks call this ahead of their loop, so the setup stays out of the
// measured time.
Scene& scene() {
  static Scene s;
  return s;
}

// On every 2,000th call, submits and waits with the timer stopped, so recorded commands don't pile
// up. `n` belongs to the caller and counts across its loop.
void submit_now_and_then(VulkanRenderer* r, benchmark::State& state, u64& n) {
  if (++n % 2000 != 0) return;
  state.PauseTiming();
  r->SubmitCommandBuffer();
  // Submitting moves on to the next id, so the buffer just sent is the current id minus one.
  r->WaitCommandBufferFinished(r->GetCurrentCommandBufferId() - 1);
  state.ResumeTiming();
}

void BM_FindPipelineInfo(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) benchmark::DoNotOptimize(s.r->FindPipelineInfo());
}
BENCHMARK(BM_FindPipelineInfo);

void BM_GetDescriptorSetHit(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) benchmark::DoNotOptimize(s.r->GetDescriptorSet(s.info, &s.ps));
}
BENCHMARK(BM_GetDescriptorSetHit);

// A hit of the set of four textures and samplers.
void BM_GetTexturedDescriptorSetHit(benchmark::State& state) {
  // Only the cache of `info` was padded with fillers, so this mainly shows what four textures and
  // samplers add to computing the key.
  Scene& s = scene();
  for (auto _ : state) benchmark::DoNotOptimize(s.r->GetDescriptorSet(s.texturedInfo, &s.textured));
}
BENCHMARK(BM_GetTexturedDescriptorSetHit);

void BM_FlatHashMapFindAnchor(benchmark::State& state) {
  absl::flat_hash_map<u64, void*> map;
  std::mt19937_64 random(7);
  std::vector<u64> keys;
  for (int i = 0; i < 2000; ++i) {
    keys.push_back(random());
    map[keys.back()] = &map;
  }
  size_t i = 0;
  // Walks the keys in order and wraps after 2,000, so each find is a hit; the modulo is part of
  // the measured time.
  for (auto _ : state) benchmark::DoNotOptimize(map.find(keys[i++ % keys.size()]));
}
BENCHMARK(BM_FlatHashMapFindAnchor);

void BM_DrawFast(benchmark::State& state) {
  Scene& s = scene();
  const LatteDrawSequenceState later{1, 0, 0, 0, 0, 0, 0, 0};
  u64 n = 0;
  for (auto _ : state) {
    // The first draw after a submission has to set up the new command buffer inside the timed
    // region, whereas the direct anchors do that while paused.
    s.r->ExecuteDraw(0, 0, 1, 6, 0, 0xFFFF, later);
    submit_now_and_then(s.r, state, n);
  }
}
BENCHMARK(BM_DrawFast);

void BM_DirectRecordingAnchor(benchmark::State& state) {
  Scene& s = scene();
  VulkanRenderer* r = s.r;
  const LatteDrawSequenceState later{1, 0, 0, 0, 0, 0, 0, 0};
  r->ExecuteDraw(0, 0, 1, 6, 0, 0xFFFF, later);  // opens the pass, binds the pipeline
  u64 n = 0;
  const VkPipeline pipeline = s.info->pipelineObject->pipeline;
  const VkPipelineLayout layout = s.info->pipelineObject->pipelineLayout;
  // Valid only because the draw above has chosen the pixel stage's set.
  const VkDescriptorSet set = r->drawSets[1]->setObject->descriptorSet;
  const u32 offset = 0;
  const VkDeviceSize vertexOffset = 0;
  const VkBuffer buffer = r->BufferCacheBuffer();
  for (auto _ : state) {
    // Fetched on each pass because a submission switches to another command buffer.
    VkCommandBuffer cb = r->GetCurrentCommandBuffer();
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    vkCmdBindVertexBuffers(cb, 0, 1, &buffer, &vertexOffset);
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 1, 1, &set, 1, &offset);
    vkCmdDraw(cb, 6, 1, 0, 0);
    if (++n % 2000 == 0) {
      state.PauseTiming();
      r->SubmitCommandBuffer();
      r->WaitCommandBufferFinished(r->GetCurrentCommandBufferId() - 1);
      // A new command buffer has no open render pass, and vkCmdDraw needs one, so an untimed draw
      // opens it again.
      r->ExecuteDraw(0, 0, 1, 6, 0, 0xFFFF, later);
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_DirectRecordingAnchor);

// What DrawFast records when nothing changed: the draw alone.
void BM_DirectDrawAnchor(benchmark::State& state) {
  Scene& s = scene();
  VulkanRenderer* r = s.r;
  const LatteDrawSequenceState later{1, 0, 0, 0, 0, 0, 0, 0};
  r->ExecuteDraw(0, 0, 1, 6, 0, 0xFFFF, later);
  u64 n = 0;
  for (auto _ : state) {
    vkCmdDraw(r->GetCurrentCommandBuffer(), 6, 1, 0, 0);
    if (++n % 2000 == 0) {
      state.PauseTiming();
      r->SubmitCommandBuffer();
      r->WaitCommandBufferFinished(r->GetCurrentCommandBufferId() - 1);
      // Besides opening the pass, this restores the pipeline, vertex buffer and descriptor set,
      // none of which carry over to a new command buffer and which the bare draw relies on.
      r->ExecuteDraw(0, 0, 1, 6, 0, 0xFFFF, later);
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_DirectDrawAnchor);

// Nothing changes between draws, yet the `first` state makes each one resolve its pipeline and
// descriptor sets again, so this measures the full path with warm caches.
void BM_DrawFull(benchmark::State& state) {
  Scene& s = scene();
  const LatteDrawSequenceState first{1, 1, 0, 0, 0, 0, 0, 0};
  u64 n = 0;
  for (auto _ : state) {
    s.r->ExecuteDraw(0, 0, 1, 6, 0, 0xFFFF, first);
    submit_now_and_then(s.r, state, n);
  }
}
BENCHMARK(BM_DrawFull);
}  // namespace
