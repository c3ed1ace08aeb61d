// The queue side of the tweaks after the item writers, on a fresh session: the entries each
// opens, the edits and dependencies it leaves, what it computes for them and the pass's order.
#include "tweaks/world_tweaks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>

#include "filetypes/bfres.h"
#include "filetypes/dzx.h"
#include "filetypes/jpc.h"
#include "filetypes/yaz0.h"
#include "logic/area.hpp"
#include "logic/dungeon.hpp"
#include "logic/location.hpp"
#include "logic/log_capture.hpp"
#include "logic/vocabulary.hpp"
#include "logic/world.hpp"
#include "support/builders.h"
#include "support/file_bytes.h"
#include "support/format_builders.h"
#include "tweaks/dump_tree.h"
#include "tweaks/custom_symbols.h"
#include "tweaks/game_names.h"
#include "tweaks/patch_diff.h"
#include "tweaks/session_fixture.h"
#include "seedgen/game_data.h"
#include "tweaks/stage_edits.h"
#include "tweaks/stage_paths.h"
#include "tweaks/tweak_data.h"
#include "tweaks/tweak_drivers.h"
#include "support/edit_result.h"

namespace {
using namespace tweaks_test;
using Entry = RandoSession::CacheEntry;

WorldTweakNames inventedNames() { return inventedWorldTweakNames(); }

// Gives each test a fresh session and invented names. The session is a member, so it exists before
// SetUp and outlasts TearDown; the names are global and have to be put back by hand.
class WorldTweaks : public ::testing::Test {
 protected:
  void SetUp() override {
    logic_test::clearLog();
    savedPatching = patchingNames();
    PatchingNames p = savedPatching;
    p.seaStage = "Qse";
    p.dungeonNames = {"Dun One", "Dun Two", "Dun Tower", "Dun Hold", "Dun Five", "Dun Six"};
    setPatchingNames(p);
    setWorldTweakNames(inventedNames());
  }
  void TearDown() override {
    setPatchingNames(savedPatching);
    setWorldTweakNames({});
  }

  // Asking for an entry creates it if it isn't there, so this count also opens the file. A check
  // of topLevelFiles that is meant to show what a tweak opened has to come before it.
  size_t edits(const std::filesystem::path& gamePath) { return session.entry(gamePath).actions.size(); }
  // Counts the files directly below the root. Entries nested in an archive, written with @ in the
  // path, add nothing beyond the archive itself.
  size_t topLevelFiles() { return globalSession().root->children.size(); }

  // Returns the named area, creating it on first use. The table owns areas through pointers, so a
  // reference returned here stays good when more areas are added.
  Area& area(World& world, const std::string& name) {
    auto& slot = world.areaTable[name];
    if (!slot) {
      slot = std::make_unique<Area>();
      slot->name = name;
      slot->world = &world;
    }
    return *slot;
  }
  // A required or unrequired dungeon whose race-mode location has the stage id and is reached
  // from an area of the island.
  void dungeon(World& world, const std::string& name, bool required, uint8_t stageId, const std::string& island) {
    auto location = std::make_unique<Location>();
    location->stageId = stageId;
    location->world = &world;
    Area& inside = area(world, name + " Inside");
    inside.island = island;
    // The access is stored in the area first, because the next line takes the address of that
    // stored element. This two-way link is how a location's island can be found from the dungeon.
    inside.locations.push_back({&inside, location.get(), {}});
    location->accesses.push_back(&inside.locations.back());
    Dungeon& d = world.dungeons[name];
    d.name = name;
    d.isRequiredDungeon = required;
    d.raceModeLocation = location.get();
    // The move comes last: the lines above still need the local pointer, which is null afterwards.
    // The location itself doesn't move in memory, so the raw pointers given out stay valid.
    world.locationTable[name + " Race Place"] = std::move(location);
  }

