// The one-byte GameItem id space and its fixed tables: the two name tables, the island
// charts, the starting-gear choices and the id sets that classify items.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <unordered_set>

enum struct GameItem : uint8_t {
    HeartPiece = 7,
    HeartContainer = 8,
    NOTHING = 23,
    GAME_BEATABLE = 24,
    INVALID = 255,
};

GameItem nameToGameItem(const std::string& name);
std::string gameItemToName(GameItem item);
// The chart that leads to island 1 to 49; INVALID for any other number.
GameItem islandChart(uint8_t island);
std::unordered_multiset<GameItem> startingItemChoices();

namespace GameItemSets {
const std::set<GameItem>& junk();
const std::set<GameItem>& filler();
const std::set<GameItem>& dungeonMaps();
const std::set<GameItem>& compasses();
const std::set<GameItem>& smallKeys();
const std::set<GameItem>& bigKeys();
}  // namespace GameItemSets

inline bool isIslandChartId(GameItem item) {
    const auto v = static_cast<uint8_t>(item);
    return (v >= 204 && v <= 218) || (v >= 221 && v <= 254);
}

// Gives the option record's configuration code the item names and starting-item choices;
// the program calls it once at start-up, before reading the configuration.
void installLogicNeighbourServices();
