// The draw path on lavapipe: hand-written GLSL registered as translated shaders, a hand-made
// fetch shader and registers set directly; images read back and compared with the pixels
// computed here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <thread>
#include <vector>

#include "core/guest_memory.h"
#include "latte/active_shaders.h"
#include "latte/buffer_cache.h"
#include "latte/fetch_shader.h"
#include "latte/gpu_registers.h"
#include "latte/render_targets.h"
#include "ui/apply_settings.h"
#include "vulkan/cached_fbo.h"
#include "vulkan/descriptor_sets.h"
#include "vulkan/pipeline_compiler.h"
#include "vulkan/pipeline_info.h"
#include "vulkan/shader_vk.h"
#include "vulkan/textures.h"
#include "vulkan/vulkan_env.h"

namespace {
using ::testing::HasSubstr;

constexpr u32 kSize = 64;
constexpr u32 kVertexAddress = 0x20000000;
constexpr u32 kCacheSize = 0x400000;

const char* kVertexGlsl = R"(#version 450
layout(location = 0) in uvec4 attrDataSem0;
void main() { gl_Position = vec4(uintBitsToFloat(attrDataSem0.x), uintBitsToFloat(attrDataSem0.y), 0.0, 1.0); }
)";
const char* kPixelGlsl = R"(#version 450
layout(set = 1, binding = 0) uniform ufBlock { vec4 uf_remapped[1]; };
layout(location = 0) out vec4 passPixelColor0;
void main() { passPixelColor0 = uf_remapped[0]; }
)";

u32 fbits(float f) {
  u32 b;
  std::memcpy(&b, &f, 4);
  return b;
}

