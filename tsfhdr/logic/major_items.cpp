// Major items by elimination, the progression-location check, and the fixed placements.
#include <algorithm>
#include <string>
#include <unordered_set>

#include "logic/dungeon.hpp"
#include "logic/fill.hpp"
#include "logic/search.hpp"
#include "logic/vocabulary.hpp"
#include "utility/string.h"

namespace {

// The index of the world with this id, or -1.
int worldIndex(const std::vector<World>& worlds, int worldId) {
    for (size_t i = 0; i < worlds.size(); ++i) {
        if (worlds[i].getWorldId() == worldId) return static_cast<int>(i);
    }
    return -1;
}

// Whether a search of all worlds is the union of searches of each world alone: every area,
// exit, event and location stays in its world, every placed, starting and pool item belongs
// to one of the worlds and sits in its own, and no two worlds share an event id. Items match
// by world id, so a world's requirements then see only what its own search finds.
bool worldsIndependent(const std::vector<World>& worlds, const std::vector<Item>& pool,
                       const std::vector<Location*>& targets) {
    std::unordered_set<int> ids;
    std::unordered_set<EventId> events;
    for (const auto& world : worlds) {
        if (!ids.insert(world.getWorldId()).second) return false;
        for (const auto& [name, id] : world.eventMap) {
            if (!events.insert(id).second) return false;
        }
    }
    for (const auto& item : pool) {
        if (worldIndex(worlds, item.getWorldId()) < 0) return false;
    }
    for (const Location* location : targets) {
        if (worldIndex(worlds, location->world ? location->world->getWorldId() : -1) < 0) return false;
    }
    for (const auto& world : worlds) {
        const World* self = &world;
        for (const auto& item : world.startingItems) {
            if (item.getWorldId() != world.getWorldId()) return false;
        }
        for (const auto& [name, location] : world.locationTable) {
            if (location->world != self) return false;
            const Item& item = location->currentItem;
            if (item.getGameItemId() != GameItem::INVALID && item.getWorldId() != world.getWorldId()) return false;
        }
        for (const auto& [name, area] : world.areaTable) {
            if (area->world != self) return false;
            for (const auto& event : area->events) {
                if (event.world != self) return false;
            }
            for (const auto& exit : area->exits) {
                if (exit.getWorld() != self) return false;
                if (exit.getConnectedArea() != nullptr && exit.getConnectedArea()->world != self) return false;
            }
            for (const auto& access : area->locations) {
                if (access.location == nullptr || access.location->world != self) return false;
            }
        }
    }
    return true;
}

}  // namespace

void determineMajorItems(std::vector<World>& worlds, std::vector<Item>& pool, const std::vector<Location*>& locations) {
    std::vector<Location*> targets;
    for (Location* location : locations) {
        if (location->progression) targets.push_back(location);
    }
    std::vector<Item*> candidates;
    for (auto& item : pool) candidates.push_back(&item);
    for (auto& world : worlds) {
        for (Location* location : world.getProgressionLocations()) {
            if (location->currentItem.getGameItemId() != GameItem::INVALID) candidates.push_back(&location->currentItem);
        }
    }
    seededShuffle(candidates);

    // Each check asks whether every target is reached without one more item. Where the worlds
    // are independent, only the candidate's world can change its answer: that world is
    // searched alone and the others keep the answer of their last search, so the checks cost
    // one world each instead of all of them. The last check searches all worlds as before,
    // for the flags it leaves.
    const bool independent = targets.empty() ? false : worldsIndependent(worlds, pool, targets);
    const size_t n = worlds.size();
    std::vector<std::vector<Location*>> worldTargets(n);
    std::vector<std::vector<const Item*>> worldPool(n);
    if (independent) {
        for (Location* location : targets) worldTargets[worldIndex(worlds, location->world->getWorldId())].push_back(location);
        for (const auto& item : pool) worldPool[worldIndex(worlds, item.getWorldId())].push_back(&item);
    }
    // Per world: -1 not searched with its present items, else whether its targets are reached.
    std::vector<int> reached(n, -1);
    auto worldReached = [&](size_t w) {
        std::vector<Item> items;
        items.reserve(worldPool[w].size());
        for (const Item* item : worldPool[w]) items.push_back(*item);
        return locationsReachableInWorld(worlds[w], std::move(items), worldTargets[w]);
    };
    size_t last = candidates.size();
    for (size_t i = candidates.size(); i-- > 0;) {
        if (!candidates[i]->isJunkItem()) {
            last = i;
            break;
        }
    }

    for (size_t i = 0; i < candidates.size(); ++i) {
        Item* item = candidates[i];
        if (item->isJunkItem()) continue;
        const GameItem id = item->getGameItemId();
        const int owner = independent ? worldIndex(worlds, item->getWorldId()) : -1;
        item->setGameItemId(GameItem::NOTHING);
        bool allReached;
        if (owner < 0 || i == last) {
            allReached = locationsReachable(worlds, pool, targets, -1);
        } else {
            allReached = true;
            for (size_t w = 0; w < n && allReached; ++w) {
                if (w == static_cast<size_t>(owner)) continue;
                if (reached[w] < 0) reached[w] = worldReached(w) ? 1 : 0;
                allReached = reached[w] == 1;
            }
            if (allReached) allReached = worldReached(static_cast<size_t>(owner));
            if (allReached) reached[owner] = 1;
        }
        if (allReached) {
            item->setStashedId(id);
        } else {
            item->setAsMajorItem();
            item->setGameItemId(id);
        }
    }
    for (Item* item : candidates) {
        if (item->getGameItemId() == GameItem::NOTHING) item->restoreStashedId();
    }
}

