// The entrance shuffle by pools, with plandomized entrances and the starting island.
#include "logic/entrance_shuffle.hpp"

#include <algorithm>

#include "logic/dungeon.hpp"
#include "logic/islands.hpp"
#include "logic/vocabulary.hpp"

namespace {

// Upper bound on full restarts of one pool: attempts 0 to 19 run, and reaching 20 gives
// RAN_OUT_OF_RETRIES.
constexpr int kPoolAttempts = 20;

std::string quoted(const std::string& s) { return "\"" + s + "\""; }
void logLine(const std::string& line) { ErrorLog::getInstance().log(line); }

std::vector<Item> allItemPools(std::vector<World>& worlds) {
    std::vector<Item> items;
    for (auto& world : worlds) {
        const auto pool = world.getItemPool();
        items.insert(items.end(), pool.begin(), pool.end());
    }
    return items;
}

void removeRootTarget(Entrance* target) {
    if (target == nullptr) return;
    // Unlink before removal, or the connected area would keep a pointer to the removed exit in its
    // incoming list.
    if (target->getConnectedArea() != nullptr) target->disconnect();
    if (target->getParentArea() != nullptr) target->getWorld()->removeEntrance(target);
}

template <typename T>
void eraseFirst(std::vector<T>& list, const T& value) {
    const auto it = std::find(list.begin(), list.end(), value);
    if (it != list.end()) list.erase(it);
}

// Relinks the spawn exit to the island with the chosen room number. An index of 0 with the setting
// off leaves the spawn alone; otherwise an index outside 1 to 49, such as 0 or 60, is replaced by
// a random one. Both lookups come before the first write, so a BAD_PLAYER_SPAWN return leaves the
// world unchanged.
EntranceShuffleError setStartingIsland(World& world) {
    const Settings& s = world.getSettings();
    if (world.plandomizer.startingIslandRoomIndex == 0 && !s.randomize_starting_island) return EntranceShuffleError::NONE;
    int n = world.plandomizer.startingIslandRoomIndex;
    if (n < 1 || n > 49) n = randomInRange(2, 50);
    const std::string vanillaIsland = islandNameByRoom(44);
    Entrance* spawn = world.getEntrance(std::string(Vocabulary::playerSpawnArea), vanillaIsland);
    if (spawn == nullptr) return EntranceShuffleError::BAD_PLAYER_SPAWN;
    Area* island = world.getArea(islandNameByRoom(static_cast<uint8_t>(n)));
    if (island == nullptr) return EntranceShuffleError::BAD_PLAYER_SPAWN;
    world.startingIslandRoomIndex = static_cast<uint8_t>(n);
    Area* previous = world.getArea(vanillaIsland);
    // setConnectedArea edits no incoming list, so both lists are changed by hand. If the chosen
    // island is the vanilla one, the exit is taken out and put back, and so isn't listed twice.
    spawn->setConnectedArea(island);
    if (previous != nullptr) previous->entrances.remove(spawn);
    island->entrances.push_back(spawn);
    return EntranceShuffleError::NONE;
}

EntranceShuffleError resolvePlandomizedEntrances(World& world) {
    // Name order, so the first error reported never depends on hashing.
    std::vector<std::pair<std::string, std::string>> entries(world.plandomizer.entranceNames.begin(),
                                                             world.plandomizer.entranceNames.end());
    std::sort(entries.begin(), entries.end());
    // A key reads "parent -> connected" but a value "connected from parent", so the halves of a
    // value go to getEntrance in swapped order. For "Cave from Isle", from is 4 and substr(10)
    // gives "Isle" as the parent. The offsets 4 and 6 are the separator lengths.
    for (const auto& [key, value] : entries) {
        const auto arrow = key.find(" -> ");
        if (arrow == std::string::npos) {
            logLine("Plandomizer Error: Entrance plandomizer string " + quoted(key) + " is not properly formatted.");
            return EntranceShuffleError::PLANDOMIZER_ERROR;
        }
        const auto from = value.find(" from ");
        if (from == std::string::npos) {
            logLine("Plandomizer Error: Entrance plandomizer string " + quoted(value) + " is not properly formatted.");
            return EntranceShuffleError::PLANDOMIZER_ERROR;
        }
        Entrance* entrance = world.getEntrance(key.substr(0, arrow), key.substr(arrow + 4));
        if (entrance == nullptr) {
            logLine("Plandomizer Error: Entrance " + quoted(key) + " is not a known connection.");
            return EntranceShuffleError::PLANDOMIZER_ERROR;
        }
        Entrance* target = world.getEntrance(value.substr(from + 6), value.substr(0, from));
        if (target == nullptr) {
            logLine("Plandomizer Error: Entrance " + quoted(value) + " is not a known connection.");
            return EntranceShuffleError::PLANDOMIZER_ERROR;
        }
        world.plandomizer.entrances.emplace(entrance, target);
    }
    return EntranceShuffleError::NONE;
}

// Maps a type to the key of the pool that holds it: buildEntrancePools adds fairies to CAVE and
// restrictive misc entrances to MISC, with no pools of their own.
EntranceType lookupType(EntranceType type) {
    if (type == EntranceType::FAIRY) return EntranceType::CAVE;
    if (type == EntranceType::FAIRY_REVERSE) return EntranceType::CAVE_REVERSE;
    if (type == EntranceType::MISC_RESTRICTIVE) return EntranceType::MISC;
    return type;
}

bool placePlandomizedEntrance(std::vector<World>& worlds, World& world, Entrance* entrance, Entrance* target,
                              EntrancePools& pools, EntrancePools& targets, const std::set<EntranceType>& mixed,
                              const std::vector<Item>& items) {
    // Built before entrance and target may be exchanged for their reverses, so the final error
    // names the pair that was asked for.
    const std::string label = quoted(entrance->getDisplayName()) + " to " +
                              quoted(target->vanillaTargetArea()->name + " from " + target->getParentArea()->name);
    EntranceType type = entrance->getEntranceType();
    if (type == EntranceType::NONE) {
        logLine(quoted(entrance->getDisplayName()) + " is not an in-game entrance that can be shuffled.");
        return false;
    }
    type = lookupType(type);
    // In coupled pools a return half such as BOSS_REVERSE has no pool, so the type of its other
    // half is tried. Mixing empties a pool but keeps its key, so that test also holds for kinds
    // moved to MIXED.
    if (!pools.count(type)) {
        Entrance* reverse = entrance->reverseEntrance();
        if (!entrance->isOneWay() && reverse != nullptr && target->reverseEntrance() != nullptr &&
            pools.count(reverseEntranceType(type, true))) {
            if (entrance->getConnectedArea() != nullptr) {
                logLine("Entrance " + quoted(entrance->getDisplayName()) +
                        " has already been connected. If you previously set the reverse of this entrance, you'll need "
                        "to enabled the Decouple Entrances setting to plandomize this one also.");
                return false;
            }
            entrance = reverse;
            target = target->reverseEntrance();
            type = entrance->getEntranceType();
        } else {
            logLine("Entrance " + quoted(entrance->getDisplayName()) +
                    "'s type is not being shuffled and thus can't be plandomized.");
            return false;
        }
    }
    if (mixed.count(type)) type = EntranceType::MIXED;
    auto& pool = pools[type];
    auto& targetPool = targets[type];
    if (std::find(pool.begin(), pool.end(), entrance) == pool.end()) {
        logLine("Entrance " + quoted(entrance->getDisplayName()) + " is not being shuffled and thus can't be plandomized.");
        return false;
    }
    const auto found = std::find_if(targetPool.begin(), targetPool.end(),
                                    [&](const Entrance* x) { return x->replacedEntrance() == target; });
    if (found == targetPool.end()) {
        logLine("Entrance " + quoted(target->vanillaTargetArea()->name + " from " + target->getParentArea()->name) +
                " is not a valid target for " + quoted(entrance->getDisplayName()) + ".");
        return false;
    }
    Entrance* x = *found;
    EntranceShuffleError result = EntranceShuffleError::NONE;
    // Taking the place of its own return half would lead the entrance back to the area it starts
    // from.
    if (entrance->reverseEntrance() != nullptr && x->replacedEntrance() == entrance->reverseEntrance()) {
        result = EntranceShuffleError::ATTEMPTED_SELF_CONNECTION;
    } else {
        attachToTarget(entrance, x);
        result = checkEntrancePlacement(worlds, entrance, items);
        if (result != EntranceShuffleError::NONE && entrance->getConnectedArea() != nullptr) detachFromTarget(entrance, x);
    }
    if (result != EntranceShuffleError::NONE) {
        logLine("Plandomizer Error when attempting to connect " + label + ": " + entranceShuffleErrorName(result));
        return false;
    }
    eraseFirst(pool, entrance);
    eraseFirst(targetPool, x);
    (void)world;
    return true;
}

// Places a pool by random trial with whole-pool restarts. For an unlinked entrance the targets are
// shuffled and tried until one passes the check; if none does, what this attempt placed is
// detached and the next attempt starts in a new order. There is no backtracking within an attempt.
// An empty pool succeeds on the first pass.
EntranceShuffleError shufflePool(std::vector<World>& worlds, std::vector<Entrance*>& pool,
                                 std::vector<Entrance*>& targets) {
    for (int attempt = 0;; ++attempt) {
        if (attempt == kPoolAttempts) return EntranceShuffleError::RAN_OUT_OF_RETRIES;
        const std::vector<Item> items = allItemPools(worlds);
        seededShuffle(pool);
        std::vector<std::pair<Entrance*, Entrance*>> placed;
        bool failed = false;
        for (Entrance* entrance : pool) {
            // A coupled placement links a second entrance as well, and a pool may hold both halves
            // of a pair, so an entry can be done before its turn.
            if (entrance->getConnectedArea() != nullptr) continue;
            seededShuffle(targets);
            for (Entrance* target : targets) {
                if (target->getConnectedArea() == nullptr) continue;
                if (entrance->reverseEntrance() != nullptr && target->replacedEntrance() == entrance->reverseEntrance()) {
                    continue;
                }
                attachToTarget(entrance, target);
                if (checkEntrancePlacement(worlds, entrance, items) == EntranceShuffleError::NONE) {
                    placed.emplace_back(entrance, target);
                    break;
                }
                if (entrance->getConnectedArea() != nullptr) detachFromTarget(entrance, target);
            }
            if (entrance->getConnectedArea() == nullptr) {
                failed = true;
                break;
            }
        }
        if (!failed) {
            for (auto& [entrance, target] : placed) {
                removeRootTarget(target);
                if (entrance->reverseEntrance() != nullptr && !entrance->isOneWay()) {
                    removeRootTarget(entrance->reverseEntrance()->rootTarget());
                }
            }
            return EntranceShuffleError::NONE;
        }
        // placed lists just what this attempt linked, so links made before the call survive the
        // restart.
        for (auto& [entrance, target] : placed) detachFromTarget(entrance, target);
    }
}

}  // namespace

