/*
 * Checks the Yaz0 encoder and decoder against byte sequences worked out by hand, generated data,
 * damaged files and a reference encoder. The stream helpers check the error code and return the
 * output, while header and bytes assemble files directly. After a 16-byte header the body consists
 * of groups: a code byte read from its top bit down, where 1 announces a literal byte and 0 a
 * back-reference of two or three bytes. Random inputs use fixed seeds, so a failing case repeats.
 */
#include "filetypes/yaz0.h"
#include "support/text_archive.h"
#include "support/yaz0_reference.h"
#include "utility/error_log.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {
std::string encode(const std::string& data) {
  std::stringstream in(data);
  std::stringstream out;
  EXPECT_EQ(yaz0Encode(in, out), YAZ0Error::NONE);
  return out.str();
}

std::string decode(const std::string& file, YAZ0Error expected = YAZ0Error::NONE) {
  std::stringstream in(file);
  std::stringstream out;
  EXPECT_EQ(yaz0Decode(in, out), expected);
  return out.str();
}

std::string header(uint32_t size) {
  std::string h = "Yaz0";
  h += char(size >> 24);
  h += char(size >> 16);
  h += char(size >> 8);
  h += char(size);
  h += std::string(8, '\0');
  return h;
}

// Takes int because a value such as 0xE0 in a braced list of signed char would be a narrowing
// error. The counted string also keeps zero bytes.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += char(b);
  return s;
}

