// BFLYT layouts: sections, materials, panes, the pane tree and the file frame.
#include "filetypes/bflyt.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/format_builders.h"

namespace fl = fixtures::flyt;
using fixtures::be16;
using fixtures::be32;
using fixtures::getBe32;

namespace {
// Offsets count from the section's start, with its 8-byte header included. The pane name is at 20,
// and its 24 bytes put the animation table at 44. The table's own entries count from the table: 44
// + 8 = 52 is "ab" and 44 + 11 = 55 is "abc". The strings end at 59 and the section is padded to
// 60.
std::string cnt1() {
  std::string b;
  be32(b, 20);  // P
  be16(b, 1);
  be16(b, 2);
  b += std::string("abc\0", 4);
  b += fl::fixedName("N_pane", 24);
  be32(b, 8);
  be32(b, 11);
  b += std::string("ab\0abc\0", 7);
  return fl::section("cnt1", b);
}
// The pane is just its 84-byte header. The user data is a section of its own behind it, which the
// loader attaches to the pane before it.
std::string bnd1WithUserData() {
  return fl::paneHeader("bnd1", 84, "B_box") + fl::usd1Text("key", "va");
}
// The sub-blocks carry no tags, so they must stand in the order the reader expects and agree with
// the material's flag word: two texture maps of 4 bytes, one SRT of five floats, one combiner
// stage and one blend mode, 36 bytes together.
std::string materials() {
  std::string subs;
  for (int i = 0; i < 2; ++i) {
    be16(subs, uint16_t(i));
    subs += "\x01\x02";
  }
  for (float f : {0.f, 0.f, 0.f, 1.f, 1.f}) fl::f32(subs, f);
  subs += "\x03\x04\x05\x06";  // combiner stage
  subs += "\x07\x08\x09\x0a";  // colour blend mode
  return fl::mat1({fl::material("M_plain", 0x00002000, ""), fl::material("M_tex", 0x446, subs)});
}
// The grs1 and gre1 markers are bare 8-byte sections. The groups between them become children of
// the group in front.
std::string groups() {
  std::string s = fl::grp1("RootGroup", {});
  s += "grs1";
  be32(s, 8);
  s += fl::grp1("G_a", {"P_a", "T_a"}) + fl::grp1("G_b", {});
  s += "gre1";
  be32(s, 8);
  return s;
}
// Every kind of section and pane, canonical: 20 sections.
std::string fullLayout() {
  const std::string body =
      fl::lyt1("lay") + fl::nameList("txl1", {"tex_a.bflim", "tex_b.bflim"}) + fl::nameList("fnl1", {"f.bffnt"}) +
      materials() + fl::pan1("RootPane") +
      fl::children({fl::pic1("P_a", 1), fl::txt1("T_a", u"Hi", "T_id", false), fl::wnd1("W_a", 2),
                    fl::prt1("Part", fl::pic1("inner", 0), "part_lyt"), bnd1WithUserData()}) +
      groups() + cnt1() + fl::usd1Text("file", "");
  // The count takes in the markers and the pane's user data: 5 sections up to the root pane, 8 for
  // the children with pas1 and pae1, 5 for the groups, then cnt1 and the file's usd1. The picture
  // inside the parts pane belongs to prt1 and is not counted.
  return fl::layout(body, 20);
}
FLYTError load(FileTypes::FLYTFile& f, const std::string& bytes) {
  std::istringstream in(bytes);
  return f.load(in);
}
std::string write(FileTypes::FLYTFile& f) {
  std::ostringstream out;
  EXPECT_EQ(f.write(out), FLYTError::NONE);
  return out.str();
}
// Writes one section or material without a file around it. The error is dropped, so callers judge
// the record by its bytes.
template <class Record>
std::string writeRecord(Record& r) {
  std::ostringstream out;
  (void)r.write(out);
  return out.str();
}
}  // namespace

