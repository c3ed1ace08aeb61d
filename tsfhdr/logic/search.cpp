/*
 * Works out what can be reached by growing one pool of held items and events until a whole round
 * adds nothing. searchSpan does the work; the public functions wrap it and differ in the mode and
 * worlds they pass and in how they read the returned list or the hasBeenFound flags. Within a
 * round, events and exits are retried until neither gives anything new, then the waiting locations
 * are tried and their items join the pool for the next round. exploreArea feeds the waiting lists,
 * which belong to the thread, so one search must finish before the next begins on that thread.
 */
#include "logic/search.hpp"

#include <algorithm>
#include <set>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "logic/vocabulary.hpp"

namespace {

struct LocationEntry {
    LocationAccess* access;
    Location* location;
};

// The lists a search walks, kept by the thread between searches: searches do not nest, and
// the entries of one search then land in memory the thread has already touched.
struct SearchLists {
    // Entries are dropped at the walking position while others are added behind (events,
    // locations) or in front (exits); the front additions wait in exitsFront, latest first
    // once moved in, so the walking order is that of one list pushed at both ends.
    std::vector<EventAccess*> eventsToTry;
    std::vector<Entrance*> exitsToTry;
    std::vector<Entrance*> exitsFront;
    std::vector<LocationEntry> locationsToTry;
    std::vector<Location*> sphereLocations;
    // Kept too, so that a search allocates no tables: an allocation of a kilobyte or more
    // makes the heap merge every small block freed since, and a search of many worlds
    // would grow these several times over.
    ItemCounts ownedItems;
    std::unordered_set<EventId> ownedEvents;
};

// Clearing at the start means a search begins empty whatever the last one left behind, while the
// vectors keep their capacity. A second SearchState on the same thread would empty the lists of
// the first.
SearchLists& threadLists() {
    thread_local SearchLists lists;
    lists.eventsToTry.clear();
    lists.exitsToTry.clear();
    lists.exitsFront.clear();
    lists.locationsToTry.clear();
    lists.sphereLocations.clear();
    lists.ownedItems.clear();
    lists.ownedEvents.clear();
    return lists;
}

// Members initialise in declaration order: lists must stay ahead of ownedItems and ownedEvents,
// whose references are bound through it.
struct SearchState {
    SearchMode mode;
    std::span<World> worlds;
    SearchLists& lists = threadLists();
    ItemCounts& ownedItems = lists.ownedItems;
    std::unordered_set<EventId>& ownedEvents = lists.ownedEvents;
};

// Puts the exits added in front since the last call before the others, latest first.
void takeFrontExits(SearchLists& l) {
    if (l.exitsFront.empty()) return;
    // With A then B added in front and C already waiting, the reversal gives B, A and the insert
    // gives B, A, C.
    std::reverse(l.exitsFront.begin(), l.exitsFront.end());
    l.exitsFront.insert(l.exitsFront.end(), l.exitsToTry.begin(), l.exitsToTry.end());
    l.exitsToTry.swap(l.exitsFront);
    l.exitsFront.clear();
}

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

// Puts an area's contents on the waiting lists and follows by recursion each exit whose
// requirement already holds. The area is marked accessible before the call; that mark stops areas
// that lead back to each other from recursing forever.
void exploreArea(SearchState& s, Area* area) {
    for (auto& event : area->events) s.lists.eventsToTry.push_back(&event);
    for (auto& exit : area->exits) {
        Area* target = exit.getConnectedArea();
        if (target == nullptr) continue;
        // Recorded before the accessibility test below, so a shuffled exit into an area already
        // reached can still appear in the sphere. It is left out when the reverse of the entrance
        // it replaces is already listed, so the way back is not added here after the way in.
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
            // Not exitsToTry: searchSpan is walking that vector when it calls this function, and
            // growing it would disturb the walk and the compaction.
            s.lists.exitsFront.push_back(&exit);
        }
    }
    // Added after the recursion, so locations of areas first reached through this one come before
    // its own. This shows in the order of the search result.
    for (auto& access : area->locations) s.lists.locationsToTry.push_back({&access, access.location});
}

