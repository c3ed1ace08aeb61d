#include "logic/item_pool.hpp"

#include <algorithm>
#include <map>
#include <utility>

namespace {

// The rows by GameItem id; the names come from the item name table. Ids with more than one
// copy are listed in kCounts; every other row has one.
constexpr std::pair<uint8_t, uint8_t> kCounts[] = {
    {3, 15}, {4, 15}, {5, 10}, {6, 5},                   // currency
    {31, 9}, {69, 9}, {70, 9}, {71, 3},                  // trade items one to four
    {120, 2},                                            // the two-stage sail
    {53, 4}, {58, 4}, {63, 3}, {82, 3}, {87, 2}, {107, 2}, {113, 2}, {122, 2}, {127, 2}, {141, 2}, {146, 2},
};

constexpr uint8_t kPoolIds[] = {
    // currency
    3, 4, 5, 6,
    // trade items one to seven
    31, 69, 70, 71, 72, 73, 74,
    // the eight goal pieces
    97, 98, 99, 100, 101, 102, 103, 104,
    // island charts
    204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 221, 222, 223, 224, 225, 226, 227,
    228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239, 240, 241, 242, 243, 244, 245, 246, 247, 248, 249,
    250, 251, 252, 253, 254,
    // tools, bags, quest items, songs, stage items, bait, bottles and the other charts (34 the
    // always-given tool, 109 the always-given song, 120 the sail)
    32, 33, 34, 35, 36, 37, 38, 39, 52, 53, 54, 55, 57, 58, 59, 60, 61, 62, 63, 66, 67, 80, 81, 82, 83, 84, 85, 86,
    87, 88, 89, 105, 106, 107, 109, 110, 111, 112, 113, 114, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 130,
    131, 140, 141, 142, 143, 144, 145, 146,
};
static_assert(std::size(kPoolIds) == 127);

const std::map<std::string, uint8_t>& itemPoolTable() {
    static const std::map<std::string, uint8_t> table = [] {
        std::map<std::string, uint8_t> t;
        for (uint8_t id : kPoolIds) {
            uint8_t count = 1;
            for (const auto& [countId, n] : kCounts) {
                if (countId == id) count = n;
            }
            t[gameItemToName(static_cast<GameItem>(id))] = count;
        }
        return t;
    }();
    return table;
}

// Weighted 3 : 7 : 10 : 15 : 3 by repetition.
const std::vector<uint8_t>& junkItemList() {
    static const std::vector<uint8_t> list = [] {
        std::vector<uint8_t> l;
        l.insert(l.end(), 3, 3);
        l.insert(l.end(), 7, 4);
        l.insert(l.end(), 10, 5);
        l.insert(l.end(), 15, 6);
        l.insert(l.end(), 3, 31);
        return l;
    }();
    return list;
}

std::string nameOf(uint8_t id) { return gameItemToName(static_cast<GameItem>(id)); }

}  // namespace

std::vector<std::string> buildItemPool(const Settings& settings, const World& world) {
    std::vector<std::string> pool;
    for (const auto& [name, count] : itemPoolTable()) pool.insert(pool.end(), count, name);
    for (const auto& [name, dungeon] : world.dungeons) {
        if (dungeon.smallKey.isValidItem()) {
            for (int k = 0; k < dungeon.keyCount; ++k) pool.push_back(dungeon.smallKey.getName());
        }
        if (dungeon.bigKey.isValidItem()) pool.push_back(dungeon.bigKey.getName());
        pool.push_back(dungeon.map.getName());
        pool.push_back(dungeon.compass.getName());
    }
    if (!settings.remove_swords) {
        pool.insert(pool.end(), 4, nameOf(56));
        pool.push_back(nameOf(170));
    }
    if (settings.starting_hcs <= 8) pool.insert(pool.end(), 9u - settings.starting_hcs, nameOf(8));
    if (settings.starting_pohs <= 43) pool.insert(pool.end(), 44u - settings.starting_pohs, nameOf(7));
    if (settings.starting_blue_jellies <= 22) pool.insert(pool.end(), 23u - settings.starting_blue_jellies, nameOf(75));
    return pool;
}

std::vector<std::string> buildStartingInventory(const Settings& settings) {
    std::vector<std::string> names = {nameOf(34), nameOf(109), nameOf(120)};
    for (GameItem id : settings.starting_gear) names.push_back(gameItemToName(id));
    std::sort(names.begin(), names.end());
    return names;
}

std::string randomJunkItem() {
    const auto& list = junkItemList();
    return nameOf(list[static_cast<size_t>(randomInRange(0, static_cast<int>(list.size())))]);
}
