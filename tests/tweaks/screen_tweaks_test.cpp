// The queue side of the screen, text, pirate-ship and tower-guardian tweaks on a fresh
// session, and where the two passes call them.
#include "tweaks/screen_tweaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "logic/area.hpp"
#include "logic/log_capture.hpp"
#include "logic/vocabulary.hpp"
#include "logic/world.hpp"
#include "tweaks/custom_symbols.h"
#include "tweaks/edit_names_fixture.h"
#include "filetypes/bflyt.h"
#include "tweaks/game_names.h"
#include "tweaks/screen_dump_fixture.h"
#include "tweaks/patch_diff.h"
#include "tweaks/session_fixture.h"
#include "tweaks/tweak_data.h"
#include "tweaks/tweak_drivers.h"
#include "support/edit_result.h"

namespace {
using namespace tweaks_test;

// Builds the front part of a session path. The @ signs separate the steps into nested files, and
// SARC, YAZ0 and MSBT name the format to open at each step. The result ends in "@SARC@", so the
// caller must append the name of a file inside the pack.
std::string pack(const std::string& language) { return "content/Common/Pack/permanent_2d_Us" + language + ".pack@SARC@"; }
std::string messages(const std::string& language) {
  return pack(language) + "message_msbt.szs@YAZ0@SARC@message.msbt@MSBT";
}
const std::string kTitleLayout = "content/Common/Layout/Title_00.szs@YAZ0@SARC@blyt/Title_00.bflyt@BFLYT";

// The game data, the patching names and the session are globals, so the fixture saves the first
// two and puts them back after each test. The member order matters: session is destroyed before
// folder, so the run ends while the working folder still exists.
class ScreenTweaks : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = randomizerGameData();
    savedNames = patchingNames();
    RandomizerGameData data = saved;
    setInventedScreenNames(data.stageEditNames);
    setRandomizerGameData(data);
    PatchingNames p = savedNames;
    // This name becomes part of a path: the pirate ship row expects its first edit on
    // "Qoc_Room11.szs".
    p.seaStage = "Qoc";
    setPatchingNames(p);
    // The tests compare the whole log or its last line, so lines left by an earlier test have to
    // go first.
    logic_test::clearLog();
  }
  void TearDown() override {
    setRandomizerGameData(saved);
    setPatchingNames(savedNames);
  }
  // The entry comes from the global session, whichever FreshSession object asks. That is why the
  // fixture's own session member can read what was queued under a "fresh" declared later in a
  // test.
  size_t queued(const std::string& path) { return session.entry(path).actions.size(); }
  // Counts the files opened at the top of the session tree. It is 0 after init as long as no tweak
  // has opened a path.
  size_t topLevelFiles() { return globalSession().root->children.size(); }

  RandomizerGameData saved;
  PatchingNames savedNames;
  WorkingFolder folder;
  FreshSession session;
};

