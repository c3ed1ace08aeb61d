/*
 * Reads and writes a big-endian layout file made of sections, each opening with a four-byte magic
 * and its size. FLYTFile::load takes the header and the leading sections, then chooses a reader by
 * magic until fileSize is reached; PaneNode and grp1 recurse between start and end markers. A
 * section reader leaves the stream where the next section starts, so the readers can simply follow
 * one another. The writers put out the body first and go back to fill in sizes and offsets, which
 * needs a seekable stream. Errors are logged and returned through FLYT_FAIL and FLYT_PASS.
 */
#include "filetypes/bflyt.h"

#include <bit>
#include <cstring>
#include <set>

#include "filetypes/elf.h"
#include "filetypes/internal/bytes.h"
#include "filetypes/internal/errors.h"
#include "filetypes/msbt.h"
#include "filetypes/sarc.h"
#include "utility/file.h"

namespace {
constexpr const char* kUnit = __FILE__;
// Deeper nesting than any layout has; beyond it a file is refused rather than recursed into.
constexpr unsigned kMaxDepth = 64;

FLYTError fail(FLYTError err, int line) {
  FileTypes::detail::logEncountered("FLYTError", flytErrorName(err), line, kUnit);
  return err;
}
#define FLYT_FAIL(err) return fail(FLYTError::err, __LINE__)
#define FLYT_PASS(expr) FT_PASS_ON(expr, kUnit)

using FileTypes::detail::readBe;
using FileTypes::detail::writeBe16;
using FileTypes::detail::writeBe32;

// The sections that may follow the leading ones in the load loop. The markers around children are
// missing here because the pane and group readers consume them themselves.
const std::set<std::string> layoutSectionSet = {"cnt1", "usd1", "pan1", "bnd1", "wnd1",
                                                "txt1", "pic1", "prt1", "grp1"};

bool readFloat(std::istream& in, float& f) {
  uint32_t v;
  if (!readBe(in, v)) return false;
  // The value is read as an integer to get its byte order right and then reinterpreted bit for
  // bit, with no numeric conversion.
  f = std::bit_cast<float>(v);
  return true;
}
void writeFloat(std::ostream& out, float f) { writeBe32(out, std::bit_cast<uint32_t>(f)); }
bool readBytes(std::istream& in, void* to, size_t n) { return bool(in.read(static_cast<char*>(to), n)); }
bool readFixed(std::istream& in, std::string& s, size_t n) {
  // The field keeps its zero padding: a 24-byte name "Root" comes back as a string of length 24,
  // so it does not equal the plain text "Root".
  s.assign(n, '\0');
  return bool(in.read(s.data(), n));
}
void writeFixed(std::ostream& out, const std::string& s, size_t n) {
  // Cuts a long text and fills a short one with zeros, so the fields behind it keep their places.
  // A text of exactly n bytes goes out without a terminator.
  std::string field = s.substr(0, n);
  field.resize(n, '\0');
  out.write(field.data(), n);
}
void writeColor(std::ostream& out, const RGBA8& c) {
  const char b[4] = {char(c.r), char(c.g), char(c.b), char(c.a)};
  out.write(b, 4);
}
// The shared helper wants an offset; passing the current position makes it read on in sequence.
// The two vector readers below do the same.
bool readColor(std::istream& in, RGBA8& c) { return readColor8(in, in.tellg(), c); }
bool readVec2(std::istream& in, float v[2]) { return readVec2f(in, in.tellg(), v); }
bool readVec3(std::istream& in, float v[3]) { return readVec3f(in, in.tellg(), v); }
int64_t pos(std::ostream& out) { return static_cast<int64_t>(out.tellp()); }
// A section of a count and a table of one offset an entry before the entries: the header with
// the size left 0 and room for the table; returns the section's start.
int64_t beginOffsetSection(std::ostream& out, const char* magic, uint16_t count, const uint8_t* reserved,
                           size_t entries) {
  const int64_t start = pos(out);
  out.write(magic, 4);
  writeBe32(out, 0);
  writeBe16(out, count);
  out.write(reinterpret_cast<const char*>(reserved), 2);
  // The table starts at 12, behind magic, size, count and two reserved bytes. Its room is left now
  // because the entries' offsets are known only after they have been written.
  seekOrPad(out, start + 12 + 4 * int64_t(entries));
  return start;
}
// After the entries: pads the section, writes its size and the table, and ends past it.
uint32_t endOffsetSection(std::ostream& out, int64_t start, const std::vector<uint32_t>& offsets) {
  // Padded before the end is taken, so the stored size covers the padding and the next section
  // starts aligned.
  padToLength(out, 4, '\0');
  const int64_t end = pos(out);
  const uint32_t size = static_cast<uint32_t>(end - start);
  out.seekp(start + 4);
  writeBe32(out, size);
  out.seekp(start + 12);
  // The offsets go out as the caller measured them: txl1 counts from the table, mat1 from the
  // start of the section.
  for (uint32_t o : offsets) writeBe32(out, o);
  // Back to the end, or the next section would overwrite this one.
  out.seekp(end);
  return size;
}
void patch32(std::ostream& out, int64_t at, uint32_t v) {
  // The position is saved and restored, so a caller can patch a field and go on writing at the
  // end.
  const int64_t back = pos(out);
  out.seekp(at);
  writeBe32(out, v);
  out.seekp(back);
}
bool peekMagic(std::istream& in, std::string& magic) {
  char m[4];
  if (!in.read(m, 4)) return false;
  // Steps back over the magic, because the section readers read and check it themselves. When
  // fewer than four bytes are left, the function returns false and the stream stays failed.
  in.seekg(-4, std::ios::cur);
  magic.assign(m, 4);
  return true;
}
// Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
uint32_t padded(uint32_t v) { return (v + 3) & ~3u; }

std::unique_ptr<OrrinWare::Layout::PaneBase> makePane(const std::string& magic, bool allowPlain) {
  using namespace OrrinWare::Layout;
  // A plain pane is accepted as a node of the pane tree but not as the pane of a part property. A
  // null result means a magic that is no pane, which the callers report as UNKNOWN_SECTION.
  if (magic == "pan1" && allowPlain) return std::make_unique<pan1>();
  if (magic == "bnd1") return std::make_unique<bnd1>();
  if (magic == "wnd1") return std::make_unique<wnd1>();
  if (magic == "txt1") return std::make_unique<txt1>();
  if (magic == "pic1") return std::make_unique<pic1>();
  if (magic == "prt1") return std::make_unique<prt1>();
  return nullptr;
}
}  // namespace

const char* flytErrorName(FLYTError err) {
  switch (err) {
    case FLYTError::NONE: return "NONE";
    case FLYTError::COULD_NOT_OPEN: return "COULD_NOT_OPEN";
    case FLYTError::NOT_FLYT: return "NOT_FLYT";
    case FLYTError::UNKNOWN_VERSION: return "UNKNOWN_VERSION";
    case FLYTError::UNEXPECTED_VALUE: return "UNEXPECTED_VALUE";
    case FLYTError::UNKNOWN_SECTION: return "UNKNOWN_SECTION";
    case FLYTError::REACHED_EOF: return "REACHED_EOF";
  }
  return "UNKNOWN";
}

FLYTError readPadding(std::istream& in, uint32_t alignment, std::optional<char> fill) {
  const auto here = in.tellg();
  if (here < 0) return FLYTError::REACHED_EOF;
  // At position 30 with alignment 4 two bytes are read; at 32 none. Alignment 0 also means no
  // padding.
  if (alignment == 0 || uint64_t(here) % alignment == 0) return FLYTError::NONE;
  std::string bytes(alignment - uint64_t(here) % alignment, '\0');
  if (!in.read(bytes.data(), bytes.size())) return FLYTError::REACHED_EOF;
  // With a fill given, each padding byte must equal it; without one the bytes are skipped whatever
  // they hold.
  if (fill)
    for (char c : bytes)
      if (c != *fill) return FLYTError::UNEXPECTED_VALUE;
  return FLYTError::NONE;
}

