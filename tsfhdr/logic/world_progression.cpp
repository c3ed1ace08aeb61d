// Charts to islands, progression locations from the settings, and each location's
// dungeon and each dungeon's race-mode location.
#include <algorithm>

#include "logic/islands.hpp"
#include "logic/vocabulary.hpp"
#include "logic/world.hpp"
#include "logic/world_internal.hpp"
#include "utility/error_log.h"
#include "utility/string.h"

using namespace logic_detail;

namespace {

std::string underscored(std::string s) {
    std::replace(s.begin(), s.end(), ' ', '_');
    return s;
}

}  // namespace

// Fills the list in island order, so island n finds its chart at charts[n - 1]: island 1 takes
// entry 0 and island 49 takes entry 48. Without the shuffle each island keeps the chart
// islandChart gives it. The first failing island ends the loop, and the islands before it have
// already been rewritten.
WorldLoadingError World::assignChartsToIslands() {
    std::vector<GameItem> charts;
    for (uint8_t island = 1; island <= 49; ++island) charts.push_back(islandChart(island));
    if (settings.randomize_charts) seededShuffle(charts);
    for (uint8_t island = 1; island <= 49; ++island) {
        const auto err = setChartForIsland(charts[island - 1], island);
        if (err != WorldLoadingError::NONE) return err;
    }
    return WorldLoadingError::NONE;
}

// Records the chart and rewrites the island's chart macro so that logic naming the macro now asks
// for this chart. The macro name is the prefix followed by the island number, so island 7 uses the
// prefix and "7". The chart is stored before the checks, so chartForIsland already holds it when
// an error is returned.
WorldLoadingError World::setChartForIsland(GameItem chart, uint8_t island) {
    chartForIsland[island] = chart;
    const std::string macroName = std::string(Vocabulary::chartMacroPrefix) + std::to_string(island);
    const auto index = macroNameMap.find(macroName);
    if (index == macroNameMap.end()) {
        ErrorLog::getInstance().logCause("The logic file " + Utility::Str::quotedPath(macrosFile) + " has no macro " + Utility::Str::quoted(macroName));
        loadErrorText() << "Macro of name " << inQuotes(macroName) << " is not defined";
        LOG_WORLD_ERROR(WorldLoadingError::MACRO_DOES_NOT_EXIST);
        return WorldLoadingError::MACRO_DOES_NOT_EXIST;
    }
    // The macro is changed in place through a reference, so its index in macroNameMap stays good.
    // Type and arguments are reset first so that nothing of the old requirement is left beside the
    // new one.
    Requirement& macro = macros[index->second];
    macro.args.clear();
    macro.type = static_cast<RequirementType>(0);

    std::string text = underscored(gameItemToName(chart));
    const std::string goalFragment = underscored(std::string(Vocabulary::goalPieceChartFragment));
    // A chart whose name holds the goal fragment needs more than the chart itself. A chart "A B"
    // then gives the text A_B and 'event' and macro, with the event and macro names taken from
    // Vocabulary; any other chart gives just A_B.
    if (text.size() >= goalFragment.size() && text.find(goalFragment) != std::string::npos) {
        // The macro is written without quotes: a quoted name would parse as an event.
        text += " and '" + underscored(std::string(Vocabulary::goalChartEvent)) + "' and " +
                underscored(std::string(Vocabulary::goalChartMacro));
        // The island's treasure location is found by its full name, island name plus suffix,
        // because the tracker note belongs to the location and not to the chart.
        const std::string treasure = islandNameByRoom(island) + std::string(Vocabulary::treasureLocationSuffix);
        const auto location = locationTable.find(treasure);
        if (location == locationTable.end()) {
            loadErrorText() << "Location of name " << inQuotes(treasure) << " is not defined!";
            LOG_WORLD_ERROR(WorldLoadingError::LOCATION_DOES_NOT_EXIST);
            return WorldLoadingError::LOCATION_DOES_NOT_EXIST;
        }
        location->second->trackerNote = std::string(Vocabulary::goalChartTrackerNote);
        location->second->trackerNoteAreas.insert(std::string(Vocabulary::goalChartTrackerArea));
    }
    // The macro is rewritten from names the data must define; one it lacks would leave it empty.
    unrecognizedSymbol().clear();
    // The symbol was emptied just before, so one that is set after a failure comes from this
    // parse. It chooses the wording of the cause: an unknown name if there is one, otherwise the
    // whole text as something that does not parse.
    if (parseRequirementText(text, macro, *this) != 0) {
        ErrorLog::getInstance().logCause(
            "The chart macro " + Utility::Str::quoted(macroName) + " could not be written: " +
            (unrecognizedSymbol().empty() ? Utility::Str::quoted(text) + " does not parse"
                                          : unrecognizedSymbolCause(itemDataFile, macrosFile)));
        LOG_WORLD_ERROR(WorldLoadingError::BAD_REQUIREMENT);
        return WorldLoadingError::BAD_REQUIREMENT;
    }
    return WorldLoadingError::NONE;
}

// Tells whether the chart now assigned to a treasure location's island has the given words in its
// name. It reads chartForIsland, so the charts must be assigned before it is called.
bool World::locationChartHasKind(Location* location, const std::string& kind) {
    const std::string name = location->getName();
    const std::string suffix(Vocabulary::treasureLocationSuffix);
    // Drops the first three characters of the suffix for the looser first test. The suffix must be
    // at least three characters long, since substr throws when the start lies past the end.
    const std::string words = suffix.substr(3);
    if (name.find(words) == std::string::npos) return false;
    const auto cut = name.find(suffix);
    // Cuts the name at the full suffix to leave the island's name. A name that passed the looser
    // test but lacks the full suffix is looked up whole.
    const std::string island = cut == std::string::npos ? name : name.substr(0, cut);
    const GameItem chart = chartForIsland[islandRoomByName(island)];
    return gameItemToName(chart).find(kind) != std::string::npos;
}

