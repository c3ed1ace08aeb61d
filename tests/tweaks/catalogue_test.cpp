// The tweaks' queue side on a fresh session: what each looks up, opens and queues, what it
// returns and logs; and the two passes' order and call texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "logic/area.hpp"
#include "logic/hint.hpp"
#include "logic/location.hpp"
#include "logic/log_capture.hpp"
#include "logic/vocabulary.hpp"
#include "logic/world.hpp"
#include "logic/game_item.hpp"
#include "tweaks/custom_symbols.h"
#include "tweaks/game_names.h"
#include "tweaks/game_module.h"
#include "tweaks/hint_tweaks.h"
#include "tweaks/edit_support.h"
#include "tweaks/item_edits.h"
#include "tweaks/module_tweaks.h"
#include "tweaks/patch_diff.h"
#include "tweaks/session_fixture.h"
#include "tweaks/tweak_data.h"
#include "tweaks/tweak_drivers.h"
#include "support/edit_result.h"

namespace {
using namespace tweaks_test;

// The tests call a tweak, then either count the actions queued under a file's path or run the
// module's actions on a fresh image and compare bytes. A path such as this one leads from the pack
// inward, with the '@' parts naming each layer to open. Symbols come from a file that the fixture
// writes and loads before each test, and rewriting it with one symbol left out provokes the
// failure cases. The session, the symbol table and the log are shared state, so tests clear what
// an earlier step left before they count again.
const std::string kEnglishMessages =
    "content/Common/Pack/permanent_2d_UsEnglish.pack@SARC@message_msbt.szs@YAZ0@SARC@message.msbt@MSBT";

// A symbol's address follows from its place in tweakSymbols(): index 2 gives 0x10100008. An
// unknown name gives 0. The expected byte ranges hold only while the written symbol file uses the
// same numbering.
uint32_t symbolAddress(const std::string& name) {
  for (size_t i = 0; i < tweakSymbols().size(); ++i)
    if (tweakSymbols()[i] == name) return 0x10100000u + 4u * static_cast<uint32_t>(i);
  return 0;
}

class Catalogue : public ::testing::Test {
 protected:
  // The log is cleared so that lastLogLine() can't return an earlier test's line, and the data is
  // written before the symbols are loaded from it.
  void SetUp() override {
    logic_test::clearLog();
    writeTweakData(folder.path());
    ASSERT_EQ(loadCustomSymbols(folder.path() / "data/asm/custom_symbols.yaml"), TweakError::NONE);
  }
  // The symbol table outlives the fixture, so it is emptied here to keep it from reaching the next
  // test.
  void TearDown() override { clearCustomSymbols(); }
  // Rewrites the data with one symbol left out and loads it again. Calls don't add up: the symbol
  // left out by the previous call is back, which the loops over several cases rely on.
  void without(const std::string& symbol) {
    writeTweakData(folder.path(), symbol);
    ASSERT_EQ(loadCustomSymbols(folder.path() / "data/asm/custom_symbols.yaml"), TweakError::NONE);
  }
  // A reference to the live queue, so tests can clear it as well as count it.
  std::vector<EditAction>& module() { return session.entry(kMainModulePath).actions; }
  // Looks only at the root's direct children, so path must be an outermost file, such as a .pack,
  // with no '@' parts.
  bool opened(const std::string& path) { return globalSession().root->children.count(path) != 0; }
  // Runs the module's queued edits on a fresh image and returns what they changed.
  std::vector<ByteRange> moduleChanges() {
    // The edits run in queue order on the second image while the first stays as the baseline. The
    // queue is not emptied, so a test may count it before or after. The edits get null as their
    // first argument and so must not need it.
    const FileTypes::ELF before = gameModule();
    FileTypes::ELF after = before;
    for (const EditAction& edit : module()) EXPECT_TRUE(edit_test::isMade(edit(nullptr, &after)));
    return changedRanges(before, after);
  }

