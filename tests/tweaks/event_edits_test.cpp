// The spirit's event and the auction's intro cut short.
#include "tweaks/event_edits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "filetypes/dzx.h"
#include "filetypes/events.h"
#include "logic/log_capture.hpp"
#include "seedgen/game_data.h"
#include "support/builders.h"
#include "tweaks/event_lists.h"
#include "tweaks/tower_events_fixture.h"
#include "support/edit_result.h"

namespace {
// Numbers the action names by position, as in CAMERA0 and CAMERA1, so that after an edit the names
// left over tell which positions were removed.
fixtures::EventActor actor(const std::string& name, int count) {
  fixtures::EventActor a{name, 0, {}};
  for (int i = 0; i < count; ++i) a.actions.push_back({name + std::to_string(i), 0, {}});
  return a;
}
using tweaks_test::eventsOf;
using tweaks_test::written;
// Passes the list through its file bytes, so the checks see what a reader of the written file
// would see. EXPECT is used because ASSERT cannot stand in a function that returns a value.
FileTypes::EventList reloaded(FileTypes::EventList& list) {
  FileTypes::EventList back;
  std::stringstream in(written(list));
  EXPECT_EQ(back.load(in), EventlistError::NONE);
  return back;
}
// Cuts a name at its first zero byte, in case it comes back from a file with padding; a name
// without one is kept whole. The actor must exist, since the lookup result is dereferenced
// unchecked.
std::vector<std::string> actionNames(const Event& e, const std::string& actorName) {
  std::vector<std::string> out;
  for (const auto& a : e.getActor(actorName)->actions) out.push_back(a->name.substr(0, a->name.find('\0')));
  return out;
}

// The edits take event and actor names from the shared game data. SetUp saves that data and
// installs a copy with invented names, and TearDown puts the saved data back so that later tests
// don't see the invented ones.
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

// Two actors are cut to seven actions and the camera to five. Pell already has seven and must keep
// them all, and an actor the edit does not know keeps its four.
TEST_F(EventEdits, SpiritEventKeepsItsFirstActions) {
  FileTypes::EventList list = eventsOf({{"Qspirit", {actor("Qs", 9), actor("Pell", 7), actor("CAMERA", 8), actor("Other", 4)}}});
  ASSERT_TRUE(edit_test::isMade(spiritEventEdit()(nullptr, &list)));
  FileTypes::EventList back = reloaded(list);
  const Event& e = *back.eventsByName.at("Qspirit");
  EXPECT_EQ(actionNames(e, "Qs").size(), 7u);
  EXPECT_EQ(actionNames(e, "Qs").back(), "Qs6");
  EXPECT_EQ(actionNames(e, "Pell").size(), 7u);
  EXPECT_EQ(actionNames(e, "CAMERA"), (std::vector<std::string>{"CAMERA0", "CAMERA1", "CAMERA2", "CAMERA3", "CAMERA4"}));
  EXPECT_EQ(actionNames(e, "Other").size(), 4u);
  // Cutting an actor's tail removes the action whose flag ended the event. The three ending flags
  // must therefore point at the last actions still there: index 6 for Qs and Pell, index 4 for the
  // camera.
  EXPECT_EQ((std::vector<int32_t>{e.flagsB[0], e.flagsB[1], e.flagsB[2]}),
            (std::vector<int32_t>{e.getActor("Qs")->actions[6]->flagId, e.getActor("Pell")->actions[6]->flagId,
                                  e.getActor("CAMERA")->actions[4]->flagId}));
  // Once more: nothing further changes.
  const std::string once = written(list);
  // The edit cuts to a fixed length, so a second run on the same list finds nothing left to cut
  // and still counts as made.
  ASSERT_TRUE(edit_test::isMade(spiritEventEdit()(nullptr, &list)));
  EXPECT_EQ(written(list), once);
}

// Each shape lacks one thing its edit needs. In the short player case Qs has nine actions and
// could be cut, but Pell has six where seven are needed, so the whole event must stay as it was.
// The auction camera fails with four actions because index 4 is one of the two to be removed.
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
    EXPECT_TRUE(edit_test::isFailed(c.edit(nullptr, &list))) << c.what;
    EXPECT_EQ(written(list), before) << c.what;
    // One failure logs one line, so an edit must stop at the first thing it misses.
    EXPECT_EQ(logic_test::loggedLines().size(), 1u) << c.what;
    EXPECT_NE(logic_test::lastLogLine().find("Encountered TweakError::MISSING_EVENT on line "), std::string::npos);
  }
  FileTypes::DZXFile dzx;
  EXPECT_TRUE(edit_test::isFailed(auctionIntroEdit()(nullptr, &dzx)));
}

