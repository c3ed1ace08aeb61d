/*
 * Loads and saves a message project as a header followed by twelve sections in one fixed order.
 * MSBPFile walks the same list of section pointers in both directions, and the sections handle
 * their own trailing padding so that the next one starts on a 16-byte boundary. Counts are
 * recomputed from the vectors on write, while offset tables go out as stored. Names keep their
 * terminating NUL in memory, which lets readers tell a blank name from a failed read.
 */
#include "filetypes/msbp.h"

#include <cstring>

#include "filetypes/internal/bytes.h"
#include "filetypes/internal/errors.h"
#include "utility/file.h"
#include "filetypes/sarc.h"

namespace {
constexpr const char* kUnit = __FILE__;
// 0xAB fills the end of a section; zero bytes fill the gaps between entries inside one.
const char kPad = char(0xAB);
const char kZero = '\0';
using FileTypes::detail::readBe;
using FileTypes::detail::writeBe16;
using FileTypes::detail::writeBe32;

#define MSBP_FAIL(err) LMS_FAIL_IN(err, kUnit)
#define PASS_ON(expr) FT_PASS_ON(expr, kUnit)


// Counts come from the file: never reserve more than the remaining bytes can hold.
bool fits(std::istream& in, uint64_t count, uint64_t each) {
  // The product cannot overflow: counts have at most 32 bits and the element sizes used here are
  // small. When the stream cannot tell its position, only a count of zero fits.
  return FileTypes::detail::bytesLeft(in) >= count * each;
}

// Appends to the list, so it expects an empty one. On a short read the values read so far stay in
// it.
template <typename T>
bool readList(std::istream& in, uint64_t count, std::vector<T>& list) {
  if (!fits(in, count, sizeof(T))) return false;
  list.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    T v;
    if (!readBe(in, v)) return false;
    list.push_back(v);
  }
  return true;
}

// Elements that are not 4 bytes wide go out as 16 bits, so a list may hold only 2-byte or 4-byte
// integers.
template <typename T>
void writeList(std::ostream& out, const std::vector<T>& list) {
  for (T v : list) {
    if constexpr (sizeof(T) == 4)
      writeBe32(out, v);
    else
      writeBe16(out, v);
  }
}

// A NUL-terminated name at the read position, NUL kept; empty when it cannot be read.
std::string readName(std::istream& in) { return readCString(in, in.tellg(), false); }

// Run at the end of a section's read; without it the next section would start reading inside the
// padding.
LMSError endSection(std::istream& in) {
  PASS_ON(readPadding<LMSError>(in, 16, &kPad));
  return LMSError::NONE;
}
void endSection(std::ostream& out) { padToLength(out, 16, kPad); }
}  // namespace

LMSError CLR1::read(std::istream& in) {
  LMS_READ_FRAME(in, "CLR1", kUnit);
  if (!readBe(in, count)) MSBP_FAIL(REACHED_EOF);
  if (!fits(in, count, 4)) MSBP_FAIL(REACHED_EOF);
  colors.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    RGBA8& c = colors.emplace_back();
    if (!(readBe(in, c.r) && readBe(in, c.g) && readBe(in, c.b) && readBe(in, c.a))) break;
  }
  return endSection(in);
}

// The count member is refreshed from the vector, so callers edit colors and leave count alone.
void CLR1::write(std::ostream& out) {
  count = static_cast<uint32_t>(colors.size());
  SectionHeader::write(out);
  writeBe32(out, count);
  for (const RGBA8& c : colors) {
    const char b[4] = {char(c.r), char(c.g), char(c.b), char(c.a)};
    out.write(b, 4);
  }
  endSection(out);
}

