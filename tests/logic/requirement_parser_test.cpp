/*
 * Pins down how requirement text becomes a tree, and which return code and log line each kind of
 * bad text produces. A return of 0 means success. Trees are compared through their short rendering
 * and failures through the last logged line, so the log is emptied before each failing case. The
 * remaining tests cover what parsing leaves behind in the world, such as registered events, and
 * names the item table does not hold.
 */
#include <gtest/gtest.h>

#include "logic/requirement_text.hpp"
#include "logic/world_builder.hpp"

namespace {

using logic_test::describe;

// Each test gets its own World with items, two areas and two macros. The macro "Always Usable" is
// defined as Impossible on purpose: its text still parses to NOTHING, which shows that the parser
// settles this name before it looks at the macro table.
class RequirementParser : public ::testing::Test {
protected:
    void SetUp() override {
        logic_test::addItems(world);
        logic_test::addAreas(world, {"Root", "Hub"});
        ASSERT_EQ(logic_test::addMacros(world, "Can Fight: Item_32 or Item_33\nAlways Usable: Impossible\n"),
                  WorldLoadingError::NONE);
        // Messages from the set-up must not be taken for messages of the text under test.
        logic_test::clearLog();
    }

    World world;
};

// Spaces separate the parts and underscores stand for spaces inside a name. The operator may come
// first, last or in between, and one "and" is enough for three operands. Option comparisons are
// settled while parsing, so the tree holds only NOTHING or IMPOSSIBLE and does not follow a later
// change of the settings.
TEST_F(RequirementParser, TextToTree) {
    struct Case {
        const char* text;
        const char* tree;
    };
    const Case cases[] = {
        {"Nothing", "NOTHING"},
        {"Impossible", "IMPOSSIBLE"},
        {"Item_32", "Item 32"},
        {"Wanderers_Tool_40", "Wanderer's Tool 40"},
        {"Item_32 and Item_33", "AND(Item 32, Item 33)"},
        {"Item_32 Item_33 and", "AND(Item 32, Item 33)"},
        {"and Item_32 Item_33", "AND(Item 32, Item 33)"},
        {"Item_32 and Item_33 Item_34", "AND(Item 32, Item 33, Item 34)"},
        {"Item_32 or Item_33", "OR(Item 32, Item 33)"},
        {"Item_32 and (Item_33 or Item_34)", "AND(Item 32, OR(Item 33, Item 34))"},
        {"count(2,_Item_32)", "count(2, Item 32)"},
        {"count(0,_Item_32)", "count(0, Item 32)"},
        {"health(3)", "health(3)"},
        {"can_access(Hub)", "access(Hub)"},
        {"'Opened_The_Gate'", "event(Opened The Gate)"},
        {"Can_Fight", "macro(Can Fight)"},
        {"Always_Usable", "NOTHING"},
        {"Progress_Misc == true", "NOTHING"},
        {"Progress_Misc==true", "NOTHING"},
        {"Progress_Misc != true", "IMPOSSIBLE"},
        {"Progress_Misc == false", "IMPOSSIBLE"},
        {"Pig_Color == Random", "NOTHING"},
    };
    for (const auto& c : cases) {
        Requirement req;
        EXPECT_EQ(parseRequirementText(c.text, req, world), 0) << c.text << ": " << logic_test::lastLogLine();
        EXPECT_EQ(describe(req, {}, &world), c.tree) << c.text;
    }
}

// Some rules visible in the cases: parentheses around a whole expression are not stripped, a
// double space makes an empty operand, and function arguments are split only at a comma followed
// by an underscore, so "count(2,Item_32)" has one argument. A number too large for an int is
// refused like a word. The option's name is checked before its value, so an unknown name with an
// unknown value gives 4 and not 5.
TEST_F(RequirementParser, ErrorsAndTheirLines) {
    struct Case {
        const char* text;
        int code;
        const char* line;
    };
    const Case cases[] = {
        {"", 3, "Unrecognized logic symbol: \"\""},
        {"Bogus", 3, "Unrecognized logic symbol: \"Bogus\""},
        {"Item_32 Item_33", 3, "Unrecognized 2 part expression: Item_32 Item_33"},
        {"not Item_32", 3, "Unrecognized 2 part expression: not Item_32"},
        {"Item_32 and not Item_33", 3, "Unrecognized 2 part expression: not Item_33"},
        {"Item_32 and not", 11, "Missing operand after \"not\" in \"Item_32 and not\""},
        {"Item_32 and Item_33 or Item_34", 6,
         "\"and\" & \"or\" in same nesting level when parsing \"Item_32 and Item_33 or Item_34\""},
        {"Item_32 Item_33 Item_34", 7,
         "Could not determine logical operator type from expression: \"Item_32 Item_33 Item_34\""},
        {"(Item_32 and Item_33)", 3, "Unrecognized logic symbol: \"(Item 32 and Item 33)\""},
        {"Item_32 and ((Item_33 or Item_34))", 3, "Unrecognized logic symbol: \"(Item 33 or Item 34)\""},
        {"Item_32  and Item_33", 3, "Unrecognized logic symbol: \"\""},
        {"Item_32 and (Item_33", 1, "Extra or missing parenthesis within expression: \"Item_32 and (Item_33\""},
        {"count(2,Item_32)", 2, "Incorrect number of arguments for \"count\" expression: expected 2, got 1"},
        {"count(x,_Item_32)", 9, "Invalid number \"x\" in \"count(x, Item 32)\""},
        {"count(99999999999,_Item_32)", 9, "Invalid number \"99999999999\" in \"count(99999999999, Item 32)\""},
        {"health(lots)", 9, "Invalid number \"lots\" in \"health(lots)\""},
        {"can_access(Nowhere)", 8, "ERROR: Area \"Nowhere\" is not defined!"},
        {"'", 10, "Malformed event name: \"'\""},
        {"Unknown_Option == true", 4, "Unknown option name: \"Unknown Option\""},
        {"Unknown_Option == Bogus", 4, "Unknown option name: \"Unknown Option\""},
        {"Progress_Misc == Bogus", 5, "Unknown value \"Bogus\" for option \"Progress Misc\""},
    };
    for (const auto& c : cases) {
        logic_test::clearLog();
        Requirement req;
        EXPECT_EQ(parseRequirementText(c.text, req, world), c.code) << c.text;
        EXPECT_EQ(logic_test::lastLogLine(), c.line) << c.text;
    }
}

// Parsing the same event twice must give one id, since evaluation looks events up by id alone.
TEST_F(RequirementParser, EventsKeepTheirIds) {
    Requirement a, b;
    ASSERT_EQ(parseRequirementText("'Opened_The_Gate'", a, world), 0);
    ASSERT_EQ(parseRequirementText("'Opened_The_Gate'", b, world), 0);
    EXPECT_EQ(std::get<uint64_t>(a.args[0]), std::get<uint64_t>(b.args[0]));
    EXPECT_EQ(world.reverseEventMap[std::get<uint64_t>(a.args[0])], "Opened The Gate");
    // An event first met in a failing text stays registered.
    Requirement c;
    // The event stands before the bad symbol, so it is registered by the time the parse fails, and
    // the failure does not undo that.
    EXPECT_NE(parseRequirementText("'New_Event' and Bogus", c, world), 0);
    EXPECT_TRUE(world.eventMap.count("New Event"));
}

// A name the item data lacks fails the requirement instead of asking for "Nothing"; the
// name is kept for the run's cause.
TEST_F(RequirementParser, AnItemTheDataLacksFailsTheRequirement) {
    // Item 34 is still a known item name, only its entry is gone. That is why it gets the message
    // about the item data, while an arbitrary word such as "Bogus" is reported as an unrecognized
    // symbol. Inside a count, any unknown name gets the item data message.
    world.itemTable.erase("Item 34");
    const std::pair<const char*, const char*> cases[] = {
        {"Item_34", "Item 34"},
        {"Item_32 and (Item_33 or Item_34)", "Item 34"},
        {"count(2,_Item_34)", "Item 34"},
        {"count(2,_No_Such_Item)", "No Such Item"},
    };
    for (const auto& [text, name] : cases) {
        logic_test::clearLog();
        Requirement req;
        EXPECT_EQ(parseRequirementText(text, req, world), 3) << text;
        EXPECT_EQ(logic_test::lastLogLine(), std::string("Item \"") + name + "\" is not defined in the item data") << text;
    }
    // A count of an item that is still in the table must keep working after the erase.
    Requirement kept;
    EXPECT_EQ(parseRequirementText("count(2,_Item_33)", kept, world), 0);
    EXPECT_EQ(describe(kept), "count(2, Item 33)");
}

}  // namespace
