// The sample title's scene: the CPU rasteriser checked by hand-computed pixels and against the
// checked-in reference picture, then the whole path (command processor, Latte state, shader
// translation, Vulkan pipelines on lavapipe, scan-out and the screenshot hook) against it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>

#include "scene_raster.h"
#include "support/child_process.h"
#include "support/lavapipe_env.h"
#include "support/temp_dir.h"

extern "C" {
#include "scene.h"
}

namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ks::test::SceneImage;

std::optional<SceneImage> read_png(const fs::path& p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, p.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  SceneImage img;
  img.width = int(image.width);
  img.height = int(image.height);
  img.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, img.rgb.data(), 0, nullptr)) return std::nullopt;
  return img;
}

void expect_pixel(const SceneImage& img, int x, int y, int r, int g, int b) {
  const uint8_t* p = img.at(x, y);
  EXPECT_EQ(int(p[0]), r) << "red at " << x << "," << y;
  EXPECT_EQ(int(p[1]), g) << "green at " << x << "," << y;
  EXPECT_EQ(int(p[2]), b) << "blue at " << x << "," << y;
}

TEST(SampleTitle, RasteriserGivesTheHandComputedPixels) {
  const SceneImage img = ks::test::rasterise_scene();
  ASSERT_EQ(img.width, 640);
  ASSERT_EQ(img.height, 480);
  for (auto [x, y] : {std::pair{0, 0}, {639, 0}, {0, 479}, {639, 479}, {320, 240}})
    expect_pixel(img, x, y, SCENE_CLEAR_R, SCENE_CLEAR_G, SCENE_CLEAR_B);
  // The triangle's centroid is the centre of pixel (160, 190): the mean of its vertex colours.
  expect_pixel(img, 160, 190, (250 + 30 + 20) / 3, (20 + 240 + 43) / 3, (10 + 66 + 233) / 3);
  // Near a vertex its colour dominates: top left is the red one.
  EXPECT_GT(img.at(64, 48)[0], 200);
  // Each texel's centre: the quad spans x 400-520, y 30-390, 15 x 45 pixels a texel, row 0 on top.
  for (int ty = 0; ty < 8; ++ty)
    for (int tx = 0; tx < 8; ++tx)
      expect_pixel(img, 400 + 15 * tx + 7, 30 + 45 * ty + 22, SCENE_TEXEL_R(tx, ty), SCENE_TEXEL_G(tx, ty),
                   SCENE_TEXEL_B(tx, ty));
  // The quad's edges: its first and last columns and rows are in, their neighbours out.
  expect_pixel(img, 400, 30, SCENE_TEXEL_R(0, 0), SCENE_TEXEL_G(0, 0), SCENE_TEXEL_B(0, 0));
  expect_pixel(img, 519, 389, SCENE_TEXEL_R(7, 7), SCENE_TEXEL_G(7, 7), SCENE_TEXEL_B(7, 7));
  expect_pixel(img, 399, 100, SCENE_CLEAR_R, SCENE_CLEAR_G, SCENE_CLEAR_B);
  expect_pixel(img, 520, 100, SCENE_CLEAR_R, SCENE_CLEAR_G, SCENE_CLEAR_B);
  expect_pixel(img, 450, 29, SCENE_CLEAR_R, SCENE_CLEAR_G, SCENE_CLEAR_B);
  expect_pixel(img, 450, 390, SCENE_CLEAR_R, SCENE_CLEAR_G, SCENE_CLEAR_B);
}

// When the scene changes, remake the picture with the command in make_scene_reference.cpp.
TEST(SampleTitle, RasteriserReproducesTheCheckedInReference) {
  const auto reference = read_png(KS_SCENE_REFERENCE);
  ASSERT_TRUE(reference) << KS_SCENE_REFERENCE;
  const SceneImage img = ks::test::rasterise_scene();
  ASSERT_EQ(reference->width, img.width);
  ASSERT_EQ(reference->height, img.height);
  EXPECT_TRUE(reference->rgb == img.rgb) << "the reference is out of date";
}

