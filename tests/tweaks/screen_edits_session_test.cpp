// A miniature dump with the title archive, the three language packs, the 3-D pack, the ship
// and tower stages and the main module, repacked with every screen, text, pirate-ship and
// tower-guardian edit queued by its tweak: each file reads back with its change and the
// error log stays empty.
#include <gtest/gtest.h>

#include <sstream>

#include "fill/fill_support.hpp"
#include "command/RandoSession.h"
#include "filetypes/bflim.h"
#include "filetypes/bflyt.h"
#include "filetypes/bfres.h"
#include "filetypes/dzx.h"
#include "filetypes/events.h"
#include "filetypes/msbt.h"
#include "filetypes/wiiurpx.h"
#include "logic/log_capture.hpp"
#include "support/builders.h"
#include "support/file_bytes.h"
#include "support/format_builders.h"
#include "support/temp_dir.h"
#include "tweaks/edit_names_fixture.h"
#include "tweaks/game_module.h"
#include "tweaks/game_names.h"
#include "tweaks/screen_dump_fixture.h"
#include "tweaks/screen_tweaks.h"
#include "tweaks/tower_events_fixture.h"
#include "support/edit_result.h"
#include "utility/error_log.h"

namespace {
namespace fs = std::filesystem;
namespace fl = fixtures::flyt;
using fixtures::member;
using fixtures::readAll;
using fixtures::sarcOf;
using fixtures::unyaz0;
using fixtures::writeAll;
using fixtures::yaz0;

// Builds a record: the name padded with zeros to 8 bytes, then the fill letter up to size.
// rec("Qrm", 'r') gives 3 letters, 5 zeros and 24 times 'r'. The name must not be longer than 8,
// or the padding count wraps around.
std::string rec(const std::string& name, char fill, size_t size = 32) {
  return name + std::string(8 - name.size(), '\0') + std::string(size - 8, fill);
}
// The caller passes the format's own success value, as each format has its own error type. A
// failed load is recorded but does not stop the test, so the file is returned in either case.
template <class T, class E>
T parsed(const std::string& bytes, E ok) {
  T file;
  std::stringstream in(bytes);
  EXPECT_EQ(file.load(in), ok);
  return file;
}
std::string embedded(const std::string& bfresBytes, const std::string& name) {
  FileTypes::resFile res;
  std::stringstream in(bfresBytes);
  EXPECT_EQ(res.load(in), FRESError::NONE);
  std::string out;
  EXPECT_TRUE(res.embeddedFileData(name, out)) << name;
  return out;
}
std::string roomArchive(int n, const std::string& dzr) {
  // Three layers: the dzr is embedded in RoomN.bfres, which is the one member of a SARC archive,
  // which is Yaz0-compressed. room() takes them off again in reverse order.
  return yaz0(sarcOf({{"Room" + std::to_string(n) + ".bfres", fixtures::bfres({{"room.dzr", dzr}}, {})}}));
}
std::string stageArchive(const std::string& events, const std::string& dzs) {
  return yaz0(sarcOf({{"Stage.bfres", fixtures::bfres({{"event_list.dat", events}, {"stage.dzs", dzs}}, {})}}));
}
using tweaks_test::screenImage;
std::string image() { return screenImage(); }
// The dump holds the module compressed, so the test has to decompress the repacked file before it
// can compare sections.
std::string packRpx(const FileTypes::ELF& elf) {
  std::stringstream in(tweaks_test::gameModuleFile(elf)), out;
  EXPECT_EQ(compressRPX(in, out), RPXError::NONE);
  return out.str();
}

class ScreenEditsSession : public ::testing::Test {
 protected:
  void SetUp() override {
    // Game data and names are global; the originals are kept here and put back in TearDown, so
    // that later tests do not see the invented ones.
    saved = randomizerGameData();
    savedNames = patchingNames();
    RandomizerGameData data = saved;
    tweaks_test::setInventedScreenNames(data.stageEditNames);
    setRandomizerGameData(data);
    PatchingNames p = savedNames;
    // Has to fit the member Qoc_Room11.szs of the pack written below.
    p.seaStage = "Qoc";
    setPatchingNames(p);

    tweaks_test::writeScreenAssets(folder.path() / "data");

    dump = tmp.path() / "dump";
    out = tmp.path() / "out";
    writeAll(dump / "code/ostra.rpx", packRpx(tweaks_test::gameModule()));
    writeAll(dump / "content/Common/Layout/Title_00.szs", tweaks_test::titleArchive("Qseries"));
    for (const std::string language : {"English", "Spanish", "French"}) {
      auto members = tweaks_test::screenPackMembers();
      members.push_back({"message_msbt.szs", yaz0(sarcOf({{"message.msbt", fixtures::msbt(tweaks_test::screenMessages(language))}}))});
      // All three languages get message 05290, though only the English one is to change; the
      // others prove that the fix stays out of them.
      members.push_back({"message2_msbt.szs", yaz0(sarcOf({{"message2.msbt", fixtures::msbt({{"05290", 1, u"old"}})}}))});
      writeAll(dump / ("content/Common/Pack/permanent_2d_Us" + language + ".pack"), sarcOf(members));
    }
    // The chest edit replaces texture 3, so four textures are the fewest that work.
    std::vector<fixtures::TextureSpec> textures(4);
    for (auto& t : textures) t.image = std::string(16384, 'a');
    writeAll(dump / "content/Common/Pack/permanent_3d.pack",
             sarcOf({{"Qchestmodel.szs", yaz0(sarcOf({{"Qchestmodel.bfres", fixtures::bfres({}, textures)}}))}}));
    writeAll(dump / "content/Common/Pack/szs_permanent1.pack",
             sarcOf({{"Qoc_Room11.szs", roomArchive(11, fixtures::dzx({{"ACT2", {rec("Qpirate", 'p')}}}))}}));
    writeAll(dump / "content/Common/Stage/Qshipst_Room0.szs",
             roomArchive(0, fixtures::dzx({{"ACT2", {rec("Qrm", 'r'), rec("Qdoor", 'd')}}})));
    writeAll(dump / "content/Common/Stage/Qshipst_Stage.szs",
             stageArchive(fixtures::eventList({{"Qother", {{"Pell", 900, {{"wait", 901, {}}}}}}}),
                          fixtures::dzx({{"EVNT", {std::string(24, '\x07')}}})));
    writeAll(dump / "content/Common/Stage/Qtower_Stage.szs",
             stageArchive(fixtures::eventList(tweaks_test::towerEvents(true)),
                          fixtures::dzx({{"TGDR", std::vector<std::string>(9, rec("Qd", 'd', 36))}})));
    // The room's four switches the free guardian order rewires.
    std::string attention = rec("Qatt", 'a');
    // Overwrites two of the fill letters, so this actor starts with 0x01 and 0x28 in bytes 10 and
    // 11; the test looks for 0x7F in byte 11 afterwards.
    attention[10] = '\x01';
    attention[11] = '\x28';
    writeAll(dump / "content/Common/Stage/Qtower_Room7.szs",
             roomArchive(7, fixtures::dzx({{"ACTR", {rec("Qmonu", 'm'), rec("Qtwarp", 'w'), rec("Qenv", 'e'), attention}}})));
    for (const char* d : {"code", "content/Common/Stage", "content/Common/Pack", "content/Common/Layout"})
      fs::create_directories(out / d);
    ASSERT_TRUE(globalSession().init(dump, out));
    // Whatever the start of the session logged is dropped, since the test demands a log without
    // errors.
    logic_test::clearLog();
  }
  void TearDown() override {
    // The folders go with the fixture; the session lets go of the output folder first.
    globalSession().endRun();
    setRandomizerGameData(saved);
    setPatchingNames(savedNames);
  }
  // For an archive inside a pack: take the compressed archive out of the uncompressed pack,
  // decompress it, then take the member. inSzs() is for files that are compressed archives
  // themselves.
  std::string inArchive(const std::string& file, const std::string& archive, const std::string& name) {
    return member(unyaz0(member(readAll(out / file), archive)), name);
  }
  std::string inSzs(const std::string& file, const std::string& name) { return member(unyaz0(readAll(out / file)), name); }
  FileTypes::DZXFile room(const std::string& file, int n, const std::string& name = "room.dzr") {
    return parsed<FileTypes::DZXFile>(embedded(inSzs(file, "Room" + std::to_string(n) + ".bfres"), name), DZXError::NONE);
  }
  std::string stageMember(const std::string& file, const std::string& name) {
    return embedded(inSzs(file, "Stage.bfres"), name);
  }

