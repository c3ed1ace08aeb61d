// Choosing the hints: path analysis, barren regions, the hint choices of each world and the
// sharing out over the hint giver's places and the boat companion.
#include "logic/hints.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <unordered_map>

#include "logic/generation.hpp"
#include "logic/search.hpp"
#include "logic/vocabulary.hpp"

namespace {

constexpr GameItem kProgressiveBow = static_cast<GameItem>(39);
constexpr GameItem kProgressiveSword = static_cast<GameItem>(56);
// Non-progression locations of this category keep their items through the path analysis.
constexpr auto kKeptCategory = static_cast<LocationCategory>(24);

// Ids count from 0 and messages from 1: id 0 reads "World 1".
std::string worldText(const World& world) { return "World " + std::to_string(world.getWorldId() + 1); }

std::string missing(const World& world, const std::string& what, const std::string& name) {
    return worldText(world) + ": the logic data has no " + what + " \"" + name + "\" for the hints";
}

// Looks a location up without adding an entry for a missing name.
Location* findLocation(World& world, const std::string& name) {
    const auto it = world.locationTable.find(name);
    return it == world.locationTable.end() ? nullptr : it->second.get();
}

// Stands in for a withheld item during searches; the caller keeps the real item and puts it back.
Item emptyItem(World* world) { return Item(GameItem::INVALID, world); }

// Takes the list by value, so the caller's own list keeps its order.
template <typename T>
std::vector<T> shuffled(std::vector<T> list) {
    seededShuffle(list);
    return list;
}

// True for an empty chain too; analyseBarrenRegions therefore sorts out items without chained
// locations before asking.
bool chainAllBarren(const Item& item) {
    for (Location* chained : item.chainedLocations()) {
        if (!chained->isBarrenHintTarget()) return false;
    }
    return true;
}

// Every location of the world by its place in the location table, for picks that must not
// depend on addresses.
std::unordered_map<const Location*, size_t> tableRanks(World& world) {
    std::unordered_map<const Location*, size_t> ranks;
    size_t k = 0;
    for (auto& [name, location] : world.locationTable) ranks[location.get()] = k++;
    return ranks;
}

}  // namespace

// Hands the first hints to the ordinary goals in turn, then lets the final goal join and draws
// among all that remain. With three ordinary goals and five hints, hints 0 to 2 go to those goals,
// and hints 3 and 4 are drawn from four. Each pass either writes a hint or removes a goal, so the
// loop ends.
void givePathHints(World& world, std::list<Hint>& pool) {
    const Settings& settings = world.getSettings();
    std::vector<Location*> goals;
    Location* finalGoal = nullptr;
    for (Location* goal : world.goalLocations) {
        // With the path shuffled, taking the first acceptable candidate below amounts to a random
        // pick.
        seededShuffle(goal->pathLocations);
        if (goal->getName() == Vocabulary::finalGoalLocation) finalGoal = goal;
        else goals.push_back(goal);
    }
    bool finalAdded = false;
    uint32_t i = 0;
    while (i < settings.path_hints) {
        Location* goal = nullptr;
        if (i < goals.size()) {
            goal = goals[i];
        } else {
            // Before the final goal joins, i cannot exceed goals.size(): it advances only after
            // using an entry below that size, and removing a goal shortens the list by one. The
            // equality is therefore always met when the ordinary goals run out, and the flag stops
            // a second insertion.
            if (i == goals.size() && !finalAdded) {
                if (finalGoal != nullptr) goals.push_back(finalGoal);
                finalAdded = true;
            }
            // Leaves fewer path hints than asked for; chooseWorldHints makes up the number with
            // location hints.
            if (goals.empty()) return;
            goal = goals[static_cast<size_t>(randomInRange(0, static_cast<int>(goals.size())))];
        }
        Location* chosen = nullptr;
        for (Location* candidate : goal->pathLocations) {
            if (candidate->hasKnownVanillaItem || candidate->raceModeItemPlaced) continue;
            // With scout_goal_hints on, shard items in progression locations get their own item
            // hints later.
            if (settings.scout_goal_hints && candidate->currentItem.isShardItem()) continue;
            if (candidate->hasBeenHinted) continue;
            chosen = candidate;
            break;
        }
        if (chosen != nullptr) {
            buildPathHintText(*chosen, *goal, pool);
            // The flag is shared by the hint steps of chooseWorldHints, and keeps later ones from
            // choosing this location again.
            chosen->hasBeenHinted = true;
            ++i;
        } else {
            // The goal has no usable location left. As i stays put, the next goal slides into its
            // index and gets this turn.
            goals.erase(std::remove(goals.begin(), goals.end(), goal), goals.end());
        }
    }
}