LMSError ATI2::read(std::istream& in) {
  LMS_READ_FRAME(in, "ATI2", kUnit);
  // 8 bytes per attribute: type 1, reserved 1, list index 2, offset 4.
  if (!readBe(in, count) || !fits(in, count, 8)) MSBP_FAIL(REACHED_EOF);
  attributes.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    AttributeInfo a;
    if (!(readBe(in, a.type) && readBe(in, a.reserved) && readBe(in, a.listIndex) && readBe(in, a.offset)))
      MSBP_FAIL(REACHED_EOF);
    if (a.reserved != 0) MSBP_FAIL(UNEXPECTED_VALUE);
    attributes.push_back(a);
  }
  return endSection(in);
}

void ATI2::write(std::ostream& out) {
  count = static_cast<uint32_t>(attributes.size());
  SectionHeader::write(out);
  writeBe32(out, count);
  for (const AttributeInfo& a : attributes) {
    out.put(char(a.type));
    out.put(char(a.reserved));
    writeBe16(out, a.listIndex);
    writeBe32(out, a.offset);
  }
  endSection(out);
}

// The offsets are stored but not used for seeking; the lists are read one after another, each
// aligned to 4 bytes by zero padding.
LMSError ALI2::read(std::istream& in) {
  LMS_READ_FRAME(in, "ALI2", kUnit);
  if (!readBe(in, count) || !readList(in, count, listOffsets)) MSBP_FAIL(REACHED_EOF);
  for (uint32_t i = 0; i < count; ++i) {
    AttributeList& list = lists.emplace_back();
    if (!readBe(in, list.itemCount) || !readList(in, list.itemCount, list.itemOffsets))
      MSBP_FAIL(REACHED_EOF);
    for (uint32_t j = 0; j < list.itemCount; ++j) {
      std::string name = readName(in);
      // A blank name still holds its NUL and has size 1, so an empty string can only mean that
      // reading failed.
      if (name.empty()) MSBP_FAIL(REACHED_EOF);
      list.items.push_back(std::move(name));
    }
    PASS_ON(readPadding<LMSError>(in, 4, &kZero));
  }
  return endSection(in);
}

void ALI2::write(std::ostream& out) {
  count = static_cast<uint32_t>(lists.size());
  SectionHeader::write(out);
  writeBe32(out, count);
  // Written as stored, not derived from lists. Code that adds, removes or resizes items has to
  // bring listOffsets and itemOffsets in line itself.
  writeList(out, listOffsets);
  for (AttributeList& list : lists) {
    list.itemCount = static_cast<uint32_t>(list.items.size());
    writeBe32(out, list.itemCount);
    writeList(out, list.itemOffsets);
    // size() includes the NUL kept by readName, so an item added in code must carry its own NUL or
    // it runs into the next one.
    for (const std::string& s : list.items) out.write(s.data(), std::streamsize(s.size()));
    padToLength(out, 4, '\0');
  }
  endSection(out);
}

// The expected magic comes from the tag member, so one layout can serve sections with different
// tags. An entry is an index count, the indexes, a name, and zero bytes up to a multiple of 4.
LMSError TagTable::read(std::istream& in) {
  LMS_READ_FRAME(in, tag, kUnit);
  if (!readBe(in, count) || !readBe(in, reserved)) MSBP_FAIL(REACHED_EOF);
  if (reserved != 0) MSBP_FAIL(UNEXPECTED_VALUE);
  if (!readList(in, count, offsets)) MSBP_FAIL(REACHED_EOF);
  for (uint32_t i = 0; i < count; ++i) {
    TagEntry& entry = entries.emplace_back();
    if (!readBe(in, entry.indexCount) || !readList(in, entry.indexCount, entry.indexes))
      MSBP_FAIL(REACHED_EOF);
    entry.name = readName(in);
    if (entry.name.empty()) MSBP_FAIL(REACHED_EOF);
    PASS_ON(readPadding<LMSError>(in, 4, &kZero));
  }
  return endSection(in);
}