// The edit removes the actions at indexes 3 and 4 and closes the gap.
TEST_F(EventEdits, AuctionIntroLosesTwoCameraSteps) {
  FileTypes::EventList list = eventsOf({{"AUCTION_START", {actor("CAMERA", 7)}}});
  ASSERT_TRUE(edit_test::isMade(auctionIntroEdit()(nullptr, &list)));
  FileTypes::EventList back = reloaded(list);
  EXPECT_EQ(actionNames(*back.eventsByName.at("AUCTION_START"), "CAMERA"),
            (std::vector<std::string>{"CAMERA0", "CAMERA1", "CAMERA2", "CAMERA5", "CAMERA6"}));
  // Unlike the spirit edit, this one works by position and not by length. A second run takes what
  // has moved into places 3 and 4, here CAMERA5 and CAMERA6, so it must be applied once per list.
  ASSERT_TRUE(edit_test::isMade(auctionIntroEdit()(nullptr, &back)));
  EXPECT_EQ(actionNames(*back.eventsByName.at("AUCTION_START"), "CAMERA"), (std::vector<std::string>{"CAMERA0", "CAMERA1", "CAMERA2"}));
}
}  // namespace

namespace {
using tweaks_test::towerEvents;

// Does for the tower what EventEdits does for the spirit's event: invented names go into the
// shared game data before a test and the saved data returns after it. The names must match those
// in the events that towerEvents builds, as the edit finds its events and actors through them.
class TowerEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = randomizerGameData();
    RandomizerGameData data = saved;
    StageEditNames& n = data.stageEditNames;
    n.switchOperatorActor = "Qops";
    n.monumentActor = "Qmonu";
    n.appearingEvent = "Qappearing_ev";
    // The guardian, event and platform lists go together by position: Qg1 and Qp1 act in Qg1_done,
    // Qg2 and Qp2 in Qg2_done, and so on. Changing the order of one list alone would break the
    // pairs.
    n.guardianActors = {"Qg1", "Qg2", "Qg3"};
    n.guardianEvents = {"Qg1_done", "Qg2_done", "Qg3_done"};
    n.guardianMessageEvent = "Qg2_talk";
    n.monumentEvent = "Qmonu_ev";
    n.platformActors = {"Qp1", "Qp2", "Qp3"};
    setRandomizerGameData(data);
    logic_test::clearLog();
  }
  void TearDown() override { setRandomizerGameData(saved); }
  RandomizerGameData saved;
};

int32_t flagOf(const Event& e, const std::string& actor, size_t action) { return e.getActor(actor)->actions[action]->flagId; }
// Reads a property as the kind the caller expects. If the property holds another kind, std::get
// throws and the test fails there.
template <class T>
T valueOf(const Event& e, const std::string& actor, size_t action, const std::string& property) {
  return std::get<T>(e.getActor(actor)->actions[action]->getProperty(property)->value);
}
std::vector<std::string> actorNames(const Event& e) {
  std::vector<std::string> out;
  for (const auto& a : e.actors) out.push_back(a->name);
  return out;
}
using Names = std::vector<std::string>;
using Ints = std::vector<int32_t>;

