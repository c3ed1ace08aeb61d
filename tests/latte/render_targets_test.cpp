// Render targets from the colour and depth registers: formats, the active mask, target views,
// framebuffer reuse, viewport and scissor.
#include "latte/render_targets.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/guest_memory.h"
#include "latte/active_shaders.h"
#include "latte/draw_flags.h"
#include "latte/gpu_registers.h"
#include "latte/texture.h"
#include "latte/texture_rules.h"
#include "latte/texture_upkeep.h"
#include "latte/texture_view.h"
#include "recording_renderer.h"

namespace {
namespace mem = ks::mem;
// Writes raw colour, depth, scissor and viewport words into the shared GPU registers, runs the
// target code on them and checks the attachments, framebuffers and window state that reach a
// recording renderer. LatteTargets_UpdateRenderTargets picks the attachments from the registers
// and the active pixel shader, so it comes before the bind, viewport and scissor calls, which work
// on its result. The fixture installs the renderer and shader as globals before each test and
// takes them away afterwards. Register indexes are absolute word numbers, used without a bounds
// check.
constexpr u32 kColor0 = 0x24000000, kColor1 = 0x24400000, kDepth = 0x24800000;

u32* regs() { return g_latte_registers.registers.data(); }

// Remembers the viewports and scissors the targets send.
class ViewportRenderer : public ks::test::RecordingRenderer {
 public:
  // These replace the base class's empty overrides, so back() is the last state sent and size()
  // tells whether a call was sent at all.
  void SetViewport(float x, float y, float w, float h, float n, float f) override { viewports.push_back({x, y, w, h, n, f}); }
  void SetScissor(int x, int y, int w, int h) override { scissors.push_back({x, y, w, h}); }
  std::vector<std::array<float, 6>> viewports;
  std::vector<std::array<int, 4>> scissors;
};

void set_color(u32 n, u32 address, u32 pitch, u32 height, u32 format, u32 numberType, u32 tileMode) {
  regs()[0xA010 + n] = address;
  // The low bits hold the pitch in units of 8 pixels, less one, and bit 10 upwards the count of
  // 8x8 tiles, less one. 128x64 gives 15 | (127 << 10). The pitch has to be a multiple of 8 and
  // not zero, or the subtraction wraps.
  regs()[0xA018 + n] = (pitch / 8 - 1) | ((pitch * height / 64 - 1) << 10);
  regs()[0xA020 + n] = 0;
  regs()[0xA028 + n] = (format << 2) | (tileMode << 8) | (numberType << 12);
}
// The far corner is exclusive: 1280,720 just fits a 1280x720 target.
void set_scissor(u32 x0, u32 y0, u32 x1, u32 y1) {
  regs()[0xA090] = x0 | (y0 << 16);
  regs()[0xA091] = x1 | (y1 << 16);
}

class RenderTargets : public ::testing::Test {
 protected:
  void SetUp() override {
    mem::reserve_guest_memory();
    LatteGpuRegisters_Clear();
    g_renderer = &renderer;
    ks::gpu::allow_target_size_optimization = false;
    ps.shaderType = 1;
    ps.pixelColorOutputMask = 1;
    LatteShader_SetActiveShaders(nullptr, &ps, nullptr);
    // Four bits per colour target, all enabled, so by default the shader's output mask alone
    // selects the targets.
    regs()[0xA08E] = 0xFFFFFFFF;
    set_scissor(0, 0, 128, 64);
  }
  void TearDown() override {
    // Textures go first, while g_renderer still points at the renderer: deleting them also
    // releases the framebuffers that use their views.
    LatteTexCache_UnloadAllTextures();
    LatteShader_SetActiveShaders(nullptr, nullptr, nullptr);
    // A test may leave the flag on; later tests expect sizes taken straight from the registers.
    ks::gpu::allow_target_size_optimization = false;
    g_renderer = nullptr;
  }
  ViewportRenderer renderer;
  LatteTranslatedShader ps{};
};

TEST_F(RenderTargets, ColourAndDepthFormatsFromTheirInfoRegisters) {
  // The number type adds bits above the format: 0x1A with type 6 gives 0x41A, while type 2 adds
  // nothing and leaves 0x1A.
  struct Case {
    u32 format, numberType, expected;
  } cases[] = {{0x1A, 6, 0x41A}, {0x1F, 7, 0x81F}, {0x1A, 4, 0x11A}, {0x1A, 1, 0x21A}, {0x1A, 5, 0x31A}, {0x1A, 2, 0x1A}};
  for (const Case& c : cases) {
    set_color(0, kColor0, 128, 64, c.format, c.numberType, 2);
    EXPECT_EQ(LatteTargets_GetColorBufferFormat(0), c.expected);
  }
  // Values 0, 1 and 4 share the result 0x005.
  struct Depth {
    u32 info, expected;
  } depths[] = {{1, 0x005}, {3, 0x011}, {4, 0x005}, {5, 0x811}, {6, 0x80E}, {7, 0x81C}, {0, 0x005}};
  for (const Depth& d : depths) {
    regs()[0xA004] = d.info;
    EXPECT_EQ(LatteTargets_GetDepthBufferFormat(g_latte_registers), d.expected);
  }
}

TEST_F(RenderTargets, ActiveMaskFollowsShaderTargetMaskAndScissor) {
  set_color(0, kColor0, 1280, 720, 0x1A, 0, 4);
  set_color(1, kColor1, 1280, 720, 0x1A, 0, 4);
  ps.pixelColorOutputMask = 0x03;
  // Only the four bits of target 0 are set, which cuts the shader's 0x03 down to 0x01.
  regs()[0xA08E] = 0x0000000F;
  set_scissor(0, 0, 1280, 720);
  EXPECT_EQ(LatteTargets_GetActiveColorBufferMask(&ps, g_latte_registers.registers.data()), 0x01);
  regs()[0xA08E] = 0xFF;
  EXPECT_EQ(LatteTargets_GetActiveColorBufferMask(&ps, g_latte_registers.registers.data()), 0x03);
  // One pixel beyond the 1280 pitch is enough to drop both targets.
  set_scissor(0, 0, 1281, 720);
  EXPECT_EQ(LatteTargets_GetActiveColorBufferMask(&ps, g_latte_registers.registers.data()), 0x00);
  set_scissor(0, 0, 1280, 720);
  regs()[0xA202] = 0x10;
  EXPECT_EQ(LatteTargets_GetActiveColorBufferMask(&ps, g_latte_registers.registers.data()), 0x00);
  regs()[0xA202] = 0;
  // A zero address removes only slot 1, so the mask falls from 0x03 to 0x01.
  regs()[0xA011] = 0;
  EXPECT_EQ(LatteTargets_GetActiveColorBufferMask(&ps, g_latte_registers.registers.data()), 0x01);
  EXPECT_EQ(LatteTargets_GetActiveColorBufferMask(nullptr, g_latte_registers.registers.data()), 0x00);
}

TEST_F(RenderTargets, SizeOptimisationNarrowsTheLookup) {
  // The width shrinks to the scissor's 1275 in both cases. The height shrinks only from 736 to
  // 720; 730 is nearer to 720 yet stays as it is.
  struct Case {
    u32 height, wantWidth, wantHeight;
  } cases[] = {{736, 1275, 720}, {730, 1275, 730}};
  for (const Case& c : cases) {
    set_color(0, kColor0, 1280, c.height, 0x1A, 0, 4);
    set_scissor(0, 0, 1275, 720);
    ks::gpu::allow_target_size_optimization = true;
    ASSERT_TRUE(LatteTargets_UpdateRenderTargets());
    LatteTextureView* v = LatteTargets_GetColorAttachment(0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->baseTexture->width, s32(c.wantWidth));
    EXPECT_EQ(v->baseTexture->height, s32(c.wantHeight));
    // Both cases use the same address, so the first texture must go before the second lookup.
    LatteTexCache_UnloadAllTextures();
  }
}

TEST_F(RenderTargets, SameViewsReuseTheirFramebufferAndSwappedViewsDoNot) {
  ps.pixelColorOutputMask = 0x03;
  set_color(0, kColor0, 128, 64, 0x1A, 0, 2);
  set_color(1, kColor1, 128, 64, 0x1A, 0, 2);
  ASSERT_TRUE(LatteTargets_UpdateRenderTargets());
  LatteTargets_BindFramebuffer();
  LatteCachedFBO* first = renderer.activeFbo;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->effectiveWidth, 128);
  // Unchanged registers yield the same views, and the bind then finds the framebuffer made before.
  ASSERT_TRUE(LatteTargets_UpdateRenderTargets());
  LatteTargets_BindFramebuffer();
  EXPECT_EQ(renderer.activeFbo, first);
  EXPECT_EQ(renderer.fbosCreated, 1u);
  // Both views exist already and only trade slots; the slot a view sits in is part of a
  // framebuffer's identity.
  set_color(0, kColor1, 128, 64, 0x1A, 0, 2);
  set_color(1, kColor0, 128, 64, 0x1A, 0, 2);
  ASSERT_TRUE(LatteTargets_UpdateRenderTargets());
  LatteTargets_BindFramebuffer();
  EXPECT_NE(renderer.activeFbo, first);
  EXPECT_EQ(renderer.fbosCreated, 2u);
  // Deleting a texture releases the framebuffers that use its views.
  LatteTexCache_UnloadAllTextures();
  EXPECT_EQ(renderer.activeFbo, nullptr);
}

