// The title, key-bag, statue, chest, warp-map and message edits on small files of the
// formats' builders, tiny DDS pictures in a working folder's "data/assets", and invented
// game-data words.
#include "tweaks/screen_edits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "fill/fill_support.hpp"
#include "filetypes/bflim.h"
#include "filetypes/bflyt.h"
#include "filetypes/bfres.h"
#include "filetypes/msbt.h"
#include "logic/log_capture.hpp"
#include "support/format_builders.h"
#include "support/temp_dir.h"
#include "tweaks/edit_names_fixture.h"
#include "tweaks/game_module.h"
#include "support/edit_result.h"

namespace {
namespace fl = fixtures::flyt;
using OrrinWare::Layout::prt1;
using OrrinWare::Layout::txt1;

FileTypes::FLYTFile loadLayout(const std::string& bytes) {
  FileTypes::FLYTFile f;
  std::stringstream in(bytes);
  EXPECT_EQ(f.load(in), FLYTError::NONE);
  return f;
}
// Serialises the layout. Tests load the result again to see what survives writing, or compare two
// such results to see that an edit changed nothing.
std::string written(FileTypes::FLYTFile& f) {
  std::stringstream out;
  EXPECT_EQ(f.write(out), FLYTError::NONE);
  return out.str();
}
// Names are stored with zeros behind them; this cuts at the first one. Without a zero, find()
// gives npos and the whole name is returned.
std::string nameOf(const PaneNode& n) { return n.pane->name.substr(0, n.pane->name.find('\0')); }

// root.c0.c1 holds: [1] a node whose child 0 is pane A and child 1 holds panes B and C;
// [3] node N, whose child 1 is the text pane the added lines copy.
std::string titleLayout() {
  const std::string c01 =
      fl::pan1("c0_1") +
      fl::children({fl::pan1("k0"),
                    fl::pan1("x1") + fl::children({fl::pan1("A"), fl::pan1("y") + fl::children({fl::pan1("B"), fl::pan1("C")})}),
                    fl::pan1("k2"), fl::pan1("N") + fl::children({fl::pan1("n0"), fl::txt1("T_src", u"src", "", false)})});
  return fl::layout(fl::lyt1("title") + fl::mat1({fl::material("M_a", 0, ""), fl::material("M_b", 0, ""),
                                                  fl::material("M_c", 0, "")}) +
                        fl::pan1("RootPane") + fl::children({fl::pan1("c0") + fl::children({fl::pan1("c0_0"), c01})}),
                    0);
}

class ScreenEdits : public tweaks_test::WithInventedScreenNames {};

TEST_F(ScreenEdits, TitleLinesAreCopiesOfOneTextPane) {
  const struct {
    std::u16string hash;
    uint16_t hashBytes;
  } cases[] = {{u"Qx Qy Qz", 40}, {u"", 24}};
  // textStringSize counts the bytes of the UTF-16 text with its final zero. "Seed Hash:\n" has 11
  // units, so the first hash gives (11 + 8 + 1) * 2 = 40 and the empty one (11 + 0 + 1) * 2 = 24.
  for (const auto& c : cases) {
    FileTypes::FLYTFile f = loadLayout(titleLayout());
    // The edits append, so this order puts the version at child 2 and the hash at child 3. They
    // need no session here, hence the nullptr.
    ASSERT_TRUE(edit_test::isMade(titleVersionEdit()(nullptr, &f)));
    ASSERT_TRUE(edit_test::isMade(seedHashPaneEdit(c.hash)(nullptr, &f)));
    // Checked on the reloaded file, so a field that was set in memory but is not written would be
    // noticed.
    FileTypes::FLYTFile back = loadLayout(written(f));
    PaneNode& c01 = back.rootPane.children[0].children[1];
    const auto& n = c01.children[3].children;
    ASSERT_EQ(n.size(), 4u);
    const auto* source = dynamic_cast<const txt1*>(n[1].pane.get());
    const auto* version = dynamic_cast<const txt1*>(n[2].pane.get());
    const auto* hash = dynamic_cast<const txt1*>(n[3].pane.get());
    ASSERT_TRUE(source && version && hash);
    EXPECT_EQ(version->name, std::string("T_Version") + std::string(15, '\0'));
    EXPECT_EQ(version->text, std::u16string(u"Ver cb7b1c9") + u'\0');
    // 11 letters and the final zero are 12 units of 2 bytes.
    EXPECT_EQ(version->textStringSize, 24);
    // The length 7 is passed because a plain literal would end at its zero and leave the padding
    // unchecked.
    EXPECT_EQ(hash->name.substr(0, 7), std::string("T_Hash\0", 7));
    EXPECT_EQ(hash->text, u"Seed Hash:\n" + c.hash + u'\0');
    EXPECT_EQ(hash->textStringSize, c.hashBytes);
    for (const txt1* line : {version, hash}) {
      EXPECT_EQ(line->fontIndex, 0);
      EXPECT_EQ(line->textAlignment, 2);
      EXPECT_EQ(line->materialIndex, source->materialIndex);
      EXPECT_EQ(line->fontSize[0], source->fontSize[0]);
      EXPECT_EQ(line->fontTopColor, source->fontTopColor);
    }
    // The version keeps the x of its source, while the hash gets its own place and size.
    EXPECT_EQ(version->translation[0], source->translation[0]);
    EXPECT_EQ((std::vector<float>{hash->translation[0], hash->translation[1], hash->width, hash->height}),
              (std::vector<float>{-491.0f, -113.0f, 205.0f, 100.0f}));
    // Existing panes move too: A gets a new x and y, B and C a new y and height while their x
    // stays.
    const OrrinWare::Layout::PaneBase& a = *c01.children[1].children[0].pane;
    EXPECT_EQ((std::vector<float>{a.translation[0], a.translation[1]}), (std::vector<float>{-165.0f, 12.0f}));
    for (const PaneNode& p : c01.children[1].children[1].children) {
      EXPECT_EQ(p.pane->translation[1], -30.0f) << nameOf(p);
      EXPECT_EQ(p.pane->height, 120.0f) << nameOf(p);
      EXPECT_EQ(p.pane->translation[0], 1.0f) << nameOf(p);  // the builder's x
    }
  }
}

TEST_F(ScreenEdits, LayoutsOfAnotherShapeStayAsTheyWere) {
  // The root has five children, none with children of its own, so the title edits find no
  // root.c0.c1. Child 4 is there for the warp button but is a plain pane, not a prt1.
  const std::string flat =
      fl::layout(fl::lyt1("x") + fl::mat1({fl::material("M_a", 0, "")}) + fl::pan1("RootPane") +
                     fl::children({fl::pan1("a"), fl::pan1("b"), fl::pan1("c"), fl::pan1("d"), fl::pan1("e")}),
                 0);
  const struct {
    const char* what;
    EditAction edit;
  } cases[] = {{"version", titleVersionEdit()}, {"hash", seedHashPaneEdit(u"h")}, {"warp button", warpButtonPaneEdit()}};
  for (const auto& c : cases) {
    FileTypes::FLYTFile f = loadLayout(flat);
    // Taken from the writer and not from flat, so that both sides of the later comparison come
    // from the same writer.
    const std::string before = written(f);
    logic_test::clearLog();
    EXPECT_TRUE(edit_test::isFailed(c.edit(nullptr, &f))) << c.what;
    EXPECT_EQ(written(f), before) << c.what;
    EXPECT_EQ(logic_test::lastLogLine().rfind("Encountered TweakError::MISSING_ENTITY on line ", 0), 0u) << c.what;
  }
  FileTypes::MSBTFile other;
  EXPECT_TRUE(edit_test::isFailed(titleVersionEdit()(nullptr, &other)));
}

TEST_F(ScreenEdits, TheWarpButtonIsACopyOfChildFour) {
  std::vector<std::string> panes;
  // Child 4 is the parts pane to copy. With six children the copy becomes child 6, not child 5,
  // which shows that it is appended rather than put behind its source.
  for (int i = 0; i < 6; ++i) panes.push_back(i == 4 ? fl::prt1("L_WarpArea_04", fl::pic1("inner", 0), "Qpart") : fl::pan1("p" + std::to_string(i)));
  FileTypes::FLYTFile f = loadLayout(fl::layout(
      fl::lyt1("warp") + fl::mat1({fl::material("M_a", 0, "")}) + fl::pan1("RootPane") + fl::children(panes) + fl::grp1("G", {}), 0));
  ASSERT_TRUE(edit_test::isMade(warpButtonPaneEdit()(nullptr, &f)));
  FileTypes::FLYTFile back = loadLayout(written(f));
  const auto& kids = back.rootPane.children;
  ASSERT_EQ(kids.size(), 7u);
  const auto* source = dynamic_cast<const prt1*>(kids[4].pane.get());
  const auto* copy = dynamic_cast<const prt1*>(kids[6].pane.get());
  ASSERT_TRUE(source && copy);
  EXPECT_EQ(copy->name, std::string("L_WarpArea_09") + std::string(11, '\0'));
  // The source keeps its name, so the copy does not share the pane object with it.
  EXPECT_EQ(nameOf(kids[4]), "L_WarpArea_04");
  // Only x and y are new; z comes from the source.
  EXPECT_EQ((std::vector<float>{copy->translation[0], copy->translation[1], copy->translation[2]}),
            (std::vector<float>{-158.0f, 198.0f, source->translation[2]}));
  EXPECT_EQ(copy->partName, source->partName);
  EXPECT_EQ(copy->width, source->width);
  EXPECT_EQ(copy->properties.size(), source->properties.size());
}

// --- messages ------------------------------------------------------------------------------
FileTypes::MSBTFile messages(const std::vector<fixtures::Message>& list) {
  FileTypes::MSBTFile m;
  std::stringstream in(fixtures::msbt(list));
  EXPECT_EQ(m.load(in), LMSError::NONE);
  return m;
}
// Writes the file and loads it again, so checks see what the format keeps.
FileTypes::MSBTFile reloaded(FileTypes::MSBTFile& m) {
  std::stringstream out;
  EXPECT_EQ(m.write(out), LMSError::NONE);
  FileTypes::MSBTFile back;
  std::stringstream in(out.str());
  EXPECT_EQ(back.load(in), LMSError::NONE);
  return back;
}
// Puts the 14 attributes into one text, so one comparison covers them and a failure shows the
// values. int() makes the one-byte fields print as numbers; without it they would come out as
// characters.
std::string attributeBytes(const Attributes& a) {
  std::ostringstream s;
  s << int(a.attr0) << ',' << int(a.attr1) << ',' << int(a.attr2) << ',' << int(a.attr3) << ',' << a.attr4 << ','
    << a.attr5 << ',' << int(a.attr6) << ',' << int(a.attr7) << ',' << int(a.attr8) << ',' << int(a.attr9) << ','
    << a.attr10 << ',' << int(a.attr11) << ',' << a.attr12 << ',' << a.attr13;
  return s.str();
}
// Stored form of 14 attributes with the values 1 to 14, all different, so that a field copied to
// the wrong place would show. The lengths 15 and 8 are given because the literals contain zeros
// and would end at the first.
const std::string kAttrs = std::string("\x01\x02\x03\x04\x00\x05\x00\x06\x07\x08\x09\x0A\x00\x0B\x0C", 15) +
                           std::string("\x00\x00\x00\x0D\x00\x00\x00\x0E", 8);

TEST_F(ScreenEdits, KeyBagUnitsTakeTheCurrencyMessagesAttributes) {
  const struct {
    const char* language;
    std::u16string suffix;
  } cases[] = {{"English", std::u16string{0x20, 0x2B, 0x42, 0x69, 0x67, 0}},
               {"Spanish", std::u16string(u" +Jefe") + u'\0'},
               {"French", std::u16string(u" +Boss") + u'\0'}};
  for (const auto& c : cases) {
    FileTypes::MSBTFile m = messages({{"Unit_Qcoin_00", 17, u"coins", kAttrs}, {"Unit_Other", 3, u"x"}});
    ASSERT_TRUE(edit_test::isMade(keyBagTextEdit(c.language)(nullptr, &m)));
    FileTypes::MSBTFile back = reloaded(m);
    const MSBTMessage& currency = back.messages.at("Unit_Qcoin_00");
    // The first unit label holds a lone zero and not an empty text; the suffix belongs to the
    // second.
    EXPECT_EQ(back.messages.at("Unit_Key_00").text.text, std::u16string(1, u'\0'));
    EXPECT_EQ(back.messages.at("Unit_Key_01").text.text, c.suffix) << c.language;
    for (const char* label : {"Unit_Key_00", "Unit_Key_01"}) {
      EXPECT_EQ(back.messages.at(label).style, 17u);
      EXPECT_EQ(attributeBytes(back.messages.at(label).attributes), attributeBytes(currency.attributes));
    }
  }
  // Makes sure that the loader gives 14 different values in this order, so the equal texts above
  // really compare the fields one by one.
  EXPECT_EQ(attributeBytes(messages({{"Unit_Qcoin_00", 17, u"c", kAttrs}}).messages.at("Unit_Qcoin_00").attributes),
            "1,2,3,4,5,6,7,8,9,10,11,12,13,14");
}

TEST_F(ScreenEdits, WarpButtonMessageModelledOnTheOneBefore) {
  FileTypes::MSBTFile m = messages({{"00075", 9, u"Qarea", kAttrs}, {"00074", 2, u"y"}});
  ASSERT_TRUE(edit_test::isMade(warpButtonMessageEdit()(nullptr, &m)));
  FileTypes::MSBTFile back = reloaded(m);
  // Unlike the key-bag labels, this text is empty, without even a zero; style and attributes come
  // from 00075.
  EXPECT_TRUE(back.messages.at("00076").text.text.empty());
  EXPECT_EQ(back.messages.at("00076").style, 9u);
  EXPECT_EQ(attributeBytes(back.messages.at("00076").attributes), attributeBytes(back.messages.at("00075").attributes));
  EXPECT_EQ(back.messages.at("00074").text.text, u"y");
}

// A control sequence of five units, of which only the last varies.
std::u16string colour(char16_t c) { return {0x0E, 0, 3, 2, c}; }

TEST_F(ScreenEdits, TextFixesAndDynamicQuantities) {
  // tag16 takes the place of the number of bombs, tag17 that of the number and the word for the
  // ammunition. The colour codes around the bombs stay.
  const std::u16string tag16 = {0x0E, 2, 0x16, 0}, tag17 = {0x0E, 2, 0x17, 0};
  const std::u16string bombTag = colour(1) + tag16 + colour(0xFFFF) + colour(0);
  const std::u16string bombs = colour(1) + u"30" + colour(0xFFFF) + colour(0);
  // In French the word follows the colour codes and is part of the phrase, so it is replaced as
  // well: 5 + 3 + 5 + 5 + 6 = 24 units against 5 + 2 + 5 + 5 = 17.
  const std::u16string frenchBombs = colour(1) + u"30 " + colour(0xFFFF) + colour(0) + u"Qbombe";
  const struct {
    const char* language;
    std::u16string ammunition, bombs;
  } cases[] = {{"English", u"30 Qarrow", bombs}, {"Spanish", u"30 Qflecha", bombs}, {"French", u"30 Qf\u00E8chex", frenchBombs}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.bombs.size(), std::string(c.language) == "French" ? 24u : 17u);
    // The phrase twice: only the first is replaced.
    FileTypes::MSBTFile m = messages({{"00140", 1, u"Got " + c.ammunition + u"! " + c.ammunition},
                                      {"00150", 1, u"Got " + c.bombs + u"!" + c.bombs}});
    ASSERT_TRUE(edit_test::isMade(dynamicItemTextEdit(c.language)(nullptr, &m))) << c.language;
    FileTypes::MSBTFile back = reloaded(m);
    EXPECT_EQ(back.messages.at("00140").text.text, u"Got " + tag17 + u"! " + c.ammunition) << c.language;
    EXPECT_EQ(back.messages.at("00150").text.text, u"Got " + bombTag + u"!" + c.bombs) << c.language;
  }
  // A phrase of another language is not there: logged, unchanged.
  FileTypes::MSBTFile english = messages({{"00140", 1, u"Got 30 Qarrow"}, {"00150", 1, u"Got " + bombs}});
  // Both phrases are absent, yet one line is expected: the edit ends at the first that it misses.
  logic_test::clearLog();
  EXPECT_TRUE(edit_test::isFailed(dynamicItemTextEdit("French")(nullptr, &english)));
  EXPECT_EQ(english.messages.at("00140").text.text, u"Got 30 Qarrow");
  EXPECT_EQ(logic_test::loggedLines().size(), 1u);

