/*
 * Builds a ten-section module image whose code and data sections hold different fill bytes, and
 * reads big-endian words back out of section bytes.
 */
#include "tweaks/elf_fixture.h"

namespace tweaks_test {
FileTypes::ELF smallModule() {
  FileTypes::ELF elf;
  elf.isEmpty = false;
  elf.sections.resize(10);
  auto section = [&](uint16_t index, uint32_t address, uint32_t size, char fill) {
    ELFSection& s = elf.sections[index];
    s.index = index;
    s.shdr.sh_addr = address;
    s.shdr.sh_size = size;
    s.data.assign(size, fill);
  };
  for (uint16_t i = 0; i < 10; ++i) elf.sections[i].index = i;
  section(2, kCodeAddress, kCodeSize, '\x11');
  section(3, kDataAddress, kDataSize, '\x22');
  section(4, kData2Address, 0x20, '\x33');
  for (uint16_t i : {7, 8, 9}) section(i, 0, 12, '\0');
  return elf;
}

uint32_t be32At(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  // The cast stops bytes from 0x80 up from sign-extending over the earlier ones; at() throws past
  // the end.
  for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(bytes.at(at + i));
  return v;
}
}  // namespace tweaks_test
