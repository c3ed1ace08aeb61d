/*
 * Converts an RPX between its compressed and plain forms. Both directions read the headers with
 * readLayout, leave room for the header and section table, then write the section data in file
 * order while updating each section header in memory. The header and table go out last, once the
 * new offsets and sizes are known, so the output stream must be seekable. After an error the
 * output may already hold section data without a header.
 */
#include "filetypes/wiiurpx.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "filetypes/elf.h"
#include "filetypes/internal/bytes.h"
#include "filetypes/internal/errors.h"
#include "utility/file.h"

namespace {
constexpr const char* kUnit = __FILE__;
// Deflate cannot expand data by more than this factor; a stated size beyond it is a lie.
constexpr uint64_t kMaxInflateRatio = 1032;
// No section of the game's executable comes near this; a larger one is refused.
constexpr uint64_t kMaxSectionSize = 256ull << 20;

// Logs the error and hands it back; RPX_FAIL supplies the line of the check that failed.
RPXError fail(RPXError err, int line) {
  FileTypes::detail::logEncountered("RPXError", rpxErrorName(err), line, kUnit);
  return err;
}
#define RPX_FAIL(err) return fail(RPXError::err, __LINE__)

// The order of sections changes: by file offset after readLayout, by index once
// writeHeaderAndTable has run.
struct Layout {
  Elf32_Ehdr ehdr;
  std::vector<ELFSection> sections;
  uint64_t inputSize = 0;
};

RPXError readLayout(std::istream& in, Layout& l) {
  using FileTypes::detail::readBe;
  Elf32_Ehdr& h = l.ehdr;
  in.seekg(0);
  l.inputSize = FileTypes::detail::streamSize(in);
  if (!in.read(reinterpret_cast<char*>(h.e_ident), 16)) RPX_FAIL(REACHED_EOF);
  // The literal is split because E is a hex digit and would otherwise be taken into the \x7F
  // escape.
  if (std::memcmp(h.e_ident, "\x7F" "ELF", 4) != 0) RPX_FAIL(NOT_RPX);
  if (!(readBe(in, h.e_type) && readBe(in, h.e_machine) && readBe(in, h.e_version) &&
        readBe(in, h.e_entry) && readBe(in, h.e_phoff) && readBe(in, h.e_shoff) &&
        readBe(in, h.e_flags) && readBe(in, h.e_ehsize) && readBe(in, h.e_phentsize) &&
        readBe(in, h.e_phnum) && readBe(in, h.e_shentsize) && readBe(in, h.e_shnum) &&
        readBe(in, h.e_shstrndx)))
    RPX_FAIL(REACHED_EOF);
  if (h.e_shentsize != 40) RPX_FAIL(UNEXPECTED_VALUE);
  const uint64_t tableSize = uint64_t(h.e_shnum) * 40;
  // The sum is made in 64 bits so that a large e_shoff cannot wrap past the check, which also
  // comes before the table is allocated.
  if (uint64_t(h.e_shoff) + tableSize > l.inputSize) RPX_FAIL(REACHED_EOF);
  std::vector<uint8_t> table(tableSize);
  in.seekg(h.e_shoff);
  if (!in.read(reinterpret_cast<char*>(table.data()), std::streamsize(tableSize)))
    RPX_FAIL(REACHED_EOF);
  l.sections.resize(h.e_shnum);
  for (uint32_t i = 0; i < h.e_shnum; ++i) {
    // The index is kept because the sort below loses the table position, which the CRC list and
    // the output table need.
    l.sections[i].index = static_cast<uint16_t>(i);
    readShdrWords(table.data() + 40 * i, l.sections[i].shdr);
  }
  // Sections of a sound file do not share bytes; overlapping headers could otherwise
  // multiply the file many times over in the output.
  uint64_t totalBytes = 0;
  for (const ELFSection& s : l.sections)
    if (s.shdr.sh_offset != 0) totalBytes += s.shdr.sh_size;
  // Two 600-byte sections in a 1000-byte file are refused here, even if each one would fit alone.
  if (totalBytes > l.inputSize) RPX_FAIL(REACHED_EOF);
  sortSectionsByOffset(l.sections);
  return RPXError::NONE;
}

bool readSpan(std::istream& in, const Layout& l, uint64_t offset, uint64_t size, std::string& buf) {
  if (offset + size > l.inputSize) return false;
  buf.resize(size);
  // Clears any end-of-file or fail state left by an earlier read, which would make the next read
  // fail.
  in.clear();
  in.seekg(std::streamoff(offset));
  return bool(in.read(buf.data(), std::streamsize(size)));
}

// Both conversions put the table right after the 64-byte header, whatever the input's
// table offset was; the header must say so or the output's table is read 8 bytes off.
constexpr int64_t kTableOffset = 64;

void writeHeaderAndTable(std::ostream& out, Layout& l) {
  // Other ELF fields, such as e_shstrndx, name sections by table position, so index order must be
  // restored. This moves the elements, so pointers into the vector no longer name the same
  // section.
  sortSectionsByIndex(l.sections);
  l.ehdr.e_shoff = kTableOffset;
  out.seekp(0);
  writeEhdr(out, l.ehdr);
  // The ELF32 header takes 52 bytes; these 12 bring the table to offset 64.
  static const char zeros[12] = {};
  out.write(zeros, 12);
  for (const ELFSection& s : l.sections) writeShdrWords(out, s.shdr);
}
}  // namespace

const char* rpxErrorName(RPXError err) {
  switch (err) {
    case RPXError::NONE: return "NONE";
    case RPXError::NOT_RPX: return "NOT_RPX";
    case RPXError::UNEXPECTED_VALUE: return "UNEXPECTED_VALUE";
    case RPXError::ZLIB_ERROR: return "ZLIB_ERROR";
    case RPXError::REACHED_EOF: return "REACHED_EOF";
  }
  return "UNKNOWN";
}

