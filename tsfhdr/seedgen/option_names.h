// Names of options and of their values: the display names used by the logic data and the error
// log's header, the value names used in the YAML files, and the set of all location names that
// lays out the permalink's excluded-location bits. Lookups are exact and case-sensitive; an
// unknown name gives 0, -1 or the enumeration's INVALID marker, an unknown value "INVALID".
#pragma once
#include <set>
#include <string>

#include "seedgen/settings.h"

// Options 29, 71 and 89 have two spellings each ("RandomCharts"/"Random Charts",
// "Path ints"/"Path Hints", "Pig Color"/"PigColor"); both are accepted.
Option nameToOption(const std::string& name);
// "Invalid Option" for options without a display name (0, 1, outside 2..101); options 29,
// 71 and 89 give "Random Charts", "Path Hints" and "PigColor".
std::string optionToName(const Option& option);

GameVersion nameToGameVersion(const std::string& name);
std::string gameVersionToName(const GameVersion& value);
ProgressionDungeons nameToProgressionDungeons(const std::string& name);
std::string progressionDungeonsToName(const ProgressionDungeons& value);
DungeonItemPlacement nameToDungeonItemPlacement(const std::string& name);
std::string dungeonItemPlacementToName(const DungeonItemPlacement& value);
ShuffleCaveEntrances nameToShuffleCaveEntrances(const std::string& name);
std::string shuffleCaveEntrancesToName(const ShuffleCaveEntrances& value);
PigColor nameToPigColor(const std::string& name);
std::string pigColorToName(const PigColor& value);
TargetType nameToTargetType(const std::string& name);
std::string targetTypeToName(const TargetType& value);
CameraPreference nameToCameraPreference(const std::string& name);
std::string cameraPreferenceToName(const CameraPreference& value);
FirstPersonCamera nameToFirstPersonCamera(const std::string& name);
std::string firstPersonCameraToName(const FirstPersonCamera& value);
Gyroscope nameToGyroscope(const std::string& name);
std::string gyroscopeToName(const Gyroscope& value);
UIDisplay nameToUIDisplay(const std::string& name);
std::string uiDisplayToName(const UIDisplay& value);

// The value of the first of the PigColor, TargetType, CameraPreference, FirstPersonCamera,
// Gyroscope and UIDisplay names that holds it; -1 when none does.
int nameToOptionValue(const std::string& name);

// The English names of every location of data/logic/location_data.yaml, byte-wise ordered;
// empty when they could not be loaded (the next call tries again). Main thread only.
const std::set<std::string>& getAllLocationNames();
