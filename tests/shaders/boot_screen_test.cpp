// The boot screen: TGA decoding, the margins of the fitted image, and the step-and-redraw loop
// with an injected clock.
#include "shaders/boot_screen.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <vector>

#include "latte/overlay_hooks.h"
#include "latte/recording_renderer.h"

namespace {
// A header and the pixel bytes the sizes announce plus `extra`; `pixels` overrides the count.
std::vector<u8> tga(u8 type, s16 width, s16 height, u8 bpp, size_t extra = 1, long pixelsOverride = -1) {
  std::vector<u8> f(18, 0);
  f[2] = type;
  // Sizes are stored low byte first. Going through u16 before the shift gives a negative size its
  // two's complement bytes, so -3 becomes FD FF.
  f[12] = u8(width), f[13] = u8(u16(width) >> 8);
  f[14] = u8(height), f[15] = u8(u16(height) >> 8);
  f[16] = bpp;
  size_t pixels = width > 0 && height > 0 ? size_t(width) * size_t(height) * 3 : 0;
  // The header keeps its sizes when the count is overridden, so 0x7FFF by 0x7FFF can be announced
  // with 100 bytes behind it instead of about 3.2 GB.
  if (pixelsOverride >= 0) pixels = size_t(pixelsOverride);
  // A byte holds its own index modulo 256, so the first pixel reads 0, 1, 2 in the file and a
  // swapped channel shows in the decoded values.
  for (size_t i = 0; i < pixels + extra; ++i) f.push_back(u8(i));
  return f;
}

TEST(BootScreen, TgaDecoding) {
  TgaImage image;
  ASSERT_TRUE(TgaImage_Decode(tga(2, 2, 1, 24), image));
  EXPECT_EQ(image.width, 2);
  EXPECT_EQ(image.height, 1);
  EXPECT_EQ(image.rgb, (std::vector<u8>{2, 1, 0, 5, 4, 3}));  // BGR to RGB
  EXPECT_TRUE(TgaImage_Decode(tga(3, 2, 2, 31), image));
  struct Case {
    const char* name;
    std::vector<u8> file;
  };
  const Case refused[] = {
      {"exactly the pixel data long", tga(2, 4, 4, 24, 0)},
      {"run-length encoded", tga(10, 4, 4, 24)},
      {"32 bits per pixel", tga(2, 4, 4, 32)},
      {"16 bits per pixel", tga(2, 4, 4, 16)},
      {"zero width", tga(2, 0, 4, 24)},
      {"negative height", tga(2, 4, -3, 24, 100)},
      {"huge and short", tga(2, 0x7FFF, 0x7FFF, 24, 0, 100)},
      {"shorter than a header", std::vector<u8>(18, 0)},
  };
  for (const Case& c : refused) EXPECT_FALSE(TgaImage_Decode(c.file, image)) << c.name;
}

TEST(BootScreen, Margins) {
  struct Case {
    float dw, dh, w, h, mx, my;
  };
  // The image is scaled to fit and centred: 1280x720 in 1920x1200 grows by 1.5 to 1920x1080, and
  // the 120 rows left over give 60 on each side. For 854x480 in 1000x480 the scale is 1 and 146
  // columns split into 73.
  const Case cases[] = {{1280, 720, 1280, 720, 0, 0}, {1920, 1200, 1280, 720, 0, 60}, {1000, 480, 854, 480, 73, 0}};
  for (const Case& c : cases) {
    // Starting at -1 makes an expected margin of 0 prove that the function wrote it.
    float mx = -1, my = -1;
    LatteShaderCache_BootMargins(c.dw, c.dh, c.w, c.h, mx, my);
    EXPECT_EQ(mx, c.mx) << c.dw << "x" << c.dh;
    EXPECT_EQ(my, c.my) << c.dw << "x" << c.dh;
  }
}

// Counts the loop's calls; the TV overlay begins only when asked to, with an ImGui frame.
class CountingRenderer : public ks::test::RecordingRenderer {
 public:
  bool BeginOverlay(bool mainWindow) override {
    if (!mainWindow || !tvOverlay) return false;
    ImGui::SetCurrentContext(context);
    ImGui::GetIO().DisplaySize = ImVec2(1920, 1200);
    ImGui::NewFrame();
    return true;
  }
  void EndOverlay() override {
    ImGui::Render();
    const ImDrawData* data = ImGui::GetDrawData();
    // A textured rectangle takes four vertices, so a first draw list with fewer cannot hold the
    // image. The flag reflects only the latest overlay.
    drewImage = data && data->CmdListsCount > 0 && data->CmdLists[0]->VtxBuffer.Size >= 4;
    ++overlays;
  }
  void PresentFrame(bool, bool) override { ++presents; }
  bool tvOverlay = false;
  bool drewImage = false;
  ImGuiContext* context = nullptr;
  int presents = 0, overlays = 0;
};

class BootLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    renderer.context = ImGui::CreateContext();
    unsigned char* pixels;
    int w, h;
    // Fetching the pixels builds the font atlas, which ImGui::NewFrame needs and no ImGui back end
    // prepares here.
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    g_renderer = &renderer;
    // The lambda captures the fixture, so TearDown has to clear the global before the fixture goes
    // away.
    g_bootScreenClock = [this] { return clock; };
    saved_hooks = LatteOverlay_Hooks();
    // The list is static and outlives a test, so sizes left by an earlier one must be dropped.
    fonts().clear();
    LatteOverlay_Hooks().pixel_size = [](s32& w, s32& h) { w = 1280, h = 720; };
    LatteOverlay_Hooks().font_request = [](float size) { fonts().push_back(size); };
  }
  void TearDown() override {
    LatteOverlay_Hooks() = saved_hooks;
    g_bootScreenClock = nullptr;
    g_renderer = nullptr;
    ImGui::DestroyContext(renderer.context);
  }
  // Steps that advance the clock by `stepNs` each, `count` of them.
  std::function<bool()> steps(int count, u64 stepNs) {
    return [this, count, stepNs]() mutable {
      // The clock also moves on the call that returns false, so the loop sees `count` + 1
      // advances.
      clock += stepNs;
      return count-- > 0;
    };
  }
  static std::vector<float>& fonts() {
    static std::vector<float> sizes;
    return sizes;
  }
  u64 clock = 1000;
  CountingRenderer renderer;
  LatteOverlayHooks saved_hooks;
};

