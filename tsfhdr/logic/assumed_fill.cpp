// The placement algorithms: random fill, assumed fill with sweeps, sphere-zero expansion.
#include <algorithm>

#include "logic/dungeon.hpp"
#include "logic/fill.hpp"
#include "logic/search.hpp"

namespace {

constexpr uint32_t kSunkenTreasure = 23;

// An item id of INVALID is what marks a location as free.
bool isEmpty(const Location* location) { return location->currentItem.getGameItemId() == GameItem::INVALID; }

void emptyLocation(Location* location) { location->currentItem = Item(GameItem::INVALID, nullptr); }

template <typename T>
void eraseAll(std::vector<T>& list, const std::vector<T>& remove) {
    std::erase_if(list, [&](const T& x) { return std::find(remove.begin(), remove.end(), x) != remove.end(); });
}

}  // namespace

// The category is passed as a plain number and must match a LocationCategory value.
bool hasCategory(const Location* location, uint32_t category) {
    return location->categories.count(static_cast<LocationCategory>(category)) != 0;
}

// The upper bound of the draw is exclusive, so the index stays in range as long as the list is not
// empty, which callers must ensure. Erasing keeps the order of the rest, which later draws depend
// on.
Item popRandomItem(std::vector<Item>& items) {
    const auto i = static_cast<size_t>(randomInRange(0, static_cast<int>(items.size())));
    Item item = items[i];
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
    return item;
}

// Takes one copy per listed entry, so an item listed twice leaves the pool twice.
void removeItemsFromPool(std::vector<Item>& pool, const std::vector<Item>& items) {
    for (const auto& item : items) takeFromPool(pool, item, 1);
}

std::vector<Item> takeNonJunkItems(std::vector<Item>& pool) {
    std::vector<Item> taken;
    std::vector<Item> junk;
    for (const auto& item : pool) (item.isJunkItem() ? junk : taken).push_back(item);
    pool = std::move(junk);
    return taken;
}

// Places items without asking whether they can be reached. Filled locations are dropped before the
// size check, and each used one afterwards: 2 items and 5 locations, 2 of them filled, leave 1
// location in the list. On success items is empty; on the error no item has been placed.
FillError randomFill(std::vector<Item>& items, std::vector<Location*>& locations) {
    std::erase_if(locations, [](const Location* l) { return !isEmpty(l); });
    if (items.size() > locations.size()) return FillError::MORE_ITEMS_THAN_LOCATIONS;
    while (!items.empty() && !locations.empty()) {
        Item item = popRandomItem(items);
        const auto i = static_cast<size_t>(randomInRange(0, static_cast<int>(locations.size())));
        Location* location = locations[i];
        locations.erase(locations.begin() + static_cast<std::ptrdiff_t>(i));
        location->currentItem = item;
    }
    return FillError::NONE;
}

// Places each item where it can be reached with itemPool and the items still waiting. On success
// itemsToPlace is empty.
FillError assumedFill(std::vector<World>& worlds, std::vector<Item>& itemsToPlace, const std::vector<Item>& itemPool,
                      const std::vector<Location*>& allowedLocations, int worldToFill) {
    if (itemsToPlace.size() > allowedLocations.size()) return FillError::MORE_ITEMS_THAN_LOCATIONS;
    // Five tries, then one sphere-zero expansion, then five more, until the expansion limit is
    // passed.
    int budget = 5;
    int expansions = 0;
    while (true) {
        while (budget > 0) {
            seededShuffle(itemsToPlace);
            --budget;
            std::vector<Location*> placed;
            bool failed = false;
            while (!itemsToPlace.empty()) {
                Item item = popRandomItem(itemsToPlace);
                // The current item has already left itemsToPlace, so the search does not count it
                // as owned and it cannot be put behind itself.
                auto candidates = reachableLocations(worlds, itemPool, itemsToPlace, allowedLocations, worldToFill);
                if (candidates.empty()) {
                    // Undoes this try completely, so the next one starts with the full item list
                    // and free locations.
                    for (Location* location : placed) {
                        itemsToPlace.push_back(location->currentItem);
                        emptyLocation(location);
                    }
                    itemsToPlace.push_back(item);
                    failed = true;
                    break;
                }
                // Charts avoid this category, unless it is all that is reachable; then the
                // unfiltered list is used.
                if (item.isChartItem()) {
                    auto filtered = candidates;
                    std::erase_if(filtered, [](const Location* l) { return hasCategory(l, kSunkenTreasure); });
                    if (!filtered.empty()) candidates = std::move(filtered);
                }
                const auto i = static_cast<size_t>(randomInRange(0, static_cast<int>(candidates.size())));
                candidates[i]->currentItem = item;
                placed.push_back(candidates[i]);
            }
            if (!failed) return FillError::NONE;
        }
        // Bounded: the expansion succeeds at once whenever three locations are reachable,
        // so without a limit a hopeless placement would sweep forever.
        if (++expansions > kMaxSphereZeroExpansions) return FillError::COULD_NOT_PLACE_ITEM;
        // itemsToPlace serves as the pool here, so items used by a successful expansion leave it
        // and are not placed again.
        if (expandSphereZero(worlds, itemsToPlace, allowedLocations, 3) != FillError::NONE) {
            return FillError::COULD_NOT_PLACE_ITEM;
        }
        budget = 5;
    }
}

