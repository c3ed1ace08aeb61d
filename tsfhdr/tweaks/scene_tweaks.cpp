/*
 * Queues the stage-file changes that take the place of scenes, using edit actions built in
 * stage_edits.cpp. A tweak looks up its stage names first, then opens cache entries in the global
 * session and puts an edit on them. The names are checked before the first openEntry, so a refusal
 * cannot leave half of a two-file change behind. NONE means queued, not applied: the edits run
 * later and give their own results.
 */
#include "tweaks/scene_tweaks.h"

#include "command/RandoSession.h"
#include "tweaks/game_names.h"
#include "tweaks/stage_edits.h"
#include "tweaks/stage_paths.h"

TweakError remove_fortress_revisit_cutscenes(const bool& randomizeBossEntrances) {
  const std::string& stage = tweakStageNames().fortressRevisitStage;
  if (!gameNamesGiven("remove_fortress_revisit_cutscenes(settings.randomize_boss_entrances)",
                      {{"tweak_stages.fortress_revisit_stage", &stage}}))
    return TweakError::DATA_FILE_MISSING;
  // The address is passed on, not the value, because fortressRevisitEdit reads the setting inside
  // its lambda.
  globalSession().openEntry(getRoomDzrPath(stage, 0)).queueEdit(fortressRevisitEdit(&randomizeBossEntrances));
  return TweakError::NONE;
}

TweakError add_chest_in_place_companion_gift() {
  const TweakStageNames& stages = tweakStageNames();
  if (!gameNamesGiven("add_chest_in_place_companion_gift()",
                      {{"tweak_stages.gift_stage", &stages.giftStage},
                       {"world_tweaks.dungeon_stages_in_place_order", &stages.dungeonStages[0]}}))
    return TweakError::DATA_FILE_MISSING;
  // The gift stage's file is edited raw; the first dungeon's as a parsed stage file.
  globalSession().openEntry(getRawStageDzsPath(stages.giftStage)).queueEdit(giftChestRawEdit());
  globalSession().openEntry(getStageDzsPath(stages.dungeonStages[0])).queueEdit(giftChestEdit());
  return TweakError::NONE;
}

TweakError add_chest_in_place_fountain_reward_cutscene() {
  const std::string& sea = patchingNames().seaStage;
  if (!gameNamesGiven("add_chest_in_place_fountain_reward_cutscene()", {{"sea_stage", &sea}}))
    return TweakError::DATA_FILE_MISSING;
  globalSession().openEntry(getRawRoomFilePath(sea, 9)).queueEdit(fountainChestEdit());
  return TweakError::NONE;
}