class DrawPath : public ks::test::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    if (!env) return;
    ks::mem::reserve_guest_memory();
    // Vertex and uniform data come from the buffer cache, made anew for each renderer.
    LatteGpuBuffers_UnloadAll();
    ASSERT_TRUE(LatteGpuBuffers_Init(kCacheSize));
    LatteGpuRegisters_Clear();
    u32* regs = g_latte_registers.registers.data();
    regs[0xA08E] = 0xF;
    regs[0xA202] = 0xCC << 16;
    regs[0x2256] = 4;
    regs[0x2300] = 4;  // constants from registers
    regs[0xA2A2] = 1;

    target = new LatteTextureVk(r, 1, 0x30000000, 0, 0x1A, kSize, kSize, 1, kSize, 1, 0, 4, false);
    target->AllocateOnHost();
    target->backendMemoryAllocated = 1;
    targetView = static_cast<LatteTextureViewVk*>(target->CreateView(1, 0x1A, 0, 1, 0, 1));
    LatteTextureView* color[8] = {targetView};
    LatteTargets_SetAttachments(color, nullptr, false);
    fbo = static_cast<CachedFBOVk*>(r->CreateCachedFBO(0x99));
    r->ActivateCachedFBO(fbo);
    clear_target();

    vsVk = static_cast<RendererShaderVk*>(r->CreateShader(0, 0x100, 0, kVertexGlsl, true, false));
    psVk = static_cast<RendererShaderVk*>(r->CreateShader(1, 0x200, 0x201, kPixelGlsl, true, false));
    init_shader(vs, 0, 0x100, vsVk);
    vs.resourceMapping.attributeLocation[0] = 0;
    init_shader(ps, 1, 0x200, psVk);
    ps.auxHash = 0x201;
    ps.resourceMapping.uniformBlockBinding = 0;
    ps.uniformOffsets.remapped = 0;
    ps.uniformOffsets.uniformBlockSize = 16;
    ps.uniformRegisterRanges.push_back({0, 0});

    LatteVertexFetchGroup g{};
    g.bufferIndex = 0;
    g.attributeCount = 1;
    g.flags = LATTE_FETCH_GROUP_PER_VERTEX;
    g.maxEnd = 8;
    g.attributes.reset(new LatteVertexFetchAttrib[1]{});
    g.attributes[0].semanticId = 0;
    g.attributes[0].dataFormat = 0x1D;
    fetch.mainGroups.push_back(std::move(g));
    fetch.bufferMask = 1;
    fetch.registryKey = 0xFE7C;
    LatteShader_SetActiveSelection(&fetch, &vs, &ps, nullptr);
    regs[0xE8C2] = 8u << 11;
    r->SetViewport(0, 0, kSize, kSize, 0, 1);
    r->SetScissor(0, 0, kSize, kSize);
    r->skipDrawSequence = false;
  }
  void BeforeTeardown() override {
    LatteGpuBuffers_UnloadAll();
    LatteShader_SetActiveSelection(nullptr, nullptr, nullptr, nullptr);
    delete vsVk;  // takes its pipeline infos along
    delete psVk;
    LatteTargets_SetAttachments(nullptr, nullptr, false);
    r->ActivateCachedFBO(nullptr);
    LatteCachedFBO::Release(fbo);
    delete targetView;
    delete target;
  }
  static void init_shader(LatteTranslatedShader& s, u32 type, u64 hash, RendererShaderVk* vk) {
    s.shaderType = type;
    s.baseHash = hash;
    s.resourceMapping.SetEmpty();
    s.uniformOffsets = {-1, -1, 0, -1, -1, -1, -1, -1, {-1, -1, -1, -1}, 0};
    s.rendererShader = vk;
  }
  void clear_target() {
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    b.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = target->imageObject->image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkCommandBuffer cb = r->GetCurrentCommandBuffer();
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &b);
    const VkClearColorValue black{};
    vkCmdClearColorImage(cb, b.image, VK_IMAGE_LAYOUT_GENERAL, &black, 1, &b.subresourceRange);
    VkMemoryBarrier m{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    m.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    m.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_COLOR_ATTACHMENT_READ_BIT;
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 1, &m,
                         0, nullptr, 0, nullptr);
    target->Layout(0, 0) = VK_IMAGE_LAYOUT_GENERAL;
  }
  // Corners in normalised device coordinates (y up), written as guest vertex data.
  void place_vertices(u32 address, const std::vector<std::array<float, 2>>& points) {
    u32* p = ks::mem::guest_ptr<u32>(address);
    for (const auto& pt : points) {
      *p++ = fbits(pt[0]);
      *p++ = fbits(pt[1]);
    }
    g_latte_registers.registers[0xE8C0] = address;
  }
  void set_colour(float red, float green, float blue) {
    u32* regs = g_latte_registers.registers.data();
    regs[0xC000] = fbits(red);
    regs[0xC001] = fbits(green);
    regs[0xC002] = fbits(blue);
    regs[0xC003] = fbits(1.0f);
  }
  static std::vector<std::array<float, 2>> quad(float x0, float y0, float x1, float y1) {
    return {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
  }
  LatteDrawSequenceState first() const { return {1, 1, 0, 0, 0, 0, 0, 0}; }
  LatteDrawSequenceState later() const { return {1, 0, 0, 0, 0, 0, 0, 0}; }
  void draw(u32 count, const LatteDrawSequenceState& s) { r->ExecuteDraw(0, 0, 1, count, 0, 0xFFFF, s); }
  // The target's RGBA8 pixels.
  std::vector<u32> read_back() {
    r->EndRenderPass();
    VkCommandBuffer cb = r->GetCurrentCommandBuffer();
    VkMemoryBarrier m{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    m.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    m.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1, &m,
                         0, nullptr, 0, nullptr);
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {kSize, kSize, 1};
    vkCmdCopyImageToBuffer(cb, target->imageObject->image, VK_IMAGE_LAYOUT_GENERAL, r->readbackBuffer.buffer, 1,
                           &copy);
    finish_all();
    std::vector<u32> pixels(kSize * kSize);
    std::memcpy(pixels.data(), r->readbackBuffer.mapped, pixels.size() * 4);
    return pixels;
  }

  LatteTextureVk* target = nullptr;
  LatteTextureViewVk* targetView = nullptr;
  CachedFBOVk* fbo = nullptr;
  RendererShaderVk* vsVk = nullptr;
  RendererShaderVk* psVk = nullptr;
  LatteTranslatedShader vs{}, ps{};
  LatteVertexFetch fetch{};
};

