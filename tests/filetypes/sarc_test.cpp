/*
 * Compares SARCFile with archives laid out by the fixtures. Tests either load fixture bytes and
 * write them back, or fill the files map and inspect the nodes, names and header that a write
 * leaves in the object. Names sort by hash in a written archive, so tests that expect exact bytes
 * or match members to nodes by position must sort their members first. The later tests cover equal
 * hashes, the limit on members, repeated names and damaged fields.
 */
#include "filetypes/sarc.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/builders.h"

namespace {
using fixtures::getBe32;
using fixtures::nameHash;

// Orders members by the unsigned hash of their names, the order the writer uses for nodes. The
// fixture keeps the order it is given, so a canonical archive needs this call first.
std::vector<std::pair<std::string, std::string>> sorted(
    std::vector<std::pair<std::string, std::string>> m) {
  std::sort(m.begin(), m.end(),
            [](const auto& a, const auto& b) { return nameHash(a.first) < nameHash(b.first); });
  return m;
}

std::string writeOf(FileTypes::SARCFile& f) {
  std::stringstream out;
  EXPECT_EQ(f.write(out), SARCError::NONE);
  return out.str();
}

SARCError loadFrom(FileTypes::SARCFile& f, const std::string& bytes) {
  std::stringstream in(bytes);
  return f.load(in);
}

TEST(Sarc, CanonicalArchiveRoundTripsByteForByte) {
  // The fixture puts members end to end, so the names here use extensions for which the writer
  // adds no alignment. "c" is empty: its node starts and ends at the same offset.
  const auto members = sorted({{"a.msbt", "hello"}, {"b.txt", std::string(100, 'x')}, {"c", ""},
                               {"long_name_here.bin", "\x01\x02\x03"}});
  const std::string file = fixtures::sarc(members);
  FileTypes::SARCFile f;
  ASSERT_EQ(loadFrom(f, file), SARCError::NONE);
  EXPECT_EQ(f.files.size(), 4u);
  EXPECT_EQ(*f.getFile("a.msbt"), "hello");
  EXPECT_EQ(f.getFile("missing"), nullptr);
  EXPECT_EQ(writeOf(f), file);
  EXPECT_EQ(writeOf(f), file);
}

TEST(Sarc, NodesComeOutInHashOrder) {
  auto members = sorted({{"one", "1"}, {"two", "22"}, {"three", "333"}});
  std::reverse(members.begin(), members.end());
  // Build an archive whose nodes are out of order, then expect the sorted layout.
  const std::string unsortedFile = fixtures::sarc(members);
  FileTypes::SARCFile f;
  ASSERT_EQ(loadFrom(f, unsortedFile), SARCError::NONE);
  // The loader accepts nodes in any order, and the writer puts them right. Member data moves along
  // with its node, since the expected archive is built from the sorted list.
  EXPECT_EQ(writeOf(f), fixtures::sarc(sorted(members)));
}

TEST(Sarc, MemberAlignmentByExtension) {
  FileTypes::SARCFile f;
  // Names chosen so the hash order is the order below.
  std::string flimFooter(40, '\0');
  // The magic stands 40 bytes before the end of the member and the alignment 8 bytes before it.
  // The three bytes put in front of the footer in e.bflim show that it is found from the end.
  // f.bflim has no footer and gets no alignment.
  flimFooter.replace(0, 4, "FLIM");
  flimFooter[32] = 0x02;  // alignment field 0x200 at 8 bytes before the end
  flimFooter[33] = 0x00;
  struct M {
    std::string name, bytes;
  };
  std::vector<M> ms = {{"a.bin", std::string(0x1235, 'a')}, {"b.bflyt", "L"}, {"c.szs", "S"},
                       {"d.bin", "dd"}, {"e.bflim", std::string(3, 'i') + flimFooter},
                       {"f.bflim", std::string(50, 'n')}};
  // Node i can be matched with ms[i] below only because both are in hash order.
  std::sort(ms.begin(), ms.end(), [](auto& a, auto& b) { return nameHash(a.name) < nameHash(b.name); });
  for (auto& m : ms) f.files[m.name] = m.bytes;
  const std::string out = writeOf(f);
  // The write fills the nodes, so the positions can be read from the object without parsing the
  // bytes.
  ASSERT_EQ(f.nodes.size(), ms.size());
  for (size_t i = 0; i < ms.size(); ++i) {
    SCOPED_TRACE(ms[i].name);
    const uint32_t start = f.nodes[i].dataStart;
    const uint32_t prevEnd = i == 0 ? 0 : f.nodes[i - 1].dataEnd;
    const std::string ext = ms[i].name.substr(ms[i].name.find('.') + 1);
    uint32_t align = 1;
    if (ext == "bflyt") align = 4;
    if (ext == "szs") align = 0x2000;
    if (ms[i].name == "e.bflim") align = 0x200;
    // The start is the end of the previous member rounded up, counted within the data block. After
    // an end of 0x1235, an alignment of 0x2000 gives 0x2000, and an alignment of 4 gives 0x1238.
    EXPECT_EQ(start, (prevEnd + align - 1) / align * align);
  }
  // The word at 8 of the header is the size of the whole archive.
  EXPECT_EQ(getBe32(out, 8), out.size());
}

TEST(Sarc, NameTableLengthsAndDataOffset) {
  FileTypes::SARCFile f;
  f.files["abcdefgh"] = "1";  // 8 characters: 12 bytes in the table
  f.files["abcdefg"] = "2";   // 7 characters: 8 bytes
  writeOf(f);
  // The low 24 bits are the name's offset in units of 4 bytes; the high byte is the count among
  // equal hashes.
  const auto first = f.nodes[0].attributes & 0xFFFFFF;
  const auto second = f.nodes[1].attributes & 0xFFFFFF;
  const bool eightFirst = f.names[0] == std::string("abcdefgh\0", 9);
  // The difference is the space taken by whichever name hashes lower: 12 / 4 = 3 units for eight
  // characters, 8 / 4 = 2 for seven. The NUL is what pushes the longer name into a third unit.
  EXPECT_EQ(second - first, eightFirst ? 3u : 2u);
  // The tables end far below 0x2000, and the data block starts at the next multiple of 0x2000.
  EXPECT_EQ(f.header.dataOffset, 0x2000u);
}

// Two names of equal hash are two members: the format counts them in the high byte of the
// name offset, and a lookup answers with each one's own bytes.
TEST(Sarc, CollidingNamesAreBothKept) {
  // Find two names of equal hash by brute force over short strings.
  std::string a, b;
  // The inner break leaves one loop; the test on a ends the outer one. "ab" hashes to 97 * 101 +
  // 98 = 9895, and the match is "b" followed by 0xFD, since 98 * 101 - 3 is also 9895.
  for (int x = 0; x < 256 && a.empty(); ++x)
    for (int y = 0; y < 256; ++y) {
      std::string s1 = {char('a'), char('b')};
      std::string s2 = {char(x), char(y)};
      // A NUL would end the name early in the table, so such pairs are passed over.
      if (s2 != s1 && s2.find('\0') == std::string::npos && nameHash(s1) == nameHash(s2)) {
        a = s1;
        b = s2;
        break;
      }
    }
  ASSERT_FALSE(a.empty());
  FileTypes::SARCFile f;
  f.files[a] = "first";
  f.files[b] = "second";
  ASSERT_EQ(f.files.size(), 2u);
  EXPECT_EQ(*f.getFile(a), "first");
  EXPECT_EQ(*f.getFile(b), "second");

  const std::string written = writeOf(f);
  // The archive header and the SFAT header take 0x20 bytes and a node takes 16, so the two hashes
  // stand at 0x20 and 0x30, with their attribute words 4 bytes further on.
  EXPECT_EQ(getBe32(written, 0x20), getBe32(written, 0x30)) << "equal hashes";
  EXPECT_EQ(getBe32(written, 0x24) >> 24, 1u);
  EXPECT_EQ(getBe32(written, 0x34) >> 24, 2u) << "the second of equal hash is counted";
  FileTypes::SARCFile back;
  ASSERT_EQ(loadFrom(back, written), SARCError::NONE);
  EXPECT_EQ(*back.getFile(a), "first");
  EXPECT_EQ(*back.getFile(b), "second");
  EXPECT_EQ(writeOf(back), written);

  // A count that does not match the node's place is a damaged table.
  std::string miscounted = written;
  // The top byte of the second node's attributes: it claims to be the first of its hash, but the
  // node before it has the same hash.
  miscounted[0x34] = 1;
  FileTypes::SARCFile bad;
  EXPECT_EQ(loadFrom(bad, miscounted), SARCError::BAD_NODE_ATTR);
}

// The node count field holds 14 bits: a larger archive is refused, never written wrapped.
TEST(Sarc, MoreMembersThanTheCountHoldsAreRefused) {
  FileTypes::SARCFile f;
  // Empty members keep the archive small, so that just the number of nodes matters.
  for (size_t i = 0; i < FileTypes::kMaxSarcMembers; ++i) f.files["m" + std::to_string(i)] = "";
  std::stringstream fits;
  EXPECT_EQ(f.write(fits), SARCError::NONE);
  FileTypes::SARCFile back;
  ASSERT_EQ(loadFrom(back, fits.str()), SARCError::NONE);
  EXPECT_EQ(back.files.size(), FileTypes::kMaxSarcMembers);
  // 65536 would become 0 in a 16-bit field, so the limit has to be tested on the full size and not
  // on the narrowed count.
  for (size_t n : {FileTypes::kMaxSarcMembers + 1, size_t(65536)}) {
    while (f.files.size() < n) f.files["m" + std::to_string(f.files.size())] = "";
    std::stringstream out;
    EXPECT_EQ(f.write(out), SARCError::UNEXPECTED_VALUE) << n;
    EXPECT_TRUE(out.str().empty()) << "nothing is written";
  }
}

// The same member name twice is no archive this reader can answer for.
TEST(Sarc, ANameTwiceIsRefused) {
  std::string twice = fixtures::sarc({{"a.bin", "abc"}, {"b.bin", "defg"}});
  FileTypes::SARCFile f;
  ASSERT_EQ(loadFrom(f, twice), SARCError::NONE);
  const std::string written = writeOf(f);
  // Point the second node at the first name and give it that name's hash and count.
  std::string dup = written;
  fixtures::putBe32(dup, 0x30, getBe32(written, 0x20));
  // A count of 2 is right for the second node of a hash, and the hash fits the name, so the
  // repeated name itself is what remains to be refused.
  fixtures::putBe32(dup, 0x34, 0x02000000u | (getBe32(written, 0x24) & 0xFFFFFF));
  FileTypes::SARCFile g;
  EXPECT_EQ(loadFrom(g, dup), SARCError::UNEXPECTED_VALUE);
}

TEST(Sarc, ReadCStringKeepsOrStripsNul) {
  std::stringstream in(std::string("xa\0b", 4));
  // The number is a position in the stream and not a step from the current place, as the next call
  // reads the same string again.
  EXPECT_EQ(readCString(in, 1, false), std::string("a\0", 2));
  EXPECT_EQ(readCString(in, 1, true), "a");
  EXPECT_EQ(readCString(in, 3, true), "");  // no NUL before the end
}

TEST(Sarc, DamagedArchives) {
  const std::string good = fixtures::sarc(sorted({{"a.bin", "abc"}, {"b.bin", "defg"}}));
  struct Case {
    const char* name;
    size_t at;
    std::string bytes;
    SARCError err;
  };
  // The offsets follow the fixture's layout for two members: the archive header at 0, SFAT at
  // 0x14, the first node at 0x20 as hash, attributes, data start and data end, and SFNT at 0x40
  // after the second node.
  const Case cases[] = {
      {"magic", 0, "SARD", SARCError::NOT_SARC},
      {"header size", 4, std::string("\x00\x15", 2), SARCError::UNEXPECTED_VALUE},
      {"little endian", 6, "\xFF\xFE", SARCError::UNEXPECTED_VALUE},
      {"version", 0x10, std::string("\x01\x01", 2), SARCError::UNKNOWN_VERSION},
      {"reserved", 0x12, std::string("\x00\x01", 2), SARCError::UNEXPECTED_VALUE},
      {"sfat magic", 0x14, "SFAX", SARCError::UNEXPECTED_VALUE},
      {"hash key", 0x1C, std::string("\x00\x00\x00\x66", 4), SARCError::UNEXPECTED_VALUE},
      {"node count too big", 0x1A, "\xFF\xFF", SARCError::REACHED_EOF},
      {"node attr", 0x24, std::string("\x02\x00\x00\x00", 4), SARCError::BAD_NODE_ATTR},
      {"name hash", 0x20, std::string("\x00\x00\x00\x01", 4), SARCError::FILENAME_HASH_MISMATCH},
      {"sfnt magic", 0x40, "SFNX", SARCError::UNEXPECTED_VALUE},
      {"file size beyond stream", 0x08, std::string("\x7F\x00\x00\x00", 4), SARCError::REACHED_EOF},
      {"file size below data offset", 0x08, std::string("\x00\x00\x00\x10", 4), SARCError::UNEXPECTED_VALUE},
      {"data start beyond block", 0x28, std::string("\x00\x10\x00\x00", 4), SARCError::REACHED_EOF},
      {"name offset beyond end", 0x24, std::string("\x01\xFF\xFF\xFF", 4), SARCError::REACHED_EOF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = good;
    // The length stays the same, so the fields after the damaged one keep their places.
    bad.replace(c.at, c.bytes.size(), c.bytes);
    FileTypes::SARCFile f;
    EXPECT_EQ(loadFrom(f, bad), c.err);
  }
  // The cuts fall before the header, inside it, inside the first node, inside the SFNT header, and
  // on the last byte of member data.
  for (size_t cut : {size_t(0), size_t(10), size_t(0x21), size_t(0x44), good.size() - 1}) {
    FileTypes::SARCFile f;
    EXPECT_EQ(loadFrom(f, good.substr(0, cut)), SARCError::REACHED_EOF) << cut;
  }
}

TEST(Sarc, EmptyArchiveReloads) {
  FileTypes::SARCFile f;
  // An object that was neither loaded nor filled must still write complete headers, with a node
  // count of zero.
  const std::string out = writeOf(f);
  FileTypes::SARCFile g;
  EXPECT_EQ(loadFrom(g, out), SARCError::NONE);
  EXPECT_TRUE(g.files.empty());
}
}  // namespace
