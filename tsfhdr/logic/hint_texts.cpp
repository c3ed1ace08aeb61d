// The sentences of path, item and location hints, and the game's names they need.
#include <string_view>

#include "logic/hints.hpp"
#include "utility/string.h"

namespace {

struct State {
    // Starts out with the defaults of HintNames until setHintNames replaces them; the text
    // builders read it at the moment of each call.
    HintNames names;
};
State& state() {
    static State s;
    return s;
}

constexpr std::array<const char*, 3> kLanguages = {"English", "Spanish", "French"};

// The prefix is built from a list of units because it contains 0x0000, at which a string made from
// a plain pointer would end.
std::u16string emphasised(const std::u16string& text) {
    return std::u16string{0x000E, 0x0000, 0x0003, 0x0002, 0x0001} + text + Text::colorReset;
}

// A language without a name yields an empty string here, whereas goalName throws.
std::u16string locationName(const Location& location, const std::string& language) {
    const auto it = location.names.find(language);
    return it == location.names.end() ? std::u16string() : Utility::Str::toUTF16(it->second);
}

std::u16string goalName(const Location& location, const std::string& language) {
    const auto it = location.goalNames.find(language);
    if (it != location.goalNames.end()) return Utility::Str::toUTF16(it->second);
    // A path hint without its goal's name would tell of no goal: the run fails, naming the key.
    const std::filesystem::path file = location.world ? location.world->locationDataFile : "logic/location_data.yaml";
    // The exception travels up through the hint builders to placeHints, which logs it and fails
    // the run.
    throw MissingNameError("The location data file " + Utility::Str::quotedPath(file) +
                           " gives the goal location " + Utility::Str::quoted(location.getName()) + " no " +
                           Utility::Str::quoted(language) + " text under \"Goal Names\"");
}

// An empty fragment has to be refused explicitly, since find would report it at position 0 of any
// text.
bool holds(const std::u16string& text, const std::string& fragment) {
    return !fragment.empty() && text.find(Utility::Str::toUTF16(fragment)) != std::u16string::npos;
}

// The fragments are looked for in the English list even though the result steers the French verb,
// so callers must pass the English text.
bool holdsFrenchPlural(const std::u16string& englishList) {
    const auto& plural = state().names.frenchPluralRegions;
    return holds(englishList, plural[0]) || holds(englishList, plural[1]);
}

// The hint would name no place: a location without a region fails the run.
std::u16string regionList(World& world, const Location& location, const std::list<std::string>& regions,
                          const std::string& language, Text::Color colour) {
    // Past this check n is at least 1, which n - 1 below relies on. The results read "A", "A and
    // B" or "A, B, and C".
    if (regions.empty()) world.throwNoRegion(location);
    std::u16string out;
    const size_t n = regions.size();
    size_t i = 0;
    for (const std::string& region : regions) {
        const std::u16string name = world.areaDisplayText(region, language, Text::Type::PRETTY, colour);
        if (i == 0) {
            out += name;
        } else if (i == n - 1) {
            // The comma before the conjunction appears from three regions up, in all three
            // languages.
            if (n >= 3) out += u",";
            if (language == "English") out += u" and ";
            else if (language == "French") out += u" et ";
            else out += (!name.empty() && (name[0] == u'i' || name[0] == u'I')) ? u" e " : u" y ";
        } else {
            out += u", ";
        }
        // The first name was written in its own branch; the later ones follow the separator just
        // chosen.
        if (i != 0) out += name;
        ++i;
    }
    return out;
}

Text::Type itemKind(const World& world) {
    return world.getSettings().clearer_hints ? Text::Type::PRETTY : Text::Type::CRYPTIC;
}

}  // namespace

const HintNames& hintNames() { return state().names; }
void setHintNames(const HintNames& names) { state().names = names; }

// Returns the key that is missing or malformed, "(section)" when the node is no map, or an empty
// string on success. The values are gathered in a local record, so names stays untouched unless
// all of them pass.
std::string readHintNames(const YAML::Node& section, HintNames& names) {
    if (!section.IsMap()) return "(section)";
    auto text = [&](const char* key, std::string& out) {
        // Because section is const, looking up an absent key gives an undefined node and does not
        // add the key.
        const YAML::Node node = section[key];
        if (!node.IsDefined() || !node.IsScalar() || node.Scalar().empty()) return false;
        out = node.Scalar();
        return true;
    };
    HintNames read;
    if (!text("final_dungeon_region", read.finalDungeonRegion)) return "final_dungeon_region";
    if (!text("fairy_location", read.fairyLocation)) return "fairy_location";
    if (!text("fairy_fallback_location", read.fairyFallbackLocation)) return "fairy_fallback_location";
    const YAML::Node plural = section["french_plural_region_names"];
    if (!plural.IsDefined() || !plural.IsSequence() || plural.size() != 2) return "french_plural_region_names";
    for (size_t k = 0; k < 2; ++k) {
        if (!plural[k].IsScalar() || plural[k].Scalar().empty()) return "french_plural_region_names";
        read.frenchPluralRegions[k] = plural[k].Scalar();
    }
    // The length is counted in UTF-16 units, not bytes, so an accented letter such as "ñ" counts
    // as one.
    if (!text("spanish_plural_fragment", read.spanishPluralFragment) ||
        Utility::Str::toUTF16(read.spanishPluralFragment).size() != 4) {
        return "spanish_plural_fragment";
    }
    names = read;
    return {};
}

