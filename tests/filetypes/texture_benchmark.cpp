// Replacing a model texture from an in-memory 2048 x 2048 DDS image (tile mode 4): the tiling
// step alone and the whole call, beside a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "filetypes/dds.h"
#include "filetypes/subfiles/bftex.h"
#include "filetypes/subfiles/gx2_tiling.h"

namespace {
constexpr uint32_t kSize = 2048;

// The bytes come from a fixed formula, so runs use the same picture. Format 0x31 takes 8 bytes per
// 4 x 4 block, 512 * 512 * 8 = 2 MiB here; the other branch takes 4 bytes per pixel, 16 MiB.
DDSImage image(uint32_t format) {
  DDSImage d;
  d.width = d.height = kSize;
  d.format = format;
  const size_t bytes = format == 0x31 ? size_t(kSize / 4) * (kSize / 4) * 8 : size_t(kSize) * kSize * 4;
  d.data.resize(bytes);
  for (size_t i = 0; i < bytes; ++i) d.data[i] = char(i * 2654435761u >> 13);
  d.imageSize = uint32_t(bytes);
  return d;
}

void BM_Memcpy(benchmark::State& state, uint32_t format) {
  const DDSImage d = image(format);
  // The destination is allocated before the loop, so this row times the bare copy, while BM_Tiling
  // builds a new result string within its timed loop.
  std::string out(d.data.size(), '\0');
  for (auto _ : state) {
    std::memcpy(out.data(), d.data.data(), d.data.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.data.size()));
}

void BM_Tiling(benchmark::State& state, uint32_t format) {
  const DDSImage d = image(format);
  const GX2Tiling::SurfaceLayout l = GX2Tiling::surfaceLayout(format, kSize, kSize, 1, 1, 4, 0, 0);
  // The source is brought to the layout's surface size before the loop, so this extra copy is not
  // timed.
  std::string padded = d.data;
  padded.resize(size_t(l.surfaceSize));
  for (auto _ : state) {
    std::string tiled = GX2Tiling::convertLayout(kSize, kSize, 1, format, 0, 1, l.tileMode, 0xD0000, l.pitch,
                                                 l.bitsPerElement, 0, 0, padded, true);
    benchmark::DoNotOptimize(tiled.data());
  }
  // Counts the picture's own bytes rather than the padded surface, so that the three rows of a
  // format compare directly.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.data.size()));
}

void BM_ReplaceFromDDS(benchmark::State& state, uint32_t format) {
  const DDSImage d = image(format);
  FTEX texture;
  texture.mipLevelCount = 1;
  // Room for twice the picture, because a replacement larger than the texture's present data is
  // refused. The same texture is replaced again in each iteration.
  texture.imageData.assign(d.data.size() * 2, '\0');
  for (auto _ : state) {
    const FTEXError e = texture.replaceFromDDS(d, 4, 0, false);
    if (e != FTEXError::NONE) state.SkipWithError("replacement failed");
    benchmark::DoNotOptimize(texture.imageData.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.data.size()));
}
}  // namespace

BENCHMARK_CAPTURE(BM_Memcpy, BC1, 0x31u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Tiling, BC1, 0x31u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReplaceFromDDS, BC1, 0x31u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memcpy, RGBA8, 0x1Au)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Tiling, RGBA8, 0x1Au)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReplaceFromDDS, RGBA8, 0x1Au)->Unit(benchmark::kMillisecond);
