// Trains the two dictionaries the cache records are compressed with, from synthetic register
// snapshots and synthetic shader programs, and writes each as one zstd frame:
//   make_cache_dictionaries <register.zst> <program.zst>
// The outputs are committed; rerunning gives the same bytes (fixed seed).
#include <zdict.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <cstdio>
#include <random>
#include <vector>


namespace {
constexpr size_t kDictionarySize = 112640;
constexpr uint32_t kRegisterCount = 1854;

// The zero-run coding the register blocks are compressed after (kept apart from the runtime
// so that the tool builds before the dictionaries it makes exist).
std::vector<uint8_t> encode_zero_runs(const uint32_t* values, uint32_t count) {
  std::vector<uint8_t> out;
  uint32_t zeros = 0;
  for (uint32_t i = 0; i < count;) {
    if (values[i] == 0) {
      if (++zeros == 127) out.push_back(0xFF), zeros = 0;
      ++i;
      continue;
    }
    if (zeros) out.push_back(uint8_t(zeros | 0x80)), zeros = 0;
    uint32_t limit = std::min(count, i + 127), end = i + 1;
    while (end < limit && values[end] != 0) ++end;
    out.push_back(uint8_t(end - i));
    for (; i < end; ++i)
      for (int b = 3; b >= 0; --b) out.push_back(uint8_t(values[i] >> (b * 8)));
  }
  if (zeros) out.push_back(uint8_t(zeros | 0x80));
  return out;
}

void append_sample(std::vector<uint8_t>& all, std::vector<size_t>& sizes, const std::vector<uint8_t>& s) {
  all.insert(all.end(), s.begin(), s.end());
  sizes.push_back(s.size());
}

// Register snapshots: mostly zero, a few recurring state words, some float constants.
void register_samples(std::mt19937& rng, std::vector<uint8_t>& all, std::vector<size_t>& sizes) {
  const uint32_t common[] = {0x3F800000, 0x3F000000, 0xBF800000, 0x00000001, 0x00000003, 0x0000000F,
                             0x00FF00FF, 0x00010001, 0x40000000, 0x00000100, 0x00000200, 0x000C0000};
  for (int n = 0; n < 3000; ++n) {
    uint32_t values[kRegisterCount] = {};
    for (uint32_t i = 0; i < kRegisterCount; ++i) {
      uint32_t r = rng() % 100;
      if (r < 70) continue;
      if (r < 90) values[i] = common[rng() % std::size(common)];
      else values[i] = uint32_t(std::uniform_real_distribution<float>(-4, 4)(rng) * 256) << 8;
    }
    append_sample(all, sizes, encode_zero_runs(values, kRegisterCount));
  }
}

// Programs: clause words from a small vocabulary with varying operand fields.
void program_samples(std::mt19937& rng, std::vector<uint8_t>& all, std::vector<size_t>& sizes) {
  std::vector<uint32_t> vocabulary(600);
  for (auto& w : vocabulary) w = rng();
  for (int n = 0; n < 2000; ++n) {
    std::vector<uint8_t> program;
    size_t words = 64 + rng() % 1500;
    for (size_t i = 0; i < words; ++i) {
      uint32_t w = vocabulary[rng() % vocabulary.size()];
      if (rng() % 4 == 0) w ^= (rng() & 0x7F) << 8;
      for (int b = 0; b < 4; ++b) program.push_back(uint8_t(w >> (b * 8)));
    }
    append_sample(all, sizes, program);
  }
}

bool train_and_write(const std::vector<uint8_t>& samples, const std::vector<size_t>& sizes, const char* path) {
  std::vector<uint8_t> dictionary(kDictionarySize);
  size_t got = ZDICT_trainFromBuffer(dictionary.data(), dictionary.size(), samples.data(), sizes.data(),
                                     unsigned(sizes.size()));
  if (ZDICT_isError(got)) {
    std::fprintf(stderr, "training failed: %s\n", ZDICT_getErrorName(got));
    return false;
  }
  // The runtime expects the full size; a shorter trained dictionary is padded with zeros.
  dictionary.resize(kDictionarySize);
  std::vector<uint8_t> frame(ZSTD_compressBound(dictionary.size()));
  size_t packed = ZSTD_compress(frame.data(), frame.size(), dictionary.data(), dictionary.size(), 19);
  if (ZSTD_isError(packed)) return false;
  FILE* out = std::fopen(path, "wb");
  if (!out) return false;
  bool ok = std::fwrite(frame.data(), 1, packed, out) == packed;
  return std::fclose(out) == 0 && ok;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_cache_dictionaries <register.zst> <program.zst>\n");
    return 2;
  }
  std::mt19937 rng(0x5EED);
  std::vector<uint8_t> all;
  std::vector<size_t> sizes;
  register_samples(rng, all, sizes);
  if (!train_and_write(all, sizes, argv[1])) return 1;
  all.clear();
  sizes.clear();
  program_samples(rng, all, sizes);
  return train_and_write(all, sizes, argv[2]) ? 0 : 1;
}
