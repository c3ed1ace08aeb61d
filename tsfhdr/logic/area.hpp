// A logic area: its event accesses, location accesses and exits, and the backward walks
// that find the islands, dungeons and hint regions leading to it.
#pragma once
#include <list>
#include <string>

#include "logic/entrance.hpp"
#include "logic/requirement.hpp"

class Location;
class World;
class Area;

struct EventAccess {
    EventId event = 0;
    Requirement requirement;
    Area* area = nullptr;
    World* world = nullptr;
};

struct LocationAccess {
    Area* area = nullptr;
    Location* location = nullptr;
    Requirement requirement;
};

class Area {
public:
    std::string name;
    std::string island;
    std::string dungeon;
    std::string hintRegion;
    // std::list keeps element addresses valid: other records point into these lists.
    std::list<EventAccess> events;
    std::list<LocationAccess> locations;
    std::list<Entrance> exits;
    std::list<Entrance*> entrances;
    World* world = nullptr;
    bool isAccessible = false;

    std::list<std::string> collectIslands();
    std::list<std::string> collectDungeons();
    std::list<std::string> collectHintRegions(bool skipIslands = false);
};
