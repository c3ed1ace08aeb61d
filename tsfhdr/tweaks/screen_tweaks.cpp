/*
 * Chooses which files get which screen, text, ship and tower edits. Helpers build the nested paths
 * into the title archive and the language packs, and the tweaks open those entries in the global
 * session and queue actions made by screen_edits.cpp, ship_edits.cpp, stage_edits.cpp and
 * event_edits. Files that exist once per language are handled in a loop over the supported
 * languages. A tweak that needs names from the game-data file checks them before it opens its
 * first entry.
 */
#include "tweaks/screen_tweaks.h"

#include "command/RandoSession.h"
#include "seedgen/game_data.h"
#include "tweaks/event_edits.h"
#include "tweaks/game_names.h"
#include "tweaks/patch_diff.h"
#include "tweaks/screen_edits.h"
#include "tweaks/ship_edits.h"
#include "tweaks/stage_edits.h"
#include "tweaks/stage_paths.h"
#include "utility/text.h"

namespace {
const StageEditNames& names() { return randomizerGameData().stageEditNames; }

RandoSession::CacheEntry& entry(const std::string& path) { return globalSession().openEntry(path); }

// The parts between the @ signs are unpacking steps, read from left to right: the .szs file is
// decompressed (YAZ0), opened as an archive (SARC), and what follows is a path inside it. The last
// part names the parser whose type the queued edit must expect.
constexpr const char* kTitleArchive = "content/Common/Layout/Title_00.szs@YAZ0@SARC@";
std::string titleLayout() { return std::string(kTitleArchive) + "blyt/Title_00.bflyt@BFLYT"; }
std::string titleImage(const std::string& file) { return std::string(kTitleArchive) + "timg/" + file + "@BFLIM"; }

// The language is used as it is spelled in the supported list: "English" gives
// permanent_2d_UsEnglish.pack.
std::string pack(std::string_view language) {
  return "content/Common/Pack/permanent_2d_Us" + std::string(language) + ".pack@SARC@";
}
std::string messages(std::string_view language) {
  return pack(language) + "message_msbt.szs@YAZ0@SARC@message.msbt@MSBT";
}

// False (logged) when a name these tweaks build paths from is absent.
bool named(const std::string& value, const char* key) {
  if (!value.empty()) return true;
  ErrorLog::getInstance().log(std::string("The game-data file names no ") + key);
  return false;
}
}  // namespace

TweakError modify_title_screen() {
  // The word is part of a picture's path below, so without it that path would name another file.
  // Checking it first keeps the layout from being edited without its logos.
  if (!named(names().seriesWord, "stage_edit_names.series_word")) return TweakError::DATA_FILE_MISSING;
  entry(titleLayout()).queueEdit(titleVersionEdit());
  entry(titleImage("TitleLogo" + names().seriesWord + "_00^l.bflim")).queueEdit(seriesLogoEdit());
  entry(titleImage("TitleLogoStarfold_00^l.bflim")).queueEdit(titleLogoEdit());
  entry(titleImage("TitleLogoStarfoldMask_00^s.bflim")).queueEdit(titleLogoMaskEdit());
  entry(kMainModulePath).queueEdit(titleConstantsEdit());
  return TweakError::NONE;
}

// Works on the same layout as modify_title_screen but adds a line of its own, and needs no name
// from the game-data file.
TweakError show_seed_hash_on_title_screen(const std::u16string& seedHash) {
  entry(titleLayout()).queueEdit(seedHashPaneEdit(seedHash));
  return TweakError::NONE;
}

TweakError implement_key_bag() {
  // The icon and the unit strings lie inside the language packs, so both edits are queued once per
  // language. The language goes along to the text edit because the suffix depends on it.
  for (const std::string_view language : Text::supportedLanguages) {
    entry(pack(language) + "BtnCollectIcon_00.szs@YAZ0@SARC@timg/CollectIcon118_08^l.bflim@BFLIM")
        .queueEdit(keyBagImageEdit());
    entry(pack(language) + "unitString_msbt.szs@YAZ0@SARC@unitString.msbt@MSBT")
        .queueEdit(keyBagTextEdit(std::string(language)));
  }
  return TweakError::NONE;
}

