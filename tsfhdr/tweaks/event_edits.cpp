/*
 * Shortens and rebuilds cutscenes in parsed event lists by cutting, adding and retiming the
 * actions of their actors. Actions are tied together by flag ids: an action's flags and an event's
 * flagsB hold the flagId of other actions, so a cut is often followed by pointing such a link at
 * an action that remains. New actors and actions draw ids from the list's limited pool, which is
 * checked before each step that adds them. Lookups return raw pointers into the list, usable only
 * while the action they point to stays in it.
 */
#include "tweaks/event_edits.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "filetypes/events.h"
#include "seedgen/game_data.h"
#include "tweaks/edit_support.h"

namespace {
// Returns from the enclosing edit body and logs the line where it is used.
#define MISSING_EVENT_HERE() return EDIT_FAILURE("TweakError::MISSING_EVENT")

Event* eventNamed(FileTypes::EventList& list, const std::string& name) {
  const auto found = list.eventsByName.find(name);
  return found == list.eventsByName.end() ? nullptr : found->second.get();
}
}  // namespace

EditAction spiritEventEdit() {
  const std::string event = randomizerGameData().stageEditNames.spiritEvent;
  const std::string spirit = randomizerGameData().stageEditNames.spiritActor;
  return editOf<FileTypes::EventList>("spirit event", [event, spirit](FileTypes::EventList& list) {
    Event* e = event.empty() ? nullptr : eventNamed(list, event);
    if (e == nullptr) MISSING_EVENT_HERE();
    const auto first = e->getActor(spirit);
    if (!first) MISSING_EVENT_HERE();
    const auto player = e->getActor("Pell");
    if (!player) MISSING_EVENT_HERE();
    const auto camera = e->getActor("CAMERA");
    if (!camera) MISSING_EVENT_HERE();
    // The order matters: position i here is also the flagsB slot that is rewritten below.
    const std::pair<Actor*, size_t> kept[] = {{first.get(), 7}, {player.get(), 7}, {camera.get(), 5}};
    // Every list must reach its last kept action before anything is cut.
    for (const auto& [actor, count] : kept)
      if (actor->actions.size() < count || !actor->actions[count - 1]) MISSING_EVENT_HERE();
    for (size_t i = 0; i < 3; ++i) {
      Actor& actor = *kept[i].first;
      actor.actions.resize(kept[i].second);
      // Taken after the cut, so the slot names the last action kept: the 7th, 7th and 5th of the
      // three lists.
      e->flagsB[i] = actor.actions.back()->flagId;
    }
    return editDone();
  });
}

EditAction auctionIntroEdit() {
  return editOf<FileTypes::EventList>("auction intro", [](FileTypes::EventList& list) {
    Event* e = eventNamed(list, "AUCTION_START");
    if (e == nullptr) MISSING_EVENT_HERE();
    const auto camera = e->getActor("CAMERA");
    if (!camera || camera->actions.size() < 5) MISSING_EVENT_HERE();
    // Removes the fourth and fifth actions (indexes 3 and 4); the end of the range is exclusive,
    // hence the need for at least five.
    camera->actions.erase(camera->actions.begin() + 3, camera->actions.begin() + 5);
    return editDone();
  });
}

