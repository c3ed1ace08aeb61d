// One FTEX texture record of a BFRES model container: the GX2 surface description, the
// texture's name and path, and its tiled image data (level 0) and mip data (levels 1 up).
// The container reads every record and writes each back in place.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <ostream>
#include <set>
#include <string>
#include <unordered_map>

class DDSImage;

enum struct [[nodiscard]] FTEXError {
  NONE = 0,
  REACHED_EOF,
  COULD_NOT_OPEN,
  NOT_FTEX,
  UNSUPPORTED_FORMAT,
  UNEXPECTED_VALUE,
  BAD_DDS,
  REPLACEMENT_IMAGE_TOO_LARGE,
  TOO_MANY_MIPS,
  UNSUPPORTED_DEPTH,
};
const char* ftexErrorName(FTEXError err);

// GX2 surface formats a replacement accepts, with their GX2 names.
extern const std::unordered_map<uint32_t, std::string> gx2FormatNames;
// The block-compressed formats among them (the tiling core's one table).
extern const std::set<uint32_t>& compressedFormats;

struct FTEXOffset {
  int32_t target = 0;  // absolute position: field position + relative value
  int32_t relative = 0;
  uint32_t fieldPosition = 0;
};

class FTEX {
 public:
  FTEXError read(std::istream& in);
  // Rewrites header bytes 0x00-0x8B and the image and mip data in place; data longer than
  // what was read has no room there and is refused.
  FTEXError write(std::ostream& out);
  FTEXError replaceFromDDS(const std::filesystem::path& ddsPath, const uint32_t& tileMode, const uint32_t& swizzle,
                           const bool& srgb, const bool& useMips);
  // The same from an image already loaded.
  FTEXError replaceFromDDS(const DDSImage& dds, const uint32_t& tileMode, const uint32_t& swizzle, const bool& useMips);

  uint32_t filePosition = 0;
  char magic[4]{};
  uint32_t dimension = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;
  uint32_t mipLevelCount = 0;
  uint32_t format = 0;
  uint32_t aaMode = 0;
  uint32_t use = 0;
  uint32_t imageDataSize = 0;
  uint32_t imagePointer = 0;
  uint32_t mipDataSize = 0;
  uint32_t mipPointer = 0;
  uint32_t tileMode = 0;
  uint32_t swizzle = 0;
  uint32_t alignment = 0;
  uint32_t pitch = 0;
  std::array<uint32_t, 13> mipOffsets{};
  uint32_t handle = 0;
  uint32_t viewFirstMip = 0;
  uint32_t viewMipCount = 0;
  uint32_t viewFirstSlice = 0;
  uint32_t viewSliceCount = 0;
  std::array<uint8_t, 4> componentSelectors{};
  std::array<uint32_t, 5> textureRegisters{};
  uint32_t arrayLength = 0;
  FTEXOffset nameOffset;
  FTEXOffset pathOffset;
  FTEXOffset dataOffset;
  FTEXOffset mipOffset;
  FTEXOffset userDataOffset;
  std::string name;  // NUL included
  std::string path;
  std::string imageData;
  std::string mipData;
};