RPXError decompressRPX(std::istream& in, std::ostream& out) {
  Layout l;
  if (const RPXError err = readLayout(in, l); err != RPXError::NONE) return err;
  // Room for the header and table: 30 sections need 64 + 30 * 40 = 1264 bytes.
  seekOrPad(out, kTableOffset + int64_t(l.ehdr.e_shnum) * 40);
  std::string raw, inflated;
  for (ELFSection& s : l.sections) {
    // Offset 0 marks a section without bytes in the file; its header passes through unchanged.
    if (s.shdr.sh_offset == 0) continue;
    // Held aside because sh_offset is still needed to find the input bytes.
    const uint32_t newOffset = static_cast<uint32_t>(out.tellp());
    if (!(s.shdr.sh_flags & SHF_RPL_ZLIB)) {
      if (!readSpan(in, l, s.shdr.sh_offset, s.shdr.sh_size, raw)) RPX_FAIL(REACHED_EOF);
      out.write(raw.data(), std::streamsize(raw.size()));
    } else {
      // A compressed section starts with its 4-byte big-endian inflated size. Requiring those 4
      // bytes also keeps the size() - 4 below from wrapping.
      if (s.shdr.sh_size < 4 || !readSpan(in, l, s.shdr.sh_offset, s.shdr.sh_size, raw))
        RPX_FAIL(REACHED_EOF);
      const uint32_t stated = FileTypes::detail::be32(raw.data());
      // The real inflated length cannot exceed the deflate bound, so never allocate past it.
      const uint64_t bound =
          std::min((uint64_t(raw.size()) - 4) * kMaxInflateRatio + 64, kMaxSectionSize);
      // With 1000 packed bytes the bound is 1000 * 1032 + 64 = 1032064, so a stated 5000000
      // allocates only that much. If the data inflates to more than the buffer, uncompress fails
      // and ZLIB_ERROR results.
      uLongf destLen = static_cast<uLongf>(std::min<uint64_t>(stated, bound));
      inflated.resize(destLen);
      const int rc = uncompress(reinterpret_cast<Bytef*>(inflated.data()), &destLen,
                                reinterpret_cast<const Bytef*>(raw.data() + 4), uLong(raw.size() - 4));
      if (rc != Z_OK) RPX_FAIL(ZLIB_ERROR);
      out.write(inflated.data(), std::streamsize(destLen));
      // Takes the length really produced. SHF_RPL_ZLIB stays set, which is how compressRPX knows
      // to pack this section again.
      s.shdr.sh_size = static_cast<uint32_t>(destLen);
    }
    s.shdr.sh_offset = newOffset;
    padToLength(out, 64, '\0');
  }
  writeHeaderAndTable(out, l);
  return RPXError::NONE;
}

RPXError compressRPX(std::istream& in, std::ostream& out) {
  Layout l;
  if (const RPXError err = readLayout(in, l); err != RPXError::NONE) return err;
  seekOrPad(out, kTableOffset + int64_t(l.ehdr.e_shnum) * 40);
  // Indexed by section number, not by file order. Sections without bytes and the CRC section
  // itself keep 0.
  std::vector<uint32_t> crcs(l.ehdr.e_shnum, 0);
  std::string raw;
  std::vector<Bytef> packed;
  for (ELFSection& s : l.sections) {
    if (s.shdr.sh_offset == 0) continue;
    if (!readSpan(in, l, s.shdr.sh_offset, s.shdr.sh_size, raw)) RPX_FAIL(REACHED_EOF);
    // The CRC covers the plain bytes, so it is taken before any packing.
    if (s.shdr.sh_type != SHT_RPL_CRCS)
      crcs[s.index] = static_cast<uint32_t>(
          crc32(0, reinterpret_cast<const Bytef*>(raw.data()), uInt(raw.size())));
    s.shdr.sh_offset = static_cast<uint32_t>(out.tellp());
    if (s.shdr.sh_flags & SHF_RPL_ZLIB) {
      // compressBound gives the worst case, so incompressible data still fits.
      uLongf packedLen = compressBound(uLong(raw.size()));
      packed.resize(packedLen);
      if (compress(packed.data(), &packedLen, reinterpret_cast<const Bytef*>(raw.data()),
                   uLong(raw.size())) != Z_OK)
        RPX_FAIL(ZLIB_ERROR);
      FileTypes::detail::writeBe32(out, static_cast<uint32_t>(raw.size()));
      if (!out) RPX_FAIL(REACHED_EOF);
      out.write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packedLen));
      // The size word counts too: 4096 bytes packed to 1500 give sh_size 1504.
      s.shdr.sh_size = static_cast<uint32_t>(packedLen + 4);
    } else {
      out.write(raw.data(), std::streamsize(raw.size()));
    }
    padToLength(out, 64, '\0');
  }
  const ELFSection* crcSection = nullptr;
  for (const ELFSection& s : l.sections) {
    if (s.shdr.sh_type == SHT_RPL_CRCS) {
      crcSection = &s;
      break;
    }
  }
  if (crcSection == nullptr) return RPXError::NOT_RPX;
  // The list overwrites the section's bytes in place, so its size must match exactly: 30 sections
  // need 120 bytes. A longer list would run past the section's end.
  if (crcSection->shdr.sh_size != 4u * l.ehdr.e_shnum) return RPXError::UNEXPECTED_VALUE;
  out.seekp(crcSection->shdr.sh_offset);
  for (uint32_t crc : crcs) FileTypes::detail::writeBe32(out, crc);
  // Must come last: it reorders the sections, after which crcSection may point at another one.
  writeHeaderAndTable(out, l);
  return RPXError::NONE;
}
