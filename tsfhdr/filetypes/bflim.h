// BFLIM layout images: the tiled image data followed by a 40-byte footer (file header and
// one "imag" block). A replacement from a DDS file tiles the pixels for the GPU and puts the
// channels in the layout image's own order.
#pragma once
#include <cstdint>
#include <filesystem>
#include <istream>
#include <ostream>
#include <string>

#include "filetypes/filetype.h"

enum struct [[nodiscard]] FLIMError {
  NONE = 0,
  REACHED_EOF,
  COULD_NOT_OPEN,
  NOT_BFLIM,
  UNKNOWN_VERSION,
  NOT_IMAG,
  UNSUPPORTED_FORMAT,
  UNEXPECTED_VALUE,
  BAD_DDS,
};
const char* flimErrorName(FLIMError err);

namespace FileTypes {
class FLIMFile final : public FileType {
 public:
  FLIMError load(std::istream& in);
  FLIMError write(std::ostream& out);
  FLIMError replaceWithDDS(const std::filesystem::path& ddsPath, uint32_t tileMode, uint8_t swizzle, bool srgb);
  void initEmpty() override {}

  char magic[4]{};
  uint16_t byteOrderMark = 0;
  uint16_t headerSize = 0;
  uint32_t version = 0;
  uint32_t fileSize = 0;
  uint16_t blockCount = 0;
  char padding[2]{};
  char blockMagic[4]{};
  uint32_t blockSize = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t alignment = 0;
  uint8_t format = 0;
  uint8_t swizzleTileMode = 0;
  uint32_t imageSize = 0;
  uint32_t swizzle = 0;  // surface swizzle word derived from swizzleTileMode
  uint32_t tileMode = 0;
  std::string imageData;
};
}  // namespace FileTypes