void TagTable::write(std::ostream& out) {
  count = static_cast<uint16_t>(entries.size());
  SectionHeader::write(out);
  writeBe16(out, count);
  writeBe16(out, reserved);
  writeList(out, offsets);
  // The per-entry counts follow the vectors, whereas the offsets written above do not move with a
  // longer name or index list.
  for (TagEntry& entry : entries) {
    entry.indexCount = static_cast<uint16_t>(entry.indexes.size());
    writeBe16(out, entry.indexCount);
    writeList(out, entry.indexes);
    out.write(entry.name.data(), std::streamsize(entry.name.size()));
    padToLength(out, 4, '\0');
  }
  endSection(out);
}

LMSError TGP2::read(std::istream& in) {
  LMS_READ_FRAME(in, "TGP2", kUnit);
  if (!readBe(in, count) || !readBe(in, reserved)) MSBP_FAIL(REACHED_EOF);
  if (reserved != 0) MSBP_FAIL(UNEXPECTED_VALUE);
  if (!readList(in, count, offsets)) MSBP_FAIL(REACHED_EOF);
  for (uint32_t i = 0; i < count; ++i) {
    TagParameter& p = parameters.emplace_back();
    if (!readBe(in, p.type)) MSBP_FAIL(REACHED_EOF);
    // Only type 9 carries a pad byte, an item count and items; for other types the name follows
    // the type byte directly. The writer has to branch on the same value, or the file could not be
    // read back.
    if (p.type == 9) {
      if (!readBe(in, p.pad)) MSBP_FAIL(REACHED_EOF);
      if (p.pad != 0) MSBP_FAIL(UNEXPECTED_VALUE);
      if (!readBe(in, p.itemCount) || !readList(in, p.itemCount, p.items)) MSBP_FAIL(REACHED_EOF);
    }
    p.name = readName(in);
    if (p.name.empty()) MSBP_FAIL(REACHED_EOF);
    PASS_ON(readPadding<LMSError>(in, 4, &kZero));
  }
  return endSection(in);
}

void TGP2::write(std::ostream& out) {
  count = static_cast<uint16_t>(parameters.size());
  SectionHeader::write(out);
  writeBe16(out, count);
  writeBe16(out, reserved);
  writeList(out, offsets);
  for (TagParameter& p : parameters) {
    out.put(char(p.type));
    // Items of a parameter whose type is not 9 are left out without an error.
    if (p.type == 9) {
      p.itemCount = static_cast<uint16_t>(p.items.size());
      out.put(char(p.pad));
      writeBe16(out, p.itemCount);
      writeList(out, p.items);
    }
    out.write(p.name.data(), std::streamsize(p.name.size()));
    // From an aligned start, a type 0 parameter with a 4-letter name takes 1 + 5 bytes and gets 2
    // zero bytes.
    padToLength(out, 4, '\0');
  }
  endSection(out);
}

// Names are packed back to back here, without the 4-byte alignment that tag entries and parameters
// have.
LMSError TGL2::read(std::istream& in) {
  LMS_READ_FRAME(in, "TGL2", kUnit);
  if (!readBe(in, count) || !readBe(in, reserved)) MSBP_FAIL(REACHED_EOF);
  if (reserved != 0) MSBP_FAIL(UNEXPECTED_VALUE);
  if (!readList(in, count, offsets)) MSBP_FAIL(REACHED_EOF);
  for (uint32_t i = 0; i < count; ++i) {
    std::string name = readName(in);
    if (name.empty()) MSBP_FAIL(REACHED_EOF);
    names.push_back(std::move(name));
  }
  return endSection(in);
}

void TGL2::write(std::ostream& out) {
  count = static_cast<uint16_t>(names.size());
  SectionHeader::write(out);
  writeBe16(out, count);
  writeBe16(out, reserved);
  writeList(out, offsets);
  for (const std::string& s : names) out.write(s.data(), std::streamsize(s.size()));
  endSection(out);
}

