// The draw path on lavapipe: hand-written GLSL registered as translated shaders, a hand-made
// fetch shader and registers set directly; images read back and compared with the pixels
// computed here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/guest_memory.h"
#include "draw_fixture.h"
#include "latte/active_shaders.h"
#include "latte/buffer_cache.h"
#include "latte/fetch_shader.h"
#include "latte/frame_counter.h"
#include "latte/gpu_registers.h"
#include "latte/render_targets.h"
#include "settings/apply_settings.h"
#include "support/eventually.h"
#include "vulkan/cached_fbo.h"
#include "vulkan/descriptor_sets.h"
#include "vulkan/pipeline_compiler.h"
#include "vulkan/pipeline_info.h"
#include "vulkan/shader_vk.h"
#include "vulkan/textures.h"
#include "vulkan/vulkan_env.h"

namespace {
using ::testing::HasSubstr;
using namespace ks::test::draw;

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
  init_one_texture_shader(ps2, 0x300, sampling, 255);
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

// The white pixels in columns [x0, x1).
u32 white_in_columns(const std::vector<u32>& pixels, u32 x0, u32 x1) {
  u32 n = 0;
  for (u32 y = 0; y < kSize; ++y)
    for (u32 x = x0; x < x1; ++x) n += pixels[y * kSize + x] == 0xFFFFFFFFu;
  return n;
}

// States whose pipeline hashes once met, drawn by one shader pair in either order (the
// parameter: the second state first).
class PipelineStatePairs : public DrawPath, public testing::WithParamInterface<bool> {};

// CB_TARGET_MASK 0xF with multiwrite on (CB_COLOR_CONTROL 0x00CC0002) and 0x11 without
// (0x00CC0000): white drawn over black writes all four channels with the first and red alone
// with the second, and a second round finds each state's pipeline again.
TEST_P(PipelineStatePairs, ColourMasksAndControlsDrawWithTheirOwnMask) {
  if (!env) return;
  struct State {
    u32 mask, control, pixel;
  };
  const State states[2] = {{0xF, 0x00CC0002, 0xFFFFFFFFu}, {0x11, 0x00CC0000, 0x000000FFu}};
  set_colour(1, 1, 1);
  place_vertices(kVertexAddress, quad(-1, -1, 1, 1));
  const u32 firstState = GetParam() ? 1 : 0;
  PipelineInfo* infos[2] = {};
  for (u32 round = 0; round < 2; ++round)
    for (const u32 k : {firstState, 1 - firstState}) {
      SCOPED_TRACE(testing::Message() << "state " << k << (k == firstState ? " first" : " second") << ", round "
                                      << round);
      u32* regs = g_latte_registers.registers.data();
      regs[0xA08E] = states[k].mask;
      regs[0xA202] = states[k].control;
      r->EndRenderPass();
      clear_target();
      draw(6, first());
      if (round == 0) infos[k] = r->currentPipelineInfo;
      else EXPECT_EQ(r->currentPipelineInfo, infos[k]);
      u32 wrong = 0;
      for (u32 p : read_back()) wrong += p != states[k].pixel;
      EXPECT_EQ(wrong, 0u) << "drawn with the other state's colour-write mask";
    }
  EXPECT_NE(infos[0], infos[1]);
}

// Strides (8, 1032) and (16, 8) of vertex buffers 0 and 1: the first state's corners (8 bytes
// apart) make the left half, the second's (16 bytes apart, other corners between) the right.
// Each draws its half with its own stride, in a sequence of its own and after the other in one
// sequence (new buffers, the fast draw).
class StridePairs : public DrawPath, public testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(StridePairs, VertexStridesDrawWithTheirOwnStride) {
  if (!env) return;
  const auto [secondFirst, oneSequence] = GetParam();
  add_fetch_group(1, 1);  // semantic 1 has no location: the binding reads nothing
  set_colour(1, 1, 1);
  std::vector<std::array<float, 2>> right;
  for (const auto& corner : quad(0, -1, 1, 1)) right.insert(right.end(), {corner, {-1, -1}});
  struct State {
    u32 vertices, strides[2], x0;
  };
  const State states[2] = {{kVertexAddress, {8, 1032}, 0}, {kVertexAddress + 0x1000, {16, 8}, 32}};
  place_vertices(states[1].vertices, right);
  place_vertices(states[0].vertices, quad(-1, -1, 0, 1));
  place_vertices(kVertexAddress + 0x2000, std::vector<std::array<float, 2>>(256, {0, 0}));
  u32* regs = g_latte_registers.registers.data();
  const u32 firstState = secondFirst ? 1 : 0;
  for (const u32 k : {firstState, 1 - firstState}) {
    regs[0xE8C0] = states[k].vertices;
    regs[0xE8C0 + 7] = kVertexAddress + 0x2000;
    regs[0xE8C2] = states[k].strides[0] << 11;
    regs[0xE8C2 + 7] = states[k].strides[1] << 11;
    LatteDrawSequenceState s = first();
    if (oneSequence && k != firstState) {
      s = later();
      s.changedVertexBuffers = 3;
    }
    draw(6, s);
    ASSERT_NE(r->currentPipelineInfo, nullptr);
  }
  const std::vector<u32> pixels = read_back();
  for (const u32 k : {0u, 1u})
    EXPECT_EQ(white_in_columns(pixels, states[k].x0, states[k].x0 + 32), 32u * kSize)
        << "state " << k << (k == firstState ? " first" : " second") << " drawn with the other state's stride";
}

// The draw's shaders have twins (other objects of the same base hash, aux hash and program
// identity), so a pipeline built for the one pair lies under the hashes the other looks up:
// a lookup serves each pair only its own.
TEST_F(DrawPath, APipelineOfOtherShadersUnderTheLiveHashesIsNotServed) {
  if (!env) return;
  set_colour(1, 1, 1);
  place_vertices(kVertexAddress, quad(-1, -1, 1, 1));
  draw(6, first());
  PipelineInfo* own = r->currentPipelineInfo;
  ASSERT_NE(own, nullptr);
  auto* twinVk = static_cast<RendererShaderVk*>(r->CreateShader(0, 0x100, 0, kVertexGlsl, true, false));
  auto* twinPsVk = static_cast<RendererShaderVk*>(r->CreateShader(1, 0x200, 0x201, kPixelGlsl, true, false));
  LatteTranslatedShader twinVs{}, twinPs{};
  init_shader(twinVs, 0, vs.baseHash, twinVk);
  twinVs.resourceMapping.attributeLocation[0] = 0;
  init_shader(twinPs, 1, ps.baseHash, twinPsVk);
  twinPs.auxHash = ps.auxHash;
  twinPs.resourceMapping.uniformBlockBinding = 0;
  twinPs.uniformOffsets.remapped = 0;
  twinPs.uniformOffsets.uniformBlockSize = 16;
  twinPs.uniformRegisterRanges.push_back({0, 0});
  struct Pair {
    const char* name;
    LatteTranslatedShader *vs, *ps;
  };
  const Pair pairs[] = {{"vertex twin", &twinVs, &ps}, {"pixel twin", &vs, &twinPs}};
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.name);
    LatteShader_SetActiveSelection(&fetch, p.vs, p.ps, nullptr);
    EXPECT_EQ(r->FindPipelineInfo(), nullptr) << "served the pipeline of the other shaders";
    r->EndRenderPass();
    clear_target();
    draw(6, first());
    PipelineInfo* theirs = r->currentPipelineInfo;
    ASSERT_NE(theirs, nullptr);
    EXPECT_NE(theirs, own);
    EXPECT_EQ(theirs->vertexShader, p.vs);
    EXPECT_EQ(theirs->pixelShader, p.ps);
    EXPECT_EQ(r->FindPipelineInfo(), theirs);
    EXPECT_EQ(read_back()[32 * kSize + 32], 0xFFFFFFFFu);
    LatteShader_SetActiveSelection(&fetch, &vs, &ps, nullptr);
    EXPECT_EQ(r->FindPipelineInfo(), own);
  }
  r->currentPipelineInfo = nullptr;
  delete twinVk;  // takes its pipeline infos along
  delete twinPsVk;
  EXPECT_EQ(r->FindPipelineInfo(), own);
}

