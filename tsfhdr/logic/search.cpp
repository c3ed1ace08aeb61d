#include "logic/search.hpp"

#include <algorithm>
#include <list>
#include <memory_resource>
#include <set>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "logic/vocabulary.hpp"

namespace {

// Searches do not nest, so one buffer per thread serves them all.
std::span<std::byte> arenaBuffer() {
    thread_local std::vector<std::byte> buffer(1 << 20);
    return buffer;
}

struct SearchState {
    SearchMode mode;
    std::span<World> worlds;
    ItemCounts ownedItems;
    std::unordered_set<EventId> ownedEvents;
    // The lists' nodes come from one arena that lives as long as the search: a search pushes
    // thousands of entries per world and frees them all at its end. The arena starts in a
    // buffer kept by the thread, so a search costs no large allocation whose release would
    // make the heap consolidate; only a search that outgrows it asks the heap for more.
    std::pmr::monotonic_buffer_resource arena{arenaBuffer().data(), arenaBuffer().size()};
    // Lists: entries are erased at the walking position while others are pushed.
    std::pmr::list<EventAccess*> eventsToTry{&arena};
    std::pmr::list<Entrance*> exitsToTry{&arena};
    std::pmr::list<LocationAccess*> locationsToTry{&arena};
};

uint64_t& counter() {
    static uint64_t count = 0;
    return count;
}

bool playthroughMode(const SearchState& s) { return s.mode == SearchMode::GENERATE_PLAYTHROUGH; }

bool entranceInAnySphere(World& first, const Entrance* entrance) {
    for (const auto& sphere : first.entranceSpheres) {
        if (std::find(sphere.begin(), sphere.end(), entrance) != sphere.end()) return true;
    }
    return false;
}

void exploreArea(SearchState& s, Area* area) {
    for (auto& event : area->events) s.eventsToTry.push_back(&event);
    for (auto& exit : area->exits) {
        Area* target = exit.getConnectedArea();
        if (target == nullptr) continue;
        if (playthroughMode(s) && exit.isShuffled()) {
            World& first = s.worlds.front();
            const Entrance* replaced = exit.replacedEntrance();
            const Entrance* reverse = replaced != nullptr ? replaced->reverseEntrance() : nullptr;
            const bool reverseListed = !exit.isOneWay() && reverse != nullptr && entranceInAnySphere(first, reverse);
            if (!reverseListed &&
                evaluateRequirementCounted(*exit.getWorld(), exit.getRequirement(), s.ownedItems, s.ownedEvents)) {
                first.entranceSpheres.back().push_back(&exit);
            }
        }
        if (target->isAccessible) continue;
        if (evaluateRequirementCounted(*exit.getWorld(), exit.getRequirement(), s.ownedItems, s.ownedEvents)) {
            target->isAccessible = true;
            exploreArea(s, target);
        } else {
            s.exitsToTry.push_front(&exit);
        }
    }
    for (auto& access : area->locations) s.locationsToTry.push_back(&access);
}

void resetFlags(World& world) {
    if (world.areaList.size() != world.areaTable.size()) {
        world.areaList.clear();
        for (auto& [name, area] : world.areaTable) world.areaList.push_back(area.get());
    }
    if (world.locationList.size() != world.locationTable.size()) {
        world.locationList.clear();
        for (auto& [name, location] : world.locationTable) world.locationList.push_back(location.get());
    }
    for (Area* area : world.areaList) area->isAccessible = false;
    for (Location* location : world.locationList) location->hasBeenFound = false;
}

}  // namespace

uint64_t searchCount() { return counter(); }

