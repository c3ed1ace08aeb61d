/*
 * Converts message files between four parallel section tables and one map of messages, with the
 * label's index as the key that ties the tables together. On loading, the section readers fill
 * their tables, and the join runs once the indices have been checked against the table lengths. On
 * writing, the map is the source: messages are ordered and renumbered, the tables refilled, then
 * sizes and text offsets computed, and only then are the bytes put out. The section writers rely
 * on that order, because they emit the sizes and offsets they find.
 */
#include "filetypes/msbt.h"

#include <algorithm>
#include <cstring>

#include "filetypes/internal/bytes.h"
#include "filetypes/internal/errors.h"
#include "utility/file.h"

namespace {
constexpr const char* kUnit = __FILE__;
// Nine one-byte, three two-byte and two four-byte fields: 9 + 6 + 8 = 23. The struct in memory is
// usually padded to 24 bytes, so records are read and written field by field, not as one block.
constexpr uint32_t kAttributeSize = 23;
constexpr uint32_t kDefaultSlotCount = 101;
const char kPad = char(0xAB);

#define MSBT_FAIL(err) LMS_FAIL_IN(err, kUnit)
#define PASS_ON(expr) FT_PASS_ON(expr, kUnit)
}  // namespace

// Swapping twice restores the text, so reading and writing share this function. Both pass 0, which
// fits big-endian file text on a little-endian host: 0x4100 becomes 0x0041.
void swapTextEndian(const uint32_t& byteOrder, std::u16string& text) {
  if (byteOrder == 1) return;
  for (char16_t& c : text) c = char16_t((uint16_t(c) >> 8) | (uint16_t(c) << 8));
}

// Appends to entries, so the table must be empty beforehand; initEmpty clears it.
LMSError ATR1::read(std::istream& in) {
  using FileTypes::detail::readBe;
  // Taken before the 16-byte frame, so that start + 16 + size is the end of the section body.
  const int64_t start = in.tellg();
  LMS_READ_FRAME(in, "ATR1", kUnit);
  if (!readBe(in, entryCount) || !readBe(in, entrySize)) MSBT_FAIL(REACHED_EOF);
  if (entrySize != kAttributeSize) MSBT_FAIL(UNEXPECTED_VALUE);
  // Checked before the reserve, so a huge count in a short file fails here and does not ask for
  // memory. The product is formed in 64 bits because it can exceed 32.
  if (FileTypes::detail::bytesLeft(in) < uint64_t(entryCount) * kAttributeSize) MSBT_FAIL(REACHED_EOF);
  entries.reserve(entryCount);
  for (uint32_t i = 0; i < entryCount; ++i) {
    Attributes a;
    if (!(readBe(in, a.attr0) && readBe(in, a.attr1) && readBe(in, a.attr2) && readBe(in, a.attr3) &&
          readBe(in, a.attr4) && readBe(in, a.attr5) && readBe(in, a.attr6) && readBe(in, a.attr7) &&
          readBe(in, a.attr8) && readBe(in, a.attr9) && readBe(in, a.attr10) &&
          readBe(in, a.attr11) && readBe(in, a.attr12) && readBe(in, a.attr13)))
      MSBT_FAIL(REACHED_EOF);
    entries.push_back(a);
  }
  trailing.clear();
  // The 8 bytes are the entry count and the entry size, which belong to the body. Two entries take
  // 8 + 46 = 54 bytes, so a size of 60 leaves 6 trailing bytes.
  const uint64_t records = 8 + uint64_t(entryCount) * kAttributeSize;
  if (size > records) {
    // The size comes from the file: the bytes must be there before we make room for them.
    if (FileTypes::detail::bytesLeft(in) < size - records) MSBT_FAIL(REACHED_EOF);
    trailing.resize(size - records);
    if (!in.read(trailing.data(), std::streamsize(trailing.size()))) MSBT_FAIL(REACHED_EOF);
  }
  in.seekg(start + 16 + int64_t(size));
  PASS_ON(readPadding<LMSError>(in, 16, &kPad));
  return LMSError::NONE;
}