void giveBarrenHints(World& world, std::list<Hint>& pool) {
    std::vector<std::string> names;
    std::vector<double> weights;
    for (const auto& [region, locations] : world.hintRegionLocations) {
        names.push_back(region);
        // The square root favours large regions less than their size would: 9 locations weigh 3
        // and 4 locations weigh 2, which gives cumulative bounds of 0.6 and 1.0.
        weights.push_back(std::sqrt(static_cast<double>(locations.size())));
    }
    std::vector<double> cumulative;
    double sum = 0;
    auto rebuild = [&]() {
        sum = 0;
        for (double w : weights) sum += w;
        cumulative.clear();
        double c = 0;
        for (double w : weights) {
            c += sum == 1.0 ? w : w / sum;
            cumulative.push_back(c);
        }
    };
    rebuild();
    const auto ranks = tableRanks(world);
    for (uint32_t b = 0; b < world.getSettings().barren_hints && !names.empty(); ++b) {
        // Only empty regions left: none of them has a location to stand for it.
        if (!(sum > 0)) return;
        // Keeps 53 random bits, as many as a double holds exactly, and scales them to a value from
        // 0 up to but not including 1.
        const double x = static_cast<double>(getRNG()() >> 11) * 0x1.0p-53;
        // Zero-weight regions are never drawn, not even when the draw meets their bound exactly.
        size_t index = names.size();
        // The last region is not compared with its bound, because rounding may leave that bound
        // slightly below 1; a draw that matches nothing falls to the last region with weight. With
        // bounds 0.6 and 1.0, a draw of 0.55 takes the first region and 0.7 takes the second.
        size_t lastPositive = 0;
        for (size_t k = 0; k < names.size(); ++k) {
            if (weights[k] <= 0) continue;
            lastPositive = k;
            if (k + 1 < names.size() && cumulative[k] >= x) {
                index = k;
                break;
            }
        }
        if (index == names.size()) index = lastPositive;

        const std::string region = names[index];
        const auto& locations = world.hintRegionLocations[region];
        Location* first = nullptr;
        for (Location* l : locations) {
            // Marks the whole region, so no later step hints at a location the player was just
            // told to ignore. The location earliest in the table represents the region when
            // shareOut checks reachability and duplicates.
            l->hasBeenHinted = true;
            if (first == nullptr || ranks.at(l) < ranks.at(first)) first = l;
        }
        Hint& hint = pool.emplace_back();
        hint.type = HintType::BARREN;
        hint.location = first;
        const auto text = [&](const char* language) {
            return world.areaDisplayText(region, language, Text::Type::PRETTY, Text::Color::COLOR_4);
        };
        hint.text["English"] = u"They say that visiting " + text("English") + u" is a foolish choice.";
        hint.text["Spanish"] = u"Dicen que visitar " + text("Spanish") + u" es una idea imprudente.";
        hint.text["French"] = u"J'ai entendu dire que visiter " + text("French") + u" est un choix imprudent.";

        std::vector<std::string> keptNames;
        std::vector<double> keptWeights;
        for (size_t k = 0; k < names.size(); ++k) {
            const auto& set = world.hintRegionLocations[names[k]];
            // A location may belong to several regions. Those sharing a hinted location with the
            // chosen one are dropped, and the remaining weights are normalised again by rebuild.
            const bool touched = std::any_of(set.begin(), set.end(), [](Location* l) { return l->hasBeenHinted; });
            if (touched || names[k] == region) continue;
            keptNames.push_back(names[k]);
            keptWeights.push_back(weights[k]);
        }
        names = std::move(keptNames);
        weights = std::move(keptWeights);
        rebuild();
    }
}

