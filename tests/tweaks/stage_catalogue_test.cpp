// The stage tweaks' queue side on a fresh session: the files each opens, the edits it queues
// on them, what it captures, and what it does without the names of the game-data file; and
// where the first pass runs them.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "filetypes/dzx.h"
#include "logic/log_capture.hpp"
#include "seedgen/game_data.h"
#include "tweaks/custom_symbols.h"
#include "tweaks/edit_support.h"
#include "tweaks/game_names.h"
#include "tweaks/module_tweaks.h"
#include "tweaks/scene_tweaks.h"
#include "tweaks/session_fixture.h"
#include "tweaks/stage_fixes.h"
#include "tweaks/stage_tweaks.h"
#include "tweaks/tweak_data.h"
#include "tweaks/tweak_drivers.h"
#include "support/edit_result.h"

namespace {
using namespace tweaks_test;
using Queued = std::map<std::string, size_t>;

// No two names are alike, so a path in the queue shows which name a tweak used. The rows below
// also rely on positions in the dungeon list: the companion gift's second file is the first
// dungeon's stage, and the pendants' files belong to the second and sixth dungeons.
TweakStageNames inventedStages() {
  TweakStageNames n;
  n.dungeonStages = {"Qdung1", "Qdung2", "Qdung3", "Qdung4", "Qdung5", "Qdung6"};
  n.leafItemStage = "Qleafy";
  n.fortressRevisitStage = "Qfort";
  n.giftStage = "Qgift";
  n.seaSpiritStage = "Qspirit";
  n.legendarySwordStage = "Qswordy";
  n.undergroundStage = "Qunder";
  n.shopInteriorStage = "Qshopx";
  n.volcanoIslandStage = "Qvolc";
  n.fairyFountainStem = "Qfount";
  return n;
}

// Every file the session holds, by game-file path, with the number of edits queued on it.
void collect(const RandoSession::CacheEntry& entry, const std::string& path, Queued& out) {
  // Checked on archives as well as on files: an entry that waits for this one would mean the tweak
  // needs a set order of work.
  EXPECT_TRUE(entry.dependents.empty()) << path;
  // An entry without children is an opened file. It is recorded even when nothing is queued on it,
  // so a tweak that opens a file and then leaves it alone shows up as a count of 0.
  if (entry.children.empty()) {
    out[path] = entry.actions.size();
    return;
  }
  // Edits belong on the innermost entry of a path. One queued on an archive along the way would
  // not appear in the counts, so it fails here instead.
  EXPECT_TRUE(entry.actions.empty()) << path;
  for (const auto& [key, child] : entry.children) collect(*child, path + "@" + child->element.string(), out);
}

// Fills the process-wide name tables before each test and resets them after it. The tweaks read
// the tables when they are called, so a test with names of its own has to set them before the
// call.
class StageCatalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    logic_test::clearLog();
    savedPatching = patchingNames();
    // Begins with a default set rather than the saved one, so the sea stage is the one patching
    // name this fixture supplies.
    PatchingNames patching;
    patching.seaStage = "Qoc";
    setPatchingNames(patching);
    setTweakStageNames(inventedStages());
  }
  void TearDown() override {
    setPatchingNames(savedPatching);
    setTweakStageNames(TweakStageNames{});
    clearCustomSymbols();
  }
  // Reads whichever session is global at the moment of the call, and starts below the root. A
  // session in which nothing was opened gives an empty map.
  Queued queued() {
    Queued out;
    for (const auto& [key, top] : globalSession().root->children) collect(*top, top->element.string(), out);
    return out;
  }

  WorkingFolder folder;
  FreshSession session;
  PatchingNames savedPatching;
};