void ATR1::write(std::ostream& out) {
  using namespace FileTypes::detail;
  // The count follows the table, but the size in the frame does not: the caller has to set it
  // first, with the trailing bytes included.
  entryCount = static_cast<uint32_t>(entries.size());
  SectionHeader::write(out);
  writeBe32(out, entryCount);
  writeBe32(out, entrySize);
  for (const Attributes& a : entries) {
    out.put(char(a.attr0));
    out.put(char(a.attr1));
    out.put(char(a.attr2));
    out.put(char(a.attr3));
    writeBe16(out, a.attr4);
    writeBe16(out, a.attr5);
    out.put(char(a.attr6));
    out.put(char(a.attr7));
    out.put(char(a.attr8));
    out.put(char(a.attr9));
    writeBe16(out, a.attr10);
    out.put(char(a.attr11));
    writeBe32(out, a.attr12);
    writeBe32(out, a.attr13);
  }
  out.write(trailing.data(), std::streamsize(trailing.size()));
  padToLength(out, 16, kPad);
}

LMSError TSY1::read(std::istream& in) {
  LMS_READ_FRAME(in, "TSY1", kUnit);
  if (FileTypes::detail::bytesLeft(in) < size) MSBT_FAIL(REACHED_EOF);
  // The section stores no count; it follows from the size, so 12 bytes give three values.
  values.reserve(size / 4);
  for (uint32_t i = 0; i < size / 4; ++i) {
    uint32_t v;
    if (!FileTypes::detail::readBe(in, v)) MSBT_FAIL(REACHED_EOF);
    values.push_back(v);
  }
  PASS_ON(readPadding<LMSError>(in, 16, &kPad));
  return LMSError::NONE;
}

void TSY1::write(std::ostream& out) {
  SectionHeader::write(out);
  for (uint32_t v : values) FileTypes::detail::writeBe32(out, v);
  padToLength(out, 16, kPad);
}

// The file gives no text lengths. A text runs from its own offset to the offset of the next one,
// and the last runs to the end of the section. Terminators within that range stay part of the
// text.
LMSError TXT2::read(std::istream& in) {
  using FileTypes::detail::readBe;
  const int64_t start = in.tellg();
  LMS_READ_FRAME(in, "TXT2", kUnit);
  if (!readBe(in, entryCount)) MSBT_FAIL(REACHED_EOF);
  // The whole section body must be in the stream, and the offsets inside it.
  if (FileTypes::detail::bytesLeft(in) + 4 < size) MSBT_FAIL(REACHED_EOF);
  // The count and the offset table must fit in the body: three entries need 4 + 12 = 16 bytes.
  if (uint64_t(entryCount) * 4 + 4 > size) MSBT_FAIL(UNEXPECTED_VALUE);
  entries.reserve(entryCount);
  for (uint32_t i = 0; i < entryCount; ++i) {
    TXT2Entry entry;
    // Reading a text moves the stream away from the offset table, so each round seeks back. The 20
    // bytes are the frame and the count.
    in.seekg(start + 20 + 4 * int64_t(i));
    if (!readBe(in, entry.offset)) MSBT_FAIL(REACHED_EOF);
    // The last entry has no successor to read an end from; for the others the next four bytes are
    // the following entry's offset.
    if (i + 1 == entryCount) {
      entry.end = size;
    } else if (!readBe(in, entry.end)) {
      MSBT_FAIL(REACHED_EOF);
    }
    if (entry.offset > entry.end || entry.end > size) MSBT_FAIL(UNEXPECTED_VALUE);
    // Offsets count bytes and the string counts 16-bit units: offset 12 and end 18 give three
    // units.
    entry.text.resize((entry.end - entry.offset) / 2);
    in.seekg(start + 16 + int64_t(entry.offset));
    if (!in.read(reinterpret_cast<char*>(entry.text.data()), std::streamsize(entry.text.size() * 2)))
      MSBT_FAIL(REACHED_EOF);
    swapTextEndian(0, entry.text);
    entries.push_back(std::move(entry));
  }
  PASS_ON(readPadding<LMSError>(in, 16, &kPad));
  return LMSError::NONE;
}