TEST(RendererShaders, WorkerCountsFollowTheCores) {
  EXPECT_EQ(RendererShaderVk::CompilerThreadCount(2), 2u);
  EXPECT_EQ(RendererShaderVk::CompilerThreadCount(5), 3u);
  EXPECT_EQ(RendererShaderVk::CompilerThreadCount(16), 6u);
  EXPECT_EQ(PipelineCompiler::CompilerThreadCount(2), 1u);
  EXPECT_EQ(PipelineCompiler::CompilerThreadCount(4), 3u);
  EXPECT_EQ(PipelineCompiler::CompilerThreadCount(16), 8u);
}

INSTANTIATE_TEST_SUITE_P(Orders, PipelineStatePairs, testing::Bool(),
                         [](const auto& info) { return info.param ? "SecondFirst" : "FirstFirst"; });
INSTANTIATE_TEST_SUITE_P(Orders, StridePairs, testing::Combine(testing::Bool(), testing::Bool()), [](const auto& info) {
  return std::string(std::get<0>(info.param) ? "SecondFirst" : "FirstFirst") +
         (std::get<1>(info.param) ? "InOneSequence" : "InSequencesOfTheirOwn");
});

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

namespace {
// Twelve corners (the quad twice): enough vertices that the pipeline goes to the workers.
std::vector<std::array<float, 2>> twice(const std::vector<std::array<float, 2>>& q) {
  std::vector<std::array<float, 2>> out = q;
  out.insert(out.end(), q.begin(), q.end());
  return out;
}

u32 cache_offset(u32 address) {
  const BufferCacheNode* n = LatteGpuBuffers_FindNode(address);
  return n ? address - n->rangeBegin + n->heapOffset : 0xFFFFFFFF;
}

TEST_F(DrawPath, VerticesComeFromTheBufferCacheAndFollowFlushes) {
  if (!env) return;
  set_colour(1, 0, 0);
  place_vertices(kVertexAddress, quad(-1, 0, 0, 1));
  draw(6, first());
  ASSERT_NE(LatteGpuBuffers_FindNode(kVertexAddress), nullptr);
  EXPECT_EQ(r->boundVertexBufferOffsets[0], cache_offset(kVertexAddress));
  // Rewritten in place: the next sequence still reads the cached corners...
  place_vertices(kVertexAddress, quad(0, -1, 1, 0));
  set_colour(0, 1, 0);
  draw(6, first());
  // ...until the game flushes the range; then the new corners are uploaded and drawn.
  LatteGpuBuffers_NotifyFlushedRange(kVertexAddress, 48);
  set_colour(0, 0, 1);
  draw(6, first());
  const std::vector<u32> pixels = read_back();
  const std::vector<u32> want = expected({{0, 0, 32, 32, 0xFF00FF00}, {32, 32, 64, 64, 0xFFFF0000}});
  u32 wrong = 0;
  for (u32 i = 0; i < want.size(); ++i) wrong += pixels[i] != want[i];
  EXPECT_EQ(wrong, 0u) << std::hex << pixels[0] << " " << pixels[kSize * kSize - 1];
}

// A later draw reaching past the highest vertex bound so far rebinds the buffer over the
// longer range, though the game reported no buffer change.
TEST_F(DrawPath, ALaterDrawReachingFurtherRebindsTheVertexBuffer) {
  if (!env) return;
  set_colour(1, 0, 0);
  place_vertices(kVertexAddress + 200 * 8, quad(0, -1, 1, 0));
  place_vertices(kVertexAddress, quad(-1, 0, 0, 1));
  draw(6, first());
  ASSERT_NE(LatteGpuBuffers_FindNode(kVertexAddress), nullptr);
  EXPECT_EQ(LatteGpuBuffers_FindNode(kVertexAddress)->rangeEnd, kVertexAddress + 0x400);
  set_colour(0, 1, 0);
  LatteDrawSequenceState s = later();
  s.pixelConstantsChanged = 1;
  r->ExecuteDraw(200, 0, 1, 6, 0, 0xFFFF, s);  // vertices 200 to 205: 1,664 bytes
  const BufferCacheNode* node = LatteGpuBuffers_FindNode(kVertexAddress);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->rangeEnd, kVertexAddress + 0x800);
  EXPECT_EQ(r->boundVertexBufferOffsets[0], cache_offset(kVertexAddress));
  const std::vector<u32> pixels = read_back();
  const std::vector<u32> want = expected({{0, 0, 32, 32, 0xFF0000FF}, {32, 32, 64, 64, 0xFF00FF00}});
  u32 wrong = 0;
  for (u32 i = 0; i < want.size(); ++i) wrong += pixels[i] != want[i];
  EXPECT_EQ(wrong, 0u) << std::hex << pixels[0] << " " << pixels[kSize * kSize - 1];
}