  PatchingNames savedPatching;
  FreshSession session;
};

TEST_F(WorldTweaks, TheStartTakesTheIslandAndHandsTheShipToTheSeaStage) {
  EXPECT_EQ(set_new_game_starting_location(0, 44), TweakError::NONE);
  EXPECT_EQ(edits(kMainModulePath), 1u);
  EXPECT_EQ(change_ship_starting_island(44), TweakError::NONE);
  Entry& room = session.entry(getRoomDzrPath("Qse", 44));
  Entry& stage = session.entry(getStageDzsPath("Qse"));
  // The room has the edit, while the stage is opened without one and is registered through its
  // root as waiting for the room. That leaves the stage open to an edit that the room's action
  // hands over when it runs.
  EXPECT_EQ(room.actions.size(), 1u);
  EXPECT_TRUE(stage.actions.empty());
  ASSERT_EQ(room.dependents.size(), 1u);
  EXPECT_EQ(room.dependents[0], stage.getRoot());
}

TEST_F(WorldTweaks, TheRequiredBossMaskTakesEachRequiredDungeonsStageId) {
  World world;
  dungeon(world, "Dun One", true, 3, "");
  dungeon(world, "Dun Two", false, 5, "");
  // Stage id 3 sets bit 3, which is 0x0008. The unrequired dungeon with id 5 would have added
  // 0x0020.
  EXPECT_EQ(requiredBossMask(world), 0x0008);
  dungeon(world, "Dun Five", true, 35, "");  // 35 mod 32
  dungeon(world, "Dun Six", true, 20, "");   // above 15: dropped
  EXPECT_EQ(requiredBossMask(world), 0x0008);
  // 15 is the highest id that fits the 16-bit mask; it adds 0x8000 to the 0x0008 already there.
  dungeon(world, "Dun Tower", true, 15, "");
  EXPECT_EQ(requiredBossMask(world), 0x8008);

  EXPECT_EQ(update_required_bosses(world), TweakError::NONE);
  // The final dungeon's first room takes one edit, and so does the message file of each language.
  EXPECT_EQ(edits(getRoomDzrPath("Qfinal", 0)), 1u);
  for (const std::string& language : tweakLanguages())
    EXPECT_EQ(edits("content/Common/Pack/permanent_2d_Us" + language +
                    ".pack@SARC@message_msbt.szs@YAZ0@SARC@message.msbt@MSBT"),
              1u);
}

TEST_F(WorldTweaks, TwoRequiredDungeonsFromOneIslandGiveItTwice) {
  World world;
  // Island numbers are one more than the index into the name list, so index 43 gives 44 and index
  // 6 gives 7.
  const std::string island(Vocabulary::islandNames()[43]);
  const std::string other(Vocabulary::islandNames()[6]);
  dungeon(world, "Dun One", true, 1, island);
  dungeon(world, "Dun Two", true, 2, other);
  dungeon(world, "Dun Five", true, 3, island);
  dungeon(world, "Dun Six", false, 4, other);
  // The numbers come out in ascending order with the repeat kept, since two dungeons on one island
  // must both be counted. The unrequired Dun Six doesn't add a second 7.
  EXPECT_EQ(requiredDungeonIslands(world), (std::vector<uint8_t>{7, 44, 44}));
  EXPECT_EQ(show_dungeon_markers_on_chart(world), TweakError::NONE);
  for (const std::string& language : tweakLanguages())
    EXPECT_EQ(edits("content/Common/Pack/permanent_2d_Us" + language +
                    ".pack@SARC@Map_00.szs@YAZ0@SARC@blyt/Map_00.bflyt@BFLYT"),
              1u);
}

TEST_F(WorldTweaks, BarrenTriggersOnlyInRaceModeAndOnlyForUnrequiredDungeons) {
  World world;
  for (const char* name : {"Dun One", "Dun Two", "Dun Tower", "Dun Hold", "Dun Five", "Dun Six"})
    dungeon(world, name, false, 0, "");
  world.getSettings().progression_dungeons = ProgressionDungeons::Standard;
  EXPECT_EQ(add_barren_dungeon_hint_triggers(world), TweakError::NONE);
  // Checked before any call to edits, so zero means that the tweak itself opened no file.
  EXPECT_EQ(topLevelFiles(), 0u);

  world.getSettings().progression_dungeons = ProgressionDungeons::RaceMode;
  EXPECT_EQ(add_barren_dungeon_hint_triggers(world), TweakError::NONE);
  // The rows name a dungeon by its place, which dungeonStage turns into a stage name, so the loop
  // looks in the same rooms as the tweak.
  size_t total = 0;
  for (const BarrenTriggerRoom& row : barrenTriggerRooms())
    total += edits(getRoomDzrPath(inventedNames().dungeonStage(row.dungeon), row.room));
  EXPECT_EQ(total, 14u);
  EXPECT_EQ(edits(getRoomDzrPath("Qsixth", 15)), 1u);

  // A second FreshSession starts the queue over, so the rooms opened above no longer count.
  FreshSession again;
  for (auto& [name, d] : world.dungeons) d.isRequiredDungeon = true;
  EXPECT_EQ(add_barren_dungeon_hint_triggers(world), TweakError::NONE);
  EXPECT_EQ(topLevelFiles(), 0u);
}

TEST_F(WorldTweaks, CrossDungeonWarpsQueueSpawnsPotsAndOneParticleCopy) {
  EXPECT_EQ(add_cross_dungeon_warps(), TweakError::NONE);
  // Spawns go either to the stage file or to the room file of a warp, so the two are counted
  // apart. The table has two groups of three warps: six spawns, split into two and four, and six
  // pots that go to the rooms.
  size_t spawnsOnStages = 0, roomEdits = 0;
  for (const auto& group : crossDungeonWarpTable())
    for (const CrossDungeonWarp& warp : group) {
      spawnsOnStages += edits(getStageDzsPath(warp.stageName));
      roomEdits += edits(getRoomDzrPath(warp.stageName, warp.room));
    }
  EXPECT_EQ(spawnsOnStages, 2u);         // warps 2.2 and 2.3
  EXPECT_EQ(roomEdits, 4u + 6u);         // four spawns and six pots
  EXPECT_EQ(edits(getStageDzsPath("Qw22a")), 1u);
  EXPECT_EQ(edits(getStageDzsPath("Qwarp11")), 0u);  // opened all the same
  const std::string particles = "content/Common/Particle/Particle.szs@YAZ0@SARC@Particle.bfres@BFRES@";
  Entry& source = session.entry(particles + "Pscene035.jpc@JPC");
  EXPECT_EQ(source.actions.size(), 1u);
  // One action on the source serves both receivers. They are registered as dependents so that they
  // wait until that action has handed them their particles.
  ASSERT_EQ(source.dependents.size(), 2u);
  // The receivers' embedded files, not their parsed entries.
  EXPECT_EQ(source.dependents[0], session.entry(particles + "Pscene050.jpc@JPC").parent.lock());
  EXPECT_EQ(source.dependents[1], session.entry(particles + "Pscene043.jpc@JPC").parent.lock());

  // The pots' parameter low bytes: group code and position.
  RandomizerGameData data = randomizerGameData();
  const RandomizerGameData saved = data;
  // The pot edit builds the actor's name from this stem, so it needs a value here; the saved data
  // goes back at the end of the test.
  data.stageEditNames.warpPotStem = "Qwarpp";
  setRandomizerGameData(data);
  // Runs the real pot edit on a file with one blank actor and reads byte 11 of the record it adds,
  // the last of the four parameter bytes.
  const auto lowByte = [](const std::array<CrossDungeonWarp, 3>& group, uint32_t position) {
    FileTypes::DZXFile dzx;
    std::stringstream in(fixtures::dzx({{"ACTR", {std::string("Qp\0\0\0\0\0\0", 8) + std::string(24, '\0')}}}));
    EXPECT_EQ(dzx.load(in), DZXError::NONE);
    EXPECT_TRUE(edit_test::isMade(warpPotEdit(group, position)(nullptr, &dzx)));
    return static_cast<uint8_t>(dzx.entitiesByType("ACTR").back()->data[11]);
  };
  const auto table = crossDungeonWarpTable();
  // 0x52 is group value 5 with position 0 + 2, and 0x24 is group value 2 with position 2 + 2.
  EXPECT_EQ(lowByte(table[1], 0), 0x52);
  EXPECT_EQ(lowByte(table[0], 2), 0x24);
  setRandomizerGameData(saved);
}

TEST_F(WorldTweaks, RestoresAskForRoomThenStageAndStopAtTheFirstRefusal) {
  std::vector<std::string> asked;
  // Zero means no refusal: the path is recorded before the comparison, so the size is at least 1
  // by then.
  size_t refuseAt = 0;
  const auto restore = [&](const std::filesystem::path& path) {
    asked.push_back(path.string());
    return asked.size() != refuseAt;
  };
  EXPECT_EQ(restoreCrossDungeonWarps(restore), TweakError::NONE);
  // Six warps with two files each make twelve requests, the room before the stage within each
  // warp.
  ASSERT_EQ(asked.size(), 12u);
  EXPECT_EQ(asked[0], getRoomFilePath("Qwarp11", 2).string());
  EXPECT_EQ(asked[1], getStageFilePath("Qwarp11").string());
  EXPECT_EQ(asked[11], getStageFilePath("Qw23").string());

  // The list must be emptied because the callback refuses by its length. The third request is then
  // the second warp's room, after the room and stage of the first.
  asked.clear();
  refuseAt = 3;  // warp 1.2's room archive
  EXPECT_EQ(restoreCrossDungeonWarps(restore), TweakError::FILE_OPEN_FAILED);
  EXPECT_EQ(asked.size(), 3u);
  // The line ends in its own line break.
  const auto lines = logic_test::loggedLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Failed to restore " + getRoomFilePath("Qwp12a", 1).string());
  EXPECT_EQ(lines.back(), "");
}

TEST_F(WorldTweaks, ShortcutWarpsFollowThePondPassagesReplacement) {
  World world;
  Area& from = area(world, "Behind The Statues");
  Area& to = area(world, "First Hall");
  Area& elsewhere = area(world, "Elsewhere");
  from.exits.emplace_back(&from, &to, &world);
  // This exit leads to the same area as the passage but starts elsewhere. A lookup by destination
  // alone could pick it, so both ends of the passage have to match.
  elsewhere.exits.emplace_back(&elsewhere, &to, &world);
  Entrance& passage = from.exits.back();
  passage.setSpawnStageName("Qfirst");
  passage.setSpawnRoomNum(0);
  passage.setSpawnId(1);
  Entrance& other = elsewhere.exits.back();
  other.setSpawnStageName("Qlongstagename");
  other.setSpawnRoomNum(3);
  other.setSpawnId(9);

  world.getSettings().randomize_misc_entrances = true;
  EXPECT_EQ(add_shortcut_warps_into_dungeons(world), TweakError::NONE);
  // With these entrances randomized the warp point in sea room 41 is the whole result, and no
  // dungeon shortcut or particle copy is queued.
  EXPECT_EQ(topLevelFiles(), 1u);
  EXPECT_EQ(edits(getRoomDzrPath("Qse", 41)), 1u);

  ASSERT_TRUE(pondPassageDestination(world));
  EXPECT_EQ(pondPassageDestination(world)->stageName, "Qfirst");  // not shuffled: its own
  // Once the passage is replaced, stage, room and spawn id must all come from the replacing
  // entrance, here Qlongstagename, 3 and 9 in place of Qfirst, 0 and 1.
  passage.setReplacedEntrance(&other);
  const auto shown = pondPassageDestination(world);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->stageName, "Qlongstagename");
  EXPECT_EQ(shown->room, 3);
  EXPECT_EQ(shown->spawnId, 9);

