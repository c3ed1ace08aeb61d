// A world's set-up from its player's settings: starting consumables, the random options
// and the item pools, with every engine draw in a fixed order.
#include <algorithm>

#include "logic/world.hpp"
#include "logic/world_internal.hpp"
#include "utility/string.h"

using namespace logic_detail;

namespace {

// Item ids paired by position with the counts array in addStartingConsumables: 31 goes with
// starting_pendants and 75 with starting_blue_jellies. Reordering one list without the other would
// hand out the wrong items.
constexpr uint8_t kStartingConsumables[] = {31, 69, 70, 71, 72, 73, 74, 75};
// Candidates for the random starting item when the plandomizer gives no pool. The draw picks by
// position, so changing the order changes the item a given seed yields.
constexpr uint8_t kRandomStartingItems[] = {44, 49, 45, 39, 52, 48, 37, 47, 35, 40, 51};
// All four ids also appear in kRandomStartingItems, so the random starting item can already meet
// the slide item option. The draw in pickRandomOptionValues uses the bound 4, which must follow
// this array's length.
constexpr uint8_t kSlidingItems[] = {45, 39, 37, 47};

bool inGear(const std::vector<GameItem>& gear, GameItem item) {
    return std::find(gear.begin(), gear.end(), item) != gear.end();
}

}  // namespace

// originalSettings is copied before the consumables are added, so it keeps the starting gear as
// the player gave it while settings holds the expanded list. Passing in settings that were already
// expanded would add the consumables a second time.
void World::setSettings(const Settings& s) {
    settings = s;
    originalSettings = settings;
    addStartingConsumables();
}

// Turns each count into that many separate entries of the starting gear: starting_pendants of 3
// appends id 31 three times, and a count of 0 appends nothing.
void World::addStartingConsumables() {
    const uint16_t counts[] = {settings.starting_pendants,    settings.starting_necklaces,
                               settings.starting_seeds,       settings.starting_feathers,
                               settings.starting_crests,      settings.starting_red_jellies,
                               settings.starting_green_jellies, settings.starting_blue_jellies};
    for (size_t i = 0; i < std::size(counts); ++i) {
        for (uint16_t k = 0; k < counts[i]; ++k) settings.starting_gear.push_back(static_cast<GameItem>(kStartingConsumables[i]));
    }
}

// Replaces the random choices in settings with concrete values. The order of the steps is part of
// the result for a seed, as they share one engine. It looks at the starting gear, so setSettings
// has to come first.
void World::pickRandomOptionValues() {
    // Exactly one draw either way, so later draws do not depend on this setting.
    if (settings.pig_color == PigColor::Random) {
        settings.pig_color = static_cast<PigColor>(randomInRange(0, 3));
    } else {
        getRNG()();
    }

    auto& gear = settings.starting_gear;
    if (settings.start_with_random_item) {
        std::vector<GameItem> candidates;
        // A pool from the plandomizer replaces the built-in list entirely; the two are not merged.
        if (!plandomizer.randomStartingItemPool.empty()) {
            candidates = plandomizer.randomStartingItemPool;
        } else {
            for (uint8_t id : kRandomStartingItems) candidates.push_back(static_cast<GameItem>(id));
        }
        // Items the player already starts with are taken out, so the pick adds something new. If
        // nothing is left, no item is added and no draw is made.
        std::erase_if(candidates, [&](GameItem item) { return inGear(gear, item); });
        if (!candidates.empty()) {
            gear.push_back(candidates[static_cast<size_t>(randomInRange(0, static_cast<int>(candidates.size())))]);
        }
    }

    // Runs after the random starting item because gear is a reference that already includes it. If
    // that pick was id 45, haveOne is true and no second sliding item is added.
    if (settings.random_item_slide_item) {
        const bool haveOne = std::any_of(std::begin(kSlidingItems), std::end(kSlidingItems),
                                         [&](uint8_t id) { return inGear(gear, static_cast<GameItem>(id)); });
        if (!haveOne) gear.push_back(static_cast<GameItem>(kSlidingItems[randomInRange(0, 4)]));
    }
}

// Checks every dungeon for its small key, big key, map and compass, and reports the first one that
// is missing without changing the world.
WorldLoadingError World::checkDungeonItems() const {
    // The pool takes each dungeon's items from the item data: one the data does not give the
    // dungeon would be left out of the pool (a map or compass would have no name at all).
    struct DungeonItem {
        // A pointer to a member of Dungeon, so that one loop can test four different fields.
        Item Dungeon::*member;
        const char* key;
        const char* kind;
        // True when the item must exist for every dungeon. When false, a missing item is an error
        // only if the item data knows the item by its usual name.
        bool always;
    };
    static constexpr DungeonItem dungeonItems[] = {{&Dungeon::smallKey, "Small Key Dungeon", "Small Key", false},
                                                   {&Dungeon::bigKey, "Big Key Dungeon", "Big Key", false},
                                                   {&Dungeon::map, "Map Dungeon", "Map", true},
                                                   {&Dungeon::compass, "Compass Dungeon", "Compass", true}};
    for (const auto& [name, dungeon] : dungeons) {
        for (const DungeonItem& d : dungeonItems) {
            if ((dungeon.*d.member).isValidItem()) continue;
            // For a dungeon named X the small key is sought as "X Small Key". If that name is
            // unknown, the dungeon simply has no such key and the check moves on; if it is known
            // but not tied to the dungeon, the load fails.
            const std::string itemName = name + " " + d.kind;
            const bool known = nameToGameItem(itemName) != GameItem::INVALID;
            if (!known && !d.always) continue;
            ErrorLog::getInstance().logCause("The item data file " +
                                             Utility::Str::quotedPath(itemDataFile) + " has no item " +
                                             (known ? Utility::Str::quoted(itemName) + " " : std::string()) + "whose " +
                                             Utility::Str::quoted(d.key) + " is the dungeon " + Utility::Str::quoted(name));
            LOG_WORLD_ERROR(WorldLoadingError::GAME_ITEM_DOES_NOT_EXIST);
            return WorldLoadingError::GAME_ITEM_DOES_NOT_EXIST;
        }
    }
    return WorldLoadingError::NONE;
}

