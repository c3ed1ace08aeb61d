// The tower's event list in the shape the guardian rewrite expects, with invented names
// (those of edit_names_fixture.h): guardians "Qg1".."Qg3", platforms "Qp1".."Qp3", the
// monument "Qmonu". Fixture flag ids start at 1000, clear of the pool's first ids.
#pragma once
#include <string>
#include <vector>

#include "support/builders.h"

namespace tweaks_test {
namespace tower_detail {
using fixtures::EventAction;
using fixtures::EventActor;
using fixtures::EventProperty;

inline int32_t nextFixtureFlag = 1000;  // clear of the pool's first ids
// Each call takes the next flag id, and the list elements are evaluated left to right, so ids
// follow the written order. Actions are built before the who call that holds them, so an actor's
// id comes after those of its actions. In the first event a0 gets 1001, a8 gets 1009 and Qg1
// itself 1010.
inline EventAction act(const std::string& name, std::vector<EventProperty> props = {}) {
  return {name, nextFixtureFlag++, std::move(props)};
}
inline EventActor who(const std::string& name, std::vector<EventAction> actions) {
  return {name, nextFixtureFlag++, std::move(actions)};
}
// These four builders fill one value holder and leave the other two empty. The number after the
// name must agree with the holder: 0 and 1 go with the float list, 3 with the integer list and 4
// with the string.
inline EventProperty floats(const std::string& name, std::vector<float> v) { return {name, 0, std::move(v), {}, ""}; }
inline EventProperty triple(const std::string& name, float x, float y, float z) { return {name, 1, {x, y, z}, {}, ""}; }
inline EventProperty ints(const std::string& name, std::vector<int32_t> v) { return {name, 3, {}, std::move(v), ""}; }
inline EventProperty text(const std::string& name, const std::string& v) { return {name, 4, {}, {}, v}; }

// One COUNTDOWN action is made per timer, in the order given, and extra puts two plain actions
// behind them. The single actor comes back inside a vector, which is why callers take element 0.
inline std::vector<EventActor> timekeeper(const std::vector<int32_t>& timers, bool extra) {
  std::vector<EventAction> actions;
  for (int32_t t : timers) actions.push_back(act("COUNTDOWN", {ints("Timer", {t})}));
  if (extra) actions.push_back(act("tx")), actions.push_back(act("ty"));
  return {who("TIMEKEEPER", actions)};
}

}  // namespace tower_detail

inline std::vector<fixtures::EventRecord> towerEvents(bool withMessageEvent) {
  using namespace tower_detail;
  // Restarting the counter makes repeated calls give the same ids, whatever was built before.
  nextFixtureFlag = 1000;
  // Built once and copied into three cameras, so the same flag id, 1000, appears in three events.
  // It sits at index 3 of the camera's actions each time.
  const EventAction eye = act("c3", {triple("Eye", 1, 2, 3), triple("Center", 4, 5, 6)});
  std::vector<fixtures::EventRecord> events;
  {
    std::vector<EventActor> actors = {
        who("Qg1", {act("a0"), act("a1"), act("FINISH", {ints("Type", {1})}), act("MOVE", {floats("Stick", {1.5f})}),
                    act("a4"), act("a5"), act("a6"), act("a7"), act("a8")}),
        who("Qmonu", {act("gone")})};
    actors.push_back(timekeeper({30, -6, 10, 45}, true)[0]);
    actors.push_back(who("CAMERA", {act("c0"), act("UNITRANS", {ints("Timer", {40})}), act("c2"), eye, act("c4"),
                                    act("c5"),
                                    act("c6", {triple("Eye", 7, 8, 9), floats("Fovy", {45.0f}), ints("Timer", {12}),
                                               text("Name", "kept")}),
                                    act("c7"), act("c8")}));
    actors.push_back(who("Qp1", {act("MOVE", {floats("Speed", {2.5f})})}));
    events.push_back({"Qg1_done", actors});
  }
  {
    // FINISH stands both before and after MOVE here, so a search by name alone finds two.
    std::vector<EventActor> actors = {who("Qg2", {act("FINISH", {ints("Type", {1})}), act("MOVE", {floats("Stick", {1.0f})}),
                                                  act("FINISH", {ints("Type", {1})}), act("b3"), act("b4")}),
                                      who("CAMERA", {act("c0"), act("UNITRANS", {ints("Timer", {8})}), act("c2"), eye,
                                                     act("c4"), act("c5")}),
                                      timekeeper({8, 8, 8, 8}, false)[0], who("Qp2", {act("MOVE", {floats("Speed", {1.0f})})})};
    events.push_back({"Qg2_done", actors});
  }
  // The optional event goes between Qg2_done and Qg3_done. With it, Qg3_done moves from index 2 to
  // 3 and the later flag ids rise by seven, for five actions and two actors.
  if (withMessageEvent)
    events.push_back({"Qg2_talk", {who("Qg2", {act("m0"), act("m1"), act("m2")}), who("CAMERA", {act("k0"), act("k1")})}});
  {
    // Qg3 is the third actor, behind two other guardians, and UNITRANS is the camera's first
    // action instead of its second, so neither can be found by a fixed position.
    std::vector<EventActor> actors = {
        who("Qg1", {act("x")}), who("Qg2", {act("y")}),
        who("Qg3", {act("SW_ON"), act("FINISH"), act("MOVE", {floats("Stick", {2.0f})}), act("FINISH")}),
        who("CAMERA", {act("UNITRANS", {ints("Timer", {9})}), act("c1"), act("c2"), eye, act("c4"), act("c5"), act("c6")}),
        timekeeper({4, 4, 4, 4}, false)[0], who("Qp3", {act("MOVE", {floats("Speed", {3.0f})})})};
    events.push_back({"Qg3_done", actors});
  }
  events.push_back({"Qmonu_ev", {who("CAMERA", {act("n0"), act("n1")}), who("Qmonu", {act("h0"), act("h1"), act("h2")}),
                                 who("Pell", {act("p0"), act("p1"), act("p2"), act("p3"), act("p4")})}});
  return events;
}

}  // namespace tweaks_test