void attachToTarget(Entrance* entrance, Entrance* target) {
    entrance->connect(target->disconnect());
    entrance->setReplacedEntrance(target->replacedEntrance());
    Entrance* reverse = entrance->reverseEntrance();
    if (reverse != nullptr && !entrance->isOneWay()) {
        Entrance* x = target->replacedEntrance()->reverseEntrance();
        x->connect(reverse->rootTarget()->disconnect());
        x->setReplacedEntrance(reverse);
    }
}

void detachFromTarget(Entrance* entrance, Entrance* target) {
    target->connect(entrance->disconnect());
    entrance->setReplacedEntrance(nullptr);
    Entrance* reverse = entrance->reverseEntrance();
    if (reverse != nullptr && !entrance->isOneWay()) {
        Entrance* x = target->replacedEntrance()->reverseEntrance();
        reverse->rootTarget()->connect(x->disconnect());
        x->setReplacedEntrance(nullptr);
    }
}

std::vector<Entrance*> reversesOfPool(EntrancePools& pools, EntranceType type) {
    std::vector<Entrance*> reverses;
    for (Entrance* entrance : pools[type]) {
        // An entrance without a return half has nothing to add to the reverse pool.
        if (entrance->reverseEntrance() != nullptr) reverses.push_back(entrance->reverseEntrance());
    }
    return reverses;
}