// Each row gives a tweak and the number of edits expected on some of its paths. Paths that are not
// listed go unchecked, so a count of 0 is written out where it matters: the text fixes touch the
// Spanish messages but not the English ones.
TEST_F(ScreenTweaks, EachTweakQueuesOnItsFiles) {
  const struct {
    const char* what;
    std::function<TweakError()> tweak;
    std::vector<std::pair<std::string, size_t>> entries;
  } cases[] = {
      {"title", modify_title_screen,
       {{kTitleLayout, 1},
        {"content/Common/Layout/Title_00.szs@YAZ0@SARC@timg/TitleLogoQseries_00^l.bflim@BFLIM", 1},
        {"content/Common/Layout/Title_00.szs@YAZ0@SARC@timg/TitleLogoStarfold_00^l.bflim@BFLIM", 1},
        {"content/Common/Layout/Title_00.szs@YAZ0@SARC@timg/TitleLogoStarfoldMask_00^s.bflim@BFLIM", 1},
        {kMainModulePath, 1}}},
      {"seed hash", [] { return show_seed_hash_on_title_screen(u"Qhash"); }, {{kTitleLayout, 1}}},
      {"key bag", implement_key_bag,
       {{pack("English") + "BtnCollectIcon_00.szs@YAZ0@SARC@timg/CollectIcon118_08^l.bflim@BFLIM", 1},
        {pack("French") + "unitString_msbt.szs@YAZ0@SARC@unitString.msbt@MSBT", 1}}},
      {"statues", show_statues_on_quest_screen,
       {{pack("Spanish") + "BtnMapIcon_00.szs@YAZ0@SARC@timg/MapBtn_00^l.bflim@BFLIM", 1},
        {pack("Spanish") + "BtnMapIcon_00.szs@YAZ0@SARC@timg/MapBtn_07^t.bflim@BFLIM", 1}}},
      {"chest", replace_ctmc_chest_texture,
       {{"content/Common/Pack/permanent_3d.pack@SARC@Qchestmodel.szs@YAZ0@SARC@Qchestmodel.bfres@BFRES", 1}}},
      {"warp button", add_stronghold_warp_button,
       {{pack("French") + "WarpMap_00.szs@YAZ0@SARC@blyt/WarpMap_00.bflyt@BFLYT", 1}, {messages("English"), 1}}},
      {"text fixes", fix_vanilla_text,
       {{messages("Spanish"), 1}, {messages("English"), 0},
        {pack("English") + "message2_msbt.szs@YAZ0@SARC@message2.msbt@MSBT", 1}}},
      {"dynamic texts", make_item_get_text_dynamic, {{messages("English"), 1}, {messages("French"), 1}}},
      {"pirate ship", add_pirate_ship_to_town_island,
       {{"content/Common/Pack/szs_permanent1.pack@SARC@Qoc_Room11.szs@YAZ0@SARC@Room11.bfres@BFRES@room.dzr@DZX", 1},
        {"content/Common/Stage/Qshipst_Room0.szs@YAZ0@SARC@Room0.bfres@BFRES@room.dzr@DZX", 1},
        {messages("Spanish"), 1},
        {"content/Common/Stage/Qshipst_Stage.szs@YAZ0@SARC@Stage.bfres@BFRES@event_list.dat@EVENTS", 1},
        {kMainModulePath, 1},
        {"content/Common/Stage/Qshipst_Stage.szs@YAZ0@SARC@Stage.bfres@BFRES@stage.dzs@DZX", 1}}},
      {"tower guardians", allow_nonlinear_tower_guardians,
       {{"content/Common/Stage/Qtower_Stage.szs@YAZ0@SARC@Stage.bfres@BFRES@stage.dzs@DZX", 1},
        {"content/Common/Stage/Qtower_Stage.szs@YAZ0@SARC@Stage.bfres@BFRES@event_list.dat@EVENTS", 1},
        {"content/Common/Stage/Qtower_Room7.szs@YAZ0@SARC@Room7.bfres@BFRES@room.dzr@DZX", 2}}},
  };
  for (const auto& c : cases) {
    // Starts each row with an empty cache. Without it counts would add up across rows: the title
    // layout would show 2 edits in the seed hash row, one of them from the title row.
    FreshSession fresh;
    EXPECT_EQ(c.tweak(), TweakError::NONE) << c.what;
    for (const auto& [path, count] : c.entries) EXPECT_EQ(queued(path), count) << c.what << ": " << path;
    // The log is not cleared between rows, so a line logged by one row also fails the rows after
    // it. Look at the first failing row for the cause.
    EXPECT_TRUE(logic_test::loggedLines().empty()) << c.what;
  }
}

// Each row blanks one name and expects the tweak to stop before it opens a file, even one whose
// path does not contain that name, such as the message files of the pirate ship tweak.
TEST_F(ScreenTweaks, AbsentGameDataNamesQueueNothing) {
  const struct {
    const char* what;
    std::function<void(StageEditNames&)> clear;
    std::function<TweakError()> tweak;
    const char* key;
  } cases[] = {
      {"series", [](StageEditNames& n) { n.seriesWord.clear(); }, modify_title_screen, "series_word"},
      {"chest", [](StageEditNames& n) { n.chestModel.clear(); }, replace_ctmc_chest_texture, "chest_model"},
      {"ship", [](StageEditNames& n) { n.shipStage.clear(); }, add_pirate_ship_to_town_island, "ship_stage"},
      {"tower", [](StageEditNames& n) { n.towerStage.clear(); }, allow_nonlinear_tower_guardians, "tower_stage"},
  };
  for (const auto& c : cases) {
    FreshSession fresh;
    RandomizerGameData data = randomizerGameData();
    c.clear(data.stageEditNames);
    setRandomizerGameData(data);
    logic_test::clearLog();
    EXPECT_EQ(c.tweak(), TweakError::DATA_FILE_MISSING) << c.what;
    EXPECT_EQ(topLevelFiles(), 0u) << c.what;
    // The logged key is the game-data spelling, so the first row expects the line to end in
    // "stage_edit_names.series_word".
    EXPECT_EQ(logic_test::lastLogLine(), std::string("The game-data file names no stage_edit_names.") + c.key);
    // Puts the blanked name back, because the next row starts from the current global data and
    // must lack only its own name.
    setInventedScreenNames(data.stageEditNames);
    setRandomizerGameData(data);
  }
}

