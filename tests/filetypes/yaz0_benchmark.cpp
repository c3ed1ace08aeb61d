// Yaz0 encode and decode throughput on mixed data, beside zlib at level 6 on the same bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "filetypes/yaz0.h"

namespace {
// Archive-like records, float arrays and zero runs, about 1 MiB.
const std::string& mixedData() {
  static const std::string data = [] {
    std::mt19937 rng(42);
    std::string s;
    while (s.size() < (1u << 20)) {
      switch (rng() % 3) {
        case 0: {  // records with names and small numbers
          const std::string name = "Actor_" + std::to_string(rng() % 50) + ".bfres";
          s += name;
          s.append(32 - name.size() % 32, '\0');
          for (int i = 0; i < 8; ++i) s += char(rng() % 4);
          break;
        }
        case 1:  // float arrays
          for (int i = 0; i < 256; ++i) {
            float f = float(int(rng() % 1000)) * 0.125f;
            char b[4];
            std::memcpy(b, &f, 4);
            s.append(b, 4);
          }
          break;
        default:
          s.append(rng() % 4096, '\0');
      }
    }
    return s;
  }();
  return data;
}

void Yaz0Encode(benchmark::State& state) {
  const std::string& data = mixedData();
  auto work = std::make_unique<Yaz0Work>();
  std::vector<uint8_t> out(yaz0WorstCase(data.size()));
  uint32_t len = 0;
  for (auto _ : state) {
    len = yaz0EncodeBuffer(out.data(), reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()), *work);
    benchmark::DoNotOptimize(len);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.counters["ratio"] = double(len) / double(data.size());
}
BENCHMARK(Yaz0Encode)->Unit(benchmark::kMillisecond);

void Yaz0Decode(benchmark::State& state) {
  const std::string& data = mixedData();
  auto work = std::make_unique<Yaz0Work>();
  std::vector<uint8_t> enc(yaz0WorstCase(data.size()));
  enc.resize(yaz0EncodeBuffer(enc.data(), reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()), *work));
  std::vector<uint8_t> out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(yaz0DecodeBuffer(enc.data(), enc.size(), out));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(Yaz0Decode)->Unit(benchmark::kMillisecond);

void ZlibCompressLevel6(benchmark::State& state) {
  const std::string& data = mixedData();
  std::vector<Bytef> out(compressBound(uLong(data.size())));
  uLongf len = 0;
  for (auto _ : state) {
    len = uLongf(out.size());
    compress2(out.data(), &len, reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()), 6);
    benchmark::DoNotOptimize(len);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.counters["ratio"] = double(len) / double(data.size());
}
BENCHMARK(ZlibCompressLevel6)->Unit(benchmark::kMillisecond);

void ZlibUncompress(benchmark::State& state) {
  const std::string& data = mixedData();
  std::vector<Bytef> packed(compressBound(uLong(data.size())));
  uLongf packedLen = uLongf(packed.size());
  compress2(packed.data(), &packedLen, reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()), 6);
  std::vector<Bytef> out(data.size());
  for (auto _ : state) {
    uLongf len = uLongf(out.size());
    benchmark::DoNotOptimize(uncompress(out.data(), &len, packed.data(), packedLen));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(ZlibUncompress)->Unit(benchmark::kMillisecond);
}  // namespace
