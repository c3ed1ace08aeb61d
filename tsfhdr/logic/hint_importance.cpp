// How important the item at a location is, for the hints' "(required)" suffixes.
#include <algorithm>

#include "logic/vocabulary.hpp"
#include "logic/world.hpp"

// A location outside progression always qualifies. One inside it qualifies when its item is hint
// junk, unless it is a required boss location.
bool Location::isBarrenHintTarget() const {
    if (!progression) return true;
    return currentItem.isHintJunk() && !isRequiredBossLocation;
}

// Tests whether the item opens anything of worth. The owned set is the starting items plus the
// items at pathLocations, which analysePaths fills with the locations needed to reach this one. A
// chained progression location already open with that set proves nothing; one still closed makes
// the item count as needed unless it is a barren target itself.
bool Location::isNotRequired() const {
    if (currentItem.getGameItemId() == GameItem::GAME_BEATABLE) return false;
    if (currentItem.isHintJunk()) return true;
    // A location never loaded from the data belongs to no world and leads nowhere.
    if (world == nullptr) return true;
    std::unordered_multiset<Item> owned;
    for (const Item& item : world->startingItems) owned.insert(item);
    for (const Location* l : pathLocations) owned.insert(l->currentItem);
    const std::unordered_set<EventId> events;
    for (Location* chained : currentItem.chainedLocations()) {
        if (!chained->progression) continue;
        if (evaluateRequirement(*world, chained->computedRequirement, owned, events)) continue;
        if (!chained->isBarrenHintTarget()) return false;
    }
    return true;
}

// Gives an empty string when the option is off, the item is default junk or no chained location is
// in progression, so callers can append the result unconditionally.
std::u16string Location::getHintImportanceText(const std::string& language) const {
    if (world == nullptr || !world->getSettings().hint_importance || currentItem.isDefaultJunkItem()) return {};
    const auto chain = currentItem.chainedLocations();
    const bool anyProgression = std::any_of(chain.begin(), chain.end(), [](Location* l) { return l->progression; });
    if (!anyProgression) return {};

    std::u16string required = u"required", possibly = u"possibly required", notRequired = u"not required";
    if (language == "French") {
        required = u"nécessaire";
        possibly = u"potentiellement utile";
        notRequired = u"pas nécessaire";
    } else if (language == "Spanish") {
        required = u"requerido";
        possibly = u"posiblemente requerido";
        notRequired = u"no requerido";
    }
    // Without a goal location nothing is known to lie on its path.
    bool onGoalPath = false;
    const auto goal = world->locationTable.find(std::string(Vocabulary::finalGoalLocation));
    if (goal != world->locationTable.end()) {
        const auto& path = goal->second->pathLocations;
        onGoalPath = std::find(path.begin(), path.end(), this) != path.end();
    }
    char16_t colour = 4;
    const std::u16string* word = &possibly;
    // The goal path is tested first, so an item on it reads "required" whatever isNotRequired
    // would say.
    if (onGoalPath) {
        colour = 2;
        word = &required;
    } else if (isNotRequired()) {
        colour = 7;
        word = &notRequired;
    }
    std::u16string text = u" (";
    // The chosen colour is the last unit of this sequence; the parentheses stay outside the
    // coloured part.
    text += {0x000E, 0x0000, 0x0003, 0x0002, colour};
    text += *word;
    text += {0x000E, 0x0000, 0x0003, 0x0002, 0xFFFF, 0x000E, 0x0000, 0x0003, 0x0002, 0x0000};
    text += u")";
    return text;
}
