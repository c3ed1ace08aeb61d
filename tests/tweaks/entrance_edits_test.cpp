// The fall event's stage change copied from an exit record, and the spawn flag edits.
#include "tweaks/entrance_edits.h"

#include <gtest/gtest.h>

#include <sstream>

#include "filetypes/dzx.h"
#include "filetypes/events.h"
#include "logic/log_capture.hpp"
#include "support/builders.h"
#include "tweaks/event_lists.h"
#include "tweaks/session_fixture.h"
#include "support/edit_result.h"

namespace {
using fixtures::EventProperty;

using tweaks_test::eventsOf;
using tweaks_test::written;
// Kind 3 goes with the integer list and kind 4, below, with the string; the other value slots stay
// empty.
EventProperty ints(const std::string& name, std::vector<int32_t> v) { return {name, 3, {}, std::move(v), {}}; }
EventProperty text(const std::string& name, const std::string& s) { return {name, 4, {}, {}, s}; }

// Builds a fall event with one actor. With director false the actor is named CAMERA, so a lookup
// of DIRECTOR finds nothing. With twoActions false only WAIT is there and the second argument goes
// unused.
fixtures::EventRecord fall(std::vector<EventProperty> second, bool director = true, bool twoActions = true) {
  fixtures::EventActor actor{director ? "DIRECTOR" : "CAMERA", 1, {{"WAIT", 2, {ints("Timer", {30})}}}};
  if (twoActions) actor.actions.push_back({"NEXT", 3, std::move(second)});
  return {"fall", {actor}};
}
std::vector<EventProperty> stageChange() {
  return {ints("Stage", {4}), ints("StartCode", {1, 7}), ints("RoomNo", {2}), text("Other", "keep")};
}
// Lays out twelve bytes: the stage name padded with zeros to eight, the spawn at offset 8, the
// room at offset 9, then two filler bytes. The name must have at most eight characters, or the
// padding count wraps below zero.
std::string exitRecord(const std::string& stage, uint8_t spawn, uint8_t room) {
  std::string r = stage + std::string(8 - stage.size(), '\0');
  r += static_cast<char>(spawn);
  r += static_cast<char>(room);
  return r + "\x33\x44";
}

TEST(EntranceEdits, FallEventTakesTheExitsDestination) {
  const struct {
    uint8_t spawn, room;
    // The record holds spawn and room as single bytes, and the event takes them as signed numbers:
    // 0x7F stays 127, while 0x80 becomes -128 and 0xFE becomes -2.
    int32_t startCode, roomNo;
  } cases[] = {{0x00, 0x05, 0, 5}, {0x80, 0x7F, -128, 127}, {0xFF, 0xFE, -1, -2}};
  for (const auto& c : cases) {
    FileTypes::EventList list = eventsOf({{"other", {}}, fall(stageChange())});
    ASSERT_TRUE(edit_test::isMade(fallEventEdit(exitRecord("Qzz", c.spawn, c.room))(nullptr, &list)));
    const Action& action = *list.eventsByName.at("fall")->getActor("DIRECTOR")->actions[1];
    // The stage field as stored: three letters and five zero bytes, whatever the kind before.
    EXPECT_EQ(std::get<std::string>(action.getProperty("Stage")->value), std::string("Qzz\0\0\0\0\0", 8));
    // StartCode went in as {1, 7}. The edit replaces the first number and leaves the 7 behind it.
    EXPECT_EQ(std::get<std::vector<int32_t>>(action.getProperty("StartCode")->value),
              (std::vector<int32_t>{c.startCode, 7}));
    EXPECT_EQ(std::get<std::vector<int32_t>>(action.getProperty("RoomNo")->value), std::vector<int32_t>{c.roomNo});
    EXPECT_EQ(std::get<std::string>(action.getProperty("Other")->value).substr(0, 4), "keep");
    // The first action is not the one changed.
    EXPECT_EQ(std::get<std::vector<int32_t>>(
                  list.eventsByName.at("fall")->getActor("DIRECTOR")->actions[0]->getProperty("Timer")->value),
              std::vector<int32_t>{30});
    // Stage started as an integer property and is now a string, so the list is also written and
    // loaded again to show that the changed kind survives the file format.
    FileTypes::EventList back;
    std::stringstream in(written(list));
    ASSERT_EQ(back.load(in), EventlistError::NONE);
    const Action& reread = *back.eventsByName.at("fall")->getActor("DIRECTOR")->actions[1];
    EXPECT_EQ(std::get<std::string>(reread.getProperty("Stage")->value).substr(0, 3), "Qzz");
    EXPECT_EQ(std::get<std::vector<int32_t>>(reread.getProperty("StartCode")->value)[0], c.startCode);
  }
}

TEST(EntranceEdits, FallEventOfAnotherShapeStaysAsItWas) {
  // Gives the full property list minus the named one, keeping the order of the rest.
  auto without = [](const char* name) {
    std::vector<EventProperty> p;
    for (EventProperty& e : stageChange())
      if (e.name != name) p.push_back(e);
    return p;
  };
  std::vector<EventProperty> stringCode = stageChange(), emptyRoom = stageChange();
  // Positions 1 and 2 are StartCode and RoomNo in the order stageChange lists them. One gets the
  // wrong kind of value, the other the right kind with no number in it to replace.
  stringCode[1] = text("StartCode", "1");
  emptyRoom[2] = ints("RoomNo", {});
  const struct {
    const char* what;
    std::vector<fixtures::EventRecord> events;
  } cases[] = {
      {"no fall event", {{"other", {}}}},
      {"no director", {fall(stageChange(), false)}},
      {"one action", {fall(stageChange(), true, false)}},
      {"no stage", {fall(without("Stage"))}},
      {"no room", {fall(without("RoomNo"))}},
      {"start code as a text", {fall(stringCode)}},
      {"empty room list", {fall(emptyRoom)}},
  };
  for (const auto& c : cases) {
    FileTypes::EventList list = eventsOf(c.events);
    // Comparing the written bytes also catches a half-made edit. With the empty room list, for
    // example, Stage and StartCode are both usable, yet neither may have changed when the edit
    // fails.
    const std::string before = written(list);
    logic_test::clearLog();
    EXPECT_TRUE(edit_test::isFailed(fallEventEdit(exitRecord("Qzz", 1, 2))(nullptr, &list))) << c.what;
    EXPECT_EQ(written(list), before) << c.what;
    EXPECT_NE(logic_test::lastLogLine().find("Encountered TweakError::MISSING_EVENT on line "), std::string::npos)
        << c.what;
  }
  FileTypes::DZXFile dzx;
  // An event edit handed a room file instead of an event list must report failure too.
  EXPECT_TRUE(edit_test::isFailed(fallEventEdit(exitRecord("Qzz", 1, 2))(nullptr, &dzx)));
}

// The edit on the room does not touch the event list itself. It appends an action to the given
// cache entry, and the test then runs that action by hand on a list of its own.
TEST(EntranceEdits, ExitCopyQueuesTheEighthExitOnTheEventList) {
  tweaks_test::FreshSession session;
  RandoSession::CacheEntry& events = session.entry("content/Common/Pack/first_szs_permanent.pack@SARC@Q_Stage.szs");
  std::vector<std::string> exits;
  // Exit i has stage Qe<i>, spawn i and room 0x90 + i, so the copied values tell which record was
  // taken.
  for (int i = 0; i < 9; ++i) exits.push_back(exitRecord("Qe" + std::to_string(i), uint8_t(i), uint8_t(0x90 + i)));
  FileTypes::DZXFile room;
  {
    // The nine exits are split five and four over two chunks. Index 7 is therefore the third
    // record of the second chunk, and is found only if the count runs on across chunks.
    std::stringstream in(fixtures::dzx({{"SCLS", {exits.begin(), exits.begin() + 5}}, {"SCLS", {exits.begin() + 5, exits.end()}}}));
    ASSERT_EQ(room.load(in), DZXError::NONE);
  }
  ASSERT_TRUE(edit_test::isMade(exitCopyEdit(&events)(nullptr, &room)));
  // The record as it stands when the edit runs; a later change does not reach the copy.
  room.entitiesByType("SCLS")[7]->data[0] = 'X';
  ASSERT_EQ(events.actions.size(), 1u);
  FileTypes::EventList list = eventsOf({fall(stageChange())});
  ASSERT_TRUE(edit_test::isMade(events.actions[0](nullptr, &list)));
  const Action& action = *list.eventsByName.at("fall")->getActor("DIRECTOR")->actions[1];
  EXPECT_EQ(std::get<std::string>(action.getProperty("Stage")->value), std::string("Qe7\0\0\0\0\0", 8));
  // The room byte is 0x90 + 7 = 0x97, which is -105 as a signed byte.
  EXPECT_EQ(std::get<std::vector<int32_t>>(action.getProperty("RoomNo")->value)[0], int32_t(int8_t(0x97)));

  // Seven exits end at index 6, one short of the record wanted. The edit must fail without queuing
  // anything, so the entry still holds the one action from before.
  FileTypes::DZXFile short7;
  std::stringstream in(fixtures::dzx({{"SCLS", {exits.begin(), exits.begin() + 7}}}));
  ASSERT_EQ(short7.load(in), DZXError::NONE);
  logic_test::clearLog();
  EXPECT_TRUE(edit_test::isFailed(exitCopyEdit(&events)(nullptr, &short7)));
  EXPECT_EQ(events.actions.size(), 1u);
  EXPECT_NE(logic_test::lastLogLine().find("MISSING_ENTITY"), std::string::npos);
}

TEST(EntranceEdits, SpawnFlags) {
  // A 32-byte spawn record. Bytes 24 and 25 are set apart from the 0x21 filler; the edit sets the
  // lowest bit of byte 25, and byte 24 must keep its 0x80.
  auto spawn = [](uint8_t low) {
    std::string r = "Qp" + std::string(30, '\x21');
    r[24] = '\x80';
    r[25] = static_cast<char>(low);
    return r;
  };
  std::vector<std::string> first(20, spawn(0x40)), second(5, spawn(0x40));
  second[3] = spawn(0x41);  // record 23 over both chunks; its bit is set already
  // Records 1 and 2 have other bits set and the lowest one clear, so 0x02 must become 0x03 and
  // 0xFE must become 0xFF. Writing a plain 1 would lose the other bits.
  first[1] = spawn(0x02);
  first[2] = spawn(0xFE);
  const std::string exit = exitRecord("Qx", 1, 2);
  const std::string room = fixtures::dzx({{"PLYR", first}, {"SCLS", {exit, exit, exit}}, {"PLYR", second}});
  const struct {
    int which;
    size_t spawnAt;
    uint8_t low;
    int exitByte;  // -1: exits unchanged
  } cases[] = {{1, 1, 0x03, -1}, {2, 23, 0x41, -1}, {3, 1, 0x03, 9}, {4, 2, 0xFF, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.which);
    FileTypes::DZXFile dzx;
    std::stringstream in(room);
    ASSERT_EQ(dzx.load(in), DZXError::NONE);
    ASSERT_TRUE(edit_test::isMade(spawnFlagEdit(c.which)(nullptr, &dzx)));
    const auto spawns = dzx.entitiesByType("PLYR");
    for (size_t i = 0; i < spawns.size(); ++i) {
      // The expected record is rebuilt from the input, so the spawns that the edit should leave
      // alone are compared in full as well. Indexes from 20 up belong to the second chunk: 23 is
      // second[3].
      std::string want = i < 20 ? first[i] : second[i - 20];
      if (i == c.spawnAt) want[25] = static_cast<char>(c.low);
      EXPECT_EQ(spawns[i]->data, want) << i;
    }
    const auto exits = dzx.entitiesByType("SCLS");
    for (size_t i = 0; i < 3; ++i) {
      std::string want = exit;
      // Byte 10 of an exit starts as the filler 0x33, so both 9 and 0 show up as a change. The
      // third exit is the one written, and in cases 1 and 2 it must stay as it was.
      if (i == 2 && c.exitByte >= 0) want[10] = static_cast<char>(c.exitByte);
      EXPECT_EQ(exits[i]->data, want);
    }
  }
  // Too few records: nothing changes.
  for (const int which : {2, 3}) {
    FileTypes::DZXFile dzx;
    const std::string small = fixtures::dzx({{"PLYR", {spawn(0), spawn(0)}}, {"SCLS", {exit, exit}}});
    std::stringstream in(small);
    ASSERT_EQ(dzx.load(in), DZXError::NONE);
    logic_test::clearLog();
    EXPECT_TRUE(edit_test::isFailed(spawnFlagEdit(which)(nullptr, &dzx)));
    EXPECT_EQ(dzx.entitiesByType("PLYR")[1]->data, spawn(0));
    EXPECT_NE(logic_test::lastLogLine().find("MISSING_ENTITY"), std::string::npos);
  }
}
}  // namespace