// Puts items into locations reachable from the start until enough new ones open up. The location
// list is a copy because each round shortens it.
FillError expandSphereZero(std::vector<World>& worlds, std::vector<Item>& pool, std::vector<Location*> allowedLocations,
                           size_t minimumLocations) {
    std::vector<Item> placedItems;
    auto reachable = reachableLocations(worlds, placedItems, allowedLocations, -1);
    if (reachable.empty()) return FillError::NO_REACHABLE_LOCATIONS;
    if (reachable.size() >= minimumLocations) return FillError::NONE;

    bool firstPass = true;
    while (true) {
        // The goal inside the loop grows with the number of worlds: two worlds and a minimum of 3
        // need 6 locations.
        if (!firstPass && reachable.size() >= worlds.size() * minimumLocations) {
            for (const auto& item : placedItems) takeFromPool(pool, item, 1);
            return FillError::NONE;
        }
        firstPass = false;
        // With the known locations gone, any location found below was opened by the items being
        // tried.
        eraseAll(allowedLocations, reachable);
        seededShuffle(pool);
        const size_t n = pool.size();
        const size_t placedBefore = placedItems.size();
        uint64_t tried = 0;
        bool placed = false;
        // Small sets come first. A set can't be larger than the number of reachable locations that
        // must hold it, nor take the whole pool.
        for (size_t b = 1; b <= reachable.size() && b < n && !placed; ++b) {
            std::vector<size_t> combination(b);
            // For n = 4 and b = 2 this starts at {0,1}; the sets tried are {0,2}, {0,3}, {1,2},
            // {1,3} and {2,3}, where the first index reaches n - b.
            for (size_t p = 0; p < b; ++p) combination[p] = p;
            while (!placed) {
                // Lexicographic successor; the starting combination itself is never tried.
                size_t p = b;
                while (p > 0 && combination[p - 1] >= n - b + (p - 1)) --p;
                if (p == 0) break;
                ++combination[p - 1];
                for (size_t q = p; q < b; ++q) combination[q] = combination[q - 1] + 1;
                if (++tried > kMaxSphereZeroCombinations) return FillError::COULD_NOT_PLACE_ITEM;
                std::vector<Item> items;
                for (size_t index : combination) items.push_back(pool[index]);
                if (!reachableLocations(worlds, items, allowedLocations, -1).empty()) {
                    // Recorded before randomFill, which empties items.
                    placedItems.insert(placedItems.end(), items.begin(), items.end());
                    randomFill(items, reachable);
                    placed = true;
                }
                if (combination[0] == n - b) break;
            }
        }
        // A round that places nothing would repeat itself, so it ends the expansion.
        if (placedItems.size() == placedBefore) return FillError::COULD_NOT_PLACE_ITEM;
        reachable = reachableLocations(worlds, {}, allowedLocations, -1);
    }
}
