// Keys, maps and compasses whose placement the dungeon item settings restrict.
#include <algorithm>

#include "logic/fill.hpp"

namespace {

using Placement = DungeonItemPlacement;
constexpr uint32_t kDungeonCategory = 2;

// Compares pointers, so it asks for the same location object.
bool contains(const std::list<Location*>& list, const Location* l) {
    return std::find(list.begin(), list.end(), l) != list.end();
}

// Adds one copy per equal pool entry and leaves the pool alone; removing them is a separate step
// for the caller.
void appendCopies(std::vector<Item>& out, const std::vector<Item>& pool, const Item& item) {
    for (const auto& p : pool) {
        if (p == item) out.push_back(item);
    }
}

std::vector<Item> equalItems(const std::vector<Item>& pool, const Item& a) {
    std::vector<Item> out;
    for (const auto& p : pool) {
        if (p == a) out.push_back(p);
    }
    return out;
}

// Own dungeon; false when a placement failed, which ends this phase.
bool placeOwnDungeonItems(std::vector<World>& worlds, World& world, std::vector<Item>& pool) {
    const Settings& s = world.getSettings();
    const int w = world.getWorldId();
    for (auto& [name, dungeon] : world.dungeons) {
        std::vector<Location*> own;
        for (Location* location : world.getLocations()) {
            if (!contains(dungeon.locations, location)) continue;
            // Progression locations always qualify. The others do only if the dungeon is out of
            // play: dungeons are disabled, or race mode is on and this one is not required.
            if (location->progression || s.progression_dungeons == ProgressionDungeons::Disabled ||
                (s.progression_dungeons == ProgressionDungeons::RaceMode && !dungeon.isRequiredDungeon)) {
                own.push_back(location);
            }
        }
        // Both the setting and a valid key are needed, so a dungeon without such a key adds
        // nothing to the list.
        const bool ownSmall = s.dungeon_small_keys == Placement::OwnDungeon && dungeon.smallKey.isValidItem();
        const bool ownBig = s.dungeon_big_keys == Placement::OwnDungeon && dungeon.bigKey.isValidItem();
        std::vector<Item> keys;
        if (ownSmall) {
            // Copied before the removal, as afterwards the pool has no entries left to count. With
            // two small keys in the pool and a keyCount of 2, keys gets two entries and the pool
            // keeps none.
            appendCopies(keys, pool, dungeon.smallKey);
            takeFromPool(pool, dungeon.smallKey, dungeon.keyCount);
        }
        if (ownBig) {
            appendCopies(keys, pool, dungeon.bigKey);
            takeFromPool(pool, dungeon.bigKey, 1);
        }
        // Small and big keys go in together, so each search counts the dungeon's other waiting
        // keys as owned. With neither setting active the list is empty and the call succeeds at
        // once.
        if (assumedFill(worlds, keys, pool, own, w) != FillError::NONE) return false;
        // assumedFill does not report where it put the keys, so the locations are searched for
        // them.
        for (Location* location : own) {
            const Item& item = location->currentItem;
            if ((ownSmall && item == dungeon.smallKey) || (ownBig && item == dungeon.bigKey)) {
                location->raceModeItemPlaced = true;
            }
        }
        // Maps and compasses follow the keys, so they cannot take a location a key needs.
        // randomFill skips the locations the keys have filled.
        if (s.dungeon_maps_compasses == Placement::OwnDungeon) {
            std::vector<Item> list;
            appendCopies(list, pool, dungeon.map);
            appendCopies(list, pool, dungeon.compass);
            takeFromPool(pool, dungeon.map, 1);
            takeFromPool(pool, dungeon.compass, 1);
            if (randomFill(list, own) != FillError::NONE) return false;
        }
    }
    return true;
}

// Any dungeon and overworld; false ends the whole call.
bool placeAnywhereDungeonItems(std::vector<World>& worlds, World& world, std::vector<Item>& pool) {
    const Settings& s = world.getSettings();
    const int w = world.getWorldId();
    // d and o hold all dungeon and other locations; dPlus and oPlus hold just the progression ones
    // among them.
    std::vector<Location*> d, dPlus, o, oPlus;
    for (Location* location : world.getLocations()) {
        const bool inDungeon = hasCategory(location, kDungeonCategory);
        (inDungeon ? d : o).push_back(location);
        if (location->progression) (inDungeon ? dPlus : oPlus).push_back(location);
    }
    std::vector<Item> keysDPlus, keysOPlus, keysD, keysO, mapsD, mapsO;
    for (auto& [name, dungeon] : world.dungeons) {
        const bool progress = s.progression_dungeons == ProgressionDungeons::Standard ||
                              (s.progression_dungeons == ProgressionDungeons::RaceMode && dungeon.isRequiredDungeon);
        // Chooses the list by placement setting and by whether the dungeon is in play. For other
        // settings target stays null and the items remain in the pool.
        auto route = [&](Placement placement, const std::vector<Item>& items) {
            std::vector<Item>* target = nullptr;
            if (placement == Placement::Overworld) target = progress ? &keysOPlus : &keysO;
            if (placement == Placement::AnyDungeon) target = progress ? &keysDPlus : &keysD;
            if (target) target->insert(target->end(), items.begin(), items.end());
        };
        // These are copies; the pool is not changed until the step that places them.
        route(s.dungeon_small_keys, equalItems(pool, dungeon.smallKey));
        route(s.dungeon_big_keys, equalItems(pool, dungeon.bigKey));
        std::vector<Item> maps;
        for (const auto& p : pool) {
            if (p == dungeon.map || p == dungeon.compass) maps.push_back(p);
        }
        if (s.dungeon_maps_compasses == Placement::Overworld) mapsO.insert(mapsO.end(), maps.begin(), maps.end());
        if (s.dungeon_maps_compasses == Placement::AnyDungeon) mapsD.insert(mapsD.end(), maps.begin(), maps.end());
    }
    // Keys of dungeons in play come first and are limited to progression locations. For a required
    // dungeon in race mode, a small key set to AnyDungeon goes through keysDPlus into dPlus.
    const std::pair<std::vector<Item>*, std::vector<Location*>*> keySteps[] = {
        {&keysDPlus, &dPlus}, {&keysOPlus, &oPlus}, {&keysD, &d}, {&keysO, &o}};
    for (auto& [items, locations] : keySteps) {
        // Only this step's items leave the pool. Keys of later steps stay in it, so assumedFill
        // still treats them as owned.
        removeItemsFromPool(pool, *items);
        if (assumedFill(worlds, *items, pool, *locations, w) != FillError::NONE) return false;
    }
    // Maps and compasses come last and need no reachability search, so a plain random fill is
    // enough.
    const std::pair<std::vector<Item>*, std::vector<Location*>*> mapSteps[] = {{&mapsD, &d}, {&mapsO, &o}};
    for (auto& [items, locations] : mapSteps) {
        removeItemsFromPool(pool, *items);
        if (randomFill(*items, *locations) != FillError::NONE) return false;
    }
    return true;
}

bool anySetting(const Settings& s, Placement p) {
    return s.dungeon_small_keys == p || s.dungeon_big_keys == p || s.dungeon_maps_compasses == p;
}

}  // namespace

// Own-dungeon items of the worlds are handled before the wider placements, since they have the
// fewest locations to choose from. Items placed here are removed from pool, which leaves the rest
// for the caller.
void placeDungeonItems(std::vector<World>& worlds, std::vector<Item>& pool) {
    for (auto& world : worlds) {
        if (!anySetting(world.getSettings(), Placement::OwnDungeon)) continue;
        if (!placeOwnDungeonItems(worlds, world, pool)) break;
    }
    for (auto& world : worlds) {
        const Settings& s = world.getSettings();
        // Worlds without these two settings are skipped, so their dungeon items stay in the pool
        // untouched by this phase.
        if (!anySetting(s, Placement::AnyDungeon) && !anySetting(s, Placement::Overworld)) continue;
        if (!placeAnywhereDungeonItems(worlds, world, pool)) return;
    }
}