namespace {

// The hint giver's list, shared out so that every giver tells its share, can be reached
// without the hinted item and tells no two hints about one location.
std::string shareOut(std::vector<World>& worlds, World& world, std::vector<Hint> list) {
    // Returns an empty string on success and a message on failure. An empty list succeeds without
    // looking for givers, leaving the map empty.
    world.hintGiverHints.clear();
    if (list.empty()) return {};
    std::vector<Location*> givers;
    for (Location* l : world.getLocations(false)) {
        if (l->categories.count(LocationCategory::HintGiver)) givers.push_back(l);
    }
    if (givers.size() != kHintGiverCount) {
        return worldText(world) + ": the hint giver needs exactly " + std::to_string(kHintGiverCount) +
               " hint-giver locations, the logic data has " + std::to_string(givers.size());
    }
    const size_t unpadded = list.size();
    // Repeats hints from the front until the length divides evenly. If there were 10 givers, 23
    // hints would grow by the first 7 to 30, three for each giver. The modulo by the unpadded
    // length covers lists shorter than the padding needed.
    for (size_t k = 0; list.size() % kHintGiverCount != 0; ++k) list.push_back(list[k % unpadded]);
    const size_t share = list.size() / kHintGiverCount;

    for (int attempt = 0; attempt < kHintGiverAttempts; ++attempt) {
        world.hintGiverHints.clear();
        bool placed = true;
        for (const Hint& hint : list) {
            Location* about = hint.location;
            std::vector<Location*> reached;
            if (about != nullptr) {
                const Item saved = about->currentItem;
                // The item is blanked during the search, so a giver that can be reached only by
                // means of it does not qualify. It must be put back before the next hint is
                // handled, since the searches read the live worlds.
                about->currentItem = emptyItem(about->world);
                reached = reachableLocations(worlds, std::vector<Item>{}, givers, -1);
                about->currentItem = saved;
            } else {
                reached = reachableLocations(worlds, std::vector<Item>{}, givers, -1);
            }
            std::vector<Location*> eligible;
            for (Location* giver : reached) {
                const auto& given = world.hintGiverHints[giver];
                // No giver may exceed its share, and the list holds exactly share times the number
                // of givers. Once every hint is placed, all givers are therefore full.
                if (given.size() >= share) continue;
                const bool twice = about != nullptr && std::any_of(given.begin(), given.end(),
                                                                   [&](const Hint& h) { return h.location == about; });
                if (!twice) eligible.push_back(giver);
            }
            if (eligible.empty()) {
                // An unlucky earlier draw can leave a hint without a giver. The attempt is then
                // dropped whole and the next one starts from an empty map.
                placed = false;
                break;
            }
            Location* giver = eligible[static_cast<size_t>(randomInRange(0, static_cast<int>(eligible.size())))];
            world.hintGiverHints[giver].push_back(hint);
        }
        if (!placed) continue;
        const bool full = std::all_of(world.hintGiverHints.begin(), world.hintGiverHints.end(),
                                      [&](const auto& entry) { return entry.second.size() == share; });
        if (full) return {};
    }
    world.hintGiverHints.clear();
    return worldText(world) + ": the hint givers cannot take their shares of " + std::to_string(unpadded) +
           " hints after " + std::to_string(kHintGiverAttempts) + " attempts";
}

}  // namespace

