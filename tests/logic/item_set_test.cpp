/*
 * Checks the set arithmetic beneath the item logic: a formula is a list of bit sets and holds when
 * one of its sets is fully owned. The helpers turn nested integer lists into formulas, and most
 * results are compared term by term, so the order of terms counts as much as their content. The
 * last two tests cover the table that gives requirements their bit positions and the range check
 * on a single term.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "logic/item_set.hpp"

namespace {

ItemSet set(std::initializer_list<int> bits) {
    ItemSet s;
    for (int b : bits) s.bits.set(static_cast<size_t>(b));
    return s;
}

ItemSetDNF dnf(std::initializer_list<std::initializer_list<int>> sets) {
    ItemSetDNF out;
    for (const auto& s : sets) out.terms.push_back(set(s));
    return out;
}

// One empty set asks for nothing, so the formula is true; no sets at all leave nothing that could
// be satisfied, so it is false.
TEST(ItemSetDNF, TrueAndFalse) {
    EXPECT_TRUE(dnf({{}}).isTrue());
    EXPECT_FALSE(dnf({{}}).isFalse());
    EXPECT_TRUE(dnf({}).isFalse());
    EXPECT_FALSE(dnf({}).isTrue());
}

TEST(ItemSetDNF, MinimizeKeepsTheDocumentedOrder) {
    struct Case {
        ItemSetDNF in, out;
    };
    const Case cases[] = {
        {dnf({{1, 2}, {1}, {1}, {3}}), dnf({{1}, {3}})},
        {dnf({{1}, {1, 2}}), dnf({{1}})},
        {dnf({{1, 2}, {2, 3}, {2}}), dnf({{2}})},
        {dnf({{1, 2}, {3}, {4}, {1}}), dnf({{4}, {3}, {1}})},
        {dnf({}), dnf({})},
    };
    for (const auto& c : cases) EXPECT_EQ(c.in.minimize().terms, c.out.terms);
}

// {1} already covers {1, 2}, so that newcomer is dropped and alone does not count as growth. Both
// copies of {3} stay, so the merged result is not minimized.
TEST(ItemSetDNF, AddTermsReportsGrowth) {
    auto [changed, merged] = dnf({{1}}).addTerms(dnf({{1, 2}, {3}, {3}}));
    EXPECT_TRUE(changed);
    EXPECT_EQ(merged.terms, dnf({{1}, {3}, {3}}).terms);
    auto [unchanged, same] = dnf({{1}}).addTerms(dnf({{1, 2}}));
    EXPECT_FALSE(unchanged);
    EXPECT_EQ(same.terms, dnf({{1}}).terms);
}

TEST(ItemSetDNF, ConjoinIsTheOrderedCrossProduct) {
    EXPECT_EQ(dnf({{1}, {2}}).conjoin(dnf({{3}, {4}})).terms, dnf({{1, 3}, {1, 4}, {2, 3}, {2, 4}}).terms);
    EXPECT_EQ(dnf({{1}, {2}}).conjoin(dnf({{}})).terms, dnf({{1}, {2}}).terms);
    EXPECT_TRUE(dnf({{1}, {2}}).conjoin(dnf({})).isFalse());
}

TEST(ItemSetDNF, LargeProductsAreMinimized) {
    ItemSetDNF a, b;
    for (int i = 0; i < 30; ++i) a.terms.push_back(set({i}));
    for (int i = 0; i < 30; ++i) b.terms.push_back(set({100}));
    // 900 products, all but the thirty {i, 100} redundant.
    EXPECT_EQ(a.conjoin(b).terms.size(), 30u);
    // 20 times 20 gives 400 products with only twenty different sets among them, so a size of 400
    // shows that duplicates survive below the limit.
    a.terms.resize(20);
    b.terms.resize(20);
    EXPECT_EQ(a.conjoin(b).terms.size(), 400u) << "500 or fewer stay as they are";
}

TEST(AtomTable, HasItemAndCountOfOneShareAnAtom) {
    AtomTable table;
    const Item x(static_cast<GameItem>(40), nullptr);
    Requirement has{RequirementType::HAS_ITEM, {x}};
    Requirement count1{RequirementType::COUNT, {1, x}};
    Requirement count2{RequirementType::COUNT, {2, x}};
    Requirement health2{RequirementType::HEALTH, {2}};
    EXPECT_EQ(table.atomIndex(has), 0);
    EXPECT_EQ(table.atomIndex(count1), 0);
    EXPECT_EQ(table.atoms[0].type, RequirementType::HAS_ITEM);
    EXPECT_EQ(table.atomIndex(count2), 1);
    EXPECT_EQ(table.atomIndex(health2), 2) << "health never collides with an item count";
    // A requirement that is no atom gets -1 and uses up no position, which is why the total stays
    // at 3.
    EXPECT_EQ(table.atomIndex(Requirement{RequirementType::NOTHING, {}}), -1);
    EXPECT_EQ(table.atomCount, 3);
}

TEST(ItemSetTerm, PositionsOutsideTheSetAreRefused) {
    ItemSetTerm t;
    EXPECT_THROW(t.add(512), std::out_of_range);
    EXPECT_THROW(t.add(-1), std::out_of_range);
    t.add(5);
    // Unlike add, remove accepts a position outside the set and changes nothing, so the count is
    // still one.
    t.remove(512);
    EXPECT_EQ(t.count(), 1);
    ItemSetTerm u(std::vector<int>{5, 7});
    ItemSetTerm v(std::vector<int>{7, 9});
    u.intersect(v);
    EXPECT_EQ(u.positions(), std::set<int>{7});
    u.unite(ItemSetTerm(std::vector<int>{1}));
    EXPECT_EQ(u.positions(), (std::set<int>{1, 7}));
    EXPECT_TRUE(u.itemSet().bits.test(1));
}

}  // namespace
