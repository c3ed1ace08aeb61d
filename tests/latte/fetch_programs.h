// Fetch programs written word by word, laid out as GX2 builds them: one fetch clause, the
// return, then the clause's instructions.
#pragma once
#include <vector>

#include "base/types.h"

namespace ks::test {
// One 32_32_32_32_FLOAT attribute, semantic 0 from buffer 0 at `offset`, bytes swapped within
// 32-bit units, in a program of 38 words (30 zero words after the instruction). The offset lies
// in word 6, 32 words before the end, where a change of it can leave the program's hash as it
// was.
inline std::vector<u32> float4_fetch_program(u32 offset) {
  std::vector<u32> words = {2, 0x01800000, 0, 0x8A000000};
  const u32 select = 0 | 1u << 3 | 2u << 6 | 3u << 9;  // x, y, z, w
  words.insert(words.end(), {0x1 | 160u << 8, 0 | select << 9 | 35u << 22 | 2u << 28, offset | 2u << 16, 0});
  words.resize(38, 0);
  return words;
}
}  // namespace ks::test