// Finds, for each progression location, the locations whose items it cannot do without. It works
// by changing the items in place, so both return paths call restore first.
std::string analysePaths(std::vector<World>& worlds) {
    std::map<Location*, Item> withheld;
    auto restore = [&]() {
        for (auto& [location, item] : withheld) location->currentItem = item;
        withheld.clear();
    };
    for (World& world : worlds) {
        Location* finalGoal = findLocation(world, std::string(Vocabulary::finalGoalLocation));
        if (finalGoal == nullptr) {
            // Worlds handled earlier in this loop have already had items withheld.
            restore();
            return missing(world, "final-boss location", std::string(Vocabulary::finalGoalLocation));
        }
        // The final goal comes first, followed by the race-mode locations of the required
        // dungeons; givePathHints later tells the final goal apart by name.
        world.goalLocations.push_back(finalGoal);
        for (auto& [name, dungeon] : world.dungeons) {
            if (dungeon.isRequiredDungeon && dungeon.raceModeLocation != nullptr) {
                world.goalLocations.push_back(dungeon.raceModeLocation);
            }
        }
        for (auto& [name, location] : world.locationTable) {
            // Items outside progression are taken away so that they cannot open a way round a
            // progression item and hide that it is needed.
            if (location->progression || location->categories.count(kKeptCategory)) continue;
            withheld.emplace(location.get(), location->currentItem);
            location->currentItem = emptyItem(&world);
        }
    }
    for (World& world : worlds) {
        for (Location* removed : world.getProgressionLocations()) {
            const Item saved = removed->currentItem;
            if (saved.isJunkItem()) continue;
            removed->currentItem = emptyItem(&world);
            // One search over all worlds for each progression location whose item is not junk,
            // which makes this loop the costly part. If blanking A leaves B unfound, A is added to
            // B's pathLocations. Only locations of the same world are compared.
            searchWorlds(worlds, -1);
            for (Location* other : world.getProgressionLocations()) {
                if (!other->hasBeenFound) other->pathLocations.push_back(removed);
            }
            removed->currentItem = saved;
        }
    }
    restore();
    return {};
}

// Works in three steps: register the candidate regions, mark items that lead to nothing as junk,
// then strike out regions that hold something needed. It has to run after analysePaths, because
// isNotRequired reads pathLocations.
void analyseBarrenRegions(World& world) {
    const std::string& finalRegion = hintNames().finalDungeonRegion;
    std::vector<Item*> pending;
    for (auto& [areaName, area] : world.areaTable) {
        for (LocationAccess& access : area->locations) {
            Location* location = access.location;
            if (location->hintRegions.empty()) location->hintRegions = area->collectHintRegions(false);
            if (location->progression && !location->hintRegions.empty()) {
                for (const std::string& region : location->hintRegions) {
                    // The subscript creates the entry, and the set stays empty until the last step
                    // fills it. The final dungeon's region is never registered, so it cannot be
                    // called barren.
                    if (region != finalRegion) world.hintRegionLocations[region].clear();
                }
            }
            Item& item = location->currentItem;
            if (item.chainedLocations().empty()) continue;
            // A location may be listed under several areas, so the search of pending keeps its
            // item from being added twice. The stored pointers refer to the items inside the
            // locations.
            if (chainAllBarren(item)) item.setAsJunkItem();
            else if (std::find(pending.begin(), pending.end(), &item) == pending.end()) pending.push_back(&item);
        }
    }
    // Marking one item can turn its location into a barren target and so settle another item that
    // leads there. If A's item opens just B, and B's item is marked late in a pass, A's follows in
    // the next. The loop relies on isJunkItem being true after setAsJunkItem.
    for (bool marked = true; marked;) {
        marked = false;
        for (Item* item : pending) {
            if (item->isJunkItem() || !chainAllBarren(*item)) continue;
            item->setAsJunkItem();
            marked = true;
        }
    }
    for (auto& [name, location] : world.locationTable) {
        const bool placed = location->progression && !location->hasKnownVanillaItem && !location->raceModeItemPlaced;
        // Such a location holds its region open even when its own item does not matter, because
        // something outside that is not barren depends on it.
        const bool dependent = std::any_of(location->outsideDependentLocations.begin(),
                                           location->outsideDependentLocations.end(),
                                           [](Location* l) { return !l->isBarrenHintTarget(); });
        if (!placed && !dependent) continue;
        const bool notRequired = location->isNotRequired();
        for (LocationAccess* access : location->accesses) {
            std::list<std::string> regions = access->area->collectHintRegions(true);
            // The islands are added to the hint regions, so one location can count for, or strike
            // out, both.
            regions.splice(regions.end(), access->area->collectIslands());
            for (const std::string& region : regions) {
                const auto entry = world.hintRegionLocations.find(region);
                if (entry == world.hintRegionLocations.end()) continue;
                if (placed) {
                    if (notRequired) {
                        entry->second.insert(location.get());
                    } else {
                        // The iterator is dead after the erase, hence the continue. An erased
                        // region does not return, as this step looks entries up with find and
                        // never creates them.
                        world.hintRegionLocations.erase(entry);
                        continue;
                    }
                }
                if (dependent) world.hintRegionLocations.erase(region);
            }
        }
    }
}

