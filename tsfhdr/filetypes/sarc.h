// SARC archives: most game data files are packed in them (often Yaz0-compressed one level
// further out). Members are kept by name in a map ordered by name hash, which is the order
// the writer lays out the node table in; the high byte of a node's name offset counts the
// members of equal hash. Also holds readCString, used by the other readers.
#pragma once
#include <cstdint>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "filetypes/filetype.h"

enum struct [[nodiscard]] SARCError {
  NONE = 0,
  COULD_NOT_OPEN = 1,
  NOT_SARC = 2,
  UNKNOWN_VERSION = 3,
  REACHED_EOF = 4,
  BAD_NODE_ATTR = 5,
  STRING_NOT_FOUND = 6,
  FILENAME_HASH_MISMATCH = 7,
  UNEXPECTED_VALUE = 8,
};
const char* sarcErrorName(SARCError err);

// h = h * key + byte (signed byte), stopping at the first NUL.
uint32_t sarcNameHash(const std::string& name, uint32_t key);

// Reads a NUL-terminated string at an absolute offset; empty when any read fails.
std::string readCString(std::istream& in, int64_t offset, bool stripNull);

struct SARCHeader {
  char magic[4]{};
  uint16_t headerSize = 0;
  uint16_t byteOrderMark = 0;
  uint32_t fileSize = 0;
  uint32_t dataOffset = 0;
  uint16_t version = 0;
  uint16_t reserved = 0;
};
struct SFATHeader {
  char magic[4]{};
  uint16_t headerSize = 0;
  uint16_t nodeCount = 0;
  uint32_t hashKey = 0;
};
struct SFATNode {
  uint32_t nameHash = 0;
  uint32_t attributes = 0;
  uint32_t dataStart = 0;
  uint32_t dataEnd = 0;
};
struct SFNTHeader {
  char magic[4]{};
  uint16_t headerSize = 0;
  uint16_t reserved = 0;
};

namespace FileTypes {
// Hash order, and names of equal hash (the format allows them) by their bytes, so that two
// colliding members are two keys and a lookup never answers with the other one's bytes.
struct SARCNameOrder {
  bool operator()(const std::string& a, const std::string& b) const {
    const uint32_t ha = sarcNameHash(a, 101), hb = sarcNameHash(b, 101);
    return ha != hb ? ha < hb : a < b;
  }
};
// The node count field holds 14 bits.
inline constexpr size_t kMaxSarcMembers = 0x3FFF;

class SARCFile final : public FileType {
 public:
  SARCFile();
  std::map<std::string, std::string, SARCNameOrder> files;
  SARCHeader header;
  SFATHeader fatHeader;
  std::vector<SFATNode> nodes;
  SFNTHeader fntHeader;
  std::vector<std::string> names;

  SARCError load(std::istream& in);
  SARCError write(std::ostream& out);
  void initEmpty() override;
  std::string* getFile(const std::string& name);
};
}  // namespace FileTypes
