// Yaz0 encode and decode throughput on mixed, archive-like and text-heavy data, beside zlib at level 6 on the same bytes.
// The Paired rows alternate the Yaz0 encoder and zlib level 6 on the same bytes in one run,
// each timed by this thread's CPU time, and print the ratio (Yaz0's speed over zlib's) as
// the median and range of the pairs. Every encoder row decodes its output back, untimed, and
// stops with an error when it differs from the input.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "filetypes/yaz0.h"
#include "support/paired_timing.h"
#include "support/text_archive.h"
#include "support/yaz0_reference.h"

namespace {
// Archive-like records, float arrays and zero runs, about 1 MiB.
const std::string& mixedData() {
  // Built once, on first use. The seed is fixed and mt19937 gives the same sequence everywhere, so
  // the encoder, decoder and zlib rows work on the same bytes.
  static const std::string data = [] {
    std::mt19937 rng(42);
    std::string s;
    // The size is tested only between pieces, so the last one can run past 1 MiB, by less than
    // 4096 bytes.
    while (s.size() < (1u << 20)) {
      switch (rng() % 3) {
        case 0: {  // records with names and small numbers
          const std::string name = "Actor_" + std::to_string(rng() % 50) + ".bfres";
          s += name;
          // Pads the name to 32 bytes: Actor_7.bfres has 13 characters and gets 19 zeros.
          s.append(32 - name.size() % 32, '\0');
          for (int i = 0; i < 8; ++i) s += char(rng() % 4);
          break;
        }
        case 1:  // float arrays
          for (int i = 0; i < 256; ++i) {
            // Multiples of 0.125 below 125 are exact as floats and leave the low mantissa bits
            // zero, so the arrays share many bytes without being plain runs.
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

// An archive's bytes, 4 or 8 MiB: a name table, then members aligned to 32 bytes that hold
// named records, small numbers, float arrays, zero runs and some noise, as game archives do.
std::string makeArchiveData(size_t bytes) {
  {
    std::mt19937 rng(42);
    std::vector<std::string> members;
    size_t total = 0;
    // Stops within 64 KiB of the target or past it; the names, the padding and the final resize
    // make up the rest. The subtraction is unsigned, so bytes has to be more than 64 KiB.
    while (total < bytes - 64 * 1024) {
      std::string b;
      // Members aim at 4096 to 64095 bytes, and the last piece can take them a little beyond.
      const size_t size = 4096 + rng() % 60000;
      while (b.size() < size) {
        switch (rng() % 4) {
          case 0: {
            const std::string name = "Actor_" + std::to_string(rng() % 50) + ".bfres";
            b += name;
            b.append(32 - name.size() % 32, '\0');
            for (int i = 0; i < 8; ++i) b += char(rng() % 4);
            break;
          }
          case 1:
            for (int i = 0; i < 128; ++i) {
              const float f = float(int(rng() % 1000)) * 0.125f;
              char bytes[4];
              std::memcpy(bytes, &f, 4);
              b.append(bytes, 4);
            }
            break;
          case 2: b.append(rng() % 2048, '\0'); break;
          default:
            // Random bytes, which give an encoder almost nothing to match.
            for (int i = 0; i < 64; ++i) b += char(rng());
        }
      }
      // The size has to be read before the next line moves the string away.
      total += b.size();
      members.push_back(std::move(b));
    }
    std::string s = "SARC";
    for (size_t m = 0; m < members.size(); ++m) {
      s += "Member/" + std::to_string(m) + ".bin";
      // Adds one to four zeros, never none, so each name is terminated even when it already ends
      // on a multiple of 4.
      s.append(4 - s.size() % 4, '\0');
    }
    for (const std::string& m : members) {
      // The outer remainder turns 32 into 0, so here, unlike after the names, data that are
      // already aligned get no padding.
      s.append((32 - s.size() % 32) % 32, '\0');
      s += m;
    }
    // Cuts the last member or fills with zeros, so that the result has exactly the size asked for.
    s.resize(bytes);
    return s;
  }
}
const std::string& archiveData() {
  static const std::string data = makeArchiveData(4u << 20);
  return data;
}
const std::string& largeArchiveData() {
  static const std::string data = makeArchiveData(8u << 20);
  return data;
}

const std::string& textData() {
  static const std::string data = text_archive::textArchive(8u << 20, 42);
  return data;
}

// 0: mixed data; 1: the 4 MiB archive; 2: the 8 MiB archive; 3: the 8 MiB text archive.
const std::string& input(int which) {
  switch (which) {
    case 0: return mixedData();
    case 1: return archiveData();
    case 2: return largeArchiveData();
    default: return textData();
  }
}

// Whether the first len bytes of packed decode to data; the state is marked failed when not.
bool roundTrips(benchmark::State& state, const std::vector<uint8_t>& packed, uint32_t len, const std::string& data) {
  std::vector<uint8_t> out;
  // The length is checked first, so the decoder is never given more bytes than the buffer holds,
  // and the sizes are compared before memcmp reads both.
  if (len <= packed.size() && yaz0DecodeBuffer(packed.data(), len, out) == YAZ0Error::NONE && out.size() == data.size() &&
      std::memcmp(out.data(), data.data(), data.size()) == 0)
    return true;
  // Marking the state does not leave the caller's loop; the false result tells the caller to do
  // that.
  state.SkipWithError("the encoder's output does not decode to its input");
  return false;
}

void Yaz0Encode(benchmark::State& state) {
  const std::string& data = input(int(state.range(0)));
  // The work area and the output buffer are made once and used again in each iteration, so their
  // allocation is not timed.
  auto work = std::make_unique<Yaz0Work>();
  std::vector<uint8_t> out(yaz0WorstCase(data.size()));
  uint32_t len = 0;
  for (auto _ : state) {
    len = yaz0EncodeBuffer(out.data(), reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()), *work);
    benchmark::DoNotOptimize(len);
    // The decoding check runs with the clock stopped, so only the encoder counts towards the
    // throughput.
    state.PauseTiming();
    const bool same = roundTrips(state, out, len, data);
    state.ResumeTiming();
    if (!same) break;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  // Packed size over input size, so smaller is better: 0.25 means a quarter of the input.
  state.counters["ratio"] = double(len) / double(data.size());
}
// Argument 0: mixed data; 1: archive-like data; 3: text.
BENCHMARK(Yaz0Encode)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// The previous encoder, which gives the same bytes with a slower match finder.
void Yaz0EncodeReference(benchmark::State& state) {
  // Set up exactly like Yaz0Encode, with the same inputs, buffer size and work type, so the two
  // rows differ only in the encoder called.
  const std::string& data = input(int(state.range(0)));
  auto work = std::make_unique<Yaz0Work>();
  std::vector<uint8_t> out(yaz0WorstCase(data.size()));
  for (auto _ : state) {
    const uint32_t len = yaz0_reference::referenceYaz0Encode(out.data(), reinterpret_cast<const uint8_t*>(data.data()),
                                                             uint32_t(data.size()), *work);
    benchmark::DoNotOptimize(len);
    state.PauseTiming();
    const bool same = roundTrips(state, out, len, data);
    state.ResumeTiming();
    if (!same) break;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(Yaz0EncodeReference)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void Yaz0Decode(benchmark::State& state) {
  const std::string& data = mixedData();
  auto work = std::make_unique<Yaz0Work>();
  std::vector<uint8_t> enc(yaz0WorstCase(data.size()));
  // The argument is evaluated before resize runs: the encoder fills the worst-case buffer first,
  // and the vector is then cut to the length it returned.
  enc.resize(yaz0EncodeBuffer(enc.data(), reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()), *work));
  // Kept across iterations, so a decoder that reuses the capacity pays for the memory only once.
  std::vector<uint8_t> out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(yaz0DecodeBuffer(enc.data(), enc.size(), out));
  }
  // Checked once after the loop, on the output of the last iteration, which keeps the comparison
  // out of the timing.
  if (out.size() != data.size() || std::memcmp(out.data(), data.data(), data.size()) != 0)
    state.SkipWithError("the decoder's output differs from the encoded input");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(Yaz0Decode)->Unit(benchmark::kMillisecond);

void ZlibCompressLevel6(benchmark::State& state) {
  const std::string& data = input(int(state.range(0)));
  // compressBound gives the largest size the packed data can take, so the output always fits.
  std::vector<Bytef> out(compressBound(uLong(data.size())));
  uLongf len = 0;
  for (auto _ : state) {
    // compress2 reads the capacity from len and overwrites it with the packed length, so the
    // capacity is set again before each call.
    len = uLongf(out.size());
    compress2(out.data(), &len, reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()), 6);
    benchmark::DoNotOptimize(len);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.counters["ratio"] = double(len) / double(data.size());
}
BENCHMARK(ZlibCompressLevel6)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void PairedYaz0VsZlib6(benchmark::State& state) {
  const int which = int(state.range(0));
  const std::string& data = input(which);
  auto work = std::make_unique<Yaz0Work>();
  std::vector<uint8_t> out(yaz0WorstCase(data.size()));
  std::vector<Bytef> zout(compressBound(uLong(data.size())));
  ks::bench::Pairs pairs;
  uint32_t len = 0;
  uLongf zlen = 0;
  for (auto _ : state)
    for (int i = 0; i < 7; ++i) {
      double t0 = ks::bench::thread_cpu_seconds();
      len = yaz0EncodeBuffer(out.data(), reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()), *work);
      benchmark::DoNotOptimize(len);
      const double yaz0 = ks::bench::thread_cpu_seconds() - t0;
      // Leaves the whole benchmark before the pair is added, so a wrong encoding never reaches the
      // printed figures. The check lies between the two timed spans and counts in neither.
      if (!roundTrips(state, out, len, data)) return;
      t0 = ks::bench::thread_cpu_seconds();
      zlen = uLongf(zout.size());
      compress2(zout.data(), &zlen, reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()), 6);
      benchmark::DoNotOptimize(zlen);
      pairs.add(yaz0, ks::bench::thread_cpu_seconds() - t0);
    }
  const ks::bench::Spread speed = pairs.speed();
  state.counters["vs_zlib6_median"] = speed.median;
  state.counters["vs_zlib6_min"] = speed.min;
  state.counters["vs_zlib6_max"] = speed.max;
  state.counters["yaz0_ratio"] = double(len) / double(data.size());
  state.counters["zlib6_ratio"] = double(zlen) / double(data.size());
  // Indexed by the benchmark argument, in the order of input(). Only 0 to 3 have a name, although
  // input() accepts other values, so a new argument needs an entry here.
  static const char* const kNames[] = {"1 MiB mixed", "4 MiB archive", "8 MiB archive", "8 MiB text archive"};
  char what[64];
  std::snprintf(what, sizeof what, "Yaz0 encode vs zlib level 6, %s", kNames[which]);
  std::printf("%s\n", ks::bench::describe(what, "Yaz0 speed / zlib-6 speed", speed, pairs, "ms per input", 1e3).c_str());
}
// One iteration is enough, as the seven pairs inside it are the repetition. More would also print
// the summary over a larger set of pairs.
BENCHMARK(PairedYaz0VsZlib6)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond);

void ZlibUncompress(benchmark::State& state) {
  const std::string& data = mixedData();
  std::vector<Bytef> packed(compressBound(uLong(data.size())));
  uLongf packedLen = uLongf(packed.size());
  // Packed once before the loop, from the same mixed data as Yaz0Decode, so the two decoders can
  // be compared.
  compress2(packed.data(), &packedLen, reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()), 6);
  std::vector<Bytef> out(data.size());
  for (auto _ : state) {
    // Holds the capacity going in and the unpacked length coming out, so it starts anew in each
    // iteration.
    uLongf len = uLongf(out.size());
    benchmark::DoNotOptimize(uncompress(out.data(), &len, packed.data(), packedLen));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(ZlibUncompress)->Unit(benchmark::kMillisecond);
}  // namespace
