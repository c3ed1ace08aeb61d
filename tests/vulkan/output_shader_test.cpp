// The window output shaders on lavapipe: a 16 x 16 pattern drawn through each filter into a
// larger and a smaller rectangle of the window, read back from the window
// (support/window_pixels.h) and compared with a CPU model of the filters and picture options.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "core/guest_memory.h"
#include "gx2/init.h"
#include "latte/frame_end.h"
#include "latte/gpu_registers.h"
#include "latte/overlay_hooks.h"
#include "latte/texture_upkeep.h"
#include "settings/apply_settings.h"
#include "shell/window.h"
#include "support/window_pixels.h"
#include "vulkan/output_shader.h"
#include "vulkan/shader_vk.h"
#include "vulkan/textures.h"
#include "vulkan/vulkan_env.h"
#include "vulkan/vulkan_renderer.h"

namespace {
// Rectangles are drawn from the window's top-left corner, and the largest used here is 48 x 48, so
// they fit inside the window with room to spare.
constexpr s32 kWindowWidth = 320, kWindowHeight = 240;
constexpr int kSize = 16;

using Vec3 = std::array<double, 3>;
Vec3 operator+(Vec3 a, Vec3 b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 operator*(Vec3 a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
// t = 0 gives a and t = 1 gives b, so the third argument is the weight of the second colour. The
// bicubic blend depends on that order.
Vec3 mix(Vec3 a, Vec3 b, double t) { return a + (b - a) * t; }
Vec3 clamp01(Vec3 a) {
  for (double& v : a) v = std::clamp(v, 0.0, 1.0);
  return a;
}

// The pattern: smooth ramps with a few hard edges, so the filters differ.
std::vector<u8> pattern() {
  std::vector<u8> px(kSize * kSize * 4);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      u8* p = &px[(y * kSize + x) * 4];
      // The largest value is 15 * 16 + 15 = 255, so the red ramp never wraps in a u8; the added 15
      // puts a step between rows 8 and 9.
      p[0] = u8(x * 16 + (y > 8 ? 15 : 0));
      // Bit 2 of x ^ y makes a checkerboard of 4 x 4 blocks: (3, 0) gives 20, (4, 0) gives 230 and
      // (4, 4) gives 20 again.
      p[1] = u8((x ^ y) & 4 ? 230 : 20);
      p[2] = u8(y * 15 + ((x * 7) % 5) * 3);
      p[3] = 255;
    }
  return px;
}

// The parameters of the fragment shaders, as the model reads them.
struct Options {
  bool srgb = false;
  // These defaults leave a colour inside 0..1 unchanged, and BeforeTeardown puts the same values
  // back into the global settings.
  double fxaa = 0, sharpen = 0, brightness = 0, contrast = 1, saturation = 1, gamma = 1;
};

class Model {
 public:
  // Only a reference to the pixels is kept, so the vector must outlive the model.
  Model(const std::vector<u8>& px, bool linear, Options options) : px_(px), linear_(linear), o_(options) {}

  // Coordinates outside the picture repeat the edge texel, so x = -1 reads column 0. The wider
  // filters rely on this near the borders.
  Vec3 texel(int x, int y) const {
    x = std::clamp(x, 0, kSize - 1);
    y = std::clamp(y, 0, kSize - 1);
    const u8* p = &px_[(y * kSize + x) * 4];
    return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
  }
  Vec3 sample(double u, double v) const {
    if (!linear_) return texel(int(std::floor(u * kSize)), int(std::floor(v * kSize)));
    // Texel centres lie at half positions, hence the 0.5. For u = 0.5, x is 7.5, so texels 7 and 8
    // are mixed half and half.
    const double x = u * kSize - 0.5, y = v * kSize - 0.5;
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    return mix(mix(texel(x0, y0), texel(x0 + 1, y0), fx), mix(texel(x0, y0 + 1), texel(x0 + 1, y0 + 1), fx), fy);
  }

  Vec3 copy(double u, double v) const { return sample(u, v); }

  // A cubic B-spline over 4 x 4 texels, done with four bilinear samples: each one is placed
  // between two neighbouring texels so that the linear filter itself produces their relative
  // weights. This only holds when the model samples linearly.
  Vec3 bicubic(double u, double v) const {
    auto cubic = [](double x) {
      return std::array<double, 4>{(-x * x * x + 3 * x * x - 3 * x + 1) / 6, (3 * x * x * x - 6 * x * x + 4) / 6,
                                   (-3 * x * x * x + 3 * x * x + 3 * x + 1) / 6, x * x * x / 6};
    };
    const double px = u * kSize - 0.5, py = v * kSize - 0.5;
    const double fx = px - std::floor(px), fy = py - std::floor(py);
    const double ix = px - fx, iy = py - fy;
    const auto wx = cubic(fx), wy = cubic(fy);
    // Centres of the first and third texel of each axis's four, in texel units: texel i has its
    // centre at i + 0.5, so ix - 0.5 belongs to texel ix - 1.
    const double c[4] = {ix - 0.5, ix + 1.5, iy - 0.5, iy + 1.5};
    const double s[4] = {wx[0] + wx[1], wx[2] + wx[3], wy[0] + wy[1], wy[2] + wy[3]};
    // Each sample moves from the first texel of its pair towards the second by the second's share.
    // At fx = 0 the weights are 1/6, 4/6, 1/6, 0, so the first sample moves by 0.8 and the second
    // by 0. The sums stay between 1/6 and 5/6, so nothing divides by zero.
    const double o[4] = {c[0] + wx[1] / s[0], c[1] + wx[3] / s[1], c[2] + wy[1] / s[2], c[3] + wy[3] / s[3]};
    const Vec3 s0 = sample(o[0] / kSize, o[2] / kSize), s1 = sample(o[1] / kSize, o[2] / kSize);
    const Vec3 s2 = sample(o[0] / kSize, o[3] / kSize), s3 = sample(o[1] / kSize, o[3] / kSize);
    const double sx = s[0] / (s[0] + s[1]), sy = s[2] / (s[2] + s[3]);
    // sx and sy are the weights of the lower pair on each axis, so s2 and s0, the samples at the
    // lower x, come second in the inner mixes, and the lower row comes second in the outer one.
    return mix(mix(s3, s2, sx), mix(s1, s0, sx), sy);
  }

  // A cubic through B at t = 0 and C at t = 1, with A and D shaping the slopes. It can overshoot:
  // 0, 1, 1, 0 at t = 0.5 gives 1.125, which stays unclamped until finish().
  static Vec3 hermite(Vec3 A, Vec3 B, Vec3 C, Vec3 D, double t) {
    const Vec3 a = A * -0.5 + B * 1.5 - C * 1.5 + D * 0.5;
    const Vec3 b = A - B * 2.5 + C * 2.0 - D * 0.5;
    const Vec3 c = A * -0.5 + C * 0.5;
    return a * (t * t * t) + b * (t * t) + c * t + B;
  }
  Vec3 hermite(double u, double v) const {
    const double px = u * kSize + 0.5, py = v * kSize + 0.5;
    const double fx = px - std::floor(px), fy = py - std::floor(py);
    // The base is moved back onto a texel centre, so each of the 16 samples returns one texel
    // unmixed. For u = 0.5, px is 8.5 and bu is 7.5 / 16, the centre of texel 7; the columns read
    // are 6 to 9 and fx is 0.5.
    const double bu = std::floor(px) / kSize - 0.5 / kSize, bv = std::floor(py) / kSize - 0.5 / kSize;
    Vec3 rows[4];
    for (int j = 0; j < 4; ++j) {
      Vec3 s[4];
      for (int i = 0; i < 4; ++i) s[i] = sample(bu + (i - 1.0) / kSize, bv + (j - 1.0) / kSize);
      // Each row is reduced along x first; the four results are then the control points along y.
      rows[j] = hermite(s[0], s[1], s[2], s[3], fx);
    }
    return hermite(rows[0], rows[1], rows[2], rows[3], fy);
  }

  static double luma(Vec3 c) { return c[0] * 0.299 + c[1] * 0.587 + c[2] * 0.114; }
  Vec3 fxaa(double u, double v) const {
    const double r = 1.0 / kSize;
    const double nw = luma(sample(u - r, v - r)), ne = luma(sample(u + r, v - r));
    const double sw = luma(sample(u - r, v + r)), se = luma(sample(u + r, v + r));
    const double m = luma(sample(u, v));
    const double lo = std::min({m, nw, ne, sw, se}), hi = std::max({m, nw, ne, sw, se});
    // The direction runs along the edge, not across it. With the top bright and the bottom dark
    // (1, 1, 0, 0), dx is -2 and dy is 0, so the blur goes sideways.
    double dx = -((nw + ne) - (sw + se)), dy = (nw + sw) - (ne + se);
    // The floor of 1/128 keeps the divisor above zero in flat or black areas, where dx and dy are
    // 0 and all the samples fall on the pixel itself.
    const double reduce = std::max((nw + ne + sw + se) * 0.25 / 8.0, 1.0 / 128.0);
    const double scale = 1.0 / (std::min(std::abs(dx), std::abs(dy)) + reduce);
    // The clamp is in texels, and r turns it into texture coordinates: at most 8 texels, or 0.5 of
    // this picture's width.
    dx = std::clamp(dx * scale, -8.0, 8.0) * r;
    dy = std::clamp(dy * scale, -8.0, 8.0) * r;
    // The narrow pair sits at -1/6 and +1/6 of the direction, and the wide pair added for b at its
    // two ends, -1/2 and +1/2.
    const Vec3 a = (sample(u + dx * (1.0 / 3 - 0.5), v + dy * (1.0 / 3 - 0.5)) +
                    sample(u + dx * (2.0 / 3 - 0.5), v + dy * (2.0 / 3 - 0.5))) *
                   0.5;
    const Vec3 b = a * 0.5 + (sample(u - 0.5 * dx, v - 0.5 * dy) + sample(u + 0.5 * dx, v + 0.5 * dy)) * 0.25;
    const double lb = luma(b);
    // A wide result outside the brightness range of the centre and its diagonal neighbours has
    // picked up something beyond this edge, so the narrow pair is used instead.
    return (lb < lo || lb > hi) ? a : b;
  }

  static double srgb_encode(double x) { return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055; }

  // The filtered colour through the picture options.
  Vec3 finish(Vec3 c, double u, double v) const {
    if (o_.fxaa > 0) c = fxaa(u, v);
    if (o_.sharpen > 0) {
      const double t = 1.0 / kSize;
      const Vec3 n = sample(u, v - t) + sample(u, v + t) + sample(u - t, v) + sample(u + t, v);
      // The detail added is the source texel minus the mean of its four neighbours, even when c
      // came from another filter. With sharpen 0.5 the factor is 0.75, so a centre of 0.6 among
      // neighbours averaging 0.4 adds 0.15.
      c = clamp01(c + (sample(u, v) - n * 0.25) * (o_.sharpen * 1.5));
    }
    if (o_.srgb)
      for (double& x : c) x = srgb_encode(x);
    // Hermite overshoot can leave a channel below zero, and pow of a negative base with a
    // fractional exponent is NaN, so the value is cut at 0 first.
    for (double& x : c) x = std::pow(std::max(x, 0.0), 1.0 / o_.gamma);
    // Contrast turns about mid-grey and brightness is added afterwards, unscaled: 0.7 with
    // contrast 1.25 and brightness 0.05 gives 0.8.
    for (double& x : c) x = (x - 0.5) * o_.contrast + 0.5 + o_.brightness;
    // The grey is taken from the graded, still unclamped colour, with different weights from those
    // of luma(). Clamping earlier would change the saturation mix.
    const double l = c[0] * 0.2126 + c[1] * 0.7152 + c[2] * 0.0722;
    return clamp01(mix({l, l, l}, c, o_.saturation));
  }

  Vec3 pixel(int filter, double u, double v) const {
    // Filters 0 and 3 both end in copy(); they differ only in the linear flag given to the
    // constructor.
    const Vec3 c = filter == 1 ? bicubic(u, v) : filter == 2 ? hermite(u, v) : copy(u, v);
    return finish(c, u, v);
  }

 private:
  const std::vector<u8>& px_;
  bool linear_;
  Options o_;
};

// Fixture with a renderer presenting to the real window. SetUp does not call the base version but
// builds the renderer and its swapchain itself, at the size the window was just given, and then
// makes the built-in shaders the tests draw with.
class OutputShader : public ks::test::RendererTest {
 protected:
  void SetUp() override {
    KS_VULKAN_TEST_SETUP(env);
    ks::test::resize_main_window(kWindowWidth, kWindowHeight);
    ks::test::prepare_window_readback();
    ks::video::present_mode.store(0);
    g_renderer = new VulkanRenderer();
    r = VulkanRenderer::Current();
    r->CreateSwapchainFor(kWindowWidth, kWindowHeight, true);
    r->Initialize();
    ks::mem::reserve_guest_memory();
    LatteGpuRegisters_Clear();
    GX2::TvSrgb = GX2::DrcSrgb = 0;
    RendererOutputShader::CreateBuiltins();
  }
  void BeforeTeardown() override {
    // Stays null in a test that uploads nothing.
    if (texture) {
      while (!texture->views.empty()) delete texture->views.front();
      // The views are deleted before their texture, and the GPU work is finished before the
      // shaders go.
      delete texture;
    }
    LatteTexCache_UnloadAllTextures();
    finish_all();
    RendererOutputShader::DestroyBuiltins();
    auto& s = ks::settings::render_settings();
    // The settings are global, so the neutral values are put back for whichever test runs next.
    s.fxaa = 0, s.sharpening = 0, s.brightness = 0, s.contrast = 1, s.saturation = 1, s.gamma = 1;
    GX2::TvSrgb = 0;
  }
  // The fixture keeps one texture pointer, so a test may upload only once; BeforeTeardown deletes
  // the texture and the returned view.
  LatteTextureView* upload(const std::vector<u8>& px) {
    texture = new LatteTextureVk(r, 1, 0x30000000, 0, 0x1A, kSize, kSize, 1, kSize, 1, 0, 4, false);
    texture->AllocateOnHost();
    texture->backendMemoryAllocated = 1;
    r->UploadTextureSlice(texture, kSize, kSize, 1, px.data(), 0, 0, u32(px.size()));
    return texture->CreateView(1, 0x1A, 0, 1, 0, 1);
  }
  // Draws the view through a filter (0 to 3, as the scan-out numbers them) into a w x h
  // rectangle and waits until the window shows the model's picture; the largest difference.
  int draw_and_compare(LatteTextureView* view, const std::vector<u8>& px, int filter, int w, int h,
                       const Options& options) {
    RendererOutputShader* shaders[4] = {RendererOutputShader::s_copy_shader, RendererOutputShader::s_bicubic_shader,
                                        RendererOutputShader::s_hermite_shader, RendererOutputShader::s_copy_shader};
    const Model model(px, filter != 3, options);
    std::vector<std::array<int, 3>> expected;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Sampled at pixel centres, as the rasteriser does: in a 48-pixel row, pixel 0 has u = 0.5
        // / 48.
        const Vec3 c = model.pixel(filter, (x + 0.5) / w, (y + 0.5) / h);
        expected.push_back({int(std::lround(c[0] * 255)), int(std::lround(c[1] * 255)), int(std::lround(c[2] * 255))});
      }
    EXPECT_TRUE(r->AcquireSwapImage(true));
    r->BlitToSwapImage(view, shaders[filter], filter != 3, 0, 0, w, h, false, true);
    r->PresentFrame(true, false);
    finish_all();
    // Larger than any 8-bit difference, so a read-back that never has the right size fails every
    // tolerance.
    int worst = 1000;
    // The window may show the frame some time after the present, so it is read again for up to 400
    // tries, about two seconds of sleeping.
    for (int attempt = 0; attempt < 400; ++attempt) {
      const auto got = ks::test::read_window_pixels(0, 0, w, h);
      if (got.size() == expected.size()) {
        worst = 0;
        for (size_t i = 0; i < got.size(); ++i)
          for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(got[i][c] - expected[i][c]));
        // Two levels or less ends the wait; the caller then applies its own limit, which may be 0.
        if (worst <= 2) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return worst;
  }
  LatteTextureVk* texture = nullptr;
};

TEST_F(OutputShader, EachFilterMatchesTheModelLargerAndSmaller) {
  if (!env) return;
  ASSERT_TRUE(RendererOutputShader::s_copy_shader && RendererOutputShader::s_bicubic_shader &&
              RendererOutputShader::s_hermite_shader);
  for (RendererOutputShader* s : {RendererOutputShader::s_copy_shader, RendererOutputShader::s_bicubic_shader,
                                  RendererOutputShader::s_hermite_shader}) {
    ASSERT_TRUE(s->GetVertexShader()->IsReady() && s->GetFragmentShader()->IsReady());
    ASSERT_NE(static_cast<RendererShaderVk*>(s->GetFragmentShader())->shaderModule, VK_NULL_HANDLE);
  }
  const std::vector<u8> px = pattern();
  LatteTextureView* view = upload(px);
  struct Case {
    // The tolerance is in 8-bit levels per channel.
    int filter, w, h, tolerance;
  };
  // Nearest sampling returns stored bytes unmixed, so filter 3 must match exactly; the filters
  // that interpolate get two levels for rounding and filter precision.
  for (const Case& c : {Case{3, 48, 48, 0}, Case{3, 12, 12, 0}, Case{0, 40, 40, 2}, Case{0, 10, 10, 2},
                        Case{1, 40, 40, 2}, Case{1, 10, 10, 2}, Case{2, 40, 40, 2}, Case{2, 10, 10, 2}})
    EXPECT_LE(draw_and_compare(view, px, c.filter, c.w, c.h, {}), c.tolerance)
        << "filter " << c.filter << " into " << c.w << " x " << c.h;
  EXPECT_EQ(env->validation_errors(), "");
}

// Every picture option on: FXAA replaces each filter's result, then sharpening, sRGB
// encoding and the grade apply. Drawn at the source's size, where the samples the options
// take land on texel centres (sRGB encoding and gamma magnify the driver's 8-bit filter
// weights near black); the linear part of the grade also into a larger rectangle.
TEST_F(OutputShader, PictureOptionsMatchTheModel) {
  if (!env) return;
  const std::vector<u8> px = pattern();
  LatteTextureView* view = upload(px);
  auto& s = ks::settings::render_settings();
  Options o;
  // 0.05 has no exact binary form, so the model gets the same rounded float as the setting. 1.25,
  // 0.5 and 1.5 are exact.
  s.brightness = 0.05f, o.brightness = double(0.05f);
  s.contrast = 1.25f, o.contrast = 1.25;
  s.saturation = 0.5f, o.saturation = 0.5;
  for (int filter : {0, 1, 2}) EXPECT_LE(draw_and_compare(view, px, filter, 40, 40, o), 2) << "filter " << filter;
  o.srgb = true;
  GX2::TvSrgb = 1;
  s.sharpening = 0.5f, o.sharpen = 0.5f;
  s.gamma = 1.5f, o.gamma = 1.5;
  EXPECT_LE(draw_and_compare(view, px, 0, kSize, kSize, o), 2) << "no FXAA";
  s.fxaa = 1.0f, o.fxaa = 1.0;
  for (int filter : {0, 1, 2})
    EXPECT_LE(draw_and_compare(view, px, filter, kSize, kSize, o), 2) << "FXAA over filter " << filter;
  EXPECT_EQ(env->validation_errors(), "");
}

// The GamePad picture is never filtered or graded, whatever the settings say; a tiny source
// has a resolution of at least 1.
TEST_F(OutputShader, ParametersForTheGamePadAndTinySources) {
  if (!env) return;
  auto& s = ks::settings::render_settings();
  // Every setting is away from neutral, so neutral GamePad values cannot have come from here by
  // chance.
  s.fxaa = 1, s.sharpening = 0.7f, s.brightness = 0.2f, s.contrast = 2, s.saturation = 0.3f, s.gamma = 2;
  GX2::TvSrgb = 0;
  // The two sRGB flags are set opposite to each other, which shows that each output reads its own.
  GX2::DrcSrgb = 1;
  LatteTextureView* view = upload(pattern());
  OutputShaderParameters tv{}, pad{};
  RendererOutputShader::FillParameters(tv, view, 100, 50, false);
  RendererOutputShader::FillParameters(pad, view, 100, 50, true);
  EXPECT_EQ(tv.ksFxaa, 1.0f);
  EXPECT_EQ(tv.ksContrast, 2.0f);
  EXPECT_EQ(tv.applySRGBEncoding, 0u);
  EXPECT_EQ(pad.ksFxaa, 0.0f);
  EXPECT_EQ(pad.ksSharpen, 0.0f);
  EXPECT_EQ(pad.ksBrightness, 0.0f);
  EXPECT_EQ(pad.ksContrast, 1.0f);
  EXPECT_EQ(pad.ksSaturation, 1.0f);
  EXPECT_EQ(pad.ksGamma, 1.0f);
  EXPECT_EQ(pad.applySRGBEncoding, 1u);
  EXPECT_EQ(pad.outputResolution[0], 100.0f);
  EXPECT_EQ(pad.targetGamma, pad.displayGamma);
  // BeforeTeardown resets only TvSrgb.
  GX2::DrcSrgb = 0;

  texture->sizeOverridden = true;
  // A width of 0 must be raised to 1, while the native resolution still reports the texture's own
  // 16.
  texture->effectiveWidth = 0;
  texture->effectiveHeight = 1;
  RendererOutputShader::FillParameters(tv, view, 100, 50, false);
  EXPECT_EQ(tv.textureSrcResolution[0], 1.0f);
  EXPECT_EQ(tv.textureSrcResolution[1], 1.0f);
  EXPECT_EQ(tv.nativeResolution[0], float(kSize));
  texture->sizeOverridden = false;
}

// The built-ins were compiled when the project was built: making them at a start runs no
// glslang, while a shader from source still does.
TEST_F(OutputShader, TheBuiltinsAreMadeWithoutGlslang) {
  if (!env) return;
  // SetUp has already made the built-ins, so they are removed to have them made again between the
  // two readings of the counter.
  RendererOutputShader::DestroyBuiltins();
  const s32 before = g_glslangCompileCount.load();
  RendererOutputShader::CreateBuiltins();
  EXPECT_EQ(g_glslangCompileCount.load(), before);
  for (RendererOutputShader* s : {RendererOutputShader::s_copy_shader, RendererOutputShader::s_bicubic_shader,
                                  RendererOutputShader::s_hermite_shader}) {
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->GetVertexShader()->IsReady() && s->GetFragmentShader()->IsReady());
    EXPECT_NE(static_cast<RendererShaderVk*>(s->GetVertexShader())->shaderModule, VK_NULL_HANDLE);
    EXPECT_NE(static_cast<RendererShaderVk*>(s->GetFragmentShader())->shaderModule, VK_NULL_HANDLE);
  }
  {
    // The count counts: a shader from source still goes through glslang.
    RendererShader* fromSource =
        g_renderer->CreateShader(0, 0, 0, RendererOutputShader::BuildVertexSource(false), false, false);
    fromSource->CompileImmediately();
    // The compile must be finished before the counter is read.
    fromSource->WaitUntilReady();
    EXPECT_EQ(g_glslangCompileCount.load(), before + 1);
    delete fromSource;
  }
  EXPECT_EQ(env->validation_errors(), "");
}

// The GPU thread reaches the built-ins through the frame-end hooks; deleting them forgets
// their pipelines, so a later module with a reused handle cannot meet a stale pipeline.
TEST_F(OutputShader, TheGpuThreadHooksAndDeletionForgetPipelines) {
  if (!env) return;
  EXPECT_EQ(LatteFrame_OutputShaderHooks().create_builtins, &RendererOutputShader::CreateBuiltins);
  EXPECT_EQ(LatteFrame_OutputShaderHooks().destroy_builtins, &RendererOutputShader::DestroyBuiltins);
  LatteTextureView* view = upload(pattern());
  ks::settings::render_settings().contrast = 1.5f;  // not neutral: the shader's own pipeline
  ASSERT_TRUE(r->AcquireSwapImage(true));
  r->BlitToSwapImage(view, RendererOutputShader::s_bicubic_shader, true, 0, 0, 40, 40, false, true);
  r->BlitToSwapImage(view, RendererOutputShader::s_hermite_shader, true, 0, 0, 40, 40, false, true);
  r->PresentFrame(true, false);
  // One pipeline for each of the two shaders drawn.
  EXPECT_EQ(r->outputPipelines.size(), 2u);
  RendererOutputShader::DestroyBuiltins();
  EXPECT_TRUE(r->outputPipelines.empty());
  // BeforeTeardown calls DestroyBuiltins a second time, when the pointers are already null.
  EXPECT_EQ(RendererOutputShader::s_copy_shader, nullptr);
  EXPECT_EQ(env->validation_errors(), "");
}
}  // namespace
