/*
 * Translates options, their enumerated values and location names between the program's types and
 * the text used for them. Each enumeration has a constant two-way table, and the public converters
 * only look names up there; options have a similar table generated from the option list. An
 * unknown name or value gives an invalid marker instead of an error. Location names come from a
 * logic data file, read when first asked for and then kept for the process; a failed read is
 * logged and gives an empty set.
 */
#include "seedgen/option_names.h"

#include <unordered_map>
#include <utility>
#include <vector>

#include "utility/error_log.h"
#include "utility/paths.h"
#include "utility/string.h"
#include "utility/yaml.h"

namespace {
// One enumeration's names both ways, built before main from its value list.
template <typename E>
struct ValueNames {
  // Both maps are filled from the same pairs, so a listed value turned into its name and back
  // gives the same value. emplace keeps the first entry, so a name or value repeated in the list
  // would not replace the earlier one.
  ValueNames(std::initializer_list<std::pair<E, const char*>> pairs) {
    for (const auto& [value, name] : pairs) {
      byName.emplace(name, value);
      byValue.emplace(value, name);
    }
  }
  // The match is exact, including case and spaces: "Race Mode" is found, "RaceMode" gives INVALID.
  // Each enumeration used with this template must therefore have an INVALID enumerator.
  E toValue(const std::string& name) const {
    const auto it = byName.find(name);
    return it == byName.end() ? E::INVALID : it->second;
  }
  std::string toName(E value) const {
    const auto it = byValue.find(value);
    return it == byValue.end() ? "INVALID" : it->second;
  }
  // Lets a caller that tries several enumerations in turn ask whether a name belongs here without
  // comparing against each type's own INVALID.
  bool has(const std::string& name) const { return byName.contains(name); }
  std::unordered_map<std::string, E> byName;
  std::unordered_map<E, std::string> byValue;
};

const ValueNames<GameVersion> gameVersions{{GameVersion::HD, "HD"}, {GameVersion::SD, "SD"}};
const ValueNames<ProgressionDungeons> progressionDungeons{{ProgressionDungeons::Disabled, "Disabled"},
                                                          {ProgressionDungeons::Standard, "Standard"},
                                                          {ProgressionDungeons::RaceMode, "Race Mode"}};
const ValueNames<DungeonItemPlacement> dungeonItemPlacements{
    {DungeonItemPlacement::Vanilla, "Vanilla"},       {DungeonItemPlacement::OwnDungeon, "Own Dungeon"},
    {DungeonItemPlacement::AnyDungeon, "Any Dungeon"}, {DungeonItemPlacement::Overworld, "Overworld"},
    {DungeonItemPlacement::Keysanity, "Keysanity"}};
const ValueNames<ShuffleCaveEntrances> shuffleCaveEntrances{
    {ShuffleCaveEntrances::Disabled, "Disabled"},
    {ShuffleCaveEntrances::Caves, "Caves"},
    {ShuffleCaveEntrances::CavesAndFairies, "Caves and Fairies"}};
const ValueNames<PigColor> pigColors{
    {PigColor::Black, "Black"}, {PigColor::Pink, "Pink"}, {PigColor::Spotted, "Spotted"}, {PigColor::Random, "Random"}};
const ValueNames<TargetType> targetTypes{{TargetType::Hold, "Hold"}, {TargetType::Switch, "Switch"}};
const ValueNames<CameraPreference> cameraPreferences{{CameraPreference::Standard, "Standard"},
                                                     {CameraPreference::ReverseLeftRight, "Reverse Left/Right"}};
const ValueNames<FirstPersonCamera> firstPersonCameras{{FirstPersonCamera::Standard, "Standard"},
                                                       {FirstPersonCamera::ReverseUpDown, "Reverse Up/Down"}};
const ValueNames<Gyroscope> gyroscopes{{Gyroscope::Off, "Off"}, {Gyroscope::On, "On"}};
const ValueNames<UIDisplay> uiDisplays{{UIDisplay::On, "On"}, {UIDisplay::Off, "Off"}};

struct OptionNames {
  std::unordered_map<std::string, Option> byName;
  std::unordered_map<Option, std::string> byOption;
};

// Built at the first call, so it is ready even when used during another file's static
// initialisation, where the tables above might not exist yet.
const OptionNames& optionNames() {
  static const OptionNames names = [] {
    OptionNames out;
// Expands once per entry of the option list. An entry whose display text is empty is entered in
// neither map, so it cannot be found by name and its option reads as "Invalid Option".
#define X(number, name, field, display)                    \
  if (*display) {                                          \
    out.byName.emplace(display, Option::name);             \
    out.byOption.emplace(Option::name, display);           \
  }
#include "seedgen/option_list.inl"
#undef X
    // The logic data has spelled three names differently; both spellings are read.
    out.byName.emplace("RandomCharts", Option::RANDOMIZE_CHARTS);
    // The extra spellings go into byName alone, so optionToName still returns the display text
    // from the list.
    out.byName.emplace("Path ints", Option::PATH_HINTS);
    out.byName.emplace("Pig Color", Option::PIG_COLOR);
    return out;
  }();
  return names;
}

// The excluded-locations setting is written as one bit per location of this file, so a file
// without locations (emptied, say) leaves the permalink nothing to write; the cause names it.
std::set<std::string> loadLocationNames() {
  const std::filesystem::path file = Utility::getDataPath() / "logic" / "location_data.yaml";
  const std::string named = "The logic file " + Utility::Str::quotedPath(file);
  YAML::Node root;
  if (std::string why; !LoadYAML(root, file, true, &why)) {
    ErrorLog::getInstance().logCause(named + " " + why);
    return {};
  }
  std::set<std::string> names;
  if (!root.IsSequence() || root.size() == 0) {
    ErrorLog::getInstance().logCause(named + " holds no list of locations");
    return names;
  }
  // A set keeps the names sorted and drops repeats, so its order does not depend on the order in
  // the file, and two locations with the same English name count once.
  for (size_t i = 0; i < root.size(); ++i) {
    const YAML::Node location = root[i];
    // The order of the tests matters: a key is looked up only in a map, and IsDefined comes before
    // IsMap because yaml-cpp throws when the type of a missing key's node is asked.
    const auto english = location.IsMap() && location["Names"].IsDefined() && location["Names"].IsMap()
                             ? Utility::yamlScalar(location["Names"]["English"])
                             : std::nullopt;
    if (!english) {
      // Counted from 1 for the reader: index 0 is reported as location 1.
      ErrorLog::getInstance().logCause(named + ": its location " + std::to_string(i + 1) +
                                       " has no key \"Names\" with an \"English\" name");
      // Names already gathered are dropped too. A partial set would hold fewer locations than the
      // file, and the permalink's bits are counted by location.
      return {};
    }
    names.insert(*english);
  }
  return names;
}
}  // namespace

