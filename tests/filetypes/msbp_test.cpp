/*
 * Builds a message project with twelve sections by hand and checks that loading and writing it
 * gives back the same bytes. sampleParts fills the section bodies, msbp joins them behind a
 * header, and loadFrom and writeOf run the reader and writer on the result. Tests that need a
 * damaged file change either one body before joining or the finished bytes. The section order in
 * msbp matters, because the reader checks which section it meets.
 */
#include "filetypes/msbp.h"

#include <gtest/gtest.h>

#include "support/builders.h"

namespace {
using fixtures::be16;
using fixtures::be32;
using fixtures::lmsSection;

// The count and two eight-byte slots take 4 + 16 = 20 bytes, so the labels begin at 20. Slot 0 is
// empty but still holds that offset. A label is a length byte, the characters without a
// terminator, and the index.
std::string labelTable(const std::vector<std::string>& names) {
  // Two slots; all labels in slot 1, item index = position.
  std::string t;
  be32(t, 2);
  be32(t, 0);
  be32(t, 20);
  be32(t, uint32_t(names.size()));
  be32(t, 20);
  for (uint32_t i = 0; i < names.size(); ++i) {
    t += char(names[i].size());
    t += names[i];
    be32(t, i);
  }
  return t;
}

// Section bodies without header or padding, kept apart so that a test can damage one and let msbp
// work out the sizes.
struct Parts {
  std::string clr1, clb1, ati2, alb1, ali2, tgg2, tag2, tgp2, tgl2, syl3, slb1, cti1;
};

Parts sampleParts() {
  Parts p;
  be32(p.clr1, 2);
  p.clr1 += "\x10\x20\x30\x40\x50\x60\x70\x80";
  p.clb1 = labelTable({"red", "blue"});
  be32(p.ati2, 1);
  p.ati2 += std::string("\x09\x00\x00\x01\x00\x00\x00\x08", 8);
  p.alb1 = labelTable({"attr"});
  be32(p.ali2, 1);
  be32(p.ali2, 8);
  // Offsets within a list count from its own start: the count and two offsets take 12 bytes, and
  // "ab" with its NUL puts the second string at 15.
  be32(p.ali2, 2);
  be32(p.ali2, 12);
  be32(p.ali2, 15);
  p.ali2 += std::string("ab\0cde\0", 7);
  fixtures::padTo(p.ali2, 4);  // relative to the body; body starts at a multiple of 16
  // The count, two zero bytes and one offset take eight bytes, so the entry starts at 8. It holds
  // its own count, the indices 7 and 9, and a terminated name padded to four bytes.
  auto tagTable = [](std::string& s, const char* name) {
    be16(s, 1);
    be16(s, 0);
    be32(s, 8);
    be16(s, 2);
    be16(s, 7);
    be16(s, 9);
    s += name;
    s += '\0';
    fixtures::padTo(s, 4);
  };
  tagTable(p.tgg2, "group");
  tagTable(p.tag2, "tag");
  be16(p.tgp2, 2);
  be16(p.tgp2, 0);
  be32(p.tgp2, 12);
  be32(p.tgp2, 20);
  p.tgp2 += std::string("\x09\x00\x00\x01\x00\x05p9\0", 9);
  fixtures::padTo(p.tgp2, 4);
  p.tgp2 += std::string("\x01p1\0", 4);
  be16(p.tgl2, 2);
  be16(p.tgl2, 0);
  // The names start after 4 + 2 * 4 = 12 bytes, and "x" with its NUL takes two, so the second is
  // at 14.
  be32(p.tgl2, 12);
  be32(p.tgl2, 14);
  p.tgl2 += std::string("x\0yz\0", 5);
  be32(p.syl3, 1);
  for (uint32_t v : {1u, 2u, 3u, 4u}) be32(p.syl3, v);
  p.slb1 = labelTable({"style"});
  be32(p.cti1, 1);
  be32(p.cti1, 8);
  p.cti1 += std::string("file\0", 5);
  return p;
}

std::string msbp(const Parts& p) {
  std::string f = "MsgPrjBn";
  be16(f, 0xFEFF);
  be16(f, 0);
  f += char(0);
  f += char(3);
  // The header announces twelve sections and must agree with the number appended below.
  be16(f, 12);
  be16(f, 0);
  be32(f, 0);
  f += std::string(10, '\0');
  f += lmsSection("CLR1", p.clr1) + lmsSection("CLB1", p.clb1) + lmsSection("ATI2", p.ati2) +
       lmsSection("ALB1", p.alb1) + lmsSection("ALI2", p.ali2) + lmsSection("TGG2", p.tgg2) +
       lmsSection("TAG2", p.tag2) + lmsSection("TGP2", p.tgp2) + lmsSection("TGL2", p.tgl2) +
       lmsSection("SYL3", p.syl3) + lmsSection("SLB1", p.slb1) + lmsSection("CTI1", p.cti1);
  // The total size sits at byte 18 and is known only once the sections are in place, so the zero
  // written earlier is replaced here.
  fixtures::putBe32(f, 18, uint32_t(f.size()));
  return f;
}

LMSError loadFrom(FileTypes::MSBPFile& f, const std::string& bytes) {
  std::stringstream in(bytes);
  return f.load(in);
}

std::string writeOf(FileTypes::MSBPFile& f) {
  std::stringstream out;
  EXPECT_EQ(f.write(out), LMSError::NONE);
  return out.str();
}

TEST(Msbp, CanonicalFileRoundTripsByteForByte) {
  const std::string file = msbp(sampleParts());
  FileTypes::MSBPFile f;
  ASSERT_EQ(loadFrom(f, file), LMSError::NONE);
  EXPECT_EQ(f.colors.colors.size(), 2u);
  // Names and list items keep their NUL, so an expected string needs an explicit length.
  EXPECT_EQ(f.attributeLists.lists[0].items[1], std::string("cde\0", 4));
  EXPECT_EQ(f.tagParameters.parameters[0].items[0], 5u);
  EXPECT_EQ(f.tagLists.names[1], std::string("yz\0", 3));
  EXPECT_EQ(f.sourceFiles.names[0], std::string("file\0", 5));
  EXPECT_EQ(writeOf(f), file);
  EXPECT_EQ(writeOf(f), file);
}

TEST(Msbp, EmptyProjectIs416Bytes) {
  FileTypes::MSBPFile f;
  f.initEmpty();
  const std::string out = writeOf(f);
  // The 32-byte header and twelve sections of 32 bytes make 416. In CLR1 that is a 16-byte section
  // header, a four-byte count and 12 filler bytes of 0xAB.
  ASSERT_EQ(out.size(), 416u);
  EXPECT_EQ(fixtures::getBe32(out, 18), 416u);
  EXPECT_EQ(out.substr(32, 4), "CLR1");
  EXPECT_EQ(out.substr(32 + 20, 12), std::string(12, char(0xAB)));
  FileTypes::MSBPFile g;
  EXPECT_EQ(loadFrom(g, out), LMSError::NONE);
}

TEST(Msbp, DamagedFiles) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*damage)(Parts&);
    LMSError err;
  };
  const Case cases[] = {
      {"ATI2 reserved", [](Parts& p) { p.ati2[5] = 1; }, LMSError::UNEXPECTED_VALUE},
      {"TGG2 reserved", [](Parts& p) { p.tgg2[3] = 1; }, LMSError::UNEXPECTED_VALUE},
      {"type 9 pad", [](Parts& p) { p.tgp2[13] = 1; }, LMSError::UNEXPECTED_VALUE},
      {"huge colour count", [](Parts& p) { p.clr1[0] = 0x7F; }, LMSError::REACHED_EOF},
      {"huge list offsets", [](Parts& p) { p.ali2[0] = 0x7F; }, LMSError::REACHED_EOF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Parts p = sampleParts();
    c.damage(p);
    FileTypes::MSBPFile f;
    EXPECT_EQ(loadFrom(f, msbp(p)), c.err);
  }
  const std::string good = msbp(sampleParts());
  std::string swapped = good;
  // CLB1 is a valid name, but the first section has to be CLR1.
  swapped.replace(32, 4, "CLB1");
  FileTypes::MSBPFile f1;
  EXPECT_EQ(loadFrom(f1, swapped), LMSError::UNKNOWN_SECTION);
  std::string badPad = good;
  // The CLR1 body is a count and two four-byte colours, 12 bytes, so this is its first filler
  // byte, which must be 0xAB.
  badPad[32 + 16 + 12] = char(0xAA);
  FileTypes::MSBPFile f2;
  EXPECT_EQ(loadFrom(f2, badPad), LMSError::UNEXPECTED_VALUE);
  FileTypes::MSBPFile f4;  // a name that runs to the end of the data without its NUL
  EXPECT_EQ(loadFrom(f4, good.substr(0, good.find(std::string("cde\0", 4)) + 2)), LMSError::REACHED_EOF);
  FileTypes::MSBPFile f3;
  // The last section is gone while the header still announces twelve.
  EXPECT_EQ(loadFrom(f3, good.substr(0, good.find("CTI1"))), LMSError::REACHED_EOF);
}
}  // namespace
