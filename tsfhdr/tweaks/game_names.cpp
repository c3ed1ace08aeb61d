/*
 * Holds three sets of game names in one process-wide store and parses them out of YAML sections.
 * The read functions fill a struct the caller owns and leave the store alone; a set becomes
 * visible to the rest of the program once it goes through its setter. The getters hand out
 * references into the store, and the two "given" checks let a tweak refuse, with a log line, while
 * a name it needs is still empty.
 */
#include "tweaks/game_names.h"

#include <mutex>
#include <optional>
#include <vector>

#include "utility/error_log.h"
#include "utility/string.h"

namespace {
struct State {
  std::mutex mutex;
  PatchingNames names;
  EditNames editNames;
  TweakStageNames stages;
};
// The function-local static is built on the first call, so code that runs during static
// initialisation can already use the store.
State& state() {
  static State s;
  return s;
}
}  // namespace

// Set on the main thread before the writers run; edits only read it afterwards.
const PatchingNames& patchingNames() { return state().names; }

// The lock orders setters among themselves. The getter takes no lock and returns a reference to
// this same object, so a later set also changes what an earlier caller's reference shows.
void setPatchingNames(const PatchingNames& names) {
  std::lock_guard lock(state().mutex);
  state().names = names;
}

const EditNames& editNames() { return state().editNames; }

void setEditNames(const EditNames& names) {
  std::lock_guard lock(state().mutex);
  state().editNames = names;
}

const TweakStageNames& tweakStageNames() { return state().stages; }

void setTweakStageNames(const TweakStageNames& names) {
  std::lock_guard lock(state().mutex);
  state().stages = names;
}

// Stops at the first empty name, so one call logs at most one line even when several are missing.
// The pointers are dereferenced unchecked and must not be null.
bool gameNamesGiven(std::string_view tweak, std::initializer_list<NamedKey> names) {
  for (const auto& [key, name] : names) {
    if (!name->empty()) continue;
    ErrorLog::getInstance().log("Not applying " + std::string(tweak) + ": the game-data file gives no " +
                                std::string(key));
    return false;
  }
  return true;
}

bool seaStageGiven(std::string_view tweak) { return gameNamesGiven(tweak, {{"sea_stage", &patchingNames().seaStage}}); }

namespace {
// A stage file stores actor and stage names in 8 bytes.
constexpr size_t kStoredName = 8;

// Both ends are inclusive and count bytes, not characters: {7, 7} takes exactly seven bytes, and
// the default takes any text that is not empty.
struct Limits {
  size_t minLength = 1;
  size_t maxLength = std::string::npos;
};

// An unquoted number is a scalar too and comes back as its text, while a null, list or map gives
// nullopt.
std::optional<std::string> text(const YAML::Node& node, Limits limits) {
  // A missing key is an invalid node, whose type queries would throw.
  if (!node.IsDefined() || !node.IsScalar()) return std::nullopt;
  const std::string& value = node.Scalar();
  if (value.size() < limits.minLength || value.size() > limits.maxLength) return std::nullopt;
  return value;
}

template <size_t N>
bool list(const YAML::Node& node, Limits limits, std::array<std::string, N>& out) {
  if (!node.IsDefined() || !node.IsSequence() || node.size() != N) return false;
  // Filled apart from out, so a bad last element does not leave out half overwritten.
  std::array<std::string, N> read;
  for (size_t i = 0; i < N; ++i) {
    const auto value = text(node[i], limits);
    if (!value) return false;
    read[i] = *value;
  }
  out = read;
  return true;
}
}  // namespace

std::string readPatchingNames(const YAML::Node& section, PatchingNames& names) {
  if (!section.IsMap()) return "(section)";
  PatchingNames read;
  // The sea stage is not a key of this section. Without this line the final assignment would
  // replace it with an empty string.
  read.seaStage = names.seaStage;
  const Limits actor{1, kStoredName};
  const Limits any{};
  const struct {
    const char* key;
    Limits limits;
    std::string* out;
  } single[] = {
      {"item_actor_high_byte", actor, &read.itemActorHigh},
      {"item_actor_low_byte", actor, &read.itemActorLow},
      {"further_item_actor", actor, &read.furtherItemActor},
      {"field_item_actor", actor, &read.fieldItemActor},
      {"flying_field_item_actor", actor, &read.flyingFieldItemActor},
      {"paired_stage_trigger_actor", {6, kStoredName}, &read.pairedStageTrigger},
      {"special_island_inner_cave_area", any, &read.specialIslandInnerCave},
      {"special_island_area", any, &read.specialIsland},
      {"special_island_interior_area", any, &read.specialIslandInterior},
      {"warp_exit_event", any, &read.warpExitEvent},
  };
  // Table order decides which key is reported when several are bad; the lists are checked after
  // all of these.
  for (const auto& entry : single) {
    const auto value = text(section[entry.key], entry.limits);
    if (!value) return entry.key;
    *entry.out = *value;
  }
  if (!list(section["salvage_point_actors"], actor, read.salvageActors)) return "salvage_point_actors";
  if (!list(section["object_item_actors"], actor, read.zRotItemActors)) return "object_item_actors";
  if (!list(section["rotation_item_actors"], actor, read.xRotItemActors)) return "rotation_item_actors";
  if (!list(section["paired_stages"], {1, kStoredName}, read.pairedStages)) return "paired_stages";
  if (!list(section["dungeons_in_place_order"], any, read.dungeonNames)) return "dungeons_in_place_order";
  names = read;
  return {};
}

std::string readEditNames(const YAML::Node& section, EditNames& names) {
  if (!section.IsMap()) return "(section)";
  EditNames read;
  const auto actor = text(section["hint_giver_actor"], {2, 2});
  if (!actor) return "hint_giver_actor";
  read.hintGiverActor = *actor;
  const auto exclamation = text(section["hint_giver_exclamation"], {});
  if (!exclamation) return "hint_giver_exclamation";
  // The length is checked after conversion because the scalar is UTF-8: an accented letter may
  // take two bytes there but is one UTF-16 unit.
  read.hintGiverExclamation = Utility::Str::toUTF16(*exclamation);
  if (read.hintGiverExclamation.size() != 7) return "hint_giver_exclamation";
  names = read;
  return {};
}

std::string readTweakStageNames(const YAML::Node& section, TweakStageNames& names) {
  if (!section.IsMap()) return "(section)";
  TweakStageNames read;
  // These two come from elsewhere, so they are carried over before names is replaced as a whole.
  read.dungeonStages = names.dungeonStages;
  read.volcanoIslandStage = names.volcanoIslandStage;
  const Limits stage{1, kStoredName};
  const struct {
    const char* key;
    Limits limits;
    std::string* out;
  } single[] = {
      {"leaf_item_stage", stage, &read.leafItemStage},
      {"fortress_revisit_stage", stage, &read.fortressRevisitStage},
      {"gift_stage", stage, &read.giftStage},
      {"sea_spirit_stage", {7, 7}, &read.seaSpiritStage},
      {"legendary_sword_stage", {7, 7}, &read.legendarySwordStage},
      {"underground_stage", stage, &read.undergroundStage},
      {"shop_interior_stage", stage, &read.shopInteriorStage},
      // Two digits follow the stem in a stage name.
      {"fairy_fountain_stem", {1, kStoredName - 2}, &read.fairyFountainStem},
  };
  for (const auto& entry : single) {
    const auto value = text(section[entry.key], entry.limits);
    if (!value) return entry.key;
    *entry.out = *value;
  }
  names = read;
  return {};
}