// Runs the whole rewrite on a complete set of events, then checks the reloaded list in layers:
// which actors and actions remain, the flag ids handed out, the flags that chain the actions, and
// last the property values.
TEST_F(TowerEvents, TheRewriteLeavesEachGuardianItsOwnEvent) {
  FileTypes::EventList list = eventsOf(towerEvents(true));
  ASSERT_TRUE(edit_test::isMade(towerGuardianEventEdit()(nullptr, &list))) << logic_test::lastLogLine();
  FileTypes::EventList back = reloaded(list);
  const Event& e1 = *back.eventsByName.at("Qg1_done");
  const Event& e2 = *back.eventsByName.at("Qg2_done");
  const Event& m = *back.eventsByName.at("Qg2_talk");
  const Event& e3 = *back.eventsByName.at("Qg3_done");
  const Event& n = *back.eventsByName.at("Qmonu_ev");
  const Event& a = *back.eventsByName.at("Qappearing_ev");

  // Actors and actions, event by event.
  const struct {
    const Event* event;
    Names actors;
    std::vector<std::pair<std::string, Names>> actions;
  } graph[] = {
      {&e1, {"Qg1", "TIMEKEEPER", "CAMERA", "Qp1", "Qops"},
       {{"Qg1", {"a0", "a1", "FINISH", "MOVE", "a4", "a5", "a6", "SW_ON", "a7", "a8"}},
        {"TIMEKEEPER", {"COUNTDOWN", "COUNTDOWN", "COUNTDOWN", "COUNTDOWN"}},
        {"CAMERA", {"c0", "UNITRANS", "c2", "c3", "c4", "c5", "c8"}},
        {"Qops", {"DUMMY"}}}},
      {&e2, {"Qg2", "CAMERA", "TIMEKEEPER", "Qp2", "Qops"},
       {{"Qg2", {"MOVE", "FINISH", "b3"}}, {"CAMERA", {"c0", "UNITRANS", "c2", "c3", "c5"}}}},
      {&m, {"Qg2", "CAMERA"}, {{"Qg2", {"m2"}}, {"CAMERA", {"k1"}}}},
      {&e3, {"Qg3", "CAMERA", "TIMEKEEPER", "Qp3", "Qops"},
       {{"Qg3", {"SW_ON", "MOVE", "FINISH"}}, {"CAMERA", {"UNITRANS", "c1", "c2"}}}},
      {&n, {"CAMERA", "Qmonu", "Pell", "Qops"},
       {{"CAMERA", {"n0", "FIXEDFRM"}}, {"Qmonu", {"h0", "Disp", "Delete", "Disp", "WAIT"}}}},
      {&a, {"CAMERA", "Qmonu", "Pell", "TIMEKEEPER"},
       {{"CAMERA", {"FIXEDFRM", "PAUSE"}}, {"Qmonu", {"WAIT", "Appear", "WAIT"}}, {"Pell", {"001n_wait"}},
        {"TIMEKEEPER", {"WAIT", "COUNTDOWN"}}}},
  };
  for (const auto& row : graph) {
    EXPECT_EQ(actorNames(*row.event), row.actors) << row.event->name;
    for (const auto& [actor, names] : row.actions) EXPECT_EQ(actionNames(*row.event, actor), names) << row.event->name << " " << actor;
  }

  // New flag ids in call order: the first guardian's switch, the monument's five, the
  // appearing event's twelve, then the four switch operators with their actions.
  EXPECT_EQ(flagOf(e1, "Qg1", 7), 0);
  // The ids follow the order in which actions are added, not their place in the event. The
  // camera's FIXEDFRM takes 3, between the monument's Delete with 2 and its second Disp with 4.
  EXPECT_EQ((Ints{flagOf(n, "Qmonu", 1), flagOf(n, "Qmonu", 2), flagOf(n, "CAMERA", 1), flagOf(n, "Qmonu", 3),
                  flagOf(n, "Qmonu", 4)}),
            (Ints{1, 2, 3, 4, 5}));
  // Actors use up ids as well as actions do. The camera and the monument take 6 and 7, the
  // monument's first WAIT 8, and the last WAIT 17. An extra step earlier in the rewrite would
  // shift all of these numbers.
  EXPECT_EQ((Ints{a.actors[0]->flagId, a.actors[1]->flagId, flagOf(a, "Qmonu", 0), a.actors[2]->flagId,
                  flagOf(a, "Pell", 0), a.actors[3]->flagId, flagOf(a, "TIMEKEEPER", 0), flagOf(a, "CAMERA", 0),
                  flagOf(a, "CAMERA", 1), flagOf(a, "Qmonu", 1), flagOf(a, "TIMEKEEPER", 1), flagOf(a, "Qmonu", 2)}),
            (Ints{6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}));
  // A switch operator takes two ids, one for the actor and the next for its DUMMY action. Four
  // operators from 18 on put the actions at 19, 21, 23 and 25.
  EXPECT_EQ((Ints{e1.actors[4]->flagId, flagOf(e1, "Qops", 0), flagOf(e2, "Qops", 0), flagOf(e3, "Qops", 0),
                  flagOf(n, "Qops", 0)}),
            (Ints{18, 19, 21, 23, 25}));

  // Chains and ending flags.
  const auto startOf = [](const Event& e, const std::string& actor, size_t i) { return e.getActor(actor)->actions[i]->flags[0]; };
  EXPECT_EQ(startOf(e1, "Qg1", 9), -1);
  EXPECT_EQ(startOf(e2, "Qg2", 1), flagOf(e2, "CAMERA", 3));
  EXPECT_EQ(e2.flagsB[0], flagOf(e2, "Qg2", 2));
  EXPECT_EQ(startOf(e3, "Qg3", 0), -1);
  EXPECT_EQ(startOf(e3, "Qg3", 2), flagOf(e3, "CAMERA", 2));
  EXPECT_EQ(startOf(n, "CAMERA", 1), flagOf(n, "Pell", 4));
  // Flag 3 is the camera's FIXEDFRM, so the monument's Delete waits for the camera to cut away.
  // The event then ends on 5, the monument's WAIT.
  EXPECT_EQ(startOf(n, "Qmonu", 2), 3);
  EXPECT_EQ(n.flagsB[0], 5);
  // Read through the ids above, the chain runs from FIXEDFRM (13) to Appear (15), then COUNTDOWN
  // (16), then the last WAIT (17), whose flag also ends the event.
  EXPECT_EQ((Ints{startOf(a, "Qmonu", 1), startOf(a, "TIMEKEEPER", 1), startOf(a, "Qmonu", 2), a.flagsB[0]}),
            (Ints{13, 15, 16, 17}));
  EXPECT_EQ((Ints{int32_t(a.actors[0]->opaque2), int32_t(a.actors[1]->opaque2), int32_t(a.actors[2]->opaque2),
                  int32_t(a.actors[3]->opaque2)}),
            (Ints{2, 0, 0, 4}));
  EXPECT_EQ(a.getActor("TIMEKEEPER")->actions[1]->opaque1, 1u);
  EXPECT_EQ(a.getActor("Qmonu")->actions[2]->opaque1, 1u);
  EXPECT_EQ(valueOf<Ints>(a, "TIMEKEEPER", 1, "Timer"), Ints{90});

  // Values: the cameras, the saved camera properties, the faster cutscenes.
  const auto eye = valueOf<std::vector<vec3>>(e1, "CAMERA", 3, "Eye");
  EXPECT_EQ((std::vector<float>{eye[0].x, eye[0].y, eye[0].z}), (std::vector<float>{546.0f, 719.0f, -8789.0f}));
  const auto frame = valueOf<std::vector<vec3>>(n, "CAMERA", 1, "Center");
  uint32_t bits = 0;
  // Compares the stored bits, about -8721.43 as a float, so that a rounding difference in the last
  // place would show. memcpy reads them without breaking the aliasing rules.
  std::memcpy(&bits, &frame[0].z, 4);
  EXPECT_EQ(bits, 0xC60845B4u);
  // This local hides the fixture's saved game data for the rest of the test; TearDown still
  // restores the member.
  const auto& saved = a.getActor("CAMERA")->actions[0]->properties;
  ASSERT_EQ(saved.size(), 4u);
  EXPECT_EQ(saved[1]->name, "Fovy");
  EXPECT_EQ(std::get<std::vector<float>>(saved[1]->value), std::vector<float>{45.0f});
  // c_str() ends the comparison at the first zero byte, so padding after the text does not matter.
  EXPECT_STREQ(std::get<std::string>(saved[3]->value).c_str(), "kept");
  EXPECT_EQ(valueOf<Ints>(e1, "Qg1", 2, "Type"), Ints{2});
  EXPECT_EQ(valueOf<Ints>(e2, "Qg2", 1, "Type"), Ints{2});
  EXPECT_EQ(valueOf<std::vector<float>>(e1, "Qg1", 3, "Stick"), std::vector<float>{6.0f});
  EXPECT_EQ(valueOf<std::vector<float>>(e1, "Qp1", 0, "Speed"), std::vector<float>{5.0f});
  // Collects the first guardian's four countdowns in action order, so that a swapped pair fails as
  // well as a wrong number.
  Ints timers;
  for (size_t i = 0; i < 4; ++i) timers.push_back(valueOf<Ints>(e1, "TIMEKEEPER", i, "Timer")[0]);
  EXPECT_EQ(timers, (Ints{7, -1, 10, 22}));
  EXPECT_EQ(valueOf<Ints>(e1, "CAMERA", 1, "Timer"), Ints{20});
  EXPECT_EQ(valueOf<Ints>(e3, "CAMERA", 0, "Timer"), Ints{4});
}

