// A test-side main module with the game's section layout: code section 2 and data sections 3
// and 4 cover every fixed address the edits store to, relocation sections 7 to 9 every fixed
// relocation offset, section 32 holds the code-size words and section 33 the checksums that
// the packed form needs. Every byte is a sentinel, so a
// diff against a fresh image shows exactly what the edits changed.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "filetypes/elf.h"

namespace tweaks_test {
inline constexpr char kSentinel = '\xA5';
inline constexpr uint32_t kGameCode = 0x02000000, kGameCodeSize = 0x560000;
inline constexpr uint32_t kGameData = 0x10000000, kGameDataSize = 0x1CA000;
inline constexpr uint32_t kGameData2 = 0x101CA000, kGameData2Size = 0x30000;
inline constexpr uint32_t kRela7Size = 12 * 153600, kRela8Size = 12 * 20, kRela9Size = 12 * 10400;

FileTypes::ELF gameModule();
// The image as a loadable ELF file (the sections compressed when packed as an RPX).
std::string gameModuleFile(const FileTypes::ELF& elf);

// A run of changed bytes: where, and the bytes it now holds. A section that grew shows its
// new tail as one range.
struct ByteRange {
  uint16_t section = 0;
  uint32_t offset = 0;
  std::string bytes;
  bool operator==(const ByteRange&) const = default;
};
std::vector<ByteRange> changedRanges(const FileTypes::ELF& before, const FileTypes::ELF& after);
void PrintTo(const ByteRange& range, std::ostream* out);

// Builders for expected ranges: a guest address (sections 2 to 4) or a section offset.
ByteRange at(uint32_t address, const std::string& bytes);
ByteRange in(uint16_t section, uint32_t offset, const std::string& bytes);
std::string be32(uint32_t v);
std::string be16(uint16_t v);
}  // namespace tweaks_test
