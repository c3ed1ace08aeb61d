/*
 * Rebuilds a Requirement tree from a list of alternative atom sets, looking for a form that
 * repeats fewer atoms than a plain OR of ANDs. toRequirement drives the work: it drops implied
 * counts, sets aside the atoms that all terms share, and asks findKernels for groups of terms that
 * share a factor. Those groups become a 0/1 matrix whose rectangles of ones are possible products.
 * The best-scoring rectangle supplies the divisors for divideByCubes, and quotient, divisors and
 * remainder each go back through toRequirement. When no factor is shared, the result is the plain
 * OR of ANDs.
 */
#include "logic/to_requirement.hpp"

#include <algorithm>

namespace {

using Matrix = std::vector<std::vector<int>>;

bool sameBits(const ItemSetTerm& a, const ItemSetTerm& b) { return a.itemSet() == b.itemSet(); }

bool inRecord(const std::vector<ItemSetTerm>& record, const ItemSetTerm& t) {
    return std::any_of(record.begin(), record.end(), [&](const ItemSetTerm& r) { return sameBits(r, t); });
}

// Copies the sets as they are, without minimizing; toRequirement and divideByCubes call minimize()
// themselves where they need it.
ItemSetDNF toDnf(const std::vector<ItemSetTerm>& terms) {
    ItemSetDNF out;
    out.terms.reserve(terms.size());
    for (const auto& t : terms) out.terms.push_back(t.itemSet());
    return out;
}

Requirement node(RequirementType type, std::vector<Requirement> operands) {
    Requirement r;
    r.type = type;
    r.args.reserve(operands.size());
    for (auto& o : operands) r.args.emplace_back(std::move(o));
    return r;
}

// For each atom held by two or more terms, takes everything those terms share (the cube), divides
// the terms by it and recurses on the quotient. The co-kernel is the union of the cubes divided
// out on the way down. record is one list shared by the whole recursion, so a co-kernel already in
// it is not reported again. Terms AC, AD with atom A give the cube A and the kernel {C, D}.
std::vector<FactorKernel> findKernels(const std::vector<ItemSetTerm>& terms, const std::vector<int>& positions,
                                      const ItemSetTerm& coKernel, std::vector<ItemSetTerm>& record, size_t start) {
    std::vector<FactorKernel> result;
    for (size_t i = start; i < positions.size(); ++i) {
        std::vector<const ItemSetTerm*> holding;
        for (const auto& t : terms) {
            if (t.contains(positions[i])) holding.push_back(&t);
        }
        // An atom in fewer than two terms gives nothing to factor out.
        if (holding.size() < 2) continue;
        ItemSetTerm cube = *holding[0];
        for (const auto* t : holding) cube.intersect(*t);
        ItemSetTerm nextCoKernel = coKernel;
        nextCoKernel.unite(cube);
        const auto quotient = divideByCubes(terms, {cube}).first;
        // Starting at i + 1 keeps the recursion from trying earlier atoms again and bounds its
        // depth by the number of positions.
        for (auto& k : findKernels(quotient, positions, nextCoKernel, record, i + 1)) {
            if (inRecord(record, k.coKernel)) continue;
            record.push_back(k.coKernel);
            result.push_back(std::move(k));
        }
    }
    if (!inRecord(record, coKernel)) result.push_back(FactorKernel{terms, coKernel});
    return result;
}

// Collects rectangles that span at least two rows and appends them to out. Each step picks a
// column, keeps the rows that have a one there, and adds every other column that is full over
// those rows. matrix must be indexed by the same numbers that rows and columns hold.
void generateRectangles(const std::vector<int>& rows, const std::vector<int>& columns, const Matrix& matrix,
                        int startColumn, const std::vector<int>& columnsSoFar, std::vector<FactorRectangle>& out) {
    for (int c : columns) {
        if (c < startColumn) continue;
        std::vector<int> r1;
        for (int r : rows) {
            if (matrix[r][c] != 0) r1.push_back(r);
        }
        if (r1.size() < 2) continue;
        // Work on a copy: the loops below clear cells, while the caller's matrix is still needed
        // for the next column.
        Matrix m1 = matrix;
        for (int r : rows) {
            if (matrix[r][c] == 0) std::fill(m1[r].begin(), m1[r].end(), 0);
        }
        std::vector<int> c1 = columnsSoFar;
        bool abandoned = false;
        for (int c2 : columns) {
            const bool full = std::all_of(r1.begin(), r1.end(), [&](int r) { return m1[r][c2] != 0; });
            if (!full) continue;
            // A smaller full column means this rectangle was generated from that column already.
            if (c2 < c) {
                abandoned = true;
                break;
            }
            c1.push_back(c2);
            // Clearing a taken column stops the recursive call from adding it a second time. It is
            // also why that call can start at c itself: column c is empty by then and fails the
            // two-row test.
            for (int r : rows) m1[r][c2] = 0;
        }
        if (abandoned) continue;
        out.emplace_back(r1, c1);
        generateRectangles(rows, columns, m1, c, c1, out);
    }
}

}  // namespace