std::u16string readUTF16String(std::istream& in, std::streamoff offset, bool stripNull) {
  in.seekg(offset);
  std::u16string text;
  for (;;) {
    uint16_t unit;
    unsigned char b[2];
    // Running out of data gives an empty text. With the terminator kept, a found text has at least
    // one unit, so txt1::read can take an empty result as a failure.
    if (!in.read(reinterpret_cast<char*>(b), 2)) return {};
    unit = static_cast<uint16_t>(b[0] | (b[1] << 8));  // as stored; the caller swaps
    text.push_back(static_cast<char16_t>(unit));
    if (unit == 0) break;
  }
  if (stripNull) text.pop_back();
  return text;
}

std::u16string ensureNulTerminated(const std::u16string& text) {
  // A text that already ends in the terminator is returned as it is, so repeated writes do not
  // make it grow.
  if (!text.empty() && text.back() == u'\0') return text;
  return text + u'\0';
}

namespace OrrinWare::Layout {
// ---- lyt1 ----
FLYTError lyt1::read(std::istream& in) {
  const int64_t start = in.tellg();
  if (!in.read(magic, 4)) FLYT_FAIL(REACHED_EOF);
  if (std::memcmp(magic, "lyt1", 4) != 0) FLYT_FAIL(UNKNOWN_SECTION);
  if (!(readBe(in, size) && readBe(in, origin) && readBytes(in, reserved, 3) && readFloat(in, width) &&
        readFloat(in, height) && readFloat(in, partWidth) && readFloat(in, partHeight)))
    FLYT_FAIL(REACHED_EOF);
  if (reserved[0] || reserved[1] || reserved[2]) FLYT_FAIL(UNEXPECTED_VALUE);
  // The name starts behind 28 bytes of fixed fields: magic, size, origin, three reserved bytes and
  // four floats. It is kept with its terminator, so an empty result means that none was read.
  name = readCString(in, start + 28, false);
  if (name.empty()) FLYT_FAIL(REACHED_EOF);
  // Reading the string may have run into the end of the data; the state is cleared so that the
  // seek works.
  in.clear();
  in.seekg(start + size);
  return FLYTError::NONE;
}

FLYTError lyt1::write(std::ostream& out) {
  // The name counts with its terminator: 5 bytes take 8, which makes a section of 36 bytes. The
  // size is known in advance here, so nothing has to be patched.
  size = 28 + padded(static_cast<uint32_t>(name.size()));
  out.write(magic, 4);
  writeBe32(out, size);
  out.put(static_cast<char>(origin));
  out.write(reinterpret_cast<const char*>(reserved), 3);
  for (float f : {width, height, partWidth, partHeight}) writeFloat(out, f);
  out.write(name.data(), name.size());
  padToLength(out, 4, '\0');
  return FLYTError::NONE;
}

// ---- txl1 / fnl1 ----
FLYTError txl1::read(std::istream& in, const char* expected) {
  const int64_t start = in.tellg();
  if (!in.read(magic, 4)) FLYT_FAIL(REACHED_EOF);
  // One type serves the texture list and the font list; the expected magic tells them apart, and
  // write puts out the magic that is stored.
  if (std::memcmp(magic, expected, 4) != 0) FLYT_FAIL(UNKNOWN_SECTION);
  if (!(readBe(in, size) && readBe(in, count) && readBytes(in, reserved, 2))) FLYT_FAIL(REACHED_EOF);
  offsets.assign(count, 0);
  for (uint32_t& o : offsets)
    if (!readBe(in, o)) FLYT_FAIL(REACHED_EOF);
  names.clear();
  for (uint32_t o : offsets) {
    // The offsets count from the table at start + 12, not from the start of the section.
    names.push_back(readCString(in, start + 12 + o, false));
    in.clear();
    if (names.back().empty()) FLYT_FAIL(REACHED_EOF);
  }
  // Leaves by the stored size, which also passes the padding behind the last name.
  in.seekg(start + size);
  return FLYTError::NONE;
}

FLYTError txl1::write(std::ostream& out) {
  count = static_cast<uint16_t>(names.size());
  const int64_t start = beginOffsetSection(out, magic, count, reserved, names.size());
  offsets.clear();
  // The first name lies right behind the table: with two names at offset 8. If that name takes 8
  // bytes with its terminator, the second gets 16.
  uint32_t offset = 4 * static_cast<uint32_t>(names.size());
  for (const std::string& n : names) {
    offsets.push_back(offset);
    // Nothing is put between the names, so each must carry its own terminator, as the reader
    // leaves it.
    out.write(n.data(), n.size());
    offset += static_cast<uint32_t>(n.size());
  }
  size = endOffsetSection(out, start, offsets);
  return FLYTError::NONE;
}

// ---- cnt1 ----
FLYTError cnt1::read(std::istream& in) {
  const int64_t start = in.tellg();
  if (!in.read(magic, 4)) FLYT_FAIL(REACHED_EOF);
  if (std::memcmp(magic, "cnt1", 4) != 0) FLYT_FAIL(UNKNOWN_SECTION);
  if (!(readBe(in, size) && readBe(in, paneNamesOffset) && readBe(in, paneCount) && readBe(in, animationCount)))
    FLYT_FAIL(REACHED_EOF);
  // The control name follows the 16 bytes of fixed fields directly and has no offset of its own.
  controlName = readCString(in, in.tellg(), false);
  in.clear();
  if (controlName.empty()) FLYT_FAIL(REACHED_EOF);
  // The pane names are found by the stored offset, so the padding behind the control name need not
  // be counted.
  in.seekg(start + paneNamesOffset);
  paneNames.clear();
  for (uint16_t i = 0; i < paneCount; ++i)
    if (!readFixed(in, paneNames.emplace_back(), 24)) FLYT_FAIL(REACHED_EOF);
  FLYT_PASS(readPadding(in, 4));
  // The file holds no offset for this table. It begins at the first multiple of four behind the
  // pane names, and its place is noted because the animation offsets count from it.
  animationTableOffset = static_cast<uint32_t>(int64_t(in.tellg()) - start);
  animationOffsets.assign(animationCount, 0);
  for (uint32_t& o : animationOffsets)
    if (!readBe(in, o)) FLYT_FAIL(REACHED_EOF);
  animationNames.clear();
  for (uint32_t o : animationOffsets) {
    animationNames.push_back(readCString(in, start + animationTableOffset + o, false));
    in.clear();
    if (animationNames.back().empty()) FLYT_FAIL(REACHED_EOF);
  }
  in.seekg(start + size);
  return FLYTError::NONE;
}

FLYTError cnt1::write(std::ostream& out) {
  const int64_t start = pos(out);
  paneCount = static_cast<uint16_t>(paneNames.size());
  animationCount = static_cast<uint16_t>(animationNames.size());
  out.write(magic, 4);
  // Leaves room for the size and the offset of the pane names, both filled in at the end.
  seekOrPad(out, 8, std::ios::cur);
  writeBe16(out, paneCount);
  writeBe16(out, animationCount);
  out.write(controlName.data(), controlName.size());
  padToLength(out, 4, '\0');
  paneNamesOffset = static_cast<uint32_t>(pos(out) - start);
  for (const std::string& n : paneNames) writeFixed(out, n, 24);
  // Puts the animation table where the reader looks for it, at the next multiple of four.
  padToLength(out, 4, '\0');
  animationTableOffset = static_cast<uint32_t>(pos(out) - start);
  seekOrPad(out, 4 * int64_t(animationNames.size()), std::ios::cur);
  animationOffsets.clear();
  // Counted from the table, whose own length comes first: with three animations the first name is
  // at 12.
  uint32_t offset = 4 * static_cast<uint32_t>(animationNames.size());
  for (const std::string& n : animationNames) {
    animationOffsets.push_back(offset);
    out.write(n.data(), n.size());
    offset += static_cast<uint32_t>(n.size());
  }
  padToLength(out, 4, '\0');
  const int64_t end = pos(out);
  size = static_cast<uint32_t>(end - start);
  out.seekp(start + 4);
  // The size at 4 and the pane names' offset at 8 are neighbours, so two writes in a row fill
  // both.
  writeBe32(out, size);
  writeBe32(out, paneNamesOffset);
  // The table could only be filled now that the place of each name is known; afterwards the stream
  // returns to the end.
  out.seekp(start + animationTableOffset);
  for (uint32_t o : animationOffsets) writeBe32(out, o);
  out.seekp(end);
  return FLYTError::NONE;
}

// ---- usd1 ----
FLYTError usd1::read(std::istream& in) {
  const int64_t start = in.tellg();
  if (!in.read(magic, 4)) FLYT_FAIL(REACHED_EOF);
  if (std::memcmp(magic, "usd1", 4) != 0) FLYT_FAIL(UNKNOWN_SECTION);
  if (!(readBe(in, size) && readBe(in, count) && readBytes(in, reserved, 2))) FLYT_FAIL(REACHED_EOF);
  entries.clear();
  int64_t entryStart = start + 12;
  bool table = false;  // entry headers placed 12 bytes apart, their data and names behind them
  for (uint16_t i = 0; i < count; ++i) {
    // The string read of the entry before may have left an end-of-data state, which would stop
    // this seek or the reads.
    in.clear();
    in.seekg(entryStart);
    UserDataEntry e;
    if (!(readBe(in, e.nameOffset) && readBe(in, e.dataOffset) && readBe(in, e.dataCount) && readBe(in, e.kind) &&
          readBe(in, e.spare)))
      FLYT_FAIL(REACHED_EOF);
    // The first entry shows which of two arrangements the section uses. In a chain its data or
    // name starts at 12, right behind its own header. In a table the other headers come first, so
    // with two entries nothing can lie before 24, and a nearest offset above 12 means a table. A
    // single entry needs no decision.
    if (i == 0 && count > 1) {
      uint32_t nearest = 0xFFFFFFFF;
      for (uint32_t o : {e.nameOffset, e.dataOffset})
        if (o != 0) nearest = std::min(nearest, o);
      table = nearest != 0xFFFFFFFF && nearest > 12;
    }
    // Marks the furthest byte this entry uses, since its name and data may come in either order.
    // In a chain the next entry starts there.
    int64_t end = entryStart + 12;
    if (e.nameOffset != 0) {
      e.name = readCString(in, entryStart + e.nameOffset, false);
      in.clear();
      if (e.name.empty()) FLYT_FAIL(REACHED_EOF);
      // The name is counted with its padding, as the next entry starts on a multiple of four.
      end = std::max<int64_t>(end, entryStart + e.nameOffset + padded(uint32_t(e.name.size())));
    }
    // 0 is text, 1 integers and 2 floats, the same order as the alternatives of the data variant
    // that write relies on.
    if (e.kind > 2) FLYT_FAIL(UNEXPECTED_VALUE);
    if (e.dataOffset != 0) {
      // Both offsets of an entry count from the entry itself, not from the section.
      const int64_t at = entryStart + e.dataOffset;
      in.seekg(at);
      // Values are read one by one; a count beyond the stream is refused before allocating.
      if (uint64_t(e.dataCount) * (e.kind == 0 ? 1 : 4) > FileTypes::detail::bytesLeft(in)) FLYT_FAIL(REACHED_EOF);
      if (e.kind == 2) {
        std::vector<float> values(e.dataCount);
        for (float& f : values)
          if (!readFloat(in, f)) FLYT_FAIL(REACHED_EOF);
        e.data = std::move(values);
        end = std::max<int64_t>(end, at + 4 * int64_t(e.dataCount));
      } else if (e.kind == 1) {
        std::vector<int32_t> values(e.dataCount);
        for (int32_t& v : values)
          if (!readBe(in, v)) FLYT_FAIL(REACHED_EOF);
        e.data = std::move(values);
        end = std::max<int64_t>(end, at + 4 * int64_t(e.dataCount));
      } else if (e.dataCount != 0) {
        // With a count the text is taken as that many bytes, zeros and padding included, and is
        // not cut at a terminator.
        std::string text;
        if (!readFixed(in, text, e.dataCount)) FLYT_FAIL(REACHED_EOF);
        end = std::max<int64_t>(end, at + padded(e.dataCount));
        e.data = std::move(text);
      } else {
        // A text with count 0 but with an offset is read up to its terminator instead.
        std::string text = readCString(in, at, false);
        in.clear();
        if (text.empty()) FLYT_FAIL(REACHED_EOF);
        end = std::max<int64_t>(end, at + padded(uint32_t(text.size())));
        e.data = std::move(text);
      }
    }
    entries.push_back(std::move(e));
    // In a table the headers are 12 bytes apart, wherever the data lies.
    entryStart = table ? entryStart + 12 : end;
  }
  in.clear();
  in.seekg(start + size);
  return FLYTError::NONE;
}

FLYTError usd1::write(std::ostream& out) {
  const int64_t start = pos(out);
  count = static_cast<uint16_t>(entries.size());
  out.write(magic, 4);
  seekOrPad(out, 4, std::ios::cur);
  writeBe16(out, count);
  out.write(reinterpret_cast<const char*>(reserved), 2);
  for (UserDataEntry& e : entries) {
    const int64_t entryStart = pos(out);
    // Skips the two offsets and the count, 10 bytes, which are known only once data and name are
    // out. Kind and spare follow and complete the 12-byte header.
    seekOrPad(out, 10, std::ios::cur);
    // The kind follows from the data actually held, so an edit that changes the type needs no
    // second step. The order of the variant's alternatives must therefore stay text, integers,
    // floats.
    e.kind = static_cast<uint8_t>(e.data.index());
    out.put(static_cast<char>(e.kind));
    out.put(static_cast<char>(e.spare));
    e.dataOffset = 12;
    if (const auto* text = std::get_if<std::string>(&e.data)) {
      const int64_t dataStart = pos(out);
      out.write(text->data(), text->size());
      padToLength(out, 4, '\0');
      // The count of a text includes its padding: 5 bytes go out as 8 and are counted as 8, and
      // that many are read back.
      e.dataCount = static_cast<uint16_t>(pos(out) - dataStart);
      // An entry without data names none, so it cannot read back as its own name.
      if (text->empty()) e.dataOffset = 0;
    } else if (const auto* ints = std::get_if<std::vector<int32_t>>(&e.data)) {
      e.dataCount = static_cast<uint16_t>(ints->size());
      for (int32_t v : *ints) writeBe32(out, static_cast<uint32_t>(v));
    } else {
      const auto& floats = std::get<std::vector<float>>(e.data);
      e.dataCount = static_cast<uint16_t>(floats.size());
      for (float f : floats) writeFloat(out, f);
    }
    // An entry without a name gets offset 0, which the reader takes as none.
    e.nameOffset = e.name.empty() ? 0 : static_cast<uint32_t>(pos(out) - entryStart);
    // The name goes behind the data, so the nearest offset of a written entry is 12 and the reader
    // recognises the chained form.
    out.write(e.name.data(), e.name.size());
    padToLength(out, 4, '\0');
    const int64_t end = pos(out);
    // Returns to the entry's header; the three fields fill exactly the 10 bytes skipped above.
    out.seekp(entryStart);
    writeBe32(out, e.nameOffset);
    writeBe32(out, e.dataOffset);
    writeBe16(out, e.dataCount);
    out.seekp(end);
  }
  const int64_t end = pos(out);
  size = static_cast<uint32_t>(end - start);
  patch32(out, start + 4, size);
  return FLYTError::NONE;
}

// ---- grp1 ----
FLYTError grp1::read(std::istream& in, unsigned depth) {
  if (depth > kMaxDepth) FLYT_FAIL(UNEXPECTED_VALUE);
  if (!in.read(magic, 4)) FLYT_FAIL(REACHED_EOF);
  if (std::memcmp(magic, "grp1", 4) != 0) FLYT_FAIL(UNKNOWN_SECTION);
  // The fixed part is 36 bytes, and paneCount names of 24 bytes follow it.
  if (!(readBe(in, size) && readFixed(in, name, 24) && readBe(in, paneCount) && readBytes(in, reserved, 2)))
    FLYT_FAIL(REACHED_EOF);
  paneNames.clear();
  for (uint16_t i = 0; i < paneCount; ++i)
    if (!readFixed(in, paneNames.emplace_back(), 24)) FLYT_FAIL(REACHED_EOF);
  children.clear();
  char next[4];
  const auto behind = in.tellg();
  if (!in.read(next, 4)) {
    // A childless group may end the file: the usual root group of a layout without groups.
    const bool atEnd = in.gcount() == 0;
    in.clear();
    // Accepts a clean end only. If one to three bytes were left, the read got some of them, gcount
    // is not 0 and the file counts as cut short.
    if (atEnd && behind >= 0 && FileTypes::detail::streamSize(in) == uint64_t(behind)) {
      in.seekg(behind);
      return FLYTError::NONE;
    }
    // The state was cleared for the size check; the failure is put back so the caller still sees a
    // failed stream.
    in.setstate(std::ios::failbit);
    FLYT_FAIL(REACHED_EOF);
  }
  if (std::memcmp(next, "grs1", 4) != 0) {
    // The bytes belong to the next section, so they are given back. A group without a child list
    // ends here.
    in.seekg(-4, std::ios::cur);
    return FLYTError::NONE;
  }
  uint32_t marker = 0;
  if (!readBe(in, marker)) FLYT_FAIL(REACHED_EOF);
  // The markers that open and close a child list are bare headers, so their size must be 8.
  if (marker != 8) FLYT_FAIL(UNEXPECTED_VALUE);
  for (;;) {
    if (!in.read(next, 4)) FLYT_FAIL(REACHED_EOF);
    // This closing marker belongs to this level, because a nested group consumes its own inside
    // the recursive read.
    if (std::memcmp(next, "gre1", 4) == 0) {
      if (!readBe(in, marker)) FLYT_FAIL(REACHED_EOF);
      if (marker != 8) FLYT_FAIL(UNEXPECTED_VALUE);
      return FLYTError::NONE;
    }
    in.seekg(-4, std::ios::cur);
    if (std::memcmp(next, "grp1", 4) != 0) FLYT_FAIL(UNKNOWN_SECTION);
    FLYT_PASS(children.emplace_back().read(in, depth + 1));
  }
}

FLYTError grp1::write(std::ostream& out, uint16_t& sectionCount) {
  // Counts each section for the file header, markers included. A root with two childless groups
  // adds 5: itself, the opening marker, two groups and the closing marker.
  ++sectionCount;
  paneCount = static_cast<uint16_t>(paneNames.size());
  size = 36 + 24 * uint32_t(paneCount);
  out.write(magic, 4);
  writeBe32(out, size);
  writeFixed(out, name, 24);
  writeBe16(out, paneCount);
  out.write(reinterpret_cast<const char*>(reserved), 2);
  for (const std::string& n : paneNames) writeFixed(out, n, 24);
  // A childless group writes no markers at all; an empty pair is not needed, since the reader ends
  // the group at any other magic.
  if (!children.empty()) {
    out.write("grs1", 4);
    writeBe32(out, 8);
    ++sectionCount;
    for (grp1& child : children) (void)child.write(out, sectionCount);
    out.write("gre1", 4);
    writeBe32(out, 8);
    ++sectionCount;
  }
  return FLYTError::NONE;
}

// ---- materials ----
FLYTError Material::read(std::istream& in) {
  if (!(readFixed(in, name, 28) && readColor(in, colors[0]) && readColor(in, colors[1]) && readBe(in, flags)))
    FLYT_FAIL(REACHED_EOF);
  // Bits 11 and 18 announce no record of their own. They are kept as fields because write builds
  // the low flag bits anew.
  flagBit11 = (flags >> 11) & 1;
  flagBit18 = (flags >> 18) & 1;
  // The flags say how many records of each kind follow; there are no offsets, so the reading order
  // here must match write exactly. Flags of 0x15 mean one texture map, one SRT and one texture
  // coordinate generator.
  textureMaps.assign(flags & 3, {});
  for (TextureMap& m : textureMaps)
    if (!(readBe(in, m.textureIndex) && readBytes(in, m.settings, 2))) FLYT_FAIL(REACHED_EOF);
  textureSRTs.assign((flags >> 2) & 3, {});
  for (TextureSRT& s : textureSRTs)
    if (!(readVec2(in, s.translate) && readFloat(in, s.rotation) && readVec2(in, s.scale))) FLYT_FAIL(REACHED_EOF);
  texCoordGenerators.assign((flags >> 4) & 3, {});
  for (TexCoordGenerator& g : texCoordGenerators)
    if (!(readBytes(in, g.settings, 2) && readBytes(in, g.rest, 6))) FLYT_FAIL(REACHED_EOF);
  // Three bits wide, so up to seven stages, where the counts before it hold up to three.
  combinerStages.assign((flags >> 6) & 7, {});
  for (CombinerStage& c : combinerStages)
    if (!(readBytes(in, c.settings, 2) && readBytes(in, c.rest, 2))) FLYT_FAIL(REACHED_EOF);
  // Cleared first, so that a record from an earlier read does not remain and get written as
  // present.
  alphaCompare.reset();
  blendMode.reset();
  alphaBlendMode.reset();
  indirectParameter.reset();
  fontShadowColors.reset();
  // From here a single bit stands for a single optional record, apart from the two-bit count of
  // projection mappings.
  if ((flags >> 9) & 1) {
    AlphaCompare& a = alphaCompare.emplace();
    if (!(readBe(in, a.function) && readBytes(in, a.rest, 3) && readFloat(in, a.reference))) FLYT_FAIL(REACHED_EOF);
  }
  if ((flags >> 10) & 1)
    if (!readBytes(in, blendMode.emplace().settings, 4)) FLYT_FAIL(REACHED_EOF);
  if ((flags >> 12) & 1)
    if (!readBytes(in, alphaBlendMode.emplace().settings, 4)) FLYT_FAIL(REACHED_EOF);
  if ((flags >> 14) & 1) {
    IndirectParameter& p = indirectParameter.emplace();
    if (!(readFloat(in, p.rotation) && readFloat(in, p.scale[0]) && readFloat(in, p.scale[1]))) FLYT_FAIL(REACHED_EOF);
  }
  projectionMappings.assign((flags >> 15) & 3, {});
  for (ProjectionMapping& p : projectionMappings)
    if (!(readFloat(in, p.translate[0]) && readFloat(in, p.translate[1]) && readFloat(in, p.scale[0]) &&
          readFloat(in, p.scale[1]) && readBe(in, p.flags) && readBytes(in, p.rest, 3)))
      FLYT_FAIL(REACHED_EOF);
  if ((flags >> 17) & 1) {
    FontShadowColors& f = fontShadowColors.emplace();
    if (!(readColor(in, f.colors[0]) && readColor(in, f.colors[1]))) FLYT_FAIL(REACHED_EOF);
  }
  return FLYTError::NONE;
}

FLYTError Material::write(std::ostream& out) {
  const int64_t start = pos(out);
  writeFixed(out, name, 28);
  writeColor(out, colors[0]);
  writeColor(out, colors[1]);
  // Room for the flags, which are written last.
  seekOrPad(out, 4, std::ios::cur);
  // Drops bits 0 to 18 and keeps those above. The low bits are then rebuilt from the records
  // present, so adding or removing a record needs no change to the flags.
  uint32_t f = flags & ~0x0007FFFFu;
  // Bit 13 has no field that stands for it, so it is carried over from the old flags.
  f |= flags & (1u << 13);
  // The fields hold at most three texture maps, SRTs and generators and at most seven combiner
  // stages.
  f |= uint32_t(textureMaps.size() & 3) | (uint32_t(textureSRTs.size() & 3) << 2) |
       (uint32_t(texCoordGenerators.size() & 3) << 4) | (uint32_t(combinerStages.size() & 7) << 6);
  f |= (alphaCompare ? 1u : 0u) << 9 | (blendMode ? 1u : 0u) << 10 | (flagBit11 ? 1u : 0u) << 11 |
       (alphaBlendMode ? 1u : 0u) << 12 | (indirectParameter ? 1u : 0u) << 14 |
       (uint32_t(projectionMappings.size() & 3) << 15) | (fontShadowColors ? 1u : 0u) << 17 |
       (flagBit18 ? 1u : 0u) << 18;
  // Only as many sub-records as the flag bits count are written.
  for (size_t i = 0; i < (textureMaps.size() & 3); ++i) {
    writeBe16(out, textureMaps[i].textureIndex);
    out.write(reinterpret_cast<const char*>(textureMaps[i].settings), 2);
  }
  for (size_t i = 0; i < (textureSRTs.size() & 3); ++i) {
    const TextureSRT& s = textureSRTs[i];
    for (float v : {s.translate[0], s.translate[1], s.rotation, s.scale[0], s.scale[1]}) writeFloat(out, v);
  }
  for (size_t i = 0; i < (texCoordGenerators.size() & 3); ++i) {
    out.write(reinterpret_cast<const char*>(texCoordGenerators[i].settings), 2);
    out.write(reinterpret_cast<const char*>(texCoordGenerators[i].rest), 6);
  }
  for (size_t i = 0; i < (combinerStages.size() & 7); ++i) {
    out.write(reinterpret_cast<const char*>(combinerStages[i].settings), 2);
    out.write(reinterpret_cast<const char*>(combinerStages[i].rest), 2);
  }
  if (alphaCompare) {
    out.put(static_cast<char>(alphaCompare->function));
    out.write(reinterpret_cast<const char*>(alphaCompare->rest), 3);
    writeFloat(out, alphaCompare->reference);
  }
  if (blendMode) out.write(reinterpret_cast<const char*>(blendMode->settings), 4);
  if (alphaBlendMode) out.write(reinterpret_cast<const char*>(alphaBlendMode->settings), 4);
  if (indirectParameter)
    for (float v : {indirectParameter->rotation, indirectParameter->scale[0], indirectParameter->scale[1]})
      writeFloat(out, v);
  for (size_t i = 0; i < (projectionMappings.size() & 3); ++i) {
    const ProjectionMapping& p = projectionMappings[i];
    for (float v : {p.translate[0], p.translate[1], p.scale[0], p.scale[1]}) writeFloat(out, v);
    out.put(static_cast<char>(p.flags));
    out.write(reinterpret_cast<const char*>(p.rest), 3);
  }
  if (fontShadowColors) {
    writeColor(out, fontShadowColors->colors[0]);
    writeColor(out, fontShadowColors->colors[1]);
  }
  flags = f;
  // The flags sit behind the 28-byte name and two 4-byte colours, at 36. patch32 then returns to
  // the end, where the next material starts.
  patch32(out, start + 36, flags);
  return FLYTError::NONE;
}

FLYTError mat1::read(std::istream& in) {
  const int64_t start = in.tellg();
  if (!in.read(magic, 4)) FLYT_FAIL(REACHED_EOF);
  if (std::memcmp(magic, "mat1", 4) != 0) FLYT_FAIL(UNKNOWN_SECTION);
  if (!(readBe(in, size) && readBe(in, count) && readBytes(in, reserved, 2))) FLYT_FAIL(REACHED_EOF);
  offsets.assign(count, 0);
  for (uint32_t& o : offsets)
    if (!readBe(in, o)) FLYT_FAIL(REACHED_EOF);
  materials.clear();
  for (uint32_t o : offsets) {
    in.clear();
    // These offsets count from the start of the section, table and header included.
    in.seekg(start + o);
    FLYT_PASS(materials.emplace_back().read(in));
  }
  in.clear();
  in.seekg(start + size);
  return FLYTError::NONE;
}

FLYTError mat1::write(std::ostream& out) {
  count = static_cast<uint16_t>(materials.size());
  const int64_t start = beginOffsetSection(out, magic, count, reserved, materials.size());
  offsets.clear();
  for (Material& m : materials) {
    // Noted before the material is written, as its length varies with its optional records.
    offsets.push_back(static_cast<uint32_t>(pos(out) - start));
    (void)m.write(out);
  }
  size = endOffsetSection(out, start, offsets);
  return FLYTError::NONE;
}

// ---- panes ----
FLYTError PaneBase::read(std::istream& in) {
  // The common part of all pane kinds, 84 bytes in total. Whatever a kind adds starts at offset 84
  // of its section.
  if (!(in.read(magic, 4) && readBe(in, sectionSize) && readBe(in, flags) && readBe(in, origin) &&
        readBe(in, alpha) && readBe(in, scaleFlags) && readFixed(in, name, 24) && readFixed(in, userInfo, 8) &&
        readVec3(in, translation) && readVec3(in, rotation) && readVec2(in, scale) && readFloat(in, width) &&
        readFloat(in, height)))
    FLYT_FAIL(REACHED_EOF);
  return FLYTError::NONE;
}

FLYTError PaneBase::readBase(std::istream& in, const char* expected) {
  // The qualified call reads the common part only. Without the qualifier the override of the
  // concrete pane would run, which calls readBase again without end.
  FLYT_PASS(PaneBase::read(in));
  // Checked afterwards because the magic is itself the first field of the common part.
  if (std::memcmp(magic, expected, 4) != 0) FLYT_FAIL(UNKNOWN_SECTION);
  return FLYTError::NONE;
}

FLYTError PaneBase::write(std::ostream& out) {
  out.write(magic, 4);
  writeBe32(out, sectionSize);
  for (uint8_t b : {flags, origin, alpha, scaleFlags}) out.put(static_cast<char>(b));
  writeFixed(out, name, 24);
  writeFixed(out, userInfo, 8);
  for (float f : translation) writeFloat(out, f);
  for (float f : rotation) writeFloat(out, f);
  for (float f : scale) writeFloat(out, f);
  writeFloat(out, width);
  writeFloat(out, height);
  return FLYTError::NONE;
}

FLYTError pan1::read(std::istream& in) {
  const int64_t start = in.tellg();
  FLYT_PASS(readBase(in, "pan1"));
  // This kind adds nothing to the common part, so any size other than 84 is refused.
  if (sectionSize != 84) FLYT_FAIL(UNEXPECTED_VALUE);
  in.seekg(start + 84);
  return FLYTError::NONE;
}

FLYTError bnd1::read(std::istream& in) {
  const int64_t start = in.tellg();
  FLYT_PASS(readBase(in, "bnd1"));
  if (sectionSize != 84) FLYT_FAIL(UNEXPECTED_VALUE);
  in.seekg(start + 84);
  return FLYTError::NONE;
}

namespace {
bool readSets(std::istream& in, std::vector<TexCoordSet>& sets, uint8_t n) {
  sets.assign(n, {});
  for (TexCoordSet& s : sets)
    for (auto& pair : s.coords)
      if (!readVec2(in, pair)) return false;
  return true;
}
void writeSets(std::ostream& out, const std::vector<TexCoordSet>& sets) {
  // The count is stored in one byte, so at most 255 sets go out; the callers limit the count they
  // write in the same way.
  for (size_t i = 0; i < std::min<size_t>(sets.size(), 255); ++i)
    for (const auto& pair : sets[i].coords)
      for (float f : pair) writeFloat(out, f);
}
}  // namespace

FLYTError pic1::read(std::istream& in) {
  const int64_t start = in.tellg();
  FLYT_PASS(readBase(in, "pic1"));
  uint8_t n = 0;
  for (RGBA8& c : vertexColors)
    if (!readColor(in, c)) FLYT_FAIL(REACHED_EOF);
  if (!(readBe(in, materialIndex) && readBe(in, n) && readBe(in, reserved))) FLYT_FAIL(REACHED_EOF);
  if (!readSets(in, texCoords, n)) FLYT_FAIL(REACHED_EOF);
  // Leaves by the stored size, so bytes behind the last set are passed over.
  in.seekg(start + sectionSize);
  return FLYTError::NONE;
}

FLYTError pic1::write(std::ostream& out) {
  const int64_t start = pos(out);
  (void)PaneBase::write(out);
  for (const RGBA8& c : vertexColors) writeColor(out, c);
  writeBe16(out, materialIndex);
  out.put(static_cast<char>(std::min<size_t>(texCoords.size(), 255)));
  out.put(static_cast<char>(reserved));
  writeSets(out, texCoords);
  // Measured from what was written, so it follows the number of texture coordinate sets.
  sectionSize = static_cast<uint32_t>(pos(out) - start);
  patch32(out, start + 4, sectionSize);
  return FLYTError::NONE;
}

FLYTError wnd1::read(std::istream& in) {
  const int64_t start = in.tellg();
  FLYT_PASS(readBase(in, "wnd1"));
  uint8_t frameCount = 0, n = 0;
  uint32_t contentOffset = 0, frameTableOffset = 0;
  for (uint16_t& v : contentInflation)
    if (!readBe(in, v)) FLYT_FAIL(REACHED_EOF);
  for (uint16_t& v : frameSizes)
    if (!readBe(in, v)) FLYT_FAIL(REACHED_EOF);
  if (!(readBe(in, frameCount) && readBe(in, windowFlags) && readBytes(in, reserved, 2) &&
        readBe(in, contentOffset) && readBe(in, frameTableOffset)))
    FLYT_FAIL(REACHED_EOF);
  // Content and frame table are found by their offsets from the section start and need not follow
  // the fixed part directly.
  in.seekg(start + contentOffset);
  for (RGBA8& c : content.vertexColors)
    if (!readColor(in, c)) FLYT_FAIL(REACHED_EOF);
  if (!(readBe(in, content.materialIndex) && readBe(in, n) && readBe(in, content.reserved))) FLYT_FAIL(REACHED_EOF);
  if (!readSets(in, content.texCoords, n)) FLYT_FAIL(REACHED_EOF);
  in.seekg(start + frameTableOffset);
  // The table holds one offset for each frame, and each points to a 4-byte record, also counted
  // from the section start.
  std::vector<uint32_t> offsets(frameCount);
  for (uint32_t& o : offsets)
    if (!readBe(in, o)) FLYT_FAIL(REACHED_EOF);
  frames.clear();
  for (uint32_t o : offsets) {
    in.seekg(start + o);
    WndFrame& f = frames.emplace_back();
    if (!(readBe(in, f.materialIndex) && readBe(in, f.textureFlip) && readBe(in, f.reserved))) FLYT_FAIL(REACHED_EOF);
  }
  // The last frame read need not be the last data of the section, so the stored size decides where
  // the next one begins.
  in.seekg(start + sectionSize);
  return FLYTError::NONE;
}

FLYTError wnd1::write(std::ostream& out) {
  const int64_t start = pos(out);
  (void)PaneBase::write(out);
  // The frame count is one byte, so the count, the table and the records are all limited to the
  // same number.
  const size_t f = std::min<size_t>(frames.size(), 255);
  for (uint16_t v : contentInflation) writeBe16(out, v);
  for (uint16_t v : frameSizes) writeBe16(out, v);
  out.put(static_cast<char>(f));
  out.put(static_cast<char>(windowFlags));
  out.write(reinterpret_cast<const char*>(reserved), 2);
  // Room for the offsets of the content and the frame table, filled in below.
  seekOrPad(out, 8, std::ios::cur);
  const uint32_t contentOffset = static_cast<uint32_t>(pos(out) - start);
  for (const RGBA8& c : content.vertexColors) writeColor(out, c);
  writeBe16(out, content.materialIndex);
  out.put(static_cast<char>(std::min<size_t>(content.texCoords.size(), 255)));
  out.put(static_cast<char>(content.reserved));
  writeSets(out, content.texCoords);
  const uint32_t frameTableOffset = static_cast<uint32_t>(pos(out) - start);
  // Leaves room for the table before the records: with four frames the first record lies 16 bytes
  // behind the table's start.
  seekOrPad(out, start + frameTableOffset + 4 * int64_t(f));
  std::vector<uint32_t> offsets;
  for (size_t i = 0; i < f; ++i) {
    offsets.push_back(static_cast<uint32_t>(pos(out) - start));
    writeBe16(out, frames[i].materialIndex);
    out.put(static_cast<char>(frames[i].textureFlip));
    out.put(static_cast<char>(frames[i].reserved));
  }
  padToLength(out, 4, '\0');
  const int64_t end = pos(out);
  sectionSize = static_cast<uint32_t>(end - start);
  out.seekp(start + 4);
  writeBe32(out, sectionSize);
  // The two offsets sit at 104: 84 bytes of common part, 16 of inflation and frame sizes and 4 of
  // counts, flags and reserved bytes.
  out.seekp(start + 104);
  writeBe32(out, contentOffset);
  writeBe32(out, frameTableOffset);
  out.seekp(start + frameTableOffset);
  for (uint32_t o : offsets) writeBe32(out, o);
  out.seekp(end);
  return FLYTError::NONE;
}

FLYTError txt1::read(std::istream& in) {
  const int64_t start = in.tellg();
  FLYT_PASS(readBase(in, "txt1"));
  uint32_t textOffset = 0, idOffset = 0;
  // The chain covers the fixed part up to 160. The text offset lies at 100 and the identifier
  // offset at 128, the places write patches later.
  if (!(readBe(in, textBufferSize) && readBe(in, textStringSize) && readBe(in, materialIndex) &&
        readBe(in, fontIndex) && readBe(in, textPosition) && readBe(in, textAlignment) && readBe(in, textFlags) &&
        readBe(in, reserved) && readFloat(in, italicRatio) && readBe(in, textOffset) && readColor(in, fontTopColor) &&
        readColor(in, fontBottomColor) && readVec2(in, fontSize) && readFloat(in, charSpacing) &&
        readFloat(in, lineSpacing) && readBe(in, idOffset) && readVec2(in, shadowOffset) &&
        readVec2(in, shadowScale) && readColor(in, shadowTopColor) && readColor(in, shadowBottomColor) &&
        readFloat(in, shadowItalicRatio)))
    FLYT_FAIL(REACHED_EOF);
  text.clear();
  if (textOffset != 0) {
    // The terminator is kept, so an empty result means that the data ended before one was found.
    std::u16string units = readUTF16String(in, start + textOffset, false);
    in.clear();
    if (units.empty()) FLYT_FAIL(REACHED_EOF);
    // The buffer size is a 16-bit byte count: 32767 units take 65534 bytes, and one more would
    // overflow it.
    if (units.size() > 32767) FLYT_FAIL(UNEXPECTED_VALUE);
    // The units were assembled low byte first while the file stores the high byte first, so they
    // are swapped before use.
    swapTextEndian(0, units);
    text = std::move(units);
  }
  textIdentifier.clear();
  if (idOffset != 0) {
    textIdentifier = readCString(in, start + idOffset, false);
    in.clear();
    if (textIdentifier.empty()) FLYT_FAIL(REACHED_EOF);
  }
  perCharTransform.reset();
  // Bit 0x10 announces one more offset at 160, directly behind the fixed part. The seek is needed
  // because reading the strings has moved the position.
  if (textFlags & 0x10) {
    uint32_t transformOffset = 0;
    in.seekg(start + 160);
    if (!readBe(in, transformOffset)) FLYT_FAIL(REACHED_EOF);
    in.seekg(start + transformOffset);
    PerCharacterTransform& t = perCharTransform.emplace();
    if (!(readFloat(in, t.values[0]) && readFloat(in, t.values[1]) && readBytes(in, t.bytes, 4)))
      FLYT_FAIL(REACHED_EOF);
  }
  in.seekg(start + sectionSize);
  return FLYTError::NONE;
}

FLYTError txt1::write(std::ostream& out) {
  const int64_t start = pos(out);
  const std::u16string units = ensureNulTerminated(text);
  // Checked before the first byte goes out, so a text that is too long leaves the stream
  // untouched.
  if (units.size() > 32767) FLYT_FAIL(UNEXPECTED_VALUE);
  // The stored text takes on the terminator too, so the object matches what a reader would get
  // back.
  text = units;
  // An edit may have set a larger buffer than the text needs; that size is kept.
  textBufferSize = std::max<uint16_t>(textBufferSize, static_cast<uint16_t>(2 * units.size()));
  (void)PaneBase::write(out);
  // Of these only the buffer size was fitted to the text; textStringSize goes out as the caller
  // left it.
  for (uint16_t v : {textBufferSize, textStringSize, materialIndex, fontIndex}) writeBe16(out, v);
  for (uint8_t b : {textPosition, textAlignment, textFlags, reserved}) out.put(static_cast<char>(b));
  writeFloat(out, italicRatio);
  seekOrPad(out, 4, std::ios::cur);
  writeColor(out, fontTopColor);
  writeColor(out, fontBottomColor);
  writeFloat(out, fontSize[0]);
  writeFloat(out, fontSize[1]);
  writeFloat(out, charSpacing);
  writeFloat(out, lineSpacing);
  seekOrPad(out, 4, std::ios::cur);
  for (float f : {shadowOffset[0], shadowOffset[1], shadowScale[0], shadowScale[1]}) writeFloat(out, f);
  writeColor(out, shadowTopColor);
  writeColor(out, shadowBottomColor);
  writeFloat(out, shadowItalicRatio);
  // The extra offset exists only with a transform. The reader goes by bit 0x10 of textFlags
  // instead, so the flag and the transform must agree.
  if (perCharTransform) seekOrPad(out, 4, std::ios::cur);
  // The text begins at 160, or at 164 when the transform's offset is present.
  const uint32_t textOffset = static_cast<uint32_t>(pos(out) - start);
  for (char16_t u : units) writeBe16(out, static_cast<uint16_t>(u));
  padToLength(out, 4, '\0');
  uint32_t idOffset = 0;
  // Without an identifier no bytes are written and its offset is not patched; the reader treats an
  // offset of 0 as none.
  if (!textIdentifier.empty()) {
    idOffset = static_cast<uint32_t>(pos(out) - start);
    out.write(textIdentifier.data(), textIdentifier.size());
    padToLength(out, 4, '\0');
  }
  uint32_t transformOffset = 0;
  if (perCharTransform) {
    transformOffset = static_cast<uint32_t>(pos(out) - start);
    writeFloat(out, perCharTransform->values[0]);
    writeFloat(out, perCharTransform->values[1]);
    out.write(reinterpret_cast<const char*>(perCharTransform->bytes), 4);
  }
  const int64_t end = pos(out);
  sectionSize = static_cast<uint32_t>(end - start);
  patch32(out, start + 4, sectionSize);
  // The offsets are patched last because each block's place depends on the length of the one
  // before.
  patch32(out, start + 100, textOffset);
  if (idOffset) patch32(out, start + 128, idOffset);
  if (perCharTransform) patch32(out, start + 160, transformOffset);
  out.seekp(end);
  return FLYTError::NONE;
}

// The pane is held by an owning pointer, so a copy needs a clone of its own; a property without a
// pane stays without one.
PartProperty::PartProperty(const PartProperty& other)
    : name(other.name),
      pane(other.pane ? other.pane->clone() : nullptr),
      userData(other.userData),
      extraBlock(other.extraBlock) {
  std::memcpy(bytes, other.bytes, 4);
}

PartProperty& PartProperty::operator=(const PartProperty& other) {
  // Copies into a temporary and moves that in, so the target changes only after the copy has
  // succeeded. It relies on a move assignment: without one this line would call itself.
  if (this != &other) *this = PartProperty(other);
  return *this;
}

FLYTError prt1::read(std::istream& in) {
  const int64_t start = in.tellg();
  FLYT_PASS(readBase(in, "prt1"));
  // A part may hold another part in a property, so this read can recurse. It takes no depth
  // argument; the outer part sets the depth on the inner pane before reading it.
  if (depth > kMaxDepth) FLYT_FAIL(UNEXPECTED_VALUE);
  uint32_t count = 0;
  if (!(readBe(in, count) && readFloat(in, partScale[0]) && readFloat(in, partScale[1]))) FLYT_FAIL(REACHED_EOF);
  // Each property record takes 40 bytes; a count beyond the section cannot be real.
  if (uint64_t(count) * 40 > FileTypes::detail::bytesLeft(in)) FLYT_FAIL(REACHED_EOF);
  properties.clear();
  // Follows the furthest end of this record and its blocks. The blocks lie between the records, so
  // the next record cannot be found by counting 40 bytes.
  int64_t next = in.tellg();
  for (uint32_t i = 0; i < count; ++i) {
    in.clear();
    in.seekg(next);
    PartProperty& p = properties.emplace_back();
    uint32_t paneOffset = 0, userOffset = 0, extraOffset = 0;
    if (!(readFixed(in, p.name, 24) && readBytes(in, p.bytes, 4) && readBe(in, paneOffset) &&
          readBe(in, userOffset) && readBe(in, extraOffset)))
      FLYT_FAIL(REACHED_EOF);
    next = in.tellg();
    // Every block is read where its offset points; the next record follows the last of them.
    if (paneOffset != 0) {
      std::string magic4;
      in.seekg(start + paneOffset);
      if (!peekMagic(in, magic4)) FLYT_FAIL(REACHED_EOF);
      // A plain pane is not allowed here and gives UNKNOWN_SECTION like an unknown magic.
      p.pane = makePane(magic4, false);
      if (!p.pane) FLYT_FAIL(UNKNOWN_SECTION);
      p.pane->depth = depth + 1;
      FLYT_PASS(p.pane->read(in));
      // The inner pane's own size field gives its end, and max keeps the furthest one if blocks
      // are stored in another order.
      next = std::max<int64_t>(next, start + paneOffset + p.pane->sectionSize);
    }
    if (userOffset != 0) {
      in.clear();
      in.seekg(start + userOffset);
      FLYT_PASS(p.userData.emplace().read(in));
      next = std::max<int64_t>(next, start + userOffset + p.userData->size);
    }
    if (extraOffset != 0) {
      in.clear();
      in.seekg(start + extraOffset);
      // The block has a fixed length of 52 bytes and is kept unread, as raw bytes.
      if (!readBytes(in, p.extraBlock.emplace().data(), 52)) FLYT_FAIL(REACHED_EOF);
      next = std::max<int64_t>(next, start + extraOffset + 52);
    }
  }
  // The part name has no offset: it starts behind the last block of the last property, or behind
  // the fixed part if there are no properties.
  partName = readCString(in, next, false);
  in.clear();
  if (partName.empty()) FLYT_FAIL(REACHED_EOF);
  in.seekg(start + sectionSize);
  return FLYTError::NONE;
}

FLYTError prt1::write(std::ostream& out) {
  const int64_t start = pos(out);
  (void)PaneBase::write(out);
  writeBe32(out, static_cast<uint32_t>(properties.size()));
  writeFloat(out, partScale[0]);
  writeFloat(out, partScale[1]);
  for (PartProperty& p : properties) {
    const int64_t recordStart = pos(out);
    writeFixed(out, p.name, 24);
    out.write(reinterpret_cast<const char*>(p.bytes), 4);
    // Room for the three offsets, which end the 40-byte record; the blocks follow directly.
    seekOrPad(out, 12, std::ios::cur);
    // An offset that stays 0 tells the reader that the block is absent.
    uint32_t offsets[3] = {0, 0, 0};
    if (p.pane) {
      offsets[0] = static_cast<uint32_t>(pos(out) - start);
      FLYT_PASS(p.pane->write(out));
    }
    if (p.userData) {
      offsets[1] = static_cast<uint32_t>(pos(out) - start);
      FLYT_PASS(p.userData->write(out));
    }
    if (p.extraBlock) {
      offsets[2] = static_cast<uint32_t>(pos(out) - start);
      out.write(reinterpret_cast<const char*>(p.extraBlock->data()), 52);
    }
    const int64_t end = pos(out);
    // The offsets start at 28, behind the 24-byte name and four bytes; they count from the part's
    // section, not from the record.
    out.seekp(recordStart + 28);
    for (uint32_t o : offsets) writeBe32(out, o);
    out.seekp(end);
  }
  // Written as held, so the name must carry its own terminator, as the reader leaves it.
  out.write(partName.data(), partName.size());
  padToLength(out, 4, '\0');
  const int64_t end = pos(out);
  sectionSize = static_cast<uint32_t>(end - start);
  patch32(out, start + 4, sectionSize);
  return FLYTError::NONE;
}
}  // namespace OrrinWare::Layout