TEST(FLYTFile, CanonicalLayoutRoundTripsByteForByte) {
  const std::string file = fullLayout();
  FileTypes::FLYTFile f;
  ASSERT_EQ(load(f, file), FLYTError::NONE);
  ASSERT_EQ(f.rootPane.children.size(), 5u);
  ASSERT_TRUE(f.materials);
  EXPECT_EQ(f.materials->materials[1].textureMaps.size(), 2u);
  auto* text = dynamic_cast<OrrinWare::Layout::txt1*>(f.rootPane.children[1].pane.get());
  ASSERT_NE(text, nullptr);
  // A loaded text keeps its terminating zero, which is why three characters are compared and not
  // two.
  EXPECT_EQ(text->text, std::u16string(u"Hi\0", 3));
  EXPECT_TRUE(f.rootPane.children[4].userData);
  EXPECT_EQ(f.rootGroup.children.size(), 2u);
  EXPECT_EQ(write(f), file);
}

TEST(FLYTFile, SectionWorkedNumbers) {
  // The name offsets count from the offset table at 12. The first name is at 12 + 8 = 20 and takes
  // 8 bytes, so the second is at 28, which is 12 + 16. Its 9 bytes end at 37, and padding to a
  // multiple of 4 gives 40.
  OrrinWare::Layout::txl1 t;
  t.names = {std::string("abcdefg\0", 8), std::string("abcdefgh\0", 9)};
  const std::string w = writeRecord(t);
  EXPECT_EQ(w.size(), 40u);
  EXPECT_EQ(getBe32(w, 12), 8u);
  EXPECT_EQ(getBe32(w, 16), 16u);

  OrrinWare::Layout::cnt1 c;
  std::istringstream in(cnt1());
  ASSERT_EQ(c.read(in), FLYTError::NONE);
  const std::string cw = writeRecord(c);
  EXPECT_EQ(cw, cnt1());
  EXPECT_EQ(getBe32(cw, 8), 20u);
  EXPECT_EQ(c.animationTableOffset, 44u);
  EXPECT_EQ(cw.size(), 60u);

  // Entry offsets count from the entry itself, here at 12. The data is at 12 + 12 = 24, padded to
  // 28, and the name is at 12 + 16 = 28 with 4 bytes, so the section ends at 32.
  OrrinWare::Layout::usd1 u;
  auto& e = u.entries.emplace_back();
  e.name = std::string("abc\0", 4);
  e.data = std::string("xy");
  const std::string uw = writeRecord(u);
  EXPECT_EQ(uw.size(), 32u);
  EXPECT_EQ(getBe32(uw, 12), 16u);
  EXPECT_EQ(getBe32(uw, 16), 12u);

  // The fixed part takes 40 bytes, then come 2 * 4 for the maps, 20 for the SRT, 4 for the stage
  // and 4 for the blend mode: 76. No flags are set here, so the word at 36 shows that the writer
  // derives it from the sub-blocks present.
  OrrinWare::Layout::Material m;
  m.textureMaps.resize(2);
  m.textureSRTs.resize(1);
  m.combinerStages.resize(1);
  m.blendMode.emplace();
  const std::string mw = writeRecord(m);
  EXPECT_EQ(mw.size(), 76u);
  EXPECT_EQ(getBe32(mw, 36), 0x446u);

  OrrinWare::Layout::pic1 p;
  p.texCoords.resize(2);
  std::memcpy(p.magic, "pic1", 4);
  EXPECT_EQ(writeRecord(p).size(), 168u);

  FileTypes::FLYTFile f;
  ASSERT_EQ(load(f, fullLayout()), FLYTError::NONE);
  const std::string out = write(f);
  // The section count is a big-endian halfword at 16 in the file header.
  EXPECT_EQ(uint8_t(out[16]) << 8 | uint8_t(out[17]), 20);

  // lyt1, txl1, mat1, a root pane with two children and one childless group: 9 sections.
  FileTypes::FLYTFile nine;
  ASSERT_EQ(load(nine, fl::layout(fl::lyt1("l") + fl::nameList("txl1", {"a"}) + materials() + fl::pan1("root") +
                                      fl::children({fl::pan1("a"), fl::pan1("b")}) + fl::grp1("G", {}),
                                  0)),
            FLYTError::NONE);
  // The header passed in said 0 sections, so the 9 comes from the writer's own count. The
  // childless group adds no grs1 and gre1.
  const std::string nineOut = write(nine);
  EXPECT_EQ(uint8_t(nineOut[16]) << 8 | uint8_t(nineOut[17]), 9);
}