const std::string kStage = "content/Common/Stage/";
std::string room(const std::string& stage, int n, const std::string& file = "room.dzr@DZX") {
  return kStage + stage + "_Room" + std::to_string(n) + ".szs@YAZ0@SARC@Room" + std::to_string(n) +
         ".bfres@BFRES@" + file;
}
std::string packedRoom(int pack, int n, const std::string& file = "room.dzr@DZX") {
  return "content/Common/Pack/szs_permanent" + std::to_string(pack) + ".pack@SARC@Qoc_Room" + std::to_string(n) +
         ".szs@YAZ0@SARC@Room" + std::to_string(n) + ".bfres@BFRES@" + file;
}
std::string stageFile(const std::string& stage, const std::string& file = "stage.dzs@DZX") {
  return kStage + stage + "_Stage.szs@YAZ0@SARC@Stage.bfres@BFRES@" + file;
}
// Lives at namespace scope because the revisit tweak keeps hold of the setting it is given, and
// its queued edit reads it later.
bool theSetting = false;
const struct Row {
  // Must match the log text to the letter, arguments included, since the missing-name test builds
  // the expected line from it.
  const char* call;
  std::function<TweakError()> tweak;
  // Expected number of edits by path. Being a map, it compares equal whatever the order in which
  // the tweak opens its files.
  Queued files;
} kRows[] = {
    {"fix_leaf_item_model()", fix_leaf_item_model, {{room("Qleafy", 0, "room.dzr"), 1}}},
    {"remove_fortress_revisit_cutscenes(settings.randomize_boss_entrances)",
     [] { return remove_fortress_revisit_cutscenes(theSetting); },
     {{room("Qfort", 0), 1}}},
    {"add_chest_in_place_companion_gift()",
     add_chest_in_place_companion_gift,
     {{stageFile("Qgift", "stage.dzs"), 1}, {stageFile("Qdung1"), 1}}},
    {"add_chest_in_place_fountain_reward_cutscene()",
     add_chest_in_place_fountain_reward_cutscene,
     {{packedRoom(2, 9, "room.dzr"), 1}}},
    {"remove_companion_kidnapping()", remove_companion_kidnapping, {{room("Qdung6", 3), 1}}},
    {"disable_invisible_walls()", disable_invisible_walls, {{room("Qdung1", 2), 1}}},
    {"add_chest_in_place_sea_spirit_cutscene()",
     add_chest_in_place_sea_spirit_cutscene,
     {{room("Qspirit", 0, "room.dzr"), 1}}},
    {"add_chest_in_place_legendary_sword()", add_chest_in_place_legendary_sword, {{room("Qswordy", 0, "room.dzr"), 1}}},
    {"fix_tower_dungeon_warp_spawn()", fix_tower_dungeon_warp_spawn, {{room("Qoc", 26), 1}}},
    {"remove_phantom_boss_req_for_reefs()",
     remove_phantom_boss_req_for_reefs,
     {{room("Qoc", 24), 1}, {room("Qoc", 46), 1}, {room("Qoc", 22), 1}, {room("Qoc", 8), 1}, {room("Qoc", 37), 1},
      {room("Qoc", 25), 1}}},
    {"fix_stronghold_door()", fix_stronghold_door, {{packedRoom(1, 1, "room.dzb"), 1}}},
    {"fix_entrance_params()",
     fix_entrance_params,
     {{room("Qunder", 0), 1}, {packedRoom(2, 44), 1}, {room("Qshopx", 0), 1}, {packedRoom(1, 11), 1}}},
    {"make_dungeon_pendants_flexible()",
     make_dungeon_pendants_flexible,
     {{room("Qdung2", 7), 1}, {room("Qdung6", 1), 1}, {room("Qdung6", 7), 1}}},
    {"prevent_fairy_island_softlocks()", prevent_fairy_island_softlocks, {{room("Qoc", 15), 1}}},
    {"give_fairy_fountains_distinct_colors()",
     give_fairy_fountains_distinct_colors,
     {{stageFile("Qfount01"), 1}, {stageFile("Qfount02"), 1}, {stageFile("Qfount03"), 1}, {stageFile("Qfount04"), 1},
      {stageFile("Qfount05"), 1}, {stageFile("Qfount06"), 1}}},
    {"change_rock_in_volcano_island_pond()", change_rock_in_volcano_island_pond, {{room("Qvolc", 0), 1}}},
};