Option nameToOption(const std::string& name) {
  const auto& names = optionNames().byName;
  const auto it = names.find(name);
  return it == names.end() ? Option::INVALID : it->second;
}

std::string optionToName(const Option& option) {
  const auto& names = optionNames().byOption;
  const auto it = names.find(option);
  return it == names.end() ? "Invalid Option" : it->second;
}

// Each converter from here on is a plain lookup in its own table, so "HD" gives GameVersion::HD
// and "hd" gives GameVersion::INVALID.
GameVersion nameToGameVersion(const std::string& name) { return gameVersions.toValue(name); }
std::string gameVersionToName(const GameVersion& value) { return gameVersions.toName(value); }
ProgressionDungeons nameToProgressionDungeons(const std::string& name) { return progressionDungeons.toValue(name); }
std::string progressionDungeonsToName(const ProgressionDungeons& value) { return progressionDungeons.toName(value); }
DungeonItemPlacement nameToDungeonItemPlacement(const std::string& name) { return dungeonItemPlacements.toValue(name); }
std::string dungeonItemPlacementToName(const DungeonItemPlacement& value) { return dungeonItemPlacements.toName(value); }
ShuffleCaveEntrances nameToShuffleCaveEntrances(const std::string& name) { return shuffleCaveEntrances.toValue(name); }
std::string shuffleCaveEntrancesToName(const ShuffleCaveEntrances& value) { return shuffleCaveEntrances.toName(value); }
PigColor nameToPigColor(const std::string& name) { return pigColors.toValue(name); }
std::string pigColorToName(const PigColor& value) { return pigColors.toName(value); }
TargetType nameToTargetType(const std::string& name) { return targetTypes.toValue(name); }
std::string targetTypeToName(const TargetType& value) { return targetTypes.toName(value); }
CameraPreference nameToCameraPreference(const std::string& name) { return cameraPreferences.toValue(name); }
std::string cameraPreferenceToName(const CameraPreference& value) { return cameraPreferences.toName(value); }
FirstPersonCamera nameToFirstPersonCamera(const std::string& name) { return firstPersonCameras.toValue(name); }
std::string firstPersonCameraToName(const FirstPersonCamera& value) { return firstPersonCameras.toName(value); }
Gyroscope nameToGyroscope(const std::string& name) { return gyroscopes.toValue(name); }
std::string gyroscopeToName(const Gyroscope& value) { return gyroscopes.toName(value); }
UIDisplay nameToUIDisplay(const std::string& name) { return uiDisplays.toValue(name); }
std::string uiDisplayToName(const UIDisplay& value) { return uiDisplays.toName(value); }

// The first table that holds the name decides, so the order of these lines is part of the result:
// "Standard" is in both camera tables and gives the CameraPreference number. The other
// enumerations are not consulted, so "Keysanity" gives -1, as does an unknown name.
int nameToOptionValue(const std::string& name) {
  if (pigColors.has(name)) return static_cast<int>(pigColors.toValue(name));
  if (targetTypes.has(name)) return static_cast<int>(targetTypes.toValue(name));
  if (cameraPreferences.has(name)) return static_cast<int>(cameraPreferences.toValue(name));
  if (firstPersonCameras.has(name)) return static_cast<int>(firstPersonCameras.toValue(name));
  if (gyroscopes.has(name)) return static_cast<int>(gyroscopes.toValue(name));
  if (uiDisplays.has(name)) return static_cast<int>(uiDisplays.toValue(name));
  return -1;
}

// An empty set means not loaded yet, so after a failed read the next call tries the file again and
// logs again on failure. Callers get a reference to the one static set, which stays unchanged once
// it holds names.
const std::set<std::string>& getAllLocationNames() {
  static std::set<std::string> names;
  if (names.empty()) names = loadLocationNames();
  return names;
}
