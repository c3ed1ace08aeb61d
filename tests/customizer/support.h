// Player-model fixtures shared by the recolouring test and benchmark: BC textures encoded with
// libsquish and mask files marking every endpoint of every other block.
#pragma once
#include <squish.h>

#include <cstdint>
#include <string>
#include <vector>

namespace model_test {
// A smooth opaque picture, so blocks are four-colour blocks with distinct endpoints.
inline std::vector<uint8_t> picture(int w, int h, int seed) {
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
      p[0] = uint8_t((x * 7 + seed * 31) & 0xFF);
      p[1] = uint8_t((y * 5 + seed * 17) & 0xFF);
      p[2] = uint8_t(((x + y) * 3 + seed) & 0xFF);
      p[3] = 255;
    }
  return rgba;
}
// The level chain of one texture, encoded block by block (row order), levels after each other.
inline std::string encodeChain(int w, int h, int levels, int flags, int seed) {
  std::string out;
  for (int l = 0; l < levels; ++l) {
    const int lw = std::max(1, w >> l), lh = std::max(1, h >> l);
    const std::vector<uint8_t> rgba = picture(lw, lh, seed + l);
    std::string blocks(size_t(squish::GetStorageRequirements(lw, lh, flags)), '\0');
    squish::CompressImage(rgba.data(), lw, lh, blocks.data(), flags | squish::kColourRangeFit);
    out += blocks;
  }
  return out;
}
// 8192 header bytes, then block data marking both endpoints of every other block.
inline std::string maskFor(size_t dataSize, size_t blockBytes, size_t colorAt, bool everyBlock = false) {
  std::string m(8192, 'H');
  std::string data(dataSize, '\0');
  for (size_t b = 0; b + blockBytes <= dataSize; b += blockBytes) {
    if (!everyBlock && (b / blockBytes) % 2) continue;
    for (size_t e : {size_t(0), size_t(2)}) {
      data[b + colorAt + e] = 0x00;
      data[b + colorAt + e + 1] = char(0xF8);
    }
  }
  return m + data;
}
}  // namespace model_test
