/*
 * Runs the plandomizer loader and the item pool builders on small made-up inputs. For the loader,
 * each test writes plando.yaml into a fresh working folder, or leaves it absent, passes one
 * Plandomizer record per world and compares the returned error value, the last log line or the
 * filled records. The pool tests build a pool from Settings and count entries by item name. The
 * log and the random generator are shared by the whole program, so a test clears or seeds them
 * before it relies on them.
 */
#include <gtest/gtest.h>

#include "fill/fill_support.hpp"
#include "logic/item_pool.hpp"
#include "logic/plandomizer_file.hpp"
#include "seedgen/random.h"

namespace {

// One faulty YAML text with the error it must give. A null lastLine means that the error value
// alone is compared and the log is left unchecked.
struct PlandoCase {
    const char* text;
    PlandomizerError expected;
    const char* lastLine;
};

TEST(PlandomizerFile, ErrorsAreReportedWithTheirLines) {
    fill_test::WorkingFolder folder;
    const PlandoCase cases[] = {
        {"World 1:\n  locations:\n    ~: \"Item 52\"\n", PlandomizerError::MISSING_LOCATION,
         "Plandomizer Error: One of the plando items is missing a location"},
        {"World 1:\n  locations:\n    \"Hub - 1\": {world: 1}\n", PlandomizerError::MISSING_ITEM_KEY,
         "Plandomizer Error: Missing key \"item\" in location \"Hub - 1\""},
        {"World 1:\n  locations:\n    \"Hub - 1\": {item: \"Item 52\", world: 3}\n", PlandomizerError::BAD_WORLD_ID,
         "Valid World IDs: 1-2"},
        {"World 1:\n  locations:\n    \"Hub - 1\": \"\"\n", PlandomizerError::MISSING_ITEM,
         "Plandomizer Error: Location \"Hub - 1\" has no plandomized item."},
        {"World 2:\n  entrances:\n    ~: \"A from B\"\n", PlandomizerError::MISSING_PARENT_ENTRANCE,
         "Plandomizer Error: One of the plando entrances is missing a parent entrance"},
        {"World 1:\n  starting island: \"Nowhere\"\n", PlandomizerError::BAD_STARTING_ISLAND,
         "Plandomizer Error: Starting island name \"Nowhere\" is not recognized"},
        {"World 1:\n  random starting item pool: [\"No Such Item\"]\n", PlandomizerError::ITEM_NAME_NOT_FOUND,
         "Plandomizer Error: Unknown item name \"No Such Item\" in random starting item pool"},
        {"World 1:\n  random starting item pool: [\"Item 3\"]\n", PlandomizerError::INVALID_STARTING_ITEM,
         "Plandomizer Error: The item \"Item 3\" is currently not supported as a starting item"},
        // A list where an item name belongs is an error value, not an exception.
        {"World 1:\n  locations:\n    \"Hub - 1\": {item: [1, 2]}\n", PlandomizerError::BAD_VALUE_TYPE, nullptr},
        {"World 1:\n  locations:\n    \"Hub - 1\": {item: \"Item 52\", world: \"two\"}\n", PlandomizerError::BAD_VALUE_TYPE,
         nullptr},
    };
    for (const auto& c : cases) {
        logic_fixture::writeFile(folder.path() / "plando.yaml", c.text);
        // Two fresh records match the world count passed below, which is why world 3 is out of
        // range and the log offers 1-2. Clearing the log keeps an earlier case's line from
        // satisfying this one.
        std::vector<Plandomizer> records(2);
        logic_test::clearLog();
        EXPECT_EQ(loadPlandomizer(folder.path() / "plando.yaml", records, 2), c.expected) << c.text;
        if (c.lastLine) EXPECT_EQ(logic_test::lastLogLine(), c.lastLine) << c.text;
    }
}

TEST(PlandomizerFile, SectionsFillTheirWorldsRecords) {
    fill_test::WorkingFolder folder;
    // "Hub - 1" is given twice, and the first value, Item 52, is the one that must stay, so three
    // names remain. World numbers count from 1 in the file and from 0 in the records: "world: 1"
    // becomes index 0, while an entry without a world belongs to its own section, index 1. A
    // location without a value is kept as INVALID.
    logic_fixture::writeFile(folder.path() / "plando.yaml",
                             "World 2:\n  locations:\n    \"Hub - 1\": \"Item 52\"\n    \"Hub - 2\": {item: \"Item 53\", world: 1}\n"
                             "    \"Hub - 1\": \"Item 60\"\n    \"Hub - 3\":\n"
                             "  starting island: \"Isle 7\"\n  random starting item pool: [\"Item 32\", \"Item 32\"]\n");
    std::vector<Plandomizer> records(2);
    ASSERT_EQ(loadPlandomizer(folder.path() / "plando.yaml", records, 2), PlandomizerError::NONE);
    EXPECT_TRUE(records[0].locationsByName.empty());
    const auto& items = records[1].locationsByName;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items.at("Hub - 1").gameItemId, nameToGameItem("Item 52"));
    EXPECT_EQ(items.at("Hub - 1").worldIndex, 1);
    EXPECT_EQ(items.at("Hub - 2").worldIndex, 0);
    EXPECT_EQ(items.at("Hub - 3").gameItemId, GameItem::INVALID);
    EXPECT_EQ(records[1].startingIslandRoomIndex, 7);
    EXPECT_EQ(records[1].randomStartingItemPool.size(), 2u);
}