// Two sets with the same last view whose keys meet (planted: the key of the first set's
// framebuffer is set to the second set's): the second set still gets its own views.
TEST_F(RenderTargets, AFramebufferWhoseKeyMeetsAnotherSetsServesOnlyItsOwnViews) {
  constexpr u32 kOther = 0x24C00000;
  ps.pixelColorOutputMask = 0x03;
  set_color(1, kColor1, 128, 64, 0x1A, 0, 2);
  set_color(0, kOther, 128, 64, 0x1A, 0, 2);
  ASSERT_TRUE(LatteTargets_UpdateRenderTargets());
  LatteTextureView* wanted = LatteTargets_GetColorAttachment(0);
  LatteTargets_BindFramebuffer();
  const u64 keyOfWanted = renderer.activeFbo->key;
  // Released so that the planted key below is the only match the last bind can find.
  LatteCachedFBO::Release(renderer.activeFbo);
  set_color(0, kColor0, 128, 64, 0x1A, 0, 2);
  ASSERT_TRUE(LatteTargets_UpdateRenderTargets());
  LatteTargets_BindFramebuffer();
  ASSERT_NE(renderer.activeFbo, nullptr);
  renderer.activeFbo->key = keyOfWanted;
  set_color(0, kOther, 128, 64, 0x1A, 0, 2);
  ASSERT_TRUE(LatteTargets_UpdateRenderTargets());
  // Confirms that the view itself was reused, so the last bind asks for the very set the key was
  // taken from.
  ASSERT_EQ(LatteTargets_GetColorAttachment(0), wanted);
  LatteTargets_BindFramebuffer();
  ASSERT_NE(renderer.activeFbo, nullptr);
  EXPECT_EQ(renderer.activeFbo->colorBuffer[0], wanted);
  // One framebuffer for the first set, one for the planted set and one made again after the key
  // matched but the views did not.
  EXPECT_EQ(renderer.fbosCreated, 3u);
}

