// Backward walks from an area through the entrances that lead into it, breadth first.
#include <algorithm>
#include <deque>
#include <unordered_set>

#include "logic/area.hpp"
#include "logic/islands.hpp"
#include "logic/vocabulary.hpp"
#include "logic/world.hpp"

namespace {

// Expand follows the area's entrances. Stop ends this branch while areas already queued are still
// visited. Abort ends the whole walk and makes walkBack return false.
enum class Step { Expand, Stop, Abort };

// Keeps the names in the order the walk first meets them.
void appendIfAbsent(std::list<std::string>& out, const std::string& name) {
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
}

// An area is marked when it is queued, so each area is expanded at most once.
template <typename Rule>
bool walkBack(Area* start, Rule&& rule) {
    std::deque<Area*> queue{start};
    // The start counts as visited and is the first area given to the rule, so its own names can
    // end the walk at once.
    std::unordered_set<Area*> visited{start};
    while (!queue.empty()) {
        Area* area = queue.front();
        queue.pop_front();
        const Step step = rule(area);
        if (step == Step::Abort) return false;
        if (step == Step::Stop) continue;
        for (Entrance* entrance : area->entrances) {
            Area* parent = entrance->getParentArea();
            // insert() reports true only for a new area, so two areas that lead to each other do
            // not loop forever. Entrances without a parent are skipped.
            if (parent != nullptr && visited.insert(parent).second) queue.push_back(parent);
        }
    }
    return true;
}

}  // namespace

// A hint region takes priority over an island and closes the branch even when it adds no name, so
// islands behind such a region are not collected through it.
std::list<std::string> Area::collectIslands() {
    std::list<std::string> out;
    walkBack(this, [&](Area* area) {
        if (!area->hintRegion.empty()) {
            if (area->hintRegion == Vocabulary::designatedHintRegion) appendIfAbsent(out, islandNameByRoom(26));
            return Step::Stop;
        }
        if (!area->island.empty()) {
            appendIfAbsent(out, area->island);
            return Step::Stop;
        }
        return Step::Expand;
    });
    return out;
}

// The answer is all or nothing: if the walk meets both a dungeon and an island, the result is
// empty, even when the dungeon was found first.
std::list<std::string> Area::collectDungeons() {
    std::list<std::string> out;
    const bool complete = walkBack(this, [&](Area* area) {
        // Tested before the dungeon name, so an area carrying both a dungeon and an island aborts
        // too.
        if (!area->hintRegion.empty() || !area->island.empty()) return Step::Abort;
        if (!area->dungeon.empty()) {
            appendIfAbsent(out, area->dungeon);
            return Step::Stop;
        }
        return Step::Expand;
    });
    return complete ? out : std::list<std::string>{};
}

std::list<std::string> Area::collectHintRegions(bool skipIslands) {
    std::list<std::string> out;
    walkBack(this, [&](Area* area) {
        if (!area->hintRegion.empty()) appendIfAbsent(out, area->hintRegion);
        // With skipIslands the name is left out, but the island still stops the branch below.
        if (!area->island.empty() && !skipIslands) appendIfAbsent(out, area->island);
        if (!area->dungeon.empty()) appendIfAbsent(out, area->dungeon);
        if (!area->dungeon.empty() || !area->hintRegion.empty() || !area->island.empty()) return Step::Stop;
        return Step::Expand;
    });
    // Dungeons are named only when nothing else leads to the area.
    const auto isDungeon = [&](const std::string& name) { return world != nullptr && world->dungeons.count(name); };
    // With one dungeon and one island, 1 < 2 and the dungeon is removed. With two dungeons, 2 < 2
    // is false and both stay. Without a world no name counts as a dungeon, so nothing is removed.
    const auto dungeonCount = static_cast<size_t>(std::count_if(out.begin(), out.end(), isDungeon));
    if (dungeonCount < out.size()) out.remove_if(isDungeon);
    return out;
}