// Expected image: black, with the colour of each rectangle in its pixel range.
struct Rect {
  u32 x0, y0, x1, y1, colour;
};
std::vector<u32> expected(const std::vector<Rect>& rects) {
  std::vector<u32> out(kSize * kSize, 0);
  for (const Rect& q : rects)
    for (u32 y = q.y0; y < q.y1; ++y)
      for (u32 x = q.x0; x < q.x1; ++x) out[y * kSize + x] = q.colour;
  return out;
}

TEST_F(DrawPath, FlatRectanglesAndARectangleListMatchTheCpuImage) {
  if (!env) return;
  // Full draw: red in the top left quarter (NDC y up, the viewport flips it).
  set_colour(1, 0, 0);
  place_vertices(kVertexAddress, quad(-1, 0, 0, 1));
  draw(6, first());
  ASSERT_NE(r->currentPipelineInfo, nullptr);
  EXPECT_TRUE(r->currentPipelineInfo->IsReady());
  // Fast draw with new constants and a new vertex buffer: green, bottom right.
  const auto before = r->drawStats;
  set_colour(0, 1, 0);
  place_vertices(kVertexAddress + 0x1000, quad(0, -1, 1, 0));
  LatteDrawSequenceState s = later();
  s.pixelConstantsChanged = 1;
  s.changedVertexBuffers = 1;
  draw(6, s);
  EXPECT_EQ(r->drawStats.pipelineLookups, before.pipelineLookups);
  EXPECT_EQ(r->drawStats.descriptorSetsCreated, before.descriptorSetsCreated);
  EXPECT_EQ(r->drawStats.descriptorSetHits, before.descriptorSetHits);
  EXPECT_EQ(r->drawStats.uniformUploads, before.uniformUploads + 1);
  EXPECT_EQ(r->drawStats.draws, before.draws + 1);
  // A later draw with nothing changed uploads and looks up nothing.
  const auto quiet = r->drawStats;
  draw(6, later());
  EXPECT_EQ(r->drawStats.uniformUploads, quiet.uniformUploads);
  EXPECT_EQ(r->drawStats.descriptorSetsCreated + r->drawStats.descriptorSetHits,
            quiet.descriptorSetsCreated + quiet.descriptorSetHits);
  EXPECT_EQ(r->drawStats.draws, quiet.draws + 1);
  // A rectangle list of three corners: blue, bottom left; lavapipe draws it through the
  // generated geometry shader.
  g_latte_registers.registers[0x2256] = 17;
  set_colour(0, 0, 1);
  place_vertices(kVertexAddress + 0x2000, {{-1, -1}, {0, -1}, {-1, 0}});
  draw(3, first());
  ASSERT_NE(r->currentPipelineInfo, nullptr);
  EXPECT_NE(r->currentPipelineInfo->rectGeometryShader, nullptr);
  EXPECT_TRUE(r->currentPipelineInfo->IsReady());
  const std::vector<u32> pixels = read_back();
  const std::vector<u32> want = expected({{0, 0, 32, 32, 0xFF0000FF}, {32, 32, 64, 64, 0xFF00FF00},
                                          {0, 32, 32, 64, 0xFFFF0000}});
  u32 wrong = 0;
  for (u32 i = 0; i < want.size(); ++i) wrong += pixels[i] != want[i];
  EXPECT_EQ(wrong, 0u) << "first pixel " << std::hex << pixels[0] << " centre " << pixels[32 * kSize + 32];
}

const char* kSamplingPixelGlsl = R"(#version 450
layout(set = 1, binding = 0) uniform sampler2D textureUnitPS0;
layout(location = 0) out vec4 passPixelColor0;
void main() { passPixelColor0 = texelFetch(textureUnitPS0, ivec2(gl_FragCoord.xy), 0); }
)";