  FreshSession again;
  // With the option off, sea room 13, the pond's room and the copy from particle scene 022 to 023
  // join the warp point.
  world.getSettings().randomize_misc_entrances = false;
  EXPECT_EQ(add_shortcut_warps_into_dungeons(world), TweakError::NONE);
  EXPECT_EQ(edits(getRoomDzrPath("Qse", 41)), 1u);
  EXPECT_EQ(edits(getRoomDzrPath("Qse", 13)), 1u);
  EXPECT_EQ(edits(getRoomDzrPath("Qpond", 0)), 1u);
  const std::string particles = "content/Common/Particle/Particle.szs@YAZ0@SARC@Particle.bfres@BFRES@";
  Entry& source = session.entry(particles + "Pscene022.jpc@JPC");
  EXPECT_EQ(source.actions.size(), 1u);
  ASSERT_EQ(source.dependents.size(), 1u);
  EXPECT_EQ(source.dependents[0], session.entry(particles + "Pscene023.jpc@JPC").parent.lock());

  // A logic without the passage fails naming the world file; only the warp point is queued.
  FreshSession third;
  World bare;
  bare.worldFile = "logic/w.yaml";
  // The first recorded cause is read below, so errors left from earlier calls have to go first.
  ErrorLog::getInstance().clearLastErrors();
  EXPECT_FALSE(pondPassageDestination(bare));
  EXPECT_EQ(ErrorLog::getInstance().firstCause(),
            "The logic file \"logic/w.yaml\" has no passage from \"" + worldTweakNames().pondPassageFrom + "\" to \"" +
                worldTweakNames().pondPassageTo + "\", which the dungeon shortcut warps and the volcano pond's rock need");
  EXPECT_EQ(add_shortcut_warps_into_dungeons(bare), TweakError::MISSING_ENTITY);
  // The warp point is queued before the passage is looked up, so one file is open even though the
  // call failed.
  EXPECT_EQ(topLevelFiles(), 1u);
}