// The maps are compared whole, so a file too many fails just as a missing one does.
TEST_F(StageCatalogue, EachTweakQueuesOnItsFilesAndRecordsNoDependency) {
  for (const Row& row : kRows) {
    // Gives the row an empty queue; otherwise the files of the rows before it would be counted
    // too.
    FreshSession fresh;
    EXPECT_EQ(row.tweak(), TweakError::NONE) << row.call;
    EXPECT_EQ(queued(), row.files) << row.call;
  }
  EXPECT_TRUE(logic_test::loggedLines().empty()) << logic_test::lastLogLine();
}

// Takes away one name at a time and runs the whole table. A row either refuses, with an empty
// queue and a line naming the key, or works as if nothing were missing. A tweak with two stages,
// such as the companion gift, therefore has to check both names before it opens the first file.
TEST_F(StageCatalogue, WithoutItsNamesATweakOpensNothingAndSaysWhichKeyIsMissing) {
  const struct {
    std::function<void(TweakStageNames&, PatchingNames&)> drop;
    const char* key;
  } gaps[] = {
      {[](TweakStageNames& s, PatchingNames&) { s.leafItemStage.clear(); }, "tweak_stages.leaf_item_stage"},
      {[](TweakStageNames& s, PatchingNames&) { s.fortressRevisitStage.clear(); }, "tweak_stages.fortress_revisit_stage"},
      {[](TweakStageNames& s, PatchingNames&) { s.giftStage.clear(); }, "tweak_stages.gift_stage"},
      {[](TweakStageNames& s, PatchingNames&) { s.dungeonStages = {}; }, "world_tweaks.dungeon_stages_in_place_order"},
      {[](TweakStageNames& s, PatchingNames&) { s.seaSpiritStage.clear(); }, "tweak_stages.sea_spirit_stage"},
      {[](TweakStageNames& s, PatchingNames&) { s.legendarySwordStage.clear(); }, "tweak_stages.legendary_sword_stage"},
      {[](TweakStageNames& s, PatchingNames&) { s.undergroundStage.clear(); }, "tweak_stages.underground_stage"},
      {[](TweakStageNames& s, PatchingNames&) { s.shopInteriorStage.clear(); }, "tweak_stages.shop_interior_stage"},
      {[](TweakStageNames& s, PatchingNames&) { s.volcanoIslandStage.clear(); }, "world_tweaks.pond_stage"},
      {[](TweakStageNames& s, PatchingNames&) { s.fairyFountainStem.clear(); }, "tweak_stages.fairy_fountain_stem"},
      {[](TweakStageNames&, PatchingNames& p) { p.seaStage.clear(); }, "sea_stage"},
  };
  for (const auto& gap : gaps) {
    // Rebuilt for each gap, so that just one name is missing at a time.
    TweakStageNames stages = inventedStages();
    PatchingNames patching;
    patching.seaStage = "Qoc";
    gap.drop(stages, patching);
    setTweakStageNames(stages);
    setPatchingNames(patching);
    size_t refused = 0;
    for (const Row& row : kRows) {
      FreshSession fresh;
      // Cleared for each row so that the last line, read below, can't come from the row before.
      logic_test::clearLog();
      const TweakError result = row.tweak();
      if (result == TweakError::NONE) {
        EXPECT_EQ(queued(), row.files) << row.call << " without " << gap.key;
        continue;
      }
      ++refused;
      EXPECT_EQ(result, TweakError::DATA_FILE_MISSING) << row.call;
      EXPECT_TRUE(queued().empty()) << row.call << " without " << gap.key;
      EXPECT_EQ(logic_test::lastLogLine(),
                std::string("Not applying ") + row.call + ": the game-data file gives no " + gap.key);
    }
    // Guards against a gap that tests nothing: at least one row has to depend on the dropped name.
    EXPECT_GT(refused, 0u) << gap.key;
  }
}

