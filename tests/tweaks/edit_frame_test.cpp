/*
 * Checks the helpers that edits are built from, apart from any particular edit. The first tests
 * cover the frame around an edit: exceptions and failed stores turn into a failed result with a
 * log line, and work done before the failure stays in place. The others cover the data helpers,
 * which read and write fixed-size records, strip tags from UTF-16 text and convert YAML patch
 * values to bytes. Inputs sit at the limits on purpose, such as a read that runs one byte past a
 * record.
 */
#include "tweaks/edit_support.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "logic/log_capture.hpp"
#include "support/builders.h"
#include "tweaks/game_module.h"
#include "tweaks/patch_diff.h"
#include "support/edit_result.h"

namespace {
using namespace tweaks_test;

TEST(EditFrame, AnExceptionBecomesOneLineAndResultZero) {
  logic_test::clearLog();
  RawFile file("before");
  EditAction edit = guardEdit("sample", [](RandoSession*, FileType* f) -> EditResult {
    auto* raw = editTarget<RawFile>(f);
    // The guard does not roll anything back: this text is still in the file after the exception.
    raw->data.str("half");
    throw std::out_of_range("map::at");
  });
  EXPECT_TRUE(edit_test::isFailed(edit(nullptr, &file)));
  EXPECT_EQ(file.data.str(), "half");
  EXPECT_EQ(logic_test::loggedLines(), std::vector<std::string>{"Encountered an exception in edit sample: map::at"});
  // An int is not a std::exception and has no message, so the log line ends after the edit's name.
  EditAction other = guardEdit("other", [](RandoSession*, FileType*) -> EditResult { throw 5; });
  EXPECT_TRUE(edit_test::isFailed(other(nullptr, &file)));
  EXPECT_EQ(logic_test::lastLogLine(), "Encountered an exception in edit other");
}

TEST(EditFrame, StoreRunnerStopsAtTheFirstFailedStore) {
  FileTypes::ELF elf = gameModule();
  // Section 4 ends where the fourth store starts.
  elf.sections[4].data.resize(0x1000);
  elf.sections[4].shdr.sh_size = 0x1000;
  const FileTypes::ELF before = elf;
  // With 0 as the first value, the second is a module address; otherwise the first is a section
  // index and the second an offset in it. Then come the value, its width in bytes and the line
  // number to report on failure. The third store ends exactly at the section's new size, 0xFFE + 2
  // = 0x1000, and must still succeed. The last store would be valid, so its absence from the
  // changes proves that the run stopped.
  const std::vector<ModuleStore> stores{
      {0, kGameCode + 8, 0x11223344, 4, 100},
      {7, 24, 0x01020304, 4, 101},
      {0, kGameData2 + 0xFFE, 0x0506, 2, 102},
      {0, kGameData2 + 0x1000, 0x0708090B, 4, 103},
      {0, kGameCode, 0x0C, 1, 104},
  };
  logic_test::clearLog();
  EXPECT_TRUE(edit_test::isFailed(runStores(elf, stores)));
  EXPECT_EQ(logic_test::lastLogLine(), "Failed rpx operation on line 103");
  // Ranges are listed by section, not in the order of the stores, so section 4 comes before
  // section 7 here.
  EXPECT_EQ(changedRanges(before, elf), (std::vector<ByteRange>{at(kGameCode + 8, be32(0x11223344)),
                                                                in(4, 0xFFE, be16(0x0506)),
                                                                in(7, 24, be32(0x01020304))}));
  // An empty list has nothing that can fail and counts as made.
  EXPECT_TRUE(edit_test::isMade(runStores(elf, {})));
}

TEST(EditFrame, RawFileEditedAsStageFileIsReplacedWhole) {
  const std::string actor = std::string("Keep\0\0\0\0", 8) + std::string(24, '\x01');
  const std::string gone = std::string("Drop\0\0\0\0", 8) + std::string(24, '\x02');
  RawFile raw(fixtures::dzx({{"ACTR", {actor, gone}}, {"SCLS", {std::string(12, 'e')}}}));
  const EditResult result = editRawAsDzx(raw, [](FileTypes::DZXFile& dzx) {
    dzx.chunks.erase(dzx.chunks.begin() + 1);  // the file gets shorter
    dzx.chunks[0].entities.pop_back();
    return editDone();
  });
  EXPECT_TRUE(edit_test::isMade(result));
  // Comparing the whole contents shows that no tail of the longer original is left behind the new,
  // shorter file.
  EXPECT_EQ(raw.data.str(), fixtures::dzx({{"ACTR", {actor}}}));

  // The data breaks off right after the first tag. The literal is split because the A of ACTR is a
  // hex digit and would otherwise be read as part of the \x09 escape. The callback itself would
  // succeed, so the failure has to come from reading the file, and the raw bytes must survive it.
  RawFile damaged(std::string("\0\0\0\x09" "ACTR", 8));
  logic_test::clearLog();
  EXPECT_TRUE(edit_test::isFailed(editRawAsDzx(damaged, [](FileTypes::DZXFile&) { return editDone(); })));
  EXPECT_EQ(damaged.data.str(), std::string("\0\0\0\x09" "ACTR", 8));
  EXPECT_NE(logic_test::lastLogLine().find("Encountered error on line "), std::string::npos);
}

TEST(EditFrame, EntityNamesAndFields) {
  // Twelve bytes: an eight-byte name field, whose last byte is the literal's own terminating NUL,
  // and a four-byte value at offset 8.
  const std::string record = std::string("Ab\0xyzw", 8) + std::string("\x12\x34\x56\x78", 4);
  struct Case {
    std::string_view name;
    size_t width;
    bool cString, exact;
  } cases[] = {
      {"Ab", 8, true, false},       // stops at the NUL; the bytes behind it differ from padding
      {"A", 8, false, false},       {"Abc", 8, false, false},
      {"Ab", 2, true, false},       {"Ax", 1, true, false},
      {std::string_view("Ab\0xyzw", 7), 8, true, true},
  };
  // classNameIs compares like a C string, up to the NUL or the given width, so "Ax" matches at
  // width 1. nameBytesAre compares the full eight bytes with the name padded by zeros, so "Ab"
  // fails on the xyzw behind the NUL.
  for (const Case& c : cases) {
    EXPECT_EQ(classNameIs(record, c.name, c.width), c.cString) << c.name << " " << c.width;
    EXPECT_EQ(nameBytesAre(record, c.name), c.exact) << c.name;
  }
  EXPECT_TRUE(nameBytesAre(std::string("Ab\0\0\0\0\0\0", 8), "Ab"));
  EXPECT_EQ(recordU32(record, 8), 0x12345678u);
  EXPECT_EQ(recordU16(record, 10), 0x5678u);
  // Four bytes from offset 9 would need byte 12, one past the end. The write at offset 11 below
  // fails for the same reason and must leave the record as it was.
  EXPECT_FALSE(recordU32(record, 9).has_value());
  std::string copy = record;
  EXPECT_FALSE(putRecordU16(copy, 11, 1));
  EXPECT_EQ(copy, record);
  DZXEntity entity{record};
  // A replacement must have the record's own length: five bytes are refused, twelve are accepted.
  EXPECT_FALSE(replaceRecord(entity, "short"));
  EXPECT_TRUE(replaceRecord(entity, std::string(12, 'z')));
}

TEST(EditFrame, TagRemoval) {
  // A match needs all four units; a tag whose third unit is 4 instead of 6 stays. The unit after
  // the header is removed with it, and a header at the very end of the text goes even without one.
  const TagHeader wait{0x000E, 0x0001, 0x0006, 0x0002};
  struct Case {
    std::u16string text, expected;
  } cases[] = {
      {{0x000E, 0x0001, 0x0006, 0x0002, 0x0005}, u""},
      {u"ab" + std::u16string{0x000E, 0x0001, 0x0006, 0x0002}, u"ab"},
      {u"a" + std::u16string{0x000E, 0x0001, 0x0006, 0x0002, 9, 0x000E, 0x0001, 0x0006, 0x0002, 9} + u"b", u"ab"},
      {u"a" + std::u16string{0x000E, 0x0001, 0x0004, 0x0002, 9}, u"a" + std::u16string{0x000E, 0x0001, 0x0004, 0x0002, 9}},
      // Removing the inner tag joins a header out of the two sides.
      {std::u16string{0x000E, 0x000E, 0x0001, 0x0006, 0x0002, 7, 0x0001, 0x0006, 0x0002, 8, u'z'}, u"z"},
      {std::u16string{0x000E, 0x0001}, std::u16string{0x000E, 0x0001}},
  };
  for (Case& c : cases) {
    // The nested case needs the search to look again at text before the removed tag. Taking out
    // the inner five units leaves 0x000E followed by 1, 6, 2, 8, which is a complete tag again; a
    // scan that only moved forward would miss it.
    removeTags(c.text, wait);
    EXPECT_EQ(c.text, c.expected);
  }
  std::u16string text = u"a double double";
  EXPECT_TRUE(replaceFirst(text, u"double", u"3x"));
  EXPECT_EQ(text, u"a 3x double");
  EXPECT_FALSE(replaceFirst(text, u"triple", u"3x"));
  // The label is the item id plus 101 in decimal, padded to five digits: 0x40 is 64 and gives 165,
  // 0xFE is 254 and gives 355.
  EXPECT_EQ(itemMessageLabel(0x40), "00165");
  EXPECT_EQ(itemMessageLabel(0xFE), "00355");
}
}  // namespace