  // Declared before session, so the folder is created first and removed last.
  WorkingFolder folder;
  FreshSession session;
};

TEST_F(Catalogue, MissingSymbolsFailBeforeAnythingIsQueued) {
  without("gyroscope_preference");
  EXPECT_EQ(apply_ingame_preferences(Settings()), TweakError::MISSING_SYMBOL);
  EXPECT_TRUE(module().empty());
  // rfind with position 0 tests for a prefix, which leaves the line number after it free to
  // change.
  EXPECT_EQ(logic_test::lastLogLine().rfind("Encountered TweakError::MISSING_SYMBOL on line ", 0), 0u)
      << logic_test::lastLogLine();
  EXPECT_NE(logic_test::lastLogLine().find("module_tweaks.cpp"), std::string::npos);

  const struct {
    const char* symbol;
    std::function<TweakError()> tweak;
  } cases[] = {
      {"swordless", [] { return update_sword_mode_game_variable(true); }},
      {"home_island_pig_color", [] { return set_pig_color(PigColor::Pink); }},
      {"starting_quarter_hearts", [] { return set_starting_health(0, 3); }},
      {"custom_damage_multiplier", [] { return set_damage_multiplier(4.0f); }},
      {"should_start_in_default_outfit", [] { return set_casual_clothes(); }},
  };
  for (const auto& c : cases) {
    without(c.symbol);
    // Cleared for each case, so the emptiness check below speaks for this tweak alone.
    module().clear();
    EXPECT_EQ(c.tweak(), TweakError::MISSING_SYMBOL) << c.symbol;
    EXPECT_TRUE(module().empty()) << c.symbol;
  }
}

TEST_F(Catalogue, AMissingStatueRowKeepsTheRowsBeforeIt) {
  without("item_165_statue_item_get_func");
  EXPECT_EQ(update_statue_item_get_funcs(), TweakError::MISSING_SYMBOL);
  EXPECT_EQ(module().size(), 2u);  // items 163 and 164, visited by id
}

TEST_F(Catalogue, StartingGearAndMagic) {
  const GameItem magic = static_cast<GameItem>(178);
  // Each magic item is worth 16, or 32 when doubled, and the total stops at 32: two doubled items
  // and three plain ones both give 32.
  EXPECT_EQ(startingMagic({}, false), 0);
  EXPECT_EQ(startingMagic({magic}, false), 16);
  EXPECT_EQ(startingMagic({magic}, true), 32);
  EXPECT_EQ(startingMagic({magic, magic}, true), 32);
  EXPECT_EQ(startingMagic({magic, magic, magic}, false), 32);

  Settings settings;
  settings.starting_gear = {magic, magic};
  settings.progressive_magic_always_double = true;
  EXPECT_EQ(update_starting_gear(settings), TweakError::NONE);
  // Magic items are kept out of the gear list. Here they become the single byte 0x20 (32), and the
  // list holds nothing but its closing 0xFF.
  EXPECT_EQ(moduleChanges(), (std::vector<ByteRange>{at(symbolAddress("starting_magic"), std::string(1, '\x20')),
                                                     at(symbolAddress("starting_gear"), "\xFF")}));

  module().clear();
  // The gear list takes 256 items and magic doesn't count towards them, so these 257 entries pass.
  // One more ordinary item is refused, after the magic has already been queued.
  settings.starting_gear.assign(256, static_cast<GameItem>(0x30));
  settings.starting_gear.push_back(magic);
  EXPECT_EQ(update_starting_gear(settings), TweakError::NONE);
  EXPECT_EQ(module().size(), 2u);
  settings.starting_gear.push_back(static_cast<GameItem>(0x30));
  module().clear();
  EXPECT_EQ(update_starting_gear(settings), TweakError::UNEXPECTED_VALUE);
  EXPECT_EQ(module().size(), 1u);  // the magic stays queued
  EXPECT_EQ(logic_test::lastLogLine().rfind("Encountered TweakError::UNEXPECTED_VALUE on line ", 0), 0u);
}

TEST_F(Catalogue, HealthBelowTwoHeartsAlsoTakesTheLowHealthPatch) {
  // The result is four quarters per container plus the pieces, kept in 16 bits: 1 * 4 + 3 = 7, and
  // 16384 * 4 = 65536 wraps to 0.
  EXPECT_EQ(startingQuarterHearts(3, 1), 7);
  EXPECT_EQ(startingQuarterHearts(0, 2), 8);
  EXPECT_EQ(startingQuarterHearts(0, 16384), 0);

  EXPECT_EQ(set_starting_health(3, 1), TweakError::NONE);
  EXPECT_EQ(module().size(), 2u);  // the store and the patch's data edit
  // Two edits ran but only the store's two bytes differ, so the patch's edit leaves this image as
  // it was.
  EXPECT_EQ(moduleChanges(), (std::vector<ByteRange>{at(symbolAddress("starting_quarter_hearts"), be16(7))}));
  module().clear();
  EXPECT_EQ(set_starting_health(0, 2), TweakError::NONE);
  // Two full hearts are 8 quarters, which is no longer below the limit, so only the store is
  // queued.
  EXPECT_EQ(module().size(), 1u);
  module().clear();
  EXPECT_EQ(set_starting_health(0, 16384), TweakError::NONE);
  // The limit is tested on the wrapped value: 0 quarters is below 8, so the patch is queued too.
  EXPECT_EQ(module().size(), 2u);

  std::filesystem::remove(folder.path() / "data/asm/patch_diffs/remove_low_health_effects_diff.yaml");
  module().clear();
  EXPECT_EQ(set_starting_health(3, 0), TweakError::DATA_FILE_MISSING);
  // The store is queued before the patch file is read, so a missing file leaves that one action
  // behind.
  EXPECT_EQ(module().size(), 1u);
}

TEST_F(Catalogue, OnlyAChangedDamageMultiplierRewritesTheDifficultyText) {
  const auto sequence = [](const char* language) {
    return std::string("content/Common/Pack/permanent_2d_Us") + language +
           ".pack@SARC@SequenceWindow_00_msbt.szs@YAZ0@SARC@SequenceWindow_00.msbt@MSBT";
  };
  EXPECT_EQ(set_damage_multiplier(2.0f), TweakError::NONE);
  EXPECT_EQ(module().size(), 1u);
  // A multiplier of 2 stores the variable without opening any of the text packs; this has to be
  // checked before the next call opens them.
  EXPECT_FALSE(opened("content/Common/Pack/permanent_2d_UsEnglish.pack"));
  EXPECT_EQ(set_damage_multiplier(4.0f), TweakError::NONE);
  for (const char* language : {"English", "Spanish", "French"})
    EXPECT_EQ(session.entry(sequence(language)).actions.size(), 1u) << language;
}

TEST_F(Catalogue, ChartMessagesAndProgressiveItemsQueueOnEachLanguage) {
  World world;
  EXPECT_EQ(add_chart_number_to_item_get_messages(world), TweakError::NONE);
  EXPECT_EQ(session.entry(kEnglishMessages).actions.size(), 49u);
  EXPECT_EQ(make_items_progressive(), TweakError::NONE);
  // The queue was not cleared in between: 49 chart messages plus one edit from
  // make_items_progressive().
  EXPECT_EQ(session.entry(kEnglishMessages).actions.size(), 50u);
  EXPECT_EQ(module().size(), 2u);  // the patch's data edit, then the item functions
}

// Drives the whole passes with settings chosen to keep optional edits out of the counts. A
// multiplier of 2, for one, leaves the difficulty text alone.
class Passes : public Catalogue {
 protected:
  void SetUp() override {
    // This override replaces the base version, so it must call it to get the data folder and the
    // symbols.
    Catalogue::SetUp();
    settings.instant_text_boxes = false;
    settings.damage_multiplier = 2.0f;
  }
  Settings settings;
};

TEST_F(Passes, TheSpinSymbolIsCheckedAfterTheTwelveFixedFiles) {
  without("spin_technique_item_func");
  EXPECT_EQ(apply_necessary_tweaks(settings), TweakError::MISSING_SYMBOL);
  // the code size, twelve patch files and the relocation clearing
  EXPECT_EQ(module().size(), 14u);
  // The cos.xml edit is queued ahead of the symbol check, so the failure doesn't prevent it.
  EXPECT_EQ(session.entry("code/cos.xml").actions.size(), 1u);
}

TEST_F(Passes, AMissingSymbolFileQueuesNothing) {
  // SetUp has already loaded the symbols, so this failure shows that the pass reads the file again
  // instead of relying on the table in memory.
  std::filesystem::remove(folder.path() / "data/asm/custom_symbols.yaml");
  EXPECT_EQ(apply_necessary_tweaks(settings), TweakError::DATA_FILE_MISSING);
  EXPECT_TRUE(module().empty());
  EXPECT_EQ(logic_test::lastLogLine().rfind("Encountered error on line ", 0), 0u) << logic_test::lastLogLine();
}

TEST_F(Passes, CheckedTweaksEndThePassWithTheirCallText) {
  // The log text is compared whole, so a renamed argument in the driver's call changes the string
  // expected here. Two symbols lead to update_starting_gear because it looks up both.
  const struct {
    const char* symbol;
    const char* call;
  } cases[] = {
      {"starting_quarter_hearts", "set_starting_health(settings.starting_pohs, settings.starting_hcs)"},
      {"custom_damage_multiplier", "set_damage_multiplier(settings.damage_multiplier)"},
      {"item_163_statue_item_get_func", "update_statue_item_get_funcs()"},
      {"camera_preference", "apply_ingame_preferences(settings)"},
      {"skip_rematch_bosses", "update_skip_rematch_bosses_game_variable(settings.skip_rematch_bosses)"},
      {"swordless", "update_sword_mode_game_variable(settings.remove_swords)"},
      {"progressive_magic_always_double",
       "update_progressive_magic_always_double_game_variable(settings.progressive_magic_always_double)"},
      {"open_first_dungeon", "update_open_first_dungeon_game_variable(settings.open_first_dungeon)"},
      {"starting_magic", "update_starting_gear(settings)"},
      {"starting_gear", "update_starting_gear(settings)"},
      {"home_island_pig_color", "set_pig_color(settings.pig_color)"},
  };
  for (const auto& c : cases) {
    // The symbol from the previous case is back at this point; otherwise the pass could stop at
    // that earlier tweak and log the wrong call. The module queue keeps growing across cases, as
    // only the result and the log are checked.
    without(c.symbol);
    EXPECT_EQ(apply_necessary_tweaks(settings), TweakError::MISSING_SYMBOL) << c.symbol;
    EXPECT_EQ(logic_test::lastLogLine(), std::string("Encountered error in tweak ") + c.call);
  }
  // The casual clothes are only set when the model asks for them.
  without("should_start_in_default_outfit");
  EXPECT_EQ(apply_necessary_tweaks(settings), TweakError::NONE);
  settings.custom_model.casual = true;
  EXPECT_EQ(apply_necessary_tweaks(settings), TweakError::MISSING_SYMBOL);
  EXPECT_EQ(logic_test::lastLogLine(), "Encountered error in tweak set_casual_clothes()");
}

TEST_F(Passes, OptionalPatchFilesFollowTheirSettings) {
  EXPECT_EQ(apply_necessary_tweaks(settings), TweakError::NONE);
  // The baseline is measured rather than written as a number, so the test needs no change when a
  // fixed tweak is added. The three settings then add 2 + 2 + 1 = 5 actions.
  const size_t plain = module().size();
  module().clear();
  settings.remove_swords = true;  // its file, then the swordless relocation
  settings.randomize_door_entrances = true;  // two files: any entrance shuffle, and the doors
  settings.fix_rng = true;
  EXPECT_EQ(apply_necessary_tweaks(settings), TweakError::NONE);
  EXPECT_EQ(module().size(), plain + 5);

  // Each file is checked: a missing one names the driver's line.
  std::filesystem::remove(folder.path() / "data/asm/patch_diffs/house_door_fix_diff.yaml");
  logic_test::clearLog();
  EXPECT_EQ(apply_necessary_tweaks(settings), TweakError::DATA_FILE_MISSING);
  EXPECT_NE(logic_test::lastLogLine().find("tweak_drivers.cpp"), std::string::npos) << logic_test::lastLogLine();
}

TEST_F(Passes, TheStartingIslandNeedsASpawnWithAnExitToAnIsland) {
  World world;
  // An empty world has no spawn area at all, the first of three ways in which no starting island
  // is found.
  EXPECT_FALSE(startingIsland(world));
  EXPECT_EQ(apply_world_tweaks(world), TweakError::UNEXPECTED_VALUE);
  // The world owns the area through a unique_ptr, so the reference stays good while further areas
  // are added. Using the same name twice would destroy the first area.
  const auto area = [&](const std::string& name) -> Area& {
    auto& slot = world.areaTable[name];
    slot = std::make_unique<Area>();
    slot->name = name;
    slot->world = &world;
    return *slot;
  };
  Area& spawn = area(std::string(Vocabulary::playerSpawnArea));
  // firstCause() reports the earliest recorded error, so those from the calls above must go first.
  ErrorLog::getInstance().clearLastErrors();
  EXPECT_FALSE(startingIsland(world));
  EXPECT_NE(logic_test::lastLogLine().find("has no exit"), std::string::npos);
  EXPECT_EQ(ErrorLog::getInstance().firstCause(), "The logic file \"logic/world.yaml\": its area \"" +
                                                      std::string(Vocabulary::playerSpawnArea) + "\" has no exit");
  Area& elsewhere = area("Somewhere Else");
  spawn.exits.emplace_back(&spawn, &elsewhere, &world);
  EXPECT_FALSE(startingIsland(world));
  EXPECT_NE(logic_test::lastLogLine().find("leads to no island"), std::string::npos);
  // The exit to the non-island is removed, leaving the island as the spawn's one exit.
  spawn.exits.clear();
  Area& island = area(std::string(Vocabulary::islandNames()[43]));
  spawn.exits.emplace_back(&spawn, &island, &world);
  // Island numbers start at 1 and the name list at 0, so the name at index 43 is island 44.
  EXPECT_EQ(startingIsland(world), 44);
  EXPECT_EQ(apply_world_tweaks(world), TweakError::NONE);
}
}  // namespace

