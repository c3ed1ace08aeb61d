/*
 * Reduces every location's requirement and every shuffled exit's to a condition on items and
 * health, by growing a form for each area and event until a pass changes nothing. The
 * FlattenSearch constructor numbers exits and event accesses and records what each depends on; run
 * then repeats the exit and event passes and writes the results into the world. Forms are sets of
 * bits numbered by the search's one AtomTable, so they have meaning just together with that table.
 * World::flattenRequirements drives this and then uses the results to link items to the locations
 * that need them.
 */
#include "logic/flatten.hpp"

#include <map>

#include "logic/to_requirement.hpp"

#include "logic/vocabulary.hpp"
#include "logic/world_internal.hpp"

using namespace logic_detail;

namespace {

ItemSetDNF atomForm(AtomTable& table, const Requirement& atom, FlattenSearch* search) {
    const int index = table.atomIndex(atom);
    if (index < 0 || index >= kItemSetBits) {
        // No room in a 512-bit set: the condition counts as never met, which keeps hints cautious.
        if (search != nullptr && !search->tooManyAtoms) {
            search->tooManyAtoms = true;
            logError("ERROR: more than " + std::to_string(kItemSetBits) +
                     " distinct item conditions; the others count as never met");
        }
        return ItemSetDNF{};
    }
    ItemSet set;
    set.bits.set(static_cast<size_t>(index));
    return ItemSetDNF({set});
}

}  // namespace

// OR starts from never and AND from always, so an empty OR can't be met and an empty AND is always
// met. Types without a case count as never met. The search may be null just for requirements that
// hold no event, area access or macro, since those cases dereference it.
ItemSetDNF flattenRequirement(AtomTable& table, const Requirement& req, FlattenSearch* search) {
    switch (req.type) {
    case RequirementType::NOTHING:
        return ItemSetDNF::alwaysTrue();
    case RequirementType::OR: {
        ItemSetDNF form;
        for (const auto& a : req.args) form = form.disjoin(flattenRequirement(table, std::get<Requirement>(a), search));
        return form;
    }
    case RequirementType::AND: {
        ItemSetDNF form = ItemSetDNF::alwaysTrue();
        for (const auto& a : req.args) form = form.conjoin(flattenRequirement(table, std::get<Requirement>(a), search));
        return form;
    }
    case RequirementType::HAS_ITEM:
    case RequirementType::HEALTH:
        return atomForm(table, req, search);
    // A count is spelled out as all its lower steps: 3 copies become HAS_ITEM, COUNT 2 and COUNT 3
    // together. The term for 3 copies thus contains every bit of the term for 2, which lets plain
    // set comparison see that it is the stricter one. A count of 0 stays always true.
    case RequirementType::COUNT: {
        const int n = std::get<int>(req.args[0]);
        const Item& item = std::get<Item>(req.args[1]);
        ItemSetDNF form = ItemSetDNF::alwaysTrue();
        for (int k = 1; k <= n; ++k) {
            Requirement atom;
            if (k == 1) {
                atom.type = RequirementType::HAS_ITEM;
                atom.args = {item};
            } else {
                atom.type = RequirementType::COUNT;
                atom.args = {k, item};
            }
            form = form.conjoin(atomForm(table, atom, search));
        }
        return form;
    }
    case RequirementType::EVENT:
        // An event not yet reached gets an empty form, meaning never. The value is provisional
        // during the passes, and the recorded dependencies cause a new evaluation once it grows.
        return search->eventForm(std::get<uint64_t>(req.args[0]));
    case RequirementType::CAN_ACCESS: {
        Area* area = search->world->getArea(std::get<std::string>(req.args[0]));
        return area ? search->areaForm(area) : ItemSetDNF{};
    }
    case RequirementType::MACRO:
        return flattenRequirement(table, search->world->macros[std::get<uint64_t>(req.args[0])], search);
    default:
        return ItemSetDNF{};
    }
}

// Visits the node before its children and follows macros into their bodies, so events and areas
// named inside a macro are found too. Macros must not refer to each other in a circle, as the
// recursion would not end.
void visitRequirement(const Requirement& req, std::function<void(const Requirement&)> visit, World* world) {
    visit(req);
    if (req.type == RequirementType::OR || req.type == RequirementType::AND) {
        for (const auto& a : req.args) visitRequirement(std::get<Requirement>(a), visit, world);
    } else if (req.type == RequirementType::MACRO) {
        visitRequirement(world->macros[std::get<uint64_t>(req.args[0])], visit, world);
    }
}