// The picture against the reference: away from a primitive's edge each channel within 2; on
// the one-pixel band along it, between the values on either side (within 2).
struct Comparison {
  int worst = 0;  // largest channel difference away from the edges
  int bad = 0;
  int differing = 0;  // pixels not exactly the reference's, edge band included
  std::string first;
};
Comparison compare(const SceneImage& got, const SceneImage& want) {
  Comparison c;
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x) {
      const int owner = want.owner_at(x, y);
      bool band = false;
      int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= want.width || ny >= want.height) continue;
          band = band || want.owner_at(nx, ny) != owner;
          for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], int(want.at(nx, ny)[k]));
            hi[k] = std::max(hi[k], int(want.at(nx, ny)[k]));
          }
        }
      if (!std::equal(got.at(x, y), got.at(x, y) + 3, want.at(x, y))) ++c.differing;
      for (int k = 0; k < 3; ++k) {
        const int v = got.at(x, y)[k], w = want.at(x, y)[k];
        const bool ok = band ? v >= lo[k] - 2 && v <= hi[k] + 2 : std::abs(v - w) <= 2;
        if (!band) c.worst = std::max(c.worst, std::abs(v - w));
        if (!ok && c.bad++ == 0)
          c.first = "pixel " + std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(k) + ": " +
                    std::to_string(v) + ", want " + std::to_string(w) + (band ? " (edge band)" : "");
      }
    }
  return c;
}

// The comparison itself: the reference passes, and each fault the path could make fails it.
TEST(SampleTitle, ComparisonCatchesFlipsSwapsAndShifts) {
  const SceneImage want = ks::test::rasterise_scene();
  EXPECT_EQ(compare(want, want).bad, 0);
  auto changed = [&](auto change) {
    SceneImage got = want;
    for (int y = 0; y < want.height; ++y)
      for (int x = 0; x < want.width; ++x) {
        uint8_t* p = got.rgb.data() + 3 * (size_t(y) * size_t(want.width) + size_t(x));
        change(p, x, y);
      }
    return compare(got, want).bad;
  };
  const int w = want.width, h = want.height;
  EXPECT_GT(changed([&](uint8_t* p, int x, int y) { std::copy_n(want.at(x, h - 1 - y), 3, p); }), 0) << "upside down";
  EXPECT_GT(changed([&](uint8_t* p, int x, int y) { std::copy_n(want.at(w - 1 - x, y), 3, p); }), 0) << "mirrored";
  EXPECT_GT(changed([](uint8_t* p, int, int) { std::swap(p[0], p[2]); }), 0) << "red and blue swapped";
  EXPECT_GT(changed([&](uint8_t* p, int x, int y) { std::copy_n(want.at(x, std::max(0, y - 1)), 3, p); }), 0)
      << "one row down";
  EXPECT_EQ(changed([](uint8_t* p, int, int) { p[1] = uint8_t(std::min(255, p[1] + 2)); }), 0) << "within 2";
}

struct SceneRun {
  ks::test::ChildResult result;
  std::optional<SceneImage> shot;
  std::string shot_name;
  int shots = 0;
  std::string validation;
};

