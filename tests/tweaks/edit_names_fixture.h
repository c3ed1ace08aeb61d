// Invented game-data names for the screen, ship and tower edits' tests.
#pragma once
#include "seedgen/game_data.h"

namespace tweaks_test {
inline void setInventedScreenNames(StageEditNames& n) {
  n.switchOperatorActor = "Qops";
  n.monumentActor = "Qmonu";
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
  n.englishTextFix = {u"Invented words that fill the first run ok", u"Second run of invented words here", u"Qrup",
                      u"abc", u"Qfiv", u"and the ends."};
}
}  // namespace tweaks_test
