// 20,000 cache additions of 2-8 KiB, a reopen and reading every entry back (target: at least
// half the anchor's throughput) beside the anchor: zlib level 4 of the same bytes and one
// append each to a plain file.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "shaders/file_cache.h"

namespace {
constexpr int kEntries = 20000;

// Shader-like bytes: words from a small vocabulary, so that compression has work to do.
const std::vector<std::vector<u8>>& entries() {
  static const std::vector<std::vector<u8>> all = [] {
    std::mt19937 rng(11);
    std::vector<u32> vocabulary(500);
    for (auto& w : vocabulary) w = rng();
    std::vector<std::vector<u8>> out(kEntries);
    for (auto& e : out) {
      e.resize(2048 + (rng() % 6145) / 4 * 4);
      for (size_t i = 0; i < e.size(); i += 4) {
        u32 w = vocabulary[rng() % vocabulary.size()];
        std::memcpy(e.data() + i, &w, 4);
      }
    }
    return out;
  }();
  return all;
}

size_t total_bytes() {
  size_t n = 0;
  for (const auto& e : entries()) n += e.size();
  return n;
}

std::filesystem::path bench_file(const char* name) { return std::filesystem::temp_directory_path() / name; }

void BM_FileCacheAddReopenReadAll(benchmark::State& state) {
  const auto& all = entries();
  const auto path = bench_file("ks_file_cache_bench.bin");
  for (auto _ : state) {
    {
      auto cache = FileCache::Create(path, 1);
      for (int i = 0; i < kEntries; ++i) cache->AddFile(u64(i) + 1, 7, all[size_t(i)].data(), s32(all[size_t(i)].size()));
    }
    auto cache = FileCache::Open(path, true, 1);
    std::vector<u8> out;
    size_t read = 0;
    for (s32 i = 0; i < cache->GetFileCount(); ++i)
      if (cache->GetFileByIndex(i, nullptr, nullptr, out)) read += out.size();
    if (read != total_bytes()) state.SkipWithError("entries lost");
  }
  state.SetBytesProcessed(s64(state.iterations()) * s64(total_bytes()));
  std::filesystem::remove(path);
}
BENCHMARK(BM_FileCacheAddReopenReadAll)->Unit(benchmark::kMillisecond);

void BM_AnchorZlibAndAppend(benchmark::State& state) {
  const auto& all = entries();
  const auto path = bench_file("ks_file_cache_anchor.bin");
  std::vector<u8> packed;
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    for (const auto& e : all) {
      uLongf size = compressBound(uLong(e.size()));
      packed.resize(size);
      compress2(packed.data(), &size, e.data(), uLong(e.size()), 4);
      std::fwrite(packed.data(), 1, size, f);
      std::fflush(f);  // one write to the file per entry, as the cache makes
    }
    std::fclose(f);
  }
  state.SetBytesProcessed(s64(state.iterations()) * s64(total_bytes()));
  std::filesystem::remove(path);
}
BENCHMARK(BM_AnchorZlibAndAppend)->Unit(benchmark::kMillisecond);
}  // namespace