SceneRun run_sample(const fs::path& dir, const fs::path& cache) {
  const fs::path shots = dir / "shots";
  fs::create_directories(shots);
  ks::test::ChildOptions o = ks::test::sample_run(dir, KS_SAMPLE_DIR);
  ks::test::write_text(dir / "vk_layer_settings.txt",
                       "khronos_validation.report_flags = error\n"
                       "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
                       "khronos_validation.log_filename = " + (dir / "validation.txt").string() + "\n");
  o.env["VK_INSTANCE_LAYERS"] = "VK_LAYER_KHRONOS_validation";
  o.env["VK_LAYER_SETTINGS_PATH"] = (dir / "vk_layer_settings.txt").string();
  o.env["KS_SHOT"] = "10";
  o.env["KS_SHOT_DIR"] = shots.string();
  o.env["KS_LOG_SKIPS"] = "1";
  o.env["KS_CACHE_DIR"] = cache.string();
  o.timeout_seconds = 180;
  SceneRun run;
  run.result = ks::test::run_child(KS_KESTREL_SAMPLE, o);
  // The shot thread takes the first frame it can from frame 10 on, which on a loaded machine
  // may be a later one: take the one file the request produced, whatever its number.
  for (const fs::directory_entry& e : fs::directory_iterator(shots)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("shot_", 0) != 0 || e.path().extension() != ".png") continue;
    ++run.shots;
    run.shot_name = name;
  }
  if (run.shots == 1) run.shot = read_png(shots / run.shot_name);
  run.validation = ks::test::lavapipe_validation_log(dir);
  return run;
}

// Skipped-draw lines ("frame N: ...") from frame 5 on.
std::vector<std::string> late_skips(const std::string& log) {
  std::vector<std::string> out;
  static const std::regex line(R"(\] frame (\d+): \d+ (of \d+ draws skipped|draws without a pipeline))");
  std::istringstream in(log);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (std::regex_search(l, m, line) && std::stoul(m[1]) >= 5) out.push_back(l);
  }
  return out;
}

void check_run(const SceneRun& run, const SceneImage& want) {
  EXPECT_EQ(run.result.exit_code, 7) << run.result.err;
  EXPECT_THAT(run.result.err, HasSubstr("] [guest] sample title: 60 swaps, 60 flips\n"));
  EXPECT_THAT(late_skips(run.result.err), ::testing::IsEmpty());
  EXPECT_EQ(run.validation, "");
  ASSERT_EQ(run.shots, 1) << "one shot for one request\n" << run.result.err;
  ASSERT_TRUE(run.shot) << run.shot_name << " unreadable\n" << run.result.err;
  EXPECT_GE(std::stoi(run.shot_name.substr(5)), 10) << run.shot_name;
  ASSERT_EQ(run.shot->width, 640);
  ASSERT_EQ(run.shot->height, 480);
  const Comparison c = compare(*run.shot, want);
  std::cout << "largest channel difference from the reference: " << c.worst << " (" << c.differing
            << " pixels differ at all)\n";
  EXPECT_EQ(c.bad, 0) << c.first;
}

constexpr int kSampleShaders = 4;

int shader_count(const std::string& log) {
  static const std::regex line(R"(Shader cache loaded with (\d+) shaders)");
  std::smatch m;
  return std::regex_search(log, m, line) ? std::stoi(m[1]) : -1;
}

TEST(SampleTitle, DrawsTheSceneAndItsScreenshotMatchesTheReference) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";
  ks::test::TempDir d;
  const SceneImage want = ks::test::rasterise_scene();
  const SceneRun first = run_sample(d / "first", d / "cache");
  {
    SCOPED_TRACE("first run");
    check_run(first, want);
  }
  // A later start finds the shaders the first translated: one vertex program per fetch
  // layout and the two pixel programs. The guest's exit ends the process at once, so on a
  // loaded machine the cache's writer may not have stored all of them yet; each run adds
  // what it had, so a few runs on the same cache get there.
  int loaded = -1;
  for (int run = 0; run < 4 && loaded != kSampleShaders; ++run) {
    const SceneRun next = run_sample(d / ("again" + std::to_string(run)), d / "cache");
    SCOPED_TRACE("run " + std::to_string(run + 2) + ", same cache");
    const int count = shader_count(next.result.err);
    EXPECT_LE(count, kSampleShaders) << next.result.err;
    EXPECT_GE(count, loaded) << "a later run loaded fewer shaders";
    loaded = count;
    check_run(next, want);
  }
  EXPECT_EQ(loaded, kSampleShaders);
}
}  // namespace
