// Guest-address access to the main module's ELF image: find the section and offset of an
// address, read and write big-endian values there, and append or blank relocation records.
#pragma once
#include <cstdint>
#include <vector>

#include "filetypes/elf.h"

struct SectionOffset {
  uint16_t section = 0;
  uint32_t offset = 0;
};

struct Elf32_Rela {
  uint32_t r_offset = 0;
  uint32_t r_info = 0;
  int32_t r_addend = 0;
};

namespace elfUtil {
// Tries sections 2, 3 and 4; {0, 0} when none holds the address.
SectionOffset locateAddress(const FileTypes::ELF& elf, uint32_t address);
SectionOffset locateAddressIn(const FileTypes::ELF& elf, uint32_t address, uint16_t section);
ELFError appendRelocation(FileTypes::ELF& elf, uint16_t section, const Elf32_Rela& relocation);
ELFError clearRelocation(FileTypes::ELF& elf, SectionOffset place);
ELFError putU8(FileTypes::ELF& elf, SectionOffset place, uint8_t value);
ELFError putU16(FileTypes::ELF& elf, SectionOffset place, uint16_t value);
ELFError putU32(FileTypes::ELF& elf, SectionOffset place, uint32_t value);
ELFError putFloat(FileTypes::ELF& elf, SectionOffset place, float value);
// Stores the bytes that fit in the section's data; never grows it.
ELFError putBytes(FileTypes::ELF& elf, SectionOffset place, const std::vector<uint8_t>& bytes);
// Getters read as stored (no byte swap); bytes outside the section's data read as 0, and
// getBytes returns no more bytes than the section holds from the place.
uint8_t getU8(const FileTypes::ELF& elf, SectionOffset place);
uint32_t getU32(const FileTypes::ELF& elf, SectionOffset place);
float getFloat(const FileTypes::ELF& elf, SectionOffset place);
std::vector<uint8_t> getBytes(const FileTypes::ELF& elf, SectionOffset place, uint32_t count);
}  // namespace elfUtil
