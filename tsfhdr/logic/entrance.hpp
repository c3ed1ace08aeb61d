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

EntranceType entranceTypeFromName(const std::string& name);
// MISC maps to itself unless miscHasOwnReverse; the table reader keeps a MISC row's return MISC.
EntranceType reverseEntranceType(EntranceType type, bool miscHasOwnReverse);

class Entrance {
public:
    Entrance();
    // A root target: frozen vanilla target, requirement Nothing, original name built.
    Entrance(Area* parent, Area* connected, World* world);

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
    // With the arena form, an arena's exit reads "<arena> -> <arena> Exit".
    std::string getDisplayName(bool arenaForm = false) const;

    const std::string& getStageName() const { return stageName; }
    void setStageName(std::string name) { stageName = std::move(name); }
    uint8_t getRoomNum() const { return roomNum; }
    void setRoomNum(uint8_t n) { roomNum = n; }
    uint8_t getSclsExitIndex() const { return sclsExitIndex; }
    void setSclsExitIndex(uint8_t n) { sclsExitIndex = n; }
    const std::string& getSpawnStageName() const { return spawnStageName; }
    void setSpawnStageName(std::string name) { spawnStageName = std::move(name); }
    uint8_t getSpawnRoomNum() const { return spawnRoomNum; }
    void setSpawnRoomNum(uint8_t n) { spawnRoomNum = n; }
    uint8_t getSpawnId() const { return spawnId; }
    void setSpawnId(uint8_t n) { spawnId = n; }
    bool hasSavewarp() const { return savewarp; }
    void setSavewarp(bool b) { savewarp = b; }
    bool hasWarpExit() const { return warpExit; }
    void setWarpExit(bool b) { warpExit = b; }
    Entrance* reverseEntrance() const { return reverse; }
    Entrance* replacedEntrance() const { return replaced; }
    void setReplacedEntrance(Entrance* e) { replaced = e; }
    Entrance* rootTarget() const { return rootTargetEntrance; }
    bool isOneWay() const { return oneWay; }
    void setOneWay() { oneWay = true; }
    void pairWith(Entrance* other);
    // Appends a stand-in exit of "Root" leading where this entrance leads now.
    Entrance* makeRootTarget();
    Entrance* ensureRootTarget();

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
    bool oneWay = false;
    std::string stageName;
    std::string spawnStageName;
    uint8_t roomNum = 0xFF;
    uint8_t sclsExitIndex = 0xFF;
    uint8_t spawnRoomNum = 0xFF;
    uint8_t spawnId = 0xFF;
    bool savewarp = false;
    bool warpExit = false;
    Entrance* reverse = nullptr;
    Entrance* replaced = nullptr;
    Entrance* rootTargetEntrance = nullptr;
    World* world = nullptr;
    Requirement flattenedRequirement;
};