TEST(Yaz0, EncoderVectors) {
  struct Case {
    std::string input;
    std::string body;
  };
  std::string seq;
  for (int i = 0; i < 8; ++i) seq += char(i);
  // In the second vector 0xE0 is 1110 0000: three literals, then the back-reference 0x40 0x02 with
  // length 4 + 2 = 6 and distance 2 + 1 = 3. In the third, eight literals fill the group and a
  // closing 0x00 code byte still follows.
  const Case cases[] = {
      {"", bytes({0x00})},
      {"abcabcabc", bytes({0xE0, 'a', 'b', 'c', 0x40, 0x02})},
      {seq, bytes({0xFF}) + seq + bytes({0x00})},
      {"abcdefghabcdefghabcdefgh", bytes({0xFF}) + "abcdefgh" + bytes({0x00, 0xE0, 0x07})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(encode(c.input), header(uint32_t(c.input.size())) + c.body);
  }
}

TEST(Yaz0, LazyStepPrefersLongerMatchOnePositionLater) {
  const std::string out = encode("abcXbcdeYabcdeZ");
  // First group: eight literals "abcXbcde"; second group as the lazy rule decides.
  ASSERT_EQ(out.size(), 16u + 9 + 6);
  EXPECT_EQ(out.substr(16, 9), bytes({0xFF}) + "abcXbcde");
  // 0xD0 is 1101 0000: literals 'Y' and 'a', a match, literal 'Z'. At that 'a' only "abc" matches,
  // but one byte later "bcde" matches 4 bytes at distance 6, stored as 0x20 0x05, so the shorter
  // match is passed over.
  EXPECT_EQ(out.substr(25), bytes({0xD0, 0x59, 0x61, 0x20, 0x05, 0x5A}));
}

TEST(Yaz0, MatchFormsAtLengthBoundaries) {
  struct Case {
    size_t runLength;  // one literal 'z' then a run giving a match of runLength - 1
    // Lengths up to 17 are stored as length - 2 in the high nibble of first; from 18 on that
    // nibble is 0 and a third byte holds length - 18. So n = 18 gives 0xF0, n = 19 gives a third
    // byte of 0x00 and n = 274 gives 0xFF. A third of -1 marks the two-byte form.
    int first, third;
  };
  // A run of n equal bytes encodes as one literal and a match of n - 1 at distance 1.
  for (auto [n, first, third] : {Case{18, 0xF0, -1}, Case{19, 0x00, 0x00}, Case{274, 0x00, 0xFF}}) {
    const std::string out = encode(std::string(n, 'z'));
    ASSERT_GE(out.size(), 20u);
    EXPECT_EQ(uint8_t(out[16]), 0x80);
    EXPECT_EQ(uint8_t(out[18]), first);
    EXPECT_EQ(uint8_t(out[19]), 0x00);
    if (third >= 0) {
      EXPECT_EQ(uint8_t(out[20]), third);
    }
    EXPECT_EQ(decode(out), std::string(n, 'z'));
  }
}

std::string mixedData(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s;
  s.reserve(n);
  while (s.size() < n) {
    switch (rng() % 4) {
      case 0: s.append(rng() % 300, char(0)); break;
      case 1:
        for (int i = rng() % 200; i > 0; --i) s += char(rng());
        break;
      case 2:
        if (s.size() > 10) {
          // Distances go up to 5000, beyond the 4096 that the 12-bit distance field can express,
          // so some repeats are out of the encoder's reach.
          const size_t back = 1 + rng() % std::min<size_t>(s.size(), 5000);
          const size_t len = rng() % 400;
          // Reads from the growing string, so len may exceed back: with back = 1 the last byte is
          // repeated len times.
          for (size_t i = 0; i < len; ++i) s += s[s.size() - back];
        }
        break;
      default:
        for (int i = rng() % 50; i > 0; --i) {
          float f = float(i) * 0.25f;
          s.append(reinterpret_cast<const char*>(&f), 4);
        }
    }
  }
  s.resize(n);
  return s;
}

TEST(Yaz0, RoundTripsAroundWindowSizes) {
  for (size_t n : {1u, 2u, 3u, 17u, 273u, 274u, 275u, 4095u, 4096u, 4097u, 7917u, 7918u, 8191u,
                   8192u, 8193u, 12288u, 20000u, 70000u}) {
    for (uint32_t seed : {1u, 2u}) {
      SCOPED_TRACE(n);
      const std::string data = mixedData(n, seed + uint32_t(n));
      const std::string enc = encode(data);
      // The bound must include the header: a single byte already encodes to 16 + 1 + 1 = 18 bytes.
      EXPECT_LE(enc.size(), yaz0WorstCase(n));
      EXPECT_EQ(decode(enc), data);
    }
  }
  const std::string zeros(100000, '\0');
  EXPECT_EQ(decode(encode(zeros)), zeros);
}

TEST(Yaz0, EncodingIsDeterministic) {
  const std::string data = mixedData(30000, 7);
  EXPECT_EQ(encode(data), encode(data));
}

TEST(Yaz0, DecodeZeroSizeWritesNothing) {
  EXPECT_EQ(decode(header(0)), "");
}

TEST(Yaz0, DamagedFiles) {
  struct Case {
    const char* name;
    std::string file;
    YAZ0Error err;
  };
  // In "data ends early" 0xFF promises eight literals but two follow. In "reference before start"
  // the top bit of 0x7F is 0, so the first item is the match 'a' 0x10 at distance 0x110 + 1 = 273,
  // with nothing decoded yet.
  const Case cases[] = {
      {"wrong magic", "Yaz1" + std::string(20, '\0'), YAZ0Error::NOT_YAZ0},
      {"short header", "Yaz0" + std::string(6, '\0'), YAZ0Error::REACHED_EOF},
      {"empty", "", YAZ0Error::REACHED_EOF},
      {"data ends early", header(10) + bytes({0xFF, 'a', 'b'}), YAZ0Error::REACHED_EOF},
      {"reference before start", header(10) + bytes({0x7F, 'a', 0x10, 0x05}), YAZ0Error::REACHED_EOF},
      {"huge stated size", header(0xFFFFFFF0u) + bytes({0x00, 0x00, 0x00, 0xFF}), YAZ0Error::REACHED_EOF},
      {"long form cut", header(40) + bytes({0x7F, 'a', 0x00, 0x00}), YAZ0Error::REACHED_EOF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The output must be empty even when good literals precede the failure, so the decoder may not
    // write to the stream until the body has decoded fully.
    EXPECT_EQ(decode(c.file, c.err), "");
  }
}

TEST(Yaz0, HeaderFailureLogsTwoLines) {
  ErrorLog::getInstance().clearLastErrors();
  decode("Yaz1" + std::string(20, '\0'), YAZ0Error::NOT_YAZ0);
  const std::string lines = ErrorLog::getInstance().getLastErrors();
  EXPECT_NE(lines.find("Encountered YAZ0Error::NOT_YAZ0 on line "), std::string::npos);
  EXPECT_NE(lines.find("Encountered error on line "), std::string::npos);
  EXPECT_NE(lines.find("filetypes/yaz0.cpp"), std::string::npos);
}

TEST(Yaz0, BackReferenceIsCutAtStatedSize) {
  // A match of 6 but the file states 5 bytes: the copy stops at the stated size.
  EXPECT_EQ(decode(header(5) + bytes({0xE0, 'a', 'b', 'c', 0x40, 0x02})), "abcab");
}
// Records, small numbers and zero padding like an archive's: long chains of equal hashes.
std::string archiveLike(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    switch (rng() % 4) {
      case 0: {
        const std::string name = "Entry_" + std::to_string(rng() % 50) + ".dat";
        s += name;
        s.append(32 - name.size() % 32, '\0');
        for (int i = 0; i < 8; ++i) s += char(rng() % 4);
        break;
      }
      case 1:
        for (int i = 0; i < 64; ++i) s += char(rng() % 3);
        break;
      case 2: s.append(rng() % 2048, '\0'); break;
      default:
        for (int i = 0; i < 64; ++i) s += char(rng());
    }
  }
  s.resize(n);
  return s;
}

TEST(Yaz0, EncoderMatchesTheReferenceEncoder) {
  std::mt19937 rng(11);
  std::string noise(50000, '\0');
  for (char& c : noise) c = char(rng());
  std::string twoSymbols(60000, 'a');
  for (char& c : twoSymbols) c = rng() % 5 ? 'a' : 'b';
  std::string period(40000, '\0');
  // At distance 3 the letters "abc" and "abd" agree for at most two bytes, too short for a match,
  // while at distance 6 the data repeats without end.
  for (size_t i = 0; i < period.size(); ++i) period[i] = char("abcabd"[i % 6]);
  struct Case {
    const char* name;
    std::string data;
  };
  std::vector<Case> cases = {{"noise", noise},
                             {"two symbols", twoSymbols},
                             {"short period", period},
                             {"zeros", std::string(30000, '\0')},
                             {"archive-like", archiveLike(1 << 20, 5)}};
  for (uint32_t seed : {1u, 2u, 3u, 4u})
    cases.push_back({"text", text_archive::textArchive(size_t(256 + seed * 97) << 10, seed)});
  // Phrases behind one stray byte: a match one byte on is often longer than the match here,
  // so the encoder's one-step look-ahead decides many steps.
  std::string shifted;
  while (shifted.size() < 300000) {
    shifted += char(rng() % 7);
    shifted.append("the quick phrase that repeats itself here", 8 + rng() % 30);
  }
  cases.push_back({"shifted phrases", shifted});
  for (size_t n : {1u, 2u, 3u, 4u, 273u, 274u, 4096u, 4097u, 7917u, 7918u, 8191u, 8192u, 8193u, 12288u, 70000u}) {
    cases.push_back({"mixed", mixedData(n, uint32_t(n))});
    cases.push_back({"archive-like", archiveLike(n, uint32_t(n) + 1)});
    cases.push_back({"text", text_archive::textArchive(n, uint32_t(n) + 2)});
  }
  // Both encoders and all cases share this one work area, so the output must not depend on what an
  // earlier run left in it.
  auto work = std::make_unique<Yaz0Work>();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.data.size()) + " bytes");
    const auto* in = reinterpret_cast<const uint8_t*>(c.data.data());
    const auto count = uint32_t(c.data.size());
    std::vector<uint8_t> fast(yaz0WorstCase(count)), reference(yaz0WorstCase(count));
    // The encoders write through a raw pointer, hence the worst-case buffers; trimming to the
    // returned count makes the comparison cover length as well as content.
    fast.resize(yaz0EncodeBuffer(fast.data(), in, count, *work));
    reference.resize(yaz0_reference::referenceYaz0Encode(reference.data(), in, count, *work));
    EXPECT_EQ(fast, reference);
  }
}
}  // namespace
