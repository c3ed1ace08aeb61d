// DDS replacement images from the randomizer's data folder: the header checks, the GX2
// surface format the pixels correspond to, each channel's place in the file, and the pixel
// data of the top level and the further mip levels. Only 24-bit RGB is converted (widened
// to 32-bit RGBA).
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>

enum struct [[nodiscard]] DDSError {
  NONE = 0,
  REACHED_EOF,
  COULD_NOT_OPEN,
  NOT_DDS,
  UNSUPPORTED_FORMAT,
  UNEXPECTED_VALUE,
  INVALID_TEXTURE,
};
const char* ddsErrorName(DDSError err);

class DDSImage {
 public:
  DDSError loadFromFile(const std::filesystem::path& path, bool srgb);
  DDSError load(std::istream& in, bool srgb);

  char magic[4]{};
  uint32_t headerSize = 0;
  uint32_t flags = 0;
  uint32_t height = 0;
  uint32_t width = 0;
  uint32_t pitchOrLinearSize = 0;
  uint32_t depth = 0;
  // The file's mip-map count until a load succeeds; then the number of levels after the first.
  uint32_t mipCount = 0;
  uint32_t reserved1[11]{};
  uint32_t pixelFormatSize = 0;
  uint32_t pixelFormatFlags = 0;
  char fourCC[4]{};
  uint32_t rgbBitCount = 0;
  uint32_t redMask = 0;
  uint32_t greenMask = 0;
  uint32_t blueMask = 0;
  uint32_t alphaMask = 0;
  uint32_t caps = 0;
  uint32_t caps2 = 0;
  uint32_t caps3 = 0;
  uint32_t caps4 = 0;
  uint32_t reserved2 = 0;

  std::string data;  // top level, then each further level
  uint32_t format = 0;  // GX2 surface format, 0 while none is known
  uint32_t imageSize = 0;  // bytes of the top level inside data
  std::array<uint8_t, 4> componentSelectors{0, 1, 2, 3};

  bool fourCCIs(const char* text) const;
};
