/*
 * Sets up a location's starting state, orders locations, and turns category and modification names
 * into enum values. Locations sort by world id, then by sort priority; LocationOrder extends that
 * with names and finally addresses, so two distinct records never count as equal. Both name
 * lookups give INVALID for a name they don't know instead of failing, so callers have to test for
 * it.
 */
#include "logic/location.hpp"
#include "logic/hint.hpp"

#include <functional>
#include <unordered_map>

#include "logic/vocabulary.hpp"
#include "logic/world.hpp"

Location::Location()
    : originalItem(GameItem::INVALID, nullptr),
      currentItem(GameItem::INVALID, nullptr),
      modification(std::make_unique<LocationModification>()) {
    // Until a real requirement is stored here, the location reads as impossible to reach rather
    // than free to reach.
    computedRequirement.type = RequirementType::IMPOSSIBLE;
}

std::string Location::getName() const {
    const auto it = names.find("English");
    return it == names.end() ? std::string("Names not loaded?") : it->second;
}

bool Location::operator<(const Location& other) const {
    // A location without a world compares as world -1, ahead of worlds numbered from 0.
    const int32_t mine = world ? world->getWorldId() : -1;
    const int32_t theirs = other.world ? other.world->getWorldId() : -1;
    if (mine != theirs) return mine < theirs;
    return sortPriority < other.sortPriority;
}

// Two locations of one world that both keep the default priority -1 tie under operator<; without
// the name step an ordered set would take them for duplicates and drop one. Neither pointer may be
// null.
bool LocationOrder::operator()(const Location* a, const Location* b) const {
    if (*a < *b) return true;
    if (*b < *a) return false;
    const std::string mine = a->getName(), theirs = b->getName();
    if (mine != theirs) return mine < theirs;
    // Only records never loaded from the data are alike in all three; they must stay apart.
    return std::less<const Location*>{}(a, b);
}

LocationCategory nameToLocationCategory(const std::string& name) {
    static const std::unordered_map<std::string, LocationCategory> table = [] {
        using C = LocationCategory;
        std::unordered_map<std::string, LocationCategory> t = {
            {"Misc", C::Misc},
            {"Dungeon", C::Dungeon},
            {"Island Puzzle", C::IslandPuzzle},
            {"Mail", C::Mail},
            {"Free Gift", C::FreeGift},
            {"Minigame", C::Minigame},
            {"Puzzle Secret Cave", C::PuzzleSecretCave},
            {"Combat Secret Cave", C::CombatSecretCave},
            {"Platform", C::Platform},
            {"Raft", C::Raft},
            {"Submarine", C::Submarine},
            {"Long Side Quest", C::LongSideQuest},
            {"Short Side Quest", C::ShortSideQuest},
            {"Expensive Purchase", C::ExpensivePurchase},
            {"Sunken Treasure", C::SunkenTreasure},
            {"Dungeon Secret", C::DungeonSecret},
            {"Obscure", C::Obscure},
            {"Other", C::Other},
            {"Always Progression", C::AlwaysProgression},
        };
        // emplace keeps an entry that already exists, so a vocabulary word can't redefine a name
        // listed above.
        for (const auto& w : Vocabulary::gameCategoryWords()) t.emplace(std::string(w.word), static_cast<C>(w.value));
        return t;
    }();
    const auto it = table.find(name);
    return it == table.end() ? LocationCategory::INVALID : it->second;
}

ModificationType nameToModificationType(const std::string& name) {
    static const std::unordered_map<std::string, ModificationType> table = {
        {"Chest", ModificationType::Chest},
        {"Actor", ModificationType::Actor},
        {"SCOB", ModificationType::SCOB},
        {"Event", ModificationType::Event},
        {"RPX", ModificationType::RPX},
        {"Custom_Symbol", ModificationType::Custom_Symbol},
        {"Boss", ModificationType::Boss},
        {"Do Nothing", ModificationType::DoNothing},
    };
    const auto it = table.find(name);
    return it == table.end() ? ModificationType::INVALID : it->second;
}
