// Yaz0 encoding and decoding of 8 MiB of generated archive-like data, beside zlib level 6
// and inflate on the same bytes in the same run. The output sizes are reported as counters.
// The Paired rows alternate the Yaz0 encoder and zlib level 6 on the same bytes (the archive,
// and 8 MiB of text lines with records of repeated words), each timed by this thread's CPU
// time, and print the speed ratio as the median and range of the pairs. Every encoder row
// decodes its output back, untimed, and stops with an error when it differs from the input.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mods/sarc.h"
#include "mods/yaz0.h"
#include "support/paired_timing.h"
#include "support/text_archive.h"

namespace {
using Bytes = std::vector<u8>;

// A SARC archive of members like a game's: named records with small numbers, float arrays,
// zero runs and some noise, 8 MiB in all.
const Bytes& archive_data() {
  static const Bytes data = [] {
    std::mt19937 rng(42);
    ks::mods::SarcArchive a;
    size_t total = 0;
    for (int m = 0; total < (8u << 20) - 64 * 1024; ++m) {
      Bytes b;
      const size_t size = 4096 + rng() % 60000;
      while (b.size() < size) {
        switch (rng() % 4) {
          case 0: {
            const std::string name = "Actor_" + std::to_string(rng() % 50) + ".bfres";
            b.insert(b.end(), name.begin(), name.end());
            b.resize(b.size() + 32 - name.size() % 32, 0);
            for (int i = 0; i < 8; ++i) b.push_back(static_cast<u8>(rng() % 4));
            break;
          }
          case 1:
            for (int i = 0; i < 128; ++i) {
              const float f = float(int(rng() % 1000)) * 0.125f;
              u8 bytes[4];
              std::memcpy(bytes, &f, 4);
              b.insert(b.end(), bytes, bytes + 4);
            }
            break;
          case 2: b.resize(b.size() + rng() % 2048, 0); break;
          default:
            for (int i = 0; i < 64; ++i) b.push_back(static_cast<u8>(rng()));
        }
      }
      total += b.size();
      a.members.push_back({"Member/" + std::to_string(m) + ".bin", std::move(b), 32});
    }
    Bytes out = ks::mods::write_sarc(a).value();
    out.resize(8u << 20);
    return out;
  }();
  return data;
}

// Whether packed decodes to data; the state is marked failed when not.
bool round_trips(benchmark::State& state, const Bytes& packed, const Bytes& data) {
  if (ks::mods::yaz0_decompress(packed) == data) return true;
  state.SkipWithError("the encoder's output does not decode to its input");
  return false;
}

void Yaz0Encode(benchmark::State& state) {
  const Bytes& data = archive_data();
  size_t out_size = 0;
  for (auto _ : state) {
    const Bytes out = ks::mods::yaz0_compress(data);
    out_size = out.size();
    benchmark::DoNotOptimize(out.data());
    state.PauseTiming();
    const bool same = round_trips(state, out, data);
    state.ResumeTiming();
    if (!same) break;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.counters["output_bytes"] = double(out_size);
}
BENCHMARK(Yaz0Encode)->Unit(benchmark::kMillisecond);

void Yaz0Decode(benchmark::State& state) {
  const Bytes& data = archive_data();
  const Bytes packed = ks::mods::yaz0_compress(data);
  for (auto _ : state) {
    const Bytes out = ks::mods::yaz0_decompress(packed);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(Yaz0Decode)->Unit(benchmark::kMillisecond);

void ZlibDeflate6(benchmark::State& state) {
  const Bytes& data = archive_data();
  Bytes out(compressBound(data.size()));
  uLongf len = 0;
  for (auto _ : state) {
    len = out.size();
    compress2(out.data(), &len, data.data(), data.size(), 6);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.counters["output_bytes"] = double(len);
}
BENCHMARK(ZlibDeflate6)->Unit(benchmark::kMillisecond);

const Bytes& text_data() {
  static const Bytes data = [] {
    const std::string s = text_archive::textArchive(8u << 20, 42);
    return Bytes(s.begin(), s.end());
  }();
  return data;
}

const Bytes& zero_data() {
  static const Bytes data(8u << 20, 0);
  return data;
}

void PairedYaz0VsZlib6(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const Bytes& data = which == 1 ? text_data() : which == 2 ? zero_data() : archive_data();
  Bytes zout(compressBound(data.size()));
  ks::bench::Pairs pairs;
  size_t len = 0;
  uLongf zlen = 0;
  for (auto _ : state)
    for (int i = 0; i < 7; ++i) {
      double t0 = ks::bench::thread_cpu_seconds();
      const Bytes out = ks::mods::yaz0_compress(data);
      len = out.size();
      benchmark::DoNotOptimize(out.data());
      const double yaz0 = ks::bench::thread_cpu_seconds() - t0;
      if (!round_trips(state, out, data)) return;
      t0 = ks::bench::thread_cpu_seconds();
      zlen = zout.size();
      compress2(zout.data(), &zlen, data.data(), data.size(), 6);
      benchmark::DoNotOptimize(zout.data());
      pairs.add(yaz0, ks::bench::thread_cpu_seconds() - t0);
    }
  const ks::bench::Spread speed = pairs.speed();
  state.counters["vs_zlib6_median"] = speed.median;
  state.counters["yaz0_ratio"] = double(len) / double(data.size());
  state.counters["zlib6_ratio"] = double(zlen) / double(data.size());
  const char* what = which == 1   ? "mods Yaz0 encode vs zlib level 6, 8 MiB text archive"
                     : which == 2 ? "mods Yaz0 encode vs zlib level 6, 8 MiB of zeros"
                                  : "mods Yaz0 encode vs zlib level 6, 8 MiB archive";
  std::printf("%s\n", ks::bench::describe(what, "Yaz0 speed / zlib-6 speed", speed, pairs, "ms per input", 1e3).c_str());
}
// Argument 0: the archive; 1: the text archive; 2: zeros.
BENCHMARK(PairedYaz0VsZlib6)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

void ZlibInflate(benchmark::State& state) {
  const Bytes& data = archive_data();
  Bytes packed(compressBound(data.size()));
  uLongf len = packed.size();
  compress2(packed.data(), &len, data.data(), data.size(), 6);
  Bytes out(data.size());
  for (auto _ : state) {
    uLongf out_len = out.size();
    uncompress(out.data(), &out_len, packed.data(), len);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(ZlibInflate)->Unit(benchmark::kMillisecond);
}  // namespace