  fill_test::WorkingFolder folder;
  ks::test::TempDir tmp;
  fs::path dump, out;
  RandomizerGameData saved;
  PatchingNames savedNames;
};

TEST_F(ScreenEditsSession, EveryEditReachesTheRepackedFiles) {
  // The calls queue their edits and repackAll() carries them out. The title lines depend on this
  // order: version first, hash second.
  for (const TweakError e : {modify_title_screen(), show_seed_hash_on_title_screen(u"Qhash"), implement_key_bag(),
                             show_statues_on_quest_screen(), replace_ctmc_chest_texture(), add_stronghold_warp_button(),
                             fix_vanilla_text(), make_item_get_text_dynamic(), add_pirate_ship_to_town_island(),
                             allow_nonlinear_tower_guardians()})
    EXPECT_EQ(e, TweakError::NONE);
  ASSERT_TRUE(globalSession().repackAll()) << ErrorLog::getInstance().firstCause();
  // Notes about skipped edits are allowed and filtered out; another line in the log fails the
  // test.
  EXPECT_EQ(edit_test::withoutSkipNotes(logic_test::loggedLines()), std::vector<std::string>());

  // Title archive: the two lines, the three pictures.
  const auto title = parsed<FileTypes::FLYTFile>(inSzs("content/Common/Layout/Title_00.szs", "blyt/Title_00.bflyt"), FLYTError::NONE);
  // root.c0.c1[3] is node N, which begins with two children. The two added lines follow them, so
  // the version is at 2 and the hash at 3.
  const auto& n = title.rootPane.children[0].children[1].children[3].children;
  ASSERT_EQ(n.size(), 4u);
  // The name field is padded with zeros, so only its beginning is compared.
  EXPECT_EQ(n[2].pane->name.substr(0, 9), "T_Version");
  EXPECT_EQ(n[3].pane->name.substr(0, 6), "T_Hash");
  for (const char* picture : {"timg/TitleLogoQseries_00^l.bflim", "timg/TitleLogoStarfold_00^l.bflim",
                              "timg/TitleLogoStarfoldMask_00^s.bflim"})
    EXPECT_NE(inSzs("content/Common/Layout/Title_00.szs", picture), image()) << picture;

  for (const std::string language : {"English", "Spanish", "French"}) {
    const std::string pack = "content/Common/Pack/permanent_2d_Us" + language + ".pack";
    const auto messages = parsed<FileTypes::MSBTFile>(inArchive(pack, "message_msbt.szs", "message.msbt"), LMSError::NONE);
    EXPECT_EQ(messages.messages.at("03008").attributes.attr8, 0x6A) << language;
    EXPECT_EQ(messages.messages.count("00849") + messages.messages.count("00850") + messages.messages.count("00076"), 3u);
    // "Got " takes 4 units, so from index 4 the tag of 4 units must stand where "30 " and the
    // ammunition word were.
    EXPECT_EQ(messages.messages.at("00140").text.text.substr(4, 4), (std::u16string{0x0E, 2, 0x17, 0})) << language;
    // The word is exchanged in the Spanish pack alone; the same message in the other two keeps its
    // text.
    EXPECT_EQ(messages.messages.at("00277").text.text, language == "Spanish" ? u"Sin Qflecha" : u"Sin Qbomba");
    const auto units = parsed<FileTypes::MSBTFile>(inArchive(pack, "unitString_msbt.szs", "unitString.msbt"), LMSError::NONE);
    // 17 is the style of Unit_Qcoin_00, the message that the new unit is modelled on.
    EXPECT_EQ(units.messages.at("Unit_Key_01").style, 17u);
    const auto warp = parsed<FileTypes::FLYTFile>(inArchive(pack, "WarpMap_00.szs", "blyt/WarpMap_00.bflyt"), FLYTError::NONE);
    EXPECT_EQ(warp.rootPane.children.size(), 6u);
    for (const auto& [archive, picture] : std::vector<std::pair<std::string, std::string>>{
             {"BtnCollectIcon_00.szs", "timg/CollectIcon118_08^l.bflim"},
             {"BtnMapIcon_00.szs", "timg/MapBtn_00^l.bflim"},
             {"BtnMapIcon_00.szs", "timg/MapBtn_07^t.bflim"}})
      EXPECT_NE(inArchive(pack, archive, picture), image()) << language << " " << picture;
    const auto second = parsed<FileTypes::MSBTFile>(inArchive(pack, "message2_msbt.szs", "message2.msbt"), LMSError::NONE);
    // 131 units is the length of the English replacement; 3 is the untouched "old".
    EXPECT_EQ(second.messages.at("05290").text.text.size(), language == "English" ? 131u : 3u);
  }

  const auto chest = parsed<FileTypes::resFile>(
      inArchive("content/Common/Pack/permanent_3d.pack", "Qchestmodel.szs", "Qchestmodel.bfres"), FRESError::NONE);
  EXPECT_EQ(chest.textures[2].imageData, std::string(16384, 'a'));
  EXPECT_NE(chest.textures[3].imageData, std::string(16384, 'a'));

  // The ship and its scene.
  auto town = parsed<FileTypes::DZXFile>(
      embedded(member(unyaz0(member(readAll(out / "content/Common/Pack/szs_permanent1.pack"), "Qoc_Room11.szs")),
                      "Room11.bfres"),
               "room.dzr"),
      DZXError::NONE);
  // This room began with one ACT2 record and no actor without a layer, so the one found here was
  // added by the edit.
  ASSERT_EQ(town.entitiesByTypeAndLayer("ACTR", DZX_NO_LAYER).size(), 1u);
  auto shipRoom = room("content/Common/Stage/Qshipst_Room0.szs", 0);
  // Layer 2 of ACTR is the ACT2 chunk. Its first record, Qrm, is blanked to 32 zero bytes, while
  // the four actors without a layer are new.
  EXPECT_EQ(shipRoom.entitiesByTypeAndLayer("ACTR", 2)[0]->data, std::string(32, '\0'));
  EXPECT_EQ(shipRoom.entitiesByTypeAndLayer("ACTR", DZX_NO_LAYER).size(), 4u);
  auto shipEvents = parsed<FileTypes::EventList>(stageMember("content/Common/Stage/Qshipst_Stage.szs", "event_list.dat"),
                                                 EventlistError::NONE);
  EXPECT_EQ(shipEvents.eventsByName.count("Qship_scene_14"), 1u);
  auto shipStage = parsed<FileTypes::DZXFile>(stageMember("content/Common/Stage/Qshipst_Stage.szs", "stage.dzs"), DZXError::NONE);
  // One event record was there before and one is added. The tower stage below began with none and
  // so ends with one.
  EXPECT_EQ(shipStage.entitiesByType("EVNT").size(), 2u);

  // The tower.
  auto towerEvents = parsed<FileTypes::EventList>(stageMember("content/Common/Stage/Qtower_Stage.szs", "event_list.dat"),
                                                  EventlistError::NONE);
  EXPECT_EQ(towerEvents.eventsByName.count("Qappearing_ev"), 1u);
  auto towerStage = parsed<FileTypes::DZXFile>(stageMember("content/Common/Stage/Qtower_Stage.szs", "stage.dzs"), DZXError::NONE);
  EXPECT_EQ(towerStage.entitiesByType("EVNT").size(), 1u);
  // Byte 11 of the seventh record held the letter 'd'. The cast is needed because a plain char may
  // be signed, and 0xFF would then compare as -1.
  EXPECT_EQ(uint8_t(towerStage.entitiesByType("TGDR")[6]->data[11]), 0xFF);
  auto room7 = room("content/Common/Stage/Qtower_Room7.szs", 7);
  const auto actors = room7.entitiesByType("ACTR");
  // Four actors of the dump and two added at the end, so indexes 0 to 3 still name the original
  // ones.
  ASSERT_EQ(actors.size(), 6u);
  EXPECT_EQ(uint8_t(actors[0]->data[11]), 0x2B);
  EXPECT_EQ(uint8_t(actors[1]->data[11]), 0x7F);
  EXPECT_EQ(uint8_t(actors[2]->data[25]), 0x7F);
  EXPECT_EQ(uint8_t(actors[3]->data[11]), 0x7F);
  EXPECT_EQ(actors[5]->data.substr(0, 4), "Qops");

  // The module's two edits of these tweaks.
  std::stringstream rpx(readAll(out / "code/ostra.rpx")), elfBytes;
  ASSERT_EQ(decompressRPX(rpx, elfBytes), RPXError::NONE);
  FileTypes::ELF elf;
  elfBytes.seekg(0);
  ASSERT_EQ(elf.load(elfBytes), ELFError::NONE);
  FileTypes::ELF original = tweaks_test::gameModule();
  // Section 33 is taken from the original, so differences there do not count in the comparison
  // below.
  elf.sections[33] = original.sections[33];
  using tweaks_test::at;
  using tweaks_test::be32;
  // The list is exact: a changed byte elsewhere in the compared sections would add or widen a
  // range and fail the test. The last range is two adjacent words joined, 8 bytes in all.
  EXPECT_EQ(tweaks_test::changedRanges(original, elf),
            (std::vector<tweaks_test::ByteRange>{at(0x10108280, be32(0xC2180000)), at(0x101BFFC4, "\x05"),
                                                 at(0x101F7044, be32(0x40100000) + be32(0x3FB33333))}));
}
}  // namespace
