// Invented game-data names for the screen, ship and tower edits' tests, and the same names
// as the game-data file writes them.
#pragma once
#include <gtest/gtest.h>

#include "logic/log_capture.hpp"
#include "seedgen/game_data.h"

namespace tweaks_test {
// The pieces join into one YAML flow map, and the comma and line break between entries are part of
// the text. The French noun writes its accented letter as the two UTF-8 bytes C3 A8. Its literal
// is split there because a hex escape takes as many hex digits as follow, so the "c" of "chex"
// would otherwise be read into the escape.
inline constexpr const char* kInventedStageEditNamesYaml =
    "stage_edit_names: {chest_actor: Qchestx, raft_actor: Qraft, boss_flag_switch_actor: Qbflg,\n"
    "  all_defeated_switch_actor: Qallde, trigger_area_switch_actor: Qtrigs, switch_operator_actor: Qops,\n"
    "  box_actor: Qboxes, message_tag_actor: Qmtags, sign_actor: Qsigns, explosive_plant_actor: Qplantx,\n"
    "  hint_tag_actor: Qhint, warp_pot_stem: Qwarpp, scene_trigger_actor: Qtrigsw,\n"
    "  kidnapper_actor: Qkidn, invisible_wall_actor: Qwall, warp_point_actor: Qwarppt, ship_actor: Qshp,\n"
    "  leaf_pickup_actor: Qleaf, item_pickup_actor: Qitem, antagonist_stage: Qantag,\n"
    "  appearing_event: Qappearing_ev, monument_actor: Qmonu, tower_warp_actor: Qtwarp,\n"
    "  environment_tag_actor: Qenv, attention_tag_actor: Qatt, stone_door_event: Qstonedr,\n"
    "  pond_rock_actor: Qrockp, replacement_rock_actor: Qrockr, reef_cannon_actor: Qcan,\n"
    "  enemy_ship_actor: Qeship, event_trigger_actor: Qevtrig, stronghold_warp_actor: Qswarp,\n"
    "  grass_actor: Qgrass, small_pot_actor: Qspots, skull_pot_actor: Qskullp, spirit_event: Qspirit,\n"
    "  spirit_actor: Qs, pirate_ship_actor: Qpirate, ship_stage: Qshipst, ship_removed_actor: Qrm,\n"
    "  ship_character_actor: Qsc, ship_trigger_area_actor: Qtarea, ship_door_actor: Qdoor,\n"
    "  ship_scene_event: Qship_scene_14, tower_stage: Qtower, guardian_actors: [Qg1, Qg2, Qg3],\n"
    "  guardian_events: [Qg1_done, Qg2_done, Qg3_done], guardian_message_event: Qg2_talk,\n"
    "  monument_event: Qmonu_ev, platform_actors: [Qp1, Qp2, Qp3], series_word: Qseries,\n"
    "  currency_unit_label: Unit_Qcoin_00, chest_model: Qchestmodel, ammunition_noun_en: Qarrow,\n"
    "  ammunition_noun_es: Qflecha, ammunition_noun_fr: \"Qf\xC3\xA8" "chex\", explosive_noun_es: Qbomba,\n"
    "  explosive_noun_fr: Qbombe,\n"
    "  english_text_fix: [Invented words that fill the first run ok, Second run of invented words here, Qrup,\n"
    "    abc, Qfiv, and the ends.]}\n";

// Fills just the fields named here; others, such as the chest and raft actors that the YAML also
// gives, keep what the caller had. A value changed here must change in kInventedStageEditNamesYaml
// too, or the two stop describing the same data.
inline void setInventedScreenNames(StageEditNames& n) {
  n.switchOperatorActor = "Qops";
  n.monumentActor = "Qmonu";
  n.towerWarpActor = "Qtwarp";
  n.environmentTagActor = "Qenv";
  n.attentionTagActor = "Qatt";
  n.appearingEvent = "Qappearing_ev";
  n.pirateShipActor = "Qpirate";
  n.shipStage = "Qshipst";
  n.shipRemovedActor = "Qrm";
  n.shipCharacterActor = "Qsc";
  n.shipTriggerAreaActor = "Qtarea";
  n.shipDoorActor = "Qdoor";
  n.shipSceneEvent = "Qship_scene_14";
  n.towerStage = "Qtower";
  n.guardianActors = {"Qg1", "Qg2", "Qg3"};
  n.guardianEvents = {"Qg1_done", "Qg2_done", "Qg3_done"};
  n.guardianMessageEvent = "Qg2_talk";
  n.monumentEvent = "Qmonu_ev";
  n.platformActors = {"Qp1", "Qp2", "Qp3"};
  n.seriesWord = "Qseries";
  n.currencyUnitLabel = "Unit_Qcoin_00";
  n.chestModel = "Qchestmodel";
  n.ammunitionNounEn = u"Qarrow";
  n.ammunitionNounEs = u"Qflecha";
  n.ammunitionNounFr = u"Qf\u00E8chex";
  n.explosiveNounEs = u"Qbomba";
  n.explosiveNounFr = u"Qbombe";
  // Six pieces in the order of the YAML list, where the commas separate the items.
  n.englishTextFix = {u"Invented words that fill the first run ok", u"Second run of invented words here", u"Qrup",
                      u"abc", u"Qfiv", u"and the ends."};
}

// Installs the invented screen names for a test and puts the game data back after it.
class WithInventedScreenNames : public ::testing::Test {
 protected:
  // The current data is copied twice, so the edit touches `data` and leaves `saved` as it was. The
  // log is cleared last, so a test sees no lines logged while the names were installed.
  void SetUp() override {
    saved = randomizerGameData();
    RandomizerGameData data = saved;
    setInventedScreenNames(data.stageEditNames);
    setRandomizerGameData(data);
    logic_test::clearLog();
  }
  void TearDown() override { setRandomizerGameData(saved); }
  // Holds the whole game data, not just the names. A derived fixture with its own SetUp must call
  // this one, or TearDown installs a default-constructed value.
  RandomizerGameData saved;
};
}  // namespace tweaks_test
