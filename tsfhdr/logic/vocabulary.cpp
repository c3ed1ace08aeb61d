/*
 * Supplies the names that the logic code looks things up by, taking built-in tables and laying the
 * values from randomizerGameData() over them. The item, dungeon, island and boss event lists are
 * built on their first call and then kept, so the game data has to be in place before that; later
 * changes to it do not reach them. The arena suffix, the cave area and the boss names are read
 * from the game data on each call. Most results are views that own no text, so the strings behind
 * them must stay alive and unchanged.
 */
#include "logic/vocabulary.hpp"

#include "seedgen/game_data.h"

#include <algorithm>
#include <vector>

namespace Vocabulary {
namespace {

// Ids ascend but have gaps, so a row's index is not its id: id 21 sits at index 19. Numbers inside
// the names cannot be worked out from the id either, since 212 is Treasure Chart 1 but 221 is
// Treasure Chart 8, with 219 and 220 being other items. Some texts must agree with constants in
// the header: ids 23 and 24 match nothingItem and gameBeatableItem, and the chart rows contain the
// fragments that tell chart kinds apart. Captain's Chart contains neither fragment.
constexpr ItemNameRow kCanonical[] = {
    {0, "Item 0"},
    {1, "Item 1"},
    {2, "Item 2"},
    {3, "Item 3"},
    {4, "Item 4"},
    {5, "Item 5"},
    {6, "Item 6"},
    {7, "Health Piece"},
    {8, "Health Container"},
    {9, "Item 9"},
    {10, "Item 10"},
    {11, "Item 11"},
    {12, "Item 12"},
    {13, "Item 13"},
    {14, "Item 14"},
    {15, "Item 15"},
    {16, "Item 16"},
    {17, "Item 17"},
    {18, "Item 18"},
    {21, "Alpha Dungeon Small Key"},
    {22, "Item 22"},
    {23, "Nothing"},
    {24, "Game Beatable"},
    {26, "Item 26"},
    {30, "Item 30"},
    {31, "Trade Item 1"},
    {32, "Item 32"},
    {33, "Item 33"},
    {34, "Item 34"},
    {35, "Item 35"},
    {36, "Item 36"},
    {37, "Item 37"},
    {38, "Item 38"},
    {39, "Item 39"},
    {40, "Wanderer's Tool 40"},
    {41, "Wanderer's Tool 41"},
    {42, "Wanderer's Tool 42"},
    {44, "Wanderer's Tool 44"},
    {45, "Wanderer's Tool 45"},
    {47, "Wanderer's Tool 47"},
    {48, "Wanderer's Tool 48"},
    {49, "Wanderer's Tool 49"},
    {50, "Wanderer's Tool 50"},
    {51, "Wanderer's Tool 51"},
    {52, "Item 52"},
    {53, "Item 53"},
    {54, "Item 54"},
    {55, "Item 55"},
    {56, "Item 56"},
    {57, "Item 57"},
    {58, "Item 58"},
    {59, "Item 59"},
    {60, "Item 60"},
    {61, "Item 61"},
    {62, "Item 62"},
    {63, "Item 63"},
    {64, "Beta Dungeon Small Key"},
    {65, "Alpha Dungeon Big Key"},
    {66, "Item 66"},
    {67, "Item 67"},
    {69, "Trade Item 2"},
    {70, "Trade Item 3"},
    {71, "Trade Item 4"},
    {72, "Trade Item 5"},
    {73, "Trade Item 6"},
    {74, "Trade Item 7"},
    {75, "Trade Item 8"},
    {76, "Alpha Dungeon Map"},
    {77, "Alpha Dungeon Compass"},
    {78, "Beta Dungeon Big Key"},
    {80, "Item 80"},
    {81, "Item 81"},
    {82, "Item 82"},
    {83, "Item 83"},
    {84, "Item 84"},
    {85, "Item 85"},
    {86, "Item 86"},
    {87, "Item 87"},
    {88, "Item 88"},
    {89, "Item 89"},
    {90, "Beta Dungeon Map"},
    {91, "Beta Dungeon Compass"},
    {92, "Gamma Dungeon Small Key"},
    {93, "Gamma Dungeon Big Key"},
    {94, "Gamma Dungeon Map"},
    {95, "Gamma Dungeon Compass"},
    {96, "Delta Dungeon Small Key"},
    {97, "Sacred Shard 1"},
    {98, "Sacred Shard 2"},
    {99, "Sacred Shard 3"},
    {100, "Sacred Shard 4"},
    {101, "Sacred Shard 5"},
    {102, "Sacred Shard 6"},
    {103, "Sacred Shard 7"},
    {104, "Sacred Shard 8"},
    {105, "Item 105"},
    {106, "Item 106"},
    {107, "Item 107"},
    {109, "Item 109"},
    {110, "Item 110"},
    {111, "Item 111"},
    {112, "Item 112"},
    {113, "Item 113"},
    {114, "Item 114"},
    {115, "Delta Dungeon Big Key"},
    {116, "Delta Dungeon Map"},
    {117, "Delta Dungeon Compass"},
    {118, "Epsilon Dungeon Map"},
    {119, "Item 119"},
    {120, "Item 120"},
    {121, "Item 121"},
    {122, "Item 122"},
    {123, "Item 123"},
    {124, "Item 124"},
    {125, "Item 125"},
    {126, "Item 126"},
    {127, "Item 127"},
    {128, "Item 128"},
    {129, "Epsilon Dungeon Compass"},
    {130, "Item 130"},
    {131, "Item 131"},
    {132, "Epsilon Dungeon Small Key"},
    {133, "Epsilon Dungeon Big Key"},
    {134, "Zeta Dungeon Map"},
    {135, "Zeta Dungeon Compass"},
    {136, "Zeta Dungeon Small Key"},
    {137, "Zeta Dungeon Big Key"},
    {138, "Side Grotto Map"},
    {139, "Side Grotto Compass"},
    {140, "Item 140"},
    {141, "Item 141"},
    {142, "Item 142"},
    {143, "Item 143"},
    {144, "Item 144"},
    {145, "Item 145"},
    {146, "Item 146"},
    {147, "Item 147"},
    {148, "Item 148"},
    {149, "Item 149"},
    {150, "Item 150"},
    {151, "Item 151"},
    {152, "Item 152"},
    {153, "Item 153"},
    {154, "Item 154"},
    {155, "Item 155"},
    {156, "Item 156"},
    {157, "Item 157"},
    {158, "Item 158"},
    {159, "Item 159"},
    {163, "Item 163"},
    {164, "Item 164"},
    {165, "Item 165"},
    {166, "Item 166"},
    {167, "Item 167"},
    {170, "Item 170"},
    {171, "Item 171"},
    {172, "Item 172"},
    {173, "Item 173"},
    {174, "Item 174"},
    {175, "Item 175"},
    {176, "Item 176"},
    {177, "Item 177"},
    {178, "Item 178"},
    {179, "Item 179"},
    {180, "Item 180"},
    {181, "Item 181"},
    {182, "Item 182"},
    {183, "Item 183"},
    {184, "Item 184"},
    {194, "Item 194"},
    {195, "Captain's Chart"},
    {196, "Item 196"},
    {197, "Item 197"},
    {198, "Item 198"},
    {199, "Item 199"},
    {200, "Item 200"},
    {201, "Item 201"},
    {202, "Item 202"},
    {203, "Item 203"},
    {204, "Keystone Chart 1"},
    {205, "Keystone Chart 2"},
    {206, "Keystone Chart 3"},
    {207, "Keystone Chart 4"},
    {208, "Keystone Chart 5"},
    {209, "Keystone Chart 6"},
    {210, "Keystone Chart 7"},
    {211, "Keystone Chart 8"},
    {212, "Treasure Chart 1"},
    {213, "Treasure Chart 2"},
    {214, "Treasure Chart 3"},
    {215, "Treasure Chart 4"},
    {216, "Treasure Chart 5"},
    {217, "Treasure Chart 6"},
    {218, "Treasure Chart 7"},
    {219, "Item 219"},
    {220, "Item 220"},
    {221, "Treasure Chart 8"},
    {222, "Treasure Chart 9"},
    {223, "Treasure Chart 10"},
    {224, "Treasure Chart 11"},
    {225, "Treasure Chart 12"},
    {226, "Treasure Chart 13"},
    {227, "Treasure Chart 14"},
    {228, "Treasure Chart 15"},
    {229, "Treasure Chart 16"},
    {230, "Treasure Chart 17"},
    {231, "Treasure Chart 18"},
    {232, "Treasure Chart 19"},
    {233, "Treasure Chart 20"},
    {234, "Treasure Chart 21"},
    {235, "Treasure Chart 22"},
    {236, "Treasure Chart 23"},
    {237, "Treasure Chart 24"},
    {238, "Treasure Chart 25"},
    {239, "Treasure Chart 26"},
    {240, "Treasure Chart 27"},
    {241, "Treasure Chart 28"},
    {242, "Treasure Chart 29"},
    {243, "Treasure Chart 30"},
    {244, "Treasure Chart 31"},
    {245, "Treasure Chart 32"},
    {246, "Treasure Chart 33"},
    {247, "Treasure Chart 34"},
    {248, "Treasure Chart 35"},
    {249, "Treasure Chart 36"},
    {250, "Treasure Chart 37"},
    {251, "Treasure Chart 38"},
    {252, "Treasure Chart 39"},
    {253, "Treasure Chart 40"},
    {254, "Treasure Chart 41"},
};

// Each row repeats an id from kCanonical with the apostrophe left out, so both spellings lead to
// the same item. Changing one of these tools in kCanonical means changing its row here as well.
// Names from the game data are not applied to this table.
constexpr ItemNameRow kAliases[] = {
    {40, "Wanderers Tool 40"},
    {41, "Wanderers Tool 41"},
    {42, "Wanderers Tool 42"},
    {44, "Wanderers Tool 44"},
    {45, "Wanderers Tool 45"},
    {47, "Wanderers Tool 47"},
    {48, "Wanderers Tool 48"},
    {49, "Wanderers Tool 49"},
    {50, "Wanderers Tool 50"},
    {51, "Wanderers Tool 51"},
};

}  // namespace

// The user's game-data file names items by id; ids it leaves out keep the built-in names.
std::span<const ItemNameRow> canonicalItemNames() {
    // Filled once, on the first call. The returned span points into this static vector, so it
    // stays valid for the rest of the run.
    static const std::vector<ItemNameRow> rows = [] {
        std::vector<ItemNameRow> out(std::begin(kCanonical), std::end(kCanonical));
        for (ItemNameRow& row : out) {
            const auto& names = randomizerGameData().itemNames;
            // The lookup goes from the built-in rows to the game data, so an id that only the game
            // data has adds no row. The row takes a view of the given name, not a copy of its
            // characters.
            if (const auto it = names.find(row.id); it != names.end()) row.name = it->second;
        }
        return out;
    }();
    return rows;
}
// Points straight at the constant table, so this works before any game data is available.
std::span<const ItemNameRow> itemNameAliases() { return kAliases; }

// Replaced as a whole or not at all, unlike the item names, which are replaced row by row. The
// item rows that contain a dungeon's name are not changed along with it: giving new dungeon names
// leaves "Alpha Dungeon Small Key" as it is unless the game data names that item too.
const std::array<std::string_view, 6>& dungeonNames() {
    static const std::array<std::string_view, 6> names = [] {
        std::array<std::string_view, 6> out = {"Alpha Dungeon", "Beta Dungeon",    "Gamma Dungeon",
                                               "Delta Dungeon", "Epsilon Dungeon", "Zeta Dungeon"};
        const auto& given = randomizerGameData().dungeonNames;
        // The size test also protects the copy, which would otherwise write past the array. A list
        // of five names is ignored entirely and the built-in six stay.
        if (given.size() == out.size()) std::copy(given.begin(), given.end(), out.begin());
        return out;
    }();
    return names;
}

// The position carries the meaning: room n is at index n - 1, so room 26 is entry 25, "Isle 26" by
// default. A list from the game data must keep the same order.
const std::array<std::string_view, 49>& islandNames() {
    static const std::array<std::string_view, 49> names = [] {
    std::array<std::string_view, 49> out = {
        "Isle 1",
        "Isle 2",
        "Isle 3",
        "Isle 4",
        "Isle 5",
        "Isle 6",
        "Isle 7",
        "Isle 8",
        "Isle 9",
        "Isle 10",
        "Isle 11",
        "Isle 12",
        "Isle 13",
        "Isle 14",
        "Isle 15",
        "Isle 16",
        "Isle 17",
        "Isle 18",
        "Isle 19",
        "Isle 20",
        "Isle 21",
        "Isle 22",
        "Isle 23",
        "Isle 24",
        "Isle 25",
        "Isle 26",
        "Isle 27",
        "Isle 28",
        "Isle 29",
        "Isle 30",
        "Isle 31",
        "Isle 32",
        "Isle 33",
        "Isle 34",
        "Isle 35",
        "Isle 36",
        "Isle 37",
        "Isle 38",
        "Isle 39",
        "Isle 40",
        "Isle 41",
        "Isle 42",
        "Isle 43",
        "Isle 44",
        "Isle 45",
        "Isle 46",
        "Isle 47",
        "Isle 48",
        "Isle 49",
    };
    const auto& given = randomizerGameData().islandNames;
    // Needs exactly 49 names; with any other number the built-in names remain.
    if (given.size() == out.size()) std::copy(given.begin(), given.end(), out.begin());
    return out;
    }();
    return names;
}

// An empty string counts as not given. Otherwise the view refers to the game data's own string,
// and nothing is cached here.
std::string_view arenaSuffix() {
    const std::string& given = randomizerGameData().arenaSuffix;
    return given.empty() ? std::string_view("Battle Arena") : std::string_view(given);
}

// Follows the same rule as arenaSuffix: an empty value selects the built-in name.
std::string_view excludedCaveArea() {
    const std::string& given = randomizerGameData().fixedCaveArea;
    return given.empty() ? std::string_view("Fixed Inner Cave") : std::string_view(given);
}

// Hands out the game data's own array, with no built-in names to fall back on here. The order
// matters, because bossDefeatedEvents pairs with it index by index.
const std::array<std::string, 6>& bossNames() { return randomizerGameData().bossNames; }

// Entry i belongs to bossNames()[i], so a boss called "X" gives "Defeated X". These strings are
// owned by the static array, as the joined text exists nowhere else. World::isRequiredBossDefeat
// compares event names with them as whole strings, so the prefix and its space must match the
// logic data exactly.
const std::array<std::string, 6>& bossDefeatedEvents() {
    static const std::array<std::string, 6> names = [] {
        std::array<std::string, 6> out;
        for (size_t i = 0; i < out.size(); ++i) out[i] = "Defeated " + bossNames()[i];
        return out;
    }();
    return names;
}

// Covers only some category values, so search by value and do not index: value 3 is at index 0 and
// value 29 at index 9. The numbers are written out by hand and have to be changed together with
// LocationCategory if its values move.
std::span<const CategoryWord> gameCategoryWords() {
    // Static storage keeps the returned span valid after the function ends.
    static constexpr CategoryWord words[] = {
        {3, "Character Reward"}, {5, "Collectible Trading"}, {7, "Combat Challenge"},
        {10, "Grid Minigame"},   {11, "Revealed Chest"},     {16, "Reef Chest"},
        {17, "Sea Monster"},     {19, "Enemy Vessel"},       {24, "Rare Enemy"},
        {29, "Hint Giver"},
    };
    return words;
}

}  // namespace Vocabulary