TEST_F(WorldTweaks, FixedStageTweaksOpenTheirRoomsInOrder) {
  // The tweaks below share one session, so the counts add up from call to call and depend on this
  // order.
  EXPECT_EQ(remove_minor_pan_cs(), TweakError::NONE);
  EXPECT_EQ(edits(getRoomDzrPath("Qse", 41)), 3u);
  EXPECT_EQ(edits(getStageDzsPath("Qsecond")), 1u);
  EXPECT_EQ(edits(getRoomDzrPath("Qfirst", 2)), 1u);
  EXPECT_EQ(edits(getRoomDzrPath("Qtower", 18)), 1u);
  EXPECT_EQ(edits(getRoomDzrPath("Qfifth", 3)), 1u);

  EXPECT_EQ(update_entrance_events(), TweakError::NONE);
  Entry& room = session.entry(getRoomDzrPath("Qse", 41));
  // Three edits from the first tweak and one from this one. The event list is registered as
  // dependent on the room, so it stays open for what the room's edit adds to it.
  EXPECT_EQ(room.actions.size(), 4u);
  ASSERT_EQ(room.dependents.size(), 1u);
  EXPECT_EQ(room.dependents[0], session.entry(getEventListPath("Qse")).getRoot());

  EXPECT_EQ(prevent_reverse_door_softlocks(), TweakError::NONE);
  for (const auto& [stage, n] : std::vector<std::pair<std::string, uint8_t>>{
           {"Qfirst", 13}, {"Qfirst", 14}, {"Qfifth", 10}, {"Qfifth", 14}, {"Qfifth", 15}, {"Qsixth", 8}})
    EXPECT_EQ(edits(getRoomDzrPath(stage, n)), 1u) << stage << n;

  EXPECT_EQ(add_more_magic_jars(), TweakError::NONE);
  // The second edit in this room: the first came from remove_minor_pan_cs.
  EXPECT_EQ(edits(getRoomDzrPath("Qfirst", 2)), 2u);
  EXPECT_EQ(edits(getRoomDzrPath("Qfirst", 10)), 1u);
  EXPECT_EQ(edits(getRoomDzrPath("Qse", 13)), 1u);
  EXPECT_EQ(edits(getRoomDzrPath("Qtower", 14)), 1u);

  EXPECT_EQ(fix_second_quest_locations(), TweakError::NONE);
  EXPECT_EQ(edits(getRoomDzrPath("Qse", 44)), 1u);
  EXPECT_EQ(edits("content/Common/Misc/Misc.szs@YAZ0@SARC@Misc.bfres@BFRES@cmapdat.bin@CHARTS"), 1u);
  EXPECT_EQ(shorten_auction_intro_event(), TweakError::NONE);
  EXPECT_EQ(edits(getEventListPath("Qaucti")), 1u);
  EXPECT_EQ(add_boss_door_return_spawns(), TweakError::NONE);
  // The warp stages take return spawns too, in a room for some and in the stage file for Qw23.
  EXPECT_EQ(edits(getRoomDzrPath("Qwarp11", 10)), 1u);
  EXPECT_EQ(edits(getRoomDzrPath("Qw13a", 18)), 1u);
  EXPECT_EQ(edits(getRoomDzrPath("Qse", 1)), 1u);
  EXPECT_EQ(edits(getStageDzsPath("Qw23")), 1u);
}