// Writes the offsets as stored, so they must already match the text lengths; MSBTFile::write
// computes them just before. No terminator is added.
void TXT2::write(std::ostream& out) {
  entryCount = static_cast<uint32_t>(entries.size());
  SectionHeader::write(out);
  FileTypes::detail::writeBe32(out, entryCount);
  for (const TXT2Entry& e : entries) FileTypes::detail::writeBe32(out, e.offset);
  for (const TXT2Entry& e : entries) {
    // Swaps a copy, so the text in memory stays in host order.
    std::u16string be = e.text;
    swapTextEndian(0, be);
    out.write(reinterpret_cast<const char*>(be.data()), std::streamsize(be.size() * 2));
  }
  padToLength(out, 16, kPad);
}

namespace FileTypes {
LMSError MSBTFile::load(std::istream& in) {
  // The sections and tags arrays below are paired by position, so a change to one needs the same
  // change in the other.
  PASS_ON(header.read(in));
  // The four sections, each once, in any order.
  SectionHeader* const sections[] = {&labels, &attributes, &styles, &texts};
  const char* const tags[] = {"LBL1", "ATR1", "TSY1", "TXT2"};
  bool seen[4] = {};
  for (int k = 0; k < 4; ++k) {
    const int64_t at = in.tellg();
    char magic[4];
    if (at < 0 || !in.read(magic, 4)) MSBT_FAIL(REACHED_EOF);
    // The magic is only peeked at: the section's reader expects to start at its own frame.
    in.seekg(at);
    int which = 0;
    while (which < 4 && std::memcmp(magic, tags[which], 4) != 0) ++which;
    if (which == 4) MSBT_FAIL(UNKNOWN_SECTION);
    // Four rounds without a repeat also prove that none of the four sections is absent.
    if (seen[which]) MSBT_FAIL(UNEXPECTED_VALUE);
    seen[which] = true;
    PASS_ON(sections[which]->read(in));
    // The next section starts after this one's frame, wherever its reader stopped.
    in.clear();
    in.seekg(at + 16 + int64_t(sections[which]->size));
    PASS_ON(readPadding<LMSError>(in, 16, &kPad));
  }
  // Every label must name an entry of the three tables before any message is kept.
  for (const LabelSlot& slot : labels.slots)
    for (const LabelEntry& label : slot.labels)
      if (label.index >= attributes.entries.size() || label.index >= styles.values.size() ||
          label.index >= texts.entries.size())
        MSBT_FAIL(UNEXPECTED_VALUE);
  // The indexing below is unchecked and relies on the loop above. A name that occurs twice leaves
  // one message, filled from the later label; two names with the same index get a copy each.
  for (const LabelSlot& slot : labels.slots) {
    for (const LabelEntry& label : slot.labels) {
      MSBTMessage& m = messages[label.name];
      m.label = label;
      m.attributes = attributes.entries[label.index];
      m.style = styles.values[label.index];
      m.text = texts.entries[label.index];
    }
  }
  return LMSError::NONE;
}

// The zero sizes are placeholders that write replaces. The slot count and the attribute entry size
// are left as they are; write fills in 101 and 23 where they are zero.
void MSBTFile::initEmpty() {
  std::memcpy(header.magic, "MsgStdBn", 8);
  header.byteOrderMark = 0xFEFF;
  header.encoding = 1;
  header.version = 3;
  header.sectionCount = 4;
  header.fileSize = 0;
  std::memset(header.padding, 0, sizeof(header.padding));
  std::memcpy(labels.magic, "LBL1", 4);
  std::memcpy(attributes.magic, "ATR1", 4);
  std::memcpy(styles.magic, "TSY1", 4);
  std::memcpy(texts.magic, "TXT2", 4);
  labels.size = attributes.size = styles.size = texts.size = 0;
  labels.slots.clear();
  attributes.entries.clear();
  styles.values.clear();
  texts.entries.clear();
  attributes.trailing.clear();
  messages.clear();
}

MSBTMessage* MSBTFile::addMessage(const std::string& label, const Attributes& attrs,
                                  const uint32_t& style, const std::u16string& text) {
  // The count test comes first because messages[label] inserts a missing key. An entry made
  // directly through the map has an empty label name and is treated as new here.
  const bool existed = messages.count(label) != 0 && messages[label].label.name == label;
  MSBTMessage& m = messages[label];
  if (!existed) {
    if (labels.slotCount == 0) labels.slotCount = kDefaultSlotCount;
    m.label.slot = lmsLabelHash(label) % labels.slotCount;
    m.label.length = static_cast<uint8_t>(label.size());
    m.label.name = label;
    // The map already includes the new message, so the fourth one gets index 3. Write renumbers,
    // so gaps or clashes left by erased messages do not reach the file.
    m.label.index = static_cast<uint32_t>(messages.size() - 1);
  }
  m.attributes = attrs;
  m.style = style;
  m.text.text = text;
  // The pointer stays valid while other messages are added, since a rehash of unordered_map does
  // not move its elements; erasing this message ends it.
  return &m;
}

LMSError MSBTFile::write(std::ostream& out) {
  using detail::writeBe32;
  if (labels.slotCount == 0) labels.slotCount = kDefaultSlotCount;
  if (attributes.entrySize == 0) attributes.entrySize = kAttributeSize;

  // Order the messages: loaded ones by index, then those an edit made through the map
  // (their label record is still the default one), by label so the order is fixed.
  std::vector<std::pair<const std::string*, MSBTMessage*>> order;
  order.reserve(messages.size());
  for (auto& [name, m] : messages) order.emplace_back(&name, &m);
  auto isNew = [](const std::pair<const std::string*, MSBTMessage*>& e) {
    return e.second->label.name != *e.first;
  };
  // Map keys are unique, so the final comparison by name settles every tie and the hash map's
  // iteration order cannot affect the output.
  std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    if (isNew(a) != isNew(b)) return !isNew(a);
    if (!isNew(a) && a.second->label.index != b.second->label.index)
      return a.second->label.index < b.second->label.index;
    return *a.first < *b.first;
  });
  // Position becomes the index: loaded indices 0, 2 and 5 turn into 0, 1 and 2. A new message gets
  // its label record here, so the next write treats it like a loaded one.
  for (size_t i = 0; i < order.size(); ++i) {
    MSBTMessage& m = *order[i].second;
    if (isNew(order[i])) {
      m.label.name = *order[i].first;
      m.label.length = static_cast<uint8_t>(m.label.name.size());
      m.label.slot = lmsLabelHash(m.label.name) % labels.slotCount;
    }
    // A slot can be out of range when the slot count has changed since it was computed; it is used
    // as a vector index below.
    if (m.label.slot >= labels.slotCount) m.label.slot = lmsLabelHash(m.label.name) % labels.slotCount;
    m.label.index = static_cast<uint32_t>(i);
  }

  const uint32_t n = static_cast<uint32_t>(messages.size());
  labels.slots.assign(labels.slotCount, LabelSlot{});
  attributes.entries.assign(n, Attributes{});
  styles.values.assign(n, 0);
  texts.entries.assign(n, TXT2Entry{});
  // Walking in index order also leaves the labels within a slot sorted by index.
  for (const auto& [name, m] : order) {
    labels.slots[m->label.slot].labels.push_back(m->label);
    attributes.entries[m->label.index] = m->attributes;
    styles.values[m->label.index] = m->style;
    texts.entries[m->label.index] = m->text;
  }

  labels.size = labels.byteSize();
  attributes.size = 8 + n * attributes.entrySize + static_cast<uint32_t>(attributes.trailing.size());
  styles.size = 4 * n;
  // Offsets count from the start of the body, so the first text follows the count and the table.
  // Two texts of 3 and 5 units: 12 to 18, then 18 to 28, and the size is 28. These values go into
  // the table's copies; the messages keep their old offsets.
  uint32_t running = 4 + 4 * n;
  for (TXT2Entry& e : texts.entries) {
    e.offset = running;
    running += 2 * static_cast<uint32_t>(e.text.size());
    e.end = running;
  }
  texts.size = running;

  header.write(out);
  labels.write(out);
  attributes.write(out);
  styles.write(out);
  texts.write(out);
  out.seekp(0, std::ios::end);
  // The total is known only after the sections and their padding are out, so the field at 0x12 is
  // patched afterwards. This needs a seekable stream in which the file starts at position 0.
  header.fileSize = static_cast<uint32_t>(out.tellp());
  out.seekp(0x12);
  writeBe32(out, header.fileSize);
  out.seekp(0, std::ios::end);
  return LMSError::NONE;
}
}  // namespace FileTypes
