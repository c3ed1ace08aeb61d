// The item fill: every item of every world's pool placed so that all worlds stay
// beatable, pool by pool from the most restricted, with the placement algorithms it is
// built from (assumed fill, random fill, sphere-zero expansion), the major-item marking,
// the fixed placements and the reset between tries.
#pragma once
#include <cstdint>
#include <vector>

#include "logic/world.hpp"

enum struct FillError : uint32_t {
    NONE = 0,
    COULD_NOT_PLACE_ITEM = 1,
    MORE_ITEMS_THAN_LOCATIONS = 2,
    NO_REACHABLE_LOCATIONS = 3,
    GAME_NOT_BEATABLE = 4,
    NOT_ENOUGH_PROGRESSION_LOCATIONS = 5,
    PLANDOMIZED_MAJOR_ITEM = 6,
};

// Bounds of the expansion's work: combinations tried per pass, and expansions granted to
// one assumed fill. Reaching either gives COULD_NOT_PLACE_ITEM.
inline constexpr uint64_t kMaxSphereZeroCombinations = 20000;
inline constexpr int kMaxSphereZeroExpansions = 8;

FillError fillWorlds(std::vector<World>& worlds);

// One draw; removes and returns the drawn element.
Item popRandomItem(std::vector<Item>& items);
void removeItemsFromPool(std::vector<Item>& pool, const std::vector<Item>& items);
std::vector<Item> takeNonJunkItems(std::vector<Item>& pool);
// Places items without logic; drops filled locations from the list first.
FillError randomFill(std::vector<Item>& items, std::vector<Location*>& locations);
// Places itemsToPlace where they stay reachable while itemPool and the unplaced items are owned.
FillError assumedFill(std::vector<World>& worlds, std::vector<Item>& itemsToPlace, const std::vector<Item>& itemPool,
                      const std::vector<Location*>& allowedLocations, int worldToFill = -1);
// Makes at least minimumLocations of the allowed locations reachable from the start.
FillError expandSphereZero(std::vector<World>& worlds, std::vector<Item>& pool, std::vector<Location*> allowedLocations,
                           size_t minimumLocations);
FillError fillJunk(std::vector<Item>& pool, std::vector<Location*>& locations);
void placeDungeonItems(std::vector<World>& worlds, std::vector<Item>& pool);

void determineMajorItems(std::vector<World>& worlds, std::vector<Item>& pool, const std::vector<Location*>& locations);
FillError checkProgressionLocations(std::vector<World>& worlds);

// False when a vanilla dungeon item names an item the data lacks (its cause is logged).
bool placeFixedItems(std::vector<World>& worlds);
void resetPlacedItems(std::vector<World>& worlds);

bool hasCategory(const Location* location, uint32_t category);