TEST(FLYTFile, TextPaneKeepsEditedBufferSizeAndRefusesOverlongText) {
  OrrinWare::Layout::txt1 t;
  std::memcpy(t.magic, "txt1", 4);
  t.text = u"Seed Hash:\n";
  t.textBufferSize = 0;
  std::string w = writeRecord(t);
  // The text has 11 characters. With the terminator that is 12 * 2 = 24 bytes, and a buffer size
  // below this is raised to it.
  EXPECT_EQ(uint8_t(w[84]) << 8 | uint8_t(w[85]), 24);
  // A size larger than the text needs is kept, so room reserved for longer text survives a write.
  t.textBufferSize = 200;
  w = writeRecord(t);
  EXPECT_EQ(uint8_t(w[84]) << 8 | uint8_t(w[85]), 200);
  // 32768 characters take 65536 bytes, one more than the 16-bit size field can hold.
  t.text.assign(32768, u'a');
  std::ostringstream out;
  EXPECT_EQ(t.write(out), FLYTError::UNEXPECTED_VALUE);

  OrrinWare::Layout::txt1 withTransform;
  std::istringstream in(fl::txt1("T", u"x", "", true));
  ASSERT_EQ(withTransform.read(in), FLYTError::NONE);
  ASSERT_TRUE(withTransform.perCharTransform);
  EXPECT_EQ(getBe32(writeRecord(withTransform), 100), 164u);
}

