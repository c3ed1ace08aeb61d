// A miniature dump with stage and room archives (through "@BFRES@"), an event list, particle
// scenes, the chart layout and a message file, repacked with the stage, room, event, layout
// and particle edits queued, the follow-on edits waiting as the tweaks make them wait.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "filetypes/bfres.h"
#include "filetypes/bflyt.h"
#include "filetypes/dzx.h"
#include "filetypes/events.h"
#include "filetypes/jpc.h"
#include "filetypes/msbt.h"
#include "filetypes/sarc.h"
#include "logic/log_capture.hpp"
#include "seedgen/game_data.h"
#include "support/builders.h"
#include "support/file_bytes.h"
#include "support/format_builders.h"
#include "support/temp_dir.h"
#include "tweaks/entrance_edits.h"
#include "tweaks/event_edits.h"
#include "tweaks/layout_edits.h"
#include "tweaks/stage_edits.h"
#include "tweaks/warp_edits.h"
#include "support/edit_result.h"

namespace {
namespace fs = std::filesystem;
namespace fl = fixtures::flyt;
using fixtures::readAll;
using fixtures::unyaz0;
using fixtures::writeAll;
using fixtures::yaz0;

using fixtures::member;
using fixtures::sarcOf;
// Pulls one file's bytes out of a resource file. A failure is recorded, but the test goes on with
// whatever was read, because gtest's ASSERT macros can't be used in a function that returns a
// value.
std::string embedded(const std::string& bfresBytes, const std::string& name) {
  FileTypes::resFile res;
  std::stringstream in(bfresBytes);
  EXPECT_EQ(res.load(in), FRESError::NONE);
  std::string out;
  EXPECT_TRUE(res.embeddedFileData(name, out)) << name;
  return out;
}
// The name takes the first 8 bytes, padded with zeros, and the fill the rest. A name over 8
// characters would make the padding length wrap around, and a value for byte 29 needs a record
// longer than 29 bytes.
std::string rec(const std::string& name, char fill, size_t size, int byte29 = -1) {
  std::string r = name + std::string(8 - name.size(), '\0') + std::string(size - 8, fill);
  if (byte29 >= 0) r[29] = static_cast<char>(byte29);
  return r;
}
// The success value is passed in because each format has an error enum of its own, such as
// DZXError::NONE for a room and JPCError::NONE for particles.
template <class T, class E>
T parsed(const std::string& bytes, E ok) {
  T file;
  std::stringstream in(bytes);
  EXPECT_EQ(file.load(in), ok);
  return file;
}

// A room that holds every record the room edits look for.
std::string room() {
  // The tests below address these records by index, so their order and number matter. Put new
  // records at the end of a list, or the expected indices shift.
  std::vector<std::string> actors, layer5, objects, spawns, exits;
  // Positions used later: 1 is the second plant, which becomes a sign; 2 and 3 are changed by the
  // kidnapping edit; 8 is the leaf, which becomes "Qitemx".
  for (const char* n : {"Qplantx", "Qplantx", "Qtrigsw", "Qkidn", "Qallde", "Qmonu", "Qtwarp", "Qenv", "Qleaf", "Qrockp"})
    actors.push_back(rec(n, 'a', 32));
  // With their switches: the attention tag of switch 0x28, the reef's cannon waiting for the boss.
  std::string attention = rec("Qatt", 'a', 32), cannon = rec("Qcan", 'a', 32);
  attention[10] = '\x01';
  attention[11] = '\x28';
  cannon[10] = '\x2A';
  actors.push_back(attention);
  actors.push_back(cannon);
  for (int i = 0; i < 5; ++i) layer5.push_back(rec("Qlay", char('0' + i), 32));
  for (int i = 0; i < 4; ++i) objects.push_back(rec("Qobj", char('0' + i), 36));
  // The invisible wall and the gate's trigger of switch 0x19.
  std::string trigger = rec("Qtrigs", 'a', 36);
  // Set apart from the 'a' fill so that the gate edit can tell this trigger by its switch.
  trigger[10] = '\x19';
  objects.push_back(rec("Qwall", 'a', 36));
  objects.push_back(trigger);
  // Twenty-four spawns, since the entrance tweak's check reads number 23. Byte 29 is the index
  // except at 3 and 4, which hold 0x0A and 0x10.
  for (int i = 0; i < 24; ++i) spawns.push_back(rec("Pell", char(i), 32, i == 3 ? 0x0A : (i == 4 ? 0x10 : i)));
  // The index in the name shows which exit was copied: the "fall" event ends up with "Qexit7".
  // Exit 2 bears the name that the revisit edit replaces.
  for (int i = 0; i < 8; ++i) exits.push_back(rec(i == 2 ? "Qantag" : "Qexit" + std::to_string(i), char(i), 12));
  std::string ship(16, '\x01');
  ship[14] = 0;
  return fixtures::dzx({{"ACTR", actors}, {"ACT5", layer5}, {"SCOB", objects}, {"PLYR", spawns}, {"SCLS", exits},
                        {"SHIP", {ship}}, {"TGDR", std::vector<std::string>(9, rec("Qd", 'd', 36))}});
}
// Wraps the room as the paths unwrap it: a resource file inside a SARC, compressed with Yaz0. The
// collision file is added when bytes are given for it, so other rooms have no "room.dzb".
std::string roomArchive(int n, const std::string& dzr, const std::string& collision = "") {
  const std::string r = "Room" + std::to_string(n);
  std::vector<std::pair<std::string, std::string>> files{{"room.dzr", dzr}};
  if (!collision.empty()) files.emplace_back("room.dzb", collision);
  return yaz0(sarcOf({{r + ".bfres", fixtures::bfres(files, {})}}));
}
// Just long enough for the door edit, whose two bytes at 0x10 + 0xCDC4 are the last in the file.
// The big-endian word at byte 12 holds the same 0x10. The 0x55 filler makes a write in the wrong
// place visible.
std::string collision() {
  std::string c(0xCDC4 + 0x10 + 2, '\x55');
  c.replace(12, 4, std::string("\0\0\0\x10", 4));
  return c;
}
// Stops at the file, so a caller adds "@DZX" for the parsed view or queues raw edits on the path
// as it is. The archive may itself be a path through a pack.
std::string roomPath(const std::string& archive, int n) {
  return archive + "@YAZ0@SARC@Room" + std::to_string(n) + ".bfres@BFRES@room.dzr";
}
// The action counts are what the checks start from: the stone door's DIRECTOR goes from 2 to 1,
// the spirit's CAMERA from 6 to 5 and the auction's CAMERA from 6 to 4. The second action of
// "fall" holds the destination that the exit copy overwrites.
std::string events() {
  fixtures::EventActor director{"DIRECTOR", 1, {{"WAIT", 2, {}}, {"NEXT", 3, {{"Stage", 4, {}, {}, "Qold"},
                                                                       {"StartCode", 3, {}, {0}, {}},
                                                                       {"RoomNo", 3, {}, {0}, {}}}}}};
  auto actor = [](const std::string& name, int count) {
    fixtures::EventActor a{name, 0, {}};
    for (int i = 0; i < count; ++i) a.actions.push_back({"A" + std::to_string(i), 0, {}});
    return a;
  };
  return fixtures::eventList({{"fall", {director}},
                              {"Qstonedr", {actor("DIRECTOR", 2), actor("CAMERA", 3), actor("Ship", 3)}},
                              {"Qspirit", {actor("Qs", 8), actor("Pell", 8), actor("CAMERA", 6)}},
                              {"AUCTION_START", {actor("CAMERA", 6)}}});
}
// Has 153 child panes, of which number 1 is the text pane and the rest are plain, and a single
// material. The marker edit adds one of each, hence 154 and 2 in the checks.
std::string chart() {
  std::vector<std::string> panes;
  for (int i = 0; i < 153; ++i) panes.push_back(i == 1 ? fl::txt1("T_count", u"9", "T_id", false) : fl::pan1("P"));
  return fl::layout(fl::lyt1("chart") + fl::mat1({fl::material("M_a", 0, "")}) + fl::pan1("RootPane") +
                        fl::children(panes) + fl::grp1("G", {}),
                    0);
}
// Each container names the same one texture. Copying particles between two of them should
// therefore leave the texture count at 1.
std::string particles(const std::vector<uint16_t>& ids) {
  std::vector<fixtures::jpc::Particle> p;
  for (const uint16_t id : ids) p.push_back({id, 0, 0, false, false, false, {0}});
  return fixtures::jpc::container(p, {"Qglow"});
}

// Writes a small dump to a temporary folder, points the global session at it and hands out entries
// for queueing. After repackAll() the tests read the results back from the output folder, without
// going through the session.
class StageEditsSession : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = randomizerGameData();
    RandomizerGameData data = saved;
    data.stageEditNames.spiritEvent = "Qspirit";
    data.stageEditNames.spiritActor = "Qs";
    // Kept aside because the braced assignment below resets the members it doesn't list, these two
    // among them.
    const StageEditNames spirit = data.stageEditNames;
    data.stageEditNames = {"Qchestx", "Qraft", "Qbflg", "Qallde", "Qtrigs", "Qops", "Qboxes", "Qmtags", "Qsigns",
                           "Qplantx", "Qhint", "Qwarpp", "Qtrigsw", "Qkidn", "Qwall", "Qwarppt", "Qshp", "Qleaf",
                           "Qitemx", "Qantag", "Qoc", "Qappearing_ev", "Qmonu", "Qtwarp", "Qenv", "Qatt", "Qstonedr",
                           "Qrockp", "Qrockr", "Qcan", "Qeship", "Qevtrig", "Qswarp", "Qgrass", "Qspots", "Qskullp"};
    data.stageEditNames.spiritEvent = spirit.spiritEvent;
    data.stageEditNames.spiritActor = spirit.spiritActor;
    setRandomizerGameData(data);
    dump = tmp.path() / "dump";
    out = tmp.path() / "out";
    writeAll(dump / "content/Common/Stage/Qtw_Room0.szs", roomArchive(0, room()));
    writeAll(dump / "content/Common/Stage/Qsw_Room0.szs", roomArchive(0, room(), collision()));
    writeAll(dump / "content/Common/Pack/szs_permanent2.pack",
             sarcOf({{"Qoc_Room41.szs", roomArchive(41, room())}}));
    // A pack is a plain SARC whose members are compressed one by one, so the stage archive inside
    // it has its own Yaz0 layer.
    writeAll(dump / "content/Common/Pack/first_szs_permanent.pack",
             sarcOf({{"Qoc_Stage.szs",
                      yaz0(sarcOf({{"Stage.bfres", fixtures::bfres({{"event_list.dat", events()},
                                                                    {"stage.dzs", fixtures::dzx({{"ACTR", {rec("Qshp", 's', 32)}}})}},
                                                                   {})}}))}}));
    writeAll(dump / "content/Common/Particle/Particle.szs",
             yaz0(sarcOf({{"Particle.bfres",
                           fixtures::bfres({{"Pscene022.jpc", particles({0x8225})},
                                            {"Pscene023.jpc", particles({0x0001})},
                                            {"Pscene035.jpc", particles({0x8161, 0x8162, 0x8165, 0x8166, 0x8112})},
                                            {"Pscene043.jpc", particles({0x0002})},
                                            {"Pscene050.jpc", particles({0x0003})}},
                                           {})}})));
    writeAll(dump / "content/Common/Pack/permanent_2d_UsEnglish.pack",
             sarcOf({{"Map_00.szs", yaz0(sarcOf({{"blyt/Map_00.bflyt", chart()}}))},
                     {"message_msbt.szs", yaz0(sarcOf({{"message.msbt", fixtures::msbt({{"00001", 0, u"a"}})}}))}}));
    // The output folders are made before the session starts, one for each folder of the dump that
    // has files in it.
    for (const char* d : {"content/Common/Stage", "content/Common/Pack", "content/Common/Particle"})
      fs::create_directories(out / d);
    // The session starts once the dump is written, and the log is then cleared so that the tests
    // see just the lines of their own edits.
    ASSERT_TRUE(globalSession().init(dump, out));
    logic_test::clearLog();
  }
  void TearDown() override {
    // The folders go with the fixture; the session lets go of the output folder first.
    globalSession().endRun();
    setRandomizerGameData(saved);
  }
  RandoSession::CacheEntry& entry(const std::string& path) { return globalSession().openEntry(path); }
  // Works on room archives that lie directly in the output tree. Those inside a pack must first be
  // taken out of it.
  FileTypes::DZXFile roomOut(const std::string& archive, int n) {
    const std::string inner = unyaz0(readAll(out / archive));
    return parsed<FileTypes::DZXFile>(embedded(member(inner, "Room" + std::to_string(n) + ".bfres"), "room.dzr"),
                                      DZXError::NONE);
  }
  // Declared ahead of the paths built from it and destroyed with the fixture, after TearDown() has
  // run.
  ks::test::TempDir tmp;
  fs::path dump, out;
  RandomizerGameData saved;
};

