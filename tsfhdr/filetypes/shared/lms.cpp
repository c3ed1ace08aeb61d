/*
 * Reads and writes the parts that LMS containers have in common: file header, section headers and
 * hashed label tables. LabelSection joins SectionHeader and HashTable: it checks the section's
 * magic, lets the table handle the body, then deals with the fill up to 16 bytes. Reading stops at
 * the first failure and hands its LMSError up. Writing recomputes each slot's label count and
 * offset, but takes slotCount and the section's size as they stand, so both must be right
 * beforehand.
 */
#include "filetypes/shared/lms.h"

#include <algorithm>
#include <cstring>

#include "filetypes/elf.h"
#include "filetypes/internal/bytes.h"
#include "filetypes/internal/errors.h"
#include "utility/file.h"

namespace {
constexpr const char* kUnit = __FILE__;

// A macro, so that __LINE__ and the return belong to the method that failed.
#define LMS_FAIL(err) LMS_FAIL_IN(err, kUnit)
}  // namespace

const char* lmsErrorName(LMSError err) {
  switch (err) {
    case LMSError::NONE: return "NONE";
    case LMSError::REACHED_EOF: return "REACHED_EOF";
    case LMSError::COULD_NOT_OPEN: return "COULD_NOT_OPEN";
    case LMSError::NOT_MSBT: return "NOT_MSBT";
    case LMSError::NOT_MSBP: return "NOT_MSBP";
    case LMSError::UNKNOWN_VERSION: return "UNKNOWN_VERSION";
    case LMSError::UNEXPECTED_VALUE: return "UNEXPECTED_VALUE";
    case LMSError::UNKNOWN_SECTION: return "UNKNOWN_SECTION";
  }
  return "UNKNOWN";
}

LMSError logLmsError(LMSError err, int line, const char* unit) {
  FileTypes::detail::logEncountered("LMSError", lmsErrorName(err), line, unit);
  return err;
}

// Unsigned arithmetic wraps modulo 2^32. "AB" gives 65 * 1170 + 66 = 76116; a byte of 0x80 or more
// counts as negative, so 0xFF takes 1 away.
uint32_t lmsLabelHash(const std::string& label) {
  uint32_t h = 0;
  for (char c : label) h = h * 1170 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
  return h;
}

LMSError FileHeader::read(std::istream& in) {
  using FileTypes::detail::readBe;
  if (!in.read(magic, 8) || !readBe(in, byteOrderMark) || !readBe(in, reserved1) ||
      !readBe(in, encoding) || !readBe(in, version) || !readBe(in, sectionCount) ||
      !readBe(in, reserved2) || !readBe(in, fileSize) ||
      !in.read(reinterpret_cast<char*>(padding), 10))
    LMS_FAIL(REACHED_EOF);
  // Magic, byte order mark and encoding are stored without a comparison; judging them is left to
  // the caller.
  if (reserved1 != 0) LMS_FAIL(UNEXPECTED_VALUE);
  if (version != 3) LMS_FAIL(UNKNOWN_VERSION);
  if (reserved2 != 0) LMS_FAIL(UNEXPECTED_VALUE);
  return LMSError::NONE;
}

void FileHeader::write(std::ostream& out) const {
  using namespace FileTypes::detail;
  out.write(magic, 8);
  writeBe16(out, byteOrderMark);
  writeBe16(out, reserved1);
  out.put(char(encoding));
  out.put(char(version));
  writeBe16(out, sectionCount);
  writeBe16(out, reserved2);
  writeBe32(out, fileSize);
  out.write(reinterpret_cast<const char*>(padding), 10);
}

LMSError SectionHeader::read(std::istream& in) {
  if (!in.read(magic, 4) || !FileTypes::detail::readBe(in, size) ||
      !in.read(reinterpret_cast<char*>(padding), 8))
    LMS_FAIL(REACHED_EOF);
  return LMSError::NONE;
}

void SectionHeader::write(std::ostream& out) {
  out.write(magic, 4);
  FileTypes::detail::writeBe32(out, size);
  out.write(reinterpret_cast<const char*>(padding), 8);
}

LMSError SectionHeader::readFramed(std::istream& in, const char* expected, const char* unit) {
  // The qualified call bypasses virtual dispatch. A plain read() on a LabelSection would enter
  // LabelSection::read again, which calls this method, without end.
  if (const LMSError err = SectionHeader::read(in); err != LMSError::NONE) {
    FileTypes::detail::logPassedOn(__LINE__, unit);
    return err;
  }
  if (std::memcmp(magic, expected, 4) != 0) LMS_FAIL_IN(UNKNOWN_SECTION, unit);
  return LMSError::NONE;
}