// ---- pane tree ----
FLYTError PaneNode::read(std::istream& in, unsigned depth) {
  if (depth > kMaxDepth) FLYT_FAIL(UNEXPECTED_VALUE);
  userData.reset();
  char m[4];
  if (!in.read(m, 4)) FLYT_FAIL(REACHED_EOF);
  // Keeps the four magic bytes in file order, without a swap.
  std::memcpy(&type, m, 4);
  pane = makePane(std::string(m, 4), true);
  if (!pane) FLYT_FAIL(UNKNOWN_SECTION);
  in.seekg(-4, std::ios::cur);
  FLYT_PASS(pane->read(in));
  char next[4];
  // A pane cannot be the last thing in the file; at least four more bytes must follow, such as the
  // next pane, a marker or the root group.
  if (!in.read(next, 4)) FLYT_FAIL(REACHED_EOF);
  if (std::memcmp(next, "usd1", 4) == 0) {
    in.seekg(-4, std::ios::cur);
    // User data directly behind a pane belongs to that pane, and a child list may still come after
    // it.
    FLYT_PASS(userData.emplace().read(in));
    const auto behind = in.tellg();
    // After user data the file may end, unlike after a bare pane: a failed read is cleared and the
    // node ends there without an error.
    if (!in.read(next, 4) || std::memcmp(next, "pas1", 4) != 0) {
      in.clear();
      in.seekg(behind);
      return FLYTError::NONE;
    }
  } else if (std::memcmp(next, "pas1", 4) != 0) {
    // The magic belongs to a sibling, a closing marker or a later section, so it is given back to
    // the caller.
    in.seekg(-4, std::ios::cur);
    return FLYTError::NONE;
  }
  uint32_t size = 0;
  if (!readBe(in, size)) FLYT_FAIL(REACHED_EOF);
  if (size != 8) FLYT_FAIL(UNEXPECTED_VALUE);
  children.clear();
  for (;;) {
    if (!in.read(next, 4)) FLYT_FAIL(REACHED_EOF);
    // The closing marker of this node; a nested node consumes its own inside the recursive read.
    if (std::memcmp(next, "pae1", 4) == 0) break;
    in.seekg(-4, std::ios::cur);
    const auto before = in.tellg();
    FLYT_PASS(children.emplace_back().read(in, depth + 1));
    // A pane leaves by its stored size, and a size of 0 would put the stream back at its own
    // start. Without this test the loop would read the same child for ever.
    if (in.tellg() <= before) FLYT_FAIL(UNEXPECTED_VALUE);
  }
  // Only the magic of the closing marker has been read so far; its size completes it and must be
  // 8.
  if (!readBe(in, size)) FLYT_FAIL(REACHED_EOF);
  if (size != 8) FLYT_FAIL(UNEXPECTED_VALUE);
  return FLYTError::NONE;
}