// Render into A, then into B while sampling A: one barrier between the two passes, none for a
// further draw that samples A with nothing new written; B ends up with A's pixels.
TEST_F(DrawPath, SamplingARenderedTextureBarriersOnce) {
  if (!env) return;
  set_colour(1, 0, 0);
  place_vertices(kVertexAddress, quad(-1, -1, 1, 1));
  draw(6, first());
  const auto afterA = r->drawStats;
  EXPECT_EQ(afterA.renderPasses, 1u);

  auto* b = new LatteTextureVk(r, 1, 0x31000000, 0, 0x1A, kSize, kSize, 1, kSize, 1, 0, 4, false);
  b->AllocateOnHost();
  b->backendMemoryAllocated = 1;
  auto* bView = static_cast<LatteTextureViewVk*>(b->CreateView(1, 0x1A, 0, 1, 0, 1));
  r->EndRenderPass();
  {
    VkImageMemoryBarrier t{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    t.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    t.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    t.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    t.srcQueueFamilyIndex = t.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    t.image = b->imageObject->image;
    t.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(r->GetCurrentCommandBuffer(), VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                         VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0, nullptr, 0, nullptr, 1, &t);
    b->Layout(0, 0) = VK_IMAGE_LAYOUT_GENERAL;
  }
  LatteTextureView* color[8] = {bView};
  LatteTargets_SetAttachments(color, nullptr, false);
  auto* fboB = static_cast<CachedFBOVk*>(r->CreateCachedFBO(0x98));
  r->ActivateCachedFBO(fboB);

  auto* sampling = static_cast<RendererShaderVk*>(r->CreateShader(1, 0x300, 0, kSamplingPixelGlsl, true, false));
  LatteTranslatedShader ps2{};
  init_shader(ps2, 1, 0x300, sampling);
  ps2.resourceMapping.firstTextureBinding = 0;
  ps2.resourceMapping.textureCount = 1;
  ps2.resourceMapping.textureUnitOrder[0] = 0;
  ps2.textureUnitDim[0] = 1;
  ps2.textureUnitSampler[0] = 255;
  ps2.textureUnitMask = 1;
  LatteShader_SetActiveSelection(&fetch, &vs, &ps2, nullptr);
  g_latte_registers.registers[0xE004] = 0x06880000;
  r->SetTextureUnit(targetView, 0);
  draw(6, first());
  EXPECT_EQ(r->drawStats.barriers, afterA.barriers + 1);
  EXPECT_EQ(r->drawStats.renderPasses, afterA.renderPasses + 1);
  ASSERT_NE(r->drawSets[1], nullptr);
  EXPECT_EQ(r->drawSets[1]->textures.size(), 1u);
  const auto afterB = r->drawStats;
  draw(6, first());  // the same set again: nothing new was written to A
  EXPECT_EQ(r->drawStats.barriers, afterB.barriers);
  EXPECT_EQ(r->drawStats.renderPasses, afterB.renderPasses);
  EXPECT_EQ(r->drawStats.descriptorSetHits, afterB.descriptorSetHits + 2);

  r->EndRenderPass();
  VkCommandBuffer cb = r->GetCurrentCommandBuffer();
  VkMemoryBarrier m{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  m.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  m.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1, &m, 0,
                       nullptr, 0, nullptr);
  VkBufferImageCopy copy{};
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageExtent = {kSize, kSize, 1};
  vkCmdCopyImageToBuffer(cb, b->imageObject->image, VK_IMAGE_LAYOUT_GENERAL, r->readbackBuffer.buffer, 1, &copy);
  finish_all();
  const u32* pixels = reinterpret_cast<const u32*>(r->readbackBuffer.mapped);
  u32 wrong = 0;
  for (u32 i = 0; i < kSize * kSize; ++i) wrong += pixels[i] != 0xFF0000FFu;
  EXPECT_EQ(wrong, 0u);

  r->SetTextureUnit(nullptr, 0);
  LatteShader_SetActiveSelection(&fetch, &vs, &ps, nullptr);
  delete sampling;
  r->ActivateCachedFBO(fbo);
  LatteTargets_SetAttachments(nullptr, nullptr, false);
  LatteCachedFBO::Release(fboB);
  delete bView;
  delete b;
}

TEST_F(DrawPath, ZeroInstancesDrawNothingAndBindNothing) {
  if (!env) return;
  set_colour(1, 1, 1);
  place_vertices(kVertexAddress, quad(-1, -1, 1, 1));
  const auto before = r->drawStats;
  r->ExecuteDraw(0, 0, 0, 6, 0, 0xFFFF, first());
  EXPECT_EQ(r->drawStats.pipelineLookups, before.pipelineLookups);
  EXPECT_EQ(r->drawStats.uniformUploads, before.uniformUploads);
  EXPECT_EQ(r->drawStats.draws, before.draws);
  for (u32 p : read_back()) ASSERT_EQ(p, 0u);
}

TEST_F(DrawPath, UnbuiltPipelinesAreSkippedThenDrawnOnceBuilt) {
  if (!env) return;
  set_colour(1, 1, 1);
  // Twelve vertices (two quads) may compile on the workers; lavapipe never builds cheaply,
  // so it goes there.
  std::vector<std::array<float, 2>> pts = quad(-1, -1, 1, 1);
  const auto again = quad(-1, -1, 1, 1);
  pts.insert(pts.end(), again.begin(), again.end());
  place_vertices(kVertexAddress, pts);
  r->pipelineWaitBudgetOverride = 0;
  draw(12, first());
  PipelineInfo* info = r->currentPipelineInfo;
  ASSERT_NE(info, nullptr);
  if (!info->IsReady()) {
    EXPECT_EQ(r->drawStats.drawsWithoutPipeline, 1u);
    EXPECT_EQ(r->drawStats.draws, 0u);
  }
  while (!info->IsReady()) std::this_thread::yield();
  draw(12, first());
  EXPECT_EQ(r->drawStats.draws, 1u);
  const std::vector<u32> pixels = read_back();
  EXPECT_EQ(pixels[0], 0xFFFFFFFFu);
  EXPECT_EQ(pixels[kSize * kSize - 1], 0xFFFFFFFFu);
}

TEST_F(DrawPath, DestroyingAShaderTakesItsQueuedCompilerAlong) {
  if (!env) return;
  std::vector<std::array<float, 2>> pts = quad(-1, -1, 1, 1);
  const auto again = quad(-1, -1, 1, 1);
  pts.insert(pts.end(), again.begin(), again.end());
  place_vertices(kVertexAddress, pts);
  r->pipelineWaitBudgetOverride = 0;
  for (u32 cull = 0; cull < 4; ++cull) {
    g_latte_registers.registers[0xA205] = cull;  // four states, four compilers for the workers
    draw(12, first());
  }
  EXPECT_EQ(r->pipelineRegistry[vs.baseHash].size(), 4u);
  r->EndRenderPass();
  finish_all();
  // Whatever is still queued or compiling for these records is dropped or waited for.
  delete psVk;
  psVk = nullptr;
  ps.rendererShader = nullptr;
  EXPECT_EQ(r->pipelineRegistry[vs.baseHash].size(), 0u);
  EXPECT_EQ(r->currentPipelineInfo, nullptr);
  EXPECT_EQ(PipelineCompiler::QueueLength(), 0u);
  EXPECT_TRUE(fbo->pipelineInfos.empty());
}

TEST_F(DrawPath, SmallColourOnlyDrawsBuildAtOnce) {
  if (!env) return;
  r->pipelineWaitBudgetOverride = 0;
  set_colour(1, 1, 1);
  place_vertices(kVertexAddress, quad(-1, -1, 1, 1));
  EXPECT_FALSE(r->MayCompilePipelineAsync(6));
  EXPECT_TRUE(r->MayCompilePipelineAsync(7));
  draw(6, first());
  ASSERT_NE(r->currentPipelineInfo, nullptr);
  EXPECT_TRUE(r->currentPipelineInfo->IsReady());
  EXPECT_EQ(r->drawStats.draws, 1u);
  // The same state is found again, not made anew.
  EXPECT_EQ(r->FindPipelineInfo(), r->currentPipelineInfo);
  const std::vector<u32> pixels = read_back();
  EXPECT_EQ(pixels[0], 0xFFFFFFFFu);
  EXPECT_EQ(pixels[kSize * kSize - 1], 0xFFFFFFFFu);
}

PFN_vkCreateGraphicsPipelines g_realCreate = nullptr;
int g_createCalls = 0;
VKAPI_ATTR VkResult VKAPI_CALL out_of_memory_once(VkDevice d, VkPipelineCache c, u32 n,
                                                  const VkGraphicsPipelineCreateInfo* ci,
                                                  const VkAllocationCallbacks* a, VkPipeline* p) {
  if (g_createCalls++ == 0) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  return g_realCreate(d, c, n, ci, a, p);
}

TEST_F(DrawPath, AnOutOfMemoryFirstAttemptIsRetried) {
  if (!env) return;
  place_vertices(kVertexAddress, quad(-1, -1, 1, 1));
  g_realCreate = vkCreateGraphicsPipelines;
  g_createCalls = 0;
  vkCreateGraphicsPipelines = out_of_memory_once;
  draw(6, first());
  vkCreateGraphicsPipelines = g_realCreate;
  EXPECT_EQ(g_createCalls, 2);
  ASSERT_NE(r->currentPipelineInfo, nullptr);
  EXPECT_TRUE(r->currentPipelineInfo->IsReady());
  read_back();
}

TEST_F(DrawPath, WithoutCacheControlACheapCompileBuildsAtOnce) {
  if (!env) return;
  std::vector<std::array<float, 2>> pts = quad(-1, -1, 1, 1);
  const auto again = quad(-1, -1, 1, 1);
  pts.insert(pts.end(), again.begin(), again.end());
  place_vertices(kVertexAddress, pts);
  set_colour(1, 1, 1);
  r->features.pipelineCreationCacheControl = false;
  r->pipelineWaitBudgetOverride = 0;
  draw(12, first());
  ASSERT_NE(r->currentPipelineInfo, nullptr);
  EXPECT_TRUE(r->currentPipelineInfo->IsReady());
  EXPECT_EQ(r->drawStats.drawsWithoutPipeline, 0u);
  EXPECT_EQ(r->drawStats.draws, 1u);
  const std::vector<u32> px = read_back();
  EXPECT_EQ(px[0], 0xFFFFFFFFu) << std::hex << px[32 * kSize + 32] << " " << px[kSize * kSize - 1];
}

TEST_F(DrawPath, TheThreeHundredthSequenceSubmits) {
  if (!env) return;
  r->SubmitCommandBuffer();
  const u64 id = r->GetCurrentCommandBufferId();
  for (int i = 0; i < 299; ++i) r->EndDrawSequence();
  EXPECT_EQ(r->GetCurrentCommandBufferId(), id);
  r->EndDrawSequence();
  EXPECT_EQ(r->GetCurrentCommandBufferId(), id + 1);
}

TEST(RendererShaders, WorkerCountsFollowTheCores) {
  EXPECT_EQ(RendererShaderVk::CompilerThreadCount(2), 2u);
  EXPECT_EQ(RendererShaderVk::CompilerThreadCount(5), 3u);
  EXPECT_EQ(RendererShaderVk::CompilerThreadCount(16), 6u);
  EXPECT_EQ(PipelineCompiler::CompilerThreadCount(2), 1u);
  EXPECT_EQ(PipelineCompiler::CompilerThreadCount(4), 3u);
  EXPECT_EQ(PipelineCompiler::CompilerThreadCount(16), 8u);
}

class RendererShaderTest : public ks::test::RendererTest {};

TEST_F(RendererShaderTest, WorkersAndImmediateCompilation) {
  if (!env) return;
  auto* queued = static_cast<RendererShaderVk*>(r->CreateShader(0, 1, 2, kVertexGlsl, false, false));
  queued->WaitUntilReady();
  EXPECT_NE(queued->shaderModule, VK_NULL_HANDLE);
  auto* now = static_cast<RendererShaderVk*>(r->CreateShader(1, 3, 4, kPixelGlsl, false, false));
  now->CompileImmediately();
  EXPECT_TRUE(now->IsReady());
  EXPECT_NE(now->shaderModule, VK_NULL_HANDLE);
  delete queued;
  delete now;
}

TEST_F(RendererShaderTest, GlslErrorsAreLoggedAndLeaveNoModule) {
  if (!env) return;
  testing::internal::CaptureStderr();
  auto* bad = static_cast<RendererShaderVk*>(r->CreateShader(0, 0xAB, 0xCD, "#version 450\nvoid main() { x = 1; }\n", true, false));
  bad->CompileImmediately();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("GLSL parsing failed for 00000000000000ab_00000000000000cd"));
  EXPECT_THAT(log, HasSubstr("GLSL source:\n#version 450"));
  EXPECT_TRUE(bad->IsReady());
  EXPECT_EQ(bad->shaderModule, VK_NULL_HANDLE);
  delete bad;
}
}  // namespace

