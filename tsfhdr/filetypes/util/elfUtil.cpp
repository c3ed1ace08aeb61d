/*
 * Maps guest addresses to a place (section plus offset) and reads or writes section data there. A
 * caller gets the place from one of the locate functions and passes it to a put or get function.
 * The fixed-size writers go through store and the getters through load, so the bounds rules sit in
 * those two helpers; putBytes has its own, because it clips instead of growing. Section 0 doubles
 * as the not-found answer, so check a lookup before using its place.
 */
#include "filetypes/util/elfUtil.h"

#include <bit>
#include <cstring>

#include "filetypes/internal/bytes.h"
#include "filetypes/internal/errors.h"

namespace {
constexpr const char* kUnit = __FILE__;

// An empty section has no valid place, not even offset 0.
bool inRange(const FileTypes::ELF& elf, SectionOffset place) {
  return place.section < elf.sections.size() && place.offset < elf.sections[place.section].data.size();
}

// Replaces `count` bytes from the place, growing the data when fewer remain.
ELFError store(FileTypes::ELF& elf, SectionOffset place, const void* bytes, size_t count, int line) {
  if (!inRange(elf, place)) {
    FileTypes::detail::logEncountered("ELFError", "INDEX_OUT_OF_RANGE", line, kUnit);
    return ELFError::INDEX_OUT_OF_RANGE;
  }
  std::string& data = elf.sections[place.section].data;
  // Only the start must lie inside: with 10 bytes of data, 4 bytes at offset 8 grow it to 12,
  // while offset 10 is refused above. The header's sh_size is not changed here.
  if (data.size() < place.offset + count) data.resize(place.offset + count, '\0');
  std::memcpy(data.data() + place.offset, bytes, count);
  return ELFError::NONE;
}

// The stored bytes from the place; missing bytes read as 0.
void load(const FileTypes::ELF& elf, SectionOffset place, void* out, size_t count) {
  // Zeroing first lets the early returns and a short copy leave zeros behind.
  std::memset(out, 0, count);
  if (place.section >= elf.sections.size()) return;
  const std::string& data = elf.sections[place.section].data;
  if (place.offset >= data.size()) return;
  std::memcpy(out, data.data() + place.offset, std::min<size_t>(count, data.size() - place.offset));
}
}  // namespace

namespace elfUtil {
SectionOffset locateAddressIn(const FileTypes::ELF& elf, uint32_t address, uint16_t section) {
  if (section >= elf.sections.size()) return {};
  const Elf32_Shdr& h = elf.sections[section].shdr;
  // The end is exclusive and comes from the header, not from the data's length: with sh_addr
  // 0x1000 and sh_size 0x100, 0x10FF gives offset 0xFF and 0x1100 is not found.
  if (h.sh_addr <= address && address < uint32_t(h.sh_addr + h.sh_size)) return {section, address - h.sh_addr};
  return {};
}

SectionOffset locateAddress(const FileTypes::ELF& elf, uint32_t address) {
  for (uint16_t section : {2, 3, 4}) {
    const SectionOffset place = locateAddressIn(elf, address, section);
    if (place.section != 0) return place;
  }
  return {};
}

ELFError appendRelocation(FileTypes::ELF& elf, uint16_t section, const Elf32_Rela& r) {
  std::string bytes(12, '\0');
  FileTypes::detail::putBe32(bytes.data(), r.r_offset);
  FileTypes::detail::putBe32(bytes.data() + 4, r.r_info);
  FileTypes::detail::putBe32(bytes.data() + 8, static_cast<uint32_t>(r.r_addend));
  return elf.extendSection(section, bytes);
}

// Blanks the 12-byte record in place, so the records after it keep their offsets.
ELFError clearRelocation(FileTypes::ELF& elf, SectionOffset place) {
  static const uint8_t zeros[12] = {};
  return store(elf, place, zeros, 12, __LINE__);
}

ELFError putU8(FileTypes::ELF& elf, SectionOffset place, uint8_t value) {
  return store(elf, place, &value, 1, __LINE__);
}

ELFError putU16(FileTypes::ELF& elf, SectionOffset place, uint16_t value) {
  uint8_t b[2];
  FileTypes::detail::putBe16(b, value);
  return store(elf, place, b, 2, __LINE__);
}

ELFError putU32(FileTypes::ELF& elf, SectionOffset place, uint32_t value) {
  uint8_t b[4];
  FileTypes::detail::putBe32(b, value);
  return store(elf, place, b, 4, __LINE__);
}

ELFError putFloat(FileTypes::ELF& elf, SectionOffset place, float value) {
  return putU32(elf, place, std::bit_cast<uint32_t>(value));
}

ELFError putBytes(FileTypes::ELF& elf, SectionOffset place, const std::vector<uint8_t>& bytes) {
  if (!inRange(elf, place)) {
    FileTypes::detail::logEncountered("ELFError", "INDEX_OUT_OF_RANGE", __LINE__, kUnit);
    return ELFError::INDEX_OUT_OF_RANGE;
  }
  std::string& data = elf.sections[place.section].data;
  // Bytes past the end are dropped and the result is still NONE. The check above keeps this
  // subtraction from wrapping.
  const size_t n = std::min(bytes.size(), data.size() - place.offset);
  std::memcpy(data.data() + place.offset, bytes.data(), n);
  return ELFError::NONE;
}

uint8_t getU8(const FileTypes::ELF& elf, SectionOffset place) {
  uint8_t v;
  load(elf, place, &v, 1);
  return v;
}

// On a little-endian host, 0x01020304 stored by putU32 comes back as 0x04030201.
uint32_t getU32(const FileTypes::ELF& elf, SectionOffset place) {
  uint32_t v;
  load(elf, place, &v, 4);
  return v;
}

float getFloat(const FileTypes::ELF& elf, SectionOffset place) {
  float v;
  load(elf, place, &v, 4);
  return v;
}

std::vector<uint8_t> getBytes(const FileTypes::ELF& elf, SectionOffset place, uint32_t count) {
  // Only bytes inside the section can be asked for, so a bad count cannot allocate much.
  uint32_t available = 0;
  if (place.section < elf.sections.size() && place.offset < elf.sections[place.section].data.size())
    available = uint32_t(elf.sections[place.section].data.size() - place.offset);
  std::vector<uint8_t> out(std::min(count, available));
  load(elf, place, out.data(), out.size());
  return out;
}
}  // namespace elfUtil
