// The spirit's event and the auction's intro cut short.
#include "tweaks/event_edits.h"

#include <gtest/gtest.h>

#include <sstream>

#include "filetypes/dzx.h"
#include "filetypes/events.h"
#include "logic/log_capture.hpp"
#include "seedgen/game_data.h"
#include "support/builders.h"

namespace {
fixtures::EventActor actor(const std::string& name, int count) {
  fixtures::EventActor a{name, 0, {}};
  for (int i = 0; i < count; ++i) a.actions.push_back({name + std::to_string(i), 0, {}});
  return a;
}
FileTypes::EventList eventsOf(const std::vector<fixtures::EventRecord>& events) {
  FileTypes::EventList list;
  std::stringstream in(fixtures::eventList(events));
  EXPECT_EQ(list.load(in), EventlistError::NONE);
  return list;
}
std::string written(FileTypes::EventList& list) {
  std::stringstream out;
  EXPECT_EQ(list.write(out), EventlistError::NONE);
  return out.str();
}
FileTypes::EventList reloaded(FileTypes::EventList& list) {
  FileTypes::EventList back;
  std::stringstream in(written(list));
  EXPECT_EQ(back.load(in), EventlistError::NONE);
  return back;
}
std::vector<std::string> actionNames(const Event& e, const std::string& actorName) {
  std::vector<std::string> out;
  for (const auto& a : e.getActor(actorName)->actions) out.push_back(a->name.substr(0, a->name.find('\0')));
  return out;
}

class EventEdits : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = randomizerGameData();
    RandomizerGameData data = saved;
    data.stageEditNames.spiritEvent = "Qspirit";
    data.stageEditNames.spiritActor = "Qs";
    setRandomizerGameData(data);
    logic_test::clearLog();
  }
  void TearDown() override { setRandomizerGameData(saved); }
  RandomizerGameData saved;
};

TEST_F(EventEdits, SpiritEventKeepsItsFirstActions) {
  FileTypes::EventList list = eventsOf({{"Qspirit", {actor("Qs", 9), actor("Pell", 7), actor("CAMERA", 8), actor("Other", 4)}}});
  ASSERT_EQ(spiritEventEdit()(nullptr, &list), 1);
  FileTypes::EventList back = reloaded(list);
  const Event& e = *back.eventsByName.at("Qspirit");
  EXPECT_EQ(actionNames(e, "Qs").size(), 7u);
  EXPECT_EQ(actionNames(e, "Qs").back(), "Qs6");
  EXPECT_EQ(actionNames(e, "Pell").size(), 7u);
  EXPECT_EQ(actionNames(e, "CAMERA"), (std::vector<std::string>{"CAMERA0", "CAMERA1", "CAMERA2", "CAMERA3", "CAMERA4"}));
  EXPECT_EQ(actionNames(e, "Other").size(), 4u);
  EXPECT_EQ((std::vector<int32_t>{e.flagsB[0], e.flagsB[1], e.flagsB[2]}),
            (std::vector<int32_t>{e.getActor("Qs")->actions[6]->flagId, e.getActor("Pell")->actions[6]->flagId,
                                  e.getActor("CAMERA")->actions[4]->flagId}));
  // Once more: nothing further changes.
  const std::string once = written(list);
  ASSERT_EQ(spiritEventEdit()(nullptr, &list), 1);
  EXPECT_EQ(written(list), once);
}

TEST_F(EventEdits, ShapesTheEditsDoNotFitStayAsTheyWere) {
  const struct {
    const char* what;
    EditAction edit;
    std::vector<fixtures::EventRecord> events;
  } cases[] = {
      {"no spirit event", spiritEventEdit(), {{"Qother", {actor("Qs", 9)}}}},
      {"no camera", spiritEventEdit(), {{"Qspirit", {actor("Qs", 9), actor("Pell", 9)}}}},
      {"short player", spiritEventEdit(), {{"Qspirit", {actor("Qs", 9), actor("Pell", 6), actor("CAMERA", 8)}}}},
      {"no auction event", auctionIntroEdit(), {{"Qother", {actor("CAMERA", 9)}}}},
      {"no auction camera", auctionIntroEdit(), {{"AUCTION_START", {actor("Pell", 9)}}}},
      {"short auction camera", auctionIntroEdit(), {{"AUCTION_START", {actor("CAMERA", 4)}}}},
  };
  for (const auto& c : cases) {
    FileTypes::EventList list = eventsOf(c.events);
    const std::string before = written(list);
    logic_test::clearLog();
    EXPECT_EQ(c.edit(nullptr, &list), 0) << c.what;
    EXPECT_EQ(written(list), before) << c.what;
    EXPECT_EQ(logic_test::loggedLines().size(), 1u) << c.what;
    EXPECT_NE(logic_test::lastLogLine().find("Encountered TweakError::MISSING_EVENT on line "), std::string::npos);
  }
  FileTypes::DZXFile dzx;
  EXPECT_EQ(auctionIntroEdit()(nullptr, &dzx), 0);
}

TEST_F(EventEdits, AuctionIntroLosesTwoCameraSteps) {
  FileTypes::EventList list = eventsOf({{"AUCTION_START", {actor("CAMERA", 7)}}});
  ASSERT_EQ(auctionIntroEdit()(nullptr, &list), 1);
  FileTypes::EventList back = reloaded(list);
  EXPECT_EQ(actionNames(*back.eventsByName.at("AUCTION_START"), "CAMERA"),
            (std::vector<std::string>{"CAMERA0", "CAMERA1", "CAMERA2", "CAMERA5", "CAMERA6"}));
  ASSERT_EQ(auctionIntroEdit()(nullptr, &back), 1);
  EXPECT_EQ(actionNames(*back.eventsByName.at("AUCTION_START"), "CAMERA"), (std::vector<std::string>{"CAMERA0", "CAMERA1", "CAMERA2"}));
}
}  // namespace