FLYTError PaneNode::write(std::ostream& out, uint16_t& sectionCount) {
  // The count covers markers as well. A pane with user data and one plain child adds 5: the pane,
  // its data, the opening marker, the child and the closing marker.
  ++sectionCount;
  if (!pane) FLYT_FAIL(UNEXPECTED_VALUE);
  FLYT_PASS(pane->write(out));
  if (userData) {
    ++sectionCount;
    FLYT_PASS(userData->write(out));
  }
  // No markers are written without children, and the reader then ends the node at the next magic.
  if (children.empty()) return FLYTError::NONE;
  out.write("pas1", 4);
  writeBe32(out, 8);
  ++sectionCount;
  for (PaneNode& child : children) FLYT_PASS(child.write(out, sectionCount));
  out.write("pae1", 4);
  writeBe32(out, 8);
  ++sectionCount;
  return FLYTError::NONE;
}

namespace {
PaneNode deepCopy(const PaneNode& node) {
  PaneNode copy;
  copy.type = node.type;
  copy.userData = node.userData;
  // The pane is owned by its node, so it is cloned; sharing it would let an edit of the copy
  // change the original.
  copy.pane = node.pane ? node.pane->clone() : nullptr;
  copy.children.reserve(node.children.size());
  for (const PaneNode& child : node.children) copy.children.push_back(deepCopy(child));
  return copy;
}
}  // namespace