namespace {
// Builds a hint with the given number of lines and the same text in each language. There is no
// break after the last line: 3 lines contain 2 breaks.
Hint linesHint(size_t lines) {
  std::u16string text;
  for (size_t i = 0; i < lines; ++i) text += i ? u"\nword" : u"word";
  Hint hint;
  for (const char* language : {"English", "Spanish", "French"}) hint.text[language] = text;
  return hint;
}
size_t lineBreaks(const std::u16string& text) { return std::count(text.begin(), text.end(), u'\n'); }

TEST_F(Catalogue, BoatCompanionHintsSplitAtFortyLines) {
  // The first two hints make 32 lines, and 12 more would make 44, past the limit of 40, so the
  // third starts a new message. With the last break replaced, 32 lines keep 31 breaks and 12 keep
  // 11.
  const auto messages = boatCompanionMessages({linesHint(16), linesHint(16), linesHint(12)}, "English");
  ASSERT_EQ(messages.size(), 2u);
  // Each ends in a terminator in place of its last line break.
  EXPECT_EQ(lineBreaks(messages[0]), 31u);
  EXPECT_EQ(lineBreaks(messages[1]), 11u);
  EXPECT_EQ(messages[0].back(), u'\0');
  EXPECT_EQ(messages[1].back(), u'\0');
  // The limit is inclusive: 40 lines fit, whether from one hint or as 36 + 4, while 36 + 8 = 44
  // splits.
  EXPECT_EQ(boatCompanionMessages({linesHint(40)}, "English").size(), 1u);
  EXPECT_EQ(boatCompanionMessages({linesHint(36), linesHint(4)}, "English").size(), 1u);
  EXPECT_EQ(boatCompanionMessages({linesHint(36), linesHint(8)}, "English").size(), 2u);
  // A single hint longer than a message stays whole in the current one.
  EXPECT_EQ(boatCompanionMessages({linesHint(44)}, "English").size(), 1u);
  // The label is 3443 plus the message's index, padded with zeros to five digits.
  EXPECT_EQ(boatCompanionLabel(0), "03443");
  EXPECT_EQ(boatCompanionLabel(3), "03446");
}

TEST_F(Catalogue, BoatCompanionDialogQueuesItsMessagesAndCounter) {
  World world;
  // With no hints of either kind the update succeeds and leaves the module alone.
  EXPECT_EQ(update_boat_companion_dialog(world), TweakError::NONE);
  EXPECT_TRUE(module().empty());

  world.boatCompanionHints = {linesHint(16), linesHint(16), linesHint(12)};
  without("last_boat_companion_hint_message_number");
  EXPECT_EQ(update_boat_companion_dialog(world), TweakError::MISSING_SYMBOL);
  EXPECT_TRUE(module().empty());

  // Sets the table directly instead of through the file, which supplies the missing counter at a
  // known address for the byte check below.
  setCustomSymbols({{"last_boat_companion_hint_message_number", 0x10100100},
                    {"use_different_boat_companion_sword_text", 0x10100104}});
  EXPECT_EQ(update_boat_companion_dialog(world), TweakError::NONE);
  const std::string message2 =
      "content/Common/Pack/permanent_2d_UsFrench.pack@SARC@message2_msbt.szs@YAZ0@SARC@message2.msbt@MSBT";
  EXPECT_EQ(session.entry(message2).actions.size(), 2u);
  EXPECT_EQ(module().size(), 3u);  // one counter per language
  // The three edits write the same value to the same address, so they show up as one range. The
  // value is the number of the last message: two messages end at 3443 + 1 = 3444.
  EXPECT_EQ(moduleChanges(), (std::vector<ByteRange>{at(0x10100100, be32(3444))}));

  // Five messages would overwrite the sword-hint message: refused before anything is queued.
  module().clear();
  session.entry(message2).actions.clear();
  // No two neighbours fit together, since even 40 + 4 passes 40, so these hints make five
  // messages, and the fifth would take number 3447.
  world.boatCompanionHints = {linesHint(40), linesHint(40), linesHint(40), linesHint(40), linesHint(4)};
  EXPECT_EQ(update_boat_companion_dialog(world), TweakError::UNEXPECTED_VALUE);
  EXPECT_TRUE(module().empty());
  EXPECT_TRUE(session.entry(message2).actions.empty());
  EXPECT_EQ(logic_test::lastLogLine().rfind("Encountered TweakError::UNEXPECTED_VALUE on line ", 0), 0u);

  // Only sword hints: the flag and one sword message per language.
  world.boatCompanionHints.clear();
  world.boatCompanionFinalAreaHints = {linesHint(3)};
  EXPECT_EQ(update_boat_companion_dialog(world), TweakError::NONE);
  // Only the flag is stored: without ordinary hints there is no last message number to write. The
  // refused call left both queues empty, so these counts start from zero.
  EXPECT_EQ(module().size(), 1u);
  EXPECT_EQ(session.entry(message2).actions.size(), 1u);
}

TEST_F(Catalogue, HintGiversFaceTheLastIslandOfTheirFirstIslandHint) {
  World world;
  const std::string island3(Vocabulary::islandNames()[2]), island9(Vocabulary::islandNames()[8]);
  Location giver, plain, named, twice, inDungeon;
  plain.hintRegions = {"Nowhere"};
  named.hintRegions = {island3};
  twice.hintRegions = {island3, "Nowhere", island9};
  // A hint region may name a dungeon instead of an island; the dungeon's own island list then
  // supplies the target.
  world.dungeons["Deep Place"].islands = {island9};
  inDungeon.hintRegions = {"Deep Place"};
  Hint h;
  const auto hintAt = [&](Location* l) {
    Hint hint;
    hint.location = l;
    return hint;
  };
  // 0 means that no hint led to a known island.
  EXPECT_EQ(hintTargetIsland(world, {hintAt(&plain)}), 0);
  EXPECT_EQ(hintTargetIsland(world, {hintAt(&plain), hintAt(&named)}), 3);
  // The first hint that names an island decides, and within it the last island wins: 3 is replaced
  // by 9, and the later hint for 3 is not used.
  EXPECT_EQ(hintTargetIsland(world, {hintAt(&twice), hintAt(&named)}), 9);
  EXPECT_EQ(hintTargetIsland(world, {hintAt(&inDungeon)}), 9);

  // Without the sea stage's or the giver's names nothing is opened, with the key named.
  world.hintGiverHints[&giver] = {hintAt(&named)};
  // The names are shared between tests, so they are saved here and put back at the end. The checks
  // in between use EXPECT, which lets the test reach that restore after a failure.
  const PatchingNames savedPatching = patchingNames();
  const EditNames savedEdits = editNames();
  EXPECT_EQ(rotate_hint_givers_to_face_hints(world), TweakError::DATA_FILE_MISSING);
  EXPECT_EQ(logic_test::lastLogLine(), "Not applying rotate_hint_givers_to_face_hints(): the game-data file gives no sea_stage");
  EXPECT_EQ(update_hint_giver_dialog(world), TweakError::DATA_FILE_MISSING);
  EXPECT_EQ(logic_test::lastLogLine(),
            "Not applying update_hint_giver_dialog(): the game-data file gives no edits.hint_giver_exclamation");
  // Both refusals came before any file was opened in the session.
  EXPECT_TRUE(globalSession().root->children.empty());
  PatchingNames patching;
  patching.seaStage = "Qse";
  // With both sets of names filled in, the two functions get past the checks that refused them
  // above.
  setPatchingNames(patching);
  setEditNames({"Qh", u"Qa Zu! "});
  // A hint giver on no known island keeps its facing, with a line.
  EXPECT_EQ(rotate_hint_givers_to_face_hints(world), TweakError::NONE);
  EXPECT_NE(logic_test::lastLogLine().find("stands on no known island"), std::string::npos);
  // Unlike the turning, the dialog doesn't need the giver's island, so its message is still
  // queued.
  EXPECT_EQ(update_hint_giver_dialog(world), TweakError::NONE);
  EXPECT_EQ(session.entry("content/Common/Pack/permanent_2d_UsSpanish.pack@SARC@message4_msbt.szs@YAZ0@SARC@"
                          "message4.msbt@MSBT")
                .actions.size(),
            1u);
  setPatchingNames(savedPatching);
  setEditNames(savedEdits);
}
}  // namespace

