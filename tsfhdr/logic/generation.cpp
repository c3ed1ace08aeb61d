/*
 * Drives a whole run from settings to finished worlds. Each round of buildWorlds rebuilds the
 * worlds through prepareWorlds, shuffles the entrances, derives what depends on the entrance
 * layout, and then tries to fill the worlds with items. A failed shuffle or a failed set of fills
 * starts the next round from fresh worlds, while a failure in prepareWorlds ends the run, as do
 * some shuffle errors. Playthrough and hints follow once a fill has succeeded. The one piece of
 * state kept between calls is the installed hint placer.
 */
#include "logic/generation.hpp"

#include <algorithm>
#include <set>
#include <string>

#include "logic/entrance_shuffle.hpp"
#include "logic/fill.hpp"
#include "logic/item_pool.hpp"
#include "logic/playthrough.hpp"
#include "logic/plandomizer_file.hpp"
#include "logic/search.hpp"
#include "utility/console.h"
#include "utility/string.h"

namespace {

constexpr int kBuildAttempts = 20;
constexpr int kFillTries = 10;

struct GenerationState {
    HintPlacer hintPlacer;
};

// The function-local static is built on first use, so setHintPlacer can be called before main
// without depending on initialisation order between source files.
GenerationState& state() {
    static GenerationState s;
    return s;
}

void logLine(const std::string& line) { ErrorLog::getInstance().log(line); }

// The step's collected text, or the step's name when it collected none.
bool failWith(const std::string& text, const char* step) {
    // With empty text and the step "Placing the fixed items", the log reads "Placing the fixed
    // items failed".
    logLine(text.empty() ? std::string(step) + " failed" : text);
    return false;
}

// Joins the three paths as "A, B or C". The separator is picked by comparing addresses with the
// last entry, so a change to the list's last file must change that comparison too.
std::string shownFiles(const World& world) {
    std::string out;
    for (const auto* file : {&world.worldFile, &world.macrosFile, &world.itemDataFile}) {
        out += (out.empty() ? "" : file == &world.itemDataFile ? " or " : ", ") +
               Utility::Str::quotedPath(*file);
    }
    return out;
}

// Retries cannot mend a logic that never reaches a location with every item: the cause names
// the first such location, in name order, and the files whose logic decides it.
void logUnreachable(std::vector<World>& worlds) {
    // The pools of all worlds go into one list, because an item from one player's pool may be what
    // opens a location in another's world.
    std::vector<Item> items;
    for (auto& world : worlds) {
        const auto pool = world.getItemPool();
        items.insert(items.end(), pool.begin(), pool.end());
    }
    const auto found = search(SearchMode::ALL_LOCATIONS_REACHABLE, worlds, items, -1);
    const std::set<const Location*> reached(found.begin(), found.end());
    for (auto& world : worlds) {
        for (const auto& [name, location] : world.locationTable) {
            if (reached.count(location.get())) continue;
            ErrorLog::getInstance().logCause("With every item the logic reaches no path to the location " +
                                             Utility::Str::quoted(name) + ": " + shownFiles(world) +
                                             " may lack what leads there");
            // One cause is enough: the remaining unreached locations, in this world and later
            // ones, stay unlogged.
            return;
        }
    }
}

// Adapter for World::chooseRequiredDungeons: it drops the trailing flag of the callback's
// signature, which reachableLocations does not take.
std::vector<Location*> requiredDungeonSearch(std::vector<World>& worlds, const std::vector<Item>& items,
                                             const std::vector<Location*>& allowed, int worldToSearch, bool) {
    return reachableLocations(worlds, items, allowed, worldToSearch);
}

// Steps a to g of one build attempt; false fails the whole build.
bool prepareWorlds(std::vector<World>& worlds, std::vector<Settings>& settingsList) {
    const size_t n = worlds.size();
    // Every attempt starts from newly constructed worlds, so nothing a failed attempt placed or
    // shuffled carries over. Anything a caller stored in the worlds beforehand is lost as well.
    // World ids equal the index in the vector.
    for (size_t i = 0; i < n; ++i) {
        worlds[i] = World();
        worlds[i].setWorldId(static_cast<int32_t>(i));
        worlds[i].setSettings(settingsList[i]);
    }

    // The first world with the plandomizer switched on supplies the file, and that one file fills
    // the records of all n worlds.
    const auto plandoWorld = std::find_if(worlds.begin(), worlds.end(), [](World& w) { return w.getSettings().plandomizer; });
    if (plandoWorld != worlds.end()) {
        std::vector<Plandomizer> records(n);
        if (loadPlandomizer(plandoWorld->getSettings().plandomizerFile, records, n) != PlandomizerError::NONE) return false;
        for (size_t i = 0; i < n; ++i) worlds[i].plandomizer = std::move(records[i]);
    }

    const auto logic = Utility::getDataPath() / "logic";
    for (auto& world : worlds) {
        world.pickRandomOptionValues();
        if (!world.loadLogicFiles(logic / "world.yaml", logic / "macros.yaml", logic / "location_data.yaml",
                                  logic / "item_data.yaml", logic / "area_names.yaml")) {
            return failWith(World::lastLoadErrorText(), "Loading the logic files");
        }
        if (world.assignChartsToIslands() != WorldLoadingError::NONE) {
            return failWith(World::lastLoadErrorText(), "Assigning charts");
        }
        if (world.markProgressionLocations() != WorldLoadingError::NONE) {
            return failWith(World::lastLoadErrorText(), "Marking progression locations");
        }
        // Read after pickRandomOptionValues, so the item pool and starting inventory are built
        // from the values that were drawn.
        const Settings& s = world.getSettings();
        if (world.checkDungeonItems() != WorldLoadingError::NONE ||
            world.setItemPools(buildItemPool(s, world), buildStartingInventory(s), randomJunkItem) !=
            WorldLoadingError::NONE) {
            return failWith(World::lastLoadErrorText(), "Building the item pools");
        }
    }

    // Needs the pools of all worlds, hence a separate pass after the loop above. Plandomized items
    // are applied once the fixed items are in place.
    if (!placeFixedItems(worlds)) return failWith("", "Placing the fixed items");
    for (auto& world : worlds) {
        if (world.applyPlandoItems(worlds) != WorldLoadingError::NONE) {
            return failWith(World::lastLoadErrorText(), "Applying plandomized items");
        }
    }

    // One world in race mode is enough to skip the location count for all of them.
    const bool raceMode = std::any_of(worlds.begin(), worlds.end(), [](World& w) {
        return w.getSettings().progression_dungeons == ProgressionDungeons::RaceMode;
    });
    if (!raceMode && checkProgressionLocations(worlds) == FillError::NOT_ENOUGH_PROGRESSION_LOCATIONS) return false;

    for (auto& world : worlds) {
        const Settings& s = world.getSettings();
        if (s.progression_dungeons == ProgressionDungeons::Disabled) continue;
        const size_t locations = world.countOverworldProgressionLocations();
        // Keys restricted to the overworld need at least as many overworld progression locations.
        // With 10 locations, 10 such keys pass and 11 end the run.
        size_t keys = 0;
        for (const auto& item : world.getItemPoolReference()) {
            if (s.dungeon_small_keys == DungeonItemPlacement::Overworld && item.isSmallKey()) ++keys;
            if (s.dungeon_big_keys == DungeonItemPlacement::Overworld && item.isBigKey()) ++keys;
        }
        if (locations < keys) {
            logLine("Total Overworld Progression Locations: " + std::to_string(locations));
            logLine("Number of Overworld Progress Items: " + std::to_string(keys));
            logLine("Please select more locations for overworld small/big keys to appear.");
            return false;
        }
    }
    return true;
}

}  // namespace

