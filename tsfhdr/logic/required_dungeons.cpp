// Choosing the required dungeons; in race mode the other dungeons' locations stop being
// progression locations.
#include <algorithm>

#include "logic/vocabulary.hpp"
#include "logic/world.hpp"
#include "logic/world_internal.hpp"
#include "utility/error_log.h"
#include "utility/string.h"

using namespace logic_detail;

namespace {

// Each attempt draws n - 1 numbers; past this many, no choice will ever pass the test.
constexpr int kMaxRequiredDungeonAttempts = 1000;

// Gives the item fixed at a location, or nullptr where the plandomizer leaves it open. The pointer
// leads into world.plandomizer.locations and is good only as long as that entry exists.
const Item* plandomizedItem(World& world, Location* location) {
    const auto it = world.plandomizer.locations.find(location);
    return it == world.plandomizer.locations.end() ? nullptr : &it->second;
}

}  // namespace

// Marks required dungeons by trying shuffled orders. An attempt marks dungeons, clears progression
// flags in race mode and then asks whether a progression location can still be reached from the
// start; if none can, race mode rolls the attempt back and draws another order. With progression
// dungeons disabled, only the closing steps run. An error return inside an attempt leaves its
// marks and cleared flags as they are.
WorldLoadingError World::chooseRequiredDungeons(std::vector<World>& worlds, const ReachableLocationsFn& reachable) {
    const Settings& s = settings;
    if (s.progression_dungeons != ProgressionDungeons::Disabled) {
        std::vector<std::string> order;
        for (auto& [name, dungeon] : dungeons) {
            // Checked for every dungeon before the first shuffle, because the code below
            // dereferences raceModeLocation without testing it.
            if (dungeon.raceModeLocation == nullptr) {
                // Boss locations come from the location data; the dungeon's rooms from the world.
                ErrorLog::getInstance().logCause(
                    "Dungeon " + inQuotes(name) + " has no set boss location: no location with \"Boss Location\" in " +
                    Utility::Str::quotedPath(locationDataFile) + " lies in its rooms");
                LOG_WORLD_ERROR(WorldLoadingError::DUNGEON_HAS_NO_BOSS_LOCATION);
                return WorldLoadingError::DUNGEON_HAS_NO_BOSS_LOCATION;
            }
            order.push_back(name);
        }
        const bool raceMode = s.progression_dungeons == ProgressionDungeons::RaceMode;
        bool settled = false;
        for (int attempt = 0; attempt < kMaxRequiredDungeonAttempts && !settled; ++attempt) {
            seededShuffle(order);
            int count = 0;
            // Dungeons that hold a planned item other than junk claim their places before the free
            // choice. With 3 required dungeons and 2 such claims, count is 2 when the second loop
            // starts, which leaves it one dungeon to pick.
            if (s.plandomizer && raceMode) {
                for (const auto& name : order) {
                    Dungeon& dungeon = dungeons[name];
                    // This is a copy, so splicing the outside locations onto it leaves
                    // dungeon.locations as it was.
                    std::list<Location*> candidates = dungeon.locations;
                    candidates.splice(candidates.end(), dungeon.outsideDependentLocations());
                    const bool hasMajor = std::any_of(candidates.begin(), candidates.end(), [&](Location* l) {
                        const Item* item = plandomizedItem(*this, l);
                        return item != nullptr && !item->isJunkItem();
                    });
                    if (!hasMajor) continue;
                    if (s.required_boss_items) {
                        Location* boss = dungeon.raceModeLocation;
                        const Item* bossItem = plandomizedItem(*this, boss);
                        // A boss location receives junk if it is no progression location or if its
                        // planned item is junk. A progression boss location without a planned item
                        // does not count as junk, since its item is still open.
                        const bool receivesJunk = !boss->progression || (bossItem != nullptr && bossItem->isJunkItem());
                        if (receivesJunk && dungeon.hasNaturalRaceModeLocation) {
                            logError("Plandomizer Error: Junk item placed at boss location in dungeon " + inQuotes(name) +
                                     " with potentially major item");
                            LOG_WORLD_ERROR(WorldLoadingError::PLANDOMIZER_ERROR);
                            return WorldLoadingError::PLANDOMIZER_ERROR;
                        }
                    }
                    dungeon.isRequiredDungeon = true;
                    ++count;
                }
                // The count comes from the planned items and not from the shuffled order, so
                // another attempt would give the same number and the error is final. With a limit
                // of 2, three claiming dungeons end here.
                if (count > s.num_required_dungeons) {
                    logError("Plandomizer Error: Too many dungeons set with potentially major items");
                    logError("Set number of race mode dungeons: " + std::to_string(count));
                    logError("Maximum number of race mode dungeons: " + std::to_string(s.num_required_dungeons));
                    LOG_WORLD_ERROR(WorldLoadingError::PLANDOMIZER_ERROR);
                    return WorldLoadingError::PLANDOMIZER_ERROR;
                }
            }

            // Holds only locations whose flag this attempt turned off, so the rollback cannot turn
            // on one that was no progression location before.
            std::vector<Location*> cleared;
            auto clearProgression = [&](Location* l) {
                if (!l->progression) return;
                l->progression = false;
                cleared.push_back(l);
            };
            for (const auto& name : order) {
                Dungeon& dungeon = dungeons[name];
                // Dungeons claimed by the plandomizer are already in count; taking them again
                // would use up two places.
                if (dungeon.isRequiredDungeon) continue;
                Location* boss = dungeon.raceModeLocation;
                const Item* bossItem = plandomizedItem(*this, boss);
                const bool bossUsable = !s.required_boss_items || bossItem == nullptr || !bossItem->isJunkItem();
                // The shuffled order decides here: the first dungeons that qualify fill the
                // remaining places. In race mode the others lose their progression flags, whether
                // the places ran out or their boss location did not qualify.
                if (boss->progression && count < s.num_required_dungeons && bossUsable) {
                    dungeon.isRequiredDungeon = true;
                    ++count;
                } else if (raceMode) {
                    for (Location* l : dungeon.locations) clearProgression(l);
                    // The boss location may already have been cleared with the others;
                    // clearProgression then returns at once and does not list it twice.
                    if (!dungeon.hasNaturalRaceModeLocation) clearProgression(boss);
                    for (Location* l : dungeon.outsideDependentLocations()) clearProgression(l);
                }
            }

            std::vector<Location*> progressionLocations;
            // Gathered from all worlds and only after the clearing, so the test below sees the
            // flags as this attempt leaves them.
            for (auto& w : worlds) {
                const auto locs = w.getProgressionLocations();
                progressionLocations.insert(progressionLocations.end(), locs.begin(), locs.end());
            }
            const auto reached = reachable(worlds, {}, progressionLocations, -1, false);
            if (reached.empty()) {
                // Outside race mode the choice changes no progression flag, so retrying cannot help.
                if (!raceMode) break;
                for (Location* l : cleared) l->progression = true;
                // The plandomizer's claims are dropped as well; the next attempt starts its count
                // at 0 and marks them again.
                for (auto& [name, dungeon] : dungeons) dungeon.isRequiredDungeon = false;
                continue;
            }
            // Too few dungeons is an error and not a smaller choice: with 4 required and 3 found,
            // loading stops here.
            if (count < s.num_required_dungeons) {
                logError("Not enough boss locations for set number of required dungeons");
                logError("Possible boss locations: " + std::to_string(count));
                logError("Set number of required dungeons: " + std::to_string(s.num_required_dungeons));
                LOG_WORLD_ERROR(WorldLoadingError::NOT_ENOUGH_BOSS_LOCATIONS);
                return WorldLoadingError::NOT_ENOUGH_BOSS_LOCATIONS;
            }
            settled = true;
        }
        if (!settled) {
            logError("No choice of required dungeons leaves a progression location reachable from the start");
            LOG_WORLD_ERROR(WorldLoadingError::NOT_ENOUGH_BOSS_LOCATIONS);
            return WorldLoadingError::NOT_ENOUGH_BOSS_LOCATIONS;
        }
    }
    for (auto& [name, dungeon] : dungeons) {
        if (!dungeon.isRequiredDungeon) continue;
        // The settings must be updated before the macro is parsed again, because the parser
        // decides option comparisons while parsing and stores only the outcome. A macro parsed
        // earlier would keep its old answer.
        settings.setRequiredBoss(dungeon.raceModeLocation->getName(), true);
        dungeon.raceModeLocation->isRequiredBossLocation = true;
    }
    return reparseMacro(std::string(Vocabulary::allRequiredBossesMacro));
}