const char* kUniformBufferPixelGlsl = R"(#version 450
layout(set = 1, binding = 0) uniform ubBlock2 { vec4 values[4]; };
layout(location = 0) out vec4 passPixelColor0;
void main() { passPixelColor0 = values[1]; }
)";

// Slot 2 of the pixel stage read as a uniform buffer, bound as a range of the cache buffer
// no longer than the resource says, through the full and the fast path.
TEST_F(DrawPath, UniformBuffersAreCacheRangesCutToTheResourceSize) {
  if (!env) return;
  auto* vk = static_cast<RendererShaderVk*>(r->CreateShader(1, 0x500, 0, kUniformBufferPixelGlsl, true, false));
  LatteTranslatedShader ub{};
  init_shader(ub, 1, 0x500, vk);
  ub.uniformMode = 3;
  ub.resourceMapping.uniformBufferBinding[2] = 0;
  ub.uniformBufferList[0] = (0x10000u << 8) | 2;  // the shader reads all 64 KiB
  ub.uniformBufferCount = 1;
  LatteShader_SetActiveSelection(&fetch, &vs, &ub, nullptr);
  u32* regs = g_latte_registers.registers.data();
  auto put_colour = [](u32 address, float red, float green, float blue) {
    float* p = ks::mem::guest_ptr<float>(address);
    for (u32 i = 0; i < 16; ++i) p[i] = 0.0f;
    p[4] = red;
    p[5] = green;
    p[6] = blue;
    p[7] = 1.0f;
  };
  constexpr u32 kFirst = 0x21000000, kSecond = 0x21004000;
  put_colour(kFirst, 0, 0, 1);
  put_colour(kSecond, 0, 1, 0);
  regs[0xE250 + 14] = kFirst;
  regs[0xE250 + 15] = 255;  // 256 bytes
  place_vertices(kVertexAddress, quad(-1, -1, 0, 1));
  draw(6, first());
  const BufferCacheNode* node = LatteGpuBuffers_FindNode(kFirst);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->rangeEnd - node->rangeBegin, 0x400u);  // 256 bytes, one page; not 64 KiB
  EXPECT_EQ(r->uniformBufferOffsets[1][2], cache_offset(kFirst));
  // A later draw with slot 2 changed rebinds it and its pixel set.
  regs[0xE250 + 14] = kSecond;
  place_vertices(kVertexAddress + 0x1000, quad(0, -1, 1, 1));
  LatteDrawSequenceState s = later();
  s.changedVertexBuffers = 1;
  s.changedPixelUniformBuffers = 1u << 2;
  draw(6, s);
  EXPECT_EQ(r->uniformBufferOffsets[1][2], cache_offset(kSecond));
  const std::vector<u32> pixels = read_back();
  const std::vector<u32> want = expected({{0, 0, 32, 64, 0xFFFF0000}, {32, 0, 64, 64, 0xFF00FF00}});
  u32 wrong = 0;
  for (u32 i = 0; i < want.size(); ++i) wrong += pixels[i] != want[i];
  EXPECT_EQ(wrong, 0u) << std::hex << pixels[0] << " " << pixels[kSize * kSize - 1];
  // A misaligned guest buffer never reaches Vulkan as a misaligned dynamic offset.
  regs[0xE250 + 14] = kSecond + 8;
  testing::internal::CaptureStderr();
  draw(6, first());
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("is not"));
  EXPECT_EQ(r->uniformBufferOffsets[1][2] % r->features.uniformBufferAlignment, 0u);
  read_back();
  LatteShader_SetActiveSelection(&fetch, &vs, &ps, nullptr);
  delete vk;
}

