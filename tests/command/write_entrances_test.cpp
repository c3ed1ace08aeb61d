/*
 * Builds a small world of areas and exits for each test, calls writeEntrances, and runs the edits
 * queued for a path on files made in memory. The flags set on an exit choose the file that is
 * edited: an SCLS index the room file, a savewarp the stage file, a warp exit the event list. The
 * replaced entrance supplies the new destination, which some dungeon and cave cases redirect
 * further. Worlds and session both outlive a loop pass, so each pass renews both before it builds
 * its exits. The last test covers restoreEntrances, which opens archives instead of queuing edits.
 */
#include "command/WriteEntrances.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "command/writers_fixture.h"
#include "filetypes/dzx.h"
#include "filetypes/events.h"
#include "logic/log_capture.hpp"
#include "tweaks/session_fixture.h"
#include "tweaks/stage_paths.h"
#include "support/edit_result.h"

namespace {
using namespace writers_test;
using tweaks_test::FreshSession;

// The room comes before the spawn here, while sclsEntry takes the spawn first, as the record
// stores it.
struct Spawn {
  std::string stage;
  uint8_t room;
  uint8_t spawn;
};

class WriteEntrances : public WritersTest {
 protected:
  // Creates the area on first use. The dungeon counts only then; for an area that exists already
  // the argument is ignored, which is why tests assign the dungeon field after calling exit.
  Area& area(const std::string& name, const std::string& dungeon = "") {
    auto& slot = world().areaTable[name];
    if (!slot) {
      slot = std::make_unique<Area>();
      slot->name = name;
      slot->dungeon = dungeon;
      slot->world = &world();
    }
    return *slot;
  }
  // An exit of `from` into `to` that leaves from stage/room and spawns at `spawn`.
  Entrance& exit(const std::string& from, const std::string& to, const std::string& stage, uint8_t room,
                 const Spawn& spawn) {
    Area& parent = area(from);
    Area& target = area(to);
    // Tests hold on to earlier exits while adding more to the same area, as with intoOne and
    // intoTwo out of Sea, so this container must not move its elements when it grows.
    parent.exits.emplace_back();
    Entrance& e = parent.exits.back();
    e.setParentArea(&parent);
    e.setConnectedArea(&target);
    e.setOriginalName();
    target.entrances.push_back(&e);
    e.setWorld(&world());
    // Every exit gets the same type; tests tell them apart by the flags and indexes they set
    // afterwards.
    e.setEntranceType(EntranceType::CAVE);
    e.setStageName(stage);
    e.setRoomNum(room);
    e.setSpawnStageName(spawn.stage);
    e.setSpawnRoomNum(spawn.room);
    e.setSpawnId(spawn.spawn);
    return e;
  }
  // The actions stay queued after running, so a test can run the same edit again on a different
  // file. The size of the result also shows how many edits were queued, so comparing with a
  // one-element vector checks both count and outcome.
  std::vector<int> runOn(const std::filesystem::path& path, FileType& file) {
    std::vector<int> results;
    for (auto& action : actionsOf(path)) results.push_back(edit_test::editCode(action(&globalSession(), &file)));
    return results;
  }
};

// A 12-byte exit record: eight bytes of stage name, the spawn, the room and two more bytes.
std::string sclsEntry(const std::string& stage, uint8_t spawn, uint8_t room) {
  std::string e = stage;
  // Pads a short name with zero bytes and cuts a long one, so the spawn is always at offset 8.
  e.resize(8, '\0');
  e += static_cast<char>(spawn);
  e += static_cast<char>(room);
  // Two marker bytes that the expected records carry as well, so an edit that wrote past the room
  // byte would fail the comparison.
  e += "\xAA\xBB";
  return e;
}

// With no entries the chunk is still there but holds no entities; a tag other than SCLS gives a
// file without any exit list.
FileTypes::DZXFile dzxWith(const std::string& tag, const std::vector<std::string>& entries) {
  FileTypes::DZXFile f;
  DZXChunk chunk;
  chunk.type = tag;
  for (const auto& data : entries) chunk.entities.push_back({data});
  f.chunks.push_back(chunk);
  f.chunkCount = 1;
  return f;
}

TEST_F(WriteEntrances, ExitsAndSavewarpsTakeTheReplacingSpawn) {
  Entrance& shuffled = exit("Island A", "Cave B", "IslA", 3, {"CaveA", 0, 1});
  shuffled.setSclsExitIndex(1);
  shuffled.setSavewarp(true);
  shuffled.setAsShuffled();
  Entrance& other = exit("Island B", "Cave B", "IslB", 0, {"CaveBStageLong", 0, 2});
  // From here on the exit leads where other leads: stage CaveBStageLong, room 0, spawn 2.
  shuffled.setReplacedEntrance(&other);
  Entrance& back = exit("Cave A", "Island A", "CaveA", 0, {"IslA", 3, 0});
  shuffled.pairWith(&back);
  // Island A is now reached from the dungeon area whose exit took the reverse's place.
  Entrance& fromDungeon = exit("Dungeon One Hall", "Island A", "DgnOne", 0, {"IslA", 3, 4});
  area("Dungeon One Hall").dungeon = "Dungeon One";
  // The savewarp follows this link: the exit that replaces the reverse of shuffled lies in Dungeon
  // One, so the dungeon's own savewarp is used instead of the spawn in Cave B.
  fromDungeon.setReplacedEntrance(&back);
  Dungeon& dungeon = world().dungeons["Dungeon One"];
  dungeon.savewarpStage = "SaveStg";
  dungeon.savewarpRoom = 4;
  dungeon.savewarpSpawn = 5;

  ASSERT_TRUE(writeEntrances(worlds));
  FileTypes::DZXFile room = dzxWith("SCLS", {sclsEntry("Old0", 1, 1), sclsEntry("Old1", 1, 1)});
  EXPECT_EQ(runOn(getRoomDzrPath("IslA", 3), room), std::vector<int>{1});
  // Only the record at the exit's SCLS index, here 1, may change.
  EXPECT_EQ(room.chunks[0].entities[0].data, sclsEntry("Old0", 1, 1));
  EXPECT_EQ(room.chunks[0].entities[1].data, sclsEntry("CaveBSta", 2, 0));  // cut to 8 bytes

  FileTypes::DZXFile stage = dzxWith("SCLS", {sclsEntry("Old0", 1, 1), sclsEntry("Old1", 1, 1)});
  EXPECT_EQ(runOn(getStageDzsPath("IslA"), stage), std::vector<int>{1});
  // The savewarp goes into the first record of the stage file, whatever SCLS index the exit has
  // for its room.
  EXPECT_EQ(stage.chunks[0].entities[0].data, sclsEntry("SaveStg", 5, 4));
  EXPECT_EQ(stage.chunks[0].entities[1].data, sclsEntry("Old1", 1, 1));

  // A room list too short and a stage file without exits are reported, not written.
  FileTypes::DZXFile shortRoom = dzxWith("SCLS", {sclsEntry("Old0", 1, 1)});
  // Index 1 needs two records and this list has one, so the edit fails and leaves the existing
  // record as it was.
  EXPECT_EQ(runOn(getRoomDzrPath("IslA", 3), shortRoom), std::vector<int>{0});
  EXPECT_EQ(logic_test::lastLogLine(), "SCLS entry index 1 outside of list in IslA");
  EXPECT_EQ(shortRoom.chunks[0].entities[0].data, sclsEntry("Old0", 1, 1));
  FileTypes::DZXFile emptyStage = dzxWith("ACTR", {});
  EXPECT_EQ(runOn(getStageDzsPath("IslA"), emptyStage), std::vector<int>{0});
  EXPECT_EQ(logic_test::lastLogLine(), "IslA stage dzs missing savewarp exit!");
}

// Follows two replacements in a row. The exit takes the place of the one out of Odd Inner Cave,
// whose own spawn is in OddIsl; instead of stopping there, the writer goes on to the exit of Odd
// Interior, which in turn was replaced by the one from Far Away. The result is stage Outside, room
// 4, spawn 2.
TEST_F(WriteEntrances, TheSpecialInnerCaveExitLeadsWhereTheInteriorExitLeads) {
  Entrance& shuffled = exit("Sea", "Odd Island", "SeaStg", 1, {"CaveA", 0, 1});
  shuffled.setSclsExitIndex(0);
  shuffled.setAsShuffled();
  shuffled.setReplacedEntrance(&exit("Odd Inner Cave", "Odd Island", "OddCave", 0, {"OddIsl", 0, 1}));
  exit("Odd Interior", "Odd Island", "OddIn", 0, {"OddIsl", 0, 7})
      .setReplacedEntrance(&exit("Far Away", "Odd Island", "FarStg", 0, {"Outside", 4, 2}));
  ASSERT_TRUE(writeEntrances(worlds));
  FileTypes::DZXFile room = dzxWith("SCLS", {sclsEntry("Old0", 1, 1)});
  EXPECT_EQ(runOn(getRoomDzrPath("SeaStg", 1), room), std::vector<int>{1});
  EXPECT_EQ(room.chunks[0].entities[0].data, sclsEntry("Outside", 2, 4));
}

// A dungeon that the dungeon entrance info file leaves out has no stage: the copy would lead to a
// stage without a name, so the writer fails, naming the file, the dungeon and the key.
TEST_F(WriteEntrances, ADungeonTheEntranceInfoLeavesOutFailsTheRunNamingTheFileAndKey) {
  struct Row {
    const char* what;
    // The exits are built in a function, not in advance, because freshWorlds replaces the world
    // they would belong to.
    std::function<void()> build;
    std::string key;
  };
  const Row rows[] = {
      {"a savewarp out of the dungeon",
       [&] {
         Entrance& shuffled = exit("Island A", "Cave B", "IslA", 3, {"CaveA", 0, 1});
         shuffled.setSavewarp(true);
         shuffled.setAsShuffled();
         Entrance& other = exit("Island B", "Cave B", "IslB", 0, {"CaveB", 0, 2});
         shuffled.setReplacedEntrance(&other);
         Entrance& back = exit("Cave A", "Island A", "CaveA", 0, {"IslA", 3, 0});
         shuffled.pairWith(&back);
         Entrance& fromDungeon = exit("Dungeon One Hall", "Island A", "DgnOne", 0, {"IslA", 3, 4});
         area("Dungeon One Hall").dungeon = "Dungeon One";
         fromDungeon.setReplacedEntrance(&back);
         // Indexing the map creates the dungeon with its fields unset, so it exists but has no
         // savewarp stage.
         world().dungeons["Dungeon One"];
       },
       "\"Savewarp\""},
      {"the stronghold's warp exit",
       [&] {
         Entrance& warp = exit("Stronghold Boss", "Sea", "HoldBos", 0, {"Qzz", 5, 5});
         warp.setWarpExit(true);
         warp.pairWith(&exit("Sea", "Stronghold Boss", "Qzz", 5, {"HoldBos", 0, 0}));
         area("Stronghold Boss").dungeon = "Stronghold";
         // Again a dungeon that exists without a stage, this time for the warp exit.
         world().dungeons["Stronghold"];
       },
       "\"Warp Out\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FreshSession fresh;
    freshWorlds();
    row.build();
    // The failure comes from writeEntrances itself, before any queued edit is run.
    EXPECT_FALSE(writeEntrances(worlds));
    const std::string line = logic_test::lastLogLine();
    // The line is matched in pieces because the path in front of the file name depends on where
    // the test runs.
    EXPECT_NE(line.find("The dungeon entrance info file \""), std::string::npos) << line;
    EXPECT_NE(line.find("dungeon_entrance_info.yaml\" gives the dungeon \""), std::string::npos) << line;
    EXPECT_NE(line.find("no stage under " + row.key), std::string::npos) << line;
  }
}

// The same setup as the first savewarp case, but without a reverse entrance. There is nothing to
// look up a dungeon with, so the savewarp takes the spawn of the replaced entrance: CaveB, room 6,
// spawn 2.
TEST_F(WriteEntrances, SavewarpWithoutAMatchingEntranceKeepsTheDestination) {
  Entrance& shuffled = exit("Island A", "Cave B", "IslA", 3, {"CaveA", 0, 1});
  shuffled.setSavewarp(true);
  shuffled.setAsShuffled();
  Entrance& other = exit("Island B", "Cave B", "IslB", 0, {"CaveB", 6, 2});
  shuffled.setReplacedEntrance(&other);
  ASSERT_TRUE(writeEntrances(worlds));
  EXPECT_TRUE(actionsOf(getRoomDzrPath("IslA", 3)).empty());  // no SCLS exit
  FileTypes::DZXFile stage = dzxWith("SCLS", {sclsEntry("Old0", 1, 1)});
  EXPECT_EQ(runOn(getStageDzsPath("IslA"), stage), std::vector<int>{1});
  EXPECT_EQ(stage.chunks[0].entities[0].data, sclsEntry("CaveB", 2, 6));
}

TEST_F(WriteEntrances, PairedStagesSetOrBlankTheirTrigger) {
  struct Case {
    const char* name;
    std::string ownStage;
    std::string newStage;
    // When true, no replaced entrance is set at all and the exit keeps its own spawn.
    bool replacesItself;
    std::string trigger;  // the first trigger's last parameter byte, or empty when blanked
  };
  // The trigger starts with 0xFF as its last parameter byte. Going from the first stage to the
  // second clears bit 7 (0x7F), and the other way round clears bit 6 (0xBF). An exit whose own
  // stage is not one of the pair has the trigger blanked, and an unchanged one keeps 0xFF.
  const Case cases[] = {
      {"first to second", "PairOne", "PairTwo", false, "\x7F"},
      {"second to first", "PairTwo", "PairOne", false, "\xBF"},
      {"from elsewhere", "Inland", "PairTwo", false, ""},
      {"unchanged", "PairTwo", "PairTwo", true, "\xFF"},
  };
  for (const Case& c : cases) {
    FreshSession fresh;
    freshWorlds();
    Entrance& e = exit("Sea", "Hall", "SeaStg", 1, {c.ownStage, 2, 0});
    e.setAsShuffled();
    if (!c.replacesItself) e.setReplacedEntrance(&exit("Elsewhere", "Hall", "Else", 0, {c.newStage, 2, 3}));
    ASSERT_TRUE(writeEntrances(worlds)) << c.name;
    const std::string first = actorEntry("TrgActZZ", 0xFFFFFFFF);
    // The second copy of the trigger shows that the edit stops after the first match, and the
    // leading actor that it matches by name and not by position.
    FileTypes::DZXFile room = dzxWith("ACTR", {actorEntry("Other", 0xFFFFFFFF), first, first});
    // The edit belongs to the room the player now arrives in, and it reports success even in the
    // unchanged case, where the bytes stay the same.
    EXPECT_EQ(runOn(getRoomDzrPath(c.newStage, 2), room), std::vector<int>{1}) << c.name;
    const std::string& touched = room.chunks[0].entities[1].data;
    if (c.trigger.empty()) {
      // Blanking zeroes the whole 32-byte record but keeps it in the list, so the records after it
      // keep their index.
      EXPECT_EQ(touched, std::string(32, '\0')) << c.name;
    } else {
      EXPECT_EQ(touched.substr(0, 11), first.substr(0, 11)) << c.name;
      // The parameters take bytes 8 to 11, after the name, so 11 is the lowest byte of the word.
      EXPECT_EQ(touched[11], c.trigger[0]) << c.name;
    }
    EXPECT_EQ(room.chunks[0].entities[0].data, actorEntry("Other", 0xFFFFFFFF)) << c.name;
    EXPECT_EQ(room.chunks[0].entities[2].data, first) << c.name;  // only the first trigger
  }
}

// Sets only the value and no name, so an edit can find these properties only by their position in
// the action.
std::shared_ptr<Property> property(PropertyValue value) {
  auto p = std::make_shared<Property>();
  p->value = std::move(value);
  return p;
}

// An event list whose warp-exit event's director holds three actions.
FileTypes::EventList warpEvents(bool complete = true) {
  FileTypes::EventList list;
  auto event = std::make_shared<Event>();
  event->name = "warp_out";
  auto director = std::make_shared<Actor>();
  director->name = "DIRECTOR";
  // The edit works on the third action, so a list with fewer would not reach the code under test.
  for (int i = 0; i < 3; ++i) director->actions.push_back(std::make_shared<Action>());
  auto& third = director->actions[2]->properties;
  // By position these are spawn, stage and room. The stage starts as a float list, so the edit has
  // to replace the value with one of another type, and the second number in the spawn list shows
  // whether the rest of that list survives.
  third = {property(std::vector<int32_t>{9, 8}), property(std::vector<float>{1.0f}), property(std::vector<int32_t>{7})};
  if (!complete) third[2] = property(std::string("not a number"));
  event->actors.push_back(director);
  list.events.push_back(event);
  // The list and the name index share one event object, so a change made through either is visible
  // in both.
  list.eventsByName["warp_out"] = event;
  return list;
}

TEST_F(WriteEntrances, WarpExitsOfTheStrongholdFollowTheDungeonMixing) {
  struct Case {
    bool mix;
    Spawn expected;
  };
  // With dungeons mixed the stronghold always leads to one fixed place, Qzz room 1 spawn 0;
  // otherwise it uses the dungeon's warp exit fields. Neither is the exit's own spawn, room 5
  // spawn 5, so a writer that ignored both rules would fail.
  for (const Case& c : {Case{true, {"Qzz", 1, 0}}, Case{false, {"HoldOut", 12, 3}}}) {
    FreshSession fresh;
    freshWorlds();
    world().getSettings().mix_dungeons = c.mix;
    Entrance& warp = exit("Stronghold Boss", "Sea", "HoldBos", 0, {"Qzz", 5, 5});
    warp.setWarpExit(true);
    Entrance& back = exit("Sea", "Stronghold Boss", "Qzz", 5, {"HoldBos", 0, 0});
    warp.pairWith(&back);
    area("Stronghold Boss").dungeon = "Stronghold";
    Dungeon& hold = world().dungeons["Stronghold"];
    hold.warpExitStage = "HoldOut";
    hold.warpExitRoom = 12;
    hold.warpExitSpawn = 3;

    ASSERT_TRUE(writeEntrances(worlds));
    FileTypes::EventList events = warpEvents();
    EXPECT_EQ(runOn(getEventListPath("HoldBos"), events), std::vector<int>{1});
    const auto& properties = events.eventsByName.at("warp_out")->getActor("DIRECTOR")->actions[2]->properties;
    // Only the first number is the spawn; the 8 behind it must stay.
    EXPECT_EQ(std::get<std::vector<int32_t>>(properties[0]->value), (std::vector<int32_t>{c.expected.spawn, 8}));
    EXPECT_EQ(std::get<std::string>(properties[1]->value), c.expected.stage);
    EXPECT_EQ(std::get<std::vector<int32_t>>(properties[2]->value), std::vector<int32_t>{c.expected.room});
  }
}

TEST_F(WriteEntrances, WarpExitsOfOtherDungeonsLeadOutOfTheirEntrance) {
  for (const bool mix : {true, false}) {
    FreshSession fresh;
    freshWorlds();
    world().getSettings().mix_dungeons = mix;
    // The warp exit of the first dungeon; its entrance from the sea now leads into the second.
    Entrance& warp = exit("One Boss", "Sea", "OneBos", 0, {"Qzz", 5, 5});
    warp.setWarpExit(true);
    warp.pairWith(&exit("Sea", "One Boss", "Qzz", 5, {"OneBos", 0, 0}));
    area("One Boss").dungeon = "Dungeon One";
    area("One Hall").dungeon = "Dungeon One";
    area("Two Hall").dungeon = "Dungeon Two";
    Entrance& intoOne = exit("Sea", "One Hall", "Qzz", 7, {"OneEnt", 0, 0});
    Entrance& outOfOne = exit("One Hall", "Sea", "OneEnt", 0, {"Qzz", 7, 1});
    intoOne.pairWith(&outOfOne);
    Entrance& intoTwo = exit("Sea", "Two Hall", "Qzz", 8, {"TwoEnt", 0, 0});
    Entrance& outOfTwo = exit("Two Hall", "Sea", "TwoEnt", 0, {"Qzz", 8, 2});
    intoTwo.pairWith(&outOfTwo);
    // Leaving the first dungeon by its front door now leads to where the second dungeon's door
    // leads.
    outOfOne.setReplacedEntrance(&outOfTwo);
    // The way from a warp exit to its result starts here: the dungeon's starting entrance, its
    // reverse outOfOne, and then outOfTwo, which replaced it.
    world().dungeons["Dungeon One"].startingEntrance = &intoOne;
    world().dungeons["Dungeon Two"].warpExitStage = "TwoOut";
    world().dungeons["Dungeon Two"].warpExitRoom = 2;
    world().dungeons["Dungeon Two"].warpExitSpawn = 9;

    ASSERT_TRUE(writeEntrances(worlds));
    FileTypes::EventList events = warpEvents();
    EXPECT_EQ(runOn(getEventListPath("OneBos"), events), std::vector<int>{1});
    const auto& properties = events.eventsByName.at("warp_out")->getActor("DIRECTOR")->actions[2]->properties;
    // With mixing on, the warp lands at the spawn of outOfTwo, Qzz room 8 spawn 2. With it off, it
    // takes the warp exit of the dungeon outOfTwo belongs to, TwoOut room 2 spawn 9.
    const Spawn expected = mix ? Spawn{"Qzz", 8, 2} : Spawn{"TwoOut", 2, 9};
    EXPECT_EQ(std::get<std::string>(properties[1]->value), expected.stage) << mix;
    EXPECT_EQ(std::get<std::vector<int32_t>>(properties[2]->value)[0], expected.room) << mix;
    EXPECT_EQ(std::get<std::vector<int32_t>>(properties[0]->value)[0], expected.spawn) << mix;
  }
}

TEST_F(WriteEntrances, WarpExitEventsThatLackTheirPartsAreLeftAlone) {
  Entrance& warp = exit("Boss Room", "Sea", "BosStg", 0, {"Qzz", 5, 5});
  warp.setWarpExit(true);
  // A one-way exit needs no reverse, so none is paired here.
  warp.setOneWay();
  ASSERT_TRUE(writeEntrances(worlds));
  FileTypes::EventList incomplete = warpEvents(false);
  EXPECT_EQ(runOn(getEventListPath("BosStg"), incomplete), std::vector<int>{0});
  // The third property is the unusable one, yet the second still holds its float. The edit must
  // therefore check all three before it writes the first, or a failed edit would leave the event
  // half changed.
  EXPECT_EQ(std::get<std::vector<float>>(incomplete.eventsByName.at("warp_out")
                                             ->getActor("DIRECTOR")->actions[2]->properties[1]->value),
            std::vector<float>{1.0f});
  FileTypes::EventList noDirector = warpEvents();
  // Renames the actor in place, which leaves an event that exists but has no DIRECTOR.
  noDirector.eventsByName.at("warp_out")->actors[0]->name = "CAMERA";
  EXPECT_EQ(runOn(getEventListPath("BosStg"), noDirector), std::vector<int>{0});
  FileTypes::EventList noEvent;
  EXPECT_EQ(runOn(getEventListPath("BosStg"), noEvent), std::vector<int>{0});
  EXPECT_NE(logic_test::lastLogLine().find("warp_out"), std::string::npos);
}

// Sends the edited list through write and load, because a missing terminator only matters once the
// strings are laid out as bytes. Eight characters is the length at which the name leaves no spare
// byte for it.
TEST_F(WriteEntrances, AnEightCharacterStageKeepsItsTerminatorInTheWrittenList) {
  Entrance& warp = exit("Boss Room", "Sea", "BosStg", 0, {"EightChr", 5, 6});
  warp.setWarpExit(true);
  warp.setOneWay();
  ASSERT_TRUE(writeEntrances(worlds));
  FileTypes::EventList list;
  list.initEmpty();
  // Ids 100 to 119 are offered as free flags before the event, its actor and its actions are
  // added.
  for (int32_t id = 100; id < 120; ++id) list.unusedFlagIds.push_back(id);
  auto director = list.addEvent("warp_out")->addActor(list, "DIRECTOR");
  ASSERT_TRUE(director);
  director->addAction(list, "first", {});
  director->addAction(list, "second", {});
  // The order matters more than the names: the edit takes spawn, stage and room by position.
  director->addAction(list, "third", {{"spawn", std::vector<int32_t>{0}}, {"stage", std::string("x")},
                                      {"room", std::vector<int32_t>{0}}});
  EXPECT_EQ(runOn(getEventListPath("BosStg"), list), std::vector<int>{1});
  std::stringstream bytes;
  ASSERT_EQ(list.write(bytes), EventlistError::NONE);
  FileTypes::EventList back;
  bytes.seekg(0);
  ASSERT_EQ(back.load(bytes), EventlistError::NONE);
  const auto third = back.eventsByName.at("warp_out")->getActor("DIRECTOR")->actions[2];
  // The explicit length of 9 keeps the closing zero byte in the expected string; without it the
  // constructor would stop at that byte and compare only eight characters.
  EXPECT_EQ(std::get<std::string>(third->getProperty("stage")->value), std::string("EightChr\0", 9));
  EXPECT_EQ(std::get<std::vector<int32_t>>(third->getProperty("room")->value), std::vector<int32_t>{5});
  EXPECT_EQ(std::get<std::vector<int32_t>>(third->getProperty("spawn")->value), std::vector<int32_t>{6});
}

TEST_F(WriteEntrances, RestoreOpensTheArchivesOfEveryExitThatCanChange) {
  Entrance& scls = exit("Island A", "Cave A", "IslA", 3, {"CaveA", 0, 0});
  scls.setSclsExitIndex(0);
  // Room 255 stands for no room, so this exit has no room file to open even though it has an SCLS
  // index.
  Entrance& noRoom = exit("Island B", "Cave B", "IslB", 255, {"CaveB", 0, 0});
  noRoom.setSclsExitIndex(0);
  // A savewarp and a warp exit are stored in stage files, so these two are opened in spite of room
  // 255.
  Entrance& save = exit("Cave B", "Island B", "CaveB", 255, {"IslB", 0, 0});
  save.setSavewarp(true);
  Entrance& warp = exit("Boss Room", "Sea", "Qzz", 255, {"Qzz", 1, 0});
  warp.setWarpExit(true);
  exit("Cave C", "Island C", "CaveC", 2, {"IslC", 0, 0});  // no SCLS exit
  ASSERT_TRUE(restoreEntrances(worlds));
  const auto& opened = globalSession().root->children;
  EXPECT_EQ(opened.count("content/Common/Stage/IslA_Room3.szs"), 1u);
  EXPECT_EQ(opened.count("content/Common/Stage/CaveB_Stage.szs"), 1u);
  // The Qzz stage archive lies inside a pack, and the session's root lists only the outermost
  // file.
  EXPECT_EQ(opened.count("content/Common/Pack/first_szs_permanent.pack"), 1u);
  // The total rules out extra archives, such as one for IslB or for Cave C, whose exit has nothing
  // that could change.
  EXPECT_EQ(opened.size(), 3u);

  globalSession().initialized = false;
  logic_test::clearLog();
  EXPECT_FALSE(restoreEntrances(worlds));
  // Set back before the assertions, because a failing ASSERT leaves the test at once and the
  // global session would stay switched off for the tests that follow.
  globalSession().initialized = true;
  // The line ends with a line break of its own, as the log has always written it.
  const auto lines = logic_test::loggedLines();
  ASSERT_GE(lines.size(), 2u);
  // Areas are visited in name order, so the boss room's stage comes first.
  EXPECT_EQ(lines[lines.size() - 2], "Failed to restore content/Common/Pack/first_szs_permanent.pack@SARC@Qzz_Stage.szs");
  EXPECT_EQ(lines.back(), "");
}
}  // namespace