TEST_F(WorldTweaks, ThePassRestoresTheWarpStagesUnlessItAddsTheWarps) {
  World world;
  Area& spawn = area(world, std::string(Vocabulary::playerSpawnArea));
  Area& island = area(world, std::string(Vocabulary::islandNames()[43]));
  // The spawn area's exit tells the pass where the game starts. Index 43 is island 44, which is
  // why the ship's edit is looked for in sea room 44.
  spawn.exits.emplace_back(&spawn, &island, &world);
  // The pond's passage, which the shortcut warps into the dungeons need.
  Area& pond = area(world, worldTweakNames().pondPassageFrom);
  Area& hall = area(world, worldTweakNames().pondPassageTo);
  pond.exits.emplace_back(&pond, &hall, &world);
  const std::string particles = "content/Common/Particle/Particle.szs@YAZ0@SARC@Particle.bfres@BFRES@";

  world.getSettings().add_shortcut_warps_between_dungeons = false;
  EXPECT_EQ(apply_world_tweaks(world), TweakError::NONE);
  // A restored file is entered under the root by its plain path, so finding the last warp stage's
  // room there shows that the restores ran to the end.
  EXPECT_EQ(globalSession().root->children.count(getRoomFilePath("Qw23", 3).string()), 1u);
  EXPECT_EQ(edits(getRoomDzrPath("Qse", 44)), 3u);  // the ship, the obstacles, the second quest
  EXPECT_TRUE(session.entry(particles + "Pscene035.jpc@JPC").actions.empty());

  // A session that refuses restores ends the pass with the call text.
  globalSession().initialized = false;
  EXPECT_EQ(apply_world_tweaks(world), TweakError::FILE_OPEN_FAILED);
  EXPECT_EQ(logic_test::lastLogLine(), "Encountered error in tweak restore_cross_dungeon_warps()");
  world.getSettings().add_shortcut_warps_between_dungeons = true;
  // The same refusing session now passes, because a pass that adds the warps asks for no restore.
  // One action on the source scene shows that the two earlier passes had queued none.
  EXPECT_EQ(apply_world_tweaks(world), TweakError::NONE);
  EXPECT_EQ(session.entry(particles + "Pscene035.jpc@JPC").actions.size(), 1u);
  // The flag is set again before the fixture's session is destroyed.
  globalSession().initialized = true;
}