void setHintPlacer(HintPlacer placer) { state().hintPlacer = std::move(placer); }

int buildWorlds(std::vector<World>& worlds, std::vector<Settings>& settingsList) {
    const size_t n = worlds.size();
    if (settingsList.size() < n) {
        logLine("Expected one settings record per world");
        return 1;
    }
    const std::string plural = n > 1 ? "s" : "";
    consolePrint("Building World" + plural);
    // Shuffle failures and failed fill rounds draw on the same counter, and the 20th failure ends
    // the run. fillAttempt counts just the rounds that got as far as filling, so the attempt
    // number shown can lag behind the retries used.
    int buildRetryCount = kBuildAttempts;
    int fillAttempt = 0;

    while (true) {
        if (!prepareWorlds(worlds, settingsList)) return 1;

        const EntranceShuffleError e = randomizeEntrances(worlds);
        // These three errors end the run at once and use up no retry.
        if (e == EntranceShuffleError::BAD_PLAYER_SPAWN || e == EntranceShuffleError::BAD_ENTRANCE_SHUFFLE_TABLE_ENTRY ||
            e == EntranceShuffleError::PLANDOMIZER_ERROR) {
            logLine("Entrance shuffle error: " + entranceShuffleErrorName(e));
            return 1;
        }
        if (e != EntranceShuffleError::NONE) {
            if (--buildRetryCount == 0) {
                // Must look at the worlds of this last attempt, before anything rebuilds them.
                if (e == EntranceShuffleError::ALL_LOCATIONS_NOT_REACHABLE) logUnreachable(worlds);
                logLine("Build retry count exceeded. Error: " + entranceShuffleErrorName(e));
                if (e == EntranceShuffleError::NOT_ENOUGH_SPHERE_ZERO_LOCATIONS) {
                    logLine("Please enable more sphere 0 locations or start with more items");
                }
                return 1;
            }
            continue;
        }

        for (auto& world : worlds) {
            world.flattenRequirements();
            if (world.assignHintRegions() != WorldLoadingError::NONE) {
                // failWith logs and yields false; the comma operator then makes the return value
                // 1.
                return failWith(World::lastLoadErrorText(), "Assigning hint regions"), 1;
            }
            if (world.chooseRequiredDungeons(worlds, requiredDungeonSearch) != WorldLoadingError::NONE) {
                return failWith(World::lastLoadErrorText(), "Choosing required dungeons"), 1;
            }
        }

        std::string line = "Filling World" + plural;
        if (fillAttempt > 0) line += " (Attempt " + std::to_string(fillAttempt + 1) + ")";
        consolePrint(line);
        FillError r = FillError::NONE;
        // The tries share one entrance layout, with placed items taken back in between. The two
        // errors in the break condition skip the remaining tries and go straight to a rebuild. At
        // most 20 x 10 = 200 fills happen in a run.
        for (int tries = 0; tries < kFillTries; ++tries) {
            r = fillWorlds(worlds);
            if (r == FillError::NONE || r == FillError::NOT_ENOUGH_PROGRESSION_LOCATIONS ||
                r == FillError::PLANDOMIZED_MAJOR_ITEM) {
                break;
            }
            resetPlacedItems(worlds);
        }
        ++fillAttempt;
        if (r == FillError::NONE) break;
        if (--buildRetryCount == 0) {
            if (r == FillError::GAME_NOT_BEATABLE) {
                ErrorLog::getInstance().logCause("No placement of the items beats the game: " + shownFiles(worlds[0]) +
                                                 " may lack what leads to its goal");
            }
            logLine("Ran out of retries on fill algorithm.");
            return 1;
        }
    }

    consolePrint("Generating Playthrough");
    generatePlaythrough(worlds);
    consolePrint("Generating Hints");
    const auto& placer = state().hintPlacer;
    // Any non-zero result of the placer becomes 1.
    return (placer ? placer(worlds) : 0) == 0 ? 0 : 1;
}