TEST_F(ScreenTweaks, ThePassesCallThemInTheirPlaces) {
  writeTweakData(folder.path());
  // The necessary tweaks run with these symbols loaded, so the test stops here if loading fails.
  ASSERT_EQ(loadCustomSymbols(folder.path() / "data/asm/custom_symbols.yaml"), TweakError::NONE);
  Settings settings;
  settings.instant_text_boxes = false;
  settings.damage_multiplier = 2.0f;
  settings.chest_type_matches_contents = false;
  const std::string chest =
      "content/Common/Pack/permanent_3d.pack@SARC@Qchestmodel.szs@YAZ0@SARC@Qchestmodel.bfres@BFRES";
  EXPECT_EQ(apply_necessary_tweaks(settings), TweakError::NONE);
  // The version line before the seed hash's, on one layout.
  ASSERT_EQ(queued(kTitleLayout), 2u);
  {
    FileTypes::FLYTFile layout;
    std::stringstream in(titleScreenLayout());
    ASSERT_EQ(layout.load(in), FLYTError::NONE);
    // Plays the queued edits in queue order on a sample layout. Each one gets a null first
    // argument, so this works only for edits that need nothing but the file itself.
    for (const EditAction& edit : session.entry(kTitleLayout).actions) EXPECT_TRUE(edit_test::isMade(edit(nullptr, &layout)));
    const auto& n = layout.rootPane.children[0].children[1].children[3].children;
    // Must stay an ASSERT, since the next lines index up to n[3].
    ASSERT_EQ(n.size(), 4u);
    // Only the start of the name is compared, so the characters after "T_Version" may be anything.
    EXPECT_EQ(n[2].pane->name.substr(0, 9), "T_Version");
    EXPECT_EQ(n[3].pane->name.substr(0, 6), "T_Hash");
  }
  EXPECT_EQ(queued(chest), 0u);
  // The warp button's message, then the dynamic texts (the Spanish file also gets its fix).
  EXPECT_EQ(queued(messages("Spanish")), queued(messages("English")) + 1);
  {
    // Begins a second run with an empty cache, so the chest count of 1 belongs to this run alone.
    // The first run, with the setting off, expected 0.
    FreshSession fresh;
    settings.chest_type_matches_contents = true;
    EXPECT_EQ(apply_necessary_tweaks(settings), TweakError::NONE);
    EXPECT_EQ(queued(chest), 1u);
  }
  // TearDown does not clear the loaded symbols, so the test does it here. The world pass below
  // therefore runs without them.
  clearCustomSymbols();

  World world;
  // Adds an empty area under its name and links it to the world. The table holds pointers, so the
  // returned reference stays valid when further areas are added.
  auto area = [&](const std::string& name) -> Area& {
    auto& slot = world.areaTable[name];
    slot = std::make_unique<Area>();
    slot->name = name;
    slot->world = &world;
    return *slot;
  };
  Area& spawn = area(std::string(Vocabulary::playerSpawnArea));
  Area& island = area(std::string(Vocabulary::islandNames()[43]));
  // The smallest world used here: two areas and one exit, from the player's spawn area to the
  // island at index 43, counted from 0.
  spawn.exits.emplace_back(&spawn, &island, &world);
  FreshSession fresh;
  EXPECT_EQ(apply_world_tweaks(world), TweakError::NONE);
  // These counts match the rows of the first test, so each tweak ran once in this pass. The 2 for
  // the tower room are the two edits of a single call.
  EXPECT_EQ(queued("content/Common/Stage/Qshipst_Room0.szs@YAZ0@SARC@Room0.bfres@BFRES@room.dzr@DZX"), 1u);
  EXPECT_EQ(queued("content/Common/Stage/Qtower_Room7.szs@YAZ0@SARC@Room7.bfres@BFRES@room.dzr@DZX"), 2u);
}
}  // namespace
