// The reachability search: from every searched world's "Root", sphere by sphere, which
// areas, events and locations can be reached holding the given items. Everything that
// asks what is reachable (fill, entrance checks, playthrough, hints) goes through it.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "logic/world.hpp"

enum struct SearchMode : uint32_t {
    ACCESSIBLE_LOCATIONS = 1,
    GAME_BEATABLE = 2,
    ALL_LOCATIONS_REACHABLE = 3,
    // Also records the spheres in the first world and holds back required boss defeats.
    GENERATE_PLAYTHROUGH = 4,
};

// Every location reached, each once, in the order found. worldToSearch -1: all worlds.
std::vector<Location*> search(SearchMode mode, std::vector<World>& worlds, const std::vector<Item>& items,
                              int worldToSearch = -1);
// The reached locations of allowedLocations that are still empty, in search order.
std::vector<Location*> reachableLocations(std::vector<World>& worlds, const std::vector<Item>& items,
                                          const std::vector<Location*>& allowedLocations, int worldToSearch = -1);
// The same holding the items of both lists, which need not be joined first.
std::vector<Location*> reachableLocations(std::vector<World>& worlds, std::span<const Item> items,
                                          std::span<const Item> moreItems,
                                          const std::vector<Location*>& allowedLocations, int worldToSearch = -1);
// Only for the flags it leaves on areas and locations.
void searchWorlds(std::vector<World>& worlds, int worldToSearch = -1);
bool gameBeatable(std::vector<World>& worlds);
bool locationsReachable(std::vector<World>& worlds, const std::vector<Item>& items,
                        const std::vector<Location*>& locations, int worldToSearch = -1);
// locationsReachable with one world searched alone; the flags it leaves are on that world only.
// The same answer as a search of all worlds when nothing a search carries (placed items,
// exits, events) crosses from one world to another.
bool locationsReachableInWorld(World& world, const std::vector<Item>& items, const std::vector<Location*>& locations);
bool allLocationsReachable(std::vector<World>& worlds, const std::vector<Item>& items, int worldToSearch = -1);
// Number of searches run since start-up; the benchmark reports it.
uint64_t searchCount();
