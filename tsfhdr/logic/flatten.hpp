// The flatten search: a fixpoint over the area graph that turns every location's and
// every shuffled entrance's requirement into a condition on items and health alone.
#pragma once
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "logic/item_set.hpp"
#include "logic/world.hpp"

class FlattenSearch {
public:
    explicit FlattenSearch(World* world);
    void run();
    void processExits();
    void processEvents();
    bool needsUpdate(Area* area, const void* owner) const;

    // The form of having an event or reaching an area; absent means never.
    ItemSetDNF& eventForm(EventId event) { return eventDnf[event]; }
    ItemSetDNF& areaForm(Area* area) { return areaDnf[area]; }

    World* world;
    AtomTable atomTable;
    std::unordered_map<EventId, ItemSetDNF> eventDnf;
    std::unordered_map<Area*, ItemSetDNF> areaDnf;
    // Owners are numbered in area-name and list order, so every pass walks them in a
    // reproducible order and atoms are numbered the same on every run.
    std::vector<Entrance*> exitOwners;
    std::vector<EventAccess*> eventOwners;
    std::unordered_map<const void*, size_t> ownerIndex;
    std::set<size_t> pendingExits;
    std::set<size_t> pendingEvents;
    std::unordered_set<Area*> changedAreas;
    std::unordered_set<EventId> changedEvents;
    std::unordered_set<Area*> nextChangedAreas;
    std::unordered_set<EventId> nextChangedEvents;
    std::unordered_map<const void*, std::set<EventId>> eventDependencies;
    std::unordered_map<const void*, std::set<std::string>> areaDependencies;
    bool changed = false;
    bool tooManyAtoms = false;

private:
    void enterArea(Area* area);
};

ItemSetDNF flattenRequirement(AtomTable& table, const Requirement& req, FlattenSearch* search);
void visitRequirement(const Requirement& req, std::function<void(const Requirement&)> visit, World* world);
template <typename T>
std::function<void(const Requirement&)> visitor(T* owner, FlattenSearch* search);
