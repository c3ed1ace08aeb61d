// Recolouring fully marked 1024 x 1024 BC1 sRGB and BC3 sRGB textures with their mips, beside
// libsquish decoding the same textures.
#include <benchmark/benchmark.h>

#include "customizer/model.h"
#include "customizer/support.h"
#include "filetypes/bfres.h"
#include "support/temp_dir.h"

namespace {
// 1024 is 2 to the power of 10, so halving down to 1 x 1 takes 11 levels.
constexpr int kSize = 1024, kLevels = 11;

// Holds what both benchmarks need, built before their timed loops: the encoded chain, a mask on
// disk and a model whose Hair colour differs from its default, without which there would be
// nothing to recolour.
struct Fixture {
  explicit Fixture(bool bc3) : flags(bc3 ? squish::kDxt5 : squish::kDxt1) {
    chain = model_test::encodeChain(kSize, kSize, kLevels, flags, 5);
    model.modelPath = dir.path();
    model.presets.push_back({"Default", {{"Hair", "806040"}}, {}});
    model.setColor("Hair", "20A040");
    setPlayerModelData({"Hero", {{"Hair", {"tex"}}}, {}});
    // For BC3 the marks sit at +8, past the alpha half of each 16-byte block.
    std::string mask = model_test::maskFor(chain.size(), bc3 ? 16 : 8, bc3 ? 8 : 0, true);
    ks::test::write_text(dir / "color_masks/heroHair_tex_mask.bftex", mask);
    FTEX t;
    t.name = std::string("tex\0", 4);
    t.format = bc3 ? 0x433 : 0x431;
    const size_t level0 = size_t(squish::GetStorageRequirements(kSize, kSize, flags));
    t.imageData = chain.substr(0, level0);
    t.mipData = chain.substr(level0);
    res.textures = {t};
  }
  int flags;
  std::string chain;
  ks::test::TempDir dir;
  CustomModel model;
  FileTypes::resFile res;
};

void BM_Recolor(benchmark::State& state, bool bc3) {
  Fixture f(bc3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(recolorModelTextures(f.model, nullptr, &f.res));
  }
  // Counts compressed bytes, as BM_SquishDecode does, so the two throughputs compare directly.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.chain.size()));
}

void BM_SquishDecode(benchmark::State& state, bool bc3) {
  Fixture f(bc3);
  // Sized for level 0, the largest; the smaller levels reuse its start.
  std::vector<uint8_t> rgba(size_t(kSize) * kSize * 4);
  for (auto _ : state) {
    size_t at = 0;
    for (int l = 0; l < kLevels; ++l) {
      const int w = std::max(1, kSize >> l);
      squish::DecompressImage(rgba.data(), w, w, f.chain.data() + at, f.flags);
      // Levels lie back to back. One below 4 x 4 still takes a whole block: 2 x 2 and 1 x 1 are 8
      // bytes each in BC1.
      at += size_t(squish::GetStorageRequirements(w, w, f.flags));
    }
    benchmark::DoNotOptimize(rgba.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.chain.size()));
}
}  // namespace

BENCHMARK_CAPTURE(BM_Recolor, BC1sRGB, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SquishDecode, BC1sRGB, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Recolor, BC3sRGB, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SquishDecode, BC3sRGB, true)->Unit(benchmark::kMillisecond);