// Sea room 41 takes edits from three tweaks of the pass; they run in the pass's order: the
// shortcut's warp point, the three camera-scene rows, then the exit copy for the fall event.
TEST_F(WorldTweaks, SeaRoom41TakesItsEditsInThePassOrder) {
  RandomizerGameData data = randomizerGameData();
  const RandomizerGameData saved = data;
  // The edits find and write actors by these names, so they must be set before the pass and stay
  // set until the queued edits have run.
  data.stageEditNames.eventTriggerActor = "Qevtrig";
  data.stageEditNames.triggerAreaSwitchActor = "Qswtch";
  data.stageEditNames.warpPointActor = "Qwarppt";
  setRandomizerGameData(data);
  World world;
  Area& spawn = area(world, std::string(Vocabulary::playerSpawnArea));
  Area& island = area(world, std::string(Vocabulary::islandNames()[43]));
  spawn.exits.emplace_back(&spawn, &island, &world);
  // Randomized entrances keep the shortcut tweak down to its warp point, so it adds one edit to
  // this room.
  world.getSettings().randomize_misc_entrances = true;
  ASSERT_EQ(apply_world_tweaks(world), TweakError::NONE);
  Entry& room = session.entry(getRoomDzrPath("Qse", 41));
  Entry& events = session.entry(getEventListPath("Qse"));
  // One edit for the warp point, three for the camera scenes and one for the exit copy.
  ASSERT_EQ(room.actions.size(), 5u);

  // A trigger is 36 bytes with its event index at byte 8. The loop below makes one for each of the
  // three camera rows, which look for indices 19, 22 and 23.
  std::string trigger = std::string("Qevtrig\0", 8) + std::string(28, '\0');
  std::vector<std::string> objects;
  for (uint8_t index : {19, 22, 23}) {
    trigger[8] = static_cast<char>(index);
    objects.push_back(trigger);
  }
  FileTypes::DZXFile dzx;
  // The eight exits give the last edit an exit list to copy from.
  std::stringstream in(fixtures::dzx({{"SCOB", objects}, {"SCLS", std::vector<std::string>(8, std::string(12, 'e'))}}));
  ASSERT_EQ(dzx.load(in), DZXError::NONE);
  // The pass has already queued edits on the event list, so the test compares with this count
  // instead of with zero.
  const size_t eventEdits = events.actions.size();
  // Counts the objects whose data begins with the given name; the comparison yields 0 or 1 and is
  // added up.
  const auto named = [&](const char* name) {
    size_t n = 0;
    for (const DZXEntity* e : dzx.entitiesByType("SCOB")) n += e->data.compare(0, std::strlen(name), name) == 0;
    return n;
  };
  EXPECT_TRUE(edit_test::isMade(room.actions[0](nullptr, &dzx)));
  EXPECT_EQ(named("Qwarppt"), 1u);
  // Each camera row removes one trigger, so 2, 1 and 0 are left after the three rounds.
  for (size_t i = 1; i <= 3; ++i) {
    EXPECT_TRUE(edit_test::isMade(room.actions[i](nullptr, &dzx)));
    EXPECT_EQ(named("Qevtrig"), 3u - i) << i;
  }
  EXPECT_EQ(events.actions.size(), eventEdits);
  EXPECT_TRUE(edit_test::isMade(room.actions[4](nullptr, &dzx)));
  // The room's edit queues the event edit when it runs, not when the tweak is called. The event
  // list must therefore be handled after the room.
  EXPECT_EQ(events.actions.size(), eventEdits + 1);
  setRandomizerGameData(saved);
}