// The flat pointer lists are rebuilt only when their size differs from the table's; otherwise the
// flags are cleared through the existing lists.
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

// Returns the locations in the order found and leaves isAccessible and hasBeenFound set on what
// was reached. In playthrough mode worlds must not be empty, and new spheres are appended to those
// the first world already holds.
std::vector<Location*> searchSpan(SearchMode mode, std::span<World> worlds, std::span<const Item> items,
                                  std::span<const Item> moreItems,
                                  int worldToSearch) {
    ++counter();
    SearchState s{mode, worlds};
    SearchLists& lists = s.lists;
    auto searched = [&](const World& w) { return worldToSearch == -1 || w.getWorldId() == worldToSearch; };
    for (const auto& item : items) s.ownedItems.add(item);
    for (const auto& item : moreItems) s.ownedItems.add(item);
    for (auto& world : worlds) {
        if (!searched(world)) continue;
        for (const auto& item : world.startingItems) s.ownedItems.add(item);
    }

    for (auto& world : worlds) {
        if (searched(world)) {
            if (Area* root = world.getArea(std::string(Vocabulary::rootArea))) {
                for (auto& exit : root->exits) s.lists.exitsToTry.push_back(&exit);
            }
        }
        // Done for worlds left out of the search too, so that flags from an earlier search are not
        // taken for results of this one.
        resetFlags(world);
    }

    std::vector<Location*> result;
    size_t locationCount = 0;
    for (const auto& world : worlds) locationCount += world.locationTable.size();
    result.reserve(locationCount);
    const bool playthrough = playthroughMode(s);
    std::vector<Location*>& sphereLocations = lists.sphereLocations;
    std::set<EventId> heldBack;
    bool foundInSphere = true;
    // One turn is one sphere. The last turn is the one that finds nothing, so in playthrough mode
    // the event and location spheres end with an empty entry.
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
        // An event can open an exit and a new area can bring events, so both lists are retried
        // until a pass gains neither an event nor an area.
        while (progress) {
            progress = false;
            // Each list is walked in order and compacted in place: kept entries slide down.
            auto& events = lists.eventsToTry;
            size_t kept = 0;
            for (size_t i = 0; i < events.size(); ++i) {
                EventAccess* access = events[i];
                // Several accesses can grant the same event; once it is owned or held back, the
                // others are dropped.
                if (s.ownedEvents.count(access->event) || heldBack.count(access->event)) continue;
                if (!evaluateRequirementCounted(*access->world, access->requirement, s.ownedItems, s.ownedEvents)) {
                    // kept is at most i, so no untried entry is overwritten. If only the middle
                    // one of three events succeeds, the third moves to slot 1 and the list is cut
                    // to two.
                    events[kept++] = access;
                    continue;
                }
                // A required boss defeat counts as found but is not owned until the sphere ends,
                // so whatever needs it falls into a later sphere.
                if (playthrough && access->world->isRequiredBossDefeat(access->event)) {
                    worlds.front().eventSpheres.back().push_back(access->event);
                    heldBack.insert(access->event);
                } else {
                    s.ownedEvents.insert(access->event);
                }
                progress = true;
                foundInSphere = true;
            }
            events.resize(kept);
            takeFrontExits(lists);
            auto& exits = lists.exitsToTry;
            kept = 0;
            for (size_t i = 0; i < exits.size(); ++i) {
                Entrance* exit = exits[i];
                if (!evaluateRequirementCounted(*exit->getWorld(), exit->getRequirement(), s.ownedItems, s.ownedEvents)) {
                    exits[kept++] = exit;
                    continue;
                }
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
            // The cut must come before takeFrontExits, or it would remove exits that were just
            // moved in.
            exits.resize(kept);
            takeFrontExits(lists);
        }

        // Tried once per sphere, after events and exits have settled. The items found wait in
        // sphereLocations until the walk is over, so an item cannot open another location of its
        // own sphere.
        auto& locations = lists.locationsToTry;
        size_t kept = 0;
        for (size_t i = 0; i < locations.size(); ++i) {
            const LocationEntry entry = locations[i];
            Location* location = entry.location;
            // A location can be listed through several areas; after the first success its other
            // entries are dropped.
            if (location->hasBeenFound) continue;
            if (!evaluateRequirementCounted(*location->world, entry.access->requirement, s.ownedItems, s.ownedEvents)) {
                locations[kept++] = entry;
                continue;
            }
            location->hasBeenFound = true;
            sphereLocations.push_back(location);
            foundInSphere = true;
        }
        locations.resize(kept);

        for (EventId event : heldBack) s.ownedEvents.insert(event);

        for (Location* location : sphereLocations) {
            result.push_back(location);
            const Item& item = location->currentItem;
            // Empty locations and those with junk stay in the result but add nothing to the pool
            // or the playthrough.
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

std::vector<Location*> search(SearchMode mode, std::vector<World>& worlds, const std::vector<Item>& items,
                              int worldToSearch) {
    return searchSpan(mode, worlds, items, {}, worldToSearch);
}

std::vector<Location*> reachableLocations(std::vector<World>& worlds, const std::vector<Item>& items,
                                          const std::vector<Location*>& allowedLocations, int worldToSearch) {
    return reachableLocations(worlds, std::span<const Item>(items), {}, allowedLocations, worldToSearch);
}

std::vector<Location*> reachableLocations(std::vector<World>& worlds, std::span<const Item> items,
                                          std::span<const Item> moreItems,
                                          const std::vector<Location*>& allowedLocations, int worldToSearch) {
    const auto found = searchSpan(SearchMode::ACCESSIBLE_LOCATIONS, worlds, items, moreItems, worldToSearch);
    // Membership through a mark left on each allowed location: same answer as a scan of the
    // allowed list, in search order, without building a set on every call.
    thread_local uint64_t pass = 0;
    // Raising the number makes marks from earlier calls on this thread stale, so none has to be
    // cleared.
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
    // One GAME_BEATABLE must be found per world: two found in three worlds gives false.
    const auto beaten = std::count_if(found.begin(), found.end(), [](const Location* l) {
        return l->currentItem.getGameItemId() == GameItem::GAME_BEATABLE;
    });
    return static_cast<size_t>(beaten) == worlds.size();
}

bool locationsReachable(std::vector<World>& worlds, const std::vector<Item>& items,
                        const std::vector<Location*>& locations, int worldToSearch) {
    // No search runs here, so the flags and the search count stay as they were.
    if (locations.empty()) return true;
    search(SearchMode::ACCESSIBLE_LOCATIONS, worlds, items, worldToSearch);
    // The search leaves hasBeenFound on exactly the locations it returned.
    return std::all_of(locations.begin(), locations.end(), [](const Location* l) { return l->hasBeenFound; });
}

bool allLocationsReachable(std::vector<World>& worlds, const std::vector<Item>& items, int worldToSearch) {
    size_t total = 0;
    for (const auto& world : worlds) total += world.locationTable.size();
    // A location is returned at most once, so comparing the counts is enough.
    return search(SearchMode::ALL_LOCATIONS_REACHABLE, worlds, items, worldToSearch).size() == total;
}

bool locationsReachableInWorld(World& world, const std::vector<Item>& items, const std::vector<Location*>& locations) {
    if (locations.empty()) return true;
    // The span holds just this world, so -1 covers it. The locations asked about must belong to
    // it, since flags elsewhere still show an earlier search.
    searchSpan(SearchMode::ACCESSIBLE_LOCATIONS, std::span<World>(&world, 1), items, {}, -1);
    return std::all_of(locations.begin(), locations.end(), [](const Location* l) { return l->hasBeenFound; });
}