namespace {
TEST_F(Catalogue, FieldItemsTakeTheirPointerAndDataByTheSourceRule) {
  EXPECT_EQ(fieldItemIds().size(), 172u);
  EXPECT_EQ(fieldItemResources().size(), 167u);
  // The key picks the pointer's row and the source picks the item whose data is used. 0x6D and
  // 0x72 both borrow from 0x22, while 0xAA takes its pointer from 0x38 but keeps its own data. An
  // item such as 0x1A that uses itself for both writes no entry of its own.
  const struct {
    uint8_t id, key, source;
    bool own;
  } rows[] = {{0xAA, 0x38, 0xAA, true}, {0x6D, 0x22, 0x22, true}, {0x72, 0x22, 0x22, true},
              {0x39, 0x38, 0x38, true}, {0xB2, 0x52, 0x52, true}, {0x6C, 0x6C, 0x6C, false},
              {0x1A, 0x1A, 0x1A, false}};
  for (const auto& r : rows) {
    const FieldItemSource s = fieldItemSource(r.id);
    EXPECT_EQ(s.key, r.key) << int(r.id);
    EXPECT_EQ(s.source, r.source) << int(r.id);
    EXPECT_EQ(s.ownEntry, r.own) << int(r.id);
  }
  // Every id finds its pointer.
  for (const uint8_t id : fieldItemIds()) {
    const uint8_t key = fieldItemSource(id).key;
    EXPECT_TRUE(std::any_of(fieldItemResources().begin(), fieldItemResources().end(),
                            [&](const auto& row) { return row.first == key; }))
        << int(id);
  }

  // 172 groups of three edits, twelve with two more for their own entry, the no-ops, the
  // patch file's data and the 256 parameter words.
  EXPECT_EQ(allow_all_items_to_be_field_items(), TweakError::NONE);
  // In numbers: 516 + 24 + 1 + 1 + 256 = 798 actions.
  EXPECT_EQ(module().size(), 172u * 3 + 12u * 2 + 1 + 1 + 256);
  FileTypes::ELF elf = gameModule();
  // ASSERT stops at the first edit that fails, since the words read below would mean little on a
  // half-edited image.
  for (const EditAction& edit : module()) ASSERT_TRUE(edit_test::isMade(edit(nullptr, &elf)));
  // An address that can't be read gives an empty string, which never equals four expected bytes,
  // so it fails the comparison instead of the read.
  const auto word = [&](uint32_t address) {
    const auto bytes = readModuleBytes(elf, address, 4);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  };
  EXPECT_EQ(word(itemRecord36(0xAA)), be32(0x1004E558));
  EXPECT_EQ(word(itemRecord28(0x6D)), be32(0x1004E578));
  EXPECT_EQ(word(itemRecord36(0x1A)), std::string(4, kSentinel));  // its own entry is left alone

  module().clear();
  std::filesystem::remove(folder.path() / "data/asm/patch_diffs/field_items_diff.yaml");
  EXPECT_EQ(allow_all_items_to_be_field_items(), TweakError::DATA_FILE_MISSING);
  // The patch file is read after the groups and the no-ops but before the parameter words. A
  // missing file therefore leaves 516 + 24 + 1 = 541 actions queued and none of the 256 words.
  EXPECT_EQ(module().size(), 172u * 3 + 12u * 2 + 1);
}
}  // namespace

