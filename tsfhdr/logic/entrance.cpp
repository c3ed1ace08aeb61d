#include "logic/entrance.hpp"

#include <algorithm>

#include "logic/area.hpp"

Entrance::Entrance() = default;

void Entrance::setConnectedArea(Area* area) {
    connectedArea = area;
    if (!vanillaTargetFrozen) vanillaTarget = area;
}

void Entrance::connect(Area* area) {
    connectedArea = area;
    if (area != nullptr) area->entrances.push_back(this);
}

Area* Entrance::disconnect() {
    Area* previous = connectedArea;
    if (previous != nullptr) previous->entrances.remove(this);
    connectedArea = nullptr;
    return previous;
}

void Entrance::setOriginalName() {
    if (originalNameSet) return;
    originalName = (parentArea ? parentArea->name : std::string()) + " -> " +
                   (connectedArea ? connectedArea->name : std::string());
    originalNameSet = true;
}

void Entrance::setFlattenedRequirement(const Requirement& req) {
    flattenedRequirement = req;
    flattenedRequirement.simplify();
    flattenedRequirement.sortArgs();
}
