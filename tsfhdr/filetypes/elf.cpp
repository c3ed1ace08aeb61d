#include "filetypes/elf.h"

#include <algorithm>
#include <cstring>

#include "filetypes/internal/bytes.h"
#include "filetypes/internal/errors.h"
#include "utility/file.h"

namespace {
constexpr const char* kUnit = __FILE__;
constexpr uint32_t SHT_NULL = 0;
constexpr uint32_t SHT_NOBITS = 8;
// Alignment honoured on write; only a damaged header asks for more, and padding to it
// would mean gigabytes of zeros.
constexpr uint32_t kMaxAlignment = 0x1000;

ELFError fail(ELFError err, int line) {
  FileTypes::detail::logEncountered("ELFError", elfErrorName(err), line, kUnit);
  return err;
}
#define ELF_FAIL(err) return fail(ELFError::err, __LINE__)

bool readHeaderFields(std::istream& in, Elf32_Ehdr& h) {
  using FileTypes::detail::readBe;
  return readBe(in, h.e_type) && readBe(in, h.e_machine) && readBe(in, h.e_version) &&
         readBe(in, h.e_entry) && readBe(in, h.e_phoff) && readBe(in, h.e_shoff) &&
         readBe(in, h.e_flags) && readBe(in, h.e_ehsize) && readBe(in, h.e_phentsize) &&
         readBe(in, h.e_phnum) && readBe(in, h.e_shentsize) && readBe(in, h.e_shnum) &&
         readBe(in, h.e_shstrndx);
}
}  // namespace

const char* elfErrorName(ELFError err) {
  switch (err) {
    case ELFError::NONE: return "NONE";
    case ELFError::COULD_NOT_OPEN: return "COULD_NOT_OPEN";
    case ELFError::NOT_ELF: return "NOT_ELF";
    case ELFError::REACHED_EOF: return "REACHED_EOF";
    case ELFError::HEADER_DATA_NOT_LOADED: return "HEADER_DATA_NOT_LOADED";
    case ELFError::SECTION_DATA_NOT_LOADED: return "SECTION_DATA_NOT_LOADED";
    case ELFError::NOBITS_SECTION_NOT_EMPTY: return "NOBITS_SECTION_NOT_EMPTY";
    case ELFError::USED_SECTION_IS_EMTPY: return "USED_SECTION_IS_EMTPY";
    case ELFError::INDEX_OUT_OF_RANGE: return "INDEX_OUT_OF_RANGE";
  }
  return "UNKNOWN";
}

void sortSectionsByOffset(std::vector<ELFSection>& sections) {
  std::stable_sort(sections.begin(), sections.end(), [](const ELFSection& a, const ELFSection& b) {
    return a.shdr.sh_offset < b.shdr.sh_offset;
  });
}

void sortSectionsByIndex(std::vector<ELFSection>& sections) {
  std::stable_sort(sections.begin(), sections.end(),
                   [](const ELFSection& a, const ELFSection& b) { return a.index < b.index; });
}

void readShdrWords(const uint8_t* b, Elf32_Shdr& s) {
  using FileTypes::detail::be32;
  uint32_t* fields[] = {&s.sh_name,   &s.sh_type, &s.sh_flags, &s.sh_addr,      &s.sh_offset,
                        &s.sh_size,   &s.sh_link, &s.sh_info,  &s.sh_addralign, &s.sh_entsize};
  for (int i = 0; i < 10; ++i) *fields[i] = be32(b + 4 * i);
}

void writeShdrWords(std::ostream& out, const Elf32_Shdr& s) {
  const uint32_t fields[] = {s.sh_name,   s.sh_type, s.sh_flags, s.sh_addr,      s.sh_offset,
                             s.sh_size,   s.sh_link, s.sh_info,  s.sh_addralign, s.sh_entsize};
  for (uint32_t v : fields) FileTypes::detail::writeBe32(out, v);
}

void writeEhdr(std::ostream& out, const Elf32_Ehdr& h) {
  using namespace FileTypes::detail;
  out.write(reinterpret_cast<const char*>(h.e_ident), 16);
  writeBe16(out, h.e_type);
  writeBe16(out, h.e_machine);
  writeBe32(out, h.e_version);
  writeBe32(out, h.e_entry);
  writeBe32(out, h.e_phoff);
  writeBe32(out, h.e_shoff);
  writeBe32(out, h.e_flags);
  writeBe16(out, h.e_ehsize);
  writeBe16(out, h.e_phentsize);
  writeBe16(out, h.e_phnum);
  writeBe16(out, h.e_shentsize);
  writeBe16(out, h.e_shnum);
  writeBe16(out, h.e_shstrndx);
}