  // The word occurs twice in 00277 and once in 00278; only the first in 00277 changes.
  FileTypes::MSBTFile spanish = messages({{"00277", 1, u"Sin Qbomba ni Qbomba"}, {"00278", 1, u"Qbomba"}});
  ASSERT_TRUE(edit_test::isMade(spanishTextFixEdit()(nullptr, &spanish)));
  EXPECT_EQ(reloaded(spanish).messages.at("00277").text.text, u"Sin Qflecha ni Qbomba");
  EXPECT_EQ(spanish.messages.at("00278").text.text, u"Qbomba");

  const std::u16string fix = englishTextFix();
  // The positions are in UTF-16 units. Each colour code takes 5, so the ones at 75 and 98 cover 75
  // to 79 and 98 to 102. The final zero is counted in the 131.
  ASSERT_EQ(fix.size(), 131u);
  EXPECT_EQ(fix.substr(41, 1), u"\n");
  EXPECT_EQ(fix.substr(75, 5), colour(1));
  EXPECT_EQ(fix.substr(98, 5), colour(1));
  EXPECT_EQ(fix.back(), u'\0');
  FileTypes::MSBTFile second = messages({{"05290", 1, u"old text"}});
  ASSERT_TRUE(edit_test::isMade(englishTextFixEdit()(nullptr, &second)));
  EXPECT_EQ(reloaded(second).messages.at("05290").text.text, fix);

