#include "logic/entrance.hpp"

#include <algorithm>

#include "logic/area.hpp"
#include "logic/vocabulary.hpp"
#include "logic/world.hpp"

Entrance::Entrance() = default;

void Entrance::setConnectedArea(Area* area) {
    connectedArea = area;
    if (!vanillaTargetFrozen) vanillaTarget = area;
}

// The old area's list is not touched, so a linked entrance must go through disconnect first;
// otherwise it would stay listed in its former area.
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
    // The first name sticks, so later reconnections don't change it; a missing area counts as an
    // empty string.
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

Entrance::Entrance(Area* parent, Area* connected, World* w)
    : parentArea(parent), connectedArea(connected), vanillaTarget(connected), world(w) {
    requirement.type = RequirementType::NOTHING;
    vanillaTargetFrozen = true;
    setOriginalName();
}

std::string Entrance::getDisplayName(bool arenaForm) const {
    if (!arenaForm) return originalName;
    // Just the parent half is tested: "P -> Q" becomes "P -> P Exit" if P ends with the suffix and
    // stays as it is otherwise. The size test keeps the subtraction from wrapping below zero.
    const auto sep = originalName.find(" -> ");
    const std::string parent = sep == std::string::npos ? originalName : originalName.substr(0, sep);
    const std::string_view suffix = Vocabulary::arenaSuffix();
    if (parent.size() >= suffix.size() && parent.compare(parent.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return parent + " -> " + parent + " Exit";
    }
    return originalName;
}

void Entrance::pairWith(Entrance* other) {
    reverse = other;
    other->reverse = this;
}

Entrance* Entrance::makeRootTarget() {
    Area* root = world->getArea(std::string(Vocabulary::rootArea));
    if (root == nullptr) return nullptr;
    // The constructor sets the pointer without listing the new exit in the area, so connect has to
    // follow.
    root->exits.emplace_back(root, connectedArea, world);
    Entrance* target = &root->exits.back();
    target->connect(connectedArea);
    target->replaced = this;
    return target;
}

Entrance* Entrance::ensureRootTarget() {
    if (rootTargetEntrance != nullptr) return rootTargetEntrance;
    rootTargetEntrance = makeRootTarget();
    disconnect();
    return rootTargetEntrance;
}

namespace {
constexpr std::pair<EntranceType, const char*> kTypeNames[] = {
    {EntranceType::NONE, "NONE"},
    {EntranceType::BOSS, "BOSS"},
    {EntranceType::BOSS_REVERSE, "BOSS_REVERSE"},
    {EntranceType::MINIBOSS, "MINIBOSS"},
    {EntranceType::MINIBOSS_REVERSE, "MINIBOSS_REVERSE"},
    {EntranceType::DUNGEON, "DUNGEON"},
    {EntranceType::DUNGEON_REVERSE, "DUNGEON_REVERSE"},
    {EntranceType::CAVE, "CAVE"},
    {EntranceType::CAVE_REVERSE, "CAVE_REVERSE"},
    {EntranceType::FAIRY, "FAIRY"},
    {EntranceType::FAIRY_REVERSE, "FAIRY_REVERSE"},
    {EntranceType::DOOR, "DOOR"},
    {EntranceType::DOOR_REVERSE, "DOOR_REVERSE"},
    {EntranceType::MISC, "MISC"},
    {EntranceType::MISC_RESTRICTIVE, "MISC_RESTRICTIVE"},
    {EntranceType::MISC_REVERSE, "MISC_REVERSE"},
    {EntranceType::MIXED, "MIXED"},
    {EntranceType::MIXED_REVERSE, "MIXED_REVERSE"},
    {EntranceType::ALL, "ALL"},
};
}  // namespace

EntranceType entranceTypeFromName(const std::string& name) {
    for (const auto& [type, text] : kTypeNames) {
        if (name == text) return type;
    }
    // Unknown or differently cased names end up as NONE too.
    return EntranceType::NONE;
}

EntranceType reverseEntranceType(EntranceType type, bool miscHasOwnReverse) {
    using T = EntranceType;
    switch (type) {
        case T::DUNGEON: return T::DUNGEON_REVERSE;
        case T::DUNGEON_REVERSE: return T::DUNGEON;
        case T::BOSS: return T::BOSS_REVERSE;
        case T::BOSS_REVERSE: return T::BOSS;
        case T::MINIBOSS: return T::MINIBOSS_REVERSE;
        case T::MINIBOSS_REVERSE: return T::MINIBOSS;
        case T::CAVE: return T::CAVE_REVERSE;
        case T::CAVE_REVERSE: return T::CAVE;
        case T::FAIRY: return T::FAIRY_REVERSE;
        case T::FAIRY_REVERSE: return T::FAIRY;
        case T::DOOR: return T::DOOR_REVERSE;
        case T::DOOR_REVERSE: return T::DOOR;
        case T::MISC: return miscHasOwnReverse ? T::MISC_REVERSE : T::MISC;
        case T::MISC_REVERSE: return T::MISC;
        case T::MIXED: return T::MIXED_REVERSE;
        case T::MIXED_REVERSE: return T::MIXED;
        // NONE, MISC_RESTRICTIVE and ALL are their own reverse.
        default: return type;
    }
}
