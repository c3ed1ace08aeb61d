// Values of the game's own data that the randomizer needs by name, from the user's game-data
// file (data/game_data.yaml): the project ships nothing of the game. The file is read once at
// start; until then (and in tests) the built-in placeholders below apply. Its "kestrel"
// section belongs to the runtime's reader; "sea_stage" is read by both.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "customizer/model.h"

// Actor class names that the stage edits write or match, each of the game's fixed length.
struct StageEditNames {
  std::string chestActor;              // 7: treasure chest
  std::string raftActor;               // 5
  std::string bossFlagSwitchActor;     // 5
  std::string allDefeatedSwitchActor;  // 6
  std::string triggerAreaSwitchActor;  // 6
  std::string switchOperatorActor;     // 4
  std::string boxActor;                // 6
  std::string messageTagActor;         // 6
  std::string signActor;               // 6
  std::string explosivePlantActor;     // 7
  std::string hintTagActor;            // 5
  std::string warpPotStem;             // 6: the pot's class name without its digit
  std::string sceneTriggerActor;       // 7: the switch that starts the companion's kidnapping
  std::string kidnapperActor;          // 5
  std::string invisibleWallActor;      // 5
  std::string warpPointActor;          // 7
  std::string shipActor;               // 4: the sailboat
  std::string leafPickupActor;         // 1-8
  std::string itemPickupActor;         // 1-8: the generic one
  std::string antagonistStage;         // 1-8
  std::string oceanStage;              // 3: the file's top-level "sea_stage"
  std::string appearingEvent;          // 13: the tower monument's own event
  std::string monumentActor;           // 1-8
  std::string towerWarpActor;          // 1-8
  std::string environmentTagActor;     // 1-8
  std::string attentionTagActor;       // 1-8
  std::string stoneDoorEvent;          // 8
  std::string pondRockActor;           // 6
  std::string replacementRockActor;    // 6
  std::string reefCannonActor;         // 1-8
  std::string enemyShipActor;          // 1-8
  std::string eventTriggerActor;       // 1-8
  std::string strongholdWarpActor;     // 6
  std::string grassActor;              // 6
  std::string smallPotActor;           // 6
  std::string skullPotActor;           // 7
  std::string spiritEvent;             // 7
  std::string spiritActor;             // 2: its event actor
  // The pirate ship at the town island and the scene in the ship's own stage.
  std::string pirateShipActor;         // 7
  std::string shipStage;               // 1-8
  std::string shipRemovedActor;        // 3
  std::string shipCharacterActor;      // 3: also its event actor
  std::string shipTriggerAreaActor;    // 6
  std::string shipDoorActor;           // 5
  std::string shipSceneEvent;          // 1-14
  // The tower's guardians and their events.
  std::string towerStage;              // 1-8
  std::array<std::string, 3> guardianActors;   // first, second, third (event actors)
  std::array<std::string, 3> guardianEvents;   // their finishing events
  std::string guardianMessageEvent;    // the second guardian's message event
  std::string monumentEvent;
  std::array<std::string, 3> platformActors;   // event actors
  // Screens and texts.
  std::string seriesWord;              // 1-16: the series-logo image is "TitleLogo" + it + "_00^l.bflim"
  std::string currencyUnitLabel;       // 13: the unit-string message of the currency
  std::string chestModel;              // 1-32: the chest model's archive in the 3-D pack
  // Plural item nouns, in code units: ammunition 6 (English), 7 (Spanish), 7 (French);
  // explosive 6 (Spanish), 6 (French).
  std::u16string ammunitionNounEn, ammunitionNounEs, ammunitionNounFr;
  std::u16string explosiveNounEs, explosiveNounFr;
  // The corrected English message: its six text runs of 41, 33, 4, 3, 4 and 13 units.
  std::array<std::u16string, 6> englishTextFix;
};

struct RandomizerGameData {
  // In the order of the flags: E, A, B, C, F, D.
  std::array<std::string, 6> bossNames;
  std::set<std::string> defaultExcludedLocations;
  std::vector<uint8_t> defaultStartingGear;  // item ids
  std::string usTitleId;  // 16 hex digits as meta.xml writes them
  std::string jpTitleId;
  std::string euTitleId;
  std::string longNameEn;  // 37 characters: series line, line feed, title line
  PlayerModelData playerModel;
  // The world model's vocabulary; empty parts keep the built-in names.
  std::map<uint8_t, std::string> itemNames;
  std::vector<std::string> islandNames;   // 49, sea rooms 1 to 49
  std::vector<std::string> dungeonNames;  // 6
  std::string arenaSuffix;    // 12 characters: the ending of the arena areas' names
  std::string fixedCaveArea;  // the cave area whose entrances stay while entrances are coupled
  std::string seaStage;       // 3 characters: the open-sea stage, top-level "sea_stage"
  // Optional section "stage_edit_names"; when present every key of it is required.
  StageEditNames stageEditNames;
};

const RandomizerGameData& randomizerGameData();
// Replaces what randomizerGameData() returns (the loader's result; tests' own values).
void setRandomizerGameData(RandomizerGameData data);

// Reads the file into data. On failure returns false and sets failure to one line naming the
// file and the key.
bool readRandomizerGameData(const std::filesystem::path& file, RandomizerGameData& data, std::string& failure);
struct Settings;
// A section (or top-level key) of the file that a run needs, and what needs it.
struct NeededSection {
  std::string key;
  std::string neededBy;
};
// What a run with these settings needs of the file besides the keys the reader requires; a
// setting that is off needs nothing.
std::vector<NeededSection> neededGameDataSections(const Settings& settings);
// The empty text when the file holds each needed section; otherwise one line naming the file
// and the first section missing.
std::string missingGameDataSection(const std::filesystem::path& file, const Settings& settings);

// Reads the file and installs it (also the player model's names); false after logging the line.
bool loadRandomizerGameData(const std::filesystem::path& file);