  // Missing labels.
  for (const EditAction& edit : {spanishTextFixEdit(), englishTextFixEdit(), warpButtonMessageEdit(), keyBagTextEdit("English")}) {
    // The file has one message, under a label that none of these edits look for. The count checked
    // afterwards shows that no label was added before the failure was found.
    FileTypes::MSBTFile none = messages({{"00001", 1, u"a"}});
    logic_test::clearLog();
    EXPECT_TRUE(edit_test::isFailed(edit(nullptr, &none)));
    EXPECT_EQ(none.messages.size(), 1u);
    EXPECT_EQ(logic_test::lastLogLine().rfind("Encountered TweakError::MISSING_ENTITY on line ", 0), 0u);
  }
}

// --- pictures ------------------------------------------------------------------------------
// An 8 x 8 BC1 picture.
std::string tinyDDS() {
  // BC1 stores a block of 4 x 4 pixels in 8 bytes, so 8 x 8 pixels are 4 blocks and 32 bytes.
  fixtures::DDSHeader h;
  h.width = 8;
  h.height = 8;
  return fixtures::dds(h, std::string(32, '\x5A'));
}

TEST_F(ScreenEdits, ImagesComeFromTheDataFolderAndFailWithTheirLine) {
  fill_test::WorkingFolder folder;
  std::filesystem::create_directories(folder.path() / "data/assets");
  const struct {
    const char* what;
    EditAction edit;
    const char* file;
  } cases[] = {
      {"series logo", seriesLogoEdit(), "Title.dds"},     {"title logo", titleLogoEdit(), "Subtitle.dds"},
      {"mask", titleLogoMaskEdit(), "SubtitleMask.dds"},  {"key bag", keyBagImageEdit(), "KeyBag.dds"},
      {"statue", statueImageEdit(), "StatueIcon.dds"},    {"shadow", statueShadowEdit(), "StatueIconShadow.dds"},
  };
  std::set<std::string> lines;
  for (const auto& c : cases) {
    const std::string original = fixtures::flim(std::string(0x200, '\x11'), {});
    FileTypes::FLIMFile image;
    std::stringstream in(original);
    ASSERT_EQ(image.load(in), FLIMError::NONE);
    logic_test::clearLog();
    // The picture has not been written to the data folder yet, so the edit fails here and succeeds
    // further down.
    EXPECT_TRUE(edit_test::isFailed(c.edit(nullptr, &image))) << c.what;
    EXPECT_EQ(logic_test::lastLogLine().rfind("Encountered FLIMError on line ", 0), 0u) << c.what;
    lines.insert(logic_test::lastLogLine());

    ks::test::write_text(folder.path() / "data/assets" / c.file, tinyDDS());
    FileTypes::FLIMFile fresh;
    std::stringstream again(original);
    ASSERT_EQ(fresh.load(again), FLIMError::NONE);
    ASSERT_TRUE(edit_test::isMade(c.edit(nullptr, &fresh))) << c.what;
    // The width is that of the new picture; the data is held against the image whose edit failed.
    EXPECT_EQ(fresh.width, 8);
    EXPECT_NE(fresh.imageData, image.imageData) << c.what;
  }
  EXPECT_EQ(lines.size(), 6u);  // each edit names its own line
}