namespace {
class SurfaceCopy : public ks::test::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    if (!env) return;
    ks::mem::reserve_guest_memory();
  }
  LatteTextureVk* make(u32 format, bool depth) {
    auto* t = new LatteTextureVk(r, 1, 0x30000000 + 0x100000 * u32(own.size()), 0, format, 16, 16, 1, 16, 1, 0, 4,
                                 depth);
    t->AllocateOnHost();
    t->backendMemoryAllocated = 1;
    own.push_back(t);
    return t;
  }
  void BeforeTeardown() override {
    for (LatteTextureVk* t : own) delete t;
  }
  std::vector<LatteTextureVk*> own;
};

TEST_F(SurfaceCopy, DepthToColourIsTexelExact) {
  if (!env) return;
  LatteTextureVk* depth = make(0x80E, true);
  LatteTextureVk* colour = make(0x80E, false);
  // Fill the depth image with a distinct value per texel from a staging buffer.
  VkBuffer staging;
  VkDeviceMemory memory;
  ASSERT_TRUE(r->memoryManager->CreateBuffer(16 * 16 * 4, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                                             VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                                             staging, memory));
  void* p = nullptr;
  vkMapMemory(r->device, memory, 0, VK_WHOLE_SIZE, 0, &p);
  std::vector<float> values(256);
  for (u32 i = 0; i < 256; ++i) values[i] = static_cast<float>(i) / 256.0f + 1.0f / 1024.0f;
  std::memcpy(p, values.data(), 1024);
  VkCommandBuffer cb = r->GetCurrentCommandBuffer();
  VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  b.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  b.newLayout = VK_IMAGE_LAYOUT_GENERAL;
  b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = depth->imageObject->image;
  b.subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr,
                       1, &b);
  depth->Layout(0, 0) = VK_IMAGE_LAYOUT_GENERAL;
  VkBufferImageCopy copy{};
  copy.imageSubresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, 1};
  copy.imageExtent = {16, 16, 1};
  vkCmdCopyBufferToImage(cb, staging, depth->imageObject->image, VK_IMAGE_LAYOUT_GENERAL, 1, &copy);
  VkMemoryBarrier m{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  m.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  m.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT, 0, 1, &m, 0, nullptr, 0,
                       nullptr);

  r->surfaceCopy_copySurfaceViaDrawcall(depth, 0, 0, colour, 0, 0, 16, 16);
  // A second copy reuses the pipeline, framebuffer and set.
  r->surfaceCopy_copySurfaceViaDrawcall(depth, 0, 0, colour, 0, 0, 16, 16);

  cb = r->GetCurrentCommandBuffer();
  m.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  m.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1, &m, 0, nullptr, 0,
                       nullptr);
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  vkCmdCopyImageToBuffer(cb, colour->imageObject->image, VK_IMAGE_LAYOUT_GENERAL, r->readbackBuffer.buffer, 1, &copy);
  finish_all();
  std::vector<float> got(256);
  std::memcpy(got.data(), r->readbackBuffer.mapped, 1024);
  for (u32 i = 0; i < 256; ++i) ASSERT_EQ(got[i], values[i]) << i;
  r->memoryManager->DeleteBuffer(staging, memory);
}

