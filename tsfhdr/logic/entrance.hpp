// An area exit: the way from its parent area into a connected area, guarded by a
// requirement. Lives by value in its parent area's exit list.
#pragma once
#include <cstdint>
#include <string>

#include "logic/requirement.hpp"

class Area;
class World;

enum struct EntranceType : uint32_t {
    NONE = 0,
    BOSS,
    BOSS_REVERSE,
    MINIBOSS,
    MINIBOSS_REVERSE,
    DUNGEON,
    DUNGEON_REVERSE,
    CAVE,
    CAVE_REVERSE,
    FAIRY,
    FAIRY_REVERSE,
    DOOR,
    DOOR_REVERSE,
    MISC,
    MISC_RESTRICTIVE,
    MISC_REVERSE,
    MIXED,
    MIXED_REVERSE,
    ALL,
};

class Entrance {
public:
    Entrance();

    Area* getParentArea() const { return parentArea; }
    void setParentArea(Area* area) { parentArea = area; }
    Area* getConnectedArea() const { return connectedArea; }
    // Also moves the vanilla target while it is not frozen.
    void setConnectedArea(Area* area);
    Area* vanillaTargetArea() const { return vanillaTarget; }
    // Sets the connected area and appends this exit to its incoming list.
    void connect(Area* area);
    // Removes this exit from the connected area's incoming list; returns that area.
    Area* disconnect();
    void setOriginalName();
    const std::string& getOriginalName() const { return originalName; }

    Requirement& getRequirement() { return requirement; }
    const Requirement& getRequirement() const { return requirement; }
    EntranceType getEntranceType() const { return type; }
    void setEntranceType(EntranceType t) { type = t; }
    EntranceType getInitialEntranceType() const { return initialType; }
    void setInitialEntranceType(EntranceType t) { initialType = t; }
    bool isPrimary() const { return primary; }
    void setAsPrimary() { primary = true; }
    bool isShuffled() const { return shuffled; }
    void setAsShuffled() { shuffled = true; }
    World* getWorld() const { return world; }
    void setWorld(World* w) { world = w; }

    const Requirement& getFlattenedRequirement() const { return flattenedRequirement; }
    // Stores a copy, then simplifies and sorts the copy.
    void setFlattenedRequirement(const Requirement& req);

private:
    Area* parentArea = nullptr;
    Area* connectedArea = nullptr;
    Area* vanillaTarget = nullptr;
    Requirement requirement;
    EntranceType type = EntranceType::NONE;
    EntranceType initialType = EntranceType::NONE;
    bool primary = false;
    std::string originalName;
    bool originalNameSet = false;
    bool vanillaTargetFrozen = false;
    bool shuffled = false;
    World* world = nullptr;
    Requirement flattenedRequirement;
};