LMSError HashTable::read(std::istream& in) {
  using FileTypes::detail::readBe;
  // Label offsets count from the slotCount field, not from the section header, so this position is
  // the base for both seeks below.
  const int64_t start = in.tellg();
  if (start < 0 || !readBe(in, slotCount)) LMS_FAIL(REACHED_EOF);
  if (slotCount == 0) return LMSError::NONE;
  // The slot table must be there before any slot is kept.
  if (FileTypes::detail::bytesLeft(in) < uint64_t(slotCount) * 8) LMS_FAIL(REACHED_EOF);
  for (uint32_t i = 0; i < slotCount; ++i) {
    // Reading the previous slot's labels moved the stream away, so each entry is sought anew: slot
    // 2 lies at start + 20.
    in.seekg(start + 4 + 8 * int64_t(i));
    LabelSlot& slot = slots.emplace_back();
    if (!readBe(in, slot.labelCount) || !readBe(in, slot.labelOffset)) LMS_FAIL(REACHED_EOF);
    // Also done for an empty slot. After the last slot the stream stands where that slot's labels
    // end, and LabelSection::read looks for the fill there.
    in.seekg(start + int64_t(slot.labelOffset));
    for (uint32_t j = 0; j < slot.labelCount; ++j) {
      LabelEntry label;
      label.slot = i;
      if (!readBe(in, label.length)) LMS_FAIL(REACHED_EOF);
      label.name.resize(label.length);
      if (!in.read(label.name.data(), label.length) || !readBe(in, label.index)) LMS_FAIL(REACHED_EOF);
      slot.labels.push_back(std::move(label));
    }
  }
  return LMSError::NONE;
}

void HashTable::write(std::ostream& out) {
  using FileTypes::detail::writeBe32;
  const int64_t start = out.tellp();
  writeBe32(out, slotCount);
  if (slots.empty()) return;
  // Labels begin right behind the slot table: with 101 slots the first offset is 4 + 808 = 812.
  // slotCount must equal slots.size(), or the offsets miss the labels.
  uint32_t running = 4 + 8 * slotCount;
  for (size_t i = 0; i < slots.size(); ++i) {
    LabelSlot& slot = slots[i];
    seekOrPad(out, start + 4 + 8 * int64_t(i));
    slot.labelCount = static_cast<uint32_t>(slot.labels.size());
    slot.labelOffset = running;
    writeBe32(out, slot.labelCount);
    writeBe32(out, slot.labelOffset);
    // Stable, so labels with equal indices keep their order and repeated writes give the same
    // bytes.
    std::stable_sort(slot.labels.begin(), slot.labels.end(),
                     [](const LabelEntry& a, const LabelEntry& b) { return a.index < b.index; });
    seekOrPad(out, start + running);
    for (const LabelEntry& label : slot.labels) {
      // The length is one byte: a longer label is cut so that the table stays readable.
      const uint8_t length = static_cast<uint8_t>(std::min<size_t>(label.name.size(), 255));
      out.put(char(length));
      out.write(label.name.data(), length);
      writeBe32(out, label.index);
      // One length byte and a four-byte index surround the name, so a seven-letter label takes 12
      // bytes.
      running += length + 5u;
    }
  }
}

uint32_t HashTable::byteSize() const {
  uint32_t total = 4;
  if (slots.empty()) return total;
  // Must follow the same sums as write(), including the cut at 255: two slots holding "ab" and "c"
  // give 4 + 16 + 7 + 6 = 33.
  total += 8 * slotCount;
  for (const LabelSlot& slot : slots)
    for (const LabelEntry& label : slot.labels)
      total += uint32_t(std::min<size_t>(label.name.size(), 255)) + 5;
  return total;
}

// The pointer is kept for the check in read(), so the tag must outlive the section and have at
// least four characters.
LabelSection::LabelSection(const char* tag_) : tag(tag_) { std::memcpy(magic, tag_, 4); }

LMSError LabelSection::read(std::istream& in) {
  LMS_READ_FRAME(in, tag, kUnit);
  if (const LMSError err = HashTable::read(in); err != LMSError::NONE) {
    FileTypes::detail::logPassedOn(__LINE__, kUnit);
    return err;
  }
  static const char pad = char(0xAB);
  // Alignment goes by the absolute stream position: a table ending at 0x4A is followed by six fill
  // bytes, each of which must be 0xAB.
  if (const LMSError err = readPadding<LMSError>(in, 16, &pad); err != LMSError::NONE) {
    FileTypes::detail::logPassedOn(__LINE__, kUnit);
    return err;
  }
  return LMSError::NONE;
}

void LabelSection::write(std::ostream& out) {
  SectionHeader::write(out);
  HashTable::write(out);
  padToLength(out, 16, char(0xAB));
}
