// A world's item pool and starting inventory as item names, and the junk-item draw that
// fills whatever the pool cannot.
#pragma once
#include <string>
#include <vector>

#include "logic/world.hpp"

// The pool table in name order, then the dungeon items, swords, health and the last trade item.
// The eighth trade item's starting count is the option starting_blue_jellies.
std::vector<std::string> buildItemPool(const Settings& settings, const World& world);
// The always-given items and the starting gear, sorted byte-wise.
std::vector<std::string> buildStartingInventory(const Settings& settings);
// One draw from the engine.
std::string randomJunkItem();
