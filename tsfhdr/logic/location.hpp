// One place in the game that holds an item, with its categories, names, original and
// placed items, flattened requirement and the modification that writes the item.
#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "logic/item.hpp"
#include "logic/location_modification.hpp"
#include "logic/requirement.hpp"

class World;
struct LocationAccess;

// The numeric values matter, not just the names: nameToLocationCategory casts vocabulary values
// straight to this type, and the non-spoiler log tests for 24 (RareEnemy) and 29 (HintGiver) as
// plain numbers. An entry inserted in the middle would shift both without a compile error.
enum struct LocationCategory : uint32_t {
    INVALID = 0,
    Misc,
    Dungeon,
    CharacterReward,
    IslandPuzzle,
    CollectibleTrading,
    Mail,
    CombatChallenge,
    FreeGift,
    Minigame,
    GridMinigame,
    RevealedChest,
    PuzzleSecretCave,
    CombatSecretCave,
    Platform,
    Raft,
    ReefChest,
    SeaMonster,
    Submarine,
    EnemyVessel,
    LongSideQuest,
    ShortSideQuest,
    ExpensivePurchase,
    SunkenTreasure,
    RareEnemy,
    DungeonSecret,
    Obscure,
    Other,
    AlwaysProgression,
    HintGiver,
};

// INVALID is the answer for an unknown name, while DoNothing is a kind the data can ask for.
enum struct ModificationType : uint32_t {
    INVALID = 0,
    Chest,
    Actor,
    SCOB,
    Event,
    RPX,
    Custom_Symbol,
    Boss,
    DoNothing,
};

LocationCategory nameToLocationCategory(const std::string& name);
ModificationType nameToModificationType(const std::string& name);

class Location {
public:
    Location();
    // Deleting the copy also leaves the class without a move, so a Location keeps its address for
    // life, which the raw pointers to it and the last step of LocationOrder rely on.
    Location(const Location&) = delete;
    Location& operator=(const Location&) = delete;

    std::string getName() const;
    bool operator<(const Location& other) const;

    bool isBarrenHintTarget() const;
    bool isNotRequired() const;
    std::u16string getHintImportanceText(const std::string& language) const;

    std::unordered_map<std::string, std::string> names;
    std::unordered_set<LocationCategory> categories;
    bool progression = false;
    bool isBossLocation = false;
    bool isRequiredBossLocation = false;
    uint8_t stageId = 0;
    bool isPlandomized = false;
    bool hasBeenHinted = false;
    // Set by placeFixedItems; like isPlandomized, it makes resetPlacedItems leave currentItem
    // alone.
    bool hasKnownVanillaItem = false;
    bool raceModeItemPlaced = false;
    Item originalItem;
    Item currentItem;
    // Left at -1, the location sorts before those of its world with priorities from 0 up.
    int32_t sortPriority = -1;
    std::list<std::string> hintRegions;
    std::list<LocationAccess*> accesses;
    std::string hintPriority;
    // Owned here; the constructor installs the base class, whose write succeeds without doing
    // anything.
    std::unique_ptr<LocationModification> modification;
    World* world = nullptr;
    Requirement computedRequirement;
    std::unordered_set<GameItem> requirementGameItems;
    std::vector<Location*> pathLocations;
    std::list<Location*> outsideDependentLocations;
    bool hasBeenFound = false;
    // Scratch mark of reachableLocations: equal to its pass number while this location is
    // in the allowed list of that pass.
    uint64_t allowedPass = 0;
    std::string messageLabel;
    std::unordered_map<std::string, std::string> goalNames;
    std::string trackerNote;
    std::set<std::string> trackerNoteAreas;
};