namespace {

std::vector<Location*> searchSpan(SearchMode mode, std::span<World> worlds, std::vector<Item> items,
                                  int worldToSearch) {
    ++counter();
    SearchState s{mode, worlds, {}, {}};
    auto searched = [&](const World& w) { return worldToSearch == -1 || w.getWorldId() == worldToSearch; };
    for (const auto& item : items) s.ownedItems.add(item);
    for (auto& world : worlds) {
        if (!searched(world)) continue;
        for (const auto& item : world.startingItems) s.ownedItems.add(item);
    }

    for (auto& world : worlds) {
        if (searched(world)) {
            if (Area* root = world.getArea(std::string(Vocabulary::rootArea))) {
                for (auto& exit : root->exits) s.exitsToTry.push_back(&exit);
            }
        }
        resetFlags(world);
    }

    std::vector<Location*> result;
    const bool playthrough = playthroughMode(s);
    std::vector<Location*> sphereLocations;
    std::set<EventId> heldBack;
    bool foundInSphere = true;
    while (foundInSphere) {
        if (playthrough) {
            World& first = worlds.front();
            first.eventSpheres.emplace_back();
            first.playthroughSpheres.emplace_back();
            first.entranceSpheres.emplace_back();
        }
        foundInSphere = false;
        heldBack.clear();
        sphereLocations.clear();

        bool progress = true;
        while (progress) {
            progress = false;
            for (auto it = s.eventsToTry.begin(); it != s.eventsToTry.end();) {
                EventAccess* access = *it;
                if (s.ownedEvents.count(access->event) || heldBack.count(access->event)) {
                    it = s.eventsToTry.erase(it);
                    continue;
                }
                if (!evaluateRequirementCounted(*access->world, access->requirement, s.ownedItems, s.ownedEvents)) {
                    ++it;
                    continue;
                }
                it = s.eventsToTry.erase(it);
                if (playthrough && access->world->isRequiredBossDefeat(access->event)) {
                    worlds.front().eventSpheres.back().push_back(access->event);
                    heldBack.insert(access->event);
                } else {
                    s.ownedEvents.insert(access->event);
                }
                progress = true;
                foundInSphere = true;
            }
            for (auto it = s.exitsToTry.begin(); it != s.exitsToTry.end();) {
                Entrance* exit = *it;
                if (!evaluateRequirementCounted(*exit->getWorld(), exit->getRequirement(), s.ownedItems, s.ownedEvents)) {
                    ++it;
                    continue;
                }
                it = s.exitsToTry.erase(it);
                Area* target = exit->getConnectedArea();
                if (target == nullptr) continue;
                if (playthrough && exit->isShuffled()) worlds.front().entranceSpheres.back().push_back(exit);
                if (!target->isAccessible) {
                    target->isAccessible = true;
                    exploreArea(s, target);
                    progress = true;
                    foundInSphere = true;
                }
            }
        }

        for (auto it = s.locationsToTry.begin(); it != s.locationsToTry.end();) {
            LocationAccess* access = *it;
            Location* location = access->location;
            if (location->hasBeenFound) {
                it = s.locationsToTry.erase(it);
                continue;
            }
            if (!evaluateRequirementCounted(*location->world, access->requirement, s.ownedItems, s.ownedEvents)) {
                ++it;
                continue;
            }
            location->hasBeenFound = true;
            sphereLocations.push_back(location);
            it = s.locationsToTry.erase(it);
            foundInSphere = true;
        }

        for (EventId event : heldBack) s.ownedEvents.insert(event);

        for (Location* location : sphereLocations) {
            result.push_back(location);
            const Item& item = location->currentItem;
            if (item.getGameItemId() == GameItem::INVALID || item.isJunkItem()) continue;
            s.ownedItems.add(item);
            if (!playthrough) continue;
            const bool keyWithBosses = location->world->getSettings().mix_bosses && (item.isSmallKey() || item.isBigKey());
            const bool progressionItem =
                location->progression && (!location->hasKnownVanillaItem || item.getGameItemId() == GameItem::GAME_BEATABLE);
            if (progressionItem || keyWithBosses) worlds.front().playthroughSpheres.back().push_back(location);
        }
    }
    return result;
}

}  // namespace

std::vector<Location*> search(SearchMode mode, std::vector<World>& worlds, std::vector<Item> items,
                              int worldToSearch) {
    return searchSpan(mode, worlds, std::move(items), worldToSearch);
}

std::vector<Location*> reachableLocations(std::vector<World>& worlds, const std::vector<Item>& items,
                                          const std::vector<Location*>& allowedLocations, int worldToSearch) {
    return reachableLocations(worlds, std::vector<Item>(items), allowedLocations, worldToSearch);
}

std::vector<Location*> reachableLocations(std::vector<World>& worlds, std::vector<Item>&& items,
                                          const std::vector<Location*>& allowedLocations, int worldToSearch) {
    const auto found = search(SearchMode::ACCESSIBLE_LOCATIONS, worlds, std::move(items), worldToSearch);
    // Membership through a mark left on each allowed location: same answer as a scan of the
    // allowed list, in search order, without building a set on every call.
    thread_local uint64_t pass = 0;
    ++pass;
    for (Location* location : allowedLocations) location->allowedPass = pass;
    std::vector<Location*> result;
    for (Location* location : found) {
        if (location->currentItem.getGameItemId() == GameItem::INVALID && location->allowedPass == pass) {
            result.push_back(location);
        }
    }
    return result;
}

void searchWorlds(std::vector<World>& worlds, int worldToSearch) {
    search(SearchMode::ACCESSIBLE_LOCATIONS, worlds, {}, worldToSearch);
}

bool gameBeatable(std::vector<World>& worlds) {
    const auto found = search(SearchMode::GAME_BEATABLE, worlds, {}, -1);
    const auto beaten = std::count_if(found.begin(), found.end(), [](const Location* l) {
        return l->currentItem.getGameItemId() == GameItem::GAME_BEATABLE;
    });
    return static_cast<size_t>(beaten) == worlds.size();
}

bool locationsReachable(std::vector<World>& worlds, const std::vector<Item>& items,
                        const std::vector<Location*>& locations, int worldToSearch) {
    if (locations.empty()) return true;
    search(SearchMode::ACCESSIBLE_LOCATIONS, worlds, items, worldToSearch);
    // The search leaves hasBeenFound on exactly the locations it returned.
    return std::all_of(locations.begin(), locations.end(), [](const Location* l) { return l->hasBeenFound; });
}

bool allLocationsReachable(std::vector<World>& worlds, const std::vector<Item>& items, int worldToSearch) {
    size_t total = 0;
    for (const auto& world : worlds) total += world.locationTable.size();
    return search(SearchMode::ALL_LOCATIONS_REACHABLE, worlds, items, worldToSearch).size() == total;
}

bool locationsReachableInWorld(World& world, std::vector<Item> items, const std::vector<Location*>& locations) {
    if (locations.empty()) return true;
    searchSpan(SearchMode::ACCESSIBLE_LOCATIONS, std::span<World>(&world, 1), std::move(items), -1);
    return std::all_of(locations.begin(), locations.end(), [](const Location* l) { return l->hasBeenFound; });
}
