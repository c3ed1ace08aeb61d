/*
 * Pins down the tables that tie item ids to names, the id sets built on them and the flags that an
 * Item takes from its id. Changing a name row or a set shifts the exact counts here, so they have
 * to be updated together. The last test reads the same names from the configuration side, which
 * needs its services installed first.
 */
#include <gtest/gtest.h>

#include <set>

#include "logic/game_item.hpp"
#include "logic/item.hpp"
#include "logic/vocabulary.hpp"

namespace {

TEST(GameItem, NameTablesHaveTheirShape) {
    EXPECT_EQ(Vocabulary::canonicalItemNames().size(), 230u);
    EXPECT_EQ(Vocabulary::itemNameAliases().size(), 10u);
    std::set<std::string> names;
    int withApostrophe = 0;
    for (const auto& row : Vocabulary::canonicalItemNames()) {
        names.emplace(row.name);
        if (row.name.find('\'') != std::string_view::npos) ++withApostrophe;
    }
    for (const auto& row : Vocabulary::itemNameAliases()) names.emplace(row.name);
    // Both tables went into one set, so 230 names and 10 aliases give 240 only if none is shared,
    // within a table or between them.
    EXPECT_EQ(names.size(), 240u) << "no two rows share a name";
    EXPECT_EQ(withApostrophe, 11);
}

// Every named id, 38 and 76 included, must be found again by the name the id gives.
TEST(GameItem, EveryCanonicalNameMapsBackToItsId) {
    for (const auto& row : Vocabulary::canonicalItemNames()) {
        const auto id = static_cast<GameItem>(row.id);
        EXPECT_EQ(nameToGameItem(gameItemToName(id)), id) << static_cast<int>(row.id);
    }
    // Checked directly as well, so these two ids stay covered even if their rows drop out of the
    // table that the loop walks.
    EXPECT_EQ(nameToGameItem(gameItemToName(static_cast<GameItem>(38))), static_cast<GameItem>(38));
    EXPECT_EQ(nameToGameItem(gameItemToName(static_cast<GameItem>(76))), static_cast<GameItem>(76));
}

// Aliases lead to an id but are matched exactly like the canonical names: a different case or a
// leading space gives INVALID.
TEST(GameItem, AliasesAndUnknownNames) {
    for (const auto& row : Vocabulary::itemNameAliases()) {
        const std::string alias(row.name);
        EXPECT_EQ(nameToGameItem(alias), static_cast<GameItem>(row.id));
        EXPECT_EQ(alias.find('\''), std::string::npos);
    }
    const std::string nothing = "Nothing";
    EXPECT_EQ(nameToGameItem(""), GameItem::INVALID);
    EXPECT_EQ(nameToGameItem("nothing"), GameItem::INVALID);
    EXPECT_EQ(nameToGameItem(" Nothing"), GameItem::INVALID);
    EXPECT_EQ(nameToGameItem(nothing), GameItem::NOTHING);
    EXPECT_EQ(gameItemToName(GameItem::INVALID), "INVALID");
    // Ids without a name give the text INVALID instead of an empty string.
    EXPECT_EQ(gameItemToName(static_cast<GameItem>(19)), "INVALID");
    EXPECT_EQ(gameItemToName(static_cast<GameItem>(193)), "INVALID");
    EXPECT_EQ(gameItemToName(GameItem::NOTHING), "Nothing");
    EXPECT_EQ(gameItemToName(GameItem::GAME_BEATABLE), "Game Beatable");
}

TEST(GameItem, IslandChartsCoverTheChartRangeOnce) {
    EXPECT_EQ(islandChart(0), GameItem::INVALID);
    EXPECT_EQ(islandChart(50), GameItem::INVALID);
    EXPECT_EQ(islandChart(1), static_cast<GameItem>(214));
    EXPECT_EQ(islandChart(49), static_cast<GameItem>(239));
    std::set<GameItem> charts;
    for (uint8_t k = 1; k <= 49; ++k) {
        EXPECT_TRUE(isIslandChartId(islandChart(k)));
        charts.insert(islandChart(k));
    }
    // 49 islands and 49 different ids, so no two islands share a chart.
    EXPECT_EQ(charts.size(), 49u);
}

TEST(GameItem, StartingItemChoices) {
    const auto choices = startingItemChoices();
    EXPECT_EQ(choices.size(), 95u);
    // The choices repeat an id once for every copy that can be picked: 95 entries but 76 different
    // items, with id 56 in there four times.
    EXPECT_EQ(std::set<GameItem>(choices.begin(), choices.end()).size(), 76u);
    EXPECT_EQ(choices.count(static_cast<GameItem>(56)), 4u);
    EXPECT_EQ(choices.count(static_cast<GameItem>(39)), 3u);
}

TEST(GameItem, IdSetSizes) {
    EXPECT_EQ(GameItemSets::junk().size(), 73u);
    EXPECT_EQ(GameItemSets::filler().size(), 29u);
    // Filler must stay a subset of junk, so adding an id to filler alone fails here.
    for (GameItem g : GameItemSets::filler()) EXPECT_TRUE(GameItemSets::junk().count(g));
    EXPECT_EQ(GameItemSets::dungeonMaps().size(), 7u);
    EXPECT_EQ(GameItemSets::compasses().size(), 7u);
    EXPECT_EQ(GameItemSets::smallKeys().size(), 6u);
    EXPECT_EQ(GameItemSets::bigKeys().size(), 6u);
}

TEST(Item, FlagsFromConstruction) {
    struct Case {
        int id;
        bool junk, filler, chart;
    };
    // 204 and 254 are charts while 219 and 220 between them are not, so the chart flag cannot come
    // from a single id range. Id 7 is junk without being filler.
    const Case cases[] = {{0, true, true, false},   {7, true, false, false},  {8, false, false, false},
                          {219, false, false, false}, {220, true, false, false}, {204, false, false, true},
                          {254, false, false, true}};
    for (const auto& c : cases) {
        // Built without a world, so the flags must follow from the id alone.
        const Item item(static_cast<GameItem>(c.id), nullptr);
        EXPECT_EQ(item.isJunkItem(), c.junk) << c.id;
        EXPECT_EQ(item.isDefaultJunkItem(), c.junk) << c.id;
        EXPECT_EQ(item.isFillerItem(), c.filler) << c.id;
        EXPECT_EQ(item.isChartItem(), c.chart) << c.id;
    }
    Item zero(static_cast<GameItem>(0), nullptr);
    // Takes away only the current junk flag; the default one and filler keep what the id gave.
    zero.setAsMajorItem();
    EXPECT_FALSE(zero.isJunkItem());
    EXPECT_TRUE(zero.isDefaultJunkItem());
    EXPECT_TRUE(zero.isFillerItem());
}

TEST(Item, StashAndValidity) {
    Item item(static_cast<GameItem>(40), nullptr);
    // Nothing was stashed, so restoring replaces the valid id with INVALID.
    item.restoreStashedId();
    EXPECT_EQ(item.getGameItemId(), GameItem::INVALID);
    Item other(static_cast<GameItem>(41), nullptr);
    other.setStashedId(static_cast<GameItem>(41));
    other.setGameItemId(GameItem::NOTHING);
    // NOTHING has a name but does not count as a valid item.
    EXPECT_FALSE(other.isValidItem());
    other.restoreStashedId();
    EXPECT_EQ(other.getGameItemId(), static_cast<GameItem>(41));
    EXPECT_TRUE(other.isValidItem());
    EXPECT_FALSE(Item().isValidItem());
}

}  // namespace

#include "seedgen/neighbours.h"

namespace {

TEST(GameItem, ConfigurationReadsTheNamesOnceInstalled) {
    // Must come before the lookups below, which get their names through the installed services.
    installLogicNeighbourServices();
    EXPECT_EQ(itemFromName("Game Beatable"), GameItem::GAME_BEATABLE);
    EXPECT_EQ(itemName(GameItem::NOTHING), "Nothing");
    EXPECT_EQ(itemChoices().size(), 95u);
}

}  // namespace