TEST_F(ScreenEdits, OnlyTextureThreeOfTheChestModelChanges) {
  fill_test::WorkingFolder folder;
  std::filesystem::create_directories(folder.path() / "data/assets");
  // Each texture is filled with its own letter, so that a wrongly replaced or exchanged one would
  // be noticed. Five leave neighbours on both sides of number 3.
  std::vector<fixtures::TextureSpec> textures(5);
  for (size_t i = 0; i < textures.size(); ++i) {
    textures[i].name = "tex" + std::to_string(i);
    textures[i].image = std::string(16384, char('a' + i));
  }
  const std::string original = fixtures::bfres({{"other.bin", "embedded bytes"}}, textures);
  auto load = [](const std::string& bytes) {
    FileTypes::resFile res;
    std::stringstream in(bytes);
    EXPECT_EQ(res.load(in), FRESError::NONE);
    return res;
  };
  FileTypes::resFile res = load(original);
  logic_test::clearLog();
  // KeyChest.dds does not exist yet, so the texture is there but its replacement cannot be read.
  EXPECT_TRUE(edit_test::isFailed(chestTextureEdit()(nullptr, &res)));
  EXPECT_EQ(logic_test::lastLogLine().rfind("Encountered FTEXError on line ", 0), 0u);

  fixtures::DDSHeader h;
  h.width = 16;
  h.height = 16;
  // 16 x 16 pixels in BC1 are 16 blocks of 8 bytes, 128 in all.
  ks::test::write_text(folder.path() / "data/assets/KeyChest.dds", fixtures::dds(h, std::string(128, '\x3C')));
  FileTypes::resFile fresh = load(original);
  ASSERT_TRUE(edit_test::isMade(chestTextureEdit()(nullptr, &fresh)));
  std::stringstream out;
  ASSERT_EQ(fresh.write(out), FRESError::NONE);
  FileTypes::resFile back = load(out.str());
  ASSERT_EQ(back.textures.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    if (i == 3) {
      EXPECT_NE(back.textures[i].imageData, textures[i].image);
      EXPECT_EQ(back.textures[i].tileMode, 4u);
    } else {
      EXPECT_EQ(back.textures[i].imageData, textures[i].image) << i;
    }
  }
  std::string embedded;
  ASSERT_TRUE(back.embeddedFileData("other.bin", embedded));
  EXPECT_EQ(embedded, "embedded bytes");

  // Three textures end at index 2, so there is no number 3. The picture exists by now, so the
  // error comes from the model and not from the data folder.
  FileTypes::resFile few = load(fixtures::bfres({}, {textures[0], textures[1], textures[2]}));
  logic_test::clearLog();
  EXPECT_TRUE(edit_test::isFailed(chestTextureEdit()(nullptr, &few)));
  EXPECT_EQ(logic_test::lastLogLine().rfind("Encountered TweakError::MISSING_ENTITY", 0), 0u);
}

TEST_F(ScreenEdits, TitleConstants) {
  const FileTypes::ELF before = tweaks_test::gameModule();
  FileTypes::ELF elf = before;
  ASSERT_TRUE(edit_test::isMade(titleConstantsEdit()(nullptr, &elf)));
  using tweaks_test::at;
  using tweaks_test::be32;
  // An exact list, so a change to another byte fails the test. The second range is two adjacent
  // words, 8 bytes from 0x101F7044.
  EXPECT_EQ(tweaks_test::changedRanges(before, elf),
            (std::vector<tweaks_test::ByteRange>{at(0x10108280, be32(0xC2180000)), at(0x101F7044, be32(0x40100000) + be32(0x3FB33333))}));
}
}  // namespace