// An empty list becomes NOTHING, and a single operand is returned unwrapped, so the tree gets no
// AND node with one child.
Requirement makeAnd(std::vector<Requirement> reqs) {
    // A term that shrank to nothing after the common atoms were taken out always holds.
    if (reqs.empty()) return node(RequirementType::NOTHING, {});
    if (reqs.size() == 1) return std::move(reqs[0]);
    return node(RequirementType::AND, std::move(reqs));
}

// The set is ordered, so the atoms come out by ascending position. Each position must be a valid
// index into table.atoms; it is not checked.
std::vector<Requirement> atomRequirements(const AtomTable& table, const std::set<int>& positions) {
    std::vector<Requirement> out;
    out.reserve(positions.size());
    for (int p : positions) out.push_back(table.atoms[static_cast<size_t>(p)]);
    return out;
}

// Divides a sum of terms by a sum of divisors. The quotient holds what is left of a term after
// removing a divisor, but only if that same rest turns up for every divisor. AC, AD, BC, BD, E
// divided by {C, D} leaves {A, B} for both C and D, so the quotient is {A, B} and the remainder is
// {E}.
std::pair<std::vector<ItemSetTerm>, std::vector<ItemSetTerm>> divideByCubes(const std::vector<ItemSetTerm>& terms,
                                                                            const std::vector<ItemSetTerm>& divisors) {
    std::vector<ItemSetTerm> quotient;
    for (size_t d = 0; d < divisors.size(); ++d) {
        std::vector<ItemSetTerm> v;
        for (const auto& t : terms) {
            if (!divisors[d].itemSet().isSubsetOf(t.itemSet())) continue;
            v.emplace_back(ItemSet{t.itemSet().bits & ~divisors[d].itemSet().bits});
        }
        if (d == 0) {
            quotient = std::move(v);
        } else {
            std::vector<ItemSetTerm> kept;
            for (auto& q : quotient) {
                if (inRecord(v, q)) kept.push_back(std::move(q));
            }
            quotient = std::move(kept);
        }
    }
    // Multiplying back shows which terms the product accounts for. A term that contains one of the
    // product's sets is already implied by it and stays out of the remainder.
    const ItemSetDNF product = toDnf(quotient).conjoin(toDnf(divisors)).minimize();
    std::vector<ItemSetTerm> remainder;
    for (const auto& t : terms) {
        const bool covered = std::any_of(product.terms.begin(), product.terms.end(),
                                         [&](const ItemSet& p) { return p.isSubsetOf(t.itemSet()); });
        if (!covered) remainder.push_back(t);
    }
    return {std::move(quotient), std::move(remainder)};
}