TEST(FLYTFile, UserDataReadsBothEntryLayoutsAndRefusesUnknownKinds) {
  OrrinWare::Layout::usd1 u;
  u.entries.resize(2);
  u.entries[0].name = std::string("a\0", 2);          // text without data
  u.entries[1].data = std::vector<int32_t>{1, 2, 3};  // no name
  const std::string w = writeRecord(u);
  // An entry has its name offset at +0, its data offset at +4 and its kind byte at +10. Offset 0
  // stands for absent, so the empty text must not get a place of its own.
  EXPECT_EQ(getBe32(w, 12 + 4), 0u);  // the first entry names no data
  OrrinWare::Layout::usd1 back;
  std::istringstream in(w);
  ASSERT_EQ(back.read(in), FLYTError::NONE);
  ASSERT_EQ(back.entries.size(), 2u);
  EXPECT_EQ(std::get<std::string>(back.entries[0].data), "");
  EXPECT_EQ(std::get<std::vector<int32_t>>(back.entries[1].data), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(writeRecord(back), w);

  // Headers 12 bytes apart with their data and names behind all of them.
  std::string table = "usd1";
  // Placeholder for the section size, which is filled in once the table is complete.
  be32(table, 0);
  be16(table, 2);
  be16(table, 0);
  // Entry 0 starts at 12, so its name is at 12 + 28 = 40 and its data, the 77, at 12 + 24 = 36.
  // Entry 1 starts at 24, and its name is at 24 + 20 = 44. A reader that counted both from the
  // same place would miss one of them.
  be32(table, 28);  // entry 0: name behind its data, after both headers
  be32(table, 24);
  be16(table, 1);
  table += '\x01';
  table += '\0';
  be32(table, 12 + 8);  // entry 1: name after entry 0's
  be32(table, 0);
  be16(table, 0);
  table += '\0';
  table += '\0';
  be32(table, 77);
  table += std::string("n0\0\0", 4) + std::string("n1\0\0", 4);
  fixtures::putBe32(table, 4, uint32_t(table.size()));
  OrrinWare::Layout::usd1 t;
  std::istringstream tin(table);
  ASSERT_EQ(t.read(tin), FLYTError::NONE);
  ASSERT_EQ(t.entries.size(), 2u);
  EXPECT_EQ(t.entries[0].name, std::string("n0\0", 3));
  EXPECT_EQ(std::get<std::vector<int32_t>>(t.entries[0].data), (std::vector<int32_t>{77}));
  EXPECT_EQ(t.entries[1].name, std::string("n1\0", 3));

  std::string kind3 = fl::usd1Text("k", "ab");
  // The first entry starts at 12, so this changes its kind byte.
  kind3[12 + 10] = 3;
  OrrinWare::Layout::usd1 bad;
  std::istringstream bin(kind3);
  EXPECT_EQ(bad.read(bin), FLYTError::UNEXPECTED_VALUE);
}

TEST(FLYTFile, PaneTreeEdits) {
  FileTypes::FLYTFile f;
  ASSERT_EQ(load(f, fullLayout()), FLYTError::NONE);
  // The copy goes to the end of the list: it is found at index 5 after the reload below, not next
  // to its original at index 1.
  PaneNode* copy = f.rootPane.duplicateChild(1);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(f.rootPane.children.size(), 6u);
  auto* text = dynamic_cast<OrrinWare::Layout::txt1*>(copy->pane.get());
  ASSERT_NE(text, nullptr);
  // Set without a terminator; the writer adds it, so six characters come back below.
  text->text = u"Other";
  text->name = "T_copy";
  EXPECT_EQ(dynamic_cast<OrrinWare::Layout::txt1*>(f.rootPane.children[1].pane.get())->text,
            std::u16string(u"Hi\0", 3));
  // There are six children now, so 6 is the first index out of range.
  EXPECT_EQ(f.rootPane.duplicateChild(6), nullptr);
  FileTypes::FLYTFile again;
  ASSERT_EQ(load(again, write(f)), FLYTError::NONE);
  ASSERT_EQ(again.rootPane.children.size(), 6u);
  auto* reread = dynamic_cast<OrrinWare::Layout::txt1*>(again.rootPane.children[5].pane.get());
  ASSERT_NE(reread, nullptr);
  EXPECT_EQ(reread->text, std::u16string(u"Other\0", 6));
  // Pane names are stored in a field of fixed width, so the padding behind the name is left out of
  // the comparison.
  EXPECT_EQ(reread->name.substr(0, 6), "T_copy");
}

// A copied pane keeps its own children: the copy is deep, and editing it leaves the original.
TEST(FLYTFile, DuplicatedChildCarriesItsChildren) {
  const std::string body =
      fl::lyt1("lay") + fl::pan1("RootPane") +
      fl::children({fl::pan1("Group") + fl::children({fl::pic1("G_a", 0), fl::txt1("G_t", u"In", "G_id", false)})});
  FileTypes::FLYTFile f;
  // The nine sections include two nested pas1 and pae1 pairs. The layout has no group at all and
  // still loads.
  ASSERT_EQ(load(f, fl::layout(body, 9)), FLYTError::NONE);
  PaneNode* copy = f.rootPane.duplicateChild(0);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->children.size(), 2u);
  auto* text = dynamic_cast<OrrinWare::Layout::txt1*>(copy->children[1].pane.get());
  ASSERT_NE(text, nullptr);
  text->text = u"Out";
  EXPECT_EQ(dynamic_cast<OrrinWare::Layout::txt1*>(f.rootPane.children[0].children[1].pane.get())->text,
            std::u16string(u"In\0", 3));
  FileTypes::FLYTFile again;
  ASSERT_EQ(load(again, write(f)), FLYTError::NONE);
  ASSERT_EQ(again.rootPane.children.size(), 2u);
  ASSERT_EQ(again.rootPane.children[1].children.size(), 2u);
  EXPECT_EQ(dynamic_cast<OrrinWare::Layout::txt1*>(again.rootPane.children[1].children[1].pane.get())->text,
            std::u16string(u"Out\0", 4));
}

