/*
 * Runs the message edits on small message files built in memory and checks the texts, styles and
 * attributes under their labels. The same labels tie the parts together: an item id or a location
 * gives a label, and the label gives the message and the file it is in. The turning edit works on
 * a stage file and two boat companion edits on the game module. The edit names and the log are
 * global, so the fixture sets them up before each test.
 */
#include "tweaks/message_edits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>

#include "filetypes/dzx.h"
#include "filetypes/msbt.h"
#include "logic/hint.hpp"
#include "logic/location.hpp"
#include "logic/log_capture.hpp"
#include "logic/world.hpp"
#include "support/builders.h"
#include "tweaks/edit_support.h"
#include "tweaks/game_module.h"
#include "tweaks/game_names.h"
#include "utility/text.h"
#include "support/edit_result.h"

namespace {
using namespace tweaks_test;

FileTypes::MSBTFile messageFile(const std::vector<fixtures::Message>& messages) {
  FileTypes::MSBTFile file;
  std::stringstream in(fixtures::msbt(messages));
  EXPECT_EQ(file.load(in), LMSError::NONE);
  return file;
}
std::u16string& textOf(FileTypes::MSBTFile& file, const std::string& label) { return file.messages.at(label).text.text; }

Hint hint(const std::u16string& english) {
  Hint h;
  h.text["English"] = english;
  return h;
}

class MessageEdits : public ::testing::Test {
 protected:
  // The fixed names are the actor name that the turning test looks for and the exclamation that
  // opens the greeting. The old names are saved first, so that TearDown can put them back.
  void SetUp() override {
    saved = editNames();
    setEditNames({"Qh", u"Qa Zu! "});
    logic_test::clearLog();
  }
  void TearDown() override { setEditNames(saved); }
  EditNames saved;
};

TEST_F(MessageEdits, InstantTextRemovesWaitsAndSetsTheAttribute) {
  // A tag is 0x000E, group, type, byte count and then its data, here one unit. Message 02034 loses
  // types 3 and 6; in 00001 type 2 goes while 3 and 4 stay.
  const std::u16string wait6{0x000E, 1, 6, 2, 9}, wait3{0x000E, 1, 3, 2, 9}, wait2{0x000E, 1, 2, 2, 9},
      other{0x000E, 1, 4, 2, 9};
  auto file = messageFile({{"02034", 0, u"a" + wait3 + wait6 + u"b"}, {"00001", 0, u"a" + wait3 + wait2 + other + u"b"}});
  RawFile raw("x");
  EXPECT_TRUE(edit_test::isFailed(instantTextEdit()(nullptr, &raw)));
  EXPECT_TRUE(edit_test::isMade(instantTextEdit()(nullptr, &file)));
  EXPECT_EQ(textOf(file, "02034"), u"ab");
  EXPECT_EQ(textOf(file, "00001"), u"a" + wait3 + other + u"b");
  for (const auto& [label, message] : file.messages) EXPECT_EQ(message.attributes.attr2, 1) << label;
}

TEST_F(MessageEdits, LabelsChooseTheirMessageFile) {
  // The labels stand on both sides of each border: 3235 is the last of the first file and 3236 the
  // first of the second, and likewise 6565 and 6566, 10761 and 10762.
  const std::pair<const char*, const char*> cases[] = {
      {"00101", "message"},   {"03235", "message"},   {"03236", "message2"}, {"06565", "message2"},
      {"06566", "message3"},  {"10761", "message3"},  {"10762", "message4"}, {"12220", "message4"},
  };
  for (const auto& [label, stem] : cases) {
    EXPECT_EQ(messageFileForLabel(label, "French"), std::string("content/Common/Pack/permanent_2d_UsFrench.pack@SARC@") +
                                                         stem + "_msbt.szs@YAZ0@SARC@" + stem + ".msbt@MSBT")
        << label;
  }
  for (const char* bad : {"", "12a", "-1", "x"}) EXPECT_FALSE(messageFileForLabel(bad, "English").has_value()) << bad;
}

TEST_F(MessageEdits, TextReplacementKeepsTheRecordAndAddsMissingLabels) {
  fixtures::Message kept{"00101", 7, u"old"};
  // Style 7 and attribute 9 would be lost if the edit built a new record instead of changing the
  // text in place.
  kept.attrs[0] = 9;
  auto file = messageFile({kept});
  const TextByLanguage texts{{"English", u"new"}, {"Spanish", u"nuevo"}};
  EXPECT_TRUE(edit_test::isMade(textReplacementEdit("Spanish", "00101", texts)(nullptr, &file)));
  EXPECT_EQ(textOf(file, "00101"), u"nuevo");
  EXPECT_EQ(file.messages.at("00101").style, 7u);
  EXPECT_EQ(file.messages.at("00101").attributes.attr0, 9);
  EXPECT_TRUE(edit_test::isMade(textReplacementEdit("English", "00102", texts)(nullptr, &file)));
  EXPECT_EQ(textOf(file, "00102"), u"new");
  EXPECT_TRUE(edit_test::isFailed(textReplacementEdit("French", "00101", texts)(nullptr, &file)));
  EXPECT_EQ(textOf(file, "00101"), u"nuevo");
}

TEST_F(MessageEdits, HintGiverTextsAreComposedInBoxes) {
  const std::u16string greeting = hintGiverGreeting(u"Qa Zu! ");
  ASSERT_EQ(greeting.size(), 11u);
  const std::u16string longHint(60, u'w');  // one unbreakable word stays one line
  struct Case {
    std::list<Hint> hints;
    std::u16string expected;
  } cases[] = {
      {{}, u""},
      {{hint(u"Go north.")}, greeting + u"Go north." + u'\0' + u"\n\n\n\n"},
      {{hint(u"One."), hint(u"Two.")}, greeting + u"One.\n\n\n\nTwo." + u'\0' + u"\n\n\n\n"},
      {{Hint{}}, greeting + u'\0' + u"\n\n\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(composeHints(c.hints, "English", greeting), c.expected);
  // Without the greeting (the bow hint giver) a five-line hint takes two boxes.
  EXPECT_EQ(composeHints({hint(u"l1\nl2\nl3\nl4\nl5")}, "English", {}),
            u"l1\nl2\nl3\nl4\nl5" + std::u16string(1, u'\0') + u"\n\n\n\n");
}

TEST_F(MessageEdits, HintGiverMessagesGoToEachLocationsLabel) {
  World world;
  Location first, unlabelled;
  first.messageLabel = "12000";
  world.hintGiverHints[&first] = {hint(u"Look west.")};
  // Its messageLabel stays empty. The expectations hold whichever of the two locations the edit
  // visits first, and no message may appear under the empty label.
  world.hintGiverHints[&unlabelled] = {hint(u"Lost.")};
  world.bowHintGiverHints = {hint(u"Bow one."), hint(u"Bow two.")};
  auto file = messageFile({{"12000", 0, u"old"}});
  RawFile raw("x");
  EXPECT_TRUE(edit_test::isFailed(hintGiverMessageEdit(&world, "English")(nullptr, &raw)));
  // The unlabelled giver's hints cannot be placed: the edit fails once the labelled one has its.
  EXPECT_TRUE(edit_test::isFailed(hintGiverMessageEdit(&world, "English")(nullptr, &file)));
  EXPECT_EQ(textOf(file, "12000"), hintGiverGreeting(u"Qa Zu! ") + u"Look west." + u'\0' + u"\n\n\n\n");
  EXPECT_EQ(file.messages.size(), 1u);
  EXPECT_EQ(logic_test::loggedLines().size(), 1u);
  EXPECT_TRUE(edit_test::isMade(bowHintGiverMessageEdit(&world, "English")(nullptr, &file)));
  // 12220 is not in the file yet, so the edit adds it, without the greeting.
  EXPECT_EQ(textOf(file, "12220"), u"Bow one.\n\n\n\nBow two." + std::u16string(1, u'\0') + u"\n\n\n\n");
  EXPECT_TRUE(edit_test::isFailed(bowHintGiverMessageEdit(&world, "English")(nullptr, &raw)));
  World empty;
  // Without hints there is nothing to place, so even a file of the wrong type counts as made.
  EXPECT_TRUE(edit_test::isMade(hintGiverMessageEdit(&empty, "English")(nullptr, &raw)));
  // Game data without the exclamation: nothing written.
  setEditNames({});
  logic_test::clearLog();
  EXPECT_TRUE(edit_test::isFailed(hintGiverMessageEdit(&world, "English")(nullptr, &file)));
  EXPECT_EQ(textOf(file, "12000"), hintGiverGreeting(u"Qa Zu! ") + u"Look west." + u'\0' + u"\n\n\n\n");
  EXPECT_EQ(logic_test::loggedLines().size(), 1u);
}

TEST_F(MessageEdits, SectorAngles) {
  // Sectors are 100000 wide in rows of seven, with island 25 at the origin, so the centre of
  // island 7 is (300000, -300000). The angle is atan2(dx, dz) with a full turn as 0x10000: from
  // (-100000, -300000) dx is 400000 and dz is 0, a quarter turn or 0x4000.
  const struct {
    float x, z;
    uint8_t island;
    uint16_t angle;
  } cases[] = {
      {0, 0, 25, 0},                        // standing on the centre
      {-100000, -300000, 7, 0x4000},        // straight in +x
      {-300000, 100000, 1, 0x8000},         // straight in -z: atan2(+0, negative) is pi
      {300000, -300000, 1, 0xC000},         // straight in -x
      {0, 0, 49, 0x2000},                   // diagonal
      {-300000, -400000, 1, 0},             // straight in +z
  };
  for (const auto& c : cases) EXPECT_EQ(angleTowardsSector(c.x, c.z, c.island), c.angle) << int(c.island);
}

TEST_F(MessageEdits, TurningEditTurnsEveryHintGiverOfTheRoom) {
  // Builds a 32-byte record: name in bytes 0 to 7, x at 12, z at 20, and the rotation at 26, which
  // holds filler until the edit writes it. The name field is zeroed first, so that zeros and not
  // filler follow a short name.
  auto actor = [](const std::string& name, float x, float z) {
    std::string e(32, '\x11');
    e.replace(0, 8, std::string(8, '\0'));
    e.replace(0, name.size(), name);
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    e.replace(12, 4, be32(bits));
    std::memcpy(&bits, &z, 4);
    e.replace(20, 4, be32(bits));
    return e;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A name ends at its first zero, so the second record matches Qh in spite of the letters behind
  // it, while Qhx is a different actor.
  const std::vector<std::string> records{actor("Qh", -100000, -300000), actor(std::string("Qh\0zzzzz", 8), -100000, -300000),
                                         actor("Qhx", -100000, -300000), actor("Qh", nan, 0)};
  FileTypes::DZXFile dzx;
  std::stringstream in(fixtures::dzx({{"ACTR", {records[0], records[1]}}, {"ACT1", {records[2], records[3]}}}));
  ASSERT_EQ(dzx.load(in), DZXError::NONE);
  // The giver whose position is no number keeps its rotation (optional), and the skip is told.
  EXPECT_TRUE(edit_test::isSkipped(hintGiverTurningEdit(7)(nullptr, &dzx)));
  // Asking for ACTR also returns the two records of the ACT1 chunk, after the two of ACTR itself.
  const auto entities = dzx.entitiesByType("ACTR");
  ASSERT_EQ(entities.size(), 4u);
  // The position and sector are those of the 0x4000 case in SectorAngles.
  EXPECT_EQ(entities[0]->data.substr(26, 2), be16(0x4000));
  EXPECT_EQ(entities[1]->data.substr(26, 2), be16(0x4000));
  EXPECT_EQ(entities[2]->data, records[2]);
  EXPECT_EQ(entities[3]->data, records[3]);
  auto msbt = messageFile({});
  EXPECT_TRUE(edit_test::isFailed(hintGiverTurningEdit(7)(nullptr, &msbt)));
}

TEST_F(MessageEdits, DamageTexts) {
  // The multiplier is cut to a whole number and then to its low 8 bits: 300.7 becomes 300 and then
  // 44, -1.5 becomes -1 and then 255. NaN, infinity and 1e10, which no 32-bit integer can hold,
  // give 0.
  const std::pair<float, const char16_t*> cases[] = {
      {2.0f, u"2x"},  {3.9f, u"3x"},   {4.5f, u"4x"},   {0.5f, u"0x"},
      {10.0f, u"10x"}, {256.0f, u"0x"}, {300.7f, u"44x"}, {-1.5f, u"255x"},
      {std::numeric_limits<float>::quiet_NaN(), u"0x"}, {std::numeric_limits<float>::infinity(), u"0x"},
      {1e10f, u"0x"},
  };
  for (const auto& [multiplier, text] : cases) EXPECT_EQ(damageMultiplierText(multiplier), text) << multiplier;

  auto file = messageFile({{"T_Msg_00_hardmode00", 0, u"Foes deal doubl\u00E9s, doubl\u00E9s!"}});
  EXPECT_TRUE(edit_test::isMade(damageMessageEdit("French", 4.5f)(nullptr, &file)));
  EXPECT_EQ(textOf(file, "T_Msg_00_hardmode00"), u"Foes deal 4x, doubl\u00E9s!");
  // No word: unchanged and failed, logged: the message would tell of another multiplier.
  EXPECT_TRUE(edit_test::isFailed(damageMessageEdit("English", 4.5f)(nullptr, &file)));
  EXPECT_EQ(textOf(file, "T_Msg_00_hardmode00"), u"Foes deal 4x, doubl\u00E9s!");
  EXPECT_EQ(logic_test::loggedLines().size(), 1u);
  auto without = messageFile({{"00001", 0, u"x"}});
  EXPECT_TRUE(edit_test::isFailed(damageMessageEdit("English", 3.0f)(nullptr, &without)));
  // The edit doesn't create the message that it was meant to change.
  EXPECT_EQ(without.messages.count("T_Msg_00_hardmode00"), 0u);
}

TEST_F(MessageEdits, ChartNames) {
  const std::u16string head = u"You got the ";  // 12 units
  // The name is replaced from start up to the next exclamation mark, or to the end if there is
  // none. The search begins at start: in the third case the mark at index 2 must not count. A text
  // of 5 units doesn't reach index 12 and stays as it is.
  struct Case {
    std::u16string text;
    size_t start;
    std::u16string expected;
    int result;
  } cases[] = {
      {head + u"generic chart!" + u"\x0E", 12, head + u"Chart 7" + u"!" + u"\x0E", 1},
      {head + u"generic chart", 12, head + u"Chart 7", 1},
      {u"Oh! " + head.substr(4) + u"generic", 12, u"Oh! " + head.substr(4) + u"Chart 7", 1},
      {u"short", 12, u"short", 0},
  };
  for (const Case& c : cases) {
    auto file = messageFile({{"00305", 0, c.text}});
    // Item 204 has label 00305, since a label is the id plus 101.
    EXPECT_EQ(edit_test::editCode(chartMessageEdit(204, c.start, u"Chart 7")(nullptr, &file)), c.result);
    EXPECT_EQ(textOf(file, "00305"), c.expected);
  }
  auto file = messageFile({{"00305", 0, u"x"}});
  logic_test::clearLog();
  EXPECT_TRUE(edit_test::isFailed(chartMessageEdit(254, 12, u"Chart 7")(nullptr, &file)));
  EXPECT_EQ(file.messages.count("00355"), 0u);
  EXPECT_EQ(logic_test::loggedLines().size(), 1u);
  EXPECT_EQ(chartNameStart("English"), 12u);
  EXPECT_EQ(chartNameStart("Spanish"), 18u);
  EXPECT_EQ(chartNameStart("French"), 17u);
  EXPECT_EQ(chartNameStart("Klingon"), 0u);
  const auto& ids = chartItemIds();
  ASSERT_EQ(ids.size(), 49u);
  std::set<std::string> labels;
  // Ids 204 to 254 would make 51 labels; 00320 is one of the two left out. With five digits each,
  // the set's text order is also numeric order.
  for (uint8_t id : ids) labels.insert(itemMessageLabel(id));
  EXPECT_EQ(labels.size(), 49u);
  EXPECT_EQ(*labels.begin(), "00305");
  EXPECT_EQ(*labels.rbegin(), "00355");
  EXPECT_EQ(labels.count("00320"), 0u);
}

TEST_F(MessageEdits, NewItemMessagesCopyTheirModel) {
  fixtures::Message model{"00279", 3, u"model"};
  model.attrs[0] = 0x42;
  auto file = messageFile({model, {"00122", 5, u"key"}});
  EXPECT_TRUE(edit_test::isMade(magicMessageEdit({{"Spanish", u"magia"}}, "Spanish")(nullptr, &file)));
  EXPECT_EQ(textOf(file, "00278"), u"magia");
  EXPECT_EQ(file.messages.at("00278").style, 3u);
  EXPECT_EQ(file.messages.at("00278").attributes.attr0, 0x42);
  // Without the model 00279 there is no record to copy and the edit fails, unlike the dungeon item
  // edit below, which falls back to a default record.
  auto bare = messageFile({{"00001", 0, u"x"}});
  EXPECT_TRUE(edit_test::isFailed(magicMessageEdit({{"Spanish", u"magia"}}, "Spanish")(nullptr, &bare)));
  EXPECT_EQ(bare.messages.count("00278"), 0u);

  World world;
  // Item 0x40 goes to 00165 and its base 0x15 to 00122, whose style 5 the new message takes over.
  Item key(static_cast<GameItem>(0x40), &world);
  key.setName("English", Text::Type::PRETTY, "Qx Key");
  const TextByLanguage prefixes{{"English", u"You got "}};
  EXPECT_TRUE(edit_test::isMade(dungeonItemMessageEdit(0x40, 0x15, prefixes, "English", key)(nullptr, &file)));
  const MSBTMessage& added = file.messages.at("00165");
  EXPECT_EQ(added.style, 5u);
  // Listed unit by unit so that the zeros count as well; they belong to the tag that follows the
  // exclamation mark at the end of the text.
  const std::u16string tail{u'!', 0x000E, 0x0000, 0x0003, 0x0002, 0xFFFF, 0x0000};
  EXPECT_EQ(added.text.text.substr(0, 8), u"You got ");
  EXPECT_NE(added.text.text.find(u"Qx Key"), std::u16string::npos);
  EXPECT_EQ(added.text.text.substr(added.text.text.size() - tail.size()), tail);
  // A missing base message: the default record, and the base label is not added.
  EXPECT_TRUE(edit_test::isMade(dungeonItemMessageEdit(0x5A, 0x4C, prefixes, "English", key)(nullptr, &bare)));
  EXPECT_EQ(bare.messages.at("00191").style, 0u);
  EXPECT_EQ(bare.messages.count("00177"), 0u);
}

TEST_F(MessageEdits, BoatCompanionEdits) {
  auto file = messageFile({{"03443", 0, u"old"}});
  EXPECT_TRUE(edit_test::isMade(messageTextEdit("03443", u"new")(nullptr, &file)));
  // 03447 isn't in the file, so this edit adds it, whereas the one before replaces 03443.
  EXPECT_TRUE(edit_test::isMade(alternativeHintTextEdit(u"alt")(nullptr, &file)));
  EXPECT_EQ(textOf(file, "03443"), u"new");
  EXPECT_EQ(textOf(file, "03447"), u"alt");
  FileTypes::ELF elf = gameModule();
  const FileTypes::ELF before = elf;
  EXPECT_TRUE(edit_test::isMade(lastHintMessageNumberEdit(kGameData + 0x20, 2)(nullptr, &elf)));
  EXPECT_TRUE(edit_test::isMade(alternativeHintSwitchEdit(kGameData + 0x30)(nullptr, &elf)));
  // The number written is 3443 + 2, as a big-endian word and not as a label.
  EXPECT_EQ(changedRanges(before, elf),
            (std::vector<ByteRange>{at(kGameData + 0x20, be32(3445)), at(kGameData + 0x30, "\x01")}));
  EXPECT_TRUE(edit_test::isFailed(alternativeHintSwitchEdit(0x40000000)(nullptr, &elf)));
  EXPECT_TRUE(edit_test::isFailed(messageTextEdit("03443", u"x")(nullptr, &elf)));
}
}  // namespace