TEST_F(BootLoop, NoFrameWhenTheStepsEndAtOnceOrWithin50ms) {
  LatteShaderCache_RunBootScreen(steps(0, 0), nullptr, nullptr);
  EXPECT_EQ(renderer.presents, 0);
  // Ten steps of 4 ms, and the call that ends them, reach 44 ms, still short of the first redraw.
  LatteShaderCache_RunBootScreen(steps(10, 4000000), nullptr, nullptr);
  EXPECT_EQ(renderer.presents, 0);
  EXPECT_TRUE(fonts().empty());
}

TEST_F(BootLoop, RedrawsEvery50msWhileTheTvOverlayBegins) {
  renderer.tvOverlay = true;
  int dummy = 0;
  // Redraws fall at 50, 100, 150 and 200 ms. The ending call at 210 ms adds none.
  LatteShaderCache_RunBootScreen(steps(20, 10000000), &dummy, nullptr);  // 200 ms of steps
  EXPECT_EQ(renderer.presents, 4);
  EXPECT_EQ(renderer.overlays, 4);
  EXPECT_TRUE(renderer.drewImage);
  // Each redraw asks for the overlays' two font sizes of the 720-pixel window.
  ASSERT_EQ(fonts().size(), 8u);
  for (size_t i = 0; i < fonts().size(); i += 2) {
    EXPECT_FLOAT_EQ(fonts()[i], 22.5f);
    EXPECT_FLOAT_EQ(fonts()[i + 1], 15.0f);
  }
}

TEST_F(BootLoop, WithoutATvOverlayEveryLaterStepPresents) {
  // When the overlay does not begin, the 50 ms wait does not start over: steps 5 to 20 each
  // present, which makes 16.
  LatteShaderCache_RunBootScreen(steps(20, 10000000), nullptr, nullptr);
  EXPECT_EQ(renderer.presents, 16);  // from the fifth step on
}
}  // namespace
