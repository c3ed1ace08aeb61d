// One world's plandomizer choices as the logic model reads them. The plandomizer file
// reader fills the choices; applyPlandoItems resolves them into placements.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "logic/item.hpp"

class Location;
class Entrance;

struct PlandoItem {
    GameItem gameItemId = GameItem::INVALID;
    int32_t worldIndex = 0;
};

struct Plandomizer {
    std::vector<GameItem> randomStartingItemPool;
    uint8_t startingIslandRoomIndex = 0;
    std::unordered_map<std::string, PlandoItem> locationsByName;
    std::unordered_map<Location*, Item> locations;
    // Entrance text to target text as read; the entrance shuffle resolves them.
    std::unordered_map<std::string, std::string> entranceNames;
    std::unordered_map<Entrance*, Entrance*> entrances;
};

// Removes count times the first pool element equal to the item; returns the last removed.
Item takeFromPool(std::vector<Item>& pool, Item item, int count = 1);