TEST_F(WorldTweaks, WithoutTheirStageNamesTheStageTweaksOpenNothingAndSaySo) {
  setWorldTweakNames({});
  World world;
  // In race mode the barren trigger tweak has rooms to open, so the missing names really stand in
  // its way.
  world.getSettings().progression_dungeons = ProgressionDungeons::RaceMode;
  const struct {
    std::function<TweakError()> call;
    TweakError result;
    const char* name;
  } cases[] = {
      {add_more_magic_jars, TweakError::DATA_FILE_MISSING, "add_more_magic_jars"},
      {[&] { return update_required_bosses(world); }, TweakError::DATA_FILE_MISSING, "update_required_bosses"},
      {[&] { return add_barren_dungeon_hint_triggers(world); }, TweakError::DATA_FILE_MISSING,
       "add_barren_dungeon_hint_triggers"},
      {add_boss_door_return_spawns, TweakError::DATA_FILE_MISSING, "add_boss_door_return_spawns"},
      {add_cross_dungeon_warps, TweakError::DATA_FILE_MISSING, "add_cross_dungeon_warps"},
      // The pass checks this one, and there is nothing to restore.
      {restore_cross_dungeon_warps, TweakError::NONE, "restore_cross_dungeon_warps"},
  };
  // The log isn't cleared between rounds. That is harmless because the expected line contains the
  // tweak's own name, which a line from the round before would not match.
  for (const auto& c : cases) {
    EXPECT_EQ(c.call(), c.result) << c.name;
    EXPECT_EQ(logic_test::lastLogLine(), std::string("The game-data file names no world_tweaks (needed by ") + c.name + ")");
  }
  EXPECT_EQ(topLevelFiles(), 0u);
}

TEST_F(WorldTweaks, WithoutTheSeaStageTheSeaTweaksOpenNothingAndSaySo) {
  PatchingNames p = patchingNames();
  // Just the sea stage is emptied, and the invented world names stay set, so the refusal can't
  // come from those. TearDown puts the saved names back.
  p.seaStage.clear();
  setPatchingNames(p);
  World world;
  const struct {
    std::function<TweakError()> call;
    const char* name;
  } cases[] = {
      {[] { return change_ship_starting_island(44); }, "change_ship_starting_island()"},
      {add_final_dungeon_warp_to_stronghold, "add_final_dungeon_warp_to_stronghold()"},
      {add_more_magic_jars, "add_more_magic_jars()"},
      {shorten_spirit_event, "shorten_spirit_event()"},
      {add_sea_spirit_obstacles_to_default_layer, "add_sea_spirit_obstacles_to_default_layer()"},
      {remove_sea_spirit_stone_door_event, "remove_sea_spirit_stone_door_event()"},
      {remove_minor_pan_cs, "remove_minor_pan_cs()"},
      {[&] { return add_shortcut_warps_into_dungeons(world); }, "add_shortcut_warps_into_dungeons()"},
      {update_entrance_events, "update_entrance_events()"},
      {fix_island_salvage_flags, "fix_island_salvage_flags()"},
      {fix_second_quest_locations, "fix_second_quest_locations()"},
      {add_boss_door_return_spawns, "add_boss_door_return_spawns()"},
  };
  // Several of these tweaks also edit stages other than the sea. They still must refuse before
  // opening the first file, so that no half of a tweak is left in the queue.
  for (const auto& c : cases) {
    EXPECT_EQ(c.call(), TweakError::DATA_FILE_MISSING) << c.name;
    EXPECT_EQ(logic_test::lastLogLine(), std::string("Not applying ") + c.name + ": the game-data file gives no sea_stage");
  }
  EXPECT_EQ(topLevelFiles(), 0u);
}

TEST(WorldTweakNamesTest, EveryKeyWithItsCountAndLength) {
  const std::string good =
      "dungeon_stages_in_place_order: [Qa, Qb, Qc, Qd, Qe, Qf, Qfinal]\n"
      "cross_dungeon_warp_stages: [Qwarp11, Qwp12a, Qw13a, Qwarp21, Qw22a, Qw23]\n"
      "auction_stage: Qaucti\npond_stage: Qpond\npond_passage_from_area: A\npond_passage_to_area: B\n";
  WorldTweakNames names;
  // The reader returns the offending key, or an empty string when everything was accepted.
  EXPECT_EQ(readWorldTweakNames(YAML::Load(good), names), "");
  EXPECT_EQ(names.finalDungeonStage(), "Qfinal");
  EXPECT_EQ(names.warpStages[5], "Qw23");
  // Each row makes one replacement in the good text. The first two make a name one character too
  // long, the third makes one too short, the fourth makes one far too long, and the last removes a
  // key.
  const struct {
    std::string from, to, key;
  } bad[] = {
      {"Qfinal]", "Qfinal7]", "dungeon_stages_in_place_order"},
      {"Qw23]", "Qw234]", "cross_dungeon_warp_stages"},
      {"auction_stage: Qaucti", "auction_stage: Qauc", "auction_stage"},
      {"pond_stage: Qpond", "pond_stage: Qpondtoolong", "pond_stage"},
      {"pond_passage_to_area: B\n", "", "pond_passage_to_area"},
  };
  for (const auto& c : bad) {
    std::string text = good;
    text.replace(text.find(c.from), c.from.size(), c.to);
    // The target starts as a copy of valid names, so the check below also shows that the short
    // auction name was not stored when it was refused.
    WorldTweakNames kept = names;
    EXPECT_EQ(readWorldTweakNames(YAML::Load(text), kept), c.key) << text;
    EXPECT_EQ(kept.auctionStage, "Qaucti");
  }
}
}  // namespace