TEST_F(SurfaceCopy, MismatchingBitsPerElementRecordNothing) {
  if (!env) return;
  LatteTextureVk* depth = make(0x80E, true);
  LatteTextureVk* colour = make(0x005, false);
  testing::internal::CaptureStderr();
  r->surfaceCopy_copySurfaceViaDrawcall(depth, 0, 0, colour, 0, 0, 16, 16);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("surfaceCopy_copySurfaceViaDrawcall(): Mismatching BPP"));
  EXPECT_EQ(r->surfaceCopy, nullptr);
  finish_all();
}
}  // namespace

namespace {
// A query over a quad of known coverage, across two forced submissions: exact.
TEST_F(DrawPath, OcclusionQueryCountsTheCoveredSamplesAcrossSubmissions) {
  if (!env) return;
  set_colour(1, 1, 1);
  place_vertices(kVertexAddress, quad(-1, -1, 0, 0));  // 32 x 32 pixels
  LatteQueryObject* q = r->CreateOcclusionQuery();
  ASSERT_NE(q, nullptr);
  q->Begin();
  draw(6, first());
  r->SubmitCommandBuffer();
  draw(6, first());
  r->SubmitCommandBuffer();
  draw(6, first());
  u64 count = 0;
  EXPECT_FALSE(q->GetResult(count));  // still running
  q->queryEnded = true;
  q->End();
  r->WaitForOcclusionQueries();
  r->ProcessFinishedCommandBuffers();
  ASSERT_TRUE(q->GetResult(count));
  EXPECT_EQ(count, 3u * 32u * 32u);
  r->ReleaseOcclusionQuery(q);
  // The released object comes back reset.
  LatteQueryObject* again = r->CreateOcclusionQuery();
  EXPECT_EQ(again, q);
  EXPECT_FALSE(again->GetResult(count));
  r->ReleaseOcclusionQuery(again);
  EXPECT_EQ(r->queryResultBuffer.freeIndices.size(), 1024u);
}
}  // namespace