void seekOrPad(std::ostream& out, int64_t offset, std::ios_base::seekdir dir) {
  int64_t target = offset;
  if (dir == std::ios::cur) {
    target = static_cast<int64_t>(out.tellp()) + offset;
  } else if (dir == std::ios::end) {
    out.seekp(0, std::ios::end);
    target = static_cast<int64_t>(out.tellp()) + offset;
  }
  if (target < 0) target = 0;
  out.seekp(0, std::ios::end);
  const int64_t end = static_cast<int64_t>(out.tellp());
  if (target > end) {
    static const char zeros[4096] = {};
    for (int64_t left = target - end; left > 0;) {
      const int64_t n = std::min<int64_t>(left, sizeof(zeros));
      out.write(zeros, n);
      left -= n;
    }
  }
  out.seekp(target, std::ios::beg);
}

namespace FileTypes {
ELFError ELF::load(std::istream& in) {
  using detail::readBe;
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(ehdr.e_ident), 16)) ELF_FAIL(REACHED_EOF);
  if (std::memcmp(ehdr.e_ident, "\x7F" "ELF", 4) != 0) ELF_FAIL(NOT_ELF);
  if (!readHeaderFields(in, ehdr)) ELF_FAIL(REACHED_EOF);

  const uint64_t fileSize = detail::streamSize(in);
  // Headers closer than their 40 bytes overlap: a stride of 0 repeats one header up to 65535
  // times. Such a table does not hold its headers, which reads as a short table.
  if (ehdr.e_shnum > 1 && ehdr.e_shentsize < 40) ELF_FAIL(REACHED_EOF);
  // A table that cannot lie inside the file is a short read; check before reserving.
  if (uint64_t(ehdr.e_shoff) + uint64_t(ehdr.e_shnum) * ehdr.e_shentsize > fileSize)
    ELF_FAIL(REACHED_EOF);
  sections.reserve(ehdr.e_shnum);
  // Sections of a sound image do not share bytes, so together they hold at most the file;
  // more would let overlapping headers multiply the file in memory.
  uint64_t totalBytes = 0;
  for (uint32_t i = 0; i < ehdr.e_shnum; ++i) {
    in.clear();
    in.seekg(std::streamoff(uint64_t(ehdr.e_shoff) + uint64_t(i) * ehdr.e_shentsize));
    uint8_t raw[40];
    if (!in.read(reinterpret_cast<char*>(raw), 40)) ELF_FAIL(REACHED_EOF);
    ELFSection section;
    section.index = static_cast<uint16_t>(i);
    readShdrWords(raw, section.shdr);
    if (section.shdr.sh_type == SHT_NOBITS) {
      if (section.shdr.sh_offset != 0) ELF_FAIL(NOBITS_SECTION_NOT_EMPTY);
    } else {
      // A section without bytes has nothing to read, wherever its offset points.
      if (section.shdr.sh_size != 0) {
        totalBytes += section.shdr.sh_size;
        if (uint64_t(section.shdr.sh_offset) + section.shdr.sh_size > fileSize || totalBytes > fileSize)
          ELF_FAIL(REACHED_EOF);
        section.data.resize(section.shdr.sh_size);
        in.seekg(section.shdr.sh_offset);
        if (!in.read(section.data.data(), section.shdr.sh_size)) ELF_FAIL(REACHED_EOF);
      }
      if (section.shdr.sh_type != SHT_NULL && section.shdr.sh_size == 0)
        ELF_FAIL(USED_SECTION_IS_EMTPY);
    }
    sections.push_back(std::move(section));
  }
  isEmpty = false;
  return ELFError::NONE;
}