PaneNode* PaneNode::duplicateChild(unsigned index) {
  // An index out of range gives null. Otherwise the copy becomes the last child, and the returned
  // pointer holds until the list of children changes again.
  if (index >= children.size()) return nullptr;
  // Made before the append, which may move the children.
  PaneNode copy = deepCopy(children[index]);
  children.push_back(std::move(copy));
  return &children.back();
}

namespace FileTypes {
FLYTError FLYTFile::load(std::istream& in) {
  if (!in.read(magic, 4)) FLYT_FAIL(REACHED_EOF);
  if (std::memcmp(magic, "FLYT", 4) != 0) FLYT_FAIL(NOT_FLYT);
  if (!(readBe(in, byteOrderMark) && readBe(in, headerSize) && readBe(in, version) && readBe(in, fileSize) &&
        readBe(in, sectionCount) && readBytes(in, padding, 2)))
    FLYT_FAIL(REACHED_EOF);
  // The header fields read above add up to 20 bytes, the one header size accepted; the layout
  // section follows at once.
  if (byteOrderMark != 0xFEFF || headerSize != 20) FLYT_FAIL(UNEXPECTED_VALUE);
  if (version != 0x02020000) FLYT_FAIL(UNKNOWN_VERSION);
  if (padding[0] || padding[1]) FLYT_FAIL(UNEXPECTED_VALUE);
  FLYT_PASS(layout.read(in));
  std::string magic4;
  // The three lists are optional but have a fixed order: textures, fonts, materials. Each step
  // peeks at the magic and moves on if it does not match, so a list out of order reaches the loop
  // below and is refused.
  if (!peekMagic(in, magic4)) FLYT_FAIL(REACHED_EOF);
  if (magic4 == "txl1") {
    FLYT_PASS(textureList.emplace().read(in));
    if (!peekMagic(in, magic4)) FLYT_FAIL(REACHED_EOF);
  }
  if (magic4 == "fnl1") {
    FLYT_PASS(fontList.emplace().read(in));
    if (!peekMagic(in, magic4)) FLYT_FAIL(REACHED_EOF);
  }
  if (magic4 == "mat1") {
    FLYT_PASS(materials.emplace().read(in));
    if (!peekMagic(in, magic4)) FLYT_FAIL(REACHED_EOF);
  }
  for (;;) {
    // A section the writer would drop is refused instead of silently lost.
    if (!layoutSectionSet.count(magic4)) FLYT_FAIL(UNKNOWN_SECTION);
    // Noted to prove that the reader called below has moved forward.
    const auto before = in.tellg();
    if (magic4 == "usd1") {
      // User data behind a pane has been taken by that pane's node, so what arrives here belongs
      // to the layout as a whole.
      FLYT_PASS(userData.emplace().read(in));
    } else if (magic4 == "cnt1") {
      FLYT_PASS(control.emplace().read(in));
    } else if (magic4 == "grp1") {
      FLYT_PASS(rootGroup.read(in));
    } else {
      // The other magics have been handled, so this is one of the pane kinds, and the call reads
      // the whole tree below it.
      FLYT_PASS(rootPane.read(in));
    }
    const auto here = in.tellg();
    // A section that claims no bytes would be read again and again.
    if (here >= 0 && here <= before) FLYT_FAIL(UNEXPECTED_VALUE);
    // The end is judged by the header's file size; sectionCount is not used for it. A position of
    // -1, from a failed stream, also ends the loop.
    if (here < 0 || uint64_t(here) >= fileSize) return FLYTError::NONE;
    if (!peekMagic(in, magic4)) FLYT_FAIL(REACHED_EOF);
  }
}

FLYTError FLYTFile::write(std::ostream& out) {
  out.write(magic, 4);
  writeBe16(out, byteOrderMark);
  writeBe16(out, headerSize);
  writeBe32(out, version);
  // Room for the file size and the section count, known only at the end.
  seekOrPad(out, 6, std::ios::cur);
  out.write(reinterpret_cast<const char*>(padding), 2);
  // Starts at 1 for the layout section, which is always written.
  uint16_t count = 1;
  (void)layout.write(out);
  if (textureList) {
    (void)textureList->write(out);
    ++count;
  }
  if (fontList) {
    (void)fontList->write(out);
    ++count;
  }
  if (materials) {
    (void)materials->write(out);
    ++count;
  }
  // The pane tree adds its own sections to the count, and the group tree below does the same. A
  // root node without a pane makes this fail.
  FLYT_PASS(rootPane.write(out, count));
  (void)rootGroup.write(out, count);
  if (control) {
    (void)control->write(out);
    ++count;
  }
  if (userData) {
    FLYT_PASS(userData->write(out));
    ++count;
  }
  // The position is taken as the file size, and the header is patched at 12, so the layout must
  // start at position 0 of the stream.
  fileSize = static_cast<uint32_t>(pos(out));
  sectionCount = count;
  out.seekp(12);
  writeBe32(out, fileSize);
  writeBe16(out, sectionCount);
  // Leaves the stream behind the last byte and not inside the header.
  out.seekp(fileSize);
  return FLYTError::NONE;
}

// Sets the header values that load insists on. File size and section count can stay 0, as write
// works them out, and the optional sections are removed.
void FLYTFile::initEmpty() {
  std::memcpy(magic, "FLYT", 4);
  byteOrderMark = 0xFEFF;
  headerSize = 20;
  version = 0x02020000;
  fileSize = 0;
  sectionCount = 0;
  layout.origin = 1;
  layout.width = 1280.0f;
  layout.height = 720.0f;
  layout.partWidth = 0.0f;
  layout.partHeight = 0.0f;
  layout.name.clear();
  textureList.reset();
  fontList.reset();
  materials.reset();
  control.reset();
  userData.reset();
}
}  // namespace FileTypes
