// The game's own names that the game patching needs, told by role: the sea stage, the actor
// classes that hold items, the paired stages, the special island's areas, the warp-exit
// event and the dungeons in their fixed place order. The project ships none of them: the
// user's game-data file supplies them, tests set invented ones. Until set, every name is
// empty, so nothing matches.
#pragma once
#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include <yaml-cpp/yaml.h>

struct PatchingNames {
  std::string seaStage;  // 3 characters: the file's top-level "sea_stage"
  // Actors whose parameters take the item id, by the mask they use.
  std::string itemActorHigh;        // mask 0x0000FF00
  std::string itemActorLow;         // mask 0x000000FF
  std::array<std::string, 6> salvageActors;  // mask 0x00000FF0
  std::string furtherItemActor;     // mask 0x000000FF
  std::string fieldItemActor;       // mask 0x000000FF, plus the bits 24-25 rule
  std::string flyingFieldItemActor;
  std::array<std::string, 12> zRotItemActors;
  std::array<std::string, 2> xRotItemActors;
  // Two stages sharing one trigger actor (matched on its first 6 characters).
  std::array<std::string, 2> pairedStages;
  std::string pairedStageTrigger;
  // The island whose inner-cave exit is special-cased, by its three area names.
  std::string specialIslandInnerCave;
  std::string specialIsland;
  std::string specialIslandInterior;
  std::string warpExitEvent;
  // First, second, tower, stronghold, fifth, sixth dungeon.
  std::array<std::string, 6> dungeonNames;

  const std::string& stronghold() const { return dungeonNames[3]; }
};

const PatchingNames& patchingNames();
void setPatchingNames(const PatchingNames& names);

// Reads the names from their section of the game-data file, one key per role (see the
// source for the keys; the sea stage is the file's top-level "sea_stage", which names keeps).
// Returns the empty text when every key is present with a string (or list of strings) of the
// required count and length; otherwise the first failing key, and names is left unchanged.
std::string readPatchingNames(const YAML::Node& section, PatchingNames& names);

// The game's names that the hint edits need: the hint giver's two-letter actor class and its
// seven-unit exclamation (two two-letter words, a blank between them, '!' and a blank).
struct EditNames {
  std::string hintGiverActor;
  std::u16string hintGiverExclamation;
};

const EditNames& editNames();
void setEditNames(const EditNames& names);
// As readPatchingNames: the empty text, or the first key that is missing or has the wrong
// length (names then unchanged).
std::string readEditNames(const YAML::Node& section, EditNames& names);

// The stages the catalogue's tweaks open, told by role (the sea stage is PatchingNames'),
// from the game-data section "tweak_stages"; the dungeon stages and the volcano island's stage
// are world_tweaks' keys, copied here. Until set every name is empty, and a tweak that needs
// one opens nothing.
struct TweakStageNames {
  // First, second, tower, stronghold, fifth, sixth dungeon.
  std::array<std::string, 6> dungeonStages;
  std::string leafItemStage;
  std::string fortressRevisitStage;  // the revisited stronghold's tower
  std::string giftStage;             // where the companion hands over its gift
  std::string seaSpiritStage;        // 7 characters
  std::string legendarySwordStage;   // 7 characters
  std::string undergroundStage;      // the hero's underground room
  std::string shopInteriorStage;
  std::string volcanoIslandStage;
  std::string fairyFountainStem;     // the six fountains are the stem + "01" to "06"
};

const TweakStageNames& tweakStageNames();
void setTweakStageNames(const TweakStageNames& names);
// As readPatchingNames: the empty text, or the first key that is missing or has the wrong
// length (names then unchanged). The dungeon stages and the volcano island's stage are not
// this section's: names keeps them.
std::string readTweakStageNames(const YAML::Node& section, TweakStageNames& names);

// For a tweak that needs game names, each given with its key ("tweak_stages.gift_stage"):
// true when none is empty; otherwise false after the line "Not applying <tweak>: the
// game-data file gives no <key>" for the first empty one.
using NamedKey = std::pair<std::string_view, const std::string*>;
bool gameNamesGiven(std::string_view tweak, std::initializer_list<NamedKey> names);
// gameNamesGiven for the sea stage alone (the file's top-level "sea_stage").
bool seaStageGiven(std::string_view tweak);
