/*
 * Records a route that beats every world, then prunes it by trial: take an item or an entrance
 * connection away, ask gameBeatable, and put it back if the answer is no. The first search finds
 * the candidate locations; the second groups what is left into spheres before the entrances are
 * tried. Placements and connections change along the way, so each removal is recorded and undone
 * later in the function.
 */
#include "logic/playthrough.hpp"

#include <iterator>

#include "logic/search.hpp"

namespace {

constexpr uint32_t kKeptCategory = 24;

void emptyLocation(Location* location) { location->currentItem = Item(GameItem::INVALID, location->world); }

}  // namespace

void generatePlaythrough(std::vector<World>& worlds) {
    if (worlds.empty()) return;
    World& first = worlds.front();
    search(SearchMode::GENERATE_PLAYTHROUGH, worlds, {}, -1);

    // Vectors in recording order: restoring and reconnecting then follow a fixed order.
    std::vector<std::pair<Location*, Item>> removedItems;
    for (auto& world : worlds) {
        for (auto& [name, location] : world.locationTable) {
            Location* l = location.get();
            const Item& item = l->currentItem;
            // With mixed bosses, small and big keys stay in place even at locations that are not
            // progression locations.
            const bool bossKey = world.getSettings().mix_bosses && (item.isSmallKey() || item.isBigKey());
            if (l->progression || bossKey || l->categories.count(static_cast<LocationCategory>(kKeptCategory))) continue;
            // item refers into the location itself, so it must be copied here before emptyLocation
            // overwrites it.
            removedItems.emplace_back(l, item);
            emptyLocation(l);
        }
    }

    for (auto& sphere : first.playthroughSpheres) {
        for (auto it = sphere.begin(); it != sphere.end();) {
            Location* location = *it;
            const Item saved = location->currentItem;
            emptyLocation(location);
            // Each test runs with the earlier unneeded items already gone. Of two items that can
            // replace each other, the one met first is dropped and the later one stays.
            if (gameBeatable(worlds)) {
                it = sphere.erase(it);
                removedItems.emplace_back(location, saved);
            } else {
                location->currentItem = saved;
                ++it;
            }
        }
    }

    // The lists still show the grouping found before the pruning, so they are emptied for the
    // second search to record the route anew.
    first.eventSpheres.clear();
    first.playthroughSpheres.clear();
    first.entranceSpheres.clear();
    search(SearchMode::GENERATE_PLAYTHROUGH, worlds, {}, -1);

    for (auto& [location, item] : removedItems) location->currentItem = item;

    std::vector<std::pair<Entrance*, Area*>> removedEntrances;
    // Entrances are tried from the last sphere back, so the later of two interchangeable ones is
    // dropped.
    for (auto sphere = first.entranceSpheres.rbegin(); sphere != first.entranceSpheres.rend(); ++sphere) {
        for (auto it = sphere->begin(); it != sphere->end();) {
            Entrance* entrance = *it;
            Area* area = entrance->disconnect();
            if (gameBeatable(worlds)) {
                it = sphere->erase(it);
                removedEntrances.emplace_back(entrance, area);
            } else {
                entrance->connect(area);
                ++it;
            }
        }
    }
    for (auto& [entrance, area] : removedEntrances) entrance->connect(area);

    auto locations = first.playthroughSpheres.begin();
    auto entrances = first.entranceSpheres.begin();
    auto events = first.eventSpheres.begin();
    while (locations != first.playthroughSpheres.end()) {
        // The three lists are walked in step and must have the same length, as only the first is
        // tested for its end. A sphere goes only when it is empty in all three, which keeps their
        // indices aligned.
        if (locations->empty() && entrances->empty() && events->empty()) {
            locations = first.playthroughSpheres.erase(locations);
            entrances = first.entranceSpheres.erase(entrances);
            events = first.eventSpheres.erase(events);
        } else {
            ++locations;
            ++entrances;
            ++events;
        }
    }
}
