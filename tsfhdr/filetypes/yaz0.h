// Yaz0: the LZ compression around the game's .szs archives. The encoder is one fixed
// strategy (3-byte hash chains, 4096-byte window, one lazy step), so its output bytes are
// fully determined by the input.
#pragma once
#include <cstdint>
#include <istream>
#include <ostream>
#include <sstream>
#include <vector>

enum struct [[nodiscard]] YAZ0Error {
  NONE = 0,
  NOT_YAZ0 = 2,
  REACHED_EOF = 4,
};
const char* yaz0ErrorName(YAZ0Error err);

struct Yaz0Header {
  char magic[4]{};
  uint32_t uncompressedSize = 0;
  char reserved[8]{};
};

// The encoder's work area: the sliding window and the hash chains.
struct Yaz0Work {
  static constexpr int windowSize = 8192;
  // Slack behind the window so that end-of-data comparisons never leave the buffer.
  uint8_t window[windowSize + 288];
  int32_t heads[32768];
  int32_t prev[4096];
};

YAZ0Error readYaz0Header(std::istream& in, Yaz0Header& header);
// `in` holds exactly one Yaz0 file; its whole buffer is decoded whatever the get position.
YAZ0Error yaz0Decode(std::stringstream& in, std::ostream& out);
// Compresses the whole content of `in` and writes the file at the put position of `out`.
YAZ0Error yaz0Encode(std::stringstream& in, std::ostream& out);

// `out` must hold yaz0WorstCase(count) bytes; returns the length of the file written.
uint32_t yaz0EncodeBuffer(uint8_t* out, const uint8_t* in, uint32_t count, Yaz0Work& work);
constexpr uint64_t yaz0WorstCase(uint64_t count) { return 16 + 9 * ((count + 7) / 8) + 1; }

// Decodes a whole Yaz0 file held in memory; exposed for the tests and the benchmark.
YAZ0Error yaz0DecodeBuffer(const uint8_t* in, size_t size, std::vector<uint8_t>& out);
