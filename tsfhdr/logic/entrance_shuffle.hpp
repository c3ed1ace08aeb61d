// The entrance shuffle: the shuffle table that types and pairs entrances, the pools the
// settings ask for, the assumed-target reconnection with its placement check, and the
// plandomized entrances and starting island.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "logic/world.hpp"

enum struct EntranceShuffleError : uint32_t {
    NONE = 0,
    BAD_PLAYER_SPAWN,
    BAD_ENTRANCE_SHUFFLE_TABLE_ENTRY,
    RAN_OUT_OF_RETRIES,
    NO_MORE_VALID_ENTRANCES,
    ALL_LOCATIONS_NOT_REACHABLE,
    AMBIGUOUS_BOSS_ISLAND,
    NOT_ENOUGH_SPHERE_ZERO_LOCATIONS,
    ATTEMPTED_SELF_CONNECTION,
    FAILED_TO_DISCONNECT_TARGET,
    SAVEWARP_SANDWICH,
    PLANDOMIZER_ERROR,
};
std::string entranceShuffleErrorName(EntranceShuffleError error);

using EntrancePools = std::map<EntranceType, std::vector<Entrance*>>;

// Reads data/logic/entrance_shuffle_table.yaml unless a table path is given.
EntranceShuffleError applyEntranceShuffleTable(World* world);
EntranceShuffleError applyEntranceShuffleTable(World* world, const std::filesystem::path& table);
// placed null: the final form, which adds the sphere-zero test fill of the major items.
EntranceShuffleError checkEntrancePlacement(std::vector<World>& worlds, Entrance* placed, std::vector<Item> itemPool);

EntranceShuffleError randomizeEntrances(std::vector<World>& worlds);
EntrancePools buildEntrancePools(World& world, std::set<EntranceType>& mixedTypes);
std::vector<Entrance*> reversesOfPool(EntrancePools& pools, EntranceType type);
EntrancePools buildTargetPools(EntrancePools& pools);
void attachToTarget(Entrance* entrance, Entrance* target);
void detachFromTarget(Entrance* entrance, Entrance* target);
