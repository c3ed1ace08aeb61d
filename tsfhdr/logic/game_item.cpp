/*
 * Translates between item names and numeric ids, maps island numbers to chart ids and groups ids
 * into sets such as junk and keys. The lookup tables and sets are function-local statics, built on
 * first use and shared by later calls. Unknown input gives INVALID rather than an error, so
 * callers have to test for it. The last function passes three of these lookups on as function
 * pointers, so code using those services gets the same answers.
 */
#include "logic/game_item.hpp"

#include <initializer_list>
#include <unordered_map>
#include <utility>

#include "logic/vocabulary.hpp"
#include "seedgen/neighbours.h"

namespace {

// The cast checks nothing, so a number without a named enumerator passes through unchanged.
GameItem id(int v) { return static_cast<GameItem>(v); }

// Both ends of a range belong to it: {0, 7} adds 8 ids and {22, 22} adds one. Overlapping ranges
// merge in the set, and a range whose low end exceeds its high end adds nothing.
std::set<GameItem> idSet(std::initializer_list<std::pair<int, int>> ranges) {
    std::set<GameItem> out;
    for (const auto& [lo, hi] : ranges) {
        for (int v = lo; v <= hi; ++v) out.insert(id(v));
    }
    return out;
}

}  // namespace

GameItem nameToGameItem(const std::string& name) {
    static const std::unordered_map<std::string, GameItem> table = [] {
        std::unordered_map<std::string, GameItem> t;
        // Canonical names go in first, and emplace keeps an existing entry, so an alias spelled
        // like a canonical name can't redirect it.
        for (const auto& row : Vocabulary::canonicalItemNames()) t.emplace(std::string(row.name), id(row.id));
        for (const auto& row : Vocabulary::itemNameAliases()) t.emplace(std::string(row.name), id(row.id));
        return t;
    }();
    const auto it = table.find(name);
    return it == table.end() ? GameItem::INVALID : it->second;
}

// Built from the canonical names alone, so turning an alias into an id and back yields the
// canonical spelling. An id without a canonical name gives the text "INVALID".
std::string gameItemToName(GameItem item) {
    static const std::unordered_map<GameItem, std::string> table = [] {
        std::unordered_map<GameItem, std::string> t;
        for (const auto& row : Vocabulary::canonicalItemNames()) t.emplace(id(row.id), std::string(row.name));
        return t;
    }();
    const auto it = table.find(item);
    return it == table.end() ? std::string("INVALID") : it->second;
}

// The chart ids follow no order that could be computed, as island 1 gives 214 and island 2 gives
// 204, hence the table. It covers islands 1 to 49; 0 and 50 give INVALID.
GameItem islandChart(uint8_t island) {
    static const std::unordered_map<uint8_t, uint8_t> table = {
        {1, 214}, {2, 204}, {3, 235}, {4, 253}, {5, 246}, {6, 248}, {7, 207}, {8, 210}, {9, 230},
        {10, 217}, {11, 228}, {12, 244}, {13, 236}, {14, 209}, {15, 212}, {16, 238}, {17, 222},
        {18, 211}, {19, 224}, {20, 213}, {21, 205}, {22, 237}, {23, 254}, {24, 206}, {25, 234},
        {26, 221}, {27, 229}, {28, 242}, {29, 226}, {30, 232}, {31, 252}, {32, 249}, {33, 231},
        {34, 243}, {35, 216}, {36, 241}, {37, 233}, {38, 227}, {39, 225}, {40, 215}, {41, 240},
        {42, 250}, {43, 218}, {44, 251}, {45, 223}, {46, 247}, {47, 245}, {48, 208}, {49, 239}};
    const auto it = table.find(island);
    return it == table.end() ? GameItem::INVALID : id(it->second);
}