TEST_F(DrawPath, StreamOutDrawsCopyTheirSliceAndAdvanceTheBufferOffset) {
  if (!env) return;
  constexpr u32 kStreamOut = 0x22000000;
  u32* regs = g_latte_registers.registers.data();
  regs[0xA2AC] = 1;                // stream-out on
  regs[0xA2B4] = 64;               // buffer 0: 256 bytes
  regs[0xA2B5] = 2;                // 8 bytes per vertex
  regs[0xA2B6] = kStreamOut >> 8;
  regs[0xA2B7] = 0;
  vs.streamoutBufferMask = 1;
  set_colour(1, 1, 1);
  place_vertices(kVertexAddress, quad(-1, -1, 1, 1));
  draw(6, first());
  EXPECT_EQ(regs[0xA2B7], 48u);  // six vertices of 8 bytes
  const BufferCacheNode* node = LatteGpuBuffers_FindNode(kStreamOut);
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(node->hasStreamoutData);
  EXPECT_FALSE(r->streamoutBuffers[0].enabled);  // reset after the draw
  draw(6, later());
  EXPECT_EQ(regs[0xA2B7], 96u);
  read_back();
  vs.streamoutBufferMask = 0;
  regs[0xA2AC] = 0;
}

// With graphics.wait_for_shaders on, a pipeline that stays unbuilt is waited for 250 ms over
// its whole life; its later draws, in this frame and the next, are skipped at once. A skipped
// draw's stream-out is not finished.
TEST_F(DrawPath, AnUnbuiltPipelineIsWaitedForAtMost250Ms) {
  if (!env) return;
  auto& settings = ks::settings::render_settings();
  const bool wait = settings.wait_for_shaders.load();
  settings.wait_for_shaders = true;
  r->pipelineWaitBudgetOverride = -1;
  WorkerCompileHold hold;
  u32* regs = g_latte_registers.registers.data();
  regs[0xA2AC] = 1;
  regs[0xA2B4] = 64;
  regs[0xA2B5] = 2;
  regs[0xA2B6] = 0x22000000 >> 8;
  vs.streamoutBufferMask = 1;
  set_colour(1, 1, 1);
  place_vertices(kVertexAddress, twice(quad(-1, -1, 1, 1)));
  g_finished_frames = 500;
  draw(12, first());
  PipelineInfo* info = r->currentPipelineInfo;
  ASSERT_NE(info, nullptr);
  ASSERT_FALSE(info->IsReady());
  EXPECT_EQ(r->drawStats.drawsWithoutPipeline, 1u);
  EXPECT_EQ(regs[0xA2B7], 0u);
  ASSERT_EQ(r->pipelineWaits.count(info), 1u);
  EXPECT_GE(r->pipelineWaits[info], 250.0);
  const double spent = r->frameWaitTotal;
  EXPECT_GE(spent, 250.0);
  draw(12, first());
  EXPECT_EQ(r->frameWaitTotal, spent);
  g_finished_frames = 501;
  draw(12, first());
  EXPECT_EQ(r->frameWaitTotal, 0.0);
  EXPECT_EQ(r->drawStats.drawsWithoutPipeline, 3u);
  EXPECT_EQ(r->drawStats.draws, 0u);
  hold.release();
  while (!info->IsReady()) std::this_thread::yield();
  draw(12, first());
  EXPECT_EQ(r->drawStats.draws, 1u);
  EXPECT_EQ(regs[0xA2B7], 96u);  // twelve vertices of 8 bytes, from the one draw drawn
  read_back();
  vs.streamoutBufferMask = 0;
  regs[0xA2AC] = 0;
  settings.wait_for_shaders = wait;
}