// The steps run in a fixed order, and each leaves hasBeenHinted set for the next. Their random
// draws come from the seeded generator, so adding, removing or reordering a draw changes the later
// hints of the same seed.
std::string chooseWorldHints(std::vector<World>& worlds, World& world) {
    const Settings& settings = world.getSettings();
    std::list<Hint> pool;

    if (settings.use_always_hints && settings.location_hints != 0) {
        std::vector<Location*> always;
        for (Location* l : world.getProgressionLocations()) {
            if (l->hintPriority == "Always") always.push_back(l);
        }
        seededShuffle(always);
        // Hints of priority "Always" come out of the location_hints allowance; when there are more
        // of them than that, the shuffle decides which are told.
        const size_t n = std::min<size_t>(settings.location_hints, always.size());
        for (size_t k = 0; k < n; ++k) {
            buildLocationHintText(*always[k], pool);
            always[k]->hasBeenHinted = true;
        }
    }

    givePathHints(world, pool);
    giveBarrenHints(world, pool);

    std::vector<Location*> candidates;
    for (Location* l : world.getProgressionLocations()) {
        if (l->currentItem.isJunkItem() || l->hasKnownVanillaItem || l->raceModeItemPlaced || l->hasBeenHinted) continue;
        if (settings.scout_goal_hints && l->currentItem.isShardItem()) continue;
        candidates.push_back(l);
    }
    for (uint32_t m = 0; m < settings.item_hints && !candidates.empty(); ++m) {
        const auto j = static_cast<size_t>(randomInRange(0, static_cast<int>(candidates.size())));
        Location* l = candidates[j];
        // The drawn location leaves the list, so what remains afterwards is exactly the set the
        // next step may choose from.
        candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(j));
        buildItemHintText(*l, pool);
        l->hasBeenHinted = true;
    }

    std::vector<Location*> fairyCandidates;
    for (Location* l : candidates) {
        // Takes locations no item hint used and that have a single hint region, so the text names
        // one region or, for a dungeon, its islands.
        if (l->hintRegions.size() == 1 && l->getName() != hintNames().fairyLocation) fairyCandidates.push_back(l);
    }
    Location* fairyTarget = nullptr;
    if (fairyCandidates.empty()) {
        fairyTarget = findLocation(world, hintNames().fairyFallbackLocation);
        if (fairyTarget == nullptr) return missing(world, "fairy fallback location", hintNames().fairyFallbackLocation);
    } else {
        fairyTarget = fairyCandidates[static_cast<size_t>(randomInRange(0, static_cast<int>(fairyCandidates.size())))];
    }
    std::list<Hint> fairy;
    buildItemHintText(*fairyTarget, fairy);
    // Kept apart from the pool: it neither uses up an allowance nor sets hasBeenHinted.
    world.fixedPlaceHint = fairy.front();

    // Unsigned 8-bit on purpose: the counts are capped well below a wrap.
    const auto total = static_cast<uint8_t>(settings.path_hints + settings.barren_hints + settings.item_hints +
                                            settings.location_hints);
    // Fills whatever the earlier steps left open. Allowances of 3, 2, 4 and 5 make 14; with 10
    // hints in the pool, up to 4 "Sometimes" locations are added. The steps above are capped by
    // their own allowances, so the pool cannot be larger than the total.
    const auto toGive = static_cast<uint8_t>(total - static_cast<uint8_t>(pool.size()));
    std::vector<Location*> sometimes;
    for (Location* l : world.getProgressionLocations()) {
        if (l->hasBeenHinted || l->isBossLocation || l->hintPriority != "Sometimes") continue;
        if (settings.scout_goal_hints && l->currentItem.isShardItem()) continue;
        sometimes.push_back(l);
    }
    for (uint32_t m = 0; m < toGive && !sometimes.empty(); ++m) {
        const auto j = static_cast<size_t>(randomInRange(0, static_cast<int>(sometimes.size())));
        Location* l = sometimes[j];
        sometimes.erase(sometimes.begin() + static_cast<std::ptrdiff_t>(j));
        buildLocationHintText(*l, pool);
        l->hasBeenHinted = true;
    }

    std::vector<Hint> sorted(pool.begin(), pool.end());
    // Groups the hints as path, barren, item and location. Being stable, the sort keeps the order
    // of choice within a type, and so does not add any variation between runs.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Hint& a, const Hint& b) { return a.type < b.type; });

    if (settings.bow_hints) {
        // These lists are separate from the pool and ignore hasBeenHinted, so a location may also
        // be hinted at elsewhere. The shuffled copy keeps the order of the hints from giving away
        // table order.
        for (Location* l : shuffled(world.getProgressionLocations())) {
            if (l->currentItem.getGameItemId() == kProgressiveBow) buildItemHintText(*l, world.bowHintGiverHints);
        }
    }
    if (settings.boat_sword_hints) {
        for (Location* l : shuffled(world.getProgressionLocations())) {
            if (l->currentItem.getGameItemId() == kProgressiveSword) {
                buildItemHintText(*l, world.boatCompanionFinalAreaHints);
            }
        }
    }

    // With scout_goal_hints on, the givers tell shard hints instead of a share of the pool.
    const bool giverSource = settings.scout_hints && !settings.scout_goal_hints;
    const bool boatSource = settings.boat_hints;
    if (!giverSource && !boatSource && !settings.scout_goal_hints) return {};
    const size_t sources = (giverSource ? 1 : 0) + (boatSource ? 1 : 0);
    std::list<Hint> giverList, boatList;
    for (size_t k = 0; k < sorted.size() && sources > 0; ++k) {
        // With both sources on, even positions go to the giver and odd ones to the boat, which
        // splits each type of the sorted list almost evenly. With one source, k % 1 is always 0,
        // so giverSource alone decides and everything goes to the active one.
        const bool toGiver = giverSource && (k % sources == 0);
        (toGiver ? giverList : boatList).push_back(sorted[k]);
    }
    if (settings.scout_goal_hints) {
        for (Location* l : world.getProgressionLocations()) {
            if (l->currentItem.isShardItem()) buildItemHintText(*l, giverList);
        }
    }
    std::vector<Hint> giverVector(giverList.begin(), giverList.end());
    // Breaks up the grouping by type before the hints are dealt out, and also makes it random
    // which hints shareOut repeats as padding.
    seededShuffle(giverVector);
    if (std::string error = shareOut(worlds, world, std::move(giverVector)); !error.empty()) return error;
    for (const Hint& hint : boatList) world.boatCompanionHints.push_back(hint);
    return {};
}

// Path analysis and barren analysis finish for all worlds before the first hint is chosen. Errors
// returned as text and exceptions alike end up in the log and as 1, which buildWorlds passes on as
// failure.
int placeHints(std::vector<World>& worlds) {
    try {
        if (std::string error = analysePaths(worlds); !error.empty()) {
            ErrorLog::getInstance().log(error);
            return 1;
        }
        for (World& world : worlds) analyseBarrenRegions(world);
        for (World& world : worlds) {
            if (std::string error = chooseWorldHints(worlds, world); !error.empty()) {
                ErrorLog::getInstance().log(error);
                return 1;
            }
        }
    } catch (const MissingNameError& e) {
        ErrorLog::getInstance().logCause(e.what());
        return 1;
    } catch (const std::exception& e) {
        ErrorLog::getInstance().log(std::string("Placing hints failed: ") + e.what());
        return 1;
    }
    return 0;
}

// Has to be called before buildWorlds reaches its last step, where the placer is looked up.
void installHintPlacer() { setHintPlacer(&placeHints); }