// One palette record whose first colour is pure red, the second grey.
FileTypes::DZXFile paletteStage() {
  FileTypes::DZXFile dzx;
  // Bytes 6 to 8 hold the red and 9 to 11 the grey. The length is spelled out in the replacement
  // because the red contains zero bytes, which would end a plain literal early.
  std::string palette(108, '\0');
  palette.replace(6, 6, std::string("\xFF\x00\x00\x80\x80\x80", 6));
  dzx.addEntity("Pale")->data = palette;
  return dzx;
}

TEST_F(StageCatalogue, EachFountainTakesItsOwnHue) {
  ASSERT_EQ(give_fairy_fountains_distinct_colors(), TweakError::NONE);
  // Red turned to hue 0, 60, ..., 300; grey has no hue to change.
  const int expected[kFairyFountains][3] = {{255, 0, 0},   {255, 255, 0}, {0, 255, 0},
                                            {0, 255, 255}, {0, 0, 255},   {255, 0, 255}};
  for (size_t i = 0; i < kFairyFountains; ++i) {
    // Fetches the edit that the tweak queued for fountain i and runs it by hand on a palette built
    // for that pass, so no hue builds on the one before.
    const auto& edits = session.entry(stageFile(fairyFountainStage(i))).actions;
    ASSERT_EQ(edits.size(), 1u) << i;
    FileTypes::DZXFile dzx = paletteStage();
    ASSERT_TRUE(edit_test::isMade(edits[0](nullptr, &dzx)));
    const std::string& d = dzx.entitiesByType("Pale")[0]->data;
    // One step of tolerance covers rounding in the colour conversion. The cast is needed because a
    // plain char may be signed, and 255 would then read as -1.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(static_cast<uint8_t>(d[6 + c]), expected[i][c], 1) << i << " " << c;
    EXPECT_EQ(d.substr(9, 3), "\x80\x80\x80") << i;
  }
}

// The edit is queued once and run twice with the setting changed in between. A tweak that copied
// the setting when it was called would give the same exit both times.
TEST_F(StageCatalogue, TheRevisitEditReadsTheSettingWhenItRuns) {
  RandomizerGameData data = randomizerGameData();
  const RandomizerGameData saved = data;
  data.stageEditNames.antagonistStage = "Qbad";
  data.stageEditNames.oceanStage = "Qoc";
  setRandomizerGameData(data);
  bool shuffled = false;
  ASSERT_EQ(remove_fortress_revisit_cutscenes(shuffled), TweakError::NONE);
  const EditAction edit = session.entry(room("Qfort", 0)).actions.at(0);
  // Put back before the edit runs, so the edit must already hold the two invented names from the
  // time it was queued.
  setRandomizerGameData(saved);

  const auto exitAfter = [&](bool setting) {
    shuffled = setting;
    FileTypes::DZXFile dzx;
    // A 12-byte exit: the name padded to 8 bytes, then four single bytes. With the setting off,
    // the name becomes "Qoc", byte 8 goes from 2 to 0 and byte 9 from 3 to 1, while the last two
    // bytes stay.
    dzx.addEntity("SCLS")->data = std::string("Qbad\0\0\0\0\x02\x03\x00\xFF", 12);
    // Without the scene's spawn (optional) the exit is still changed.
    EXPECT_TRUE(edit_test::isSkipped(edit(nullptr, &dzx)));
    return dzx.entitiesByType("SCLS")[0]->data;
  };
  EXPECT_EQ(exitAfter(true), std::string("Qbad\0\0\0\0\x02\x03\x00\xFF", 12));
  EXPECT_EQ(exitAfter(false), std::string("Qoc\0\0\0\0\0\x00\x01\x00\xFF", 12));
}

