/*
 * Evaluates requirement trees against owned items, events and world settings. Requirements are
 * written as text, parsed in a small in-memory world and then evaluated twice, once over a
 * multiset of items and once over the search's counted form, which have to agree. A second world
 * supplies items with equal ids that must not be mistaken for the first world's. Further tests
 * cover the reshaping of trees, the items a tree mentions, and the equality and junk rules of
 * single items.
 */
#include <gtest/gtest.h>

#include "logic/requirement_text.hpp"
#include "logic/world_builder.hpp"

namespace {

using logic_test::describe;

// Items are read before macros, since macro texts name items. "Later" refers to "Earlier", which
// is defined after it, so the set-up also relies on macros being able to point forward.
class RequirementEval : public ::testing::Test {
protected:
    void SetUp() override {
        world.setWorldId(0);
        other.setWorldId(1);
        logic_test::addItems(world);
        logic_test::addItems(other);
        logic_test::addAreas(world, {"Root", "Hub"});
        ASSERT_EQ(logic_test::addMacros(world, "Can Fight: Item_32 or Item_33\nLater: Earlier\nEarlier: Item_34\n"),
                  WorldLoadingError::NONE);
    }

    // A parse failure is recorded without ending the test, and the requirement is returned in
    // whatever state the parser left it.
    Requirement parse(const std::string& text) {
        Requirement req;
        EXPECT_EQ(parseRequirementText(text, req, world), 0) << text;
        return req;
    }

    // Items must come from this world: an item with the same id from another world, or from none,
    // does not satisfy its requirements.
    Item own(int id) { return world.getItem(logic_test::item(id)); }