// Picks the entrances the settings shuffle and groups them by type. Kinds are collected first;
// then decoupled ones are marked one-way, kinds queued as vanilla are linked to themselves, and
// mixed kinds are merged. mixedTypes receives the types whose pools go into MIXED; with fewer than
// two mixed kinds nothing is added.
EntrancePools buildEntrancePools(World& world, std::set<EntranceType>& mixedTypes) {
    using T = EntranceType;
    const Settings& s = world.getSettings();
    EntrancePools pools;
    const bool mixDungeons = s.mix_dungeons && s.randomize_dungeon_entrances;
    const bool mixBosses = s.mix_bosses && s.randomize_boss_entrances;
    const bool mixMinibosses = s.mix_minibosses && s.randomize_miniboss_entrances;
    const bool mixDoors = s.mix_doors && s.randomize_door_entrances;
    const bool mixMisc = s.mix_misc && s.randomize_misc_entrances;
    const bool mixCaves = s.randomize_cave_entrances != ShuffleCaveEntrances::Disabled && s.mix_caves;
    const bool decoupled = s.decouple_entrances;
    std::vector<T> oneWay;
    std::vector<T> vanilla;

    // A decoupled kind gets a second pool for its return halves, and both are queued for one-way
    // marking. With the kind off, dungeons and minibosses are queued for the vanilla pass; bosses
    // do the same in their own branch.
    auto simpleKind = [&](bool on, T type, T reverse) {
        if (on) {
            pools[type] = world.entrancesOfTypes(type, true);
            if (decoupled) {
                pools[reverse] = reversesOfPool(pools, type);
                oneWay.push_back(type);
                oneWay.push_back(reverse);
            }
        } else if (type == T::DUNGEON || type == T::MINIBOSS) {
            vanilla.push_back(type);
        }
    };
    simpleKind(s.randomize_dungeon_entrances, T::DUNGEON, T::DUNGEON_REVERSE);
    if (s.randomize_boss_entrances) {
        pools[T::BOSS] = world.entrancesOfTypes(T::BOSS, true);
        // Even with decoupling on, bosses stay coupled while dungeons are required, unless they
        // are mixed alongside doors, caves or misc entrances. With 4 required dungeons and bosses
        // mixed just with dungeons, no BOSS_REVERSE pool is made.
        if (decoupled && (s.num_required_dungeons == 0 || ((mixDoors || mixCaves || mixMisc) && mixBosses))) {
            pools[T::BOSS_REVERSE] = reversesOfPool(pools, T::BOSS);
            oneWay.push_back(T::BOSS);
            oneWay.push_back(T::BOSS_REVERSE);
        }
    } else {
        vanilla.push_back(T::BOSS);
    }
    simpleKind(s.randomize_miniboss_entrances, T::MINIBOSS, T::MINIBOSS_REVERSE);
    if (s.randomize_cave_entrances != ShuffleCaveEntrances::Disabled) {
        pools[T::CAVE] = world.entrancesOfTypes(T::CAVE, true);
        if (s.randomize_cave_entrances == ShuffleCaveEntrances::CavesAndFairies) {
            const auto fairies = world.entrancesOfTypes(T::FAIRY, true);
            pools[T::CAVE].insert(pools[T::CAVE].end(), fairies.begin(), fairies.end());
        }
        if (decoupled) {
            pools[T::CAVE_REVERSE] = reversesOfPool(pools, T::CAVE);
            oneWay.push_back(T::CAVE);
            oneWay.push_back(T::CAVE_REVERSE);
        } else {
            std::erase_if(pools[T::CAVE], [](const Entrance* e) {
                return e->getParentArea() != nullptr && e->getParentArea()->name == Vocabulary::excludedCaveArea();
            });
        }
    }
    if (s.randomize_door_entrances) simpleKind(true, T::DOOR, T::DOOR_REVERSE);
    const int mixCount = int(mixDungeons) + int(mixBosses) + int(mixMinibosses) + int(mixCaves) + int(mixDoors) + int(mixMisc);
    if (s.randomize_misc_entrances) {
        const bool primaryOnly = s.mix_misc && mixCount >= 2 && !decoupled;
        pools[T::MISC] = world.entrancesOfTypes(T::MISC, primaryOnly);
        const auto restrictive = world.entrancesOfTypes(T::MISC_RESTRICTIVE, !decoupled);
        pools[T::MISC].insert(pools[T::MISC].end(), restrictive.begin(), restrictive.end());
        if (decoupled) oneWay.push_back(T::MISC);
    }
    for (T type : oneWay) {
        for (Entrance* e : pools[type]) e->setOneWay();
    }
    for (T type : vanilla) {
        for (Entrance* entrance : world.entrancesOfTypes(type, true)) {
            Entrance* own = entrance->ensureRootTarget();
            Entrance* reverse = entrance->reverseEntrance();
            if (reverse != nullptr && !entrance->isOneWay()) own->pairWith(reverse->ensureRootTarget());
            attachToTarget(entrance, own);
            removeRootTarget(own);
            if (reverse != nullptr && !entrance->isOneWay()) removeRootTarget(reverse->rootTarget());
        }
    }
    for (auto& [type, pool] : pools) {
        for (Entrance* e : pool) {
            e->setAsShuffled();
            if (e->reverseEntrance() != nullptr) e->reverseEntrance()->setAsShuffled();
        }
    }
    // One mixed kind alone would equal its own pool, so merging starts at two.
    if (mixCount >= 2) {
        const std::pair<bool, std::pair<T, T>> kinds[] = {
            {mixDungeons, {T::DUNGEON, T::DUNGEON_REVERSE}}, {mixBosses, {T::BOSS, T::BOSS_REVERSE}},
            {mixMinibosses, {T::MINIBOSS, T::MINIBOSS_REVERSE}}, {mixDoors, {T::DOOR, T::DOOR_REVERSE}},
            {mixCaves, {T::CAVE, T::CAVE_REVERSE}}, {mixMisc, {T::MISC, T::MISC}}};
        for (const auto& [on, types] : kinds) {
            if (!on) continue;
            mixedTypes.insert(types.first);
            if (decoupled && types.first != T::MISC) mixedTypes.insert(types.second);
        }
        // MIXED is not in mixedTypes, so the loop never walks the vector it appends to. The
        // emptied pools stay in the map without entries.
        pools[T::MIXED];
        for (auto& [type, pool] : pools) {
            if (!mixedTypes.count(type)) continue;
            for (Entrance* e : pool) {
                e->setEntranceType(T::MIXED);
                pools[T::MIXED].push_back(e);
            }
            pool.clear();
        }
    }
    return pools;
}

