// Turning an item-set normal form back into a compact Requirement: common atoms are
// pulled out, weaker counts dropped, and the rest factored by kernels and rectangles.
#pragma once
#include <set>
#include <utility>
#include <vector>

#include "logic/item_set.hpp"

struct FactorKernel {
    std::vector<ItemSetTerm> cubes;
    ItemSetTerm coKernel;
};

struct FactorRectangle {
    FactorRectangle(std::vector<int> rows_, std::vector<int> columns_)
        : columns(std::move(columns_)), rows(std::move(rows_)) {}
    std::vector<int> columns;
    std::vector<int> rows;
};

Requirement toRequirement(ItemSetDNF dnf, AtomTable& table);

// Pieces of the conversion, exposed for their own tests.
Requirement makeAnd(std::vector<Requirement> reqs);
std::vector<Requirement> atomRequirements(const AtomTable& table, const std::set<int>& positions);
std::pair<std::vector<ItemSetTerm>, std::vector<ItemSetTerm>> divideByCubes(const std::vector<ItemSetTerm>& terms,
                                                                            const std::vector<ItemSetTerm>& divisors);