// Marks a location as progression when every one of its categories is enabled and its name is not
// excluded. It only ever sets the flag and does not clear one set earlier. Sunken treasure depends
// on the assigned charts, so assignChartsToIslands has to run first.
WorldLoadingError World::markProgressionLocations() {
    using C = LocationCategory;
    const Settings& s = settings;
    const std::string goalFragment(Vocabulary::goalPieceChartFragment);
    const std::string ordinaryFragment(Vocabulary::ordinaryChartFragment);
    for (auto& [name, entry] : locationTable) {
        // A plain reference for the lambda below: clang 14 cannot capture a structured binding.
        auto& location = entry;
        auto enabled = [&](C category) {
            switch (category) {
            case C::Misc: return s.progression_misc;
            case C::Dungeon: return s.progression_dungeons != ProgressionDungeons::Disabled;
            case C::CharacterReward: return s.progression_fairies;
            case C::IslandPuzzle: return s.progression_island_puzzles;
            case C::CollectibleTrading: return s.progression_trading;
            case C::Mail: return s.progression_mail;
            case C::CombatChallenge: return s.progression_labyrinth;
            case C::FreeGift: return s.progression_free_gifts;
            case C::Minigame: return s.progression_minigames;
            case C::GridMinigame: return s.progression_grid_minigame;
            case C::RevealedChest: return s.progression_hidden_chests;
            case C::PuzzleSecretCave: return s.progression_puzzle_secret_caves;
            case C::CombatSecretCave: return s.progression_combat_secret_caves;
            case C::Platform:
            case C::Raft: return s.progression_platforms_rafts;
            case C::ReefChest: return s.progression_reef_chests;
            case C::SeaMonster:
            case C::EnemyVessel: return s.progression_sea_battles;
            case C::Submarine: return s.progression_submarines;
            case C::LongSideQuest: return s.progression_long_sidequests;
            case C::ShortSideQuest: return s.progression_short_sidequests;
            case C::ExpensivePurchase: return s.progression_expensive_purchases;
            case C::SunkenTreasure:
                // The two chart settings are judged separately against the island's present chart.
                // With goal charts on and treasure charts off, a location counts only while its
                // island holds a chart with the goal fragment, so a shuffle can move which islands
                // count.
                return (s.progression_goal_charts && locationChartHasKind(location.get(), goalFragment)) ||
                       (s.progression_treasure_charts && locationChartHasKind(location.get(), ordinaryFragment));
            case C::DungeonSecret: return s.progression_dungeon_secrets;
            case C::Obscure: return s.progression_obscure;
            case C::AlwaysProgression: return true;
            default: return false;
            }
        };
        // One disabled category is enough to rule a location out: Dungeon with Obscure needs both
        // settings on. An empty category list passes, because all_of is true for an empty range.
        const bool allEnabled = std::all_of(location->categories.begin(), location->categories.end(), enabled);
        if (allEnabled && !s.excluded_locations.count(name)) location->progression = true;
    }
    return WorldLoadingError::NONE;
}

// Ties locations that have no hint region yet to the dungeon of their area, and gives dungeons a
// race-mode location. The first pass handles the areas and gathers leftover boss locations; the
// second hands those to dungeons that found none of their own.
WorldLoadingError World::assignHintRegions() {
    std::vector<Location*> spare;
    for (auto& [areaName, area] : areaTable) {
        for (auto& access : area->locations) {
            Location* location = access.location;
            if (!location->hintRegions.empty()) continue;
            const auto dungeonsFound = area->collectDungeons();
            const auto regions = area->collectHintRegions(false);
            // The area counts as part of a dungeon only when it has as many dungeons as hint
            // regions. One dungeon and one region pass; one dungeon and two regions do not. When
            // several dungeons match, the first is used.
            if (!dungeonsFound.empty() && dungeonsFound.size() == regions.size()) {
                const std::string& name = dungeonsFound.front();
                Dungeon& dungeon = getDungeon(name);
                if (location->isBossLocation) {
                    // The first boss location met in a dungeon becomes its own race-mode location.
                    // Further ones wait in spare for dungeons without one.
                    if (dungeon.raceModeLocation == nullptr) {
                        dungeon.raceModeLocation = location;
                        dungeon.hasNaturalRaceModeLocation = true;
                    } else {
                        spare.push_back(location);
                    }
                }
                dungeon.locations.push_back(location);
                location->hintRegions.push_back(name);
                area->dungeon = name;
            } else if (location->isBossLocation) {
                spare.push_back(location);
            }
        }
    }
    // This must follow the full walk over the areas, since only then is it known which dungeons
    // lack a boss location and what spare holds. When spare runs out, the remaining dungeons keep
    // a null raceModeLocation.
    for (auto& [name, dungeon] : dungeons) {
        dungeon.name = name;
        if (dungeon.raceModeLocation != nullptr || spare.empty()) continue;
        // The draw is an index into spare, and the chosen entry is erased so that the next dungeon
        // draws from what is left. hasNaturalRaceModeLocation is not set here, which keeps these
        // dungeons distinct from those with their own.
        const auto j = static_cast<size_t>(randomInRange(0, static_cast<int>(spare.size())));
        dungeon.raceModeLocation = spare[j];
        spare.erase(spare.begin() + static_cast<std::ptrdiff_t>(j));
    }
    return WorldLoadingError::NONE;
}
