// One dungeon's record: key items, locations, race-mode location, entry and warp points.
#pragma once
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "logic/item.hpp"
#include "logic/services.hpp"

class Location;
class Area;
class Entrance;

struct Dungeon {
    int keyCount = -1;
    Item smallKey;
    Item bigKey;
    Item map;
    Item compass;
    std::list<Location*> locations;
    Location* raceModeLocation = nullptr;
    Area* startingArea = nullptr;
    Entrance* startingEntrance = nullptr;
    std::list<std::string> islands;
    std::string name;
    bool isRequiredDungeon = false;
    bool hasNaturalRaceModeLocation = false;
    std::string savewarpStage;
    uint8_t savewarpRoom = 0;
    uint8_t savewarpSpawn = 0;
    std::string warpExitStage;
    uint8_t warpExitRoom = 0;
    uint8_t warpExitSpawn = 0;

    // Every outside-dependent location of the dungeon's locations, in order, repeats kept.
    std::list<Location*> outsideDependentLocations() const;
};

bool isDungeonName(const std::string& name);

// In-place shuffle with the process-wide engine: n - 1 draws for n elements.
template <typename T>
void seededShuffle(std::vector<T>& list) {
    if (list.size() < 2) return;
    const int n = static_cast<int>(list.size());
    for (int i = 0; i < n - 1; ++i) {
        const int j = randomInRange(i, n);
        std::swap(list[static_cast<size_t>(i)], list[static_cast<size_t>(j)]);
    }
}