TEST(PlandomizerFile, MissingFileIsSkipped) {
    fill_test::WorkingFolder folder;
    std::vector<Plandomizer> records(1);
    EXPECT_EQ(loadPlandomizer(folder.path() / "absent.yaml", records, 1), PlandomizerError::NONE);
    EXPECT_TRUE(records[0].locationsByName.empty());
}

TEST(ItemPool, RulesAddSwordsHealthAndTradeItems) {
    World world;
    Settings s;
    s.remove_swords = false;
    s.starting_hcs = 3;
    s.starting_pohs = 44;
    s.starting_blue_jellies = 22;
    auto count = [](const std::vector<std::string>& pool, int id) {
        return std::count(pool.begin(), pool.end(), gameItemToName(static_cast<GameItem>(id)));
    };
    auto pool = buildItemPool(s, world);
    // 212 entries are followed by five for the swords (four of 56, one of 170), then 6, 0 and 1
    // for items 8, 7 and 75, 224 in total. Three starting_hcs leave six of item 8, and nine leave
    // none.
    EXPECT_EQ(pool.size(), 212u + 5 + 6 + 0 + 1);
    EXPECT_EQ(count(pool, 56), 4);
    EXPECT_EQ(count(pool, 170), 1);
    EXPECT_EQ(count(pool, 8), 6);
    EXPECT_EQ(count(pool, 7), 0);
    EXPECT_EQ(count(pool, 75), 1);
    EXPECT_TRUE(std::is_sorted(pool.begin(), pool.begin() + 212));
    s.remove_swords = true;
    s.starting_hcs = 9;
    pool = buildItemPool(s, world);
    EXPECT_EQ(count(pool, 56), 0);
    EXPECT_EQ(count(pool, 8), 0);
}

TEST(ItemPool, StartingInventoryIsSortedAndJunkDrawsOnce) {
    Settings s;
    s.starting_gear = {static_cast<GameItem>(120), static_cast<GameItem>(52)};
    const auto start = buildStartingInventory(s);
    // The order is that of strings, not numbers, so "Item 109" and "Item 120" precede "Item 34".
    EXPECT_EQ(start, (std::vector<std::string>{"Item 109", "Item 120", "Item 120", "Item 34", "Item 52"}));
    seedRng(3);
    const auto before = getRNG();
    const std::string junk = randomJunkItem();
    // A copy of the generator, advanced once, must equal the real one, which proves that choosing
    // junk took exactly one draw.
    auto replay = before;
    replay();
    EXPECT_TRUE(replay == getRNG());
    const auto id = static_cast<int>(nameToGameItem(junk));
    EXPECT_TRUE(id == 3 || id == 4 || id == 5 || id == 6 || id == 31) << junk;
}

}  // namespace