TEST(FLYTFile, PartsPaneReadsBlocksAtTheirOffsets) {
  // User data placed before the property's pane: found through its offset.
  std::string s = fl::paneHeader("prt1", 0, "Part");
  be32(s, 1);
  fl::f32(s, 1.f);
  fl::f32(s, 1.f);
  const uint32_t record = uint32_t(s.size());
  const std::string user = fl::usd1Text("u", "ab"), pane = fl::pic1("inner", 0);
  // A property record takes 40 bytes: a 24-byte name, 4 single bytes and three offsets.
  s += fl::fixedName("prop", 24) + "\x01\x02\x03\x04";
  // The offsets count from the section's start and come in the order pane, user data, third block,
  // where 0 means none. The user data is stored first here, so a reader that took the blocks in
  // file order would mistake it for the pane.
  be32(s, record + 40 + uint32_t(user.size()));
  be32(s, record + 40);
  be32(s, 0);
  s += user + pane + std::string("name\0\0\0\0", 8);
  fixtures::putBe32(s, 4, uint32_t(s.size()));
  OrrinWare::Layout::prt1 p;
  std::istringstream in(s);
  ASSERT_EQ(p.read(in), FLYTError::NONE);
  ASSERT_EQ(p.properties.size(), 1u);
  EXPECT_TRUE(p.properties[0].userData);
  EXPECT_NE(dynamic_cast<OrrinWare::Layout::pic1*>(p.properties[0].pane.get()), nullptr);
  EXPECT_EQ(p.partName, std::string("name\0", 5));

  OrrinWare::Layout::prt1 plain;
  std::istringstream pin(fl::prt1("Part", fl::pan1("inner"), "x"));
  // A plain pan1 is not accepted as a property's pane.
  EXPECT_EQ(plain.read(pin), FLYTError::UNKNOWN_SECTION);
}

TEST(FLYTFile, BadInputTable) {
  const std::string good = fullLayout();
  struct Case {
    const char* what;
    std::string bytes;
    FLYTError error;
  };
  std::string bom = good, version = good, pas = good, unknown = good;
  // The byte order mark of a little-endian file.
  bom[4] = char(0xFF), bom[5] = char(0xFE);
  version[9] = 0x01;
  const size_t pasAt = good.find("pas1");
  // Sets the low byte of the marker's size field, making it 16 where a marker has 8.
  pas[pasAt + 7] = 16;
  const size_t cntAt = good.find("cnt1");
  // The new tag has the same length, so everything behind it stays in place and the tag alone can
  // cause the error.
  unknown.replace(cntAt, 4, "zzz1");
  std::string deep = fl::lyt1("lay") + fl::pan1("P");
  std::string nest;
  // Each turn wraps the panes so far as children of a new one, which gives 80 levels. The loader
  // must refuse this with an error and not go on descending.
  for (int i = 0; i < 80; ++i) nest = fl::pan1("N") + (nest.empty() ? "" : fl::children({nest}));
  std::string deepFile = fl::layout(fl::lyt1("lay") + fl::pan1("root") + fl::children({nest}) + fl::grp1("G", {}), 0);
  std::string zeroSize = fl::layout(fl::lyt1("lay") + fl::usd1Text("a", "b"), 0);
  // The file header takes 20 bytes and lyt1 takes 32, so the size field of usd1 is at 56. A size
  // of 0 would leave a reader that steps by section size at the same place.
  fixtures::putBe32(zeroSize, 20 + 32 + 4, 0);
  // 30 bytes end inside lyt1. The last row is valid: after its group the file ends, and the look
  // for a following grs1 must not turn that end into an error.
  const std::vector<Case> cases = {
      {"magic", "FLYX" + good.substr(4), FLYTError::NOT_FLYT},
      {"byte order", bom, FLYTError::UNEXPECTED_VALUE},
      {"version", version, FLYTError::UNKNOWN_VERSION},
      {"pas1 size", pas, FLYTError::UNEXPECTED_VALUE},
      {"unknown section", unknown, FLYTError::UNKNOWN_SECTION},
      {"nesting beyond any real depth", deepFile, FLYTError::UNEXPECTED_VALUE},
      {"section of size 0", zeroSize, FLYTError::UNEXPECTED_VALUE},
      {"short", good.substr(0, 30), FLYTError::REACHED_EOF},
      {"group cut inside its pane names", fl::layout(fl::lyt1("l") + fl::pan1("r") + fl::grp1("G", {"a"}).substr(0, 40), 3),
       FLYTError::REACHED_EOF},
      {"childless root group ending the file", fl::layout(fl::lyt1("l") + fl::pan1("r") + fl::grp1("G", {}), 3),
       FLYTError::NONE},
  };
  for (const Case& c : cases) {
    FileTypes::FLYTFile f;
    EXPECT_EQ(load(f, c.bytes), c.error) << c.what;
  }
}