namespace {
TEST_F(Passes, TheTitleNeedsAnInitialisedSessionForItsIcon) {
  EXPECT_EQ(apply_necessary_tweaks(settings), TweakError::NONE);
  EXPECT_EQ(session.entry("meta/meta.xml").actions.size(), 1u);
  EXPECT_EQ(session.entry("code/app.xml").actions.size(), 1u);
  EXPECT_EQ(session.entry("code/cos.xml").actions.size(), 1u);

  globalSession().initialized = false;
  const TweakError result = apply_necessary_tweaks(settings);
  // The flag is put back before the checks, so the fixture's cleanup finds the session as it was.
  globalSession().initialized = true;
  EXPECT_EQ(result, TweakError::FILE_COPY_FAILED);
  EXPECT_EQ(logic_test::lastLogLine(), "Encountered error in tweak update_name_and_icon()");
}
}  // namespace

namespace {
TEST_F(Catalogue, DungeonItemsGetAFunctionAMessageAndTheirKindsData) {
  EXPECT_EQ(dungeonItemFunctionName(dungeonItemRows()[0]), "fd_small_key_item_get_func");
  EXPECT_EQ(dungeonItemFunctionName(dungeonItemRows()[12]), "sh_dungeon_map_item_get_func");
  World world;
  // An item the logic data lack queues nothing.
  EXPECT_EQ(allow_dungeon_items_to_appear_anywhere(world), TweakError::DATA_FILE_MISSING);
  EXPECT_EQ(logic_test::lastLogLine(), "Not applying allow_dungeon_items_to_appear_anywhere(): the logic data has no item \"" +
                                           gameItemToName(static_cast<GameItem>(dungeonItemRows()[0].id)) + "\"");
  EXPECT_TRUE(module().empty());
  EXPECT_TRUE(session.entry(kEnglishMessages).actions.empty());
  // The table is keyed by item name, so each row's id is turned into its name to give the tweak
  // the entries it looks for.
  for (const DungeonItemRow& row : dungeonItemRows())
    world.itemTable.emplace(gameItemToName(static_cast<GameItem>(row.id)), Item(static_cast<GameItem>(row.id), &world));
  logic_test::clearLog();
  EXPECT_EQ(allow_dungeon_items_to_appear_anywhere(world), TweakError::NONE);
  EXPECT_TRUE(logic_test::loggedLines().empty()) << logic_test::lastLogLine();
  // Each of the 22 rows queues three module edits and one English message.
  EXPECT_EQ(module().size(), 22u * 3);
  EXPECT_EQ(session.entry(kEnglishMessages).actions.size(), 22u);
  // Without the functions' symbols only the function edits fail; the tables are written.
  FileTypes::ELF elf = gameModule();
  std::vector<int> results;
  // Each edit runs even when an earlier one fails, so that the whole pattern of results can be
  // checked.
  for (const EditAction& edit : module()) results.push_back(edit_test::editCode(edit(nullptr, &elf)));
  // Each row's function edit comes first of its three, so indexes 0, 3, 6 and so on expect 0, and
  // the two table edits after each expect 1.
  for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], i % 3 == 0 ? 0 : 1) << i;
  const auto bytes = readModuleBytes(elf, itemEntry4(0x81), 4);  // the stronghold's compass
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), be32(0x00282800));
}
}  // namespace