// Standard error into a pipe read on a thread of its own, so a test can wait for a line.
class StderrWatch {
 public:
  StderrWatch() {
    std::fflush(stderr);
    saved_ = dup(2);
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    read_ = fds[0];
    dup2(fds[1], 2);
    close(fds[1]);
    reader_ = std::thread([this] {
      char buffer[512];
      ssize_t n;
      while ((n = read(read_, buffer, sizeof buffer)) > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        text_.append(buffer, static_cast<size_t>(n));
        wake_.notify_all();
      }
    });
  }
  // True once the text appeared; false when given up first.
  bool wait_for(const std::string& line, const std::atomic<bool>& giveUp) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [&] { return text_.find(line) != std::string::npos || giveUp.load(); });
    return text_.find(line) != std::string::npos;
  }
  void poke() { wake_.notify_all(); }
  std::string stop() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    reader_.join();
    close(read_);
    return text_;
  }

 private:
  int saved_ = -1, read_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string text_;
};

// The renderer sees one command buffer's fence as unsignalled until the test lets it go: its
// status reads "not ready" and a wait on it blocks until released. The GPU itself is never held
// (lavapipe makes a submission that waits on an unfinished one block in vkQueueSubmit).
class FenceHold {
 public:
  explicit FenceHold(VkFence fence) {
    State& s = state();
    s.fence = fence;
    s.held = true;
    s.waited = false;
    s.realStatus = vkGetFenceStatus;
    s.realWait = vkWaitForFences;
    vkGetFenceStatus = status;
    vkWaitForFences = wait;
  }
  ~FenceHold() {
    release();
    vkGetFenceStatus = state().realStatus;
    vkWaitForFences = state().realWait;
  }
  void release() {
    State& s = state();
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      s.held = false;
    }
    s.wake.notify_all();
  }
  // Releases once a wait on the fence has begun (the log line comes before the wait), or
  // near the test program's time-out without one, so a renderer that never waits fails
  // instead of hanging.
  void release_once_waited() {
    State& s = state();
    {
      std::unique_lock<std::mutex> lock(s.mutex);
      const auto deadline = ks::test::wait_deadline();
      const auto began = [&] { return s.waited; };
      if (deadline)
        s.wake.wait_until(lock, *deadline, began);
      else
        s.wake.wait(lock, began);
    }
    release();
  }
  // True once a wait on the fence began while it was held.
  bool waited() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().waited;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    VkFence fence = VK_NULL_HANDLE;
    bool held = false, waited = false;
    PFN_vkGetFenceStatus realStatus = nullptr;
    PFN_vkWaitForFences realWait = nullptr;
  };
  static State& state() {
    static State s;
    return s;
  }
  static bool is_held(VkFence f) {
    std::lock_guard<std::mutex> lock(state().mutex);
    return f == state().fence && state().held;
  }
  static VKAPI_ATTR VkResult VKAPI_CALL status(VkDevice d, VkFence f) {
    return is_held(f) ? VK_NOT_READY : state().realStatus(d, f);
  }
  static VKAPI_ATTR VkResult VKAPI_CALL wait(VkDevice d, u32 n, const VkFence* fences, VkBool32 all, u64 timeout) {
    State& s = state();
    for (u32 i = 0; i < n; ++i) {
      if (fences[i] != s.fence) continue;
      std::unique_lock<std::mutex> lock(s.mutex);
      if (s.held) s.waited = true;
      s.wake.notify_all();
      s.wake.wait(lock, [&] { return !s.held; });
    }
    return s.realWait(d, n, fences, all, timeout);
  }
};