LMSError SYL3::read(std::istream& in) {
  LMS_READ_FRAME(in, "SYL3", kUnit);
  // 16 bytes per style, checked up front so that a damaged count cannot trigger a huge reserve.
  if (!readBe(in, count) || !fits(in, count, 16)) MSBP_FAIL(REACHED_EOF);
  styles.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    Style& s = styles.emplace_back();
    for (uint32_t& v : s.values)
      if (!readBe(in, v)) MSBP_FAIL(REACHED_EOF);
  }
  return endSection(in);
}

void SYL3::write(std::ostream& out) {
  count = static_cast<uint32_t>(styles.size());
  SectionHeader::write(out);
  writeBe32(out, count);
  for (const Style& s : styles)
    for (uint32_t v : s.values) writeBe32(out, v);
  endSection(out);
}

// Same packed names as in TGL2, but the count is 32 bits wide and no reserved field follows it.
LMSError CTI1::read(std::istream& in) {
  LMS_READ_FRAME(in, "CTI1", kUnit);
  if (!readBe(in, count) || !readList(in, count, offsets)) MSBP_FAIL(REACHED_EOF);
  for (uint32_t i = 0; i < count; ++i) {
    std::string name = readName(in);
    if (name.empty()) MSBP_FAIL(REACHED_EOF);
    names.push_back(std::move(name));
  }
  return endSection(in);
}

void CTI1::write(std::ostream& out) {
  count = static_cast<uint32_t>(names.size());
  SectionHeader::write(out);
  writeBe32(out, count);
  writeList(out, offsets);
  for (const std::string& s : names) out.write(s.data(), std::streamsize(s.size()));
  endSection(out);
}

namespace FileTypes {
// Fixes the section order for load, write and initEmpty alike, so a change here alters the file
// layout. The pointers refer to this object's own members and are valid only as long as it lives.
std::vector<SectionHeader*> MSBPFile::inFileOrder() {
  return {&colors,    &colorLabels,   &attributes, &attributeLabels, &attributeLists, &tagGroups,
          &tags,      &tagParameters, &tagLists,   &styles,          &styleLabels,    &sourceFiles};
}

// Stops at the first section that fails, leaving the earlier ones filled. Most sections append to
// their vectors, so load into a fresh or emptied object.
LMSError MSBPFile::load(std::istream& in) {
  PASS_ON(header.read(in));
  for (SectionHeader* section : inFileOrder()) PASS_ON(section->read(in));
  return LMSError::NONE;
}

LMSError MSBPFile::write(std::ostream& out) {
  header.write(out);
  for (SectionHeader* section : inFileOrder()) section->write(out);
  // The total size is known only after the last section, so the size field at offset 18 is patched
  // afterwards. That offset is absolute: the output must start at position 0 of a seekable stream.
  // The last seek leaves the put position at the end.
  out.seekp(0, std::ios::end);
  header.fileSize = static_cast<uint32_t>(out.tellp());
  out.seekp(18);
  writeBe32(out, header.fileSize);
  out.seekp(0, std::ios::end);
  return LMSError::NONE;
}

void MSBPFile::initEmpty() {
  *this = MSBPFile();
  std::memcpy(header.magic, "MsgPrjBn", 8);
  header.byteOrderMark = 0xFEFF;
  header.version = 3;
  // Must equal the number of sections in inFileOrder.
  header.sectionCount = 12;
  static const char* tagsInOrder[] = {"CLR1", "CLB1", "ATI2", "ALB1", "ALI2", "TGG2",
                                      "TAG2", "TGP2", "TGL2", "SYL3", "SLB1", "CTI1"};
  const auto sections = inFileOrder();
  // Pairs tags and sections by position, so both lists must change together. Four bytes are
  // copied, without the literal's NUL.
  for (size_t i = 0; i < sections.size(); ++i) std::memcpy(sections[i]->magic, tagsInOrder[i], 4);
}
}  // namespace FileTypes
