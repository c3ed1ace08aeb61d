// Presentation, the output blit, overlay frames and screenshots on lavapipe under Xvfb: what a
// present puts in the window is read back from the window (support/window_pixels.h).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "core/guest_memory.h"
#include "gx2/init.h"
#include "latte/gpu_registers.h"
#include "latte/overlay_hooks.h"
#include "latte/texture_upkeep.h"
#include "settings/apply_settings.h"
#include "shell/window.h"
#include "support/window_pixels.h"
#include "vulkan/imgui_backend.h"
#include "vulkan/shaders/output_copy_frag.h"
#include "vulkan/shaders/output_vert.h"
#include "vulkan/textures.h"
#include "vulkan/video_record.h"
#include "vulkan/vkr_objects.h"
#include "vulkan/vulkan_env.h"
#include "vulkan/vulkan_renderer.h"

namespace {
using ::testing::HasSubstr;

// Drives the renderer's presentation calls on a real window and checks both its bookkeeping and
// the pixels that arrive. The usual path is to make a texture, acquire a swap image, blit, perhaps
// draw an overlay, present, and then poll the window until the expected colour appears. The
// Presentation fixture makes a new renderer in SetUp and owns the textures its helpers create.
// Screenshot builds on it with a locked queue through which the capture callback, running on a
// worker thread, hands pictures to the test.
constexpr s32 kWidth = 320, kHeight = 240;

struct Rgb {
  int r, g, b;
};

class Presentation : public ks::test::RendererTest {
 protected:
  void SetUp() override {
    KS_VULKAN_TEST_SETUP(env);
    // The window gets its size before the swapchain is created for the same size, so that window
    // coordinates in the tests match image coordinates.
    resize(kWidth, kHeight);
    ks::test::prepare_window_readback();
    ks::video::present_mode.store(0);  // immediate: the present shows without a vertical blank
    g_renderer = new VulkanRenderer();
    r = VulkanRenderer::Current();
    r->CreateSwapchainFor(kWidth, kHeight, true);
    r->Initialize();
    LatteOverlay_Hooks().pixel_size = ks::window::pixel_size;
    ks::mem::reserve_guest_memory();
    LatteGpuRegisters_Clear();
    // These flags outlive a test: FloatColourIsBlittedWithAndWithoutTheSrgbFlag leaves TvSrgb at
    // 1, which would brighten the next test's pictures if it were not cleared here.
    GX2::TvSrgb = GX2::DrcSrgb = 0;
  }
  // Textures are deleted while the renderer that made them still exists. The size hook and the
  // recorder hooks belong to the process rather than the fixture, so they are emptied to keep them
  // from reaching the next test.
  void BeforeTeardown() override {
    for (LatteTextureVk* t : own) drop(t);
    own.clear();
    LatteTexCache_UnloadAllTextures();
    finish_all();
    LatteOverlay_Hooks().pixel_size = nullptr;
    ks::gpu::video_recorder() = {};
  }
  static void resize(s32 w, s32 h) { ks::test::resize_main_window(w, h); }
  // The texture is entered in own, which BeforeTeardown deletes. A test that deletes one earlier
  // must take it out of own first, or it would be deleted twice.
  LatteTextureVk* make(u32 format, u32 w, u32 h, u32 mips = 1) {
    auto* t = new LatteTextureVk(r, 1, 0x30000000, 0, format, w, h, 1, w, mips, 0, 4, false);
    t->AllocateOnHost();
    t->backendMemoryAllocated = 1;
    own.push_back(t);
    return t;
  }
  static void drop(LatteTextureVk* t) {
    while (!t->views.empty()) delete t->views.front();
    // The views go first. The loop above ends only because deleting a view takes it out of
    // t->views, so front() names another view each time round.
    delete t;
  }
  // A 64 x 64 texture: red on the left half, blue on the right.
  LatteTextureView* halves(u32 w = 64, u32 h = 64) {
    LatteTextureVk* t = make(0x1A, w, h);
    std::vector<u8> px(size_t(w) * h * 4);
    for (u32 y = 0; y < h; ++y)
      for (u32 x = 0; x < w; ++x) {
        // Green is not written and keeps the vector's zero. With w = 64 the texel at (2, 1) starts
        // at byte (64 + 2) * 4 = 264.
        u8* p = &px[(size_t(y) * w + x) * 4];
        p[0] = x < w / 2 ? 255 : 0;
        p[2] = x < w / 2 ? 0 : 255;
        p[3] = 255;
      }
    r->UploadTextureSlice(t, w, h, 1, px.data(), 0, 0, static_cast<u32>(px.size()));
    return t->CreateView(1, 0x1A, 0, 1, 0, 1);
  }
  // The length of texel must be the format's size per texel, since the upload size follows from
  // it: 4 bytes at 16 x 16 give 1024 bytes, and 8 bytes at 8 x 8 give 512.
  LatteTextureView* solid(u32 format, std::vector<u8> texel, u32 w = 16, u32 h = 16, u32 mips = 1) {
    LatteTextureVk* t = make(format, w, h, mips);
    std::vector<u8> px;
    for (u32 i = 0; i < w * h; ++i) px.insert(px.end(), texel.begin(), texel.end());
    r->UploadTextureSlice(t, w, h, 1, px.data(), 0, 0, static_cast<u32>(px.size()));
    return t->CreateView(1, format, 0, 1, 0, 1);
  }
  static Rgb pixel(s32 x, s32 y) {
    const std::vector<ks::test::Pixel> px = ks::test::read_window_pixels(x, y, 1, 1);
    if (px.empty()) return {-1, -1, -1};
    return {px[0][0], px[0][1], px[0][2]};
  }
  static bool close_to(const Rgb& a, const Rgb& b) {
    // Two steps of slack per channel absorb rounding in the shader and the read-back: an expected
    // 188 accepts 186 to 190.
    return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
  }
  // Waits until the window shows the colour at (x, y); the present lands asynchronously.
  static ::testing::AssertionResult shows(s32 x, s32 y, Rgb expected) {
    Rgb got{};
    // A match returns at once, so a passing check is quick. A failing one takes 2000 reads with 5
    // ms pauses, at least ten seconds, before it reports the last colour seen.
    for (int i = 0; i < 2000; ++i) {
      got = pixel(x, y);
      if (close_to(got, expected)) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ::testing::AssertionFailure() << "(" << x << ", " << y << ") shows " << got.r << " " << got.g << " "
                                         << got.b << ", not " << expected.r << " " << expected.g << " " << expected.b;
  }
  // A failed acquisition leaves only this helper, as ASSERT_TRUE returns from the function it
  // stands in; the calling test is marked as failed but runs on.
  void blit_and_present(LatteTextureView* v, s32 x = 0, s32 y = 0, s32 w = 64, s32 h = 64) {
    ASSERT_TRUE(r->AcquireSwapImage(true));
    r->BlitToSwapImage(v, nullptr, false, x, y, w, h, false, true);
    r->PresentFrame(true, true);
  }
  std::vector<LatteTextureVk*> own;
};

TEST_F(Presentation, ABlittedTextureShowsInTheWindow) {
  if (!env) return;
  blit_and_present(halves(), 0, 0, 64, 64);
  // The picture is 64 wide and changes colour at x = 32, so 10 falls in the red half and 50 in the
  // blue one.
  EXPECT_TRUE(shows(10, 10, {255, 0, 0}));
  EXPECT_TRUE(shows(50, 50, {0, 0, 255}));
  EXPECT_TRUE(shows(100, 100, {0, 0, 0}));  // cleared around the picture
  // After a present no image is held, which the index 0xFFFFFFFF marks, and the cleared flag is
  // down so that the next image is not taken for one that already has content.
  EXPECT_EQ(r->GetSwapchain(true)->imageIndex, 0xFFFFFFFFu);
  EXPECT_FALSE(r->GetSwapchain(true)->imageCleared);
  // Drawn again elsewhere: the rectangle moves with the viewport.
  blit_and_present(halves(), 200, 100, 64, 64);
  // (210, 110) lies ten pixels inside the moved picture. Black at (10, 10) then shows that nothing
  // of the earlier frame is left.
  EXPECT_TRUE(shows(210, 110, {255, 0, 0}));
  EXPECT_TRUE(shows(10, 10, {0, 0, 0}));
  EXPECT_EQ(env->validation_errors(), "");
}

// The GPU core blits without acquiring first: the blit acquires, and the loaded image must
// have content (black around the picture) before it is drawn over.
TEST_F(Presentation, ABlitAcquiresAndClearsFirst) {
  if (!env) return;
  LatteTextureView* v = halves();
  r->BlitToSwapImage(v, nullptr, false, 0, 0, 64, 64, false, false);
  // No AcquireSwapImage came before, so a valid index here proves that the blit acquired the image
  // itself.
  ASSERT_NE(r->GetSwapchain(true)->imageIndex, 0xFFFFFFFFu);
  ASSERT_TRUE(r->BeginOverlay(true));
  r->EndOverlay();
  r->PresentFrame(true, false);
  EXPECT_TRUE(shows(10, 10, {255, 0, 0}));
  EXPECT_TRUE(shows(100, 100, {0, 0, 0}));
  EXPECT_EQ(env->validation_errors(), "");
}

// Neutral picture options draw with the short shader; others with the whole chain, whose sRGB
// step encodes the stored value.
TEST_F(Presentation, PictureOptionsPickTheOutputShader) {
  if (!env) return;
  LatteTextureView* grey = solid(0x1A, {128, 128, 128, 255});
  blit_and_present(grey);
  EXPECT_TRUE(shows(10, 10, {128, 128, 128}));
  GX2::TvSrgb = 1;
  blit_and_present(grey);
  // 128 / 255 is about 0.502, which the sRGB curve encodes as about 0.737, or 188 of 255.
  EXPECT_TRUE(shows(10, 10, {188, 188, 188}));
  // One pipeline for the short shader and one for the whole chain: the change of option picked
  // another shader instead of altering the first.
  EXPECT_EQ(r->outputPipelines.size(), 2u);
  GX2::TvSrgb = 0;
  u8 block[60];
  VulkanRenderer::FillOutputParameters(block, grey, 64, 64, false);
  EXPECT_TRUE(VulkanRenderer::OutputParametersNeutral(block));
  // The setting is shared by the whole process, so it goes back to 1.0 below once both windows'
  // blocks have been filled with it.
  ks::settings::render_settings().contrast.store(1.5f);
  VulkanRenderer::FillOutputParameters(block, grey, 64, 64, false);
  EXPECT_FALSE(VulkanRenderer::OutputParametersNeutral(block));
  VulkanRenderer::FillOutputParameters(block, grey, 64, 64, true);  // the GamePad ignores the grade
  EXPECT_TRUE(VulkanRenderer::OutputParametersNeutral(block));
  ks::settings::render_settings().contrast.store(1.0f);
  float f[3];
  std::memcpy(f, block, sizeof(f));
  // Both 16s are the texture's own size, since solid() makes 16 x 16 by default; the output size
  // passed in was 64 x 64.
  EXPECT_EQ(f[0], 16.0f);
  EXPECT_EQ(f[2], 16.0f);
  EXPECT_EQ(env->validation_errors(), "");
}

TEST_F(Presentation, AFrameWithoutABlitIsBlack) {
  if (!env) return;
  blit_and_present(halves());
  // The red picture must be seen first; otherwise the black checked below could be what the window
  // showed before any present.
  ASSERT_TRUE(shows(10, 10, {255, 0, 0}));
  ASSERT_TRUE(r->EnsureSwapImage(true));  // acquired, nothing drawn, not even cleared
  r->PresentFrame(true, true);
  EXPECT_TRUE(shows(10, 10, {0, 0, 0}));
  EXPECT_EQ(env->validation_errors(), "");
}

TEST_F(Presentation, PresentsWaitForThePreviousPresentsCommands) {
  if (!env) return;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(r->AcquireSwapImage(true));
    // Read before PresentFrame, which submits this command buffer and so moves the current id on.
    const u64 id = r->GetCurrentCommandBufferId();
    r->PresentFrame(true, false);
    ASSERT_TRUE(r->lastPresentCommandBuffer.has_value());
    EXPECT_EQ(*r->lastPresentCommandBuffer, id + 1);  // PresentFrame submitted once before
    // The first round has no earlier present to wait for. From the second on, the command buffer
    // two before this frame's must be finished by the time PresentFrame returns.
    if (i > 0) {
      EXPECT_TRUE(r->HasCommandBufferFinished(id - 2));
    }
  }
  EXPECT_EQ(env->validation_errors(), "");
}

TEST_F(Presentation, TheGamePadWindowHasNothing) {
  if (!env) return;
  LatteTextureView* v = halves();
  // Outstanding work is finished before the id is read, so that a later change of the id could
  // come only from the GamePad calls below.
  finish_all();
  const u64 before = r->GetCurrentCommandBufferId();
  EXPECT_FALSE(r->HasPadWindow());
  EXPECT_FALSE(r->AcquireSwapImage(false));
  EXPECT_FALSE(r->EnsureSwapImage(false));
  r->BlitToSwapImage(v, nullptr, true, 0, 0, 64, 64, true, true);
  // The window flag does not mean the same in every call: true names the TV window for
  // AcquireSwapImage, but the GamePad here.
  r->ClearSwapImage(true);
  r->PresentBlankFrame(false);
  EXPECT_FALSE(r->BeginOverlay(false));
  // An unchanged id shows that none of these calls submitted a command buffer.
  EXPECT_EQ(r->GetCurrentCommandBufferId(), before);
  EXPECT_EQ(r->GetSwapchain(true)->imageIndex, 0xFFFFFFFFu);  // the TV window was not touched
  EXPECT_TRUE(r->outputPipelines.empty());
}

TEST_F(Presentation, AResizeRecreatesAtTheNextAcquisition) {
  if (!env) return;
  SwapchainInfo* s = r->GetSwapchain(true);
  resize(200, 150);
  // Resizing the window does not touch the swapchain by itself: its extent stays at the old width
  // until an image is acquired.
  EXPECT_EQ(s->extent.width, u32(kWidth));
  ASSERT_TRUE(r->AcquireSwapImage(true));
  EXPECT_EQ(s->extent.width, 200u);
  EXPECT_EQ(s->extent.height, 150u);
  // The overlay back end must be up again after the recreation, or BeginOverlay would have nothing
  // to draw with.
  EXPECT_TRUE(r->overlayBackendUp);
  r->PresentFrame(true, false);
  resize(kWidth, kHeight);
  EXPECT_EQ(env->validation_errors(), "");
}

// A recreation that throws leaves no images; the next acquisition makes them again and the
// overlay back end comes back with them.
TEST_F(Presentation, AFailedRecreationRecovers) {
  if (!env) return;
  SwapchainInfo* s = r->GetSwapchain(true);
  // Two creations are made to fail: the first is used up by AcquireSwapImage and the second by
  // BeginOverlay's own retry. The count is then 0, and the third attempt succeeds.
  SwapchainInfo::failNextCreates = 2;
  s->needsRecreate = true;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(r->AcquireSwapImage(true));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Swapchain recreation failed"));
  EXPECT_FALSE(r->IsSwapchainValid(true));
  // The flag stays set after a failure, which is what makes the next acquisition try again.
  EXPECT_TRUE(s->needsRecreate);
  EXPECT_FALSE(r->overlayBackendUp);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(r->BeginOverlay(true));  // tries again, and fails again
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(SwapchainInfo::failNextCreates, 0);
  ASSERT_TRUE(r->AcquireSwapImage(true));
  EXPECT_TRUE(r->IsSwapchainValid(true));
  EXPECT_FALSE(s->needsRecreate);
  EXPECT_TRUE(r->overlayBackendUp);
  ASSERT_TRUE(r->BeginOverlay(true));
  r->EndOverlay();
  r->PresentFrame(true, false);
  EXPECT_EQ(env->validation_errors(), "");
}

TEST_F(Presentation, OnePipelinePerOutputShaderAndWindow) {
  if (!env) return;
  // No objects live at these addresses, so the renderer may use the pointers only as keys and must
  // not read through them.
  auto* a = reinterpret_cast<RendererOutputShader*>(0x1000);
  auto* b = reinterpret_cast<RendererOutputShader*>(0x2000);
  auto module = [&](const u32* words, size_t bytes) {
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // Vulkan takes the code as 32-bit words but its size in bytes, which is why callers pass
    // sizeof of the array.
    info.codeSize = bytes;
    info.pCode = words;
    VkShaderModule m = VK_NULL_HANDLE;
    EXPECT_EQ(vkCreateShaderModule(r->device, &info, nullptr, &m), VK_SUCCESS);
    return m;
  };
  const VkShaderModule vs = module(kOutputVertSpv, sizeof(kOutputVertSpv));
  const VkShaderModule fa = module(kOutputCopyFragSpv, sizeof(kOutputCopyFragSpv));
  // Built from the same code as fa but a separate module, so b has a pipeline of its own although
  // it draws the same picture.
  const VkShaderModule fb = module(kOutputCopyFragSpv, sizeof(kOutputCopyFragSpv));
  r->SetOutputShaderModules(a, {vs, fa});
  r->SetOutputShaderModules(b, {vs, fb});
  LatteTextureView* v = halves();
  const u32 before = g_vkrCounters.pipelines.load();
  ASSERT_TRUE(r->AcquireSwapImage(true));
  for (RendererOutputShader* shader : {a, b, a, b, static_cast<RendererOutputShader*>(nullptr), a})
    r->BlitToSwapImage(v, shader, true, 0, 0, 64, 64, false, false);
  // Six blits used three different shaders: a, b and null, which stands for the renderer's own.
  // The repeats found their pipeline already made, so the counter rises by 3, not 6.
  EXPECT_EQ(r->outputPipelines.size(), 3u);
  EXPECT_EQ(g_vkrCounters.pipelines.load(), before + 3);
  r->PresentFrame(true, false);
  EXPECT_TRUE(shows(10, 10, {255, 0, 0}));
  finish_all();
  for (VkShaderModule m : {vs, fa, fb}) vkDestroyShaderModule(r->device, m, nullptr);
  EXPECT_EQ(env->validation_errors(), "");
}

// A destroyed view takes its blit sets along: a view made later (perhaps at the same address)
// gets a set of its own, which shows its own picture.
TEST_F(Presentation, AReplacedViewGetsItsOwnBlitSet) {
  if (!env) return;
  LatteTextureView* red = solid(0x1A, {255, 0, 0, 255});
  blit_and_present(red);
  ASSERT_TRUE(shows(10, 10, {255, 0, 0}));
  ASSERT_EQ(r->blitDescriptorSets.size(), 1u);
  const u32 sets = g_vkrCounters.descriptorSets.load();
  LatteTexture* first = red->baseTexture;
  // Taken out of own before the deletion, so that BeforeTeardown does not delete it again.
  std::erase(own, static_cast<LatteTextureVk*>(first));
  drop(static_cast<LatteTextureVk*>(first));
  // A descriptor set may not be freed while the GPU can still read it. The work is finished first,
  // and processing the finished command buffers then lets the set go.
  finish_all();
  r->ProcessFinishedCommandBuffers();
  EXPECT_TRUE(r->blitDescriptorSets.empty());
  EXPECT_EQ(g_vkrCounters.descriptorSets.load(), sets - 1);
  LatteTextureView* green = solid(0x1A, {0, 255, 0, 255});
  blit_and_present(green);
  EXPECT_TRUE(shows(10, 10, {0, 255, 0}));
  ASSERT_EQ(r->blitDescriptorSets.size(), 1u);
  // The key's first part is the Vulkan image view, so this shows that the one remaining set
  // belongs to the green texture and was not inherited from the red one.
  EXPECT_EQ(r->blitDescriptorSets.begin()->first.first, static_cast<LatteTextureViewVk*>(green)->GetDefaultView());
  EXPECT_EQ(env->validation_errors(), "");
}

TEST_F(Presentation, AnOverlayWindowDrawsOverTheImage) {
  if (!env) return;
  LatteTextureView* v = halves();
  ASSERT_TRUE(r->AcquireSwapImage(true));
  r->BlitToSwapImage(v, nullptr, false, 0, 0, 64, 64, false, true);
  ASSERT_TRUE(r->BeginOverlay(true));
  ImGui::SetNextWindowPos(ImVec2(100, 100));
  ImGui::SetNextWindowSize(ImVec2(80, 60));
  // An opaque background without border or decoration makes the window one flat colour over x 100
  // to 180 and y 100 to 160, so a single pixel can be compared exactly.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.0f, 1.0f, 0.0f, 1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::Begin("probe", nullptr, ImGuiWindowFlags_NoDecoration);
  ImGui::End();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  r->EndOverlay();
  r->PresentFrame(true, false);
  // Read above row 152, where the Windows read-back is safe from other programs' windows.
  EXPECT_TRUE(shows(140, 120, {0, 255, 0}));
  EXPECT_TRUE(shows(10, 10, {255, 0, 0}));  // the blit stays beneath
  EXPECT_TRUE(shows(250, 120, {0, 0, 0}));
  EXPECT_EQ(env->validation_errors(), "");
}

TEST_F(Presentation, OverlayTexturesFromRgb) {
  if (!env) return;
  // Two pixels given for a 2 x 2 texture: the rest is transparent black; more are cut.
  const std::vector<u8> rgba = VulkanRenderer::OverlayRGBToRGBA({1, 2, 3, 4, 5, 6}, 2, 2);
  EXPECT_EQ(rgba, (std::vector<u8>{1, 2, 3, 255, 4, 5, 6, 255, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(VulkanRenderer::OverlayRGBToRGBA({1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, 2),
            (std::vector<u8>{1, 2, 3, 255, 4, 5, 6, 255}));
  // Two bytes do not make a whole pixel, so they are dropped and the pixel stays transparent.
  EXPECT_EQ(VulkanRenderer::OverlayRGBToRGBA({1, 2}, 1, 1), (std::vector<u8>{0, 0, 0, 0}));
  const int size[2] = {2, 2};
  void* texture = r->CreateOverlayTextureRGB({1, 2, 3}, size);
  ASSERT_NE(texture, nullptr);
  // The upload must be finished on the GPU before the texture is deleted.
  finish_all();
  r->DeleteOverlayTexture(texture);
  testing::internal::CaptureStderr();
  // A width of zero gives no texture: the call reports the failure on stderr and returns null.
  const int empty[2] = {0, 4};
  EXPECT_EQ(r->CreateOverlayTextureRGB({}, empty), nullptr);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("can't generate imgui texture: "));
  r->ResetOverlayFonts();
  ASSERT_TRUE(r->AcquireSwapImage(true));
  ASSERT_TRUE(r->BeginOverlay(true));  // the font texture is made again
  ImGui::Text("text");
  r->EndOverlay();
  r->PresentFrame(true, false);
  // A font added without a reset (the atlas is no longer built) is picked up as well.
  r->imguiContexts[0]->IO.Fonts->AddFontDefault();
  ASSERT_FALSE(r->imguiContexts[0]->IO.Fonts->IsBuilt());
  ASSERT_TRUE(r->AcquireSwapImage(true));
  ASSERT_TRUE(r->BeginOverlay(true));
  // Adding a font left the atlas unbuilt, so BeginOverlay must have built it again before starting
  // the ImGui frame.
  EXPECT_TRUE(ImGui::GetIO().Fonts->IsBuilt());
  ImGui::Text("text");
  r->EndOverlay();
  r->PresentFrame(true, false);
  EXPECT_EQ(env->validation_errors(), "");
}

// request() registers a callback, CaptureScreenshot answers it, and next() waits for the picture
// that the callback put into shots. The mutex guards shots between the worker and the test thread.
class Screenshot : public Presentation {
 protected:
  void request() {
    // The callback holds this, so a request must not outlive the fixture: a test either takes its
    // picture with next() or withdraws the request, as MipOneIsRefusedAndTheRequestStays does.
    r->RequestScreenshot([this](const std::vector<u8>& rgb, s32 w, s32 h, bool mainWindow)
                             -> std::optional<std::string> {
      std::lock_guard lock(mutex);
      shots.push_back({rgb, w, h, mainWindow});
      wake.notify_all();
      return std::nullopt;
    });
  }
  struct Shot {
    std::vector<u8> rgb;
    s32 width, height;
    bool mainWindow;
  };
  // The callback runs on a worker thread.
  Shot next() {
    std::unique_lock lock(mutex);
    // The condition is tested before sleeping, so a picture delivered before this call is found at
    // once, and a spurious wake-up goes back to waiting.
    wake.wait(lock, [&] { return !shots.empty(); });
    Shot s = shots.front();
    shots.erase(shots.begin());
    return s;
  }
  // Pixels are packed as three bytes without alpha, so byte i belongs to pixel i / 3. The
  // assertions stop at the first wrong channel instead of reporting thousands.
  static void expect_every_pixel(const std::vector<u8>& rgb, std::array<int, 3> value) {
    ASSERT_EQ(rgb.size() % 3, 0u);
    for (size_t i = 0; i < rgb.size(); i += 3)
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(rgb[i + c], value[c], 1) << "pixel " << i / 3 << " channel " << c;
  }
  std::mutex mutex;
  std::condition_variable wake;
  std::vector<Shot> shots;
};

TEST_F(Screenshot, StoredBytesOfEightBitFormats) {
  if (!env) return;
  for (u32 format : {0x01Au, 0x41Au}) {
    SCOPED_TRACE(format);
    // Width and height differ so that swapping them would show. The alpha of 7 must neither appear
    // in the output nor darken the colours: the picture is 8 * 4 * 3 = 96 bytes of plain RGB.
    LatteTextureView* v = solid(format, {200, 100, 50, 7}, 8, 4);
    request();
    r->CaptureScreenshot(v, false);
    const Shot s = next();
    EXPECT_EQ(s.width, 8);
    EXPECT_EQ(s.height, 4);
    EXPECT_TRUE(s.mainWindow);
    expect_every_pixel(s.rgb, {200, 100, 50});
    // The answered request is gone, so the next round of the loop has to make its own.
    EXPECT_FALSE(r->screenshotRequested);
  }
  EXPECT_EQ(env->validation_errors(), "");
}

TEST_F(Screenshot, FloatColourIsBlittedWithAndWithoutTheSrgbFlag) {
  if (!env) return;
  // RGBA16F (1.0, 0.5, 0.0, 1.0).
  const std::vector<u8> half = {0x00, 0x3C, 0x00, 0x38, 0x00, 0x00, 0x00, 0x3C};
  LatteTextureView* v = solid(0x820, half, 8, 8);
  request();
  r->CaptureScreenshot(v, false);
  // 0.5 * 255 is 127.5, so the tolerance of 1 accepts either way of rounding it.
  expect_every_pixel(next().rgb, {255, 128, 0});
  GX2::TvSrgb = 1;
  request();
  r->CaptureScreenshot(v, false);
  expect_every_pixel(next().rgb, {255, 188, 0});  // 0.5 encoded as sRGB
  EXPECT_EQ(env->validation_errors(), "");
}

TEST_F(Screenshot, MipOneIsRefusedAndTheRequestStays) {
  if (!env) return;
  LatteTextureVk* t = make(0x1A, 16, 16, 2);
  // The view starts at mip 1, the case that the capture refuses.
  LatteTextureView* v = t->CreateView(1, 0x1A, 1, 1, 0, 1);
  request();
  testing::internal::CaptureStderr();
  r->CaptureScreenshot(v, false);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("Failed to capture screenshot: capturing non-zero mip is not supported"));
  // A refused capture does not use up the request, so a later capture of a suitable view could
  // still answer it.
  EXPECT_TRUE(r->screenshotRequested);
  // Nothing is pending: the GamePad buffer's capture has nothing to answer.
  {
    // The request is withdrawn by hand, flag and callback together under the renderer's own lock,
    // because the callback points into this fixture.
    std::lock_guard lock(r->screenshotMutex);
    r->screenshotRequested = false;
    r->screenshotCallback = nullptr;
  }
  r->CaptureScreenshot(v, true);
  EXPECT_TRUE(shots.empty());
}

// These live outside the fixture, so the recorder's hooks need no captures. They keep their values
// between tests and are set afresh at the start of the test that uses them.
std::vector<std::vector<u8>> g_recorded;
bool g_wantsFrames = false;

TEST_F(Screenshot, TheRecorderGetsFramesAndAFailureDoesNotBecomeAScreenshot) {
  if (!env) return;
  g_recorded.clear();
  g_wantsFrames = true;
  ks::gpu::video_recorder().wantsFrame = [] { return g_wantsFrames; };
  ks::gpu::video_recorder().takeFrame = [](const std::vector<u8>& rgb, s32, s32) { g_recorded.push_back(rgb); };
  LatteTextureView* v = solid(0x1A, {10, 20, 30, 255}, 4, 4);
  r->CaptureScreenshot(v, false);
  // Checked without waiting: the recorder gets its frame before CaptureScreenshot returns, unlike
  // the screenshot callback, which runs on a worker.
  ASSERT_EQ(g_recorded.size(), 1u);
  expect_every_pixel(g_recorded[0], {10, 20, 30});
  EXPECT_FALSE(r->screenshotRequested);
  // The GamePad buffer is never recorded.
  r->CaptureScreenshot(v, true);
  EXPECT_EQ(g_recorded.size(), 1u);

  LatteTextureVk* t = make(0x1A, 16, 16, 2);
  LatteTextureView* mip1 = t->CreateView(1, 0x1A, 1, 1, 0, 1);
  testing::internal::CaptureStderr();
  r->CaptureScreenshot(mip1, false);
  testing::internal::GetCapturedStderr();
  // Only the recorder wanted this frame, so its failure must not leave a request behind that a
  // later frame would answer as a screenshot.
  EXPECT_FALSE(r->screenshotRequested);
  g_wantsFrames = false;
  // With no request and a recorder that wants nothing, the capture does nothing, although the view
  // is a valid one.
  r->CaptureScreenshot(v, false);
  EXPECT_EQ(g_recorded.size(), 1u);
  EXPECT_TRUE(shots.empty());
  EXPECT_EQ(env->validation_errors(), "");
}
}  // namespace