namespace {
using ActionList = std::vector<std::shared_ptr<Action>>;
using Ints = std::vector<int32_t>;
using Floats = std::vector<float>;
using Triples = std::vector<vec3>;

Action* firstNamed(const ActionList& actions, const std::string& name) {
  for (const auto& a : actions)
    if (a && a->name == name) return a.get();
  return nullptr;
}
std::vector<Action*> allNamed(const ActionList& actions, const std::string& name) {
  std::vector<Action*> out;
  for (const auto& a : actions)
    if (a && a->name == name) out.push_back(a.get());
  return out;
}
// Null for a null action, an absent property or a value of another type, so lookups can be chained
// and tested once at the end.
template <class T>
T* valueOf(const Action* action, const std::string& name) {
  if (action == nullptr) return nullptr;
  const auto p = action->getProperty(name);
  return p ? std::get_if<T>(&p->value) : nullptr;
}
template <class T>
T* firstValueOf(const Action* action, const std::string& name) {
  T* v = valueOf<T>(action, name);
  return v && !v->empty() ? v : nullptr;
}
// Does no range check; the caller must know that the index exists.
void eraseAt(ActionList& actions, size_t at) { actions.erase(actions.begin() + static_cast<std::ptrdiff_t>(at)); }
// Compares by address, not by name, and removes one entry at most. The caller's pointer must not
// be used afterwards, since the list may have been the last owner.
void eraseAction(ActionList& actions, const Action* which) {
  for (size_t i = 0; i < actions.size(); ++i)
    if (actions[i].get() == which) return eraseAt(actions, i);
}
void removeActorsNamed(Event& e, const std::string& name) {
  std::erase_if(e.actors, [&](const std::shared_ptr<Actor>& a) { return a && a->name == name; });
}
// Gives a float with an exact bit pattern, free of decimal rounding.
float fromBits(uint32_t u) {
  float f = 0;
  std::memcpy(&f, &u, 4);
  return f;
}
}  // namespace

#define GUARDIAN_MISS() return EDIT_FAILURE("TweakError::MISSING_EVENT")
#define GUARDIAN_NEED(condition) \
  if (!(condition)) GUARDIAN_MISS()
// A step that draws n flag ids starts only when the pool holds them.
#define GUARDIAN_FLAGS(list, n) \
  if ((list).unusedFlagIds.size() < (n)) return ::tooFewFlagIds(__LINE__)