std::unordered_multiset<GameItem> startingItemChoices() {
    // An id appears once per copy that may be chosen as starting gear.
    static constexpr std::pair<int, int> kChoices[] = {
        {32, 1}, {33, 1}, {34, 1}, {35, 2}, {36, 1}, {37, 1}, {39, 3}, {40, 1}, {41, 1}, {42, 1},
        {44, 1}, {45, 1}, {47, 1}, {48, 1}, {49, 1}, {51, 1}, {52, 1}, {56, 4}, {59, 2}, {64, 4},
        {65, 1}, {67, 1}, {80, 1}, {90, 1}, {91, 1}, {92, 1}, {93, 1}, {94, 1}, {95, 1}, {96, 2},
        {97, 1}, {98, 1}, {99, 1}, {100, 1}, {101, 1}, {102, 1}, {103, 1}, {104, 1}, {105, 1},
        {106, 1}, {107, 1}, {109, 1}, {110, 1}, {111, 1}, {112, 1}, {113, 1}, {114, 1}, {115, 1},
        {116, 1}, {117, 1}, {118, 1}, {120, 2}, {129, 1}, {132, 3}, {133, 1}, {134, 1}, {135, 1},
        {136, 2}, {137, 1}, {138, 1}, {139, 1}, {153, 1}, {154, 1}, {155, 1}, {156, 1}, {163, 1},
        {164, 1}, {165, 1}, {166, 1}, {167, 1}, {170, 1}, {171, 2}, {173, 2}, {175, 2}, {178, 2},
        {219, 1}};
    std::unordered_multiset<GameItem> out;
    // The pair {39, 3} inserts id 39 three times, so count() on the result tells how many copies
    // may be chosen. Each call builds a new multiset, which the caller can use up freely.
    for (const auto& [v, n] : kChoices) {
        for (int k = 0; k < n; ++k) out.insert(id(v));
    }
    return out;
}

namespace GameItemSets {
// Function-local so that an Item made during static initialisation sees them built.
const std::set<GameItem>& junk() {
    // Every id in the filler, map and compass sets below is also listed here, while no small or
    // big key is. The lists are separate, so a change to one of them has to be carried over by
    // hand to keep this true.
    static const std::set<GameItem> s = idSet({{0, 7}, {9, 18}, {22, 22}, {26, 26}, {30, 33}, {42, 42}, {50, 50},
    {55, 55}, {63, 63}, {66, 67}, {69, 74}, {76, 77}, {90, 91}, {94, 95}, {116, 118}, {129, 131},
    {134, 135}, {138, 139}, {157, 159}, {170, 170}, {179, 184}, {194, 203}, {220, 220}});
    return s;
}
const std::set<GameItem>& filler() {
    // A strict subset of junk: 7, 32 and 33, for example, are junk but not filler.
    static const std::set<GameItem> s = idSet({{0, 6}, {9, 18}, {22, 22}, {26, 26}, {30, 31}, {69, 74}, {130, 131}});
    return s;
}
const std::set<GameItem>& dungeonMaps() {
    static const std::set<GameItem> s = idSet({{76, 76}, {90, 90}, {94, 94}, {116, 116}, {118, 118}, {134, 134}, {138, 138}});
    return s;
}
const std::set<GameItem>& compasses() {
    static const std::set<GameItem> s = idSet({{77, 77}, {91, 91}, {95, 95}, {117, 117}, {129, 129}, {135, 135}, {139, 139}});
    return s;
}
const std::set<GameItem>& smallKeys() {
    // Shares no id with bigKeys, so an id can belong to one kind of key at most.
    static const std::set<GameItem> s = idSet({{21, 21}, {64, 64}, {92, 92}, {96, 96}, {132, 132}, {136, 136}});
    return s;
}
const std::set<GameItem>& bigKeys() {
    static const std::set<GameItem> s = idSet({{65, 65}, {78, 78}, {93, 93}, {115, 115}, {133, 133}, {137, 137}});
    return s;
}
}  // namespace GameItemSets

// All three pointers are set before the struct is handed over. They refer to ordinary functions,
// so they stay valid for the whole run.
void installLogicNeighbourServices() {
    NeighbourServices services;
    services.nameToGameItem = &nameToGameItem;
    services.gameItemToName = &gameItemToName;
    services.startingItemChoices = &startingItemChoices;
    installNeighbourServices(services);
}