TEST_F(RenderTargets, DepthOnlyDrawUsesTheDepthViewAndItsSize) {
  ps.pixelColorOutputMask = 0;
  regs()[0xA200] = 0x2;  // depth test
  regs()[0xA000] = (128 / 8 - 1) | ((128 * 64 / 64 - 1) << 10);
  // Format 6 is the 0x80E of the table above; the tile mode sits at bit 15.
  regs()[0xA004] = 6 | (2 << 15);
  // The depth address is stored in units of 256 bytes, whereas set_color writes the colour address
  // unshifted.
  regs()[0xA005] = kDepth >> 8;
  ASSERT_TRUE(LatteTargets_UpdateRenderTargets());
  EXPECT_TRUE(ks::gpu::render_targets_bound);
  LatteTextureView* d = LatteTargets_GetDepthAttachment();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->baseTexture->isDepth);
  EXPECT_EQ(d->baseTexture->width, 128);
  EXPECT_EQ(d->baseTexture->height, 64);
  LatteTargets_BindFramebuffer();
  ASSERT_NE(renderer.activeFbo, nullptr);
  EXPECT_EQ(renderer.activeFbo->depthBuffer, d);
}

TEST_F(RenderTargets, NoTargetAtAllDrawsNothingBound) {
  ps.pixelColorOutputMask = 0;
  // True means no error, not that something is bound; render_targets_bound tells the two apart.
  EXPECT_TRUE(LatteTargets_UpdateRenderTargets());
  EXPECT_FALSE(ks::gpu::render_targets_bound);
}

TEST_F(RenderTargets, InvalidColourFormatLeavesTheSlotUnused) {
  set_color(0, kColor0, 128, 64, 0, 0, 2);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(LatteTargets_UpdateRenderTargets());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Invalid format"), std::string::npos);
  EXPECT_EQ(LatteTargets_GetColorAttachment(0), nullptr);
}

