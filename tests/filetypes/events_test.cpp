/*
 * Tests the event list by building a small file in memory, loading it and then comparing, editing
 * or damaging it. Events hold actors, actors hold actions and actions hold properties, whose
 * values are a variant of floats, vectors, integers or a string. Added actors and actions take
 * their flag ids from a pool in the list, so that pool must be filled before anything is added.
 * Edits are checked by writing the list and loading the result into a second one.
 */
#include "filetypes/events.h"

#include <gtest/gtest.h>

#include <bit>

#include "support/builders.h"

namespace {
using fixtures::be32;

using P = fixtures::EventProperty;
using A = fixtures::EventAction;
using R = fixtures::EventActor;
using E = fixtures::EventRecord;
using fixtures::eventList;
using fixtures::name32;

// Covers the property types 0, 1, 3 and 4 and uses the flag ids 5 to 11 once each. The string
// lengths 3, 7 and 8 lie on both sides of an eight-byte boundary once the terminator is counted.
std::vector<E> sample() {
  P pos{"pos", 1, {1, 2, 3, 4, 5, 6}, {}, ""};
  P speed{"speed", 0, {0.5f}, {}, ""};
  P target{"target", 4, {}, {}, "abc"};
  P ids{"ids", 3, {}, {1, -2, 3}, ""};
  P stage{"stage", 4, {}, {}, "seventy"};
  P longName{"long", 4, {}, {}, "eightchr"};
  R link{"Pell", 5, {A{"walk", 6, {pos, speed}}, A{"stop", 7, {}}}};
  R camera{"Camera", 8, {A{"look", 9, {target, ids}}}};
  R boss{"Boss", 10, {A{"die", 11, {stage, longName}}}};
  return {E{"opening", {link, camera}}, E{"ending", {boss}}};
}

EventlistError loadFrom(FileTypes::EventList& f, const std::string& b) {
  std::stringstream in(b);
  return f.load(in);
}
// Returns whatever reached the stream, also when an error is expected.
std::string writeOf(FileTypes::EventList& f, EventlistError expected = EventlistError::NONE) {
  std::stringstream out;
  EXPECT_EQ(f.write(out), expected);
  return out.str();
}

TEST(Events, CanonicalFileRoundTripsByteForByte) {
  const std::string file = eventList(sample());
  FileTypes::EventList f;
  ASSERT_EQ(loadFrom(f, file), EventlistError::NONE);
  ASSERT_EQ(f.events.size(), 2u);
  const auto& opening = f.eventsByName.at("opening");
  ASSERT_EQ(opening->actors.size(), 2u);
  const auto link = opening->getActor("Pell");
  ASSERT_TRUE(link);
  ASSERT_EQ(link->actions.size(), 2u);
  const auto pos = link->actions[0]->getProperty("pos");
  ASSERT_TRUE(pos);
  // Six floats of type 1 are read as two vectors, so the last float, 6, is z of the second.
  EXPECT_EQ(std::get<std::vector<vec3>>(pos->value).size(), 2u);
  EXPECT_EQ(std::get<std::vector<vec3>>(pos->value)[1].z, 6.0f);
  const auto target = opening->getActor("Camera")->actions[0]->getProperty("target");
  // Loaded strings keep their terminator: "abc" has four bytes and "eightchr" nine.
  EXPECT_EQ(std::get<std::string>(target->value), std::string("abc\0", 4));
  EXPECT_EQ(std::get<std::string>(f.eventsByName.at("ending")->actors[0]->actions[0]->getProperty("long")->value),
            std::string("eightchr\0", 9));
  EXPECT_EQ(writeOf(f), file);
  // The second write shows that writing does not change the list in a way that alters later
  // output.
  EXPECT_EQ(writeOf(f), file);
}

TEST(Events, FlagPoolAndAddedObjects) {
  FileTypes::EventList f;
  ASSERT_EQ(loadFrom(f, eventList(sample())), EventlistError::NONE);
  // The sample occupies seven ids, which loading takes out of the pool of 10240.
  EXPECT_EQ(f.unusedFlagIds.size(), 10240u - 7);
  Event* e = f.addEvent("new");
  auto actor = e->addActor(f, "Npc");
  ASSERT_TRUE(actor);
  // Ids 0 to 4 are free in the sample; the actor gets 0 and its action the next one, 1.
  EXPECT_EQ(actor->flagId, 0);
  auto action = actor->addAction(f, "talk", {{"msg", std::vector<int32_t>{42}}, {"stage", std::string("sea_room")}});
  ASSERT_TRUE(action);
  EXPECT_EQ(action->flagId, 1);
  EXPECT_EQ(action->properties.size(), 2u);
  FileTypes::EventList g;
  ASSERT_EQ(loadFrom(g, writeOf(f)), EventlistError::NONE);
  ASSERT_TRUE(g.eventsByName.count("new"));
  const auto talk = g.eventsByName.at("new")->actors[0]->actions[0];
  EXPECT_EQ(std::get<std::vector<int32_t>>(talk->getProperty("msg")->value), std::vector<int32_t>{42});
  // An 8-character value without its terminator still reads back on its own.
  EXPECT_EQ(std::get<std::string>(talk->getProperty("stage")->value), std::string("sea_room\0", 9));
  FileTypes::EventList empty;
  // initEmpty leaves no flag ids to hand out, so addActor returns an empty result that a caller
  // has to check.
  empty.initEmpty();
  EXPECT_FALSE(empty.addEvent("x")->addActor(empty, "a"));
}

TEST(Events, AddingAnExistingNameReplacesTheEvent) {
  FileTypes::EventList f;
  ASSERT_EQ(loadFrom(f, eventList(sample())), EventlistError::NONE);
  // The name is already in use, so the count stays at 2 after a reload instead of rising to 3.
  Event* e = f.addEvent("ending");
  e->addActor(f, "Other")->addAction(f, "wave", {});
  FileTypes::EventList g;
  ASSERT_EQ(loadFrom(g, writeOf(f)), EventlistError::NONE);
  EXPECT_EQ(g.eventCount, 2u);
  EXPECT_TRUE(g.eventsByName.at("ending")->getActor("Other"));
}

TEST(Events, ActorWithoutActionsCannotBeSaved) {
  FileTypes::EventList f;
  ASSERT_EQ(loadFrom(f, eventList(sample())), EventlistError::NONE);
  // The actor can be added without actions; the rule is enforced when the list is written.
  f.addEvent("x")->addActor(f, "idle");
  writeOf(f, EventlistError::CANNOT_SAVE_ACTOR_WITH_NO_ACTIONS);
}

// The cases overwrite bytes in place, so the file length and the other offsets stay valid and the
// one changed field causes the error. Event records start at 64 and take 176 bytes, properties
// take 64. In the property cycle, the second property's next index becomes 0, which leads back to
// the first; in the action cycle, action 0 names itself as its successor.
TEST(Events, DamagedFiles) {
  const std::string good = eventList(sample());
  // Header fields are 32-bit words, so word 12 is read at byte 48.
  auto word = [&](size_t headerWord) { return fixtures::getBe32(good, 4 * headerWord); };
  const uint32_t actionOff = word(4), propOff = word(6), strOff = word(12);
  struct Case {
    const char* name;
    size_t at;
    std::string bytes;
    EventlistError err;
  };
  auto w = [](uint32_t v) {
    std::string s;
    be32(s, v);
    return s;
  };
  const Case cases[] = {
      {"event offset", 0, w(0x50), EventlistError::UNEXPECTED_EVENT_OFFSET},
      {"duplicate name", 64 + 176, name32("opening"), EventlistError::DUPLICATE_EVENT_NAME},
      {"blank before used slot", 64 + 0x2C, w(0xFFFFFFFF), EventlistError::NON_BLANK_ACTOR_FOLLOWING_BLANK},
      {"data type 2", propOff + 0x24, w(2), EventlistError::CANT_READ_DATA_TYPE},
      {"string padding", strOff + 5, "x", EventlistError::NONZERO_PADDING_BYTE},
      {"huge event count", 4, w(0x7FFFFFFF), EventlistError::REACHED_EOF},
      {"string list beyond end", 0x34, w(0x7FFFFFFF), EventlistError::REACHED_EOF},
      {"actor slot out of range", 64 + 0x30, w(40), EventlistError::INDEX_OUT_OF_RANGE},
      {"float range", propOff + 0x2C, w(1000), EventlistError::INDEX_OUT_OF_RANGE},
      {"property chain out of range", propOff + 0x30, w(99), EventlistError::INDEX_OUT_OF_RANGE},
      {"property chain cycle", propOff + 64 + 0x30, w(0), EventlistError::CYCLIC_CHAIN},
      {"action chain cycle", actionOff + 0x3C, w(0), EventlistError::CYCLIC_CHAIN},
      {"initial action out of range", word(2) + 0x30, w(77), EventlistError::INDEX_OUT_OF_RANGE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = good;
    bad.replace(c.at, c.bytes.size(), c.bytes);
    FileTypes::EventList f;
    EXPECT_EQ(loadFrom(f, bad), c.err);
  }
  // The cuts give an empty file, a header one byte short of 64, an end inside the first event
  // record, and a file lacking its last byte.
  for (size_t cut : {size_t(0), size_t(63), size_t(100), good.size() - 1}) {
    FileTypes::EventList f;
    EXPECT_EQ(loadFrom(f, good.substr(0, cut)), EventlistError::REACHED_EOF) << cut;
  }
}
}  // namespace