// Queues the edits directly, with the waits a tweak would set up, repacks once and reads each kind
// of file back. It covers three ways an edit can travel: on a parsed view, on raw bytes, and as a
// follow-on edit that one file's edit queues on another.
TEST_F(StageEditsSession, EveryEditReachesTheRepackedFiles) {
  const std::string tower = roomPath("content/Common/Stage/Qtw_Room0.szs", 0);
  const std::string raw = roomPath("content/Common/Stage/Qsw_Room0.szs", 0);
  const std::string room41 = roomPath("content/Common/Pack/szs_permanent2.pack@SARC@Qoc_Room41.szs", 41);
  const std::string stage = "content/Common/Pack/first_szs_permanent.pack@SARC@Qoc_Stage.szs@YAZ0@SARC@Stage.bfres@BFRES@";
  const std::string scenes = "content/Common/Particle/Particle.szs@YAZ0@SARC@Particle.bfres@BFRES@Pscene0";
  const std::string pack = "content/Common/Pack/permanent_2d_UsEnglish.pack@SARC@";
  // The revisit edit takes the address and reads the flag during the repack, so the flag has to
  // live until then.
  const bool shuffled = false;
  const std::array<CrossDungeonWarp, 3> group{{{"Qtw", 0, 1, 2, 3, 0, 2}, {"Qb", 2, 1, 2, 3, 0, 2}, {"Qc", 3, 1, 2, 3, 0, 2}}};

  auto& dzx = entry(tower + "@DZX");
  auto& oceanStage = entry(stage + "stage.dzs@DZX");
  auto& eventList = entry(stage + "event_list.dat@EVENTS");
  // The loop variable is a copy because elements of an initializer list are const and can't be
  // moved from; the copy can then be moved into the queue.
  for (EditAction edit : {giftChestEdit(), requiredBossGateEdit(0x24), hintSignEdit(), *barrenTriggerEdit(2, 0),
                          warpSpawnEdit(group[0]), warpPotEdit(group, 0),
                          returnSpawnEdit({0, 1, 2, 3, 0, ReturnSpawnPlace::Dungeon}), kidnappingRemovalEdit(),
                          invisibleWallEdit(), shortcutWarpPointEdit(), shortcutExitEdit("Qdest", 1, 2),
                          volcanoSwitchEdit(), shipRoomEdit(&oceanStage), fortressRevisitEdit(&shuffled),
                          towerStageEdit(), towerRoomSwitchEdit(), towerSwitchOperatorEdit(), spawnFlagEdit(2),
                          spawnFlagEdit(3), reverseDoorEdit(6), obstacleLayerEdit(), towerWarpSpawnEdit(),
                          fairyIslandSpawnEdit(), pondRockEdit(), paletteHueEdit(120.0), reefEdit(),
                          panCutsceneEdit(19), strongholdWarpEdit(), grassEdit()})
    dzx.queueEdit(std::move(edit));
  // The ship room's edit queues a follow-on edit on the ocean stage while it runs. The file that
  // holds the stage has to wait for this room, or it could be written before that edit arrives.
  dzx.addDependent(oceanStage.getRoot());
  for (EditAction edit : {giftChestRawEdit(), fountainChestEdit(), spiritChestEdit(), swordChestEdit(), leafItemEdit()})
    entry(raw).queueEdit(std::move(edit));
  // The collision file sits in the same archive as the raw room edited above, so one archive takes
  // changes to two of its files.
  entry("content/Common/Stage/Qsw_Room0.szs@YAZ0@SARC@Room0.bfres@BFRES@room.dzb").queueEdit(doorCollisionEdit());
  eventList.queueEdit(stoneDoorEventEdit());
  eventList.queueEdit(spiritEventEdit());
  eventList.queueEdit(auctionIntroEdit());
  auto& exits = entry(room41 + "@DZX");
  exits.queueEdit(exitCopyEdit(&eventList));
  // The same kind of wait for the event list, which gets its new destination from an exit of room
  // 41.
  exits.addDependent(eventList.getRoot());
  auto& first = entry(scenes + "50.jpc@JPC");
  auto& second = entry(scenes + "43.jpc@JPC");
  auto& shortcut = entry(scenes + "23.jpc@JPC");
  auto& source = entry(scenes + "35.jpc@JPC");
  source.queueEdit(particleCopyEdit(&first, &second));
  // Here the source and both receivers are in one archive. The wait is put on the receivers' own
  // files, because the archive as a whole can't be finished before the source is.
  source.addDependent(first.parent.lock());
  source.addDependent(second.parent.lock());
  auto& shortcutSource = entry(scenes + "22.jpc@JPC");
  shortcutSource.queueEdit(shortcutParticleEdit(&shortcut));
  shortcutSource.addDependent(shortcut.parent.lock());
  entry(pack + "Map_00.szs@YAZ0@SARC@blyt/Map_00.bflyt@BFLYT").queueEdit(dungeonMarkerEdit({3, 3, 40}));
  auto& messages = entry(pack + "message_msbt.szs@YAZ0@SARC@message.msbt@MSBT");
  messages.queueEdit(requiredBossGateMessageEdit());
  messages.queueEdit(hintSignMessageEdit());

  // Nothing has been edited up to this point; the queued edits and their follow-ons run in here.
  ASSERT_TRUE(globalSession().repackAll());
  // Notes about skipped optional parts are allowed, and any other line fails the test.
  EXPECT_EQ(edit_test::withoutSkipNotes(logic_test::loggedLines()), std::vector<std::string>());

  FileTypes::DZXFile towerRoom = roomOut("content/Common/Stage/Qtw_Room0.szs", 0);
  EXPECT_EQ(towerRoom.entitiesByType("TRES").size(), 1u);
  EXPECT_EQ(towerRoom.entitiesByType("EVNT").size(), 1u);
  // The eight exits the room starts with, plus four that the queued edits add.
  EXPECT_EQ(towerRoom.entitiesByType("SCLS").size(), 8u + 3 + 1);
  EXPECT_EQ(towerRoom.entitiesByType("ACTR")[1]->data.substr(0, 6), std::string("Qsigns"));
  FileTypes::DZXFile rawRoom = roomOut("content/Common/Stage/Qsw_Room0.szs", 0);
  // One chest from each of the four raw chest edits. They ran in turn on the same bytes, so each
  // had to keep what the one before it wrote.
  EXPECT_EQ(rawRoom.entitiesByType("TRES").size(), 4u);
  EXPECT_EQ(rawRoom.entitiesByType("ACTR")[8]->data.substr(0, 6), std::string("Qitemx"));
  const std::string rawRes = member(unyaz0(readAll(out / "content/Common/Stage/Qsw_Room0.szs")), "Room0.bfres");
  // The expected file is the original with two bytes replaced, and it is compared whole, so a
  // change anywhere else fails too.
  std::string fixedCollision = collision();
  fixedCollision.replace(0x10 + 0xCDC4, 2, std::string("\x11\0", 2));
  EXPECT_EQ(embedded(rawRes, "room.dzb"), fixedCollision);

  // The member is taken from the pack first and decompressed after, as the pack itself is not
  // compressed.
  const std::string stageArchive = unyaz0(member(readAll(out / "content/Common/Pack/first_szs_permanent.pack"), "Qoc_Stage.szs"));
  const std::string stageRes = member(stageArchive, "Stage.bfres");
  auto ocean = parsed<FileTypes::DZXFile>(embedded(stageRes, "stage.dzs"), DZXError::NONE);
  // Shows that the follow-on edit reached the ocean stage: these four bytes were 's' filler and no
  // edit was queued on that file directly.
  EXPECT_EQ(ocean.entitiesByType("ACTR")[0]->data.substr(16, 4), std::string("\xC8\xF4\x24\x00", 4));
  auto list = parsed<FileTypes::EventList>(embedded(stageRes, "event_list.dat"), EventlistError::NONE);
  const auto stageName = list.eventsByName.at("fall")->getActor("DIRECTOR")->actions[1]->getProperty("Stage");
  // The value was "Qold"; the new one is the name of exit 7 in room 41, which the exit copy passed
  // on.
  EXPECT_EQ(std::get<std::string>(stageName->value).substr(0, 6), "Qexit7");
  EXPECT_EQ(list.eventsByName.at("Qstonedr")->getActor("DIRECTOR")->actions.size(), 1u);
  EXPECT_EQ(list.eventsByName.at("Qspirit")->getActor("CAMERA")->actions.size(), 5u);
  EXPECT_EQ(list.eventsByName.at("AUCTION_START")->getActor("CAMERA")->actions.size(), 4u);
  // The actor is blanked, not removed, so the records after it keep their indices.
  EXPECT_EQ(towerRoom.entitiesByTypeAndLayer("ACTR", 5)[0]->data, std::string(32, '\0'));

  const std::string particleRes = member(unyaz0(readAll(out / "content/Common/Particle/Particle.szs")), "Particle.bfres");
  for (const char* scene : {"Pscene050.jpc", "Pscene043.jpc"}) {
    auto jpc = parsed<FileTypes::JPC>(embedded(particleRes, scene), JPCError::NONE);
    // One particle of the scene's own and the five copied from scene 35.
    EXPECT_EQ(jpc.particles.size(), 6u) << scene;
    EXPECT_EQ(jpc.textures.size(), 1u) << scene;
  }
  EXPECT_NE(parsed<FileTypes::JPC>(embedded(particleRes, "Pscene023.jpc"), JPCError::NONE).particleById(0x8225), nullptr);

  const std::string uiPack = readAll(out / "content/Common/Pack/permanent_2d_UsEnglish.pack");
  auto layout = parsed<FileTypes::FLYTFile>(member(unyaz0(member(uiPack, "Map_00.szs")), "blyt/Map_00.bflyt"), FLYTError::NONE);
  EXPECT_EQ(layout.rootPane.children.size(), 154u);
  EXPECT_EQ(layout.materials->materials.size(), 2u);
  auto msbt = parsed<FileTypes::MSBTFile>(member(unyaz0(member(uiPack, "message_msbt.szs")), "message.msbt"), LMSError::NONE);
  EXPECT_EQ(msbt.messages.count("00851"), 1u);
  EXPECT_EQ(msbt.messages.count("00847"), 1u);
}
}  // namespace