EntrancePools buildTargetPools(EntrancePools& pools) {
    EntrancePools targets;
    for (auto& [type, pool] : pools) {
        auto& list = targets[type];
        for (Entrance* entrance : pool) {
            Entrance* target = entrance->ensureRootTarget();
            Entrance* reverse = entrance->reverseEntrance();
            if (reverse != nullptr && !entrance->isOneWay()) target->pairWith(reverse->ensureRootTarget());
            list.push_back(target);
        }
    }
    return targets;
}

// Handles the worlds one after another and stops at the first error, without rolling back links
// already made. The table comes before the pools, as it sets the types they are built from, and
// plandomized pairs come before the random ones so that they get first choice of targets.
EntranceShuffleError randomizeEntrances(std::vector<World>& worlds) {
    const std::vector<Item> finalItems = allItemPools(worlds);
    for (auto& world : worlds) {
        EntranceShuffleError error = setStartingIsland(world);
        if (error != EntranceShuffleError::NONE) return error;
        error = applyEntranceShuffleTable(&world);
        if (error != EntranceShuffleError::NONE) return error;
        error = resolvePlandomizedEntrances(world);
        if (error != EntranceShuffleError::NONE) return error;
        std::set<EntranceType> mixedTypes;
        EntrancePools pools = buildEntrancePools(world, mixedTypes);
        EntrancePools targets = buildTargetPools(pools);
        const std::vector<Item> plandoItems = allItemPools(worlds);
        std::vector<std::pair<Entrance*, Entrance*>> plando(world.plandomizer.entrances.begin(),
                                                            world.plandomizer.entrances.end());
        // The pairs are keyed by pointer, so sorting by original name gives an order that doesn't
        // depend on addresses. Order matters because a placement changes the links and pools the
        // next one meets.
        std::sort(plando.begin(), plando.end(), [](const auto& a, const auto& b) {
            return a.first->getOriginalName() < b.first->getOriginalName();
        });
        for (auto& [entrance, target] : plando) {
            if (!placePlandomizedEntrance(worlds, world, entrance, target, pools, targets, mixedTypes, plandoItems)) {
                return EntranceShuffleError::PLANDOMIZER_ERROR;
            }
        }
        for (auto& [type, pool] : pools) {
            error = shufflePool(worlds, pool, targets[type]);
            if (error != EntranceShuffleError::NONE) return error;
        }
        // Collected after the shuffle so that the result reflects this world's final links.
        for (auto& [name, dungeon] : world.dungeons) {
            if (dungeon.startingArea != nullptr) dungeon.islands = dungeon.startingArea->collectIslands();
        }
    }
    return checkEntrancePlacement(worlds, nullptr, finalItems);
}