template <typename T>
std::function<void(const Requirement&)> visitor(T* owner, FlattenSearch* search) {
    // The owner's address is the key, the same one needsUpdate looks up, so owners must stay where
    // they are while the search lives.
    const void* key = owner;
    return [key, search](const Requirement& req) {
        if (req.type == RequirementType::EVENT) {
            search->eventDependencies[key].insert(std::get<uint64_t>(req.args[0]));
        } else if (req.type == RequirementType::CAN_ACCESS) {
            search->areaDependencies[key].insert(std::get<std::string>(req.args[0]));
        }
    };
}
// The template body is in this source file while the header just declares it, so code elsewhere
// can link to these two instantiations alone.
template std::function<void(const Requirement&)> visitor<Entrance>(Entrance*, FlattenSearch*);
template std::function<void(const Requirement&)> visitor<EventAccess>(EventAccess*, FlattenSearch*);

// Keeps pointers to the exits and event accesses inside the areas, so those lists must not be
// changed during the search. Without a root area nothing becomes pending, and every area form
// stays at never.
FlattenSearch::FlattenSearch(World* w) : world(w) {
    for (auto& [name, area] : world->areaTable) {
        for (auto& exit : area->exits) {
            ownerIndex[&exit] = exitOwners.size();
            exitOwners.push_back(&exit);
            visitRequirement(exit.getRequirement(), visitor(&exit, this), world);
        }
        for (auto& access : area->events) {
            ownerIndex[&access] = eventOwners.size();
            eventOwners.push_back(&access);
            visitRequirement(access.requirement, visitor(&access, this), world);
        }
    }
    Area* root = world->getArea(std::string(Vocabulary::rootArea));
    if (root == nullptr) return;
    areaDnf[root] = ItemSetDNF::alwaysTrue();
    // The root is queued as a change for the next pass, because run moves this set into
    // changedAreas before its first pass. Otherwise needsUpdate would reject the root's own exits.
    nextChangedAreas.insert(root);
    changed = true;
    enterArea(root);
}

// Unconnected exits are left out, which is why processExits can use the connected area without a
// null test. Entering an area again is harmless, since the pending lists are sets.
void FlattenSearch::enterArea(Area* area) {
    for (auto& access : area->events) pendingEvents.insert(ownerIndex.at(&access));
    for (auto& exit : area->exits) {
        if (exit.getConnectedArea() != nullptr) pendingExits.insert(ownerIndex.at(&exit));
    }
}

// An owner is worth evaluating again when its own area, an event it names or an area it names grew
// in the previous pass. Growth in the current pass is in the next sets and is picked up one pass
// later.
bool FlattenSearch::needsUpdate(Area* area, const void* owner) const {
    if (changedAreas.count(area)) return true;
    if (const auto it = eventDependencies.find(owner); it != eventDependencies.end()) {
        for (EventId e : it->second) {
            if (changedEvents.count(e)) return true;
        }
    }
    if (const auto it = areaDependencies.find(owner); it != areaDependencies.end()) {
        for (const auto& name : it->second) {
            const auto a = world->areaTable.find(name);
            if (a != world->areaTable.end() && changedAreas.count(a->second.get())) return true;
        }
    }
    return false;
}

void FlattenSearch::processExits() {
    // enterArea adds to pendingExits inside this loop, and the copy leaves those new exits to the
    // next pass. Entries are never removed, as a later change can widen an exit's form again.
    const std::set<size_t> snapshot = pendingExits;
    for (size_t index : snapshot) {
        Entrance* exit = exitOwners[index];
        Area* parent = exit->getParentArea();
        Area* connected = exit->getConnectedArea();
        if (!needsUpdate(parent, exit)) continue;
        const ItemSetDNF form = areaForm(parent).conjoin(flattenRequirement(atomTable, exit->getRequirement(), this));
        // If the root's exit to A needs atom 0 and A's exit to B needs atom 1, the first pass
        // gives A the term {0} and the second gives B {0, 1}. Without growth nothing is queued,
        // which is what lets run come to an end.
        auto [grew, merged] = areaForm(connected).addTerms(form);
        if (!grew) continue;
        nextChangedAreas.insert(connected);
        changed = true;
        areaDnf[connected] = merged.minimize();
        enterArea(connected);
    }
}

