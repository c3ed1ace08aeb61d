/*
 * Keeps one program-wide set of stage and area names, and fills such a set from the game-data
 * section. Reading and storing are separate steps: readWorldTweakNames validates into the caller's
 * object, and setWorldTweakNames then makes it current. Tweaks ask worldTweakNamesGiven before
 * they use the names.
 */
#include <mutex>
#include <optional>

#include "tweaks/world_tweaks.h"
#include "utility/error_log.h"

namespace {
struct State {
  std::mutex mutex;
  WorldTweakNames names;
};
// A local static is built on first use, so it is ready even if another file's static initialiser
// asks for it.
State& state() {
  static State s;
  return s;
}

// A stage file stores stage names in 8 bytes.
constexpr size_t kStoredName = 8;

// Limits are inclusive and count bytes; equal limits demand an exact length. An unquoted number is
// a scalar too and passes as its text.
std::optional<std::string> text(const YAML::Node& node, size_t minLength, size_t maxLength) {
  // A missing key is an invalid node, whose type queries would throw.
  if (!node.IsDefined() || !node.IsScalar()) return std::nullopt;
  const std::string& value = node.Scalar();
  if (value.size() < minLength || value.size() > maxLength) return std::nullopt;
  return value;
}
}  // namespace

// Set on the main thread before the tweaks run; edits only read copies.
const WorldTweakNames& worldTweakNames() { return state().names; }

void setWorldTweakNames(const WorldTweakNames& names) {
  // The lock orders writers among themselves. The getter hands out a reference without taking it,
  // so names must not be set while something reads them.
  std::lock_guard lock(state().mutex);
  state().names = names;
}

bool worldTweakNamesGiven(const char* tweak) {
  // The reader sets all or none, so one name tells.
  if (!worldTweakNames().auctionStage.empty()) return true;
  ErrorLog::getInstance().log(std::string("The game-data file names no world_tweaks (needed by ") + tweak + ")");
  return false;
}

std::string readWorldTweakNames(const YAML::Node& section, WorldTweakNames& names) {
  if (!section.IsMap()) return "(section)";
  // Values gather in this local object, so an early return leaves the caller's names as they were.
  WorldTweakNames read;
  const YAML::Node dungeons = section["dungeon_stages_in_place_order"];
  if (!dungeons.IsDefined() || !dungeons.IsSequence() || dungeons.size() != read.dungeonStages.size())
    return "dungeon_stages_in_place_order";
  for (size_t i = 0; i < read.dungeonStages.size(); ++i) {
    // The last entry, the final dungeon, must have exactly 6 characters, the others 1 to 8. A name
    // of 7 characters passes at index 0 and fails at index 6.
    const size_t min = i == 6 ? 6 : 1, max = i == 6 ? 6 : kStoredName;
    const auto value = text(dungeons[i], min, max);
    if (!value) return "dungeon_stages_in_place_order";
    read.dungeonStages[i] = *value;
  }
  const YAML::Node warps = section["cross_dungeon_warp_stages"];
  // In the order of warpStages; a valid name in the wrong slot is caught only where the lengths
  // differ.
  static constexpr size_t kWarpLengths[6] = {7, 6, 5, 7, 5, 4};
  if (!warps.IsDefined() || !warps.IsSequence() || warps.size() != read.warpStages.size())
    return "cross_dungeon_warp_stages";
  for (size_t i = 0; i < read.warpStages.size(); ++i) {
    const auto value = text(warps[i], kWarpLengths[i], kWarpLengths[i]);
    if (!value) return "cross_dungeon_warp_stages";
    read.warpStages[i] = *value;
  }
  const struct {
    const char* key;
    size_t min, max;
    std::string* out;
  } single[] = {
      {"auction_stage", 6, 6, &read.auctionStage},
      {"pond_stage", 1, kStoredName, &read.pondStage},
      {"pond_passage_from_area", 1, std::string::npos, &read.pondPassageFrom},
      {"pond_passage_to_area", 1, std::string::npos, &read.pondPassageTo},
  };
  for (const auto& entry : single) {
    // A missing key, a non-scalar and a bad length all end here as an empty result, and the key is
    // returned as the reason.
    const auto value = text(section[entry.key], entry.min, entry.max);
    if (!value) return entry.key;
    *entry.out = *value;
  }
  names = read;
  return {};
}
