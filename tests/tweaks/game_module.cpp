/*
 * Builds a large module image filled with one sentinel byte, turns it into file bytes, and lists
 * where two images differ. A test keeps a fresh image, edits another, and compares the ranges
 * found between them with expected ones made from an address or a section offset and big-endian
 * bytes.
 */
#include "tweaks/game_module.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "filetypes/wiiurpx.h"

namespace tweaks_test {
FileTypes::ELF gameModule() {
  FileTypes::ELF elf;
  elf.isEmpty = false;
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x7F
  // escape.
  std::memcpy(elf.ehdr.e_ident, "\x7F" "ELF\x01\x02\x01", 7);
  elf.ehdr.e_type = 0xFE01;
  elf.ehdr.e_machine = 20;
  elf.ehdr.e_version = 1;
  elf.ehdr.e_shoff = 0x40;
  elf.ehdr.e_shentsize = 40;
  elf.ehdr.e_ehsize = 52;
  elf.sections.resize(34);
  for (uint16_t i = 0; i < elf.sections.size(); ++i) {
    elf.sections[i].index = i;
    elf.sections[i].shdr.sh_type = 0;  // unused sections stay empty null sections
    elf.sections[i].shdr.sh_addralign = 4;
  }
  auto section = [&](uint16_t index, uint32_t address, uint32_t size, uint32_t type) {
    ELFSection& s = elf.sections[index];
    s.shdr.sh_addr = address;
    s.shdr.sh_size = size;
    s.shdr.sh_type = type;
    s.shdr.sh_flags = SHF_RPL_ZLIB;
    s.data.assign(size, kSentinel);
  };
  section(2, kGameCode, kGameCodeSize, 1);
  section(3, kGameData, kGameDataSize, 1);
  section(4, kGameData2, kGameData2Size, 1);
  section(7, 0, kRela7Size, 4);
  section(8, 0, kRela8Size, 4);
  section(9, 0, kRela9Size, 4);
  section(32, 0, 64, 1);
  // The packed form keeps one checksum per section in a section of its own.
  ELFSection& crcs = elf.sections[33];
  crcs.shdr.sh_type = SHT_RPL_CRCS;
  // Four bytes for each of the 34 sections, this one included, makes 136.
  crcs.data.assign(4 * elf.sections.size(), '\0');
  crcs.shdr.sh_size = static_cast<uint32_t>(crcs.data.size());
  return elf;
}

std::string gameModuleFile(const FileTypes::ELF& elf) {
  // The write works on a copy, as the caller's image is const. A failed write gives an empty
  // string.
  FileTypes::ELF copy = elf;
  std::stringstream out;
  if (copy.write(out) != ELFError::NONE) return {};
  return out.str();
}

// A byte past the end of the old section counts as changed, and so does all of a section the old
// image lacks. Bytes that were cut off give no range. Equal bytes split runs: A5 A5 A5 turned into
// 01 A5 02 gives two ranges, at offsets 0 and 2.
std::vector<ByteRange> changedRanges(const FileTypes::ELF& before, const FileTypes::ELF& after) {
  std::vector<ByteRange> ranges;
  for (size_t i = 0; i < after.sections.size(); ++i) {
    const std::string& a = after.sections[i].data;
    const std::string empty;
    const std::string& b = i < before.sections.size() ? before.sections[i].data : empty;
    size_t at = 0;
    while (at < a.size()) {
      if (at < b.size() && a[at] == b[at]) {
        ++at;
        continue;
      }
      const size_t start = at;
      while (at < a.size() && (at >= b.size() || a[at] != b[at])) ++at;
      ranges.push_back({static_cast<uint16_t>(i), static_cast<uint32_t>(start), a.substr(start, at - start)});
    }
  }
  return ranges;
}

void PrintTo(const ByteRange& range, std::ostream* out) {
  *out << "{section " << range.section << ", offset 0x" << std::hex << range.offset << ":";
  for (const char c : range.bytes) {
    char hex[4];
    // Without the cast, a byte such as 0xA5 could print as a sign-extended FFFFFFA5.
    std::snprintf(hex, sizeof hex, " %02X", static_cast<uint8_t>(c));
    *out << hex;
  }
  *out << std::dec << "}";
}

// The bases are tried from the highest down: 0x101CA010 is section 4, offset 0x10, and must not be
// taken for section 3.
ByteRange at(uint32_t address, const std::string& bytes) {
  if (address >= kGameData2) return {4, address - kGameData2, bytes};
  if (address >= kGameData) return {3, address - kGameData, bytes};
  return {2, address - kGameCode, bytes};
}

ByteRange in(uint16_t section, uint32_t offset, const std::string& bytes) { return {section, offset, bytes}; }

std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string be16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
}  // namespace tweaks_test
