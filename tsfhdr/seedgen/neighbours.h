// Operations of later subsystems that the configuration needs: the world model's item names
// and starting-item choices (the world model itself builds on the option record, so it cannot
// be linked from here). It installs its operations at start-up; until then no item has a
// name and the choices are empty.
#pragma once
#include <string>
#include <unordered_set>

#include "seedgen/settings.h"

struct NeighbourServices {
  GameItem (*nameToGameItem)(const std::string& name) = nullptr;
  std::string (*gameItemToName)(GameItem item) = nullptr;
  std::unordered_multiset<GameItem> (*startingItemChoices)() = nullptr;
};

// Installs the operations that are set in services; unset ones stay as they were.
void installNeighbourServices(const NeighbourServices& services);

inline constexpr GameItem kInvalidGameItem = static_cast<GameItem>(255);

GameItem itemFromName(const std::string& name);
std::string itemName(GameItem item);
std::unordered_multiset<GameItem> itemChoices();