Requirement toRequirement(ItemSetDNF dnf, AtomTable& table) {
    if (dnf.isFalse()) return node(RequirementType::IMPOSSIBLE, {});
    if (dnf.isTrue()) return node(RequirementType::NOTHING, {});
    dnf = dnf.minimize();

    std::vector<ItemSetTerm> terms;
    terms.reserve(dnf.terms.size());
    // The cap keeps set(i) within the width of the bitset when the table has more atoms than that.
    const size_t limit = static_cast<size_t>(std::min(table.atomCount, kItemSetBits));
    // Bits from atomCount on belong to no atom.
    ItemSet known;
    for (size_t i = 0; i < limit; ++i) known.bits.set(i);
    for (const auto& set : dnf.terms) terms.emplace_back(ItemSet{set.bits & known.bits});
    dnf.terms.clear();

    // A count of n implies every smaller count of the same item.
    for (auto& t : terms) {
        for (int p : t.positionList()) {
            // A copy, so it does not depend on table.atoms staying unchanged while atomIndex is
            // called below.
            const Requirement atom = table.atoms[static_cast<size_t>(p)];
            if (atom.type != RequirementType::COUNT) continue;
            const int n = std::get<int>(atom.args[0]);
            // A term asking for 3 of an item loses the atoms for 1 and 2 of it; a count of 1 has
            // nothing weaker to drop.
            for (int k = 1; k < n; ++k) {
                Requirement weaker;
                weaker.type = RequirementType::COUNT;
                weaker.args = {k, std::get<Item>(atom.args[1])};
                t.remove(table.atomIndex(weaker));
            }
        }
    }

    // Needs at least one term. With ABC and ABD the shared part is AB, the terms shrink to C and
    // D, and the result becomes AND(A, B, OR(C, D)).
    ItemSetTerm common = terms[0];
    for (const auto& t : terms) common.intersect(t);
    ItemSet all;
    for (auto& t : terms) {
        t = ItemSetTerm(ItemSet{t.itemSet().bits & ~common.itemSet().bits});
        all.bits |= t.itemSet().bits;
    }
    const std::vector<int> positions = ItemSetTerm(all).positionList();

    std::vector<Requirement> result = atomRequirements(table, common.positions());
    if (positions.empty()) return makeAnd(std::move(result));

    // Writes the terms out unfactored. It moves result away, so it may only be called as the
    // function's last step.
    auto fallback = [&]() {
        std::vector<Requirement> alternatives;
        alternatives.reserve(terms.size());
        for (const auto& t : terms) alternatives.push_back(makeAnd(atomRequirements(table, t.positions())));
        result.push_back(node(RequirementType::OR, std::move(alternatives)));
        return makeAnd(std::move(result));
    };

    std::vector<ItemSetTerm> record;
    std::vector<FactorKernel> kernels;
    for (auto& k : findKernels(terms, positions, ItemSetTerm{}, record, 0)) {
        // The empty co-kernel stands for the undivided terms. Kept as a row, it could offer the
        // whole list as divisors and pass the same terms to the recursion again.
        if (!k.coKernel.isEmpty()) kernels.push_back(std::move(k));
    }

    std::vector<ItemSetTerm> columnCubes;
    for (const auto& k : kernels) {
        for (const auto& cube : k.cubes) {
            if (!inRecord(columnCubes, cube)) columnCubes.push_back(cube);
        }
    }
    if (kernels.empty() || columnCubes.empty()) return fallback();

    const int rowCount = static_cast<int>(kernels.size());
    const int columnCount = static_cast<int>(columnCubes.size());
    Matrix matrix(kernels.size(), std::vector<int>(columnCubes.size(), 0));
    for (int r = 0; r < rowCount; ++r) {
        for (int c = 0; c < columnCount; ++c) {
            matrix[r][c] = inRecord(kernels[r].cubes, columnCubes[c]) ? 1 : 0;
        }
    }
    std::vector<int> allRows(rowCount), allColumns(columnCount);
    for (int r = 0; r < rowCount; ++r) allRows[r] = r;
    for (int c = 0; c < columnCount; ++c) allColumns[c] = c;

    std::vector<FactorRectangle> candidates;
    // generateRectangles needs two rows, so single rows are offered here. A row whose columns all
    // occur in another row is skipped, as a taller rectangle covers them. Two identical rows rule
    // each other out and are left to generateRectangles as a pair.
    for (int r = 0; r < rowCount; ++r) {
        std::vector<int> cols;
        for (int c = 0; c < columnCount; ++c) {
            if (matrix[r][c] == 1) cols.push_back(c);
        }
        if (cols.empty()) continue;
        bool dominated = false;
        for (int r2 = 0; r2 < rowCount && !dominated; ++r2) {
            if (r2 == r) continue;
            dominated = std::all_of(cols.begin(), cols.end(), [&](int c) { return matrix[r2][c] == 1; });
        }
        if (!dominated) candidates.emplace_back(std::vector<int>{r}, cols);
    }
    for (int c = 0; c < columnCount; ++c) {
        std::vector<int> rows;
        for (int r = 0; r < rowCount; ++r) {
            if (matrix[r][c] == 1) rows.push_back(r);
        }
        if (rows.empty()) continue;
        bool dominated = false;
        for (int c2 = 0; c2 < columnCount && !dominated; ++c2) {
            if (c2 == c) continue;
            dominated = std::all_of(rows.begin(), rows.end(), [&](int r) { return matrix[r][c2] == 1; });
        }
        if (!dominated) candidates.emplace_back(rows, std::vector<int>{c});
    }
    generateRectangles(allRows, allColumns, matrix, 0, {}, candidates);
    if (candidates.empty()) return fallback();

    // Atoms written out in the covered terms, minus the cost of the factored form. For AC, AD, BC,
    // BD with rows A, B and columns C, D, the four cells give 8, the rows cost 2 each and the
    // columns 1 each, so the value is 2.
    auto rectangleValue = [&](const FactorRectangle& rect) {
        int32_t value = 0;
        for (int r : rect.rows) {
            for (int c : rect.columns) {
                if (matrix[r][c] != 1) continue;
                ItemSetTerm u = kernels[r].coKernel;
                u.unite(columnCubes[c]);
                value += u.count();
            }
        }
        for (int r : rect.rows) value -= kernels[r].coKernel.count() + 1;
        for (int c : rect.columns) value -= columnCubes[c].count();
        return value;
    };
    size_t best = 0;
    int32_t bestValue = rectangleValue(candidates[0]);
    for (size_t i = 1; i < candidates.size(); ++i) {
        const int32_t v = rectangleValue(candidates[i]);
        // Strictly greater, so the earliest candidate wins a tie. There is no lower limit: a best
        // value of zero or less is still used.
        if (v > bestValue) {
            best = i;
            bestValue = v;
        }
    }

    std::vector<ItemSetTerm> divisors;
    // Only the columns are passed on; the division finds the matching co-factors from the terms by
    // itself.
    for (int c : candidates[best].columns) divisors.push_back(columnCubes[c]);
    auto [quotient, remainder] = divideByCubes(terms, divisors);
    Requirement factored = node(RequirementType::AND, {toRequirement(toDnf(quotient), table),
                                                      toRequirement(toDnf(divisors), table)});
    if (!remainder.empty()) {
        factored = node(RequirementType::OR, {std::move(factored), toRequirement(toDnf(remainder), table)});
    }
    result.push_back(std::move(factored));
    return makeAnd(std::move(result));
}