ELFError ELF::write(std::ostream& out) {
  if (isEmpty) ELF_FAIL(HEADER_DATA_NOT_LOADED);
  ehdr.e_shnum = static_cast<uint16_t>(sections.size());
  // The table is written with 40-byte headers whatever stride the file was read with.
  ehdr.e_shentsize = 40;
  // A table placed over the file header (only in damaged files) moves to its usual place.
  if (ehdr.e_shoff < 52) ehdr.e_shoff = 0x40;
  sortSectionsByOffset(sections);
  // The output is planned before a byte is written: the header, the table and every
  // section's bytes, with its padding. More than twice that (alignment padding beyond any
  // real file's) is refused rather than written.
  const uint64_t tableEnd = uint64_t(ehdr.e_shoff) + uint64_t(ehdr.e_shnum) * ehdr.e_shentsize;
  uint64_t planned = tableEnd, dataBytes = 0;
  for (const ELFSection& s : sections) {
    if (s.shdr.sh_type == SHT_NOBITS || (s.shdr.sh_type == SHT_NULL && s.data.empty())) continue;
    const uint32_t align = std::min(s.shdr.sh_addralign, kMaxAlignment);
    if (align) planned = (planned + align - 1) / align * align;
    planned += s.data.size();
    dataBytes += s.data.size();
  }
  if (planned > 0xFFFFFFFFull || planned > 2 * (tableEnd + dataBytes) + 0x10000) {
    sortSectionsByIndex(sections);
    ELF_FAIL(INDEX_OUT_OF_RANGE);
  }
  writeEhdr(out, ehdr);
  seekOrPad(out, int64_t(tableEnd));
  for (ELFSection& s : sections) {
    // A null section normally has no bytes; one that was loaded with bytes keeps them, so
    // the written header never points past the end of the file.
    if (s.shdr.sh_type == SHT_NOBITS || (s.shdr.sh_type == SHT_NULL && s.data.empty())) continue;
    padToLength(out, std::min(s.shdr.sh_addralign, kMaxAlignment), '\0');
    s.shdr.sh_offset = static_cast<uint32_t>(out.tellp());
    s.shdr.sh_size = static_cast<uint32_t>(s.data.size());
    out.write(s.data.data(), std::streamsize(s.data.size()));
  }
  sortSectionsByIndex(sections);
  seekOrPad(out, ehdr.e_shoff);
  for (const ELFSection& s : sections) writeShdrWords(out, s.shdr);
  return ELFError::NONE;
}

void ELF::initEmpty() {
  static const uint8_t ident[16] = {0x7F, 0x45, 0x4C, 0x46, 0x01, 0x02, 0x01, 0xCA, 0xFE};
  std::memcpy(ehdr.e_ident, ident, 16);
  ehdr.e_type = 0xFE01;
  ehdr.e_machine = 0x0014;
  ehdr.e_version = 1;
  ehdr.e_entry = 0;
  ehdr.e_phoff = 0;
  ehdr.e_shoff = 0x40;
  ehdr.e_flags = 0;
  ehdr.e_ehsize = 0x34;
  ehdr.e_phentsize = 0;
  ehdr.e_phnum = 0;
  ehdr.e_shentsize = 0x28;
  ehdr.e_shnum = 0;
  ehdr.e_shstrndx = 30;
  sections.clear();
  isEmpty = false;
}

ELFError ELF::extendSection(uint16_t index, const std::string& bytes) {
  if (isEmpty) ELF_FAIL(HEADER_DATA_NOT_LOADED);
  if (index >= sections.size()) ELF_FAIL(INDEX_OUT_OF_RANGE);
  ELFSection& s = sections[index];
  if (s.data.empty()) ELF_FAIL(SECTION_DATA_NOT_LOADED);
  s.shdr.sh_size += static_cast<uint32_t>(bytes.size());
  s.data += bytes;
  return ELFError::NONE;
}

ELFError ELF::extendSectionAt(uint16_t index, uint32_t address, const std::string& bytes) {
  if (isEmpty) ELF_FAIL(HEADER_DATA_NOT_LOADED);
  if (index >= sections.size()) ELF_FAIL(INDEX_OUT_OF_RANGE);
  ELFSection& s = sections[index];
  if (s.data.empty()) ELF_FAIL(SECTION_DATA_NOT_LOADED);
  // An address below the section start would wrap to a size of gigabytes; refuse it.
  if (address < s.shdr.sh_addr) ELF_FAIL(INDEX_OUT_OF_RANGE);
  const uint32_t at = address - s.shdr.sh_addr;
  const uint32_t newSize = at + static_cast<uint32_t>(bytes.size());
  if (newSize < at) ELF_FAIL(INDEX_OUT_OF_RANGE);
  s.shdr.sh_size = newSize;
  s.data.resize(newSize, '\0');
  std::memcpy(s.data.data() + at, bytes.data(), bytes.size());
  return ELFError::NONE;
}
}  // namespace FileTypes