// Reworks the finishing events of three guardians and the events around them in eight ordered
// steps. Each step checks its needs before it changes anything, but a miss in a later step does
// not undo the earlier ones. The order is binding: step 6 uses camera properties saved in step 1,
// and steps 7 and 8 use the events found by steps 1, 2, 4 and 5. The names are copied into the
// edit, which may run later.
EditAction towerGuardianEventEdit() {
  const StageEditNames& n = randomizerGameData().stageEditNames;
  const std::array<std::string, 3> guardians = n.guardianActors, finishing = n.guardianEvents,
                                   platforms = n.platformActors;
  const std::string message = n.guardianMessageEvent, monumentEvent = n.monumentEvent, monument = n.monumentActor,
                    appearing = n.appearingEvent, op = n.switchOperatorActor;
  return editOf<FileTypes::EventList>("tower guardian events", [=](FileTypes::EventList& list) {
    // An empty name gives null, and so fails the check that follows instead of matching an event
    // without a name.
    auto find = [&](const std::string& name) { return name.empty() ? nullptr : eventNamed(list, name); };
    auto actor = [](Event* e, const std::string& name) { return e && !name.empty() ? e->getActor(name) : nullptr; };
    // Dereferences without a test, so hasTriple must have passed for the same action and property.
    const auto setTriple = [](Action* a, const char* name, vec3 v) { *valueOf<Triples>(a, name) = Triples{v}; };
    const auto hasTriple = [](const Action* a, const char* name) { return valueOf<Triples>(a, name) != nullptr; };

    // Step 1: the first guardian's finishing event.
    Event* e1 = find(finishing[0]);
    GUARDIAN_NEED(e1);
    const auto g1 = actor(e1, guardians[0]);
    GUARDIAN_NEED(g1);
    const auto t1 = actor(e1, "TIMEKEEPER");
    GUARDIAN_NEED(t1);
    const auto c1 = actor(e1, "CAMERA");
    GUARDIAN_NEED(c1);
    GUARDIAN_NEED(g1->actions.size() >= 7 && t1->actions.size() >= 2 && c1->actions.size() >= 8);
    GUARDIAN_NEED(hasTriple(c1->actions[3].get(), "Eye") && hasTriple(c1->actions[3].get(), "Center"));
    Action* finish1 = firstNamed(g1->actions, "FINISH");
    GUARDIAN_NEED(valueOf<Ints>(finish1, "Type"));
    GUARDIAN_FLAGS(list, 1);
    removeActorsNamed(*e1, monument);
    g1->addAction(list, "SW_ON", {});
    // Moves the new action from the end to index 7 and shifts the rest up by one. With nine old
    // actions it goes from 9 to 7, and old 7 and 8 become 8 and 9; with seven it is already in
    // place.
    std::rotate(g1->actions.begin() + 7, g1->actions.end() - 1, g1->actions.end());
    g1->actions.back()->flags[0] = -1;
    t1->actions.resize(t1->actions.size() - 2);
    setTriple(c1->actions[3].get(), "Eye", {546.0f, 719.0f, -8789.0f});
    setTriple(c1->actions[3].get(), "Center", {783.0f, 582.0f, -9085.0f});
    // Index 7 goes first, so that index 6 still means the same action when it is saved and erased
    // below.
    eraseAt(c1->actions, 7);
    // Copies the values, because erasing the action may destroy them; step 6 gives them to the new
    // event's camera.
    std::vector<PropertyInit> savedCamera;
    for (const auto& p : c1->actions[6]->properties)
      if (p) savedCamera.push_back({p->name, p->value});
    eraseAt(c1->actions, 6);
    *valueOf<Ints>(finish1, "Type") = Ints{2};

    // Step 2: the second guardian's finishing event.
    Event* e2 = find(finishing[1]);
    GUARDIAN_NEED(e2);
    const auto g2 = actor(e2, guardians[1]);
    const auto c2 = actor(e2, "CAMERA");
    GUARDIAN_NEED(g2 && c2 && c2->actions.size() >= 4 && g2->actions.size() >= 2);
    GUARDIAN_NEED(hasTriple(c2->actions[3].get(), "Eye") && hasTriple(c2->actions[3].get(), "Center"));
    const std::vector<Action*> f2 = allNamed(g2->actions, "FINISH");
    // The second "FINISH" must not be the last action: the last one is popped below, and f2[1] is
    // still written to after that.
    GUARDIAN_NEED(f2.size() >= 2 && valueOf<Ints>(f2[1], "Type") && f2[1] != g2->actions.back().get());
    *valueOf<Ints>(f2[1], "Type") = Ints{2};
    setTriple(c2->actions[3].get(), "Eye", {-512.0f, 626.0f, -8775.0f});
    setTriple(c2->actions[3].get(), "Center", {-790.0f, 667.0f, -9065.0f});
    eraseAt(c2->actions, c2->actions.size() - 2);
    g2->actions.pop_back();
    // Set after the pop, so it names the new last action. The erase below cannot remove that one,
    // since f2[0] stands before f2[1].
    e2->flagsB[0] = g2->actions.back()->flagId;
    eraseAction(g2->actions, f2[0]);
    // Counted in the camera list as already shortened. Of six actions 0 to 5, index 4 was erased,
    // so the second to last is now the old 3.
    f2[1]->flags[0] = c2->actions[c2->actions.size() - 2]->flagId;

    // Step 3: the second guardian's message event keeps the last actions.
    Event* m = find(message);
    GUARDIAN_NEED(m);
    const auto mg = actor(m, guardians[1]);
    const auto mc = actor(m, "CAMERA");
    GUARDIAN_NEED(mg && mc);
    // Lists with one action or none are left alone, as end() - 1 is not valid for an empty list.
    for (Actor* a : {mg.get(), mc.get()})
      if (a->actions.size() > 1) a->actions.erase(a->actions.begin(), a->actions.end() - 1);

    // Step 4: the third guardian's finishing event.
    Event* e3 = find(finishing[2]);
    GUARDIAN_NEED(e3);
    const auto g3 = actor(e3, guardians[2]);
    const auto c3 = actor(e3, "CAMERA");
    GUARDIAN_NEED(g3 && c3 && c3->actions.size() >= 6);
    Action* on3 = firstNamed(g3->actions, "SW_ON");
    const std::vector<Action*> f3 = allNamed(g3->actions, "FINISH");
    GUARDIAN_NEED(on3 && f3.size() >= 2);
    {
      // The camera's list as items 5 and 6 leave it, checked before anything changes.
      ActionList c = c3->actions;
      eraseAt(c, c.size() - 3);
      eraseAt(c, c.size() - 2);
      GUARDIAN_NEED(hasTriple(c[3].get(), "Eye") && hasTriple(c[3].get(), "Center"));
    }
    removeActorsNamed(*e3, guardians[0]);
    removeActorsNamed(*e3, guardians[1]);
    on3->flags[0] = -1;
    eraseAt(c3->actions, c3->actions.size() - 3);
    // The size has dropped by one, so this removes the neighbour of the action just erased. Of
    // eight actions 0 to 7, 5 and then 6 go, leaving 0 to 4 and 7.
    eraseAt(c3->actions, c3->actions.size() - 2);
    setTriple(c3->actions[3].get(), "Eye", {124.0f, 589.0f, -9482.0f});
    setTriple(c3->actions[3].get(), "Center", {-7.0f, 644.0f, -9625.0f});
    // In the same example 7 and 4 go, and action 3, which just got its new view, ends the list.
    c3->actions.pop_back();
    c3->actions.pop_back();
    eraseAction(g3->actions, f3[0]);
    // Read after all the camera cuts, so the link names an action that is still there.
    f3[1]->flags[0] = c3->actions.back()->flagId;

    // Step 5: the monument event.
    Event* ev = find(monumentEvent);
    GUARDIAN_NEED(ev);
    const auto c5 = actor(ev, "CAMERA");
    const auto h5 = actor(ev, monument);
    const auto p5 = actor(ev, "Pell");
    GUARDIAN_NEED(c5 && h5 && p5 && !c5->actions.empty() && h5->actions.size() >= 2 && p5->actions.size() >= 5);
    // One id for each of the five actions added below: two "Disp", "Delete", "FIXEDFRM" and
    // "WAIT".
    GUARDIAN_FLAGS(list, 5);
    c5->actions.pop_back();
    h5->actions.resize(h5->actions.size() - 2);
    h5->addAction(list, "Disp", {{"target", std::string("@PLAYER")}, {"disp", std::string("off")}});
    const auto del = h5->addAction(list, "Delete", {});
    const auto frame = c5->addAction(
        list, "FIXEDFRM",
        {{"Eye", Triples{{fromBits(0x40542618), fromBits(0x442C8E81), fromBits(0xC6066225)}}},
         {"Center", Triples{{fromBits(0x3F529542), fromBits(0x44296D56), fromBits(0xC60845B4)}}},
         {"Fovy", Floats{60.0f}},
         {"Timer", Ints{30}}});
    frame->flags[0] = p5->actions[4]->flagId;
    // "Delete" is added before the camera action whose id it needs, so its link can only be set
    // now. The chain runs from the fifth "Pell" action to the camera and on to "Delete".
    del->flags[0] = frame->flagId;
    h5->addAction(list, "Disp", {{"target", std::string("@PLAYER")}, {"disp", std::string("on")}});
    ev->flagsB[0] = h5->addAction(list, "WAIT", {})->flagId;

    // Step 6: the appearing event.
    GUARDIAN_NEED(!appearing.empty() && !monument.empty());
    // Four actors and eight actions are added below, twelve in all.
    GUARDIAN_FLAGS(list, 12);
    Event* a = list.addEvent(appearing);
    const auto ca = a->addActor(list, "CAMERA");
    ca->opaque2 = 2;
    const auto ha = a->addActor(list, monument);
    ha->opaque2 = 0;
    ha->addAction(list, "WAIT", {});
    const auto pa = a->addActor(list, "Pell");
    pa->opaque2 = 0;
    pa->addAction(list, "001n_wait", {});
    const auto ta = a->addActor(list, "TIMEKEEPER");
    ta->opaque2 = 4;
    ta->addAction(list, "WAIT", {});
    const auto xa = ca->addAction(list, "FIXEDFRM", {});
    // Adds each saved property by name and then assigns the value, which keeps the type it had in
    // the first event.
    for (const PropertyInit& p : savedCamera) xa->addProperty(p.name)->value = p.value;
    ca->addAction(list, "PAUSE", {});
    const auto appear = ha->addAction(list, "Appear", {});
    // Starts the chain of links: camera, "Appear", "COUNTDOWN", the second "WAIT", and last the
    // event's flagsB. Each action must exist before its flagId can be handed on.
    appear->flags[0] = xa->flagId;
    const auto countdown = ta->addAction(list, "COUNTDOWN", {{"Timer", Ints{90}}});
    countdown->opaque1 = 1;
    countdown->flags[0] = appear->flagId;
    const auto wait = ha->addAction(list, "WAIT", {});
    wait->opaque1 = 1;
    wait->flags[0] = countdown->flagId;
    a->flagsB[0] = wait->flagId;

    // Step 7: a switch operator in each of the four events.
    GUARDIAN_NEED(!op.empty());
    // Four actors with one action each make eight.
    GUARDIAN_FLAGS(list, 8);
    for (Event* e : {e1, e2, e3, ev}) e->addActor(list, op)->addAction(list, "DUMMY", {});

    // Step 8: faster finishing cutscenes; all three checked first.
    struct Fast {
      float* stick;
      float* speed;
      std::vector<Ints*> timers;
      int32_t* camera;
    };
    // The pointers lead straight into property values, so no action or property may be added or
    // removed between this collection and the loop that scales them.
    std::vector<Fast> fast;
    for (Event* e : {e1, e2, e3}) {
      // Takes the first match in the event's actor order, not in the order of names. In the third
      // event only guardians[2] can match, because step 4 removed the other two.
      const auto firstOf = [&](const std::array<std::string, 3>& names) -> Actor* {
        for (const auto& x : e->actors)
          if (x && std::find(names.begin(), names.end(), x->name) != names.end()) return x.get();
        return nullptr;
      };
      Actor* g = firstOf(guardians);
      Actor* p = firstOf(platforms);
      const auto t = actor(e, "TIMEKEEPER");
      const auto c = actor(e, "CAMERA");
      GUARDIAN_NEED(g && p && t && c);
      Fast f{};
      Floats* stick = firstValueOf<Floats>(firstNamed(g->actions, "MOVE"), "Stick");
      Floats* speed = firstValueOf<Floats>(firstNamed(p->actions, "MOVE"), "Speed");
      GUARDIAN_NEED(stick && speed);
      f.stick = &stick->front();
      f.speed = &speed->front();
      for (Action* cd : allNamed(t->actions, "COUNTDOWN"))
        for (const auto& prop : cd->properties)
          if (prop && prop->name == "Timer") f.timers.push_back(std::get_if<Ints>(&prop->value));
      GUARDIAN_NEED(f.timers.size() >= 4);
      // Index 2 is not checked because it is never changed.
      for (const size_t i : {0, 1, 3}) GUARDIAN_NEED(f.timers[i] && !f.timers[i]->empty());
      for (Action* u : allNamed(c->actions, "UNITRANS"))
        if (!f.camera && u->getProperty("Timer")) {
          Ints* timer = firstValueOf<Ints>(u, "Timer");
          GUARDIAN_NEED(timer);
          f.camera = &timer->front();
        }
      GUARDIAN_NEED(f.camera);
      fast.push_back(f);
    }
    for (const Fast& f : fast) {
      *f.stick *= 4;
      *f.speed *= 2;
      // Integer division drops the fraction: a timer of 90 becomes 22 when quartered and 45 when
      // halved.
      f.timers[0]->front() /= 4;
      f.timers[1]->front() /= 4;
      f.timers[3]->front() /= 2;
      *f.camera /= 2;
    }
    return editDone();
  });
}