TEST_F(RenderTargets, ScaledTargetScalesViewportScissorAndReportsTheScale) {
  ks::graphic_packs::TextureRule rule;
  rule.width = 1280;
  rule.height = 720;
  rule.overwritewidth = 2560;
  rule.overwriteheight = 1440;
  ks::graphic_packs::GraphicPack2 pack;
  pack.textureRules.push_back(rule);
  ks::graphic_packs::loaded_packs.push_back(&pack);
  set_color(0, kColor0, 1280, 720, 0x1A, 0, 4);
  set_scissor(0, 0, 1280, 720);
  // Scale and offset pairs for x, y and z. The left edge is 640 - 640 = 0 and the width 2 * 640 =
  // 1280; the negative y scale still gives top 0 and height 720. Depth runs from 0.5 - 0.5 = 0 to
  // 0.5 + 0.5 = 1.
  const float viewport[6] = {640.0f, 640.0f, -360.0f, 360.0f, 0.5f, 0.5f};
  std::memcpy(&regs()[0xA10F], viewport, sizeof(viewport));
  ASSERT_TRUE(LatteTargets_UpdateRenderTargets());
  ks::graphic_packs::loaded_packs.clear();
  LatteRenderTargetScale scale;
  LatteTargets_ApplyViewport();
  LatteTargets_ApplyScissor();
  LatteTargets_GetRenderTargetScale(scale);
  // Guest size over real size, 1280 / 2560. The reported viewport stays in guest pixels, while the
  // renderer receives doubled values.
  EXPECT_EQ(scale.scaleX, 0.5f);
  EXPECT_EQ(scale.scaleY, 0.5f);
  EXPECT_EQ(scale.viewportWidth, 1280.0f);
  EXPECT_EQ(scale.viewportHeight, 720.0f);
  EXPECT_EQ(renderer.viewports.back(), (std::array<float, 6>{0.0f, 0.0f, 2560.0f, 1440.0f, 0.0f, 1.0f}));
  EXPECT_EQ(renderer.scissors.back(), (std::array<int, 4>{0, 0, 2560, 1440}));
  // An unchanged scissor is not sent again.
  const size_t sent = renderer.scissors.size();
  LatteTargets_ApplyScissor();
  EXPECT_EQ(renderer.scissors.size(), sent);
}

TEST_F(RenderTargets, HalfZChoosesOnlyTheNearPlane) {
  set_color(0, kColor0, 128, 64, 0x1A, 0, 2);
  ASSERT_TRUE(LatteTargets_UpdateRenderTargets());
  const float viewport[6] = {64.0f, 64.0f, -32.0f, 32.0f, 0.5f, 0.5f};
  std::memcpy(&regs()[0xA10F], viewport, sizeof(viewport));
  LatteTargets_ApplyViewport();
  EXPECT_EQ(renderer.viewports.back()[4], 0.0f);
  // With this bit the near plane is the z offset itself, 0.5, instead of offset minus scale, 0;
  // the far plane stays at 0.5 + 0.5 = 1.
  regs()[0xA204] = 1u << 19;
  LatteTargets_ApplyViewport();
  EXPECT_EQ(renderer.viewports.back()[4], 0.5f);
  EXPECT_EQ(renderer.viewports.back()[5], 1.0f);
}

TEST_F(RenderTargets, WrittenTargetsAreMarkedWithOneStamp) {
  ps.pixelColorOutputMask = 0x03;
  set_color(0, kColor0, 128, 64, 0x1A, 0, 2);
  set_color(1, kColor1, 128, 64, 0x1A, 0, 2);
  ASSERT_TRUE(LatteTargets_UpdateRenderTargets());
  LatteTargets_MarkRenderTargetsWritten();
  LatteTexture* a = LatteTargets_GetColorAttachment(0)->baseTexture;
  LatteTexture* b = LatteTargets_GetColorAttachment(1)->baseTexture;
  EXPECT_TRUE(a->updatedOnGPU);
  EXPECT_EQ(a->lastGpuWriteStamp, b->lastGpuWriteStamp);
  // The record of slice 0, mip 0 carries the same stamp as the whole texture.
  EXPECT_EQ(a->Record(0, 0)->lastUpdateStamp, a->lastGpuWriteStamp);
}
}  // namespace

namespace {
TEST_F(RenderTargets, LinearTargetIsReadBackFiveDrawsAfterItsLastWrite) {
  using R = ks::test::RecordingImagesRenderer;
  set_color(0, kColor0, 64, 64, 0x1A, 0, 1);
  // The fixture's 128 pixel wide scissor would exceed this 64 pixel target and drop it.
  set_scissor(0, 0, 64, 64);
  ASSERT_TRUE(R::BeginDrawTargets());
  ASSERT_TRUE(LatteTargets_GetColorAttachment(0)->baseTexture->readbackOnWrite);
  R::EndDrawTargets();
  // The following draws go to another target, so the linear one is not written again and its wait
  // can run out. Draws 1 to 4 create no readback, the fifth creates one.
  set_color(0, kColor1, 64, 64, 0x1A, 0, 2);
  for (int draw = 1; draw <= 5; ++draw) {
    ASSERT_TRUE(R::BeginDrawTargets());
    R::EndDrawTargets();
    EXPECT_EQ(renderer.readbacksCreated, draw < 5 ? 0u : 1u) << draw;
  }
}
}  // namespace
