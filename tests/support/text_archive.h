// Text-heavy archive bytes: lines of words drawn from a small invented vocabulary, with
// 32-byte records of one word repeated, as message and script archives hold. Hash chains
// on such bytes are long, which is what makes a Yaz0 encoder's match search slow.
#pragma once
#include <cstdint>
#include <random>
#include <string>

namespace text_archive {
inline std::string textArchive(size_t bytes, uint32_t seed) {
  static const char* const kWords[] = {"olm", "varin", "teska", "du"};
  constexpr size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);
  std::mt19937 rng(seed);
  std::string s;
  s.reserve(bytes + 64);
  while (s.size() < bytes) {
    if (rng() % 10 < 6) {
      // A record: one word repeated, cut to 32 bytes.
      const std::string word = kWords[rng() % kWordCount];
      std::string record;
      while (record.size() < 32) record += word + ' ';
      record.resize(32);
      s += record;
      continue;
    }
    const int words = 4 + int(rng() % 9);
    for (int i = 0; i < words; ++i) {
      if (i) s += ' ';
      s += kWords[rng() % kWordCount];
    }
    s += '\n';
  }
  s.resize(bytes);
  return s;
}
}  // namespace text_archive