// Builds the starting items and the item pool from names. poolNames is taken by value because
// entries are replaced in it. Each starting item swaps one matching pool entry for junk, so the
// pool keeps its size: 100 names with 2 of them started still give 100 items.
WorldLoadingError World::setItemPools(std::vector<std::string> poolNames, const std::vector<std::string>& startingNames,
                                      const std::function<std::string()>& junkItem) {
    itemPool.clear();
    startingItems.clear();
    // Every name must be an item of the item data: another would turn into "Nothing".
    auto resolve = [&](const std::string& name, const char* namedBy, std::vector<Item>& into) {
        const Item* item = findItem(name);
        if (item != nullptr) {
            into.push_back(*item);
            return true;
        }
        loadErrorText() << name << " is not defined";
        logMissingItem(name, namedBy);
        LOG_WORLD_ERROR(WorldLoadingError::GAME_ITEM_DOES_NOT_EXIST);
        return false;
    };
    for (const auto& name : startingNames) {
        if (!resolve(name, "the starting items", startingItems)) return WorldLoadingError::GAME_ITEM_DOES_NOT_EXIST;
        const auto inPool = std::find(poolNames.begin(), poolNames.end(), name);
        // junkItem is called only when there is an entry to replace. Its name is resolved by the
        // loop below like any other, so an unknown junk name is reported too. A starting item
        // listed twice replaces up to two copies.
        if (inPool != poolNames.end()) *inPool = junkItem();
    }
    for (const auto& name : poolNames) {
        if (!resolve(name, "the item pool", itemPool)) return WorldLoadingError::GAME_ITEM_DOES_NOT_EXIST;
    }
    return WorldLoadingError::NONE;
}

// Removes up to count items equal to the given one and returns the last copy removed, or the given
// item if the pool has none. Asking for 3 when the pool holds 2 removes both and is no error.
Item takeFromPool(std::vector<Item>& pool, Item item, int count) {
    Item result = item;
    for (int k = 0; k < count; ++k) {
        const auto it = std::find(pool.begin(), pool.end(), item);
        if (it == pool.end()) continue;
        result = *it;
        pool.erase(it);
    }
    return result;
}

// Applies the plandomizer's choices to this world's locations. Item pools must be filled and
// progression locations marked beforehand, since both are used here. An error stops at the failing
// entry, and entries before it stay applied.
WorldLoadingError World::applyPlandoItems(std::vector<World>& worlds) {
    // Sorted by name so that the first reported error does not depend on hashing.
    std::vector<std::pair<std::string, PlandoItem>> entries(plandomizer.locationsByName.begin(),
                                                            plandomizer.locationsByName.end());
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, choice] : entries) {
        const auto it = locationTable.find(name);
        if (it == locationTable.end()) {
            loadErrorText() << "Plandomizer Error: Unknown location name " << inQuotes(name) << " in plandomizer file.";
            LOG_WORLD_ERROR(WorldLoadingError::LOCATION_DOES_NOT_EXIST);
            return WorldLoadingError::LOCATION_DOES_NOT_EXIST;
        }
        // worldIndex counts from 0 while the message counts from 1: with two worlds, index 2 is
        // refused and reported as world 3.
        if (choice.worldIndex < 0 || static_cast<size_t>(choice.worldIndex) >= worlds.size()) {
            loadErrorText() << "Plandomizer Error: Unknown world " << choice.worldIndex + 1 << " for location "
                            << inQuotes(name);
            return WorldLoadingError::PLANDOMIZER_ERROR;
        }
        // The item may belong to another world than the location. It is therefore looked up in,
        // and taken from the pool of, the owner.
        World& owner = worlds[static_cast<size_t>(choice.worldIndex)];
        Location* location = it->second.get();
        const std::string itemName = gameItemToName(choice.gameItemId);
        if (location->hasKnownVanillaItem) {
            logError("Plandomizer Error: Attempted to plandomize item " + inQuotes(itemName) + " at a location " +
                     inQuotes(name) + " which already has vanilla item " + inQuotes(location->currentItem.getName()));
            return WorldLoadingError::PLANDOMIZER_ERROR;
        }
        const Item* found = owner.findItem(itemName);
        if (found == nullptr) {
            owner.logMissingItem(itemName, "the plandomizer file");
            return WorldLoadingError::PLANDOMIZER_ERROR;
        }
        location->isPlandomized = true;
        const Item item = *found;
        plandomizer.locations.emplace(location, item);
        // A progression location receives its item at once, and one copy leaves the owner's pool
        // so that it is not placed again. Other locations are only recorded in
        // plandomizer.locations here.
        if (location->progression) {
            location->currentItem = item;
            takeFromPool(owner.itemPool, item, 1);
        }
    }
    return WorldLoadingError::NONE;
}
