/*
 * Turns formulas made of item sets back into requirement trees and checks the factoring by
 * comparing rendered text. The fixture gives seven letters to seven items and registers them in an
 * atom table, so a formula can be written as short strings such as "ax" and "ay". Those strings
 * become bit sets, pass through the conversion and come back as text in the same letters.
 */
#include <gtest/gtest.h>

#include "logic/requirement_text.hpp"
#include "logic/to_requirement.hpp"

namespace {

// Letters are atoms whose positions increase in alphabetical order.
class ToRequirement : public ::testing::Test {
protected:
    // Registration order fixes the positions: a gets 0, b 1, c 2, w 3, x 4, y 5 and z 6. The
    // expected texts depend on this order, so the letters must stay sorted.
    void SetUp() override {
        int id = 32;
        for (char c : std::string("abcwxyz")) {
            const Item item(static_cast<GameItem>(id++), nullptr);
            labels[item.getName()] = std::string(1, c);
            position[c] = table.atomIndex(Requirement{RequirementType::HAS_ITEM, {item}});
        }
    }

    // Each string is one set, and the order of its letters is irrelevant: "ba" and "ab" set the
    // same bits. An empty string asks for nothing.
    ItemSetDNF form(std::initializer_list<std::string> sets) {
        ItemSetDNF out;
        for (const auto& s : sets) {
            ItemSet set;
            for (char c : s) set.bits.set(static_cast<size_t>(position.at(c)));
            out.terms.push_back(set);
        }
        return out;
    }

    std::string convert(ItemSetDNF f) { return logic_test::describe(toRequirement(std::move(f), table), labels); }

    AtomTable table;
    std::map<std::string, std::string> labels;
    std::map<char, int> position;
};

// {ax}{ay} shares a, which is pulled out to give AND(a, OR(x, y)). When all four pairs of {a, b}
// and {x, y} are present, the result is a product of two ORs. One empty set makes the whole
// formula NOTHING.
TEST_F(ToRequirement, WorkedExamples) {
    struct Case {
        std::initializer_list<std::string> sets;
        std::string expected;
    };
    const Case cases[] = {
        {{}, "IMPOSSIBLE"},
        {{"ax", "", "b"}, "NOTHING"},
        {{"a"}, "a"},
        {{"ba"}, "AND(a, b)"},
        {{"a", "b", "c"}, "OR(a, b, c)"},
        {{"ax", "ay"}, "AND(a, OR(x, y))"},
        {{"ax", "ay", "bx", "by"}, "AND(OR(a, b), OR(x, y))"},
        {{"ax", "ay", "bz"}, "OR(AND(a, OR(x, y)), AND(b, z))"},
        {{"abx", "aby", "az", "cw"}, "OR(AND(a, OR(AND(b, OR(x, y)), z)), AND(c, w))"},
    };
    for (const auto& c : cases) {
        std::string text;
        for (const auto& s : c.sets) text += "{" + s + "}";
        EXPECT_EQ(convert(form(c.sets)), c.expected) << text;
    }
}

// Owning three implies owning two and one, so of the three atoms only the count of 3 remains. The
// item has no label and is printed by its full name.
TEST_F(ToRequirement, WeakerCountsAreDropped) {
    const Item x(static_cast<GameItem>(60), nullptr);
    const int has = table.atomIndex(Requirement{RequirementType::HAS_ITEM, {x}});
    const int two = table.atomIndex(Requirement{RequirementType::COUNT, {2, x}});
    const int three = table.atomIndex(Requirement{RequirementType::COUNT, {3, x}});
    ItemSet set;
    for (int p : {has, two, three}) set.bits.set(static_cast<size_t>(p));
    EXPECT_EQ(convert(ItemSetDNF({set})), "count(3, " + x.getName() + ")");
}

// The shared c is pulled out first and the rest becomes an AND of its own; the two ANDs are left
// nested.
TEST_F(ToRequirement, ResultIsNotFlattened) {
    EXPECT_EQ(convert(form({"acx", "acy", "bcx", "bcy"})), "AND(c, AND(OR(a, b), OR(x, y)))");
}

}  // namespace