namespace {
// Each value must fit an unsigned byte, so 256 and -1 fail the conversion. A leading zero means
// octal, which makes 010 equal 8 and 09 invalid, and trailing characters as in 1x are refused. The
// address key may be decimal too: 33554432 is 0x02000000.
TEST(EditFrame, PatchValuesConvertAsYamlDoes) {
  const struct {
    const char* yaml;
    bool converted;
    std::string bytes;
  } cases[] = {
      {"{0x02000000: [0, 9, 255]}", true, std::string("\0\x09\xFF", 3)},
      {"{0x02000000: [010, 0x1F, +5]}", true, "\x08\x1F\x05"},  // octal, hex and a plus sign as yaml-cpp reads them
      {"{0x02000000: [256]}", false, ""},
      {"{0x02000000: [-1]}", false, ""},
      {"{0x02000000: [09]}", false, ""},
      {"{0x02000000: [1x]}", false, ""},
      {"{33554432: [7]}", true, "\x07"},
  };
  for (const auto& c : cases) {
    const PatchBlocks blocks = convertPatchData(YAML::Load(c.yaml));
    EXPECT_EQ(blocks.converted, c.converted) << c.yaml;
    if (c.converted) {
      // This has to be an ASSERT, since the lines below index the first block and must not run
      // when there is none.
      ASSERT_EQ(blocks.blocks.size(), 1u) << c.yaml;
      EXPECT_EQ(blocks.blocks[0].address, 0x02000000u);
      EXPECT_EQ(blocks.blocks[0].bytes, c.bytes) << c.yaml;
    }
  }
}
}  // namespace
