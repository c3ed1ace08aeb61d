// The fill: pools from the most restricted to the least, then junk, then the beatable test.
#include "logic/fill.hpp"

#include <algorithm>
#include <unordered_map>

#include "logic/dungeon.hpp"
#include "logic/item_pool.hpp"
#include "logic/search.hpp"
#include "utility/console.h"

namespace {

// fillWorlds keeps locations of this category out of fillLocations, so neither the later assumed
// fills nor the junk step can choose them.
constexpr uint32_t kHintGiverCategory = 29;

bool isEmpty(const Location* location) { return location->currentItem.getGameItemId() == GameItem::INVALID; }

// Splits the pool in place and keeps the relative order on both sides. Without withKeys, small and
// big keys stay in the pool even when they are marked major. The result depends on the marking, so
// determineMajorItems has to run first.
std::vector<Item> takeMajors(std::vector<Item>& pool, bool withKeys) {
    std::vector<Item> majors;
    std::vector<Item> rest;
    for (const auto& item : pool) {
        const bool take = item.isMajorItem() && (withKeys || (!item.isSmallKey() && !item.isBigKey()));
        (take ? majors : rest).push_back(item);
    }
    pool = std::move(rest);
    return majors;
}

FillError placePlandomizedItems(std::vector<World>& worlds, std::vector<Item>& pool) {
    // World order, then the locations' own order, so a faulty entry is always met first
    // in the same place.
    std::vector<std::pair<Location*, Item>> entries;
    for (auto& world : worlds) {
        std::vector<std::pair<Location*, Item>> own(world.plandomizer.locations.begin(), world.plandomizer.locations.end());
        // Compares the locations themselves, since ordering by pointer would follow memory
        // addresses, which can differ between runs.
        std::sort(own.begin(), own.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
        entries.insert(entries.end(), own.begin(), own.end());
    }
    for (auto& [location, item] : entries) {
        if (!location->progression && !item.isJunkItem()) {
            item = takeFromPool(pool, item, 1);
            if (item.isMajorItem()) {
                auto& log = ErrorLog::getInstance();
                log.log("Attempted to plandomize major item \"" + gameItemToName(item.getGameItemId()) +
                        "\" in non-progress location \"" + location->getName() + "\"");
                log.log("Plandomizing major items in non-progress locations is not allowed.");
                return FillError::PLANDOMIZED_MAJOR_ITEM;
            }
        }
        location->currentItem = item;
    }
    return FillError::NONE;
}

// Fills the still empty race mode locations of required dungeons, in worlds that ask for it, with
// randomly drawn majors that are not keys. It runs before the other fills, while these locations
// are still open and the majors are still in the pool.
FillError placeBossItems(std::vector<World>& worlds, std::vector<Item>& pool, const std::vector<Location*>& fillLocations) {
    std::vector<Location*> bossLocations;
    for (auto& world : worlds) {
        if (!world.getSettings().required_boss_items) continue;
        for (auto& [name, dungeon] : world.dungeons) {
            if (dungeon.isRequiredDungeon && dungeon.raceModeLocation && isEmpty(dungeon.raceModeLocation)) {
                bossLocations.push_back(dungeon.raceModeLocation);
            }
        }
    }
    std::vector<Item> candidates = takeMajors(pool, false);
    // The shuffle and each later pop use up random draws, so adding, removing or reordering one
    // changes what the same seed produces.
    seededShuffle(candidates);
    std::vector<Item> chosen;
    while (!candidates.empty() && chosen.size() < bossLocations.size()) chosen.push_back(popRandomItem(candidates));
    // Majors that were not chosen go back before the fill, because assumedFill treats the pool as
    // owned. With 5 candidates and 2 locations, 2 are placed and the other 3 count as available.
    pool.insert(pool.end(), candidates.begin(), candidates.end());
    // A shortage is no error: with 3 locations and 2 candidates, both items are still handed to
    // the fill.
    if (chosen.size() < bossLocations.size()) consolePrint("WARNING: Not enough major items to place at boss locations.");
    const FillError r = assumedFill(worlds, chosen, pool, bossLocations, -1);
    if (r != FillError::NONE) return r;
    for (Location* location : bossLocations) location->raceModeItemPlaced = true;
    determineMajorItems(worlds, pool, fillLocations);
    return FillError::NONE;
}

}  // namespace

// Fillers are held back so that the other leftovers get their places first. With 10 empty
// locations, 4 other items and 3 fillers, randomFill places the 4, the fillers take 3 more and the
// last 3 receive random junk. Surplus fillers are dropped with the local list.
FillError fillJunk(std::vector<Item>& pool, std::vector<Location*>& locations) {
    std::vector<Item> fillers;
    std::vector<Item> rest;
    for (const auto& item : pool) (item.isFillerItem() ? fillers : rest).push_back(item);
    pool = std::move(rest);
    const FillError r = randomFill(pool, locations);
    if (r != FillError::NONE) return r;
    for (Location* location : locations) {
        if (!isEmpty(location)) continue;
        location->currentItem = !fillers.empty() ? popRandomItem(fillers) : location->world->getItem(randomJunkItem());
    }
    return FillError::NONE;
}

// Each step narrows the pool or the free locations for the next, so the order matters. The first
// error returns at once and leaves earlier placements in the worlds.
FillError fillWorlds(std::vector<World>& worlds) {
    std::vector<Item> pool;
    std::vector<Location*> fillLocations;
    for (auto& world : worlds) {
        const auto items = world.getItemPool();
        pool.insert(pool.end(), items.begin(), items.end());
        for (Location* location : world.getLocations()) {
            if (!hasCategory(location, kHintGiverCategory)) fillLocations.push_back(location);
        }
    }
    determineMajorItems(worlds, pool, fillLocations);

    FillError r = placePlandomizedItems(worlds, pool);
    if (r != FillError::NONE) return r;
    r = placeBossItems(worlds, pool, fillLocations);
    if (r != FillError::NONE) return r;

    placeDungeonItems(worlds, pool);
    determineMajorItems(worlds, pool, fillLocations);

    std::vector<Item> majors = takeMajors(pool, true);
    std::vector<Location*> progressionTargets;
    // Collected after the boss and dungeon steps, so that locations they filled are no longer
    // offered to the majors.
    for (Location* location : fillLocations) {
        if (location->progression && isEmpty(location)) progressionTargets.push_back(location);
    }
    r = checkProgressionLocations(worlds);
    if (r != FillError::NONE) return r;
    // The empty pool means the majors are placed without counting on any item still waiting in the
    // pool, as those are placed later without regard to this step.
    r = assumedFill(worlds, majors, {}, progressionTargets, -1);
    if (r != FillError::NONE) return r;

    std::vector<Item> rest = takeNonJunkItems(pool);
    // The remaining non-junk items may go to any fill location, not just progression ones, with
    // the leftover pool counted as owned.
    r = assumedFill(worlds, rest, pool, fillLocations, -1);
    if (r != FillError::NONE) return r;

    r = fillJunk(pool, fillLocations);
    if (r != FillError::NONE) return r;

    if (!gameBeatable(worlds)) {
        LOG_ENCOUNTERED(FillError::GAME_NOT_BEATABLE);
        return FillError::GAME_NOT_BEATABLE;
    }
    return FillError::NONE;
}
