/*
 * Combines requirements as sets of bits: a term holds when all its atoms are met, and a DNF holds
 * when at least one of its terms does. A DNF without terms is therefore false, and one with an
 * empty term is true. AtomTable hands out the bit positions, and the DNF operations return new
 * values, leaving their operands unchanged.
 */
#include "logic/item_set.hpp"

#include <stdexcept>

ItemSetTerm::ItemSetTerm(std::vector<int> positions) {
    for (int p : positions) add(p);
}

void ItemSetTerm::add(int i) {
    if (i < 0 || i >= kItemSetBits) throw std::out_of_range("ItemSetTerm position out of range");
    set.bits.set(static_cast<size_t>(i));
}

void ItemSetTerm::remove(int i) {
    if (contains(i)) set.bits.reset(static_cast<size_t>(i));
}

std::vector<int> ItemSetTerm::positionList() const {
    std::vector<int> out;
    const size_t n = set.bits.count();
    out.reserve(n);
    for (size_t i = 0; out.size() < n; ++i) {
        if (set.bits.test(i)) out.push_back(static_cast<int>(i));
    }
    return out;
}

std::set<int> ItemSetTerm::positions() const {
    const auto list = positionList();
    return std::set<int>(list.begin(), list.end());
}

bool ItemSetDNF::isTrue() const {
    for (const auto& t : terms) {
        if (t.empty()) return true;
    }
    return false;
}

ItemSetDNF ItemSetDNF::disjoin(const ItemSetDNF& other) const {
    ItemSetDNF out;
    out.terms.reserve(terms.size() + other.terms.size());
    out.terms.insert(out.terms.end(), terms.begin(), terms.end());
    out.terms.insert(out.terms.end(), other.terms.begin(), other.terms.end());
    return out;
}

ItemSetDNF ItemSetDNF::conjoin(const ItemSetDNF& other) const {
    ItemSetDNF out;
    out.terms.reserve(terms.size() * other.terms.size());
    for (const auto& a : terms) {
        // Both terms must hold, so their bits are united; 2 terms by 3 give 6, and an operand
        // without terms gives none.
        for (const auto& b : other.terms) out.terms.push_back(ItemSet{a.bits | b.bits});
    }
    // Keeps products of long lists from being multiplied further unreduced.
    if (out.terms.size() > 500) return out.minimize();
    return out;
}

// Drops a term that contains another, since the smaller one already decides the result: {1}
// absorbs {1, 2}. Of equal terms the first is kept.
ItemSetDNF ItemSetDNF::minimize() const {
    std::vector<ItemSet> result;
    std::vector<size_t> redundant;
    for (const auto& p : terms) {
        redundant.clear();
        bool dropped = false;
        for (size_t q = 0; q < result.size(); ++q) {
            if (result[q].isSubsetOf(p)) {
                dropped = true;
                break;
            }
            if (p.isSubsetOf(result[q])) redundant.push_back(q);
        }
        if (dropped) continue;
        // Goes from the highest index down so that the last term, moved into the gap, is never one
        // still to be removed. With 1 and 3 redundant among four terms, 3 is popped first, then 2
        // moves into 1.
        for (auto it = redundant.rbegin(); it != redundant.rend(); ++it) {
            if (*it != result.size() - 1) result[*it] = result.back();
            result.pop_back();
        }
        result.push_back(p);
    }
    return ItemSetDNF(std::move(result));
}

std::pair<bool, ItemSetDNF> ItemSetDNF::addTerms(const ItemSetDNF& other) const {
    ItemSetDNF merged = *this;
    bool changed = false;
    for (const auto& p : other.terms) {
        bool covered = false;
        // Compares with the original terms, not with merged, so two new terms are both added even
        // if one covers the other; the result is not minimized.
        for (const auto& q : terms) {
            if (q.isSubsetOf(p)) {
                covered = true;
                break;
            }
        }
        if (!covered) {
            merged.terms.push_back(p);
            changed = true;
        }
    }
    return {changed, std::move(merged)};
}

int AtomTable::atomIndex(const Requirement& req) {
    std::string key;
    std::unordered_map<std::string, int>* table = &keyToAtom;
    switch (req.type) {
    case RequirementType::HAS_ITEM:
        // The same key as a COUNT of 1, so both forms share one atom.
        key = std::get<Item>(req.args[0]).getName() + "::1";
        break;
    case RequirementType::COUNT:
        key = std::get<Item>(req.args[1]).getName() + "::" +
              std::to_string(static_cast<unsigned>(std::get<int>(req.args[0])));
        break;
    case RequirementType::HEALTH:
        key = std::to_string(std::get<int>(req.args[0]));
        table = &healthToAtom;
        break;
    default:
        return -1;
    }
    // An atom already known keeps its position; a new one gets atomCount, which is also its index
    // in atoms, whichever table holds the key.
    const auto [it, inserted] = table->emplace(std::move(key), atomCount);
    if (!inserted) return it->second;
    atoms.push_back(req);
    return atomCount++;
}
