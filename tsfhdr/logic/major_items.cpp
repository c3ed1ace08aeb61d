// Major items by elimination, the progression-location check, and the fixed placements.
#include <algorithm>
#include <string>

#include "logic/dungeon.hpp"
#include "logic/fill.hpp"
#include "logic/search.hpp"
#include "logic/vocabulary.hpp"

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
    for (Item* item : candidates) {
        if (item->isJunkItem()) continue;
        const GameItem id = item->getGameItemId();
        item->setGameItemId(GameItem::NOTHING);
        if (locationsReachable(worlds, pool, targets, -1)) {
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

void placeFixedItems(std::vector<World>& worlds) {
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
                const Item item = world.getItem(dungeonPart + vanilla.getName());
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
