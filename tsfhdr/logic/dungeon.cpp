/*
 * Checks names against a set built from the vocabulary on the first call and kept from then on,
 * and flattens the dependent locations of a dungeon's locations into one list of borrowed
 * pointers.
 */
#include "logic/dungeon.hpp"

#include <unordered_set>

#include "logic/location.hpp"
#include "logic/vocabulary.hpp"

bool isDungeonName(const std::string& name) {
    static const std::unordered_set<std::string> names = [] {
        std::unordered_set<std::string> s;
        for (auto n : Vocabulary::dungeonNames()) s.emplace(n);
        return s;
    }();
    return names.count(name) != 0;
}

std::list<Location*> Dungeon::outsideDependentLocations() const {
    std::list<Location*> out;
    for (const Location* location : locations) {
        out.insert(out.end(), location->outsideDependentLocations.begin(), location->outsideDependentLocations.end());
    }
    return out;
}