// The source's list of dependents gets the entry one level above the receiver's "@JPC" view, which
// is the file "Pscene023.jpc" in the archive.
TEST_F(StageCatalogue, AFollowOnEditWaitsOnTheReceiversFileNotItsParsedView) {
  const std::string scenes = "content/Common/Particle/Particle.szs@YAZ0@SARC@Particle.bfres@BFRES@Pscene0";
  auto& source = session.entry(scenes + "22.jpc@JPC");
  auto& receiver = session.entry(scenes + "23.jpc@JPC");
  holdForFollowOn(source, receiver);
  ASSERT_EQ(source.dependents.size(), 1u);
  EXPECT_EQ(source.dependents[0], receiver.parent.lock());
  EXPECT_EQ(source.dependents[0]->element, "Pscene023.jpc");
  // The parsed view has nothing to wait for itself; the wait is on its parent.
  EXPECT_EQ(receiver.waitCount.load(), 0);
  // A receiver that is itself a member waits itself.
  auto& member = session.entry("content/Common/Pack/a.pack@SARC@b.bin");
  holdForFollowOn(source, member);
  ASSERT_EQ(source.dependents.size(), 2u);
  EXPECT_EQ(source.dependents[1].get(), &member);
}
}  // namespace

namespace {
// Where the first pass runs the stage tweaks, seen through the lines of those that lack
// their names (the log keeps the last five) and through the checked tweaks that stop it.
class StagePass : public StageCatalogue {
 protected:
  void SetUp() override {
    StageCatalogue::SetUp();
    writeTweakData(folder.path());
    settings.instant_text_boxes = false;
    settings.damage_multiplier = 2.0f;
    // The title screen's tweak names its own missing name otherwise.
    savedData = randomizerGameData();
    RandomizerGameData data = savedData;
    data.stageEditNames.seriesWord = "Qseries";
    setRandomizerGameData(data);
  }
  // Undoes the set-up in reverse: this class's game data first, then the names of the base
  // fixture.
  void TearDown() override {
    setRandomizerGameData(savedData);
    StageCatalogue::TearDown();
  }
  RandomizerGameData savedData;
  // Runs the whole pass with some names dropped and returns, in log order, the calls that were
  // refused or failed. A symbol passed along makes the checked tweak that needs it fail, which
  // marks how far the pass had come.
  std::vector<std::string> linesWithout(const std::function<void(TweakStageNames&, PatchingNames&)>& drop,
                                        const std::string& symbol = "") {
    TweakStageNames stages = inventedStages();
    PatchingNames patching;
    patching.seaStage = "Qoc";
    drop(stages, patching);
    setTweakStageNames(stages);
    setPatchingNames(patching);
    writeTweakData(folder.path(), symbol);
    FreshSession fresh;
    logic_test::clearLog();
    (void)apply_necessary_tweaks(settings);
    std::vector<std::string> calls;
    for (const std::string& line : logic_test::loggedLines()) {
      // "Not applying " is 13 characters long, so the call is the text from there to this colon:
      // "Not applying disable_invisible_walls(): the game-data file..." gives
      // "disable_invisible_walls()". The error prefix is 27 long. Lines with neither prefix are
      // dropped.
      const auto colon = line.find(": the game-data file");
      if (line.rfind("Not applying ", 0) == 0) calls.push_back(line.substr(13, colon - 13));
      else if (line.rfind("Encountered error in tweak ", 0) == 0) calls.push_back(line.substr(27) + " failed");
    }
    return calls;
  }
  Settings settings;
};

TEST_F(StagePass, StageTweaksRunInTheTablesPlaces) {
  using V = std::vector<std::string>;
  const auto none = [](TweakStageNames&, PatchingNames&) {};
  EXPECT_EQ(linesWithout([](TweakStageNames& s, PatchingNames&) { s.dungeonStages = {}; }),
            (V{"add_chest_in_place_companion_gift()", "remove_companion_kidnapping()", "disable_invisible_walls()",
               "make_dungeon_pendants_flexible()"}));
  // Five missing names give five lines, which is as many as the log holds; a sixth would push out
  // the first.
  EXPECT_EQ(linesWithout([](TweakStageNames& s, PatchingNames&) {
              s.leafItemStage.clear();
              s.fortressRevisitStage.clear();
              s.giftStage.clear();
              s.seaSpiritStage.clear();
              s.legendarySwordStage.clear();
            }),
            (V{"fix_leaf_item_model()", "remove_fortress_revisit_cutscenes(settings.randomize_boss_entrances)",
               "add_chest_in_place_companion_gift()", "add_chest_in_place_sea_spirit_cutscene()",
               "add_chest_in_place_legendary_sword()"}));
  // The last five of the sea stage's six.
  EXPECT_EQ(linesWithout([](TweakStageNames&, PatchingNames& p) { p.seaStage.clear(); }),
            (V{"fix_tower_dungeon_warp_spawn()", "remove_phantom_boss_req_for_reefs()", "fix_stronghold_door()",
               "fix_entrance_params()", "prevent_fairy_island_softlocks()"}));
  // The result follows the pass, not the order of the clears: the underground name is cleared
  // last, yet its tweak, fix_entrance_params(), comes first.
  EXPECT_EQ(linesWithout([](TweakStageNames& s, PatchingNames&) {
              s.fairyFountainStem.clear();
              s.volcanoIslandStage.clear();
              s.undergroundStage.clear();
            }),
            (V{"fix_entrance_params()", "give_fairy_fountains_distinct_colors()",
               "change_rock_in_volcano_island_pond()"}));
  // A checked tweak that fails stops the pass before the later rows.
  const auto all = [](TweakStageNames& s, PatchingNames& p) {
    s = TweakStageNames{};
    p.seaStage.clear();
  };
  // Four results from a log of five, as one of the lines held matches neither prefix. Together
  // with the next case this places the damage multiplier between the fountain reward and the
  // kidnapping.
  EXPECT_EQ(linesWithout(all, "custom_damage_multiplier"),
            (V{"remove_fortress_revisit_cutscenes(settings.randomize_boss_entrances)",
               "add_chest_in_place_companion_gift()", "add_chest_in_place_fountain_reward_cutscene()",
               "set_damage_multiplier(settings.damage_multiplier) failed"}));
  EXPECT_EQ(linesWithout(all, "item_163_statue_item_get_func"),
            (V{"add_chest_in_place_fountain_reward_cutscene()", "remove_companion_kidnapping()",
               "disable_invisible_walls()", "update_statue_item_get_funcs() failed"}));
  // The preferences come after the stronghold door and before fix_entrance_params(), which the sea
  // stage's case shows to follow the door but which is absent here.
  EXPECT_EQ(linesWithout(all, "camera_preference"),
            (V{"fix_tower_dungeon_warp_spawn()", "remove_phantom_boss_req_for_reefs()", "fix_stronghold_door()",
               "apply_ingame_preferences(settings) failed"}));
  EXPECT_EQ(linesWithout(all, "skip_rematch_bosses"),
            (V{"prevent_fairy_island_softlocks()", "give_fairy_fountains_distinct_colors()",
               "change_rock_in_volcano_island_pond()",
               "update_skip_rematch_bosses_game_variable(settings.skip_rematch_bosses) failed"}));
  // With every name the pass succeeds and says nothing of them.
  EXPECT_TRUE(linesWithout(none).empty());
}

// Looks for each row's files among those of the whole pass, since other tweaks open files as well.
// Equal counts mean that no other tweak queues on a stage tweak's file.
TEST_F(StagePass, ThePassOpensEveryStageTweaksFiles) {
  FreshSession fresh;
  theSetting = false;
  ASSERT_EQ(apply_necessary_tweaks(settings), TweakError::NONE);
  const Queued all = queued();
  for (const Row& row : kRows)
    for (const auto& [path, count] : row.files) {
      const auto it = all.find(path);
      ASSERT_NE(it, all.end()) << row.call << " " << path;
      EXPECT_EQ(it->second, count) << path;
    }
}
}  // namespace
