// BDT table files: a table of byte blocks, each given by its offset and size. Read only.
#pragma once
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "filetypes/filetype.h"

enum struct [[nodiscard]] BDTError {
  NONE = 0,
  COULD_NOT_OPEN,
  REACHED_EOF,
  UNEXPECTED_VALUE,
};
const char* bdtErrorName(BDTError err);

struct BDTEntry {
  uint32_t offset = 0;
  uint32_t size = 0;
};

namespace FileTypes {
class BDTFile final : public FileType {
 public:
  BDTError load(std::istream& in);
  void initEmpty() override {}

  uint32_t entryCount = 0;
  std::vector<BDTEntry> entries;
  std::vector<std::string> blocks;
};
}  // namespace FileTypes