void FlattenSearch::processEvents() {
    // No copy is needed here, since nothing in this loop adds to pendingEvents.
    for (size_t index : pendingEvents) {
        EventAccess* access = eventOwners[index];
        if (!needsUpdate(access->area, access)) continue;
        const ItemSetDNF form = areaForm(access->area).conjoin(flattenRequirement(atomTable, access->requirement, this));
        auto [grew, merged] = eventForm(access->event).addTerms(form);
        if (!grew) continue;
        nextChangedEvents.insert(access->event);
        changed = true;
        eventDnf[access->event] = merged.minimize();
    }
}

void FlattenSearch::run() {
    changed = true;
    while (changed) {
        // The next sets must be taken over before they are cleared, or the growth found in the
        // last pass would be lost.
        changedAreas = nextChangedAreas;
        changedEvents = nextChangedEvents;
        nextChangedAreas.clear();
        nextChangedEvents.clear();
        changed = false;
        processExits();
        processEvents();
    }

    // A location can be reached from several areas, so its accesses are grouped by name and joined
    // with OR: {0} from one area and {1} from another means either is enough. The ordered map also
    // keeps the numbering of new atoms the same on each run.
    std::map<std::string, std::vector<LocationAccess*>> groups;
    for (auto& [name, area] : world->areaTable) {
        for (auto& access : area->locations) groups[access.location->getName()].push_back(&access);
    }
    for (auto& [name, accesses] : groups) {
        ItemSetDNF form;
        for (LocationAccess* access : accesses) {
            form = form.disjoin(
                areaForm(access->area).conjoin(flattenRequirement(atomTable, access->requirement, this)));
        }
        const auto location = world->locationTable.find(name);
        if (location == world->locationTable.end()) continue;
        Requirement& stored = location->second->computedRequirement;
        stored = toRequirement(form.minimize(), atomTable);
        stored.simplify();
        stored.sortArgs();
    }

    for (auto& [name, area] : world->areaTable) {
        for (auto& exit : area->exits) {
            if (!exit.isShuffled()) continue;
            // The parent area's form is included, so the stored condition covers both getting to
            // the exit and passing through it.
            const ItemSetDNF form =
                areaForm(area.get()).conjoin(flattenRequirement(atomTable, exit.getRequirement(), this)).minimize();
            exit.setFlattenedRequirement(toRequirement(form, atomTable));
        }
    }
}

void World::flattenRequirements() {
    {
        FlattenSearch search(this);
        search.run();
    }
    // With 3 or more starting hearts, heart pieces and containers get no chain locations, though
    // they stay in requirementGameItems. With 2 they are linked like other items.
    const bool healthIsJunk = getStartingHeartCount() >= 3;
    for (auto& [name, location] : locationTable) {
        location->requirementGameItems = location->computedRequirement.collectGameItems(*this);
        for (GameItem g : location->requirementGameItems) {
            if ((g == GameItem::HeartPiece || g == GameItem::HeartContainer) && healthIsJunk) continue;
            itemTable[gameItemToName(g)].addChainLocation(location.get());
        }
    }
    // Pool items, starting items, placed items and dungeon keys are objects separate from the
    // itemTable entries, so each needs its own copy of the links. This has to follow the loop
    // above, which completes them.
    auto copyChain = [&](Item& item) {
        for (Location* l : itemTable[gameItemToName(item.getGameItemId())].chainedLocations()) item.addChainLocation(l);
    };
    for (Item& item : itemPool) copyChain(item);
    for (Item& item : startingItems) copyChain(item);
    for (auto& [name, location] : locationTable) {
        // The test matters because the lookup in copyChain uses operator[], which would add a
        // table entry for an invalid item.
        if (location->currentItem.getGameItemId() != GameItem::INVALID) copyChain(location->currentItem);
    }
    for (auto& [name, dungeon] : dungeons) {
        if (dungeon.smallKey.getGameItemId() != GameItem::INVALID) copyChain(dungeon.smallKey);
        if (dungeon.bigKey.getGameItemId() != GameItem::INVALID) copyChain(dungeon.bigKey);
    }
}