#include "tweaks/game_names.h"
#include "tweaks/module_tweaks.h"
#include "tweaks/scene_tweaks.h"
#include "tweaks/stage_fixes.h"
#include "tweaks/stage_tweaks.h"

namespace {
// The counterpart of roomArchive() for a stage: the same layers, but the inner names have no room
// number.
std::string stageArchive(const std::string& dzs) {
  return yaz0(sarcOf({{"Stage.bfres", fixtures::bfres({{"stage.dzs", dzs}}, {})}}));
}
FileTypes::DZXFile stageOut(const fs::path& file) {
  const std::string res = member(unyaz0(readAll(file)), "Stage.bfres");
  return parsed<FileTypes::DZXFile>(embedded(res, "stage.dzs"), DZXError::NONE);
}
// Unsigned, so that a byte of 0xFF equals 0xFF in a comparison even where char is signed. The
// index is not checked against the record's length.
uint8_t at(const DZXEntity* e, size_t i) { return static_cast<uint8_t>(e->data[i]); }

// The first pass's stage tweaks on a dump that holds each file they open, by the paths they
// build from the game-data file's names: each file comes back with its tweak's change.
TEST_F(StageEditsSession, TheFirstPassStageTweaksReachTheirFiles) {
  const PatchingNames savedPatching = patchingNames();
  PatchingNames patching;
  patching.seaStage = "Qoc";
  setPatchingNames(patching);
  TweakStageNames stages;
  stages.dungeonStages = {"Qdung1", "Qdung2", "Qdung3", "Qdung4", "Qdung5", "Qdung6"};
  stages.leafItemStage = "Qleafy";
  stages.fortressRevisitStage = "Qfort";
  stages.giftStage = "Qgift";
  stages.seaSpiritStage = "Qspirit";
  stages.legendarySwordStage = "Qswordy";
  stages.undergroundStage = "Qunder";
  stages.shopInteriorStage = "Qshopx";
  stages.volcanoIslandStage = "Qvolc";
  stages.fairyFountainStem = "Qfount";
  setTweakStageNames(stages);

  const fs::path stage = dump / "content/Common/Stage";
  // These rooms share the same contents, so a difference found in the output comes from the tweak
  // that opened the file.
  for (const auto& [name, n] : std::vector<std::pair<std::string, int>>{
           {"Qleafy", 0}, {"Qfort", 0}, {"Qdung6", 3}, {"Qdung1", 2}, {"Qspirit", 0}, {"Qswordy", 0}, {"Qoc", 26},
           {"Qoc", 24}, {"Qoc", 46}, {"Qoc", 22}, {"Qoc", 8}, {"Qoc", 37}, {"Qoc", 25}, {"Qunder", 0}, {"Qshopx", 0},
           {"Qoc", 15}, {"Qvolc", 0}})
    writeAll(stage / (name + "_Room" + std::to_string(n) + ".szs"), roomArchive(n, room()));
  // The pendants' rooms address default-layer actors 16, 46 and 224.
  const std::string pendants = fixtures::dzx({{"ACTR", std::vector<std::string>(225, rec("Qpend", 'p', 32))}});
  // The highest index used is 224, which is why the list has 225 actors.
  writeAll(stage / "Qdung2_Room7.szs", roomArchive(7, pendants));
  writeAll(stage / "Qdung6_Room1.szs", roomArchive(1, pendants));
  writeAll(stage / "Qdung6_Room7.szs", roomArchive(7, pendants));
  // Room records serve as stage contents here, since the check on these two files is just that a
  // chest was added.
  writeAll(stage / "Qgift_Stage.szs", stageArchive(room()));
  writeAll(stage / "Qdung1_Stage.szs", stageArchive(room()));
  std::string palette(108, '\0');
  palette.replace(6, 6, std::string("\xFF\x00\x00\xFF\x00\x00", 6));
  for (int i = 1; i <= 6; ++i)
    writeAll(stage / ("Qfount0" + std::to_string(i) + "_Stage.szs"), stageArchive(fixtures::dzx({{"Pale", {palette}}})));
  // Room 1 carries the collision file that the stronghold door's tweak edits; room 11 is there for
  // the entrance tweak.
  writeAll(dump / "content/Common/Pack/szs_permanent1.pack",
           sarcOf({{"Qoc_Room1.szs", roomArchive(1, room(), collision())}, {"Qoc_Room11.szs", roomArchive(11, room())}}));
  // Replaces the pack that SetUp() wrote under this name. That works because no entry has been
  // opened yet when it is written.
  writeAll(dump / "content/Common/Pack/szs_permanent2.pack",
           sarcOf({{"Qoc_Room9.szs", roomArchive(9, room())}, {"Qoc_Room44.szs", roomArchive(44, room())}}));

  // The second tweak is given this variable and its edit reads it during the repack, so it must
  // still exist then.
  bool shuffledBossEntrances = false;
  const std::function<TweakError()> tweaks[] = {
      fix_leaf_item_model, [&] { return remove_fortress_revisit_cutscenes(shuffledBossEntrances); },
      add_chest_in_place_companion_gift, add_chest_in_place_fountain_reward_cutscene, remove_companion_kidnapping,
      disable_invisible_walls, add_chest_in_place_sea_spirit_cutscene, add_chest_in_place_legendary_sword,
      fix_tower_dungeon_warp_spawn, remove_phantom_boss_req_for_reefs, fix_stronghold_door, fix_entrance_params,
      make_dungeon_pendants_flexible, prevent_fairy_island_softlocks, give_fairy_fountains_distinct_colors,
      change_rock_in_volcano_island_pond};
  for (const auto& tweak : tweaks) ASSERT_EQ(tweak(), TweakError::NONE);
  // The result is kept in a variable so that the names are restored before the assertion, which
  // would leave the test on failure.
  const bool repacked = globalSession().repackAll();
  setPatchingNames(savedPatching);
  setTweakStageNames(TweakStageNames{});
  ASSERT_TRUE(repacked) << logic_test::lastLogLine();
  EXPECT_EQ(edit_test::withoutSkipNotes(logic_test::loggedLines()), std::vector<std::string>());

  const auto plain = [&](const std::string& name, int n) {
    return roomOut("content/Common/Stage/" + name + "_Room" + std::to_string(n) + ".szs", n);
  };
  // As for a plain room, with one step more: the room's archive is taken out of the pack before it
  // is decompressed.
  const auto packed = [&](int pack, const std::string& file, int n) {
    const std::string archive = member(readAll(out / ("content/Common/Pack/szs_permanent" + std::to_string(pack) + ".pack")), file);
    return parsed<FileTypes::DZXFile>(
        embedded(member(unyaz0(archive), "Room" + std::to_string(n) + ".bfres"), "room.dzr"), DZXError::NONE);
  };
  EXPECT_EQ(plain("Qleafy", 0).entitiesByType("ACTR")[8]->data.substr(0, 6), "Qitemx");
  FileTypes::DZXFile fortress = plain("Qfort", 0);
  // Both parts of the revisit edit took effect because the setting is false: spawn 4 is changed
  // and exit 2 leads to the sea stage. The comparison below includes a zero byte, so a longer name
  // starting with "Qoc" would fail.
  EXPECT_EQ(at(fortress.entitiesByType("PLYR")[4], 8), 0xFF);
  EXPECT_EQ(fortress.entitiesByType("SCLS")[2]->data.substr(0, 4), std::string("Qoc\0", 4));
  // One tweak adds a chest to two stages, the gift stage and the first dungeon.
  EXPECT_EQ(stageOut(out / "content/Common/Stage/Qgift_Stage.szs").entitiesByType("TRES").size(), 1u);
  EXPECT_EQ(stageOut(out / "content/Common/Stage/Qdung1_Stage.szs").entitiesByType("TRES").size(), 1u);
  EXPECT_EQ(packed(2, "Qoc_Room9.szs", 9).entitiesByType("TRES").size(), 1u);
  FileTypes::DZXFile kidnapping = plain("Qdung6", 3);
  // The third actor is emptied in place, so the one checked next is still at index 3.
  EXPECT_EQ(kidnapping.entitiesByType("ACTR")[2]->data, std::string(32, '\0'));
  EXPECT_EQ(at(kidnapping.entitiesByType("ACTR")[3], 9), 0xFF);
  EXPECT_EQ(plain("Qspirit", 0).entitiesByType("TRES").size(), 1u);
  EXPECT_EQ(plain("Qswordy", 0).entitiesByType("TRES").size(), 1u);
  // Spawn 9 had its index in byte 29, so the 1 comes from the tweak.
  EXPECT_EQ(at(plain("Qoc", 26).entitiesByType("PLYR")[9], 29), 1);
  const std::string pack1 = readAll(out / "content/Common/Pack/szs_permanent1.pack");
  const std::string door = embedded(member(unyaz0(member(pack1, "Qoc_Room1.szs")), "Room1.bfres"), "room.dzb");
  EXPECT_EQ(door.substr(0x10 + 0xCDC4, 2), std::string("\x11\0", 2));
  EXPECT_EQ(at(plain("Qunder", 0).entitiesByType("PLYR")[1], 25) & 1, 1);
  EXPECT_EQ(at(packed(2, "Qoc_Room44.szs", 44).entitiesByType("PLYR")[23], 25) & 1, 1);
  // The exits' fill is their index, so byte 10 was 2 in both files before the tweak set it to 9
  // here and to 0 in room 11.
  EXPECT_EQ(at(plain("Qshopx", 0).entitiesByType("SCLS")[2], 10), 9);
  EXPECT_EQ(at(packed(1, "Qoc_Room11.szs", 11).entitiesByType("SCLS")[2], 10), 0);
  // Each of the three pendant rooms has a different actor changed, so a mix-up of the rooms would
  // leave one of these bytes at its 'p' filler.
  EXPECT_EQ(at(plain("Qdung2", 7).entitiesByType("ACTR")[224], 9), 0x16);
  EXPECT_EQ(at(plain("Qdung6", 1).entitiesByType("ACTR")[16], 8), 0xFF);
  EXPECT_EQ(at(plain("Qdung6", 7).entitiesByType("ACTR")[46], 8), 0xFF);
  EXPECT_EQ(plain("Qoc", 15).entitiesByType("PLYR")[1]->data.substr(12, 4), std::string("\xC8\x9C\x55\x40", 4));
  // The third fountain turns red to green.
  FileTypes::DZXFile third = stageOut(out / "content/Common/Stage/Qfount03_Stage.szs");
  // The third fountain has index 2 and so a hue of 2 x 60 = 120, which is pure green.
  EXPECT_EQ(third.entitiesByType("Pale")[0]->data.substr(6, 3), std::string("\x00\xFF\x00", 3));
  // The needed edits found what they change: the invisible wall, the reef's cannon, the pond rock.
  const auto named = [](FileTypes::DZXFile dzx, const char* type, const std::string& name) {
    for (DZXEntity* e : dzx.entitiesByType(type))
      if (e->data.size() >= 12 && e->data.compare(0, name.size() + 1, name + std::string(1, '\0')) == 0) return e->data;
    return std::string();
  };
  const std::string wall = named(plain("Qdung1", 2), "SCOB", "Qwall"), cannon = named(plain("Qoc", 24), "ACTR", "Qcan");
  // A missing record would be an empty string, so this has to stop the test before its bytes are
  // read.
  ASSERT_FALSE(wall.empty());
  ASSERT_FALSE(cannon.empty());
  EXPECT_EQ(uint8_t(wall[11]), 0xFF);
  // The cannon's byte 10 was set to 0x2A when the room was built, so 0xFF shows that its switch
  // was replaced.
  EXPECT_EQ(uint8_t(cannon[10]), 0xFF);
  // The room holds one "Qrockp". Finding the new name and not the old shows that the rock was
  // exchanged rather than a second one added.
  EXPECT_FALSE(named(plain("Qvolc", 0), "ACTR", "Qrockr").empty());
  EXPECT_TRUE(named(plain("Qvolc", 0), "ACTR", "Qrockp").empty());
}
}  // namespace
