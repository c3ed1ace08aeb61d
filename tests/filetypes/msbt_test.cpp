/*
 * Builds MSBT files in memory with the fixtures, loads them through string streams and compares
 * what the classes hold and write back with the fixture bytes. Expected and actual bytes come from
 * separate code: the fixtures lay the file out by hand, while load and write are what is being
 * tested. Most cases follow the path fixture, load, optional edit, write and reload, because an
 * edit counts as right once a fresh object can read it. Single sections and the label hash are
 * also driven directly, and the last test damages a good file at chosen offsets.
 */
#include "filetypes/msbt.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/builders.h"

namespace {
using fixtures::Message;

// Keeps embedded and trailing NULs of the literal.
template <size_t N>
std::u16string T(const char16_t (&s)[N]) {
  // N counts the NUL that the compiler appends, so N - 1 drops that one and keeps those written in
  // the literal: u"Hello\n\0" gives 7 units. Building the string from a bare pointer would stop at
  // the first NUL instead.
  return std::u16string(s, N - 1);
}

// The samples cover the edges of the format: a text with a zero unit in its middle, one with no
// terminator, a label of 255 bytes (the most its one length byte can state), and a style order
// that differs from the label order. Several tests rely on these being indices 0 to 3.
std::vector<Message> sampleMessages() {
  std::string attrs;
  // Byte i holds i + 1, so a field read from the wrong place shows at once: the four bytes from
  // offset 15 read 0x10111213.
  for (int i = 0; i < 23; ++i) attrs += char(i + 1);
  return {{"00001", 3, T(u"Hello\n\0"), attrs},
          {"00002", 7, std::u16string(u"\x0E\x01\x02\x00World", 9) + u'\0'},
          {"abc", 0, u"no terminator"},
          {std::string(255, 'L'), 1, T(u"long label\0")}};
}

// A failed write is reported but does not stop the test, so the caller still compares whatever
// bytes came out.
std::string writeOf(FileTypes::MSBTFile& f) {
  std::stringstream out;
  EXPECT_EQ(f.write(out), LMSError::NONE);
  return out.str();
}

LMSError loadFrom(FileTypes::MSBTFile& f, const std::string& bytes) {
  std::stringstream in(bytes);
  return f.load(in);
}

TEST(Lms, LabelHashSlotsAndSignedBytes) {
  // The hash multiplies by 1170 and adds the next byte: 97 * 1170 * 1170 + 98 * 1170 + 99 =
  // 132898059.
  EXPECT_EQ(lmsLabelHash("abc"), 132898059u);
  EXPECT_EQ(lmsLabelHash("abc") % 101, 37u);
  // Bytes above 0x7F count as negative: 0xE9 is 233 - 256 = -23, wrapped to 32 bits. Treating them
  // as unsigned would put non-ASCII labels in other slots.
  EXPECT_EQ(lmsLabelHash("\xE9"), uint32_t(-23));
}

TEST(Lms, HashTableWritesSlotsInIndexOrder) {
  HashTable t;
  t.slotCount = 2;
  t.slots.resize(2);
  // The labels go in as 5, 2, 9 and must come out as 2, 5, 9, so the writer may not rely on
  // insertion order.
  for (uint32_t idx : {5u, 2u, 9u}) t.slots[1].labels.push_back({1, 1, "x", idx});
  std::stringstream out;
  t.write(out);
  const std::string b = out.str();
  // A count word, two slot records of 8 bytes, and three labels of 6 bytes: a length byte, "x" and
  // a 4-byte index.
  ASSERT_EQ(b.size(), 4u + 16 + 18);
  EXPECT_EQ(fixtures::getBe32(b, 4), 0u);
  EXPECT_EQ(fixtures::getBe32(b, 8), 20u);   // the empty slot points at the next labels
  EXPECT_EQ(fixtures::getBe32(b, 16), 20u);
  // Labels start at 20 and the index follows two bytes later, so the three indices stand at 22, 28
  // and 34.
  EXPECT_EQ(fixtures::getBe32(b, 22), 2u);
  EXPECT_EQ(fixtures::getBe32(b, 28), 5u);
  EXPECT_EQ(fixtures::getBe32(b, 34), 9u);
  HashTable empty;
  std::stringstream out2;
  empty.write(out2);
  // A table with no slots is still written as its count word of zero.
  EXPECT_EQ(out2.str(), std::string(4, '\0'));
}

TEST(Msbt, CanonicalFileRoundTripsByteForByte) {
  const std::string file = fixtures::msbt(sampleMessages());
  FileTypes::MSBTFile f;
  ASSERT_EQ(loadFrom(f, file), LMSError::NONE);
  ASSERT_EQ(f.messages.size(), 4u);
  EXPECT_EQ(f.messages.at("00001").style, 3u);
  EXPECT_EQ(f.messages.at("00001").attributes.attr12, 0x10111213u);
  EXPECT_EQ(f.messages.at("abc").text.text, u"no terminator");
  EXPECT_EQ(f.messages.at(std::string(255, 'L')).label.length, 255);
  EXPECT_EQ(writeOf(f), file);
  // The second write must match the first, which shows that writing leaves the object in a state
  // that can be written again.
  EXPECT_EQ(writeOf(f), file);
}

TEST(Msbt, AddedMessageGoesLast) {
  std::vector<Message> many;
  // With 300 messages many slots hold several labels, so the order inside a slot matters for the
  // byte comparison below.
  for (int i = 0; i < 300; ++i) many.push_back({std::to_string(10000 + i), uint32_t(i), u"t\0"});
  FileTypes::MSBTFile f;
  ASSERT_EQ(loadFrom(f, fixtures::msbt(many)), LMSError::NONE);
  MSBTMessage* m = f.addMessage("99999", Attributes{}, 5, u"new\0");
  // Indices 0 to 299 are taken, so the new message gets the next one and its records end up last
  // in the tables.
  EXPECT_EQ(m->label.index, 300u);
  EXPECT_EQ(m->label.slot, lmsLabelHash("99999") % 101);
  // The 23 bytes spell out what a default Attributes must serialise to: a word of 3, a zero word,
  // 0xFF and 14 zeros.
  many.push_back({"99999", 5, u"new\0", std::string("\0\0\0\x03\0\0\0\0\xFF", 9) + std::string(14, '\0')});
  EXPECT_EQ(writeOf(f), fixtures::msbt(many));
}

TEST(Msbt, MissingLabelThroughTheMapDoesNotOverwriteMessageZero) {
  FileTypes::MSBTFile f;
  ASSERT_EQ(loadFrom(f, fixtures::msbt(sampleMessages())), LMSError::NONE);
  // The subscript creates the entry without addMessage, so nobody has given it an index or a slot.
  // The write has to do that; an index left at 0 would clash with "00001".
  f.messages["77777"].text.text = T(u"made by an edit\0");
  FileTypes::MSBTFile g;
  ASSERT_EQ(loadFrom(g, writeOf(f)), LMSError::NONE);
  EXPECT_EQ(g.messages.at("00001").text.text, std::u16string(u"Hello\n\0", 7));
  EXPECT_EQ(g.messages.at("77777").text.text, std::u16string(u"made by an edit\0", 16));
  // Indices 0 to 3 belong to the samples, so 4 is the first free one.
  EXPECT_EQ(g.messages.at("77777").label.index, 4u);
}

TEST(Msbt, AddingAnExistingLabelKeepsItsIndex) {
  FileTypes::MSBTFile f;
  ASSERT_EQ(loadFrom(f, fixtures::msbt(sampleMessages())), LMSError::NONE);
  // Adding under a known label must replace the content in place. A fresh index would leave a hole
  // at 0, and the tables are addressed by index.
  f.addMessage("00001", Attributes{}, 9, u"changed");
  EXPECT_EQ(f.messages.at("00001").label.index, 0u);
  FileTypes::MSBTFile g;
  ASSERT_EQ(loadFrom(g, writeOf(f)), LMSError::NONE);
  EXPECT_EQ(g.messages.at("00001").text.text, u"changed");
  EXPECT_EQ(g.messages.at("00002").style, 7u);
}

TEST(Msbt, OtherSlotCountsAreKept) {
  const std::string file = fixtures::msbt(sampleMessages(), 7);
  FileTypes::MSBTFile f;
  ASSERT_EQ(loadFrom(f, file), LMSError::NONE);
  EXPECT_EQ(writeOf(f), file);
  f.addMessage("zz", Attributes{}, 0, u"x");
  // The slot is taken modulo the loaded file's own count of 7, not the usual 101; otherwise a
  // lookup by hash would search the wrong slot.
  EXPECT_EQ(f.messages.at("zz").label.slot, lmsLabelHash("zz") % 7);
  FileTypes::MSBTFile g;
  ASSERT_EQ(loadFrom(g, writeOf(f)), LMSError::NONE);
  EXPECT_EQ(g.messages.at("zz").text.text, u"x");
}

TEST(Msbt, EmptyObjectWritesAReadableFile) {
  FileTypes::MSBTFile f;
  // Sets up an object that was not loaded from a file, so that a message can be added and the
  // result written.
  f.initEmpty();
  f.addMessage("00001", Attributes{}, 1, u"a\0");
  FileTypes::MSBTFile g;
  ASSERT_EQ(loadFrom(g, writeOf(f)), LMSError::NONE);
  EXPECT_EQ(g.messages.at("00001").style, 1u);
}

TEST(Msbt, Txt2SpansAndTsy1RestIsPadding) {
  std::string file = fixtures::msbt(sampleMessages());
  FileTypes::MSBTFile f;
  ASSERT_EQ(loadFrom(f, file), LMSError::NONE);
  // TXT2 spans: offsets 12 and 20 with size 30 give 4 and 5 code units.
  std::string body;
  fixtures::be32(body, 2);
  fixtures::be32(body, 12);
  fixtures::be32(body, 20);
  body += std::string(18, 'a');
  TXT2 t;
  // Sixteen bytes in front move the section away from stream position 0, so text offsets must
  // count from the section body and not from the start of the stream.
  std::stringstream in(std::string(16, '\0') + fixtures::lmsSection("TXT2", body));
  in.seekg(16);
  ASSERT_EQ(t.read(in), LMSError::NONE);
  EXPECT_EQ(t.entries[0].text.size(), 4u);
  EXPECT_EQ(t.entries[1].text.size(), 5u);
  // The last text has no following offset to end it, so its end is the section size.
  EXPECT_EQ(t.entries[1].end, 30u);
  TSY1 s;
  std::stringstream tsy(fixtures::lmsSection("TSY1", std::string(10, '\x01')));
  ASSERT_EQ(s.read(tsy), LMSError::UNEXPECTED_VALUE);  // bytes 8-9 are read as padding
  // Ten bytes hold two whole 4-byte styles. Both stay in the object even though the read then
  // fails on the remaining bytes.
  EXPECT_EQ(s.values.size(), 2u);
}

// The sections of one file, as [start, end) ranges of its bytes, in file order.
std::vector<std::string> sectionsOf(const std::string& file) {
  std::vector<std::string> out;
  // The file header takes 0x20 bytes, and a section header 16. The loop ends when no whole section
  // header is left.
  for (size_t at = 0x20; at + 16 <= file.size();) {
    // The casts to uint8_t stop a byte of 0x80 or more from being sign-extended into the higher
    // bits.
    const uint32_t size = uint32_t(uint8_t(file[at + 4])) << 24 | uint32_t(uint8_t(file[at + 5])) << 16 |
                          uint32_t(uint8_t(file[at + 6])) << 8 | uint8_t(file[at + 7]);
    // The stated size leaves out the header and the padding, so both are added here. A body of 30
    // bytes at 0x20 ends at 78 and its range at 80.
    const size_t end = std::min(file.size(), (at + 16 + size + 15) / 16 * 16);
    out.push_back(file.substr(at, end - at));
    at = end;
  }
  return out;
}

// Other writers order the sections differently: any order reads, ours is written.
TEST(Msbt, SectionsInAnyOrderReadAndAreWrittenInOurs) {
  const std::string file = fixtures::msbt(sampleMessages());
  const auto parts = sectionsOf(file);
  ASSERT_EQ(parts.size(), 4u);
  std::vector<int> order = {0, 1, 2, 3};
  int tried = 0;
  // The first call already steps past the identity order, so 24 - 1 = 23 orders are tried. The
  // round trip test covers the identity.
  while (std::next_permutation(order.begin(), order.end())) {
    std::string shuffled = file.substr(0, 0x20);
    for (int i : order) shuffled += parts[size_t(i)];
    FileTypes::MSBTFile f;
    ASSERT_EQ(loadFrom(f, shuffled), LMSError::NONE) << order[0] << order[1] << order[2] << order[3];
    EXPECT_EQ(writeOf(f), file);
    ++tried;
  }
  EXPECT_EQ(tried, 23);
  // The second ATR1 takes the place of TSY1, so the file still has four sections and counting them
  // would not reveal the fault.
  std::string twice = file.substr(0, 0x20) + parts[0] + parts[1] + parts[1] + parts[3];
  FileTypes::MSBTFile g;
  EXPECT_EQ(loadFrom(g, twice), LMSError::UNEXPECTED_VALUE) << "a section named twice";
}

// Bytes after the attribute records (other tools keep attribute strings there) are kept.
TEST(Msbt, BytesAfterTheAttributeRecordsAreCarried) {
  std::string attrs(23, '\x05');
  const std::string extra = "strings of attributes";
  std::string body;
  fixtures::be32(body, 1);
  fixtures::be32(body, 23);
  body += attrs + extra;
  ATR1 a;
  std::stringstream in(fixtures::lmsSection("ATR1", body));
  ASSERT_EQ(a.read(in), LMSError::NONE);
  EXPECT_EQ(a.trailing, extra);
  std::stringstream out;
  // The size covers the whole body: 8 bytes of count and record size, 23 of record and 21 of
  // trailing text, 52 in all.
  a.size = uint32_t(body.size());
  a.write(out);
  EXPECT_EQ(out.str(), fixtures::lmsSection("ATR1", body));

  // Through a whole file: the carried bytes survive a load, an edit and a write.
  const std::string file = fixtures::msbt(sampleMessages());
  FileTypes::MSBTFile f;
  ASSERT_EQ(loadFrom(f, file), LMSError::NONE);
  f.attributes.trailing = extra;
  // The new record has to go in before the trailing bytes; written after them, it would be read
  // back as part of them.
  f.addMessage("new", Attributes{}, 2, u"added");
  const std::string written = writeOf(f);
  FileTypes::MSBTFile back;
  ASSERT_EQ(loadFrom(back, written), LMSError::NONE);
  EXPECT_EQ(back.attributes.trailing, extra);
  EXPECT_EQ(back.messages.at("new").text.text, u"added");
  EXPECT_EQ(writeOf(back), written);
}

TEST(Msbt, SwapTextEndian) {
  std::u16string t = u"\x4100";
  // A flag of 1 leaves the units alone, and 0 swaps the two bytes of a unit: 0x4100 becomes
  // 0x0041.
  swapTextEndian(1, t);
  EXPECT_EQ(t, u"\x4100");
  swapTextEndian(0, t);
  EXPECT_EQ(t, u"\x0041");
}

TEST(Msbt, DamagedFiles) {
  const std::string good = fixtures::msbt(sampleMessages());
  const size_t lbl = 0x20;
  const size_t atr = good.find("ATR1"), tsy = good.find("TSY1"), txt = good.find("TXT2");
  // One damage: the bytes to put at an offset of the good file, and the error the load must give.
  struct Case {
    const char* name;
    size_t at;
    std::string bytes;
    LMSError err;
  };
  // Offsets count from a section's magic: +4 is its size, +16 the first word of its body and +20
  // the second. In LBL1, +24 is therefore the label offset of slot 0. The byte before ATR1 is
  // label padding, since the label body of 1100 bytes is filled up to 1104.
  const Case cases[] = {
      {"version", 0x0D, "\x02", LMSError::UNKNOWN_VERSION},
      {"reserved", 0x0A, "\x01", LMSError::UNEXPECTED_VALUE},
      {"unknown section", lbl, "XYZ1", LMSError::UNKNOWN_SECTION},
      {"label section read as attributes", lbl, "ATR1", LMSError::UNEXPECTED_VALUE},
      {"entry size", atr + 20, std::string("\x00\x00\x00\x18", 4), LMSError::UNEXPECTED_VALUE},
      {"huge entry count", atr + 16, "\x7F\xFF\xFF\xFF", LMSError::REACHED_EOF},
      {"huge slot count", lbl + 16, "\x7F\xFF\xFF\xFF", LMSError::REACHED_EOF},
      {"label offset beyond end", lbl + 24, "\x7F\xFF\xFF\xFF", LMSError::REACHED_EOF},
      {"text offsets beyond section", txt + 20, "\x7F\xFF\xFF\xFF", LMSError::UNEXPECTED_VALUE},
      {"text count beyond section", txt + 16, std::string("\x00\x10\x00\x00", 4), LMSError::UNEXPECTED_VALUE},
      {"attribute section size beyond end", atr + 4, "\x7F\xFF\xFF\xFF", LMSError::REACHED_EOF},
      {"style size beyond end", tsy + 4, "\x7F\xFF\xFF\xFF", LMSError::REACHED_EOF},
      {"padding byte", atr - 1, std::string(1, '\0'), LMSError::UNEXPECTED_VALUE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = good;
    // Replaces as many bytes as it inserts, so the offsets of the later sections stay right and
    // one fault is tested at a time.
    bad.replace(c.at, c.bytes.size(), c.bytes);
    FileTypes::MSBTFile f;
    EXPECT_EQ(loadFrom(f, bad), c.err);
    // A failed load must leave no half-read messages behind.
    EXPECT_TRUE(f.messages.empty());
  }
  // A label whose index has no entry in the tables.
  std::string bad = good;
  const size_t abc = bad.find("abc");
  // The index follows the label's characters. The file has entries 0 to 3, so 9 points outside the
  // attribute, style and text tables.
  bad.replace(abc + 3, 4, std::string("\x00\x00\x00\x09", 4));
  FileTypes::MSBTFile f;
  EXPECT_EQ(loadFrom(f, bad), LMSError::UNEXPECTED_VALUE);
  // The cuts fall before the header, inside it, inside the first section header, and on the last
  // byte. That last byte is TXT2 padding, so missing padding also counts as a short file.
  for (size_t cut : {size_t(0), size_t(20), size_t(0x25), good.size() - 1}) {
    FileTypes::MSBTFile g;
    EXPECT_EQ(loadFrom(g, good.substr(0, cut)), LMSError::REACHED_EOF) << cut;
  }
}
}  // namespace