FillError checkProgressionLocations(std::vector<World>& worlds) {
    std::vector<Item> pool;
    std::vector<Location*> progression;
    for (auto& world : worlds) {
        const auto items = world.getItemPool();
        pool.insert(pool.end(), items.begin(), items.end());
        const auto locations = world.getProgressionLocations();
        progression.insert(progression.end(), locations.begin(), locations.end());
    }
    determineMajorItems(worlds, pool, progression);
    const auto majors = std::count_if(pool.begin(), pool.end(), [](const Item& i) { return i.isMajorItem(); });
    if (progression.size() >= static_cast<size_t>(majors)) return FillError::NONE;
    auto& log = ErrorLog::getInstance();
    log.clearLastErrors();
    log.log("Major Items: " + std::to_string(majors));
    log.log("Available Progression Locations: " + std::to_string(progression.size()));
    log.log("Please select more places for progress items to appear.");
    return FillError::NOT_ENOUGH_PROGRESSION_LOCATIONS;
}

bool placeFixedItems(std::vector<World>& worlds) {
    for (auto& world : worlds) {
        const Item goal = world.getItem(std::string(Vocabulary::gameBeatableItem));
        const auto goalIt = world.locationTable.find(std::string(Vocabulary::finalGoalLocation));
        if (goalIt != world.locationTable.end()) {
            goalIt->second->currentItem = goal;
            goalIt->second->hasKnownVanillaItem = true;
        } else {
            ErrorLog::getInstance().log("Goal location \"" + std::string(Vocabulary::finalGoalLocation) +
                                        "\" is not defined in world " + std::to_string(world.getWorldId() + 1));
        }
        const Settings& s = world.getSettings();
        for (Location* location : world.getLocations()) {
            const Item& vanilla = location->originalItem;
            const bool vanillaKey =
                (s.dungeon_small_keys == DungeonItemPlacement::Vanilla && vanilla.isSmallKey()) ||
                (s.dungeon_big_keys == DungeonItemPlacement::Vanilla && vanilla.isBigKey()) ||
                (s.dungeon_maps_compasses == DungeonItemPlacement::Vanilla && (vanilla.isDungeonMap() || vanilla.isCompass()));
            if (vanillaKey) {
                const std::string name = location->getName();
                const std::string dungeonPart = name.substr(0, name.find('-'));
                // A name the item data lacks would fill the dungeon's chest with "Nothing".
                const std::string itemName = dungeonPart + vanilla.getName();
                const Item* found = world.findItem(itemName);
                if (!found) {
                    world.logMissingItem(itemName, "the vanilla placement of the location " +
                                                       Utility::Str::quoted(name));
                    return false;
                }
                const Item item = *found;
                location->currentItem = item;
                location->hasKnownVanillaItem = true;
                takeFromPool(world.getItemPoolReference(), item, 1);
            }
            if (static_cast<uint8_t>(vanilla.getGameItemId()) == 75) {
                const Item item = world.getItem(vanilla.getName());
                location->currentItem = item;
                location->hasKnownVanillaItem = true;
                takeFromPool(world.getItemPoolReference(), item, 1);
            }
        }
    }
    return true;
}

void resetPlacedItems(std::vector<World>& worlds) {
    for (auto& world : worlds) {
        for (auto& [name, location] : world.locationTable) {
            if (location->isPlandomized || location->hasKnownVanillaItem) continue;
            location->currentItem = Item(GameItem::INVALID, nullptr);
            location->raceModeItemPlaced = false;
        }
    }
}