// The rewrite runs in steps and does not undo the finished ones when a later step fails. Without
// the message event the second guardian's event is already rewritten, while the third guardian
// still has four actions instead of three and the monument three instead of five. The appearing
// event has not been added at all.
TEST_F(TowerEvents, AMissingMessageEventKeepsTheFirstTwoSteps) {
  FileTypes::EventList list = eventsOf(towerEvents(false));
  EXPECT_TRUE(edit_test::isFailed(towerGuardianEventEdit()(nullptr, &list)));
  EXPECT_EQ(logic_test::loggedLines().size(), 1u);
  // With a start position of 0, rfind can match only at the beginning of the line, so this is a
  // prefix test.
  EXPECT_EQ(logic_test::lastLogLine().rfind("Encountered TweakError::MISSING_EVENT on line ", 0), 0u);
  FileTypes::EventList back = reloaded(list);
  EXPECT_EQ(back.eventsByName.count("Qappearing_ev"), 0u);
  EXPECT_EQ(actionNames(*back.eventsByName.at("Qg2_done"), "Qg2"), (Names{"MOVE", "FINISH", "b3"}));
  EXPECT_EQ(actionNames(*back.eventsByName.at("Qg3_done"), "Qg3").size(), 4u);  // step 4 not begun
  EXPECT_EQ(actionNames(*back.eventsByName.at("Qmonu_ev"), "Qmonu").size(), 3u);

  // No free flag id for the first step: the list as it was, logged.
  FileTypes::EventList full = eventsOf(towerEvents(true));
  // The first step needs an id for the first guardian's new SW_ON action. With none left it must
  // fail before it changes anything, and the log names an event list error rather than a missing
  // event.
  full.unusedFlagIds.clear();
  const std::string before = written(full);
  logic_test::clearLog();
  EXPECT_TRUE(edit_test::isFailed(towerGuardianEventEdit()(nullptr, &full)));
  EXPECT_EQ(written(full), before);
  EXPECT_EQ(logic_test::lastLogLine().rfind("Encountered EventlistError on line ", 0), 0u);
  FileTypes::DZXFile other;
  EXPECT_TRUE(edit_test::isFailed(towerGuardianEventEdit()(nullptr, &other)));
}
}  // namespace
