// BFRES resource containers: the stage and room files embedded in them and the FTEX textures
// of model files. Everything else (models, skeletons, the string table, the dictionaries)
// is one opaque body written back byte for byte.
#pragma once
#include <array>
#include <cstdint>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "filetypes/filetype.h"
#include "filetypes/subfiles/bftex.h"

enum struct [[nodiscard]] FRESError {
  NONE = 0,
  COULD_NOT_OPEN,
  NOT_FRES,
  REACHED_EOF,
  STRING_LEN_MISMATCH,
  GROUP_IS_EMPTY,
  SUBFILE_ERROR,
  // A write-back names no embedded file, or would move a part of the file the container knows.
  BAD_REPLACEMENT,
};
const char* fresErrorName(FRESError err);

struct FRESEmbeddedFile {
  std::string name;
  uint32_t headerPosition = 0;
  int32_t relativeOffset = 0;
  uint32_t size = 0;
  uint64_t dataPosition() const { return int64_t(headerPosition) + relativeOffset; }
};

namespace FileTypes {
class resFile final : public FileType {
 public:
  FRESError load(std::istream& in);
  FRESError write(std::ostream& out);
  // Gives the first embedded file of that name the stream's whole content.
  FRESError replaceEmbeddedFile(const std::string& name, std::stringstream& data);
  FRESError replaceFileData(uint32_t index, std::stringstream& data);
  // The entry the embedded-file dictionary's bit search ends on (-1: the root).
  int32_t searchDictionary(const std::string& name) const;
  // The bytes of the first embedded file of that name; false when there is none.
  bool embeddedFileData(const std::string& name, std::string& out) const;
  void initEmpty() override {}

  char magic[4]{};
  char version[4]{};
  uint16_t byteOrderMark = 0;
  uint16_t headerLength = 0;
  uint32_t fileSize = 0;
  uint32_t alignment = 0;
  int32_t fileNameOffset = 0;
  uint32_t stringTableLength = 0;
  int32_t stringTableOffset = 0;
  std::array<int32_t, 12> groupOffsets{};
  std::array<uint16_t, 12> groupCounts{};
  uint32_t userPointer = 0;

  std::vector<FRESEmbeddedFile> embeddedFiles;
  std::vector<FTEX> textures;
  std::string body;  // file offset 0x6C up to the file size

 private:
  // Byte ranges of the parts found at load that a resize must not move.
  std::vector<std::pair<uint64_t, uint64_t>> fixedParts;
};
}  // namespace FileTypes