TweakError show_statues_on_quest_screen() {
  for (const std::string_view language : Text::supportedLanguages) {
    entry(pack(language) + "BtnMapIcon_00.szs@YAZ0@SARC@timg/MapBtn_00^l.bflim@BFLIM").queueEdit(statueImageEdit());
    entry(pack(language) + "BtnMapIcon_00.szs@YAZ0@SARC@timg/MapBtn_07^t.bflim@BFLIM").queueEdit(statueShadowEdit());
  }
  return TweakError::NONE;
}

TweakError replace_ctmc_chest_texture() {
  const std::string& model = names().chestModel;
  if (!named(model, "stage_edit_names.chest_model")) return TweakError::DATA_FILE_MISSING;
  // The model's name appears twice, as the archive inside the pack and as the model file inside
  // that archive.
  entry("content/Common/Pack/permanent_3d.pack@SARC@" + model + ".szs@YAZ0@SARC@" + model + ".bfres@BFRES")
      .queueEdit(chestTextureEdit());
  return TweakError::NONE;
}

TweakError add_stronghold_warp_button() {
  for (const std::string_view language : Text::supportedLanguages) {
    entry(pack(language) + "WarpMap_00.szs@YAZ0@SARC@blyt/WarpMap_00.bflyt@BFLYT").queueEdit(warpButtonPaneEdit());
    entry(messages(language)).queueEdit(warpButtonMessageEdit());
  }
  return TweakError::NONE;
}

// Two languages with one faulty message each, in different files: the Spanish one is in the common
// message file, the English one in message2.
TweakError fix_vanilla_text() {
  entry(messages("Spanish")).queueEdit(spanishTextFixEdit());
  entry(pack("English") + "message2_msbt.szs@YAZ0@SARC@message2.msbt@MSBT").queueEdit(englishTextFixEdit());
  return TweakError::NONE;
}

TweakError make_item_get_text_dynamic() {
  for (const std::string_view language : Text::supportedLanguages)
    entry(messages(language)).queueEdit(dynamicItemTextEdit(std::string(language)));
  return TweakError::NONE;
}

TweakError add_pirate_ship_to_town_island() {
  const std::string& sea = patchingNames().seaStage;
  const std::string& ship = names().shipStage;
  // Both stages are checked before anything is queued, because the ship's copy on the sea and the
  // scene on board are meant to come together.
  if (!named(sea, "sea_stage") || !named(ship, "stage_edit_names.ship_stage"))
    return TweakError::DATA_FILE_MISSING;
  globalSession().openEntry(getRoomDzrPath(sea, 11)).queueEdit(pirateShipCopyEdit());
  globalSession().openEntry(getRoomDzrPath(ship, 0)).queueEdit(shipRoomSceneEdit());
  // The event queued below speaks messages 849 and 850, so they are added to the messages of all
  // supported languages.
  for (const std::string_view language : Text::supportedLanguages) entry(messages(language)).queueEdit(shipSceneMessageEdit());
  globalSession().openEntry(getEventListPath(ship)).queueEdit(shipSceneEventEdit());
  entry(kMainModulePath).queueEdit(shipSceneCodeEdit());
  globalSession().openEntry(getStageDzsPath(ship)).queueEdit(shipSceneEntryEdit());
  return TweakError::NONE;
}

TweakError allow_nonlinear_tower_guardians() {
  const std::string& tower = names().towerStage;
  if (!named(tower, "stage_edit_names.tower_stage")) return TweakError::DATA_FILE_MISSING;
  // All three entries are opened before the first edit is queued. The room gets two edits: the
  // first rewires existing actors to number 0x7F, and the second adds an operator whose parameters
  // carry the same number, so one without the other leaves the wiring incomplete.
  RandoSession::CacheEntry& stage = globalSession().openEntry(getStageDzsPath(tower));
  RandoSession::CacheEntry& events = globalSession().openEntry(getEventListPath(tower));
  RandoSession::CacheEntry& room = globalSession().openEntry(getRoomDzrPath(tower, 7));
  stage.queueEdit(towerStageEdit());
  room.queueEdit(towerRoomSwitchEdit());
  events.queueEdit(towerGuardianEventEdit());
  room.queueEdit(towerSwitchOperatorEdit());
  return TweakError::NONE;
}