namespace {
// The warps through a real repack: the receiving scenes are siblings of the source in one
// archive, and the edits the source queues on them while it is repacked must reach them.
TEST(WorldTweaksRepack, TheWarpParticlesReachBothReceivingScenes) {
  // One folder holds the game files to read and the other receives the repacked ones.
  ks::test::TempDir in, out;
  const PatchingNames saved = patchingNames();
  setWorldTweakNames(inventedWorldTweakNames());
  const std::string prefix = "content/Common/Particle/Particle.szs@YAZ0@SARC@Particle.bfres@BFRES@";
  std::vector<fixtures::jpc::Particle> particles;
  // The warp particles all use texture 0, so the one name is queued again for each particle and
  // must still be stored once.
  for (uint16_t id : kWarpParticles) {
    fixtures::jpc::Particle p;
    p.id = id;
    p.textures = {0};
    particles.push_back(p);
  }
  tweaks_test::DumpTree dump;
  // The source scene has the particles and the two receivers start empty, so whatever they hold at
  // the end came through the repack.
  dump.add(prefix + "Pscene035.jpc@JPC", fixtures::jpc::container(particles, {"Qtex_a"}));
  dump.add(prefix + "Pscene043.jpc@JPC", fixtures::jpc::container({}, {}));
  dump.add(prefix + "Pscene050.jpc@JPC", fixtures::jpc::container({}, {}));
  const std::string dzx = fixtures::dzx({{"ACTR", {std::string("Qnone\0\0\0", 8) + std::string(24, '\0')}}});
  // The tweak opens the stage and room files of every warp, and repacking reads them, so each must
  // exist in the dump with content that parses.
  for (const auto& group : crossDungeonWarpTable())
    for (const CrossDungeonWarp& warp : group) {
      dump.add(getStageDzsPath(warp.stageName).string(), dzx);
      dump.add(getRoomDzrPath(warp.stageName, warp.room).string(), dzx);
    }
  dump.write(in.path());
  // The output folders are made before the session starts, ready for the repacked archives.
  for (const char* folder : {"content/Common/Particle", "content/Common/Stage"})
    std::filesystem::create_directories(out.path() / folder);
  ASSERT_TRUE(globalSession().init(in.path(), out.path()));
  EXPECT_EQ(add_cross_dungeon_warps(), TweakError::NONE);
  // Cleared so that the text shown on a failed repack holds just the lines of the repack itself.
  logic_test::clearLog();
  const bool repacked = globalSession().repackAll();
  std::string lines;
  for (const std::string& line : logic_test::loggedLines()) lines += line + "\n";
  ASSERT_TRUE(repacked) << lines;

  // The result is unwrapped layer by layer, compressed file, archive, resource file and embedded
  // scene, so the check reads the bytes on disk and not the session's memory.
  std::stringstream archive(ks::test::read_text(out.path() / "content/Common/Particle/Particle.szs")), plain;
  ASSERT_EQ(yaz0Decode(archive, plain), YAZ0Error::NONE);
  FileTypes::resFile res;
  std::stringstream resBytes(fixtures::members(plain.str()).at("Particle.bfres"));
  ASSERT_EQ(res.load(resBytes), FRESError::NONE);
  for (const char* scene : {"Pscene050.jpc", "Pscene043.jpc"}) {
    std::string bytes;
    ASSERT_TRUE(res.embeddedFileData(scene, bytes));
    FileTypes::JPC jpc;
    std::stringstream jpcBytes(bytes);
    ASSERT_EQ(jpc.load(jpcBytes), JPCError::NONE);
    EXPECT_EQ(jpc.particles.size(), kWarpParticles.size()) << scene;
    EXPECT_EQ(jpc.textures.size(), 1u) << scene;
  }
  // The names are global and this test has no fixture, so it empties them itself.
  setWorldTweakNames({});
  setPatchingNames(saved);
}
}  // namespace