class CommandBufferRing : public ks::test::RendererTest {};

// The first submission is held; 127 more fill the ring, and the 128th finds no free slot: it
// says so, waits, and goes on once another thread releases the first.
TEST_F(CommandBufferRing, TheHundredAndTwentyEighthSubmissionWaitsForAFreeSlot) {
  if (!env) return;
  const u64 held = r->GetCurrentCommandBufferId();
  FenceHold hold(r->commandBufferFences[r->currentCommandBufferSlot]);
  for (u32 i = 0; i < VulkanRenderer::kCommandBufferCount - 1; ++i) r->SubmitCommandBuffer();
  EXPECT_FALSE(r->HasCommandBufferFinished(held));
  EXPECT_EQ(r->currentCommandBufferSlot, VulkanRenderer::kCommandBufferCount - 1);
  EXPECT_FALSE(hold.waited());

  StderrWatch watch;
  std::atomic<bool> submitted{false};
  bool sawLine = false;
  std::thread releaser([&] {
    sawLine = watch.wait_for("Vulkan: Waiting for available command buffer...", submitted);
    if (sawLine) hold.release_once_waited();
    else hold.release();
  });
  r->SubmitCommandBuffer();
  submitted = true;
  watch.poke();
  releaser.join();
  const std::string log = watch.stop();
  EXPECT_TRUE(sawLine) << log;
  EXPECT_TRUE(hold.waited());
  EXPECT_TRUE(r->HasCommandBufferFinished(held));
  EXPECT_EQ(r->GetCurrentCommandBufferId(), held + VulkanRenderer::kCommandBufferCount);
  EXPECT_EQ(r->currentCommandBufferSlot, 0u);
  finish_all();
}
}  // namespace