namespace {
TEST_F(DrawPath, DescriptorSetKeysFollowChannelSelectsSamplersAndSettings) {
  if (!env) return;
  LatteTranslatedShader s{};
  init_shader(s, 1, 0x400, nullptr);
  s.resourceMapping.firstTextureBinding = 0;
  s.resourceMapping.textureCount = 1;
  s.resourceMapping.textureUnitOrder[0] = 0;
  s.textureUnitSampler[0] = 0;
  u32* regs = g_latte_registers.registers.data();
  const u64 empty = r->CalcDescriptorSetKey(&s);
  r->SetTextureUnit(targetView, 0);
  const u64 bound = r->CalcDescriptorSetKey(&s);
  EXPECT_NE(bound, empty);
  regs[0xE004] = 0x00000123;  // outside the channel selects
  EXPECT_EQ(r->CalcDescriptorSetKey(&s), bound);
  regs[0xE004] = 0x06880000;
  const u64 selects = r->CalcDescriptorSetKey(&s);
  EXPECT_NE(selects, bound);
  regs[0xF000] = 0x200;  // sampler word 0 of sampler 0
  EXPECT_NE(r->CalcDescriptorSetKey(&s), selects);
  regs[0xF000] = 0;
  ks::settings::render_settings().sampler_changes.fetch_add(1);
  EXPECT_NE(r->CalcDescriptorSetKey(&s), selects);
  ks::settings::render_settings().sampler_changes.fetch_sub(1);
  r->SetTextureUnit(nullptr, 0);
  EXPECT_EQ(r->CalcDescriptorSetKey(&s), empty);
}
}  // namespace
