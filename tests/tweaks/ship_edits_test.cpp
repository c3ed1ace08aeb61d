// The pirate ship at the town island and its scene: records compared byte by byte after
// write-back and reload, with invented class and event names.
#include "tweaks/ship_edits.h"

#include <gtest/gtest.h>

#include <sstream>

#include "filetypes/dzx.h"
#include "filetypes/events.h"
#include "filetypes/msbt.h"
#include "logic/log_capture.hpp"
#include "support/builders.h"
#include "support/file_bytes.h"
#include "tweaks/edit_names_fixture.h"
#include "tweaks/game_module.h"
#include "support/edit_result.h"

namespace {
using fixtures::hex;
// Pads a name with NUL bytes to the fixed 8 bytes of a record: "Qrm" gets five of them. The name
// must not be longer than 8, or the unsigned subtraction wraps round to a huge length.
std::string name8(const std::string& n) { return n + std::string(8 - n.size(), '\0'); }
// A record is the 8-byte name followed by one repeated byte, 24 of them at the default size.
// Distinct fill bytes tell records of the same class apart. The size must be at least 8.
std::string record(const std::string& name, char fill, size_t size = 32) { return name8(name) + std::string(size - 8, fill); }

// Uses EXPECT because an ASSERT can only return from a void function. After a failed load the
// caller still gets the object.
FileTypes::DZXFile parsed(const std::string& bytes) {
  FileTypes::DZXFile dzx;
  std::stringstream in(bytes);
  EXPECT_EQ(dzx.load(in), DZXError::NONE);
  return dzx;
}
std::string written(FileTypes::DZXFile& dzx) {
  std::stringstream out;
  EXPECT_EQ(dzx.write(out), DZXError::NONE);
  return out.str();
}
// Collects the raw bytes in file order. Layered chunks are asked for by their base tag and a layer
// number: records written under "ACT2" come back as "ACTR" with layer 2.
std::vector<std::string> records(FileTypes::DZXFile& dzx, const std::string& tag, int layer) {
  std::vector<std::string> out;
  for (DZXEntity* e : dzx.entitiesByTypeAndLayer(tag, layer)) out.push_back(e->data);
  return out;
}

class ShipEdits : public tweaks_test::WithInventedScreenNames {};

// The edit takes the last record of the class in layer 2, clears byte 10 in the copy and appends
// it to the default layer. Here second is chosen over first, its byte 10 goes from 0x22 to 0, and
// the records in layer 2 stay as they were.
TEST_F(ShipEdits, TheLastShipOfLayerTwoIsCopiedToTheDefaultLayer) {
  const std::string first = record("Qpirate", '\x11'), second = record("Qpirate", '\x22');
  // This name fills all 8 bytes and stands last in layer 2, so a comparison of the first seven
  // letters alone would pick it instead of second.
  const std::string longer = "Qpiratex" + std::string(24, '\x33');  // another class
  const std::string onThree = record("Qpirate", '\x55');
  FileTypes::DZXFile dzx =
      parsed(fixtures::dzx({{"ACTR", {record("Qother", 1)}}, {"ACT2", {first, second, longer}}, {"ACT3", {onThree}}}));
  ASSERT_TRUE(edit_test::isMade(pirateShipCopyEdit()(nullptr, &dzx)));
  FileTypes::DZXFile back = parsed(written(dzx));
  std::string expected = second;
  expected[10] = 0;
  EXPECT_EQ(records(back, "ACTR", DZX_NO_LAYER), (std::vector<std::string>{record("Qother", 1), expected}));
  EXPECT_EQ(records(back, "ACTR", 2), (std::vector<std::string>{first, second, longer}));

  // Only layer 3 or another class: logged, 0, the file as it was.
  for (const std::string& room : {fixtures::dzx({{"ACT3", {onThree}}}), fixtures::dzx({{"ACT2", {longer}}})}) {
    FileTypes::DZXFile none = parsed(room);
    // Clears the log for each room, so the last line checked below comes from this edit.
    logic_test::clearLog();
    EXPECT_TRUE(edit_test::isFailed(pirateShipCopyEdit()(nullptr, &none)));
    EXPECT_EQ(written(none), room);
    // rfind with position 0 tests for a prefix. The source line number that follows it is left out
    // of the comparison.
    EXPECT_EQ(logic_test::lastLogLine().rfind("Encountered TweakError::MISSING_ENTITY on line ", 0), 0u);
  }
  // A file of the wrong type has to be refused by the edit.
  FileTypes::MSBTFile other;
  EXPECT_TRUE(edit_test::isFailed(pirateShipCopyEdit()(nullptr, &other)));
}
TEST_F(ShipEdits, TheShipRoomGetsItsFiveRecordsAndBlanksInPlace) {
  const std::string removed2 = record("Qrm", '\x01'), removed3 = record("Qrm", '\x02'), kept = record("Qkeep", 3);
  const std::string door2 = record("Qdoor", '\x04'), door3 = record("Qdoor", '\x05'), doorDefault = record("Qdoor", 6);
  // Four of these are 32-byte actor records. The second, added[1], has 36 bytes and is expected
  // under SCOB instead.
  const std::vector<std::string> added = {
      hex("51736300 00000000 00000000 44160000 C4098000 C3480000 0000 C000 0000 FFFF"),
      hex("51746172 65610000 0000FFC3 00000000 C4098000 C573C000 0000 0000 0000 FFFF 40 24 40 FF"),
      hex("516F7073 00000000 01C0C213 00000000 00000000 C5898000 00FF 0000 0000 FFFF"),
      hex("516F7073 00000000 02C2C110 00000000 00000000 C573C000 0002 0000 0096 FFFF"),
      hex("516F7073 00000000 02C0C412 00000000 00000000 C5548000 00FF 0000 0000 FFFF"),
  };
  // In layers 2 and 3 a removed record is overwritten with 32 zero bytes, so the records after it
  // keep their positions. A door there gets 0xC4 in byte 11 whatever stood there (0x04 in one,
  // 0x05 in the other), while the door in the default layer stays unchanged. The second room has
  // neither kind of record, and the edit must still succeed and add its five.
  const struct {
    const char* what;
    std::string room;
    std::vector<std::string> layer2, layer3, actors;
  } cases[] = {
      {"full room",
       fixtures::dzx({{"ACTR", {doorDefault}}, {"ACT2", {removed2, door2, kept}}, {"ACT3", {door3, removed3}}}),
       {std::string(32, '\0'), door2.substr(0, 11) + "\xC4" + door2.substr(12), kept},
       {door3.substr(0, 11) + "\xC4" + door3.substr(12), std::string(32, '\0')},
       {doorDefault, added[0], added[2], added[3], added[4]}},
      {"room without them", fixtures::dzx({{"SCLS", {std::string(12, '\x09')}}}), {}, {}, {added[0], added[2], added[3], added[4]}},
  };
  for (const auto& c : cases) {
    FileTypes::DZXFile dzx = parsed(c.room);
    ASSERT_TRUE(edit_test::isMade(shipRoomSceneEdit()(nullptr, &dzx))) << c.what;
    FileTypes::DZXFile back = parsed(written(dzx));
    EXPECT_EQ(records(back, "ACTR", 2), c.layer2) << c.what;
    EXPECT_EQ(records(back, "ACTR", 3), c.layer3) << c.what;
    // New actors go after the existing ones, in the order they are added.
    EXPECT_EQ(records(back, "ACTR", DZX_NO_LAYER), c.actors) << c.what;
    EXPECT_EQ(records(back, "SCOB", DZX_NO_LAYER), (std::vector<std::string>{added[1]})) << c.what;
  }
}

// The new event record is appended after the existing one and has the same 24-byte size.
TEST_F(ShipEdits, TheEventEntryAndTheCodeByte) {
  FileTypes::DZXFile stage = parsed(fixtures::dzx({{"EVNT", {std::string(24, '\x07')}}}));
  ASSERT_TRUE(edit_test::isMade(shipSceneEntryEdit()(nullptr, &stage)));
  FileTypes::DZXFile back = parsed(written(stage));
  EXPECT_EQ(records(back, "EVNT", DZX_NO_LAYER),
            (std::vector<std::string>{std::string(24, '\x07'), hex("FF 51736869705F7363656E655F313400 FFFF00FFFFFFFFFF")}));

  // Keeps an untouched copy, so the comparison proves that one byte at one address changed and
  // nothing else in the module did.
  const FileTypes::ELF before = tweaks_test::gameModule();
  FileTypes::ELF elf = before;
  ASSERT_TRUE(edit_test::isMade(shipSceneCodeEdit()(nullptr, &elf)));
  EXPECT_EQ(tweaks_test::changedRanges(before, elf),
            (std::vector<tweaks_test::ByteRange>{tweaks_test::at(0x101BFFC4, hex("05"))}));
}

// An existing message has one attribute changed and keeps its text, while two new messages are
// added with empty text. Everything is checked after a write and a reload, so the new labels must
// survive in the file as well.
TEST_F(ShipEdits, TheMessagesOfTheScene) {
  FileTypes::MSBTFile msbt;
  std::stringstream in(fixtures::msbt({{"03008", 4, u"Old"}, {"00100", 1, u"x"}}));
  ASSERT_EQ(msbt.load(in), LMSError::NONE);
  ASSERT_TRUE(edit_test::isMade(shipSceneMessageEdit()(nullptr, &msbt)));
  std::stringstream out;
  ASSERT_EQ(msbt.write(out), LMSError::NONE);
  FileTypes::MSBTFile back;
  std::stringstream again(out.str());
  ASSERT_EQ(back.load(again), LMSError::NONE);
  EXPECT_EQ(back.messages.at("03008").attributes.attr8, 0x6A);
  EXPECT_EQ(back.messages.at("03008").text.text, u"Old");
  for (const char* label : {"00849", "00850"}) {
    const MSBTMessage& m = back.messages.at(label);
    EXPECT_EQ(m.style, 298u);
    EXPECT_TRUE(m.text.text.empty());
    const Attributes& a = m.attributes;
    // Puts the attributes into one list, so a failure prints all of them together.
    EXPECT_EQ((std::vector<int>{a.attr0, a.attr1, a.attr2, a.attr3, a.attr4, a.attr5, a.attr6, a.attr7, a.attr8,
                                a.attr9, a.attr10, a.attr11, int(a.attr12), int(a.attr13)}),
              (std::vector<int>{3, 0, 1, 3, 0, 0, 0xFF, 1, 0, 0, 0, 0, 0, 0}));
  }
}

FileTypes::EventList shipEvents() {
  FileTypes::EventList list;
  std::stringstream in(fixtures::eventList({{"Qother", {{"Pell", 700, {{"wait", 701, {}}}}}}}));
  EXPECT_EQ(list.load(in), EventlistError::NONE);
  return list;
}

TEST_F(ShipEdits, TheSceneEventDrawsItsFlagsInCallOrder) {
  FileTypes::EventList list = shipEvents();
  // Copied before the edit runs, because the edit takes ids out of the pool.
  const std::vector<int32_t> pool(list.unusedFlagIds.begin(), list.unusedFlagIds.begin() + 12);
  ASSERT_TRUE(edit_test::isMade(shipSceneEventEdit()(nullptr, &list)));
  std::stringstream out;
  ASSERT_EQ(list.write(out), EventlistError::NONE);
  FileTypes::EventList back;
  std::stringstream again(out.str());
  ASSERT_EQ(back.load(again), EventlistError::NONE);
  const Event& e = *back.eventsByName.at("Qship_scene_14");
  ASSERT_EQ(e.actors.size(), 3u);
  // Flags are drawn for the three actors first (pool[0] to pool[2]), then for the actions actor by
  // actor: one for CAMERA, seven for Qsc, one for Pell. That makes 3 + 1 + 7 + 1 = 12. Adding an
  // actor or an action shifts the indexes after it.
  const struct {
    const char* actor;
    uint32_t type;
    int32_t flag;
    std::vector<std::string> actions;
    std::vector<int32_t> flags;
  } rows[] = {
      {"CAMERA", 2, pool[0], {"FIXEDFRM"}, {pool[3]}},
      {"Qsc", 0, pool[1], {"LOK_PLYER", "ANM_CHG", "WAIT", "TALK_MSG", "ANM_CHG", "TALK_MSG", "ANM_CHG"},
       {pool[4], pool[5], pool[6], pool[7], pool[8], pool[9], pool[10]}},
      {"Pell", 0, pool[2], {"001wait"}, {pool[11]}},
  };
  for (size_t i = 0; i < 3; ++i) {
    const Actor& a = *e.actors[i];
    EXPECT_EQ(a.name, rows[i].actor);
    EXPECT_EQ(a.opaque2, rows[i].type);
    EXPECT_EQ(a.flagId, rows[i].flag);
    std::vector<std::string> names;
    std::vector<int32_t> flags;
    // The comma keeps both pushes inside the loop, so names and flags stay in step.
    for (const auto& x : a.actions) names.push_back(x->name), flags.push_back(x->flagId);
    EXPECT_EQ(names, rows[i].actions);
    EXPECT_EQ(flags, rows[i].flags);
  }
  // The first of these flags is the one drawn for the last action of Qsc, and the other two slots
  // stay at -1.
  EXPECT_EQ((std::vector<int32_t>{e.flagsB[0], e.flagsB[1], e.flagsB[2]}), (std::vector<int32_t>{pool[10], -1, -1}));
  const Action& camera = *e.actors[0]->actions[0];
  ASSERT_EQ(camera.properties.size(), 4u);
  // std::get throws if the property holds another type, so these lines check the stored type as
  // well as the value.
  const auto& eye = std::get<std::vector<vec3>>(camera.getProperty("Eye")->value);
  EXPECT_EQ((std::vector<float>{eye[0].x, eye[0].y, eye[0].z}), (std::vector<float>{600.0f, -460.0f, -320.0f}));
  EXPECT_EQ(std::get<std::vector<float>>(camera.getProperty("Fovy")->value), std::vector<float>{60.0f});
  EXPECT_EQ(std::get<std::vector<int32_t>>(camera.getProperty("Timer")->value), std::vector<int32_t>{30});
  // Index 5 is the second TALK_MSG of Qsc. Its number 850 corresponds to the label "00850" that
  // the message edit adds, so the two must change together.
  EXPECT_EQ(std::get<std::vector<int32_t>>(e.actors[1]->actions[5]->getProperty("msg_num")->value),
            std::vector<int32_t>{850});
}

TEST_F(ShipEdits, AFullFlagPoolLeavesTheListAsItWas) {
  FileTypes::EventList list = shipEvents();
  // One id fewer than the 12 the scene needs. The edit must fail as a whole: no event is added and
  // none of the 11 ids is used up.
  list.unusedFlagIds.resize(11);
  EXPECT_TRUE(edit_test::isFailed(shipSceneEventEdit()(nullptr, &list)));
  EXPECT_EQ(list.eventsByName.count("Qship_scene_14"), 0u);
  EXPECT_EQ(list.unusedFlagIds.size(), 11u);
  EXPECT_EQ(logic_test::lastLogLine().rfind("Encountered EventlistError on line ", 0), 0u);
}
}  // namespace