    World world;
    World other;
};

// With three whole starting units, health(3) holds with no items and health(4) does not. One item
// 8 raises the total to four, while four copies of item 7 leave health(4) unmet. A count of 0
// holds with nothing owned, but a count of -1 fails even with one copy.
TEST_F(RequirementEval, Table) {
    world.getSettings().starting_hcs = 3;
    world.getSettings().starting_pohs = 0;
    world.registerEvent("Gate Open");
    const EventId gate = world.eventMap.at("Gate Open");
    struct Case {
        const char* text;
        std::vector<int> items;
        bool withEvent;
        bool holds;
    };
    const Case cases[] = {
        {"Nothing", {}, false, true},
        {"Impossible", {}, false, false},
        {"Item_32", {}, false, false},
        {"Item_32", {32}, false, true},
        {"Item_32 and Item_33", {32}, false, false},
        {"Item_32 and Item_33", {32, 33}, false, true},
        {"Item_32 or Item_33", {33}, false, true},
        {"count(0,_Item_32)", {}, false, true},
        {"count(2,_Item_32)", {32}, false, false},
        {"count(2,_Item_32)", {32, 32}, false, true},
        {"count(-1,_Item_32)", {32}, false, false},
        {"health(3)", {}, false, true},
        {"health(4)", {}, false, false},
        {"health(4)", {8}, false, true},
        {"health(4)", {7, 7, 7, 7}, false, false},
        {"'Gate_Open'", {}, false, false},
        {"'Gate_Open'", {}, true, true},
        {"Can_Fight", {33}, false, true},
        {"Later", {34}, false, true},
        {"Later", {33}, false, false},
    };
    for (const auto& c : cases) {
        // A multiset is needed because copies matter: {32, 32} satisfies count(2, Item 32) and
        // {32} does not.
        std::unordered_multiset<Item> items;
        for (int id : c.items) items.insert(own(id));
        std::unordered_set<EventId> events;
        if (c.withEvent) events.insert(gate);
        EXPECT_EQ(evaluateRequirement(world, parse(c.text), items, events), c.holds) << c.text;
        // The search's counted form answers the same on the same items.
        ItemCounts counted;
        for (const Item& item : items) counted.add(item);
        EXPECT_EQ(evaluateRequirementCounted(world, parse(c.text), counted, events), c.holds) << c.text;
    }
}

// The collection holds two of the other world's item 32, one item 32 without a world and one own
// item 33. Asking for the own item 32 must therefore give 0, although three items share its id.
TEST_F(RequirementEval, CountedItemsKeepWorldsAndItemsApart) {
    const std::unordered_set<EventId> noEvents;
    const Item foreign = other.getItem(logic_test::item(32));
    const Item worldless(static_cast<GameItem>(32), nullptr);
    ItemCounts counted;
    std::unordered_multiset<Item> items;
    for (const Item& item : {foreign, foreign, worldless, own(33)}) {
        counted.add(item);
        items.insert(item);
    }
    for (const Item& probe : {own(32), foreign, worldless, own(33), own(34)})
        EXPECT_EQ(counted.count(probe), items.count(probe)) << probe.getWorldId() << " " << probe.getName();
    // The two evaluators are compared with each other here, not with fixed answers, so a change to
    // the meaning of a requirement has to reach both.
    for (const char* text : {"count(2,_Item_32)", "count(1,_Item_32)", "Item_33", "Item_32 or Item_33"})
        EXPECT_EQ(evaluateRequirementCounted(world, parse(text), counted, noEvents),
                  evaluateRequirement(world, parse(text), items, noEvents))
            << text;
}

// An empty AND holds because no part fails, and an empty OR fails because no part holds. Two
// copies of the other world's item 32 do not meet a count of two in this world.
TEST_F(RequirementEval, EmptyAndOrAndOtherWorldsItems) {
    std::unordered_multiset<Item> none;
    std::unordered_set<EventId> noEvents;
    EXPECT_TRUE(evaluateRequirement(world, Requirement{RequirementType::AND, {}}, none, noEvents));
    EXPECT_FALSE(evaluateRequirement(world, Requirement{RequirementType::OR, {}}, none, noEvents));
    std::unordered_multiset<Item> foreign{other.getItem(logic_test::item(32)), other.getItem(logic_test::item(32))};
    EXPECT_FALSE(evaluateRequirement(world, parse("count(2,_Item_32)"), foreign, noEvents));
}

// Four quarter units make one whole and the rest is dropped: 1 + 7 / 4 gives 2, and later 3 + 7 /
// 4 gives 4. So health(2) holds at once, and health(3) needs one item 8 on top.
TEST_F(RequirementEval, HealthCountsWholeAndQuarterStartingUnits) {
    world.getSettings().starting_hcs = 1;
    world.getSettings().starting_pohs = 7;
    EXPECT_EQ(world.getStartingHeartCount(), 2);
    std::unordered_set<EventId> noEvents;
    EXPECT_TRUE(evaluateRequirement(world, parse("health(2)"), {}, noEvents));
    EXPECT_FALSE(evaluateRequirement(world, parse("health(3)"), {}, noEvents));
    EXPECT_TRUE(evaluateRequirement(world, parse("health(3)"), {own(8)}, noEvents));
    world.getSettings().starting_hcs = 3;
    EXPECT_EQ(world.getStartingHeartCount(), 4);
}

// Evaluation does not work out whether the area can be reached; it reads the flag on the area, so
// a search has to set that flag before the answer means anything.
TEST_F(RequirementEval, CanAccessReadsTheSearchFlag) {
    const Requirement req = parse("can_access(Hub)");
    std::unordered_set<EventId> noEvents;
    EXPECT_FALSE(evaluateRequirement(world, req, {}, noEvents));
    world.getArea("Hub")->isAccessible = true;
    EXPECT_TRUE(evaluateRequirement(world, req, {}, noEvents));
}

// Arguments of a nested node of the same kind move up and land behind the ones already there,
// which puts Item 35 before Item 33. In the last case the inner OR pair stays nested, because
// simplify does not go down into a child of a different kind.
TEST_F(RequirementEval, SimplifyMergesOnlyItsOwnKind) {
    Requirement a = parse("Item_32 or (Item_33 or Item_34) or Item_35");
    a.simplify();
    EXPECT_EQ(describe(a), "OR(Item 32, Item 35, Item 33, Item 34)");
    Requirement b{RequirementType::AND, {parse("(Item_32 and Item_33) and Item_34")}};
    b.simplify();
    EXPECT_EQ(describe(b), "AND(Item 34, Item 32, Item 33)");
    Requirement c = parse("Item_32 and (Item_33 or (Item_34 or Item_35))");
    c.simplify();
    EXPECT_EQ(describe(c), "AND(Item 32, OR(Item 33, OR(Item 34, Item 35)))");
}

// Order follows the number of arguments, fewest first: NOTHING has none, an item one, a count two
// and the OR three.
TEST_F(RequirementEval, SortArgsBySize) {
    Requirement r = parse("(Item_32 or Item_33 or Item_34) and count(2,_Item_35) and Item_36 and Nothing");
    r.sortArgs();
    EXPECT_EQ(describe(r), "AND(NOTHING, Item 36, count(2, Item 35), OR(Item 32, Item 33, Item 34))");
}

// Health names both item kinds that can raise it, and a macro contributes the items of its
// definition. Events and area access contribute none.
TEST_F(RequirementEval, CollectGameItems) {
    using Set = std::unordered_set<GameItem>;
    EXPECT_EQ(parse("health(3)").collectGameItems(world), (Set{GameItem::HeartPiece, GameItem::HeartContainer}));
    EXPECT_TRUE(parse("Nothing").collectGameItems(world).empty());
    EXPECT_TRUE(parse("'Gate'").collectGameItems(world).empty());
    EXPECT_TRUE(parse("can_access(Hub)").collectGameItems(world).empty());
    EXPECT_EQ(parse("Can_Fight and count(2,_Item_36)").collectGameItems(world),
              (Set{static_cast<GameItem>(32), static_cast<GameItem>(33), static_cast<GameItem>(36)}));
}

// Equality and hash use only the item id and the world id, not the major or junk marking. Equal
// items must hash alike, or lookups in the unordered containers would miss them.
TEST(ItemEquality, SameIdAndWorldIdAreEqual) {
    World a;
    a.setWorldId(0);
    Item major(static_cast<GameItem>(40), &a);
    Item junk(static_cast<GameItem>(40), &a);
    major.setAsMajorItem();
    junk.setAsJunkItem();
    EXPECT_TRUE(major == junk);
    EXPECT_EQ(std::hash<Item>{}(major), std::hash<Item>{}(junk));
    World b;
    b.setWorldId(1);
    EXPECT_FALSE(major == Item(static_cast<GameItem>(40), &b));
}

// Three whole starting units make the container junk and two do not. Without a world there are no
// settings to consult: the container then does not count as junk, but the piece does.
TEST(ItemJunk, HealthItemsBecomeJunkWithEnoughStartingHealth) {
    World w;
    w.getSettings().starting_pohs = 0;
    w.getSettings().starting_hcs = 3;
    EXPECT_TRUE(Item(GameItem::HeartContainer, &w).isJunkItem());
    w.getSettings().starting_hcs = 2;
    EXPECT_FALSE(Item(GameItem::HeartContainer, &w).isJunkItem());
    EXPECT_FALSE(Item(GameItem::HeartContainer, nullptr).isJunkItem());
    EXPECT_TRUE(Item(GameItem::HeartPiece, nullptr).isJunkItem());
}

}  // namespace
