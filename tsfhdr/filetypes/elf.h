// The plain big-endian ELF32 image of the game's main executable (an RPX with its sections
// inflated): header, section table and section bytes, which code patches edit in place.
// Also holds seekOrPad, the put-position helper most writers share.
#pragma once
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "filetypes/filetype.h"

enum struct [[nodiscard]] ELFError {
  NONE = 0,
  COULD_NOT_OPEN = 1,
  NOT_ELF = 2,
  REACHED_EOF = 3,
  HEADER_DATA_NOT_LOADED = 4,
  SECTION_DATA_NOT_LOADED = 5,
  NOBITS_SECTION_NOT_EMPTY = 6,
  USED_SECTION_IS_EMTPY = 7,
  INDEX_OUT_OF_RANGE = 8,
};
const char* elfErrorName(ELFError err);

struct Elf32_Ehdr {
  uint8_t e_ident[16]{};
  uint16_t e_type = 0;
  uint16_t e_machine = 0;
  uint32_t e_version = 0;
  uint32_t e_entry = 0;
  uint32_t e_phoff = 0;
  uint32_t e_shoff = 0;
  uint32_t e_flags = 0;
  uint16_t e_ehsize = 0;
  uint16_t e_phentsize = 0;
  uint16_t e_phnum = 0;
  uint16_t e_shentsize = 0;
  uint16_t e_shnum = 0;
  uint16_t e_shstrndx = 0;
};

struct Elf32_Shdr {
  uint32_t sh_name = 0;
  uint32_t sh_type = 0;
  uint32_t sh_flags = 0;
  uint32_t sh_addr = 0;
  uint32_t sh_offset = 0;
  uint32_t sh_size = 0;
  uint32_t sh_link = 0;
  uint32_t sh_info = 0;
  uint32_t sh_addralign = 0;
  uint32_t sh_entsize = 0;
};

struct ELFSection {
  uint16_t index = 0;
  Elf32_Shdr shdr;
  std::string data;
};

// Offset order (stable, unsigned sh_offset) and index order of section records.
void sortSectionsByOffset(std::vector<ELFSection>& sections);
void sortSectionsByIndex(std::vector<ELFSection>& sections);

// Ten big-endian words of a section header <-> host order.
void readShdrWords(const uint8_t* bytes, Elf32_Shdr& shdr);
void writeShdrWords(std::ostream& out, const Elf32_Shdr& shdr);
// The 52-byte header, fields big-endian, at the put position.
void writeEhdr(std::ostream& out, const Elf32_Ehdr& ehdr);

// Moves the put position to `offset` (from the start, or from the current position),
// lengthening the stream with zero bytes first when the target lies past its end.
void seekOrPad(std::ostream& out, int64_t offset, std::ios_base::seekdir dir = std::ios::beg);

namespace FileTypes {
class ELF final : public FileType {
 public:
  Elf32_Ehdr ehdr;
  std::vector<ELFSection> sections;
  bool isEmpty = true;

  ELFError load(std::istream& in);
  ELFError write(std::ostream& out);
  void initEmpty() override;
  ELFError extendSection(uint16_t index, const std::string& bytes);
  ELFError extendSectionAt(uint16_t index, uint32_t address, const std::string& bytes);
};
}  // namespace FileTypes