// Needs a location that belongs to a world and has at least one hint region; regionList raises the
// error for an empty list.
void buildPathHintText(Location& location, Location& goal, std::list<Hint>& hints) {
    World& world = *location.world;
    std::unordered_map<std::string, std::u16string> lists;
    for (const char* language : kLanguages) {
        lists[language] = regionList(world, location, location.hintRegions, language, Text::Color::COLOR_6);
    }
    // The regions are the subject of the sentence, so they decide the verb. Two regions give
    // "are", "dirigen" and "sont". A single region still takes the Spanish or French plural when
    // its name holds one of the configured plural fragments.
    const bool one = location.hintRegions.size() == 1;
    const std::u16string english = one ? u" is" : u" are";
    const std::u16string spanish =
        one && !holds(lists["Spanish"], state().names.spanishPluralFragment) ? u" dirige" : u" dirigen";
    const std::u16string french = one && !holdsFrenchPlural(lists["English"]) ? u" est" : u" sont";

    Hint& hint = hints.emplace_back();
    hint.text["English"] =
        u"They say that " + lists["English"] + english + u" on the path to " + emphasised(goalName(goal, "English")) + u".";
    hint.text["Spanish"] = u"Dicen que " + lists["Spanish"] + spanish + u" hacia el camino de " +
                           emphasised(goalName(goal, "Spanish")) + u".";
    hint.text["French"] = u"J'ai entendu dire que " + lists["French"] + french + u" sur le chemin de " +
                          emphasised(goalName(goal, "French")) + u".";
    hint.location = &location;
    hint.type = HintType::PATH;
}

void buildItemHintText(Location& location, std::list<Hint>& hints) {
    World& world = *location.world;
    // A copy, so that swapping a dungeon for its islands leaves location.hintRegions as it was.
    // Just the first region is looked up among the dungeons.
    std::list<std::string> regions = location.hintRegions;
    if (!regions.empty()) {
        const auto dungeon = world.dungeons.find(regions.front());
        if (dungeon != world.dungeons.end()) {
            // A dungeon without islands would leave the sentence without a place, so it fails the
            // run like a missing region.
            if (dungeon->second.islands.empty()) world.throwNoRegion(location, dungeon->first);
            regions = dungeon->second.islands;
        }
    }
    std::unordered_map<std::string, std::u16string> lists, items;
    for (const char* language : kLanguages) {
        lists[language] = regionList(world, location, regions, language, Text::Color::COLOR_2);
        // The importance suffix is empty or begins with a space, so it joins the item name
        // directly.
        items[language] = location.currentItem.getUTF16Name(language, itemKind(world), Text::Color::COLOR_6) +
                          location.getHintImportanceText(language);
    }
    // French makes the regions the subject and needs the plural check; in English and Spanish the
    // item is the subject, and the verb stays fixed.
    const std::u16string french =
        regions.size() == 1 && !holdsFrenchPlural(lists["English"]) ? u" détiendrait " : u" détiendraient ";

    Hint& hint = hints.emplace_back();
    hint.text["English"] = u"They say that " + items["English"] + u" can be found at " + lists["English"] + u".";
    hint.text["Spanish"] = u"Dicen que " + items["Spanish"] + u" se encuentra en " + lists["Spanish"] + u".";
    hint.text["French"] = u"J'ai entendu dire que " + lists["French"] + french + items["French"] + u".";
    hint.location = &location;
    hint.type = HintType::ITEM;
}

// Names the location itself and asks for no region, so it also works where hintRegions is empty.
void buildLocationHintText(Location& location, std::list<Hint>& hints) {
    World& world = *location.world;
    std::unordered_map<std::string, std::u16string> places, items;
    for (const char* language : kLanguages) {
        places[language] = emphasised(locationName(location, language));
        items[language] = location.currentItem.getUTF16Name(language, itemKind(world), Text::Color::COLOR_2) +
                          location.getHintImportanceText(language);
    }
    Hint& hint = hints.emplace_back();
    hint.text["English"] = u"They say that " + places["English"] + u" rewards " + items["English"] + u".";
    hint.text["Spanish"] = u"Dicen que " + places["Spanish"] + u" otorgará " + items["Spanish"] + u".";
    hint.text["French"] =
        u"J'ai entendu dire que " + places["French"] + u" aurait pour récompense " + items["French"] + u".";
    hint.location = &location;
    hint.type = HintType::LOCATION;
}
