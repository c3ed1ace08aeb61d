// The placement check of a tentative entrance layout, and the error names.
#include <array>

#include "logic/entrance_shuffle.hpp"
#include "logic/fill.hpp"
#include "logic/search.hpp"

// The enum value is used directly as an index, so the list has to keep one name per error in
// numeric order. An index of 12 or more gives "UNKNOWN" instead of reading past the array.
std::string entranceShuffleErrorName(EntranceShuffleError error) {
    static const std::array<const char*, 12> names = {
        "NONE",
        "BAD_PLAYER_SPAWN",
        "BAD_ENTRANCE_SHUFFLE_TABLE_ENTRY",
        "RAN_OUT_OF_RETRIES",
        "NO_MORE_VALID_ENTRANCES",
        "ALL_LOCATIONS_NOT_REACHABLE",
        "AMBIGUOUS_BOSS_ISLAND",
        "NOT_ENOUGH_SPHERE_ZERO_LOCATIONS",
        "ATTEMPTED_SELF_CONNECTION",
        "FAILED_TO_DISCONNECT_TARGET",
        "SAVEWARP_SANDWICH",
        "PLANDOMIZER_ERROR",
    };
    const auto index = static_cast<size_t>(error);
    return index < names.size() ? names[index] : "UNKNOWN";
}

// The tests run in a fixed order and the first one that fails names the error, so a layout with
// several problems reports just the earliest. The caller's pool stays untouched because itemPool
// is a copy.
EntranceShuffleError checkEntrancePlacement(std::vector<World>& worlds, Entrance* placed, std::vector<Item> itemPool) {
    if (!allLocationsReachable(worlds, itemPool, -1)) return EntranceShuffleError::ALL_LOCATIONS_NOT_REACHABLE;

    std::vector<Location*> progression;
    for (auto& world : worlds) {
        const auto locations = world.getProgressionLocations();
        progression.insert(progression.end(), locations.begin(), locations.end());
    }
    // With an empty item list, at least one progression location across all worlds has to be
    // reachable, or the fill would have nowhere to begin.
    if (reachableLocations(worlds, {}, progression, -1).empty()) {
        return EntranceShuffleError::NOT_ENOUGH_SPHERE_ZERO_LOCATIONS;
    }

    // A null entrance selects an extra trial: majors are marked on a freshly gathered pool, and
    // the expansion must then open at least 3 progression locations.
    if (placed == nullptr) {
        std::vector<Item> items;
        for (auto& world : worlds) {
            const auto pool = world.getItemPool();
            items.insert(items.end(), pool.begin(), pool.end());
        }
        determineMajorItems(worlds, items, progression);
        std::vector<Item> majors;
        for (const auto& item : items) {
            if (item.isMajorItem()) majors.push_back(item);
        }
        const FillError expanded = expandSphereZero(worlds, majors, progression, 3);
        // The reset comes before the result is tested, so the failing path also leaves through it
        // and no trial placement stays in the worlds.
        resetPlacedItems(worlds);
        if (expanded != FillError::NONE) return EntranceShuffleError::NOT_ENOUGH_SPHERE_ZERO_LOCATIONS;
    }

    for (auto& world : worlds) {
        const Settings& s = world.getSettings();
        if (s.progression_dungeons != ProgressionDungeons::Disabled && s.num_required_dungeons != 0) {
            for (auto& [dungeonName, dungeon] : world.dungeons) {
                // Dungeons that are not required yield null here and are skipped, as is a location
                // without accesses. Just the first access decides the area, and two or more
                // islands collected from it make the boss island ambiguous.
                const Location* location = dungeon.isRequiredDungeon ? dungeon.raceModeLocation : nullptr;
                if (location == nullptr || location->accesses.empty()) continue;
                Area* area = location->accesses.front()->area;
                if (area != nullptr && area->collectIslands().size() > 1) return EntranceShuffleError::AMBIGUOUS_BOSS_ISLAND;
            }
        }
        for (auto& [name, dungeon] : world.dungeons) {
            const Entrance* start = dungeon.startingEntrance;
            const Entrance* reverse = start != nullptr ? start->reverseEntrance() : nullptr;
            const Entrance* replaced = reverse != nullptr ? reverse->replacedEntrance() : nullptr;
            if (replaced == nullptr) continue;
            // Being unsigned, the type needs just the two bounds below: 1 and 5 are rejected,
            // while 0 and 6 pass. A missing link anywhere in the chain from starting entrance to
            // replaced entrance skips the dungeon.
            const auto type = static_cast<uint32_t>(replaced->getInitialEntranceType());
            if (type >= 1 && type <= 5) return EntranceShuffleError::SAVEWARP_SANDWICH;
        }
    }
    return EntranceShuffleError::NONE;
}
